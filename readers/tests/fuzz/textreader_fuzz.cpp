// Fuzz target of the text curve readers: every reader and operation over the
// input as a file, with options taken from its first byte.
#include <stdexcept>

#include "readers/filedataloader.h"
#include "testsupport/fuzzdriver.h"
#include "syslib/numtext.h"

namespace {

// Runs one operation on a new reader, so no state carries over from the one before. The three
// exceptions caught are the readers' refusals of bad text; others escape and end the run.
template <typename Reader, typename Operation>
void Try(const std::string& path, uint8_t options, Operation operation) {
  try {
    Reader reader(path);
    // Bits 0 to 2 give 0 to 7 header rows, and one bit each the label flag, comma and reverse
    // order. A file starting with "1", byte 49 = 32 + 16 + 1, is read with one header row, commas
    // and reversed.
    reader.HeaderRows = options & 7;
    reader.SkipHeader(options & 8);
    reader.SetSkipFirstLine(false);
    reader.CommaSeparated = options & 16;
    reader.ReverseOrder = options & 32;
    operation(reader);
  } catch (const nv::EConvertError&) {
  } catch (const nv::EFileDataError&) {
  } catch (const std::out_of_range&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The options byte stays in the file as its first character; empty input gives 0.
  const uint8_t options = size > 0 ? data[0] : 0;
  const std::string path = FuzzScratchFile(data, size);
  int32_t count, rows, columns;
  std::vector<double> x, y;
  std::vector<std::vector<double>> table;
  Try<nv::TFileDataLoader>(path, options, [&](auto& r) { r.GetDataText(count); });
  Try<nv::TFileDataLoader>(path, options, [&](auto& r) { r.ReadCurve(count, x, y); });
  Try<nv::TTwoColumnFileDataLoader>(path, options, [&](auto& r) { r.GetDataText(count); });
  Try<nv::TTwoColumnFileDataLoader>(path, options, [&](auto& r) { r.ReadCurve(count, x, y); });
  Try<nv::TTwoColumnFileDataLoader>(path, options, [&](auto& r) { r.GetTimeStep(); });
  Try<nv::TNColumnFileDataLoader>(path, options, [&](auto& r) {
    // The top two bits choose offset 1 to 4. A refusal in one call skips the calls after it.
    r.ColumnOffset = (options >> 6) + 1;
    r.GetDataText(count);
    r.ReadCurve(count, x, y);
    r.ReadColumns(rows, columns, table);
  });
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "10\n20\n30\n",
      "Header line\n Chn   Counts\n0.1 5\n0.2 7\n0.3 9\n",
      "#Data:\r\n0.1,5,6\r\n0.2,7,8\r\n0.3,9,1.5E+03\r\n",
      "t a b c\n0 1 2 3\n1 4 5 6\n2 7 8\n\n3 1 2 3\n",
      "12,5 1.0E-3 -2 +4\n",
  };
}
