#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "measurementdb/importservice.h"
#include "platform/dataset.h"
#include "ui/datasetfilters.h"

namespace nv {

class TDataSource;
class TMeasurementRepository;
class TTransaction;

}  // namespace nv

namespace nv::halyard {

// The registry key under which the filters of the named data sets are kept.
extern const char* const HalyardFiltersKey;

// The name of the message that tells the other programs the data-set list changed.
extern const char* const DSChangeDataMessage;

// The channel-shift dialog that the split of a polarized data set shows before
// it builds total instrument responses. The dialog itself lives with the import
// dialogs; tests give a fixed shift.
class TShiftDialogService {
 public:
  virtual ~TShiftDialogService();
  // Shows the dialog for the instrument-response sums of the two components
  // (n channels each) and returns its shift in channels, however it was closed.
  virtual double ChooseShift(long n, int dimension, double gFactor, const double* parallel,
                             const double* perpendicular) = 0;
};

class TDBModule;

// A transaction of the module's repository (nested ones are savepoints) with
// what the data module adds: change messages raised inside are held and sent
// once after the outermost commit, and dropped by a rollback. A rollback also
// reads the module's open tables again, so they show what the database holds.
// Rolled back unless committed.
class TModuleTransaction {
 public:
  explicit TModuleTransaction(TDBModule& module);
  ~TModuleTransaction();
  TModuleTransaction(const TModuleTransaction&) = delete;
  TModuleTransaction& operator=(const TModuleTransaction&) = delete;
  void Commit();

 private:
  TDBModule& module_;
  std::unique_ptr<TTransaction> transaction_;
  bool held_before_;
  bool done_ = false;
};

// The one data module of the measurements program: the connection, the tables
// and sources the windows bind to, the rules that keep data sets and their files
// consistent, the change message, and the curve-file and polarization
// operations. The program owns it and gives each window a reference.
//
// The shown data set (SourceDataSets) is DataSets or SortQuery; Relation,
// Parameters and ExtParameters follow it, and Observations shows the files its
// Relation rows name (the module rebuilds that filter whenever Relation is read).
class TDBModule : public QObject {
  Q_OBJECT

 public:
  explicit TDBModule(QObject* owner = nullptr);
  ~TDBModule() override;

  // Components.
  TDatabase* CurrentDatabase;
  TTable* DataSets;
  TDataSource* SourceDataSets;
  TTable* Guests;
  TDataSource* SourceGuests;
  TTable* Samples;
  TDataSource* SourceSamples;
  TTable* Relation;
  TTable* ObservationsTable;
  TDataSource* SourceObservTable;
  TTable* Observations;
  TDataSource* SourceObservations;
  TTable* Parameters;
  TTable* ExtParameters;
  TTable* PNames;
  TTable* DefTemplatesTable;
  TDataSource* TemplateDataSource;
  TQuery* SortQuery;

  QStringList TableFiles;
  TNamedDataSets NamedDataSets;
  // Set by a DataSets delete; the next post that reaches the file checks skips them once.
  bool SkipNextFileCheck = false;

  // Sends the change message; by default a broadcast on the bus. Tests count.
  std::function<void()> SendChangeMessage;
  // Called when ReopenTables failed and the tables stay closed (the main window
  // then offers only the commands that need no database).
  std::function<void()> OnTablesLost;
  // The shift dialog of the split (not owned); without one the shift is 0.
  TShiftDialogService* ShiftDialog = nullptr;

  // The data set that SourceDataSets shows, and making another one shown.
  TDataSet* ShownDataSet() const;
  void SetShownDataSet(TDataSet* dataSet);

  // Opening and switching. OpenTables lets engine errors through.
  void OpenTables();
  bool SwitchAlias(const QString& alias);
  void ReopenTables();

  // Sorting the data-set list.
  void SortDataSets(bool byTable, const QString& fieldName, bool descending);
  void SortDataSetsByParameter(bool descending, TDataSet* parameterTable);
  void ShowDataSetsQuery(int dataSetID);

