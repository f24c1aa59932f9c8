#include "bramwell/aboutform.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "syslib/fileversion.h"

namespace nv {

TAboutDBForm::TAboutDBForm(QWidget* parent, const QString& programFile)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("AboutDBForm"));
  setWindowTitle(QStringLiteral("About Norv Analysis Database Advanced"));
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));
  ProductName = new QLabel(QStringLiteral("Norv Analysis Database Advanced"), this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont bold = ProductName->font();
  bold.setBold(true);
  ProductName->setFont(bold);
  const std::string file =
      (programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile).toStdString();
  // -1 for a part the file does not carry.
  Version = new QLabel(QStringLiteral("version %1.%2 (build %3)")
                           .arg(GetFileMajorVersion(file))
                           .arg(GetFileMinorVersion(file))
                           .arg(GetFileReleaseVersion(file)),
                       this);
  Version->setObjectName(QStringLiteral("Version"));
  auto* purpose = new QLabel(QStringLiteral("Browses, edits, charts and prints the stored analyses."), this);
  OkBtn = new QPushButton(QStringLiteral("&OK"), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  OkBtn->setDefault(true);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(ProductName, 0, 1);
  layout->addWidget(Version, 1, 1);
  layout->addWidget(purpose, 2, 1);
  layout->addWidget(OkBtn, 3, 1, Qt::AlignRight);
}

}  // namespace nv
