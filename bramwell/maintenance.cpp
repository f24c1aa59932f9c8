// The main window's maintenance commands: pack, empty, check and repair, the
// engine directories, new tables, the choice of the analysis database and About.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "bramwell/aboutform.h"
#include "bramwell/dbmodule.h"
#include "bramwell/mainform.h"
#include "bramwell/newdatabaseform.h"
#include "analysisdb/newanalysisdb.h"
#include "dbcomponents/dbmaintenance.h"
#include "platform/aliasfile.h"
#include "dbcomponents/bdetools.h"
#include "dbcomponents/linktablesform.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "ui/bdesettingsform.h"
#include "ui/sessionfolders.h"

namespace nv::bramwell {

namespace {

const char* const kSettingsKey = "Software\\Zentrik\\Norv Data Processor Advanced";

}  // namespace

void TMainDBForm::ReopenAfterBulkWork(const QVariant& analysisId) {
  TDatabase* db = module_.CurrentDatabase;
  if (!module_.tbExperims->Active()) {
    if (!db->AliasName().isEmpty()) OpenDatabase(db, db->AliasName(), [this] { module_.OpenTables(); });
  }
  TTable* t = module_.tbExperims;
  if (t->Active() && analysisId.isValid() && !analysisId.isNull() &&
      (t->IsEmpty() || t->FieldByName(QStringLiteral("AnalysisID"))->Value() != analysisId))
    t->Locate(QStringLiteral("AnalysisID"), analysisId);
  analysis_change_detached_ = false;
  current_analysis_ = -1;
  AnalysisDataChange();
  UpdateRecordCommands();
  MainPageControlChange(MainPageControl->currentIndex());
}

void TMainDBForm::PackTables1Click() {
  TWaitCursor wait;
  analysis_change_detached_ = true;
  TDatabase* db = module_.CurrentDatabase;
  QVariant id;
  bool ok = false;
  try {
    if (module_.tbExperims->Active()) {
      if (!module_.tbExperims->IsEmpty())
        id = module_.tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value();
      module_.CloseTables();
    } else {
      const QString alias = ReadRegString(TRegRoot::CurrentUser, QString::fromLatin1(kSettingsKey),
                                          QStringLiteral("CurrentAnalysisAlias"), QString());
      module_.CloseTables();
      db->Close();
      db->SetAliasName(alias);
    }
    if (!db->Connected()) db->Open();
    ok = PackTables(db, module_.AnalysisTables);
    if (ok) ok = PackTables(db, module_.TemplateTables);
    db->Close();
    if (OpenDatabase(db, db->AliasName(), [this] { module_.OpenTables(); })) {
      StatusPanel1->setText(QStringLiteral("Alias: ") + db->AliasName());
      EnableDatabaseCommands();
    }
  } catch (const EDatabaseError& e) {
    ok = false;
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
  }
  ReopenAfterBulkWork(id);
  if (ok) Host().MessageBox("Successful Pack", windowTitle().toStdString(), mkInformation, true);
}

void TMainDBForm::EmptyTables1Click() {
  TBoxRequest request;
  request.text = "All analysis tables will be emptied. All data will be lost. Continue?";
  request.caption = "Confirmation";
  request.icon = TBoxIcon::kQuestion;
  request.buttons = bbYes | bbNo;
  request.defaultButton = mrYes;
  request.beep = TBoxBeep::kIcon;
  if (Host().ShowBox(request) != mrYes) return;
  TWaitCursor wait;
  analysis_change_detached_ = true;
  LibErrorSet(0, "EmptyTables");
  EmptyTables(module_.CurrentDatabase, module_.AnalysisTables);
  if (LibErrorCode != 0) Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, false);
  try {
    if (module_.tbExperims->Active()) module_.tbExperims->Refresh();
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
  }
  ReopenAfterBulkWork(QVariant());
}

void TMainDBForm::ChechRepair1Click() {
  CheckAndRepairDatabase(module_.CurrentDatabase,
                         QStringLiteral("Check and repair of the tables of the alias '") +
                             module_.CurrentDatabase->AliasName() + QStringLiteral("':\n"),
                         windowTitle());
}

void TMainDBForm::Options1Click() {
  const QString key = QString::fromLatin1(kSettingsKey);
  const std::optional<TSessionFolders> folders = AskSessionFolders(this, key, ExecuteOptions);
  if (!folders) return;
  TTable* t = module_.tbExperims;
  const QVariant id =
      t->Active() && !t->IsEmpty() ? t->FieldByName(QStringLiteral("AnalysisID"))->Value() : QVariant();
  analysis_change_detached_ = true;
  module_.CloseTables();
  WriteSessionFolders(key, *folders);
  module_.CurrentDatabase->Close();
  ReopenAfterBulkWork(id);
}

void TMainDBForm::NewTables1Click() {
  TNewDatabaseForm dialog(module_.CurrentDatabase->AliasFile(), this);
  // The dialog's page is in the measurements program's book, as the dialog itself says.
  dialog.setProperty("HelpFile", QStringLiteral("Halyard.hlp"));
  dialog.SetHelpContext(3500);
  if (!ExecuteNewDatabase || !ExecuteNewDatabase(dialog) || !dialog.GenerateTables) return;
  QApplication::processEvents();
  TWaitCursor wait;
  const QString directory = dialog.GetPath();
  const QString alias = dialog.AliasEdit->text();
  try {
    CreateAnalysisDatabase(directory, NewTableCreated);
  } catch (const std::exception& e) {
    // Nothing of the database is left; the alias goes too.
    try {
      TAliasFile aliases = module_.CurrentDatabase->AliasFile();
      aliases.RemoveAlias(alias);
    } catch (const std::exception&) {
    }
    const QString text = dynamic_cast<const EDatabaseError*>(&e)
                             ? static_cast<const EDatabaseError&>(e).Message()
                             : QString::fromUtf8(e.what());
    Host().MessageBox(text.toStdString(), "Error", mkError, false);
  }
}

bool TMainDBForm::SwitchAnalysisDatabase(const QString& alias) {
  TDatabase* db = module_.CurrentDatabase;
  if (!module_.SwitchAlias(alias)) return false;
  StatusPanel1->setText(QStringLiteral("Alias: ") + db->AliasName());
  WriteRegString(TRegRoot::CurrentUser, QString::fromLatin1(kSettingsKey),
                 QStringLiteral("CurrentAnalysisAlias"), db->AliasName());
  current_analysis_ = -1;
  AnalysisDataChange();
  EnableDatabaseCommands();
  MainPageControlChange(MainPageControl->currentIndex());
  return true;
}

void TMainDBForm::LinkTables1Click() {
  TDatabase* db = module_.CurrentDatabase;
  TLinkTablesForm dialog(module_.AnalysisTables, db->AliasName(), db->AliasFile(), this);
  dialog.setProperty("HelpContext", 3150);
  dialog.setProperty("HelpFile", QStringLiteral("Bramwell.hlp"));
  if (dialog.exec() != QDialog::Accepted || dialog.SelectedAlias().isEmpty()) return;
  QApplication::processEvents();
  TWaitCursor wait;
  if (SwitchAnalysisDatabase(dialog.SelectedAlias())) return;
  // The previous database is open again when it could be; without one only maintenance is left.
  if (module_.tbExperims->Active()) {
    current_analysis_ = -1;
    AnalysisDataChange();
  } else {
    DisableDatabaseCommands();
  }
}

void TMainDBForm::About1Click() {
  TAboutDBForm about(this);
  about.exec();
}

}  // namespace nv::bramwell
