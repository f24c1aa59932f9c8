// Sending data sets to the data processor, and the messages Halyard receives.
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbgrid.h"
#include "halyard/dbmodule.h"
#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "platform/applications.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::halyard {

namespace {

const char* const kProcessorTitle = "Norv Data Processor Advanced";

// The open alias as an index of the alias list without the own database name;
// 0 for an alias the list does not hold. Frames name the alias too.
qint64 AliasIndexOf(const TDatabase& db) {
  return std::max(0, GetAliasIndex(db.AliasName(), db.DatabaseName()));
}

}  // namespace

void TMainDBForm::BuildSendCommands() {
  Broadcast = [](const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias) {
    BroadcastMessage(RegisterMessage(name), wParam, lParam, alias);
  };
  if (auto* single = Find<QToolButton>("SendSingleDStoCvxBtn"))
    connect(single, &QToolButton::clicked, this, &TMainDBForm::SendSingleDStoCvxBtnClick);
  if (auto* selected = Find<QToolButton>("SendDStoCvxBtn"))
    connect(selected, &QToolButton::clicked, this, &TMainDBForm::SendDStoCvxBtnClick);
  for (const char* name : {"SendDataSettoNorvCv2", "SendDataSetstoNorvCv", "SendDataSettoNorvCv1",
                           "SendanumberofDataSetstoNorvCv1"})
    if (auto* action = Find<QAction>(name))
      connect(action, &QAction::triggered, this, &TMainDBForm::SendDStoCvxBtnClick);
}

void TMainDBForm::InstallMessageHandlers(TProgramEndpoint& endpoint) {
  endpoint.AddHandler(
      QStringLiteral("Corvina_IsReadyEvent"), [this](const TBusMessage&) { CorvinaIsReady(); }, this);
  endpoint.AddHandler(
      QStringLiteral("Corvina_StopSendingDataEvent"),
      [this](const TBusMessage&) { CorvinaStopSendingData(); }, this);
  endpoint.AddHandler(
      QStringLiteral("Halyard_LocateDataEvent"),
      [this](const TBusMessage& m) { LocateDataRequest(m.wParam, m.alias); }, this);
}

void TMainDBForm::SendDataSet(int dataSetID) {
  const QString alias = DBModule->CurrentDatabase->AliasName();
  Broadcast(QStringLiteral("Corvina_PrepareToAddDataEvent"), 0, AliasIndexOf(*DBModule->CurrentDatabase),
            alias);
  Broadcast(QStringLiteral("Corvina_AddDataSetEvent"), dataSetID, 0, std::nullopt);
}

void TMainDBForm::SendDataSets(const QString& selection) {
  const std::vector<int> ids = DBModule->DataSetIDsOf(selection);
  const QString alias = DBModule->CurrentDatabase->AliasName();
  // A request to switch the database waits until the batch is sent.
  sending_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{sending_};
  Broadcast(QStringLiteral("Corvina_PrepareToAddDataEvent"), 0, AliasIndexOf(*DBModule->CurrentDatabase),
            alias);
  for (int id : ids) {
    if (StopSending) break;
    Broadcast(QStringLiteral("Corvina_AddDataSetEvent"), id, 0, std::nullopt);
  }
}

namespace {

// Starts the data processor from a folder (empty: this program's); a failure is shown.
void StartProcessor(const QString& folder) {
  LibErrorSet(0, "RunApplication");
  RunApplication(folder.isEmpty() ? OwnProgramFolder() : folder + QLatin1Char('/'),
                 QStringLiteral("Corvina"));
  if (LibErrorCode != 0) Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, false);
}

}  // namespace

void TMainDBForm::SendSingleDStoCvxBtnClick() {
  TDataSet* shown = DBModule->ShownDataSet();
  if (!shown->Active() || shown->IsEmpty()) return;
  PendingDataSetID = shown->Fields().at(0)->AsInteger();
  PendingSelection.clear();
  StopSending = false;
  if (IsApplicationRunning(QLatin1String(kProcessorTitle))) {
    ActivateApplication(QLatin1String(kProcessorTitle));
    SendDataSet(PendingDataSetID);
    PendingDataSetID = 0;
  } else {
    StartProcessor(ProcessorFolder);
  }
}

