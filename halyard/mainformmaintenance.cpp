// The main window's maintenance commands: packing, checking and repairing the
// tables, committing, and the session folders.
#include <QAction>
#include <QApplication>
#include <QToolButton>

#include "dbcomponents/bdetools.h"
#include "halyard/dbmodule.h"
#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "ui/bdesettingsform.h"

namespace nv::halyard {

namespace {

struct TWait {
  TWait() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWait() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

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
    TWait wait;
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
  QStringList problems;
  bool ok = false;
  {
    TWait wait;
    ok = RepairDatabase(DBModule->CurrentDatabase, &problems);
  }
  const QString findings =
      problems.isEmpty() ? QStringLiteral("No problems were found.") : problems.join('\n');
  Host().MessageBox((QStringLiteral("Check and repair of the tables:\n") + findings +
                     (ok ? QString() : QStringLiteral("\nThe database could not be repaired.")))
                        .toStdString(),
                    "Norv Measurements Database", ok ? mkInformation : mkError, false);
}

void TMainDBForm::SaveAllChanges1Click() {
  if (!DBModule) return;
  TWait wait;
  DBModule->ReopenTables();
}

void TMainDBForm::Options1Click() {
  if (!DBModule) return;
  const QString key = QLatin1String(HalyardRegistryKey);
  const QString network = ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("NetFileDir"), QString());
  const QString priv = ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("PrivateDir"), QString());
  TBDESettingsForm dialog(this, QStringLiteral("Options"));
  dialog.SetNetworkDir(network);
  dialog.SetPrivateDir(priv);
  dialog.SetDialogHelpContext(3400, QStringLiteral("Halyard.hlp"));
  if (!ExecuteOptions || !ExecuteOptions(dialog)) return;
  QApplication::processEvents();
  if (dialog.GetNetworkDir() == network && dialog.GetPrivateDir() == priv) return;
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
    WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("NetFileDir"), dialog.GetNetworkDir());
    WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("PrivateDir"), dialog.GetPrivateDir());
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
