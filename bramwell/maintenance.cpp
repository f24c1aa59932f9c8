/*
 * Carries out the maintenance commands on the module's current database and reports back to the
 * main window through the host interface. The bulk commands share one path: the host is told to
 * hold its analysis changes, the work is done, and ReopenAfterBulkWork opens the tables if they
 * are closed, returns to the remembered analysis and tells the host. A new command that calls
 * HoldAnalysisChanges must end the same way. Changing to another database goes through
 * SwitchAnalysisDatabase instead, which the link command uses too.
 */
#include "bramwell/maintenance.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "analysisdb/analysisrepository.h"
#include "bramwell/aboutform.h"
#include "bramwell/dbmodule.h"
#include "dbcomponents/newdatabaseform.h"
#include "analysisdb/newanalysisdb.h"
#include "dbcomponents/dbmaintenance.h"
#include "platform/aliasfile.h"
#include "dbcomponents/bdetools.h"
#include "dbcomponents/linktablesform.h"
#include "platform/database.h"
#include "platform/programapplication.h"
#include "platform/querysort.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "ui/bdesettingsform.h"
#include "ui/sessionfolders.h"

namespace nv::bramwell {

namespace {

// Key under the current user for the stored alias and the session folders; with another name,
// settings already saved would no longer be found.
const char* const kSettingsKey = "Software\\Zentrik\\Norv Data Processor Advanced";

}  // namespace

// TablesReopened is called even when the tables stay closed, because it ends the hold on the
// window. An invalid or null id means there is no analysis to return to.
void TMaintenanceCommands::ReopenAfterBulkWork(const QVariant& analysisId) {
  TDatabase* db = module_.CurrentDatabase;
  // Tables still open are left alone. Closed ones are opened here, which is how a failed pack
  // recovers and how the options command gets its tables back.
  if (!module_.tbExperims->Active()) {
    if (!db->AliasName().isEmpty()) OpenDatabase(db, db->AliasName(), [this] { module_.OpenTables(); });
  }
  TTable* t = module_.tbExperims;
  if (t->Active() && analysisId.isValid() && !analysisId.isNull() &&
      (t->IsEmpty() || t->FieldByName(QStringLiteral("AnalysisID"))->Value() != analysisId))
    t->Locate(QStringLiteral("AnalysisID"), analysisId);
  host_.TablesReopened();
}

// The id is read before CloseTables, while the table still has a current row. A failure, returned
// or thrown, leaves ok false, so the success message is withheld but the reopening still runs.
void TMaintenanceCommands::PackTables1Click() {
  TWaitCursor wait;
  host_.HoldAnalysisChanges();
  TDatabase* db = module_.CurrentDatabase;
  QVariant id;
  bool ok = false;
  try {
    if (module_.tbExperims->Active()) {
      if (!module_.tbExperims->IsEmpty())
        id = module_.tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value();
      module_.CloseTables();
    } else {
      // With no open tables, the alias that SwitchAnalysisDatabase last stored decides which
      // database is packed. The database is closed before its alias is changed.
      const QString alias = ReadRegString(TRegRoot::CurrentUser, QString::fromLatin1(kSettingsKey),
                                          QStringLiteral("CurrentAnalysisAlias"), QString());
      module_.CloseTables();
      db->Close();
      db->SetAliasName(alias);
    }
    if (!db->Connected()) db->Open();
    {
      // The block ends the repository's life before the database it refers to is closed.
      TAnalysisRepository repository(*db);
      const TDbStatus packed = repository.Pack();
      ok = packed.Ok();
      if (!ok && !packed.Failure().lost) CheckBDEResult(packed.Failure().code);
    }
    db->Close();
    if (OpenDatabase(db, db->AliasName(), [this] { module_.OpenTables(); })) {
      host_.ShowAlias(db->AliasName());
      host_.EnableDatabaseCommands();
    }
  } catch (const EDatabaseError& e) {
    ok = false;
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
  }
  ReopenAfterBulkWork(id);
  if (ok)
    Host().MessageBox("Successful Pack", host_.DialogOwner()->windowTitle().toStdString(), mkInformation,
                      true);
}

void TMaintenanceCommands::EmptyTables1Click() {
  TBoxRequest request;
  request.text = "All analysis tables will be emptied. All data will be lost. Continue?";
  request.caption = "Confirmation";
  request.icon = TBoxIcon::kQuestion;
  request.buttons = bbYes | bbNo;
  request.defaultButton = mrYes;
  request.beep = TBoxBeep::kIcon;
  // Any answer but Yes leaves here, before the window is put on hold.
  if (Host().ShowBox(request) != mrYes) return;
  TWaitCursor wait;
  host_.HoldAnalysisChanges();
  const TDbStatus emptied = TAnalysisRepository(*module_.CurrentDatabase).EmptyAnalysisTables();
  if (!emptied && !emptied.Failure().lost) {
    LibErrorSet(140, "EmptyTables", emptied.Failure().message.toStdString());
    Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, false);
  }
  try {
    if (module_.tbExperims->Active()) module_.tbExperims->Refresh();
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
  }
  // The invalid id skips the search for an analysis, as emptied tables have none to return to.
  ReopenAfterBulkWork(QVariant());
}

