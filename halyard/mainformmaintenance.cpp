// The main window's maintenance commands: packing, checking and repairing the
// tables, committing, and the session folders.
#include <QAction>
#include <QApplication>
#include <QToolButton>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbmaintenance.h"
#include "halyard/dbmodule.h"
#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "ui/bdesettingsform.h"
#include "ui/sessionfolders.h"

namespace nv::halyard {

void TMainDBForm::BuildMaintenanceCommands() {
  ExecuteOptions = [](TBDESettingsForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  const auto on = [this](const char* name, void (TMainDBForm::*handler)()) {
    if (auto* action = Find<QAction>(name)) connect(action, &QAction::triggered, this, handler);
  };
  on("PackAndRepair", &TMainDBForm::PackAndRepairClick);
  on("CheckandRepairtables1", &TMainDBForm::CheckandRepairtables1Click);
  on("EmptyAllTables1", &TMainDBForm::EmptyAllTables1Click);
  on("SaveAllChanges1", &TMainDBForm::SaveAllChanges1Click);
  on("Options1", &TMainDBForm::Options1Click);
  on("HelpContents1", &TMainDBForm::HelpContents1Click);
  for (QToolButton* button : findChildren<QToolButton*>(QStringLiteral("HelpBtn")))
    connect(button, &QToolButton::clicked, this, &TMainDBForm::HelpContents1Click);
}

void TMainDBForm::HelpContents1Click() { Host().ShowHelp("Halyard.hlp", 0); }

void TMainDBForm::PackAndRepairClick() {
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

void TMainDBForm::CheckandRepairtables1Click() {
  if (!DBModule) return;
  CheckAndRepairDatabase(DBModule->CurrentDatabase, QStringLiteral("Check and repair of the tables:\n"),
                         QStringLiteral("Norv Measurements Database"));
}

void TMainDBForm::SaveAllChanges1Click() {
  if (!DBModule) return;
  TWaitCursor wait;
  DBModule->ReopenTables();
}

void TMainDBForm::Options1Click() {
  if (!DBModule) return;
  const QString key = QLatin1String(HalyardRegistryKey);
  const std::optional<TSessionFolders> folders = AskSessionFolders(this, key, ExecuteOptions);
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

}  // namespace nv::halyard
