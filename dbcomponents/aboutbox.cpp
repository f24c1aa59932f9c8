/*
 * Fills a small dialog from the texts it is handed and reads a program file's version parts for
 * display; text that is empty gets no widget, so the grid layout closes up.
 */
#include "dbcomponents/aboutbox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "syslib/fileversion.h"

namespace nv {

// The three parts are read one by one and put into the text in order, so 2, 5 and 17 give "version
// 2.5 (build 17)".
QString FileVersionText(const QString& programFile) {
  const std::string file =
      (programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile).toStdString();
  return QStringLiteral("version %1.%2 (build %3)")
      .arg(GetFileMajorVersion(file))
      .arg(GetFileMinorVersion(file))
      .arg(GetFileReleaseVersion(file));
}

TDBAboutBox::TDBAboutBox(QWidget* parent, const TAboutText& text)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(text.title);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));
  ProductName = new QLabel(text.product, this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont bold = ProductName->font();
  bold.setBold(true);
  ProductName->setFont(bold);
  Version = new QLabel(text.version, this);
  Version->setObjectName(QStringLiteral("Version"));
  OkBtn = new QPushButton(text.okCaption, this);
  OkBtn->setObjectName(text.okName);
  OkBtn->setDefault(true);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QGridLayout(this);
  // The icon spans rows 0 and 1 so that the product name and the version stand beside it.
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(ProductName, 0, 1);
  layout->addWidget(Version, 1, 1);
  // Rows are handed out as they are used: with notes but no purpose, the notes take row 2 and the
  // button row 3.
  int row = 2;
  if (!text.purpose.isEmpty()) layout->addWidget(new QLabel(text.purpose, this), row++, 1);
  if (!text.notes.isEmpty()) {
    auto* notes = new QPlainTextEdit(text.notes, this);
    notes->setReadOnly(true);
    notes->setFrameShape(QFrame::NoFrame);
    notes->setMaximumHeight(60);
    layout->addWidget(notes, row++, 0, 1, 2);
  }
  layout->addWidget(OkBtn, row, 1, Qt::AlignRight);
}

}  // namespace nv