void TMainDBForm::SendDStoCvxBtnClick() {
  StopSending = false;
  PendingSelection.clear();
  PendingDataSetID = 0;
  TDataSet* shown = DBModule->ShownDataSet();
  if (!shown->Active() || shown->IsEmpty()) return;
  const std::vector<int> rows = data_set_grid_->SelectedRows();
  if (rows.empty()) {
    PendingSelection = QStringLiteral("DataSetID=") + QString::number(shown->Fields().at(0)->AsInteger());
  } else {
    QStringList terms;
    shown->DisableControls();
    try {
      const int column = shown->FieldByName(QStringLiteral("DataSetID"))->Index();
      for (int row : rows) {
        const int id = shown->ValueAt(row, column).toInt();
        if (DBModule->HasFiles(id)) terms << QStringLiteral("DataSetID=") + QString::number(id);
      }
    } catch (...) {
      shown->EnableControls();
      throw;
    }
    shown->EnableControls();
    PendingSelection = terms.join(QStringLiteral(" Or "));
    if (PendingSelection.isEmpty())
      Host().MessageBox("The list of selected DataSets is empty", "Warning", mkWarning, false);
  }
  if (PendingSelection.isEmpty()) return;
  if (IsApplicationRunning(QLatin1String(kProcessorTitle))) {
    ActivateApplication(QLatin1String(kProcessorTitle));
    SendDataSets(PendingSelection);
    PendingSelection.clear();
  } else {
    StartProcessor(ProcessorFolder);
  }
}

void TMainDBForm::CorvinaIsReady() {
  if (PendingDataSetID != 0) {
    SendDataSet(PendingDataSetID);
    PendingDataSetID = 0;
  } else if (!PendingSelection.isEmpty()) {
    const QString selection = PendingSelection;
    PendingSelection.clear();
    SendDataSets(selection);
  }
}

void TMainDBForm::LocateDataRequest(qint64 dataSetID, const std::optional<QString>& alias) {
  pending_locate_ = TLocateRequest{dataSetID, alias};
  RetryLocateData();
}

void TMainDBForm::RetryLocateData() {
  if (!pending_locate_) return;
  // Switching the alias closes every table: not under a modal window (a wizard
  // holding its new data set, a record form, a report) nor during a send batch.
  if (QApplication::activeModalWidget() || sending_) {
    QTimer::singleShot(100, this, [this] { RetryLocateData(); });
    return;
  }
  const TLocateRequest request = *pending_locate_;
  pending_locate_.reset();
  LocateData(request.dataSetID, request.alias);
}

void TMainDBForm::LocateData(qint64 dataSetID, const std::optional<QString>& alias) {
  TDatabase* db = DBModule->CurrentDatabase;
  const QString name = alias && !alias->isEmpty() ? *alias : db->AliasName();
  if (GetAliasIndex(name, db->DatabaseName()) < 0) {
    Host().MessageBox(("The database alias '" + name + "' is not known.").toStdString(), "Warning", mkWarning,
                      false);
    return;
  }
  DBModule->SwitchAlias(name);
  if (db->Connected()) {
    alias_panel_->setText(QStringLiteral("Alias: ") + db->AliasName());
    WriteRegString(TRegRoot::CurrentUser, QLatin1String(HalyardRegistryKey), QStringLiteral("CurrentAlias"),
                   db->AliasName());
    if (!DBModule->DataSets->Locate(QStringLiteral("DataSetID"), dataSetID))
      Host().MessageBox("Record not found.", "Warning", mkWarning, false);
    EnableDatabaseCommands();
  } else {
    DisableDatabaseCommands();
  }
}

}  // namespace nv::halyard
