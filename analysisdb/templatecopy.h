#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysisdb/analysisrepository.h"

namespace nv {

// The answer to "a template of that name is in the destination already".
enum class TDuplicateAnswer { kYes, kNo, kYesToAll, kNoToAll, kCancel };

// What a copy run asks of whoever started it: the user's decisions, and a
// moment to show progress and take a Stop.
class TTemplateCopyHost {
 public:
  virtual ~TTemplateCopyHost() = default;
  // The run goes on while this is true; asked before every record.
  virtual bool KeepCopying() = 0;
  // The record at index (0-based, of the keys given) is the next one.
  virtual void RecordStarted(int index) = 0;
  // A template named `name` is in the destination already: append it too?
  // Asked until an answer "to all"; the records before are committed first.
  virtual TDuplicateAnswer AskDuplicate(const QString& name) = 0;
  // A record is done (copied, passed over or refused).
  virtual void RecordDone() = 0;
};

// What a run did: records copied, records the destination refused, the first
// refusal's text, where the time went, and the failure that ended the run
// early (none when it ran to its end, was stopped or cancelled).
struct TTemplateCopyStats {
  int copied = 0;
  int failed = 0;
  QString firstError;
  std::int64_t totalNs = 0;
  std::int64_t commitNs = 0;
  std::optional<TDbFailure> ended;
};

// Copies templates from one analysis database into another, record by record:
// each record is appended under a savepoint of its own, so one the destination
// refuses is rolled back alone, counted, and the run goes on; any other
// failure ends the run. Records are committed in batches (kBatchRecords, or
// kBatchMs old, and before every question), so what was copied before a stop,
// a Cancel or a failure that ends the run stays, and every record is whole or
// absent. A record whose name the destination holds (or that the run has
// appended already) is copied only as the host's answer says.
class TTemplateCopy {
 public:
  static constexpr int kBatchRecords = 1000;
  static constexpr std::int64_t kBatchMs = 250;

  // Both repositories must outlive the copy; they must be two connections.
  TTemplateCopy(TAnalysisRepository& source, TAnalysisRepository& dest) : source_(source), dest_(dest) {}
  virtual ~TTemplateCopy() = default;

  // Copies the source templates of the keys, in their order.
  TTemplateCopyStats Run(const std::vector<qlonglong>& sourceKeys, TTemplateCopyHost& host);

 protected:
  // Appends one template to the destination, inside the record's savepoint;
  // returns its new key. Throws EDBEngineError for a refusal.
  virtual qlonglong AppendCopy(const TTemplateRow& row);
  TAnalysisRepository& Destination() { return dest_; }

 private:
  TAnalysisRepository& source_;
  TAnalysisRepository& dest_;
};

}  // namespace nv