void TMaintenanceCommands::ChechRepair1Click() {
  // The lambda limits the wait cursor to the check itself, so it is gone before a report or an
  // error is shown.
  TDbResult<TCheckReport> report = [this] {
    TWaitCursor wait;
    return TAnalysisRepository(*module_.CurrentDatabase).CheckAndRepair();
  }();
  if (!report) {
    ShowEscapedException(report.Failure().cause);
    return;
  }
  ShowCheckReport(QStringLiteral("Check and repair of the tables of the alias '") +
                      module_.CurrentDatabase->AliasName() + QStringLiteral("':\n"),
                  report.Value().findings, report.Value().sound, host_.DialogOwner()->windowTitle());
}

void TMaintenanceCommands::Options1Click() {
  const QString key = QString::fromLatin1(kSettingsKey);
  const std::optional<TSessionFolders> folders =
      AskSessionFolders(host_.DialogOwner(), key, dialogs_.ExecuteOptions);
  if (!folders) return;
  TTable* t = module_.tbExperims;
  const QVariant id =
      t->Active() && !t->IsEmpty() ? t->FieldByName(QStringLiteral("AnalysisID"))->Value() : QVariant();
  // Cancelling has already returned, so the tables are closed only for accepted folders. They are
  // written while tables and database are closed, and the reopening that follows starts with the
  // new ones.
  host_.HoldAnalysisChanges();
  module_.CloseTables();
  WriteSessionFolders(key, *folders);
  module_.CurrentDatabase->Close();
  ReopenAfterBulkWork(id);
}

void TMaintenanceCommands::NewTables1Click() {
  TNewDatabaseForm dialog(module_.CurrentDatabase->AliasFile(), host_.DialogOwner());
  // The dialog's page is in the measurements program's book, as the dialog itself says.
  dialog.setProperty("HelpFile", QStringLiteral("Halyard.hlp"));
  dialog.SetHelpContext(3500);
  // The tables are made while the dialog is open: a failure leaves it with
  // what was typed.
  dialog.MakeTables = [this](const QString& path) { CreateAnalysisDatabase(path, dialogs_.NewTableCreated); };
  if (dialogs_.ExecuteNewDatabase) dialogs_.ExecuteNewDatabase(dialog);
}

bool TMaintenanceCommands::SwitchAnalysisDatabase(const QString& alias) {
  TDatabase* db = module_.CurrentDatabase;
  // A failed switch returns before the status bar, the stored alias or the commands are touched.
  if (!module_.SwitchAlias(alias)) return false;
  host_.ShowAlias(db->AliasName());
  WriteRegString(TRegRoot::CurrentUser, QString::fromLatin1(kSettingsKey),
                 QStringLiteral("CurrentAnalysisAlias"), db->AliasName());
  host_.AnalysisDatabaseChanged();
  host_.EnableDatabaseCommands();
  host_.ShowCurrentPage();
  return true;
}

void TMaintenanceCommands::LinkTables1Click() {
  TDatabase* db = module_.CurrentDatabase;
  TLinkTablesForm dialog(module_.AnalysisTables, db->AliasName(), db->AliasFile(), host_.DialogOwner());
  dialog.setProperty("HelpContext", 3150);
  dialog.setProperty("HelpFile", QStringLiteral("Bramwell.hlp"));
  if (dialog.exec() != QDialog::Accepted || dialog.SelectedAlias().isEmpty()) return;
  // Handles pending events, such as repainting where the dialog stood, before the switch keeps the
  // thread busy.
  QApplication::processEvents();
  TWaitCursor wait;
  if (SwitchAnalysisDatabase(dialog.SelectedAlias())) return;
  // The previous database is open again when it could be; without one only maintenance is left.
  if (module_.tbExperims->Active())
    host_.AnalysisDatabaseChanged();
  else
    host_.DisableDatabaseCommands();
}

void TMaintenanceCommands::About1Click() {
  TAboutDBForm about(host_.DialogOwner());
  about.exec();
}

}  // namespace nv::bramwell
