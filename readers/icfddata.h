#pragma once
#include <cstdint>
#include <string>

namespace nv {

class TMeasurementSink;

// Base of the measurement file importers. An import wizard owns one importer for
// its lifetime, sets the options below before the first file and reads the
// counts, corrections and warning after the last.
class TICFDData {
 public:
  // Actions for background and scatter files.
  enum TAction : int32_t { Original = 0, Summed = 1, Averaged = 2 };

  explicit TICFDData(TMeasurementSink& sink) : Sink(sink) {}
  virtual std::string Description() const = 0;  // the file type, as a file-dialog filter
  virtual ~TICFDData();
  // Reads the file at `path` and writes its rows; `name` is the file name without
  // folder and extension. False after a failure, which has been reported in a
  // box that names the file and what is wrong with it.
  virtual bool ImportFile(const std::string& path, const std::string& name, const std::string& polarization,
                          const std::string& type) = 0;

  // BackgroundAction for "Background", ScatterAction for "Scatter" or
  // "Reference", Original otherwise.
  int32_t GetAction(const std::string& type) const;
  // Sets (does not add to) the unit count of the type's kind.
  void SetUnitCount(const std::string& type, int32_t n);

  bool FirstFile = true;
  bool SingleFile = false;
  int32_t ChannelCount = 0;
  std::string WarningText;
  std::string FilesGroup;
  bool HasWarning = false;
  int32_t BackgroundAction = Original;
  int32_t ScatterAction = Original;
  int32_t SampleUnits = 0;
  int32_t ScatterUnits = 0;
  int32_t BackgroundUnits = 0;
  double ParBMCorrection = 1.0;
  double PerpBMCorrection = 1.0;

 protected:
  TMeasurementSink& Sink;
};

}  // namespace nv
