/*
 * Asks for a folder or server address and an alias, registers the alias and, when wanted, has the
 * tables made. Edits in either field decide whether OK is enabled; pressing it runs OKBtnClick,
 * and the dialog is accepted when that returns true. The folder is checked before the alias is
 * added, and the alias is added before the tables are made, so a failure in making them has to
 * take the alias out again. A failed attempt leaves the dialog open with the typed text.
 */
#include "dbcomponents/newdatabaseform.h"

#include <sys/vfs.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "dbcomponents/dbmaintenance.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/newdatabase.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

// The number is kept as a dynamic property, so a widget of any class can carry one.
void SetHelp(QObject* object, int context) { object->setProperty("HelpContext", context); }

// Yes is the default button, and any answer other than Yes counts as a refusal.
bool AskYesNo(const std::string& text, const std::string& caption) {
  TBoxRequest request;
  request.text = text;
  request.caption = caption;
  request.icon = TBoxIcon::kQuestion;
  request.buttons = bbYes | bbNo;
  request.defaultButton = mrYes;
  request.beep = TBoxBeep::kIcon;
  return Host().ShowBox(request) == mrYes;
}

}  // namespace

TNewDatabaseForm::TNewDatabaseForm(const TAliasFile& aliases, QWidget* parent)
    : QDialog(parent), aliases_(aliases) {
  setObjectName(QStringLiteral("NewDatabaseForm"));
  setWindowTitle(QStringLiteral("New Database"));
  SetHelp(this, 3500);
  setProperty("HelpFile", QStringLiteral("Halyard.hlp"));
  PathEdit = new QLineEdit(this);
  PathEdit->setObjectName(QStringLiteral("PathEdit"));
  SetHelp(PathEdit, 3520);
  AliasEdit = new QLineEdit(this);
  AliasEdit->setObjectName(QStringLiteral("AliasEdit"));
  SetHelp(AliasEdit, 3540);
  BrowseBtn = new QPushButton(QStringLiteral("&Browse"), this);
  BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
  SetHelp(BrowseBtn, 3530);
  GenerateTablesRadioButton = new QRadioButton(QStringLiteral("Generate new Database Tables"), this);
  GenerateTablesRadioButton->setObjectName(QStringLiteral("GenerateTablesRadioButton"));
  GenerateTablesRadioButton->setChecked(true);
  SetHelp(GenerateTablesRadioButton, 3560);
  CreateAliasRadioButton =
      new QRadioButton(QStringLiteral("Create new Alias only (pointed to the existing tables)"), this);
  CreateAliasRadioButton->setObjectName(QStringLiteral("CreateAliasRadioButton"));
  SetHelp(CreateAliasRadioButton, 3570);
  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  // Both fields start empty; EditChange enables the button once each has text.
  OKBtn->setEnabled(false);
  SetHelp(OKBtn, 3542);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  SetHelp(CancelBtn, 3545);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  SetHelp(HelpBtn, 3550);
  // Hidden until SetHelpContext gives a number of zero or more.
  HelpBtn->setVisible(false);

  auto* path = new QHBoxLayout;
  path->addWidget(PathEdit, 1);
  path->addWidget(BrowseBtn);
  auto* form = new QFormLayout;
  // A row of a layout gets no buddy of its own: the label names the path field.
  auto* pathLabel = new QLabel(QStringLiteral("&Path:"), this);
  pathLabel->setBuddy(PathEdit);
  form->addRow(pathLabel, path);
  form->addRow(QStringLiteral("&Alias:"), AliasEdit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(GenerateTablesRadioButton);
  layout->addWidget(CreateAliasRadioButton);
  layout->addLayout(buttons);

  // Held as a callable member that the Browse button calls at each click. An empty string means
  // that no folder was chosen.
  ChooseFolder = [this] {
    QFileDialog dialog(
        this, QStringLiteral("The folder must be empty in the case of new Database tables generating"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
  };
  connect(PathEdit, &QLineEdit::textChanged, this, &TNewDatabaseForm::EditChange);
  connect(AliasEdit, &QLineEdit::textChanged, this, &TNewDatabaseForm::EditChange);
  connect(BrowseBtn, &QPushButton::clicked, this, [this] {
    const QString folder = ChooseFolder();
    // A cancelled choice keeps the path already typed. A chosen one goes in through setText, whose
    // textChanged signal updates the OK button.
    if (!folder.isEmpty()) PathEdit->setText(folder);
    // Brings this dialog back to the front after the folder dialog has closed.
    raise();
    activateWindow();
  });
  // The click does not close the dialog by itself: when OKBtnClick returns false, the user can
  // correct the input and try again.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    if (OKBtnClick()) accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] {
    if (help_context_ >= 0) Host().ShowHelp("Halyard.hlp", help_context_);
  });
}

// The dialog is centred on the primary screen each time it is shown, and typing starts in the path
// field.
void TNewDatabaseForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  PathEdit->setFocus();
}

// A negative number hides the Help button; zero counts as a valid number, as in the button's own
// handler.
void TNewDatabaseForm::SetHelpContext(int context) {
  help_context_ = context;
  HelpBtn->setVisible(context >= 0);
}

QString TNewDatabaseForm::GetPath() const { return PathEdit->text(); }

