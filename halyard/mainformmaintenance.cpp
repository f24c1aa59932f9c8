/*
 * Runs the maintenance commands of the measurements database: packing, repairing, reopening,
 * moving session folders, creating tables and linking to another set. Commands that need the
 * tables closed reopen them through the module afterwards. The CurrentAlias registry value ties
 * two of them together: linking writes it, and packing reads it when the tables are not open.
 * Dialogs are run by a callback from the caller, so these functions only prepare them and act on
 * the result.
 */
#include "halyard/mainformmaintenance.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbmaintenance.h"
#include "dbcomponents/linktablesform.h"
#include "dbcomponents/newdatabaseform.h"
#include "halyard/dbmodule.h"
#include "halyard/halyardnames.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "ui/bdesettingsform.h"
#include "ui/sessionfolders.h"

namespace nv::halyard {

void PackAndRepairTables(TDBModule& module) {
  TDatabase* db = module.CurrentDatabase;
  bool ok = false;
  {
    // The inner block ends the wait cursor before the success message is shown.
    TWaitCursor wait;
    try {
      // With the tables open, the connection is kept and just the data sets are closed for
      // packing. Otherwise the alias is taken again from the registry, and the database is closed
      // first so that the new name applies to the next Open.
      if (module.DataSets->Active()) {
        db->CloseDataSets();
      } else {
        const QString alias = ReadRegString(TRegRoot::CurrentUser, QLatin1String(HalyardRegistryKey),
                                            QStringLiteral("CurrentAlias"), QString());
        db->Close();
        db->SetAliasName(alias);
      }
      if (!db->Connected()) db->Open();
      ok = PackTables(db, module.TableFiles);
      module.OpenTables();
    } catch (const std::exception& e) {
      // OpenTables can fail after a successful pack, so ok is reset to keep the success message
      // from following the error.
      ok = false;
      Host().MessageBox(e.what(), "", mkError, false);
    }
  }
  if (ok) Host().MessageBox("Successful Pack", "Norv Measurements Database", mkInformation, false);
}

void CheckAndRepairTables(TDBModule& module) {
  CheckAndRepairDatabase(module.CurrentDatabase, QStringLiteral("Check and repair of the tables:\n"),
                         QStringLiteral("Norv Measurements Database"));
}

void SaveAllChanges(TDBModule& module) {
  TWaitCursor wait;
  // Goes through the module's reopening of the tables, with the wait cursor up until it returns.
  module.ReopenTables();
}

void ChangeSessionFolders(TDBModule& module, QWidget* owner,
                          const std::function<bool(TBDESettingsForm&)>& execute) {
  const QString key = QLatin1String(HalyardRegistryKey);
  const std::optional<TSessionFolders> folders = AskSessionFolders(owner, key, execute);
  if (!folders) return;
  TDataSet* shown = module.ShownDataSet();
  // Stays invalid when there is no current row, which later skips the repositioning.
  const QVariant id = shown->Active() && !shown->IsEmpty()
                          ? shown->FieldByName(QStringLiteral("DataSetID"))->Value()
                          : QVariant();
  TDataSet* files = module.Observations;
  TDataSet* dataSets = module.DataSets;
  // Keeps the controls still while the tables close and reopen. Both try blocks catch standard
  // exceptions, so the matching EnableControls calls at the end are reached after a failure too.
  files->DisableControls();
  dataSets->DisableControls();
  try {
    // The data sets are closed before the new folders are written; if closing fails, the old
    // settings stay.
    module.CurrentDatabase->CloseDataSets();
    WriteSessionFolders(key, *folders);
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, false);
  }
  // A separate block, so the tables are opened again even when the step above failed.
  try {
    module.OpenTables();
    // Asked for again, because the shown data set may be a different one after reopening.
    TDataSet* view = module.ShownDataSet();
    if (id.isValid() && view->Active() && !view->IsEmpty() &&
        view->FieldByName(QStringLiteral("DataSetID"))->Value() != id)
      view->Locate(QStringLiteral("DataSetID"), id);
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, false);
  }
  dataSets->EnableControls();
  files->EnableControls();
}

void NewMeasurementTables(TDBModule& module, QWidget* owner,
                          const std::function<bool(TNewDatabaseForm&)>& execute) {
  const TAliasFile aliases = module.CurrentDatabase->AliasFile();
  TNewDatabaseForm dialog(aliases, owner);
  dialog.SetHelpContext(3500);
  // The tables are made while the dialog is open: a failure leaves it with
  // what was typed.
  dialog.MakeTables = [](const QString& path) { CreateMeasurementsDatabase(path); };
  // The outcome needs no handling, since MakeTables has done the work by the time the dialog
  // closes.
  if (execute) execute(dialog);
}

QString LinkMeasurementTables(TDBModule& module, QWidget* owner,
                              const std::function<bool(QDialog&)>& execute) {
  TDatabase* db = module.CurrentDatabase;
  TLinkTablesForm dialog(MeasurementTableNames(), db->AliasName(), db->AliasFile(), owner);
  dialog.setProperty("HelpContext", 132);
  // An empty result tells the caller that nothing was linked: no callback, a dismissed dialog or
  // no alias chosen.
  if (!execute || !execute(dialog) || dialog.SelectedAlias().isEmpty()) return {};
  // Lets the window repaint where the dialog was before the switch keeps the thread busy.
  QApplication::processEvents();
  TWaitCursor wait;
  if (!module.SwitchAlias(dialog.SelectedAlias()) || !db->Connected()) return {};
  // Stored only after the switch succeeded and the database is connected, so a failed attempt does
  // not replace the remembered alias.
  WriteRegString(TRegRoot::CurrentUser, QLatin1String(HalyardRegistryKey), QStringLiteral("CurrentAlias"),
                 db->AliasName());
  return db->AliasName();
}

}  // namespace nv::halyard
