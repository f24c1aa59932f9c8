#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QtGlobal>

#include "engine/storedanalysis.h"

namespace nv {

class TDatabase;

// Stores stored analyses (TExperiment::Stored) into the analysis tables, row by
// row as ReadStoredAnalysis reads them back: the analysis row (name, date,
// measurements alias, description), the experiment object and the objects
// linked to it, the groups, the models with their sub-models, parameters and
// constraints, and a row per data set with its settings and result curves, its
// simulated source's parts (a part of type "None" is not stored) and the
// results of each of the analysis's criteria. Numbers are bound as numbers;
// interval bounds and margins as the texts their columns keep.
//
// What the analysis tables do not hold is not stored: the data sources of
// measured data sets and the external parameters (the loader reads both from
// the measurements database by DataSetID), the flags, channel count, time step
// and reference values of a data set (likewise), the correlation curves and,
// in anisotropy analyses, the total and anisotropy model curves (the loader
// computes them) and the curves of a simulated source.
class TStoredAnalysisWriter {
 public:
  // The database must be open and hold the analysis tables, and stay open
  // while the writer lives (it keeps its statements prepared).
  explicit TStoredAnalysisWriter(TDatabase& database);
  ~TStoredAnalysisWriter();
  TStoredAnalysisWriter(const TStoredAnalysisWriter&) = delete;
  TStoredAnalysisWriter& operator=(const TStoredAnalysisWriter&) = delete;

  // Stores the analysis as a new one, with its date and description (an empty
  // description is none), and returns its AnalysisID. Runs inside the caller's
  // transaction when there is one (the fixture of many analyses), else in its
  // own. Throws EDBEngineError for a refused row and std::invalid_argument for
  // a model or group index outside the analysis's models or groups; either
  // way nothing of it stays.
  qlonglong Write(const TStoredAnalysis& analysis);

  // Stores the analysis over the stored analysis analysisId, in one
  // transaction: the analysis keeps its AnalysisID and its description, every
  // other row of it is replaced (the date is the value's). With `expected`,
  // the analysis's rows must still have that fingerprint
  // (StoredAnalysisFingerprint) when the write begins, else
  // EStoredAnalysisChanged is thrown and nothing is written. An analysis that
  // no longer exists is stored as a new one without a description. Returns the
  // AnalysisID used. Throws as Write.
  qlonglong Replace(qlonglong analysisId, const TStoredAnalysis& analysis,
                    std::optional<std::uint64_t> expected = std::nullopt);

 private:
  struct TStatements;
  qlonglong WriteRows(const TStoredAnalysis& analysis, const std::optional<std::string>& description,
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
