// Fuzz target of the PHD reader: the file check alone, and a whole import into
// a sink that keeps nothing.
#include <sstream>

#include "readers/iphdpqdata.h"
#include "readers/measurementsink.h"
#include "readers/phdfile.h"
#include "readers/tests/support/phdbuilder.h"
#include "testsupport/fuzzdriver.h"

namespace {

// Gives fixed answers and drops every write, so an import can run to its end without tables.
class NullSink : public nv::TMeasurementSink {
 public:
  std::string DataSetDescription() override { return "d"; }
  // Single-precision 0.016, widened, so that an input run as a later file can match the data set's
  // resolution.
  double DataSetTimeStep() override { return 0.016f; }
  void PostDataSetFields(const nv::TDataSetImportFields&) override {}
  int32_t AppendObservation(const nv::TObservationRecord&) override { return 1; }
  void LinkObservation(int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    nv::TPHDFile file;
    // The result is ignored because most inputs are damaged; the target looks for crashes, not
    // answers.
    nv::ReadPHDFile(in, file);
  }
  NullSink sink;
  nv::TIPHDPQData importer(sink);
  // The input's size picks the mode: 1060 bytes run as a first file with action 1, 1061 as a later
  // file with action 2.
  importer.FirstFile = size % 2 == 0;
  importer.BackgroundAction = static_cast<int32_t>(size % 3);
  importer.ImportFile(FuzzScratchFile(data, size), "fuzz", "Parallel", "Background");
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  nvtest::PHDContent one;
  one.curveContents = {nvtest::Curve({0, 3, 9, 4, 0})};
  nvtest::PHDContent several;
  several.resolutions = {0.004f, 0.008f};
  several.curveContents = {nvtest::Curve({1, 2, 3}), nvtest::Curve({4, 5, 6, 7}), nvtest::Curve({0, 0, 8})};
  nvtest::PHDContent empty;
  // A curve of no channels is a valid file, so mutation also starts from the empty case.
  empty.curveContents = {nvtest::Curve({})};
  return {nvtest::BuildPHD(one), nvtest::BuildPHD(several), nvtest::BuildPHD(empty)};
}
