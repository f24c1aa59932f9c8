#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/dataset.h"

namespace nv {

class TDBInfoNode;

// The main program's module for stored analyses: a connection to the analysis
// database ("ExperimPrivateAlias", the user's analysis alias) and one to the
// measurements database of the analysis being loaded ("MeasurePrivateAlias"),
// the analysis tables linked master to detail, and the queries the loader runs.
// Both names are connection names of this program, not aliases of the alias
// file. Only reads: nothing here writes to either database.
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

  // Analysis tables; the details follow their masters' current rows.
  TTable tbExperims;  // Analysis
  TTable tbExpObjects, tbExpObjProps, tbExpDSMod, tbLinks, tbCriterion, tbCriteriaProps, tbGroups;
  TTable tbModels, tbModParams, tbOwnModPars, tbConstraints, tbConstraintProps;
  TTable tbTemplates;

  // The distinct estimation models of an analysis, in key order; the data sets
  // of one measurements row; its external parameters; its observations.
  TQuery ModelsQuery, DSQuery, EPQuery, ObservationsQuery;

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
  // Selects the alias and opens the tables for a load. A database error shows
  // "Open Database Error" (warning) with its message and gives false; tables
  // opened so far stay open until CloseTables. An open Analysis table is kept.
  bool OpenTables();
  // Closes every table and query and both connections; always safe.
  void CloseTables();

  // Fills the empty root with the stored analysis as an experiment's
  // persistence node. Raises std::runtime_error "Error while loading from
  // analysis database.\n..." naming the id of a missing or inconsistent row, and
  // the database layer's errors; the tree is then partly built and the caller
  // frees it.
  void LoadAnalysis(int analysisId, TDBInfoNode* root);

  // An object node for the current ExpObjects row, with its linked objects.
  void LoadExpObject(TDBInfoNode* node);
  // A model node for the current Models row, with its sub-models.
  void LoadModel(TDBInfoNode* node);
  // The observation lines ("ObservationID=curve") of the open observation query
  // that pass the filter, replacing lines. Filtering must be on.
  void LoadObservationFiles(std::vector<std::string>& lines, const QString& filter);
  // The autocorrelation text of a stored residual text over the analysis range
  // start..end: zeros before criterionStart, then the shared autocorrelation of
  // the criterion range.
  static std::string ResidualAutocorrelation(const std::string& residuals, int start, int criterionStart,
                                             int end, bool unitLagZero);
  // Fills the four component sub-nodes of data set k in every criterion-results
  // child from the current ExpDSMod row's criterion rows.
  void LoadCriteriaProps(TDBInfoNode* results, int k);

 private:
  void LoadDataSet(TDBInfoNode* sets, TDBInfoNode* results, int k, bool anisotropy);
  void LoadMeasuredData(TDBInfoNode* node, const QString& modelClass);
  std::string ObservationText(const QVariant& id);
  QString MeasurementsAlias(const QString& stored);

  std::vector<TTable*> Tables();
  std::vector<QVariant> group_ids_;
  std::set<qlonglong> objects_seen_;
  std::set<qlonglong> models_seen_;
  int analysis_id_ = 0;
};

// The program's one module (made by the main window); null when none.
TExperimDBModule* ExperimDBModule();
void SetExperimDBModule(TExperimDBModule* module);

}  // namespace nv
