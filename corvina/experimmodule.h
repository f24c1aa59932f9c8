#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "engine/storedanalysis.h"
#include "platform/database.h"
#include "platform/aliasfile.h"
#include "platform/dataset.h"

namespace nv {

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

// What to open: a stored analysis and the alias of its analysis database (an
// analysis another program sent names its own; empty: the user's).
struct TAnalysisToOpen {
  QString alias;
  qlonglong analysisId = 0;
};

// The main program's module for stored analyses: a connection to the analysis
// database ("ExperimPrivateAlias", the user's analysis alias or the alias of an
// analysis to open) and one to the measurements database of the analysis being
// loaded ("MeasurePrivateAlias"), and the Analysis and Templates tables the
// dialogs browse. Both names are connection names of this program, not aliases
// of the alias file. The analysis tables themselves are read through the
// analysis database library (the loader, storedanalysisload.h); saving goes
// through its writer (SaveAnalysis).
//
// A load: OpenTables, the reads, then CloseTables whether or not the load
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

  // Points ExperimDatabase at the user's analysis alias (checked by
  // CheckAnalysisAlias), or at the given alias as it is; a changed alias closes
  // the connection first, an unchanged one keeps it. False when the check fails.
  bool SelectAnalysisAlias(const QString& alias = QString());
  // Selects the alias, checks that the database holds the analysis tables and
  // opens the Analysis table when it is closed. A database error shows "Open
  // Database Error" (warning) with its message and gives false.
  bool OpenTables(const QString& alias = QString());
  // Points MeasurementsDatabase at the measurements alias an analysis names
  // (CDBAlias; blank: the user's measurements alias).
  void SelectMeasurementsAlias(const std::string& stored);
  // Closes every table and both connections; always safe.
  void CloseTables();

  // Stores an experiment's stored analysis on the target's alias in one
  // transaction (TStoredAnalysisWriter) through a connection of its own; the
  // database is left as it was on any failure. Throws EDBEngineError,
  // EStoredAnalysisChanged and std::invalid_argument.
  TSavedAnalysis SaveAnalysis(const TAnalysisTarget& target, const TStoredAnalysis& analysis);
  // The digest of a stored analysis on an alias (0: not there). Throws EDBEngineError.
  std::uint64_t AnalysisFingerprint(const QString& alias, qlonglong analysisId);
};

// The configuration dialog's own connection to a measurements database and
// what its pages read there: the measured data sets in DataSetID order (all or
// one group's), the observations of one data set, the DataSets table the rows
// for analysis are found in, and the external parameter names (PNames, which
// the simulator page edits in place). The grids show its data sets; every
// statement lives here, and a group reaches one only as a bound value. Its
// objects are children of the module, which is a child of its owner.
class TConfigDataModule : public QObject {
 public:
  TConfigDataModule(const TAliasFile& aliases, QObject* owner);

  TDatabase* Database() const { return database_; }
  TDataSet* DataSets() const { return data_sets_; }
  TDataSet* Observations() const { return observations_; }
  TTable* DataSetRows() const { return data_set_rows_; }
  TTable* ParameterNames() const { return parameter_names_; }

  // Opens the connection on the alias (compared without letter case) and gets
  // the observations ready; the data sets and names are opened by the caller.
  // Throws EDatabaseError, the connection then left closed by the caller's
  // Disconnect.
  void Connect(const QString& alias);
  void Disconnect();
  // Whether Connect succeeded and the observations can be read.
  bool ObservationsReady() const;
  // Re-reads the data sets: one group's, or every group's without one.
  void ShowGroup(const std::optional<QString>& group);
  // Re-reads the observations for a DataSetID (null: none); nothing before Connect.
  void ShowObservations(const QVariant& dataSetId);
  // Re-reads the observations of the data set they show, when they are open.
  void RefreshObservations();
  // The distinct group names of the data sets, in order.
  QStringList GroupNames();

 private:
  TDatabase* database_;
  TQuery* data_sets_;
  TQuery* observations_;
  TTable* data_set_rows_;
  TTable* parameter_names_;
};

// The program's one module (made by the main window); null when none.
TExperimDBModule* ExperimDBModule();
void SetExperimDBModule(TExperimDBModule* module);

}  // namespace nv
