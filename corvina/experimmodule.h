#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <QDate>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysisdb/storedanalysisreader.h"
#include "platform/database.h"
#include "platform/dataset.h"

namespace nv {

class TDBInfoNode;

// Where a save goes: the analysis alias, the stored analysis to replace (0: a
// new one) and, for Save over an analysis that was read, the digest its rows
// must still have (none: replace whatever is there).
struct TAnalysisTarget {
  QString alias;
  qlonglong analysisId = 0;
  std::optional<std::uint64_t> expected;
};

// What a save made: the AnalysisID and the digest of the rows written.
struct TSavedAnalysis {
  qlonglong analysisId = 0;
  std::uint64_t fingerprint = 0;
};

// The message of a save that failed, naming the experiment and the cause (a
// full disk, a lock held by another program, a read-only database, a change
// by another program, or the engine's own text).
std::string SaveFailureText(const std::string& experiment, const std::exception& error);

// The main program's module for stored analyses: a connection to the analysis
// database ("ExperimPrivateAlias", the user's analysis alias) and one to the
// measurements database of the analysis being loaded ("MeasurePrivateAlias"),
// the Analysis and Templates tables the dialogs browse, and the queries the
// loader runs on the measurements database. Both names are connection names of
// this program, not aliases of the alias file. The analysis tables themselves
// are read through the analysis database library (ReadStoredAnalysis); saving
// goes through its writer (SaveAnalysis).
//
// A load: OpenTables, LoadAnalysis, then CloseTables whether or not the load
// succeeded. Single-threaded (the user-interface thread).
class TExperimDBModule {
 public:
  TExperimDBModule();
  ~TExperimDBModule();
  TExperimDBModule(const TExperimDBModule&) = delete;
  TExperimDBModule& operator=(const TExperimDBModule&) = delete;

  TDatabase ExperimDatabase;
  TDatabase MeasurementsDatabase;

  TTable tbExperims;  // Analysis
  TTable tbTemplates;

  // The data sets of one measurements row; its external parameters; its observations.
  TQuery DSQuery, EPQuery, ObservationsQuery;

  // "Total", "Par", "Perp", "Anisotropy": the components of criterion results.
  QStringList DataTypeNames;
  // Told the progress of a load (0..100); may be empty.
  std::function<void(int)> ProgressBar;

  // The alias check of the program's shell over the analysis database's
  // tables (it shows its own messages); none set: the alias is taken as it is.
  std::function<bool()> CheckAnalysisAlias;
  // The user's analysis alias; none set: the "CurrentAnalysisAlias" setting.
  std::function<QString()> ReadAnalysisAlias;
  // The user's measurements alias, for analyses that name none; none set: the
  // "CurrentAlias" setting.
  std::function<QString()> ReadMeasurementsAlias;

  // The session directories of the two connections, as read by the last
  // OpenTables ("HlyNetFileDir", "HlyPrivateDir", "BrwNetFileDir",
  // "BrwPrivateDir"); kept as settings, nothing uses them.
  QString HlyNetFileDir, HlyPrivateDir, BrwNetFileDir, BrwPrivateDir;

  // Points ExperimDatabase at the user's analysis alias; a changed alias closes
  // the connection first, an unchanged one keeps it. False when the check fails.
  bool SelectAnalysisAlias();
  // Selects the alias, checks that the database holds the analysis tables and
  // opens the Analysis table when it is closed. A database error shows "Open
  // Database Error" (warning) with its message and gives false.
  bool OpenTables();
  // Closes every table and query and both connections; always safe.
  void CloseTables();

  // Fills the empty root with the stored analysis as an experiment's
  // persistence node. Empty optional numbers take their fields' neutral
  // values. Raises EStoredAnalysisError (std::runtime_error) "Error while
  // loading from analysis database.\n..." naming the analysis and what is
  // missing or damaged, and the database layer's errors; the tree is then
  // partly built and the caller frees it. Fingerprint() then gives the digest
  // of the rows as they were read.
  void LoadAnalysis(int analysisId, TDBInfoNode* root);
  // The digest of the last analysis loaded (StoredAnalysisFingerprint), taken
  // with its rows; 0 when another program changed them while they were read.
  std::uint64_t Fingerprint() const { return fingerprint_; }

  // Stores an experiment's persistence node on the target's alias in one
  // transaction (TStoredAnalysisWriter) through a connection of its own; the
  // database is left as it was on any failure. Throws EDBEngineError,
  // EStoredAnalysisChanged and std::invalid_argument.
  TSavedAnalysis SaveAnalysis(const TAnalysisTarget& target, const TDBInfoNode& experiment,
                              const QDate& date);
  // The digest of a stored analysis on an alias (0: not there). Throws EDBEngineError.
  std::uint64_t AnalysisFingerprint(const QString& alias, qlonglong analysisId);

  // The observation lines ("ObservationID=curve") of the open observation query
  // that pass the filter, replacing lines. Filtering must be on.
  void LoadObservationFiles(std::vector<std::string>& lines, const QString& filter);
  // The autocorrelation text of a stored residual text over the analysis range
  // start..end: zeros before criterionStart, then the shared autocorrelation of
  // the criterion range.
  static std::string ResidualAutocorrelation(const std::string& residuals, int start, int criterionStart,
                                             int end, bool unitLagZero);

 private:
  void LoadDataSet(const TStoredAnalysis& analysis, const TStoredDataSet& row, TDBInfoNode* sets,
                   TDBInfoNode* results, int k, bool anisotropy);
  void LoadModel(const TStoredModel& model, TDBInfoNode* node);
  void LoadObject(const TStoredObject& object, TDBInfoNode* node);
  // An observation's curve text with "."; a text that is no curve stops the
  // load naming the observation.
  std::string ObservationCurve(const std::string& file, const std::string& id) const;
  void LoadMeasuredData(TDBInfoNode* node, const QString& modelClass);
  std::string ObservationText(const QVariant& id);
  QString MeasurementsAlias(const QString& stored);

  std::uint64_t fingerprint_ = 0;
  const TStoredAnalysis* analysis_ = nullptr;  // while LoadAnalysis runs
};

// The program's one module (made by the main window); null when none.
TExperimDBModule* ExperimDBModule();
void SetExperimDBModule(TExperimDBModule* module);

}  // namespace nv
