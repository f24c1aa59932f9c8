#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace nv::halyard {

class TDBModule;

// The requests waiting for the data processor and how the suite's messages
// leave this program.
struct TSendRequests {
  // A data set, or a selection ("DataSetID=n Or ..."), waiting for the processor's ready message.
  int PendingDataSetID = 0;
  QString PendingSelection;
  // Set by the processor's stop message: the batch being sent ends.
  bool StopSending = false;
  // Broadcasts a message by name (replaceable for tests).
  std::function<void(const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias)>
      Broadcast;
  // The folder the data processor is started from; empty: this program's own.
  QString ProcessorFolder;
};

// Sending data sets to the data processor: the shown one, or the selected rows
// that hold files; a processor that is not running is started and the request
// waits for its ready message.
class TSendCommands {
 public:
  // selectedRows: the selected rows of the data-set list (none selected: empty).
  TSendCommands(TDBModule& module, TSendRequests& requests, std::function<std::vector<int>()> selectedRows)
      : module_(module), requests_(requests), selected_rows_(std::move(selectedRows)) {}

  void SendDataSet(int dataSetID);
  // Sends the data sets of a selection, ascending, until told to stop.
  void SendDataSets(const QString& selection);
  void SendSingleDStoCvxBtnClick();
  void SendDStoCvxBtnClick();
  void CorvinaIsReady();
  // Whether a batch is being sent now.
  bool Sending() const { return sending_; }

 private:
  TDBModule& module_;
  TSendRequests& requests_;
  std::function<std::vector<int>()> selected_rows_;
  bool sending_ = false;
};

}  // namespace nv::halyard