  // Deletes the current data set whole (see the source for the rules); false
  // when nothing was deleted.
  bool DeleteDataSet(bool withoutAsking);
  void FilterObservationsByRelation();
  void LinkObservation(int observationID);
  // What the windows ask of the stored rows: the data sets a selection of the
  // filter grammar names (in key order), whether a data set has files or
  // parameters, the first data set (lowest key) that holds a file, 0 for none.
  std::vector<int> DataSetIDsOf(const QString& selection);
  bool HasFiles(int dataSetID);
  bool HasParameters(int dataSetID);
  int FirstDataSetOf(int observationID);
  void CopyDataSetParameters(int sourceDataSetID);
  void NotifyDataSetsChanged();

  // Curve files.
  void LoadCurveFile(const QString& filePath, TDataSource* source, int columnIndex, int readerKind,
                     bool commaSeparatesColumns, int headerRows, bool skipLineAfterMarker, bool inFileOrder,
                     const QString& storedName);
  double ReadTimeStep(const QString& filePath, bool inFileOrder, bool commaSeparatesColumns, int headerRows,
                      bool skipLineAfterMarker);
  void ReadTimeStepAndChannels(const QString& filePath, TDataSource* source);

  // Polarized data sets; true when the new rows were written.
  bool SplitPolarizedDataSet(bool withTotal);
  bool JoinToPolarizedDataSet(int parallelID, int perpendicularID);

  // Adds the first n values of a stored curve text to array (a missing value adds 0).
  static void AddCurveText(double* array, long n, const std::string& memo);
  // The total instrument response parallel + (dimension - 1) * g * perpendicular,
  // after shifting the parallel array by -shift (shiftParallel) or the
  // perpendicular one by +shift, in place; values written with "." and a blank after each.
  static std::string BuildTotalCurveText(double* parallel, double* perpendicular, double shift, int dimension,
                                         double gFactor, bool shiftParallel, long n);

  // The repository of the module's database (its connection is CurrentDatabase).
  TMeasurementRepository& Repository() const { return *repository_; }

  // Writes an import plan in one transaction: its target, the current DataSets
  // row, through the table (targetID gets its key), the rest through the import
  // service (`question` and `tap` as there). On success the views show the
  // written rows and the last data set added (else the target) is current; on
  // a failure nothing is stored and the row is given back as it was entered.
  TImportResult Import(const TImportPlan& plan, TStoredFileQuestion* question, TPassingSink* tap,
                       int& targetID);

  // Event handlers bound to the tables.
  void DataSetsBeforePost(TDataSet* dataSet);
  void DataSetsAfterPost(TDataSet* dataSet);
  void DataSetsBeforeDelete(TDataSet* dataSet);
  void DataSetsAfterDelete(TDataSet* dataSet);
  void ObservationsBeforeDelete(TDataSet* dataSet);
  void ObservationsAfterDelete(TDataSet* dataSet);
  void ObservationsDeleteError(TDataSet* dataSet, const EDatabaseError& error, TDataAction& action);
  void ObservationsTableDeleteError(TDataSet* dataSet, const EDatabaseError& error, TDataAction& action);

 private:
  friend class TModuleTransaction;
  struct TRow;
  struct TComponentCopy;

  void RaiseChange();
  void RelationRead();
  void RefreshOpenTables();
  std::vector<TRow> LinkedFiles(int dataSetID);
  TRow ReadDataSetRow(int dataSetID);
  int InsertDataSet(const TRow& row, const QString& name, bool polarized);
  int InsertObservation(const TRow& row);
  void InsertRelation(int dataSetID, int observationID);
  void CopyParameters(int sourceID, int targetID);
  void CopyComponentFiles(const std::vector<TRow>& files, const TComponentCopy& copy);

  int StoreImportTarget(const TImportPlan& plan);

  std::unique_ptr<TMeasurementRepository> repository_;
  int transaction_depth_ = 0;
  bool change_held_ = false;
  bool deleting_data_set_ = false;
  bool reading_relation_ = false;
};

// Sorts the rows of a record form by a field: a table by SortTables, a query by
// SortQueries (both report through the library error state).
void SortRecords(TDataSet* rows, const QString& fieldName, bool descending);

}  // namespace nv::halyard
