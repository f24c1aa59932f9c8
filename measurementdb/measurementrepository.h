#pragma once
// The measurements database as a repository: one connection, its
// transactions, and typed rows in and out. Nothing here asks or shows
// anything: every operation returns its value or the failure that stopped it.
#include <QDate>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/measureddataset.h"
#include "measurementdb/importplan.h"
#include "platform/dbresult.h"

namespace nv {

class TDatabase;
class TTransaction;
struct TObservationRecord;

// A data set as a list to pick from shows it.
struct TDataSetSummary {
  int DataSetID = 0;
  QString Name;
  QDate ObservDate;  // invalid when none was entered
  bool IsPolarization = false;
  QString GroupName;
  QString Type;
};

class TMeasurementRepository {
 public:
  // A repository with a connection of its own, not yet open.
  TMeasurementRepository();
  ~TMeasurementRepository();
  TMeasurementRepository(const TMeasurementRepository&) = delete;
  TMeasurementRepository& operator=(const TMeasurementRepository&) = delete;

  // The connection (the data-aware views of a program bind to it).
  TDatabase& Database() const { return *database_; }
  // Opens the database of an alias, or of a directory or server address.
  TDbStatus Open(const QString& alias);
  TDbStatus OpenAt(const QString& location);
  void Close();

  // A transaction: a savepoint inside another one; rolled back unless committed.
  std::unique_ptr<TTransaction> Begin();

  // Data sets. Field names are the columns of DataSets (another name fails);
  // a field given as text is converted as its column's type requires, and a
  // field named twice takes the last value.
  TDbResult<TMeasuredDataSet> DataSet(long long dataSetID) const;
  // Every column of the row but its key, in the table's order.
  TDbResult<TFieldValues> DataSetFields(int dataSetID) const;
  TDbResult<int> AppendDataSet(const TFieldValues& fields);
  TDbStatus UpdateDataSet(int dataSetID, const TFieldValues& fields);
  // The key of the row this connection appended last, a view's post included.
  TDbResult<int> LastAppendedID() const;
  // The data sets that are polarized, or those that are not, in key order.
  TDbResult<std::vector<TDataSetSummary>> DataSetSummaries(bool polarized) const;
  // The data sets a selection of the filter grammar names by DataSetID, in key order.
  TDbResult<std::vector<int>> DataSetIDsOf(const QString& selection) const;
  // Deletes the parameters and file links of a data set; its row and the files stay.
  TDbStatus DetachDataSet(int dataSetID);

  // Stored files and links.
  // The ObservationID of a stored file of this name and type (the lowest), 0 for none.
  TDbResult<int> FindStoredFile(const QString& fileName, const QString& type) const;
  TDbResult<int> AppendFile(const TFieldValues& fields);
  TDbResult<int> AppendObservation(const TObservationRecord& record);
  TDbStatus Link(int dataSetID, int observationID);
  TDbStatus Unlink(int dataSetID, int observationID);
  TDbResult<bool> IsLinked(int dataSetID, int observationID) const;
  TDbResult<bool> HasFiles(int dataSetID) const;
  // The ObservationIDs of the files linked to a data set, in key order.
  TDbResult<std::vector<int>> LinkedFileIDs(int dataSetID) const;
  // The files linked to a data set, each with every column but its key, in key order.
  TDbResult<std::vector<TFieldValues>> LinkedFiles(int dataSetID) const;
  // The first data set (lowest key) that links a file, 0 for none.
  TDbResult<int> FirstDataSetOf(int observationID) const;
  // Deletes a stored file; fails with ecMasterHasDetails while a data set links it.
  TDbStatus DeleteFile(int observationID);
  // The types of those stored files that exist, by ObservationID, in its order.
  TDbResult<std::vector<std::pair<int, QString>>> FileTypes(const std::vector<int>& observationIDs) const;

  // Parameters.
  TDbResult<bool> HasParameters(int dataSetID) const;
  // Copies both kinds of parameters of one data set to another.
  TDbStatus CopyParameters(int fromDataSetID, int toDataSetID);
  // A number is an external parameter (its name joins the pick list), any
  // other text an experimental one.
  TDbStatus AddParameter(int dataSetID, const TParameterValue& parameter);
  // Gives a data set's external parameters of a name this value, or adds one
  // (its name joins the pick list when it is not there).
  TDbStatus SetExternalParameter(int dataSetID, const QString& name, double value);
  TDbStatus RemoveExternalParameter(int dataSetID, const QString& name);

  // The query a data-aware view lists data sets with (each row with its guest's
  // and sample's columns): ordered by a column, optionally qualified by its table;
  // or only the rows that hold the parameter :PName (those without the name
  // too), ordered by its value; or one data set (0 for all) in key order. An
  // empty order lists them unordered; an order that is no column name is
  // refused (an empty text).
  static QString DataSetListSql(const QString& orderBy, bool descending);
  static QString DataSetListByParameterSql(bool external, bool descending);
  static QString DataSetListByKeySql(int dataSetID);

 private:
  TDbResult<int> Append(const char* table, const TFieldValues& fields);
  void KeepParameterName(const QString& name);

  std::unique_ptr<TDatabase> database_;
};

}  // namespace nv
