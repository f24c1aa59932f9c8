#pragma once
#include <QDate>
#include <QString>
#include <memory>

namespace nv {
class TDatabase;
class TDBInfoNode;
}  // namespace nv

namespace nvtest {

// Stores experiments into the analysis tables, row by row as the stored-analysis
// loader reads them back: the inverse of that loader, for tests and fixtures.
// No program writes fitted experiments into these tables; tests of the loader,
// of the analysis program and of its report need real stored analyses.
//
// The node is an experiment's persistence node: field lines Modified, HlyAlias,
// Name, CIAnalysis, AnalysisType, Class; sub-node 0 the target criterion (its
// node plus "Type="), 1 the data sets (each with "ModelIndex="), 2 the models
// (each with "Name=" and "Type="), 3 the groups, 4 the criteria results.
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
  explicit TStoredAnalysisWriter(nv::TDatabase& database);
  ~TStoredAnalysisWriter();
  TStoredAnalysisWriter(const TStoredAnalysisWriter&) = delete;
  TStoredAnalysisWriter& operator=(const TStoredAnalysisWriter&) = delete;

  // Stores one experiment and returns its AnalysisID. Runs inside the caller's
  // transaction when there is one (the fixture of many analyses), else in its
  // own. Throws nv::EDBEngineError for a refused row and std::invalid_argument
  // for a node whose numbers, flags or indexes cannot be read.
  qlonglong Write(const nv::TDBInfoNode& experiment, const QDate& date = QDate(2006, 3, 14),
                  const QString& description = QString());

 private:
  struct TStatements;
  qlonglong WriteRows(const nv::TDBInfoNode& experiment, const QDate& date, const QString& description);

  nv::TDatabase& database_;
  std::unique_ptr<TStatements> statements_;
};

}  // namespace nvtest
