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

namespace nv {

class TDatabase;
class TTransaction;
struct TObservationRecord;

// Why an operation failed: the message and the engine's code (platform/dberror.h,
// 0 when the database was not what refused it), and the exception that was
// raised, for a caller that describes failures by their kind.
struct TStoreFailure {
  QString Message;
  int Code = 0;
  std::exception_ptr Cause;
};

// A value, or the failure that stopped the operation.
template <class T>
class TStoreResult {
 public:
  TStoreResult(T value) : value_(std::move(value)) {}                    // NOLINT: a value converts
  TStoreResult(TStoreFailure failure) : failure_(std::move(failure)) {}  // NOLINT
  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  // The value; only when Ok.
  const T& Value() const { return *value_; }
  const T& operator*() const { return *value_; }
  const TStoreFailure& Failure() const { return failure_; }
  // The value; throws the failure's exception when there is none.
  const T& Take() const {
    if (!value_) std::rethrow_exception(failure_.Cause);
    return *value_;
  }

 private:
  std::optional<T> value_;
  TStoreFailure failure_;
};

struct TStoreDone {};
using TStoreStatus = TStoreResult<TStoreDone>;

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
  TStoreStatus Open(const QString& alias);
  TStoreStatus OpenAt(const QString& location);
  void Close();

  // A transaction: a savepoint inside another one; rolled back unless committed.
  std::unique_ptr<TTransaction> Begin();

  // Data sets. Field names are the columns of DataSets (another name fails);
  // a field given as text is converted as its column's type requires, and a
  // field named twice takes the last value.
  TStoreResult<TMeasuredDataSet> DataSet(long long dataSetID) const;
  // Every column of the row but its key, in the table's order.
  TStoreResult<TFieldValues> DataSetFields(int dataSetID) const;
  TStoreResult<int> AppendDataSet(const TFieldValues& fields);
  TStoreStatus UpdateDataSet(int dataSetID, const TFieldValues& fields);

  // Stored files and links.
  // The ObservationID of a stored file of this name and type (the lowest), 0 for none.
  TStoreResult<int> FindStoredFile(const QString& fileName, const QString& type) const;
  TStoreResult<int> AppendFile(const TFieldValues& fields);
  TStoreResult<int> AppendObservation(const TObservationRecord& record);
  TStoreStatus Link(int dataSetID, int observationID);
  TStoreResult<bool> IsLinked(int dataSetID, int observationID) const;
  // The types of those stored files that exist, by ObservationID, in its order.
  TStoreResult<std::vector<std::pair<int, QString>>> FileTypes(const std::vector<int>& observationIDs) const;

  // Parameters.
  TStoreResult<bool> HasParameters(int dataSetID) const;
  // Copies both kinds of parameters of one data set to another.
  TStoreStatus CopyParameters(int fromDataSetID, int toDataSetID);
  // A number is an external parameter (its name joins the pick list), any
  // other text an experimental one.
  TStoreStatus AddParameter(int dataSetID, const TParameterValue& parameter);

 private:
  TStoreResult<int> Append(const char* table, const TFieldValues& fields);

  std::unique_ptr<TDatabase> database_;
};

}  // namespace nv
