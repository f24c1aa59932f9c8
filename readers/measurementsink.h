#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace nv {

// One new Observations row as an importer builds it; an empty optional is a
// field left empty (NULL).
struct TObservationRecord {
  std::string FileName;
  std::optional<std::string> FilesGroupName;
  int32_t NumChannels = 0;
  std::optional<std::string> Type;
  std::optional<std::string> Polarization;
  std::string File;  // the values text
  std::optional<double> StartTime;
  std::optional<double> DetectionRate;
  std::optional<double> Duration;
  std::optional<std::string> Range;
};

// The DataSets fields that the first file of an import sets on the current row.
struct TDataSetImportFields {
  std::optional<double> ObservDate;  // a date value (days since 1899-12-30); empty: no date
  std::string Description;
  double TimeStep = 0;
  std::string GroupName;
};

// Where the importers write: the current DataSets row and new Observations and
// Relation rows. The measurements data module implements it over its tables;
// tests implement it in memory. Each operation throws on a failure.
class TMeasurementSink {
 public:
  virtual ~TMeasurementSink();

  virtual std::string DataSetDescription() = 0;
  virtual double DataSetTimeStep() = 0;
  // Edits and posts the current DataSets row with these fields.
  virtual void PostDataSetFields(const TDataSetImportFields& fields) = 0;
  // Appends and posts one Observations row; returns its ObservationID.
  virtual int32_t AppendObservation(const TObservationRecord& record) = 0;
  // Appends the Relation row linking an observation to the current data set.
  virtual void LinkObservation(int32_t observationID) = 0;
};

}  // namespace nv
