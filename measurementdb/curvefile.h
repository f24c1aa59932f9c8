#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nv {

// Curve text files as the measurements database stores them: one curve of a
// file read into a values text (the Observations "File" field), read with the
// settings an import gives.

// How a text file holds its curve.
enum class TCurveLayout {
  Values,        // every number of the data part, in file order
  TimeAndValue,  // rows of a time and a count: the count
  Columns,       // rows of several curves side by side: the token `column` places after the first
};

// The reader settings of curve text files.
struct TCurveTextOptions {
  bool CommaSeparated = false;  // commas separate the columns
  int HeaderRows = 1;           // without a header marker, the header is HeaderRows - 1 lines
  bool SkipLabelLine = false;   // one more line after the header (a line of labels) is dropped
  bool InFileOrder = true;      // false: the rows are read from the last one up
};

// One curve as a values text: the values, each followed by one blank, with
// '.' as decimal point, and how many there are.
struct TCurveText {
  std::string Text;
  int32_t Count = 0;
};

// Reads one curve of a file (`column` counts for Columns only, 0 or more).
// Raises the readers' errors: EFOpenError, EFileDataError (also for a header
// longer than the file), EConvertError naming the line.
TCurveText ReadCurveText(const std::string& path, TCurveLayout layout, int column,
                         const TCurveTextOptions& options);
// The time step of a file of time and count rows: the difference of its first
// two times (of the last two when read from the last row up); 0 when fewer than
// three rows remain.
double ReadCurveTimeStep(const std::string& path, const TCurveTextOptions& options);
// The curves of the columns `first` to the last of a file of several curves, in
// one pass; `columns` gets the number of tokens a row holds (time included) and
// `count` the number of values of each curve.
std::vector<std::string> ReadCurveColumns(const std::string& path, int first,
                                          const TCurveTextOptions& options, int& columns, int32_t& count);

}  // namespace nv
