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

void PackAndRepairTables() {
  if (!DBModule) return;
  TDatabase* db = DBModule->CurrentDatabase;
  bool ok = false;
  {
    TWaitCursor wait;
    try {
      if (DBModule->DataSets->Active()) {
        db->CloseDataSets();
      } else {
        const QString alias = ReadRegString(TRegRoot::CurrentUser, QLatin1String(HalyardRegistryKey),
                                            QStringLiteral("CurrentAlias"), QString());
        db->Close();
        db->SetAliasName(alias);
      }
      if (!db->Connected()) db->Open();
      ok = PackTables(db, DBModule->TableFiles);
      DBModule->OpenTables();
    } catch (const std::exception& e) {
      ok = false;
      Host().MessageBox(e.what(), "", mkError, false);
    }
  }
  if (ok) Host().MessageBox("Successful Pack", "Norv Measurements Database", mkInformation, false);
}

void CheckAndRepairTables() {
  if (!DBModule) return;
  CheckAndRepairDatabase(DBModule->CurrentDatabase, QStringLiteral("Check and repair of the tables:\n"),
                         QStringLiteral("Norv Measurements Database"));
}

void SaveAllChanges() {
  if (!DBModule) return;
  TWaitCursor wait;
  DBModule->ReopenTables();
}

void ChangeSessionFolders(QWidget* owner, const std::function<bool(TBDESettingsForm&)>& execute) {
  if (!DBModule) return;
  const QString key = QLatin1String(HalyardRegistryKey);
  const std::optional<TSessionFolders> folders = AskSessionFolders(owner, key, execute);
  if (!folders) return;
  TDataSet* shown = DBModule->ShownDataSet();
  const QVariant id = shown->Active() && !shown->IsEmpty()
                          ? shown->FieldByName(QStringLiteral("DataSetID"))->Value()
                          : QVariant();
  TDataSet* files = DBModule->Observations;
  TDataSet* dataSets = DBModule->DataSets;
  files->DisableControls();
  dataSets->DisableControls();
  try {
    DBModule->CurrentDatabase->CloseDataSets();
    WriteSessionFolders(key, *folders);
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, false);
  }
  try {
    DBModule->OpenTables();
    TDataSet* view = DBModule->ShownDataSet();
    if (id.isValid() && view->Active() && !view->IsEmpty() &&
        view->FieldByName(QStringLiteral("DataSetID"))->Value() != id)
      view->Locate(QStringLiteral("DataSetID"), id);
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, false);
  }
  dataSets->EnableControls();
  files->EnableControls();
}

void NewMeasurementTables(QWidget* owner, const std::function<bool(TNewDatabaseForm&)>& execute) {
  if (!DBModule) return;
  const TAliasFile aliases = DBModule->CurrentDatabase->AliasFile();
  TNewDatabaseForm dialog(aliases, owner);
  dialog.SetHelpContext(3500);
  // The tables are made while the dialog is open: a failure leaves it with
  // what was typed.
  dialog.MakeTables = [](const QString& path) { CreateMeasurementsDatabase(path); };
  if (execute) execute(dialog);
}

QString LinkMeasurementTables(QWidget* owner, const std::function<bool(QDialog&)>& execute) {
  if (!DBModule) return {};
  TDatabase* db = DBModule->CurrentDatabase;
  TLinkTablesForm dialog(MeasurementTableNames(), db->AliasName(), db->AliasFile(), owner);
  dialog.setProperty("HelpContext", 132);
  if (!execute || !execute(dialog) || dialog.SelectedAlias().isEmpty()) return {};
  QApplication::processEvents();
  TWaitCursor wait;
  if (!DBModule->SwitchAlias(dialog.SelectedAlias()) || !db->Connected()) return {};
  WriteRegString(TRegRoot::CurrentUser, QLatin1String(HalyardRegistryKey), QStringLiteral("CurrentAlias"),
                 db->AliasName());
  return db->AliasName();
}

}  // namespace nv::halyard
