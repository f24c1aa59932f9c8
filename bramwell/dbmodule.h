#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bramwell/storeddataset.h"
#include "framework/typedlists.h"
#include "platform/dbresult.h"

class QTreeWidget;

namespace nv {

class TAnalysisRepository;
class TDatabase;
class TDataSet;
class TDataSource;
class TQuery;
class TTable;
class TTransaction;
class EDatabaseError;
enum class TDataAction;

}  // namespace nv

namespace nv::bramwell {

// Roles of the items of the program's trees: the node's key (a GroupID,
// ParamID, ExpDSMod ID, ModelID or ConstraintID) and its image index, which
// says what kind of node it is.
constexpr int kNodeDataRole = 0x0100;   // Qt::UserRole
constexpr int kNodeImageRole = 0x0101;  // Qt::UserRole + 1

// The schema name under which the measurements database of the current
// analysis is attached to the analysis connection.
inline constexpr const char* kMeasurementsSchema = "Measurements";

// The analysis program's data module: the connection to the analysis database,
// the tables and queries the windows bind to, the data-set list joined with the
// measurements database, the cascade that deletes a whole analysis, and the
// broadcast that tells the other programs that the analyses changed. One
// instance, made at start-up and handed to each window that needs it.
class TDBModule : public QObject {
  Q_OBJECT

 public:
  explicit TDBModule(QObject* parent = nullptr);
  ~TDBModule() override;

  // Components.
  TDatabase* CurrentDatabase;
  TTable* tbExperims;
  TDataSource* dsExperims;
  TTable* tbExpDSMod;
  TQuery* FilesModelsQuery;
  TDataSource* dsFilesModels;
  TTable* tbLinks;
  TTable* tbCriterion;
  TDataSource* dsCriterion;
  TTable* tbCriteriaProps;
  TTable* tbModels;
  TQuery* ModParsQuery;
  TDataSource* dsModPars;
  TQuery* tbGroups;
  TDataSource* dsGroups;
  TQuery* LinksQuery;
  TQuery* tbExpObjProps;
  TDataSource* dsExpObjProps;
  TQuery* IsModifiedQuery;
  TQuery* tbOwnModPars;
  TDataSource* dsOwnModPars;
  TQuery* FilesQuery;
  // The report's lists: the properties of an analysis's objects and the text
  // fit-quality results of a data-set row.
  TQuery* ExpPropertiesQuery;
  TQuery* TextCriteriaQuery;

  // The measurements alias of analyses whose CDBAlias is blank.
  QString DefaultMeasurementsAlias;
  // The last data-set list was joined with the measurements database, and its
  // first row names a data set found there.
  bool MeasurementsJoined = false;
  bool DataSetFound = false;

  QStringList AnalysisTables;
  QStringList TemplateTables;
  QStringList ExcludedTables;
  // The data sets whose filters are saved, by name.
  TPairList<QString, TDataSet*> FilterRegistry;

  // Writes the filters of FilterRegistry to the settings ("<name> Filter" and
  // "<name> Filtered", the switch as "0" or "1"); false when the key cannot be made.
  bool SaveFilters();

  // Sends the change message of the analyses; the bus broadcast unless
  // replaced (tests count it).
  std::function<void()> BroadcastChange;

  // The analysis database's typed reads, on the module's connection; made
  // anew after the tables are closed.
  TAnalysisRepository& Repository();

  void OpenTables();
  void CloseTables();
  // Reconnects to another analysis alias; on failure the old one is restored
  // and false returned (the failure shown).
  bool SwitchAlias(const QString& alias);
  void OpenDataSetList();
  // Fills the tree with the groups and their linked parameters; a failure to
  // read the members is shown and leaves the group empty.
  void FillGroupTree(QTreeWidget* tree);
  // Loads tbOwnModPars for a tree node: kind is the node's image index, id its
  // key (0 for no node), tab 0 for properties and 1 for parameters.
  void ShowObjectProperties(qlonglong id, int kind, int tab);
  // The model and all its sub-models, found by following Link downward.
  std::vector<qlonglong> ModelRows(qlonglong modelId);
  void OpenParameterList();
  // Moves tbModels to the top-level model above the model (following Link
  // upward); false when the model is not found.
  bool FindTopModel(qlonglong modelId);
  // Replaces the stored data set in the slot with one rebuilt for the current
  // data-set row; errors are shown, the slot keeping what was built.
  void BuildStoredDataSet(std::unique_ptr<TDS>& slot, qlonglong modelId);
  bool IsModelModified() const;
  // The current analysis is an anisotropy analysis (its type as last read).
  bool IsAnisotropy() const;
  // Reads the analysis type of an analysis anew.
  void ReadAnalysisType(const QVariant& analysisId);
  // The properties of an object of the current analysis (tbExpObjProps) and
  // the analysis type; nothing is opened without a connection.
  void OpenObjectProperties(const QVariant& objectId);
  // The report's lists: the object properties of an analysis, the text
  // results of a data-set row, the parameters linked into a group; then
  // closes them with the files and the modified flag.
  void OpenExperimentProperties(const QVariant& analysisId);
  void OpenTextCriteria(const QVariant& rowId);
  void OpenGroupMembers(const QVariant& groupId);
  void CloseReportLists();
  void OpenDataSetFiles();
  // The measurements alias of the current analysis: its CDBAlias, else the default.
  QString MeasurementsAlias() const;

  static double ChannelToX(int channel, int mode, double timeStep);
  static double ScaleY(int mode, double y);

  // The delete-error handler of tbExperims: a delete refused because the
  // analysis has details becomes one transaction that deletes every row of it.
  void tbExperimsDeleteError(TDataSet* dataSet, const EDatabaseError& error, TDataAction& action);

 private:
  class TRow;
  void Broadcast();
  void OpenBlankDataSetList(qlonglong analysisId);
  bool AttachMeasurements(const QString& alias);
  void DetachMeasurements();
  void RestoreFilters();
  void DeleteAnalysisDetails(qlonglong analysisId);

  std::unique_ptr<TRow> row_;
  std::unique_ptr<TAnalysisRepository> repository_;
  // The analysis type of the current analysis as last read; none when it was
  // not read or the analysis stores none.
  std::optional<QString> analysis_type_;
  QString attached_alias_;  // the alias attached under kMeasurementsSchema, empty for none
  // The cascade's transaction, waiting for the retried delete of the analysis row.
  std::unique_ptr<TTransaction> cascade_tx_;
};

// Shows the failure of a read as the program shows an escaped database error
// (nothing for a lost connection, which was reported already).
void ShowReadFailure(const TDbFailure& failure);

// The value of a read, or, after its failure is shown, an empty one.
template <class T>
T ValueOrShown(TDbResult<T> result) {
  if (result) return std::move(result).Value();
  ShowReadFailure(result.Failure());
  return T{};
}

// The text of a value as boolean: true when it starts with T, t, Y or y (or is a
// non-zero number).
bool StoredFlag(const QVariant& value);

// The query of the measurements database that lists each data set's files
// (DataSetID, ObservationID, FileName, Type, Polarization, FilesGroupName), for
// a detail grid linked to the data sets by DataSetID.
QString DataSetFilesSql();
// A read-only list of those files over a database, following the data set
// of master (DataSetID); owned by owner.
TDataSet* NewDataSetFilesList(QObject* owner, TDatabase* database, TDataSet* master);

}  // namespace nv::bramwell
