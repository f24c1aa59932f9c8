#pragma once
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "measurementdb/importplan.h"
#include "readers/measurementsink.h"

namespace nv {

// The question an import asks when a file of the same title and type is stored
// already: import it again under another name, link the stored one, or stop.
class TStoredFileQuestion {
 public:
  enum TChoice { Cancel, ImportFile, SkipImport };
  virtual ~TStoredFileQuestion();
  // Asks about the file of this name; the result is the choice.
  virtual TChoice Ask(const QString& fileName) = 0;
  // The name typed for ImportFile.
  virtual QString FileName() const = 0;
  // SkipImport for every further stored file as well.
  virtual bool DoItFor() const = 0;
};

// The writes of one import: taken back when it ends uncommitted.
class TImportTransaction {
 public:
  virtual ~TImportTransaction();
  virtual void Commit() = 0;
};

// Where an import writes: the measurements database as its caller holds it. It
// has a current data set: the target once stored, then the last one appended.
// The readers' sink (TMeasurementSink) writes into the current data set. Every
// operation throws on a failure.
class TImportStore : public TMeasurementSink {
 public:
  virtual std::unique_ptr<TImportTransaction> BeginImport() = 0;

  // Data sets.
  // Gives the caller's data set the target's fields and stores it; its DataSetID.
  virtual int StoreTarget(const TImportTarget& target) = 0;
  // The fields of the current data set that a copy of it takes (all but its key).
  virtual TFieldValues CurrentDataSetFields() = 0;
  // Stores a new data set with these fields (a field named twice takes the
  // last value); its DataSetID.
  virtual int AppendDataSet(const TFieldValues& fields) = 0;
  // Stores these fields of the current data set.
  virtual void UpdateDataSet(const TFieldValues& fields) = 0;
  // Leaves the current data set being edited, for its caller to finish.
  virtual void EditDataSet() = 0;
  // Views of the data sets are not redrawn while held.
  virtual void HoldDisplays(bool hold) = 0;

  // Stored files and links.
  // The ObservationID of a stored file of this name and type, 0 when none.
  virtual int FindStoredFile(const QString& fileName, const QString& type) = 0;
  // Stores a new file; its ObservationID.
  virtual int AppendFile(const TFieldValues& fields) = 0;
  virtual void Link(int dataSetID, int observationID) = 0;
  virtual bool IsLinked(int dataSetID, int observationID) = 0;
  // The types of those stored files that exist, by ObservationID, in its order.
  virtual std::vector<std::pair<int, QString>> FileTypes(const std::vector<int>& observationIDs) = 0;

  // Parameters.
  virtual bool HasParameters(int dataSetID) = 0;
  // Copies the parameters of a data set to the current one.
  virtual void CopyParameters(int fromDataSetID) = 0;
  // Adds a parameter to the current data set.
  virtual void AddParameter(const TParameterValue& parameter) = 0;

  // Splits the current polarized data set into a parallel and a perpendicular
  // one (see the data module for what it asks and refuses).
  virtual void SplitPolarized(bool withTotal) = 0;
};

}  // namespace nv
