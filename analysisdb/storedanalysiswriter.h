#pragma once
#include <QDate>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace nv {

class TDatabase;
class TDBInfoNode;

// Stores experiments into the analysis tables, row by row as the stored-analysis
// loader reads them back.
//
// The node is an experiment's persistence node: field lines Modified, HlyAlias,
// Name, CIAnalysis, AnalysisType, Class; sub-node 0 the objects linked to the
// experiment (its first child the target criterion: its node plus "Type="),
// 1 the data sets (each with "ModelIndex="), 2 the models (each with "Name=" and
// "Type="), 3 the groups, 4 the criteria results.
//
// What the analysis tables do not hold is not stored: the data sources of
// measured data sets and the external parameters (the loader reads both from
// the measurements database by DataSetID), the flags, channel count, time step
// and reference values of a data set (likewise), the correlation curves and,
// in anisotropy analyses, the total and anisotropy model curves (the loader
// computes them) and the curve lines of a simulated source.
class TStoredAnalysisWriter {
 public:
  // The database must be open and hold the analysis tables, and stay open
  // while the writer lives (it keeps its statements prepared).
  explicit TStoredAnalysisWriter(TDatabase& database);
  ~TStoredAnalysisWriter();
  TStoredAnalysisWriter(const TStoredAnalysisWriter&) = delete;
  TStoredAnalysisWriter& operator=(const TStoredAnalysisWriter&) = delete;

  // Stores one experiment as a new analysis and returns its AnalysisID. Runs
  // inside the caller's transaction when there is one (the fixture of many
  // analyses), else in its own. Throws EDBEngineError for a refused row and
  // std::invalid_argument for a node whose numbers, flags or indexes cannot be
  // read; either way nothing of it stays.
  qlonglong Write(const TDBInfoNode& experiment, const QDate& date, const QString& description = QString());

  // Stores the experiment over the stored analysis analysisId, in one
  // transaction: the analysis keeps its AnalysisID and its description, every
  // other row of it is replaced. With `expected`, the analysis's rows must
  // still have that fingerprint (StoredAnalysisFingerprint) when the write
  // begins, else EStoredAnalysisChanged is thrown and nothing is written. An
  // analysis that no longer exists is stored as a new one. Returns the
  // AnalysisID used. Throws as Write.
  qlonglong Replace(qlonglong analysisId, const TDBInfoNode& experiment, const QDate& date,
                    std::optional<std::uint64_t> expected = std::nullopt);

 private:
  struct TStatements;
  qlonglong WriteRows(const TDBInfoNode& experiment, const QDate& date, const QString& description,
                      std::optional<qlonglong> analysisId);

  TDatabase& database_;
  std::unique_ptr<TStatements> statements_;
};

// The stored analysis was changed by another connection after it was read.
class EStoredAnalysisChanged : public std::runtime_error {
 public:
  EStoredAnalysisChanged();
};

// A digest (CRC-64) of every row of one stored analysis, in key order: equal
// digests mean the analysis was not changed. 0 for an analysis that does not
// exist. Throws EDBEngineError.
std::uint64_t StoredAnalysisFingerprint(TDatabase& database, qlonglong analysisId);

// Deletes every row that belongs to the analysis except its Analysis row:
// objects, groups, data-set rows with their links and criteria, and the models
// (with sub-models, parameters, properties and constraints) its data sets name.
// Runs in the caller's transaction when there is one, else in its own. Throws
// EDBEngineError.
void DeleteAnalysisDetails(TDatabase& database, qlonglong analysisId);

}  // namespace nv
