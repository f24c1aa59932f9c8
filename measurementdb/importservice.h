#pragma once
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "measurementdb/importplan.h"
#include "readers/measurementsink.h"
#include "syslib/hostservices.h"

namespace nv {

class TMeasurementRepository;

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

// A sink between the PHD reader and the repository: it passes every write on
// to Inner (set by the service for each run); a subclass may add its own.
class TPassingSink : public TMeasurementSink {
 public:
  std::string DataSetDescription() override { return Inner->DataSetDescription(); }
  double DataSetTimeStep() override { return Inner->DataSetTimeStep(); }
  void PostDataSetFields(const TDataSetImportFields& fields) override { Inner->PostDataSetFields(fields); }
  int32_t AppendObservation(const TObservationRecord& record) override {
    return Inner->AppendObservation(record);
  }
  void LinkObservation(int32_t observationID) override { Inner->LinkObservation(observationID); }

  TMeasurementSink* Inner = nullptr;
};

// What an import did, or where it stopped.
struct TImportResult {
  std::exception_ptr Failure;       // what stopped it; null when the whole plan was written
  std::optional<TImportFile> File;  // the file being read when it stopped
  int DataSet = -1;                 // in a table of data sets, the entry being written then
  int LastDataSetID = 0;            // the last data set the import added, 0 for none
  bool DataSetsWritten = false;     // data-set rows were added or changed
  // What the import has to tell the user, for the caller to show in this
  // order (the readers tell their refusals themselves).
  std::vector<TBoxRequest> Boxes;
};

// Writes import plans into the measurements repository, each in one
// transaction (a savepoint inside the caller's): the whole plan, or nothing
// when any part of it fails. The readers report what they refuse and the
// import then stops with EAbort; any other failure is the exception that
// stopped it. The question about stored files is asked while the import runs;
// Cancel there ends the reading of files, and what was read so far is kept.
class TImportService {
 public:
  // `question` may be null (a stored file then stops the reading as Cancel
  // does); `tap`, when given, stands between the PHD reader and the repository.
  explicit TImportService(TMeasurementRepository& repository, TStoredFileQuestion* question = nullptr,
                          TPassingSink* tap = nullptr);

  // Splits a polarized data set into a parallel and a perpendicular one after
  // its files are stored (the caller asks the user for the shift); without
  // it a plan that asks for the split fails.
  std::function<void(int dataSetID, bool withTotal)> Split;

  // Writes the plan into its target, the stored data set `targetID` (the
  // first entry of a table of data sets is the target's, its fields given to
  // it already).
  TImportResult Run(const TImportPlan& plan, int targetID);

 private:
  class TRecordingSink;
  class TTargetSink;

  void Write(const TImportPlan& plan, int targetID);
  void ImportTextFiles(const TImportPlan& plan, int dataSetID);
  int ImportTextFile(const TImportPlan& plan, const TImportList& list, const TImportFile& file,
                     int dataSetID);
  int StoreCurve(const TImportPlan& plan, const TImportFile& file, TCurveLayout layout, int column,
                 const QString& name, const QString& type, const QString& polarization);
  void CreateColumnDataSets(const TImportPlan& plan, const TImportList& list, const TFieldValues& saved,
                            const std::vector<int>& linked);
  void ImportPHDFiles(const TImportPlan& plan, int dataSetID);
  void ImportDataSetTable(const TImportPlan& plan, int targetID);
  int AppendDataSet(const TFieldValues& fields);
  void Warn(const std::string& text);

  TMeasurementRepository& repository_;
  TStoredFileQuestion* question_;
  TPassingSink* tap_;
  TImportResult result_;
  bool apply_to_all_ = false;
  bool aborted_ = false;
};

}  // namespace nv
