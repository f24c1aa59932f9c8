#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace nv::bramwell {

class TDBModule;

// Requests waiting for a started peer's ready message, and how the suite's
// messages leave this program.
struct TPeerRequests {
  // The waiting requests (0 for none).
  qlonglong PendingAnalysisID = 0;
  qlonglong PendingDataSetID = 0;
  // The folder peers are started from (this program's own by default).
  QString PeerFolder;
  // Sends a message of the suite to every peer; the bus broadcast unless replaced.
  std::function<void(const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias)>
      Broadcast;
};

// Opening the current analysis in the data processor and showing a stored data
// set in the measurements program; a peer that is not running is started and
// the request waits for its ready message.
class TPeerCommands {
 public:
  TPeerCommands(TDBModule& module, TPeerRequests& requests) : module_(module), requests_(requests) {}

  void SendtoCvx1Click();
  void SendOpenAnalysisRequest(qlonglong analysisId);
  void DataSetProperties1Click();
  // Ready messages; true when a request was waiting for this peer.
  bool CorvinaIsReady();
  bool HalyardIsReady();
  // The alias a message names by its index in the alias list ("" for none).
  QString AliasOfIndex(qint64 aliasIndex) const;

 private:
  qint64 AliasIndex(const QString& alias) const;
  QString MeasurementsAliasOfCurrent() const;

  TDBModule& module_;
  TPeerRequests& requests_;
};

}  // namespace nv::bramwell
