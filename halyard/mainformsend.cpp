/*
 * Passes data sets to the data processor by broadcasting their keys, preceded by a message that
 * names the open database alias. A button click records its request in the shared TSendRequests;
 * if the processor is running the request is sent at once and cleared, otherwise the processor is
 * started and CorvinaIsReady sends what is pending. Each click clears the other kind of request,
 * so a single key and a selection do not wait together.
 */
#include "halyard/mainformsend.h"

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

// Used both to find a running processor and to activate it, so it has to match the title the
// processor goes by.
const char* const kProcessorTitle = "Norv Data Processor Advanced";

// The open alias as an index of the alias list without the own database name;
// 0 for an alias the list does not hold. Frames name the alias too.
qint64 AliasIndexOf(const TDatabase& db) {
  return std::max(0, GetAliasIndex(db.AliasName(), db.DatabaseName()));
}

}  // namespace

void TSendCommands::SendDataSet(int dataSetID) {
  const QString alias = module_.CurrentDatabase->AliasName();
  requests_.Broadcast(QStringLiteral("Corvina_PrepareToAddDataEvent"), 0,
                      AliasIndexOf(*module_.CurrentDatabase), alias);
  requests_.Broadcast(QStringLiteral("Corvina_AddDataSetEvent"), dataSetID, 0, std::nullopt);
}

void TSendCommands::SendDataSets(const QString& selection) {
  // The keys are read before anything is broadcast, so a selection that fails here sends nothing
  // and leaves sending_ false.
  const std::vector<int> ids = module_.DataSetIDsOf(selection);
  const QString alias = module_.CurrentDatabase->AliasName();
  // A request to switch the database waits until the batch is sent.
  sending_ = true;
  // Resets the flag when a broadcast throws, too, so that Sending does not stay true after the
  // batch.
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{sending_};
  requests_.Broadcast(QStringLiteral("Corvina_PrepareToAddDataEvent"), 0,
                      AliasIndexOf(*module_.CurrentDatabase), alias);
  for (int id : ids) {
    // Tested before each data set: a stop that arrives during one broadcast lets that one finish
    // and drops the rest.
    if (requests_.StopSending) break;
    requests_.Broadcast(QStringLiteral("Corvina_AddDataSetEvent"), id, 0, std::nullopt);
  }
}

namespace {

// Starts the data processor from a folder (empty: this program's); a failure is shown.
void StartProcessor(const QString& folder) {
  // Clears an earlier error code, so that the test below sees only the result of this start.
  LibErrorSet(0, "RunApplication");
  RunApplication(folder.isEmpty() ? OwnProgramFolder() : folder + QLatin1Char('/'),
                 QStringLiteral("Corvina"));
  if (LibErrorCode != 0) Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, false);
}

}  // namespace

void TSendCommands::SendSingleDStoCvxBtnClick() {
  TDataSet* shown = module_.ShownDataSet();
  if (!shown->Active() || shown->IsEmpty()) return;
  requests_.PendingDataSetID = shown->Fields().at(0)->AsInteger();
  requests_.PendingSelection.clear();
  requests_.StopSending = false;
  if (IsApplicationRunning(QLatin1String(kProcessorTitle))) {
    ActivateApplication(QLatin1String(kProcessorTitle));
    SendDataSet(requests_.PendingDataSetID);
    requests_.PendingDataSetID = 0;
  } else {
    StartProcessor(requests_.ProcessorFolder);
  }
}

void TSendCommands::SendDStoCvxBtnClick() {
  requests_.StopSending = false;
  requests_.PendingSelection.clear();
  // CorvinaIsReady looks at the single key first, so an old one left here would be sent in place
  // of this selection.
  requests_.PendingDataSetID = 0;
  TDataSet* shown = module_.ShownDataSet();
  if (!shown->Active() || shown->IsEmpty()) return;
  const std::vector<int> rows = selected_rows_();
  if (rows.empty()) {
    requests_.PendingSelection =
        QStringLiteral("DataSetID=") + QString::number(shown->Fields().at(0)->AsInteger());
  } else {
    QStringList terms;
    shown->DisableControls();
    try {
      const int column = shown->FieldByName(QStringLiteral("DataSetID"))->Index();
      // Rows without files are left out: keys 4, 7 and 9 with no files for 7 give "DataSetID=4 Or
      // DataSetID=9".
      for (int row : rows) {
        const int id = shown->ValueAt(row, column).toInt();
        if (module_.HasFiles(id)) terms << QStringLiteral("DataSetID=") + QString::number(id);
      }
    } catch (...) {
      // The controls are enabled again on both paths, because each DisableControls needs its
      // EnableControls.
      shown->EnableControls();
      throw;
    }
    shown->EnableControls();
    requests_.PendingSelection = terms.join(QStringLiteral(" Or "));
    if (requests_.PendingSelection.isEmpty())
      Host().MessageBox("The list of selected DataSets is empty", "Warning", mkWarning, false);
  }
  if (requests_.PendingSelection.isEmpty()) return;
  if (IsApplicationRunning(QLatin1String(kProcessorTitle))) {
    ActivateApplication(QLatin1String(kProcessorTitle));
    SendDataSets(requests_.PendingSelection);
    requests_.PendingSelection.clear();
  } else {
    StartProcessor(requests_.ProcessorFolder);
  }
}

void TSendCommands::CorvinaIsReady() {
  if (requests_.PendingDataSetID != 0) {
    SendDataSet(requests_.PendingDataSetID);
    requests_.PendingDataSetID = 0;
  } else if (!requests_.PendingSelection.isEmpty()) {
    // Copied and cleared before sending, so a second ready message during the batch finds nothing
    // to send again.
    const QString selection = requests_.PendingSelection;
    requests_.PendingSelection.clear();
    SendDataSets(selection);
  }
}

}  // namespace nv::halyard
