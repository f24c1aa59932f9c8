#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nv {

// A file that cannot be opened; the message names the file.
class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::string& message) : std::runtime_error(message) {}
};

// A file beyond the readers' limits (size, lines, columns).
class EFileDataError : public std::runtime_error {
 public:
  explicit EFileDataError(const std::string& message) : std::runtime_error(message) {}
};

// Readers of measured curves in text files. A reader is made on one file, its
// header dropped (SkipHeader), configured through its public fields, asked for
// one result and destroyed.
//
// Numbers are the tokens of the system library's number reader: maximal runs of
// digits, '+', '-', ',', '.', 'E' and 'e'. Every token that makes up a value is
// converted when it is read; a token that is no number raises EConvertError
// naming the file's line ("Line 7: ..."). The values text of a curve is its
// values in order, each followed by one blank, always with '.' as decimal point.
//
// Limits: files of at most MaxFileSize bytes and MaxLines lines; ReadColumns at
// most MaxColumns columns and MaxCells values. Beyond them the reader raises EFileDataError.
class TFileDataLoader {
 public:
  static constexpr std::uintmax_t MaxFileSize = 256u << 20;
  static constexpr size_t MaxLines = 1u << 20;
  static constexpr int32_t MaxColumns = 4096;
  static constexpr size_t MaxCells = 1u << 24;

  // Loads the file's lines (split at CR, LF or CR LF); raises EFOpenError when the
  // file cannot be opened.
  explicit TFileDataLoader(const std::string& fileName);
  virtual ~TFileDataLoader();

  // The curve as a values text; `count` gets the number of values. One-column
  // reader: every number of the data part, in file order (reversed with
  // ReverseOrder).
  virtual std::string GetDataText(int32_t& count);
  // The curve as arrays, one element per remaining line, zero-filled past
  // `count` rows. One-column reader: the first number of each line into y; x is
  // emptied.
  virtual void ReadCurve(int32_t& count, std::vector<double>& x, std::vector<double>& y);

  // Drops the header block: lines above the first " Chn", " Channel" or " Counts"
  // line, or up to and including the first "#Data:" line, or else HeaderRows - 1
  // lines; then one more line when skipLabelLine is set. Raises std::out_of_range
  // when a line to drop does not exist.
  void SkipHeader(bool skipLabelLine);
  // Stores the flag; when set, drops the first remaining line.
  void SetSkipFirstLine(bool skip);
  // The remaining line at an index (std::out_of_range past the end).
  const std::string& GetLine(int index) const;
  // The first remaining line containing the text (case-sensitive), or -1.
  int FindLine(const std::string& text) const;
  int LineCount() const { return static_cast<int>(Lines.size()); }

  bool SkipLabelLine = false;
  int32_t HeaderRows = 1;
  bool FirstLineSkipped = false;
  bool CommaSeparated = false;
  bool ReverseOrder = false;

 protected:
  // A data line ready for reading: trimmed, commas turned into blanks when
  // CommaSeparated; empty when the line holds nothing.
  std::string PrepareLine(const std::string& line) const;
  // Indices of the remaining lines in reading order.
  std::vector<size_t> ReadingOrder() const;
  // The 1-based line number in the file of a remaining line.
  size_t FileLineNumber(size_t index) const { return LineNumbers[index]; }
  void DeleteLine(size_t index);

  std::vector<std::string> Lines;
  std::vector<size_t> LineNumbers;
};

// Reader of time and counts rows: the value of a row is the token after its
// first one. A row whose first token exists but whose value is missing counts
// with the value 0 in every form.
class TTwoColumnFileDataLoader : public TFileDataLoader {
 public:
  using TFileDataLoader::TFileDataLoader;
  std::string GetDataText(int32_t& count) override;
  void ReadCurve(int32_t& count, std::vector<double>& x, std::vector<double>& y) override;
  // The time step from the first numbers of the first two remaining lines (of
  // the last two with ReverseOrder, taken rising); 0 when fewer than three lines
  // remain.
  double GetTimeStep() const;

 protected:
  // The value column: how many tokens after the first one the value lies.
  virtual int32_t ValueOffset() const { return 1; }
};

// Reader of rows that carry several curves side by side: the value of a row is
// the token ColumnOffset places after its first one (0: the first itself).
class TNColumnFileDataLoader : public TTwoColumnFileDataLoader {
 public:
  using TTwoColumnFileDataLoader::TTwoColumnFileDataLoader;
  // Every column of every row: `columns` is the token count of the second
  // remaining line; a row counts when it holds at least one number, missing
  // values being 0.
  virtual void ReadColumns(int32_t& rows, int32_t& columns, std::vector<std::vector<double>>& data);
  // The number of tokens in the second remaining line, the time column included.
  int32_t GetColumnsCount() const;
  // The values texts of the columns first to last - 1 in one pass over the
  // file: text k - first is what GetDataText gives with ColumnOffset k, and
  // `count` the number of values of each.
  std::vector<std::string> GetColumnTexts(int32_t first, int32_t last, int32_t& count);

  int32_t ColumnOffset = 0;  // set by the caller before any operation; not negative

 protected:
  int32_t ValueOffset() const override { return ColumnOffset; }
};

}  // namespace nv
