#pragma once
// Opening a stored analysis: the analysis is read from the analysis tables and
// completed with what its measurements database holds (ReadStoredExperiment),
// an experiment is rebuilt from it, the window's views are refreshed and the
// stored run log or criterion values are listed.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "corvina/experimmodule.h"
#include "engine/storedanalysis.h"

namespace nv {

class TDatabase;
class TExperiment;
class TExperimentSession;

// The run log as stored with an analysis: an object "RunLog" beside the
// criterion, one line a property.
void AddRunLogObject(TStoredAnalysis& analysis, const QStringList& lines);
QStringList RunLogObjectLines(const TStoredAnalysis& analysis);

// Completes a stored analysis read from the analysis tables with what the
// measurements database holds (connected here when the analysis has data
// sets): each data set's measurements (TakeMeasurements:
// the data set its DataSetID names, whose layout and flags a simulated data set
// takes too), the curves of the observations a simulated source's measured
// parts name ("MainID", "AddID"; 0 names none), and the curves the tables do
// not keep (CompleteStoredCurves, with the G factor of the measurements row).
// Throws EStoredAnalysisError naming the analysis and the row or observation
// that is missing or damaged, and EDBEngineError for the database's failures.
void CompleteStoredAnalysis(TStoredAnalysis& analysis, TDatabase& measurements);

// Reads a stored analysis from the module's analysis database (its tables
// open) and completes it from the measurements database the analysis names.
// progress is told 25 once the tables are read, then 50, 75 and 100; may be
// empty. fingerprint: the digest of the analysis's rows taken just before they
// were read (StoredAnalysisFingerprint), which rows another program changed
// during the read or after it no longer have. Throws as ReadStoredAnalysis and
// CompleteStoredAnalysis.
TStoredAnalysis ReadStoredExperiment(TExperimDBModule& module, qlonglong analysisId,
                                     const std::function<void(int)>& progress, std::uint64_t& fingerprint);

// What a load needs of the window it loads into.
class TStoredAnalysisHost {
 public:
  // Closes the open grid editors, applying what they hold.
  virtual void CloseEditorsForLoad() = 0;
  // Rebuilds every view from the experiment.
  virtual void RefreshViewsAfterLoad() = 0;
  // The loaded experiment computes confidence intervals: the views show it.
  virtual void ShowLoadedCIAnalysis() = 0;
  // The status strip shows a step of the load, with its progress bar (at 0)
  // or without; it goes away when the load ends.
  virtual void ShowLoadStatus(const QString& text, bool withProgress) = 0;
  virtual void ShowLoadProgress(int position) = 0;
  virtual void HideLoadStatus() = 0;
  // While held, the window takes no input (the load lets events run while its
  // views still describe the experiment being replaced).
  virtual void HoldInput(bool held) = 0;
  virtual void SetCaption(const QString& caption) = 0;
  // The run log shows these lines, the last one current.
  virtual void ShowRunLog(const QStringList& lines) = 0;

 protected:
  ~TStoredAnalysisHost() = default;
};

// Loads one stored analysis into a session's experiment through the program's
// analysis database module; the session then knows where it is stored. A
// failed load is shown in one box naming the analysis.
class TStoredAnalysisLoader {
 public:
  TStoredAnalysisLoader(TStoredAnalysisHost& host, TExperimentSession& session)
      : host_(host), session_(session) {}

  // Reads the analysis from the alias of what (empty: the user's analysis
  // alias) and loads it. False when the analysis could not be opened.
  bool Load(const TAnalysisToOpen& what);

 private:
  void SetStatus(const QString& text);

  TStoredAnalysisHost& host_;
  TExperimentSession& session_;
};

}  // namespace nv
