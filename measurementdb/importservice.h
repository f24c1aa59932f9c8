#pragma once
#include <optional>
#include <vector>

#include "measurementdb/importplan.h"
#include "measurementdb/importstore.h"

namespace nv {

class TMeasurementSink;

// Writes import plans into a store, each in one transaction: the whole plan, or
// nothing when any part of it fails. The readers report what they refuse
// (through the host's boxes) and the import then stops with EAbort; any other
// failure is the exception that stopped it. The question about stored files is
// asked while the import runs; Cancel there ends the reading of files, and what
// was read so far is kept.
class TImportService {
 public:
  // `question` may be null (a stored file then stops the reading as Cancel
  // does); `fileSink`, when given, takes the rows the PHD reader writes instead
  // of the store.
  explicit TImportService(TImportStore& store, TStoredFileQuestion* question = nullptr,
                          TMeasurementSink* fileSink = nullptr);

  // Writes the plan; returns the DataSetID of its target.
  int Run(const TImportPlan& plan);

  // Where the last Run was when it stopped: the file it read (null when none)
  // and, in a table of data sets, the one it wrote (-1 when none).
  const TImportFile* ReadingFile() const { return reading_ ? &*reading_ : nullptr; }
  int WritingDataSet() const { return writing_; }

 private:
  class TRecordingSink;

  void ImportTextFiles(const TImportPlan& plan, int dataSetID);
  int ImportTextFile(const TImportPlan& plan, const TImportList& list, const TImportFile& file,
                     int dataSetID);
  int StoreCurve(const TImportPlan& plan, const TImportFile& file, TCurveLayout layout, int column,
                 const QString& name, const QString& type, const QString& polarization);
  void CreateColumnDataSets(const TImportPlan& plan, const TImportList& list, const TFieldValues& saved,
                            const std::vector<int>& linked);
  void ImportPHDFiles(const TImportPlan& plan, int dataSetID);
  void ImportDataSetTable(const TImportPlan& plan, int targetID);

  TImportStore& store_;
  TStoredFileQuestion* question_;
  TMeasurementSink* file_sink_;
  std::optional<TImportFile> reading_;
  int writing_ = -1;
  bool apply_to_all_ = false;
  bool aborted_ = false;
};

}  // namespace nv