void TNewDatabaseForm::EditChange() {
  OKBtn->setEnabled(!PathEdit->text().isEmpty() && !AliasEdit->text().isEmpty());
}

bool TNewDatabaseForm::IsRemoteDirectory(const QString& directory) {
  struct statfs info {};
  // A path that cannot be examined, for instance one that does not exist, counts as local.
  if (statfs(QFile::encodeName(directory).constData(), &info) != 0) return false;
  // NFS, SMB/CIFS, SMB2, Coda, AFS, 9P: file systems where the database's locking is unsafe.
  const unsigned long type = static_cast<unsigned long>(info.f_type);
  return type == 0x6969 || type == 0x517B || type == 0xFF534D42 || type == 0xFE534D42 || type == 0x73757245 ||
         type == 0x5346414F || type == 0x01021997;
}

namespace {

// The text of a failure for its box; never empty.
std::string ErrorText(const std::exception& e) {
  const std::string text = e.what();
  return text.empty() ? std::string("The database could not be made.") : text;
}

}  // namespace

// Returns true when the dialog may close. On each refusal or failure it shows a box and returns
// false, mostly with the focus put on the field to correct. The folder is made first, then checked
// for a database, then the alias is added, and the tables come last.
bool TNewDatabaseForm::OKBtnClick() {
  const QString directory = PathEdit->text();
  // A server address (postgresql://...) names a schema of a server database: no
  // folder to make, and the server's own locking serves every client.
  const bool server = TDatabase::IsServerLocation(directory);
  if (!server && !QDir(directory).exists()) {
    if (!AskYesNo("Directory does not exist.\nWould you like to create this directory?", "Confirmation")) {
      PathEdit->setFocus();
      return false;
    }
    // Missing parent folders are made too: for /data/a/b both a and b are created when neither
    // exists. A folder made here stays even if a later step fails.
    if (!QDir().mkpath(directory)) {
      Host().MessageBox("Directory is not created.", "Error", mkError, true);
      PathEdit->setFocus();
      return false;
    }
  }
  const bool generate = GenerateTablesRadioButton->isChecked();
  // Checked just when tables are to be generated, since an alias alone is meant to point to
  // existing tables. It comes before the alias is added, so nothing has to be undone on refusal.
  if (generate && DirectoryHoldsDatabase(directory)) {
    Host().MessageBox(DatabaseExistsMessage(directory).toStdString(), "Warning", mkWarning, true);
    PathEdit->setFocus();
    return false;
  }
  QString path;
  try {
    // The alias first; the tables are made by the program's own schema.
    path = AddNewDatabaseAlias(aliases_, directory, AliasEdit->text(), false);
  } catch (const ENewDatabaseError& e) {
    // The refusal decides which field gets the focus: the alias for a bad or taken name, the path
    // for a folder that could not be made.
    switch (e.Refusal()) {
      case TNewDatabaseRefusal::InvalidAlias:
      case TNewDatabaseRefusal::AliasExists:
        Host().MessageBox(e.Message().toStdString(), "Error", mkError, true);
        AliasEdit->setFocus();
        return false;
      case TNewDatabaseRefusal::DirectoryNotCreated:
        Host().MessageBox("Directory is not created.", "Error", mkError, true);
        PathEdit->setFocus();
        return false;
      // Other refusals belong to neither field, so the focus is left where it is.
      default:
        Host().MessageBox(e.Message().toStdString(), "Error", mkError, true);
        return false;
    }
  } catch (const std::exception& e) {
    // The alias file could not be written: the dialog stays with what was typed.
    Host().MessageBox(ErrorText(e), "Error", mkError, true);
    return false;
  }
  // Set after the alias is in place, so an attempt refused earlier does not change it.
  GenerateTables = generate;
  // Without a MakeTables function the tables are not made here, and GenerateTables alone records
  // the choice.
  if (generate && MakeTables) {
    try {
      // The object lives until the end of the try block, so it is already destroyed when the error
      // box below is shown.
      TWaitCursor wait;
      MakeTables(path);
    } catch (const std::exception& e) {
      // Nothing of the database is left; the alias goes too, and what was
      // typed stays to be corrected.
      try {
        // Without this, the next OK with the same name would find the alias already there. A
        // failure to remove it is swallowed, so that the box reports why the tables could not be
        // made.
        TAliasFile(aliases_).RemoveAlias(AliasEdit->text());
      } catch (const std::exception&) {
      }
      Host().MessageBox(ErrorText(e), "Error", mkError, true);
      PathEdit->setFocus();
      return false;
    }
  }
  // What follows concerns folders: a server address gets no trailing slash and no file system
  // check.
  if (server) return true;
  // The field ends up with a closing slash, so GetPath gives "/data/new/" for a typed "/data/new".
  // The local variable directory keeps the text as typed.
  if (!PathEdit->text().endsWith(QLatin1Char('/'))) PathEdit->setText(PathEdit->text() + QLatin1Char('/'));
  // This is a warning after the work is done: the alias and tables stay, and the dialog still
  // closes as accepted.
  if (IsRemoteDirectory(directory))
    Host().MessageBox(
        "System detected that the Database tables are located on the remote computer. If you want to use "
        "remote "
        "access to this Database you must set the Network Directory (Tools/Options... main menu item).",
        "Warning", mkWarning, true);
  return true;
}

}  // namespace nv
