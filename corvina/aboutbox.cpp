/*
 * Builds the program's About dialog in code and fills in the version when the dialog appears. The
 * constructor lays out a sunken panel with icon, names, credits and contact text above an OK
 * button. Each show then reads the version from the program file again.
 */
#include "corvina/aboutbox.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "framework/pluginroot.h"
#include "syslib/fileversion.h"

namespace nv {

// Joins the two numbers with a dot, so major 2 and minor 5 read "version 2.5".
QString VersionText(const std::string& programFile) {
  return "version " + QString::number(GetFileMajorVersion(programFile)) + "." +
         QString::number(GetFileMinorVersion(programFile));
}

// Widgets are created with the dialog or the panel as parent, so Qt deletes them with the dialog.
// The nested layouts get their parent when they are added.
TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About Norv Global Analysis Program");
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setObjectName("InfoPanel");
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  auto* info = new QVBoxLayout(panel);
  auto* top = new QHBoxLayout();
  auto* icon = new QLabel(panel);
  icon->setObjectName("ProgramIcon");
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* names = new QVBoxLayout();
  auto* product = new QLabel("Norv Data Processor Advanced", panel);
  product->setObjectName("ProductName");
  QFont bold = product->font();
  bold.setBold(true);
  product->setFont(bold);
  // Stands only until showEvent replaces it.
  VersionLabel = new QLabel("version 1.0", panel);
  VersionLabel->setObjectName("VersionLabel");
  names->addWidget(product);
  names->addWidget(VersionLabel);
  top->addWidget(icon);
  top->addLayout(names, 1);
  info->addLayout(top);
  auto* credits = new QLabel("Global analysis of time-resolved fluorescence decays", panel);
  credits->setObjectName("Credits");
  info->addWidget(credits);
  // A read-only text field rather than a label, so the text can be selected and copied.
  auto* contact = new QPlainTextEdit(panel);
  contact->setObjectName("ContactMemo");
  contact->setReadOnly(true);
  contact->setFrameShape(QFrame::NoFrame);
  contact->setPlainText("Zentrik\nFluorescence decay analysis software");
  contact->setFixedHeight(48);
  info->addWidget(contact);
  layout->addWidget(panel);
  auto* ok = new QPushButton("&OK", this);
  ok->setObjectName("OkBtn");
  // Lets Enter close the box.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void TAboutBox::showEvent(QShowEvent* event) {
  // Done before the base handler, so the label is right from the first paint.
  VersionLabel->setText(VersionText(ProgramFileName()));
  QDialog::showEvent(event);
}

}  // namespace nv
