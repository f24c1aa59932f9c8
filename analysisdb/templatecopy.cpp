#include "analysisdb/templatecopy.h"

#include <QElapsedTimer>
#include <QSet>
#include <memory>

#include "platform/database.h"
#include "platform/dberror.h"

namespace nv {

namespace {

// The value of a result, or its failure thrown again as it was raised.
template <class T>
T ValueOrThrow(TDbResult<T> result) {
  if (!result) std::rethrow_exception(result.Failure().cause);
  return std::move(result).Value();
}

// One run: the open batch of records and what the run did so far.
class TCopyRun {
 public:
  TCopyRun(TDatabase& dest, TTemplateCopyStats& stats) : dest_(dest), stats_(stats) {}

  // One record under a savepoint of its own inside the open batch: a record
  // the destination refuses is rolled back alone and counted, and the run goes
  // on; any other failure passes (the record rolled back, the batch kept).
  template <class Append>
  void Record(const Append& append) {
    try {
      if (!batch_) {
        batch_ = std::make_unique<TTransaction>(dest_);
        batchRecords_ = 0;
        batchCopied_ = 0;
        batchClock_.start();
      }
      TTransaction record(dest_);
      const qlonglong key = append();
      if (key != 0 && dest_.InTransaction()) record.Commit();
      if (key != 0) {
        ++stats_.copied;
        ++batchCopied_;
      }
    } catch (const EDBEngineError& e) {
      if (stats_.failed++ == 0) stats_.firstError = e.Message();
    }
    if (batch_ &&
        (++batchRecords_ >= TTemplateCopy::kBatchRecords || batchClock_.elapsed() >= TTemplateCopy::kBatchMs))
      Commit();
  }

  // A batch the destination refuses to commit is rolled back: its records
  // count as refused, and the run goes on.
  void Commit() {
    if (!batch_) return;
    const std::unique_ptr<TTransaction> batch = std::move(batch_);
    QElapsedTimer clock;
    clock.start();
    try {
      if (dest_.InTransaction()) batch->Commit();
    } catch (const EDBEngineError& e) {
      stats_.copied -= batchCopied_;
      if (stats_.failed == 0) stats_.firstError = e.Message();
      stats_.failed += batchCopied_;
    }
    stats_.commitNs += clock.nsecsElapsed();
  }

 private:
  TDatabase& dest_;
  TTemplateCopyStats& stats_;
  std::unique_ptr<TTransaction> batch_;
  int batchRecords_ = 0;
  int batchCopied_ = 0;
  QElapsedTimer batchClock_;
};

}  // namespace

TTemplateCopyStats TTemplateCopy::Run(const std::vector<qlonglong>& sourceKeys, TTemplateCopyHost& host) {
  TTemplateCopyStats stats;
  QElapsedTimer clock;
  clock.start();
  TCopyRun run(dest_.Connection(), stats);
  try {
    // The destination's names are read once a run (the table has no index on
    // the name); the names the run appends join them, so records appended
    // earlier in the same run count too.
    QSet<QString> names = ValueOrThrow(dest_.TemplateNames());
    bool askAgain = true;
    TDuplicateAnswer answer = TDuplicateAnswer::kYes;
    for (std::size_t i = 0; i < sourceKeys.size() && host.KeepCopying(); ++i) {
      host.RecordStarted(static_cast<int>(i));
      const std::optional<TTemplateRow> row = ValueOrThrow(source_.Template(sourceKeys[i]));
      bool copy = row.has_value();
      if (row && row->name && names.contains(*row->name)) {
        if (askAgain) {
          // Nothing stays locked while the user thinks.
          run.Commit();
          answer = host.AskDuplicate(*row->name);
        }
        if (answer == TDuplicateAnswer::kNoToAll || answer == TDuplicateAnswer::kYesToAll) askAgain = false;
        if (answer == TDuplicateAnswer::kCancel) break;
        copy = answer == TDuplicateAnswer::kYes || answer == TDuplicateAnswer::kYesToAll;
      }
      if (copy)
        run.Record([&] {
          const qlonglong key = AppendCopy(*row);
          if (key != 0 && row->name) names.insert(*row->name);
          return key;
        });
      host.RecordDone();
    }
    run.Commit();
  } catch (...) {
    // A failure that ends the run keeps the records copied before it.
    stats.ended = FailureOf(std::current_exception());
    try {
      run.Commit();
    } catch (...) {
    }
  }
  stats.totalNs = clock.nsecsElapsed();
  return stats;
}

qlonglong TTemplateCopy::AppendCopy(const TTemplateRow& row) {
  return ValueOrThrow(dest_.AppendTemplate(row));
}

}  // namespace nv
