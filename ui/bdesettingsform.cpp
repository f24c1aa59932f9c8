/*
 * A dialog that edits two folder paths and keeps them nowhere but in its two line edits. The
 * caller fills these through the setters, runs the dialog and reads them back through the getters;
 * the Browse buttons write to the same edits through the replaceable FolderChooser. Help is
 * governed by one context number, which decides both whether it is offered and what the host is
 * asked to show.
 */
#include "ui/bdesettingsform.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "syslib/hostservices.h"

namespace nv {

namespace {

// The default chooser. It returns an empty string when the user cancels, which the Browse handlers
// take as "keep the present text".
QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

// Explanatory text that looks like part of the page: it has no frame, cannot be edited and takes
// no focus, so the Tab key passes over it. The viewport needs the background role as well, because
// it is the child widget that paints the area behind the text.
QPlainTextEdit* Note(QWidget* parent, const char* name, const QString& text) {
  auto* memo = new QPlainTextEdit(text, parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setBackgroundRole(QPalette::Button);
  memo->viewport()->setBackgroundRole(QPalette::Button);
  return memo;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, int help) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setProperty("HelpContext", help);
  return button;
}

}  // namespace

// Static, so a replacement applies to every instance of the dialog, including those already open.
// A replacement must keep the rule that an empty result means no choice.
TBDESettingsForm::TFolderChooser TBDESettingsForm::FolderChooser = ChooseFolder;

// Builds everything in code, with parents or layouts owning the widgets, so nothing is deleted by
// hand. The help setup comes last because SetDialogHelpContext uses HelpBtn, which must exist by
// then.
TBDESettingsForm::TBDESettingsForm(QWidget* parent, const QString& caption) : QDialog(parent) {
  setObjectName("BDESettingsForm");
  setWindowTitle(caption);
  setProperty("HelpContext", 3400);
  setProperty("HelpFile", QStringLiteral("Halyard.hlp"));
  resize(486, 324);
  auto* layout = new QVBoxLayout(this);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setProperty("HelpContext", 3400);
  auto* page = new QWidget(PageControl1);
  page->setObjectName("BDESettingsTabSheet");
  // Two columns, with three rows for each folder: a label across both columns, the edit beside its
  // Browse button, and a note across both. The network folder takes rows 0 to 2, the private
  // folder rows 3 to 5.
  auto* grid = new QGridLayout(page);
  NetworkDirEdit = new QLineEdit(page);
  NetworkDirEdit->setObjectName("NetworkDirEdit");
  NetworkDirEdit->setProperty("HelpContext", 3410);
  auto* networkLabel = new QLabel("&Network Directory:", page);
  networkLabel->setObjectName("Label2");
  // The buddy makes the label's shortcut, Alt+N, move the focus to the edit.
  networkLabel->setBuddy(NetworkDirEdit);
  auto* browseNetwork = Button(page, "BrowseNetworkBtn", "Browse", 3460);
  grid->addWidget(networkLabel, 0, 0, 1, 2);
  grid->addWidget(NetworkDirEdit, 1, 0);
  grid->addWidget(browseNetwork, 1, 1);
  grid->addWidget(
      Note(page, "Memo1",
           "Use Network Directory to specify the directory that contains the BDE network control file, "
           "PDOXUSRS.NET. This file governs the sharing of  Paradox tables on network drives. All "
           "applications that  share  Paradox  tables  on  a  network directory must specify the same "
           "value for  this  property,  and  must have read, write, and create rights for the directory."),
      2, 0, 1, 2);
  PrivateDirEdit = new QLineEdit(page);
  PrivateDirEdit->setObjectName("PrivateDirEdit");
  PrivateDirEdit->setProperty("HelpContext", 3420);
  auto* privateLabel = new QLabel("&Private Directory:", page);
  privateLabel->setObjectName("Label1");
  privateLabel->setBuddy(PrivateDirEdit);
  auto* browsePrivate = Button(page, "BrowsePrivateDirBtn", "Browse", 3460);
  grid->addWidget(privateLabel, 3, 0, 1, 2);
  grid->addWidget(PrivateDirEdit, 4, 0);
  grid->addWidget(browsePrivate, 4, 1);
  grid->addWidget(
      Note(page, "CommentsMemo",
           "Use Private Directory to set the directory  in  which  to store  temporary table processing "
           "files for all database connections.\nFor applications that run directly from a networked "
           "file server, the application should set PrivateDir to a user\u2019s local drive to  improve  "
           "performance  and to prevent temporary files from  being  created  on  the  server where they "
           "might conflict with temporary files created by other instances of the application."),
      5, 0, 1, 2);
  PageControl1->addTab(page, "BDE settings");
  // A single page shows without its tab.
  PageControl1->tabBar()->setVisible(PageControl1->count() > 1);
  layout->addWidget(PageControl1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* ok = Button(this, "OKButton", "&OK", 3430);
  ok->setDefault(true);
  auto* cancel = Button(this, "CancelButton", "Cancel", 3440);
  HelpBtn = Button(this, "HelpBtn", "&Help", 3450);
  // Only the starting state: the call at the end of the constructor passes 3400, which is not
  // negative, and so shows the button again.
  HelpBtn->setVisible(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);

  // OK and Cancel only close the dialog with a result. The edits keep what was typed in both
  // cases, so the caller must look at the result before it uses the getters.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TBDESettingsForm::HelpBtnClick);
  connect(browseNetwork, &QPushButton::clicked, this, &TBDESettingsForm::BrowseNetworkBtnClick);
  connect(browsePrivate, &QPushButton::clicked, this, &TBDESettingsForm::BrowsePrivateDirBtnClick);
  // Every program shows the dialog with its help.
  SetDialogHelpContext(3400, "Halyard.hlp");
}

// The paths pass through as plain text in both directions; nothing here tests that a folder exists
// or changes its separators.
void TBDESettingsForm::SetNetworkDir(const QString& path) { NetworkDirEdit->setText(path); }
void TBDESettingsForm::SetPrivateDir(const QString& path) { PrivateDirEdit->setText(path); }
QString TBDESettingsForm::GetNetworkDir() const { return NetworkDirEdit->text(); }
QString TBDESettingsForm::GetPrivateDir() const { return PrivateDirEdit->text(); }

// A negative context switches help off, hiding both the button and the title bar's help hint; zero
// still counts as a valid topic. Qt hides a window whose flags change, so call this before the
// dialog is shown, or show it again afterwards.
void TBDESettingsForm::SetDialogHelpContext(int context, const QString& helpFile) {
  help_context_ = context;
  help_file_ = helpFile;
  setProperty("HelpFile", helpFile);
  HelpBtn->setVisible(context >= 0);
  setWindowFlag(Qt::WindowContextHelpButtonHint, context >= 0);
}

void TBDESettingsForm::BrowseNetworkBtnClick() {
  // The search starts in the home folder, whatever the edit holds at the time.
  const QString folder = FolderChooser(this, "Select Network directory", QDir::homePath());
  if (!folder.isEmpty()) NetworkDirEdit->setText(folder);
  // Brings the dialog back to the front once the chooser has closed, after a cancelled choice too.
  raise();
  activateWindow();
}

void TBDESettingsForm::BrowsePrivateDirBtnClick() {
  // The empty start path leaves the first folder to the chooser, unlike the network handler, which
  // names one.
  const QString folder = FolderChooser(this, "Select Private directory", QString());
  if (!folder.isEmpty()) PrivateDirEdit->setText(folder);
  raise();
  activateWindow();
}

void TBDESettingsForm::HelpBtnClick() {
  // The check matters when the slot is called directly, since the button itself is hidden for a
  // negative context.
  if (help_context_ >= 0) Host().ShowHelp(help_file_.toStdString(), help_context_);
}

}  // namespace nv
