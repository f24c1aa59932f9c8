/*
 * Loads a text file of numbers into lines and reads values from them as text or as doubles, for
 * one, two or many columns. The constructor splits the file; SkipHeader, SetSkipFirstLine and
 * DeleteLine then remove lines and have to run before reading. The data, curve and column readers
 * share one path: ReadingOrder picks the lines, PrepareLine trims them, Tokens cuts out the
 * numbers and Value or StoredToken checks them. Lines and LineNumbers run in parallel, so an error
 * names the line in the file even after lines were removed.
 */
#include "readers/filedataloader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "syslib/numtext.h"
#include "syslib/stringdataloader.h"

namespace nv {
namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::out_of_range IndexError(size_t index) {
  return std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

// The number tokens of a prepared line, in order.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  TStringDataLoader reader(line);
  for (;;) {
    std::string token = reader.GetNextNumberText();
    if (reader.Empty) break;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Converts a token as the number reader does ('.' is the decimal point, ','
// stays); a token that is no number names the file's line.
double Value(const std::string& token, size_t lineNumber) {
  try {
    return StrToFloat(PointToDecimalSeparator(token));
  } catch (const EConvertError& e) {
    throw EConvertError("Line " + std::to_string(lineNumber) + ": " + e.what());
  }
}

// A checked token as it goes into a values text: '.' as decimal point.
std::string StoredToken(const std::string& token, size_t lineNumber) {
  // Called only for its exception: the text is kept and not the double, so no digits are lost to
  // rounding.
  Value(token, lineNumber);
  std::string s = token;
  const size_t p = s.rfind(FormatSettings.DecimalSeparator);
  if (p != std::string::npos) s[p] = '.';
  return s;
}

}  // namespace

TFileDataLoader::TFileDataLoader(const std::string& fileName) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
  std::ifstream in(fileName, std::ios::binary);
  if (ec || !in.is_open())
    throw EFOpenError("Cannot open file \"" + fileName + "\". " +
                      (ec ? ec : std::error_code(errno, std::generic_category())).message());
  if (size > MaxFileSize)
    throw EFileDataError("The file \"" + fileName + "\" is larger than " + std::to_string(MaxFileSize >> 20) +
                         " MB.");
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<size_t>(in.gcount()));

  size_t start = 0;
  // Runs one step past the end so that a last line without a break is stored too. A text of "a",
  // an empty line and "b" gives three lines, with or without a final break; an empty file gives
  // none.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (i == text.size() && start == i) break;  // no empty line after the last break
    if (Lines.size() == MaxLines)
      throw EFileDataError("The file \"" + fileName + "\" has more than " + std::to_string(MaxLines) +
                           " lines.");
    Lines.push_back(text.substr(start, i - start));
    LineNumbers.push_back(Lines.size());
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

TFileDataLoader::~TFileDataLoader() = default;

void TFileDataLoader::DeleteLine(size_t index) {
  if (index >= Lines.size()) throw IndexError(index);
  Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(index));
  LineNumbers.erase(LineNumbers.begin() + static_cast<std::ptrdiff_t>(index));
}

void TFileDataLoader::SkipHeader(bool skipLabelLine) {
  SkipLabelLine = skipLabelLine;
  size_t n = 0;
  int marker = -1;
  for (const char* word : {" Chn", " Channel", " Counts"})
    if ((marker = FindLine(word)) >= 0) break;
  if (marker >= 0) {
    n = static_cast<size_t>(marker);
  } else if ((marker = FindLine("#Data:")) >= 0) {
    n = static_cast<size_t>(marker) + 1;
  } else if (HeaderRows > 1) {
    n = static_cast<size_t>(HeaderRows) - 1;
  }
  if (n > Lines.size()) throw IndexError(0);
  Lines.erase(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(n));
  LineNumbers.erase(LineNumbers.begin(), LineNumbers.begin() + static_cast<std::ptrdiff_t>(n));
  if (SkipLabelLine) DeleteLine(0);
}

// Works at once on the lines: each call with true removes another line, and false brings none
// back.
void TFileDataLoader::SetSkipFirstLine(bool skip) {
  FirstLineSkipped = skip;
  if (skip) DeleteLine(0);
}

const std::string& TFileDataLoader::GetLine(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= Lines.size()) throw IndexError(static_cast<size_t>(index));
  return Lines[static_cast<size_t>(index)];
}

