#pragma once
// The measurements database as a repository: one connection, its
// transactions, and typed rows in and out. Nothing here asks or shows
// anything: every operation returns its value or the failure that stopped it.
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

  // Stored files and links.
  // The ObservationID of a stored file of this name and type (the lowest), 0 for none.
  TDbResult<int> FindStoredFile(const QString& fileName, const QString& type) const;
  TDbResult<int> AppendFile(const TFieldValues& fields);
  TDbResult<int> AppendObservation(const TObservationRecord& record);
  TDbStatus Link(int dataSetID, int observationID);
  TDbResult<bool> IsLinked(int dataSetID, int observationID) const;
  // The types of those stored files that exist, by ObservationID, in its order.
  TDbResult<std::vector<std::pair<int, QString>>> FileTypes(const std::vector<int>& observationIDs) const;

  // Parameters.
  TDbResult<bool> HasParameters(int dataSetID) const;
  // Copies both kinds of parameters of one data set to another.
  TDbStatus CopyParameters(int fromDataSetID, int toDataSetID);
  // A number is an external parameter (its name joins the pick list), any
  // other text an experimental one.
  TDbStatus AddParameter(int dataSetID, const TParameterValue& parameter);

 private:
  TDbResult<int> Append(const char* table, const TFieldValues& fields);

  std::unique_ptr<TDatabase> database_;
};

}  // namespace nv