int TFileDataLoader::FindLine(const std::string& text) const {
  for (size_t i = 0; i < Lines.size(); ++i)
    if (Lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::string TFileDataLoader::PrepareLine(const std::string& line) const {
  std::string s = Trim(line);
  if (CommaSeparated && !s.empty()) s = ReplaceDelimiterBySpace(s, ',');
  return s;
}

std::vector<size_t> TFileDataLoader::ReadingOrder() const {
  std::vector<size_t> order(Lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = ReverseOrder ? order.size() - 1 - i : i;
  return order;
}

// Every number in the remaining lines counts, whatever its column. In ReverseOrder the tokens of a
// line are reversed as well, so lines "1 2" and "3 4" give "4 3 2 1 " and a count of 4.
std::string TFileDataLoader::GetDataText(int32_t& count) {
  std::string text;
  count = 0;
  for (size_t i : ReadingOrder()) {
    std::vector<std::string> tokens = Tokens(PrepareLine(Lines[i]));
    if (ReverseOrder) std::reverse(tokens.begin(), tokens.end());
    for (const std::string& token : tokens) {
      text += StoredToken(token, FileLineNumber(i));
      text += ' ';
      ++count;
    }
  }
  return text;
}

// Takes the first number of each line and leaves x empty. y is as long as Lines, and blank lines
// take no slot, so only the first count entries are data and zeros follow.
void TFileDataLoader::ReadCurve(int32_t& count, std::vector<double>& x, std::vector<double>& y) {
  x.clear();
  y.assign(Lines.size(), 0.0);
  count = 0;
  for (size_t i : ReadingOrder()) {
    const std::vector<std::string> tokens = Tokens(PrepareLine(Lines[i]));
    if (tokens.empty()) continue;
    y[static_cast<size_t>(count++)] = Value(tokens[0], FileLineNumber(i));
  }
}

// Takes the number at ValueOffset from each line that holds numbers. Earlier columns are converted
// just to check them, later ones are not looked at. With offset 1 the lines "0 5" and "1" give "5
// 0 ", because a missing value becomes 0 and keeps the count in step.
std::string TTwoColumnFileDataLoader::GetDataText(int32_t& count) {
  std::string text;
  count = 0;
  const size_t offset = static_cast<size_t>(ValueOffset());
  assert(ValueOffset() >= 0);
  for (size_t i : ReadingOrder()) {
    const std::vector<std::string> tokens = Tokens(PrepareLine(Lines[i]));
    if (tokens.empty()) continue;
    const size_t line = FileLineNumber(i);
    for (size_t k = 0; k < tokens.size() && k < offset; ++k) Value(tokens[k], line);
    text += offset < tokens.size() ? StoredToken(tokens[offset], line) : std::string("0");
    text += ' ';
    ++count;
  }
  return text;
}

// Collects columns first up to but not including last, one text each, in a single pass. With first
// 1 and last 3, the line "0 5" adds "5 " to one text and "0 " to the next, so the texts hold
// equally many values.
std::vector<std::string> TNColumnFileDataLoader::GetColumnTexts(int32_t first, int32_t last, int32_t& count) {
  assert(first >= 0);
  std::vector<std::string> texts(static_cast<size_t>(std::max(last - first, 0)));
  count = 0;
  if (texts.empty()) return texts;
  for (size_t i : ReadingOrder()) {
    const std::vector<std::string> tokens = Tokens(PrepareLine(Lines[i]));
    if (tokens.empty()) continue;
    const size_t line = FileLineNumber(i);
    const size_t checked = std::min(tokens.size(), static_cast<size_t>(first));
    for (size_t k = 0; k < checked; ++k) Value(tokens[k], line);
    for (size_t c = 0; c < texts.size(); ++c) {
      const size_t offset = static_cast<size_t>(first) + c;
      texts[c] += offset < tokens.size() ? StoredToken(tokens[offset], line) : std::string("0");
      texts[c] += ' ';
    }
    ++count;
  }
  return texts;
}

void TTwoColumnFileDataLoader::ReadCurve(int32_t& count, std::vector<double>& x, std::vector<double>& y) {
  x.assign(Lines.size(), 0.0);
  y.assign(Lines.size(), 0.0);
  count = 0;
  const size_t offset = static_cast<size_t>(ValueOffset());
  assert(ValueOffset() >= 0);
  for (size_t i : ReadingOrder()) {
    const std::vector<std::string> tokens = Tokens(PrepareLine(Lines[i]));
    if (tokens.empty()) continue;
    const size_t line = FileLineNumber(i);
    const size_t row = static_cast<size_t>(count++);
    x[row] = Value(tokens[0], line);
    // Converts the columns up to offset in turn, each overwriting y. With offset 2 the line "1 7"
    // leaves 7 here, and the last test resets it to 0 because column 2 is missing.
    for (size_t k = 1; k < tokens.size() && k <= offset; ++k) y[row] = Value(tokens[k], line);
    if (offset == 0) y[row] = x[row];
    if (offset >= tokens.size()) y[row] = 0;
  }
}

// Subtracts the first numbers of the first two lines in reading order. Times 0, 1, 2 in
// ReverseOrder give a = 2 and b = 1, and a - b keeps the step at 1 and not -1. Fewer than three
// lines give 0, and a blank line counts as 0.
double TTwoColumnFileDataLoader::GetTimeStep() const {
  if (Lines.size() < 3) return 0;
  const size_t first = ReverseOrder ? Lines.size() - 1 : 0;
  const size_t second = ReverseOrder ? Lines.size() - 2 : 1;
  auto firstNumber = [this](size_t i) {
    const std::vector<std::string> tokens = Tokens(PrepareLine(Lines[i]));
    return tokens.empty() ? 0.0 : Value(tokens[0], FileLineNumber(i));
  };
  const double a = firstNumber(first);
  const double b = firstNumber(second);
  return ReverseOrder ? a - b : b - a;
}

// The second line alone decides, so a label line on top does not matter; if it is blank the count
// is 0.
int32_t TNColumnFileDataLoader::GetColumnsCount() const {
  if (Lines.size() < 2) throw IndexError(1);
  return static_cast<int32_t>(std::min<size_t>(Tokens(PrepareLine(Lines[1])).size(), INT32_MAX));
}

void TNColumnFileDataLoader::ReadColumns(int32_t& rows, int32_t& columns,
                                         std::vector<std::vector<double>>& data) {
  const int32_t c = GetColumnsCount();
  if (c > MaxColumns)
    throw EFileDataError("The file has " + std::to_string(c) + " columns; at most " +
                         std::to_string(MaxColumns) + " can be read.");
  // Dividing instead of multiplying avoids an overflow, and c > 0 guards the division.
  if (c > 0 && Lines.size() > MaxCells / static_cast<size_t>(c))
    throw EFileDataError("The file has too many values to read as columns (" + std::to_string(c) +
                         " columns of " + std::to_string(Lines.size()) + " lines).");
  data.assign(static_cast<size_t>(c), std::vector<double>(Lines.size(), 0.0));
  rows = 0;
  columns = c;
  for (size_t i : ReadingOrder()) {
    const std::vector<std::string> tokens = Tokens(PrepareLine(Lines[i]));
    if (tokens.empty()) continue;
    const size_t row = static_cast<size_t>(rows++);
    for (size_t k = 0; k < tokens.size() && k < static_cast<size_t>(c); ++k)
      data[k][row] = Value(tokens[k], FileLineNumber(i));
  }
}

}  // namespace nv
