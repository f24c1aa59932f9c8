/*
 * Turns delimited text into a rectangular table in two passes. The first walks the characters
 * once, with a flag for being inside quotes, and builds cells and rows; the second removes blank
 * columns and rows. The import limits are checked as cells and rows are added, so they count blank
 * ones too, and an oversized text stops early.
 */
#include "readers/delimitedtext.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "readers/filedataloader.h"

namespace nv {

namespace {

bool Blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

[[noreturn]] void Beyond(const std::string& what, size_t limit) {
  throw EFileDataError("The file has more " + what + " than the " + std::to_string(limit) +
                       " that can be imported.");
}

}  // namespace

TTextTable ParseDelimitedText(const std::string& text, char separator) {
  TTextTable rows;
  std::vector<std::string> row;
  std::string cell;
  size_t cells = 0;
  bool quoted = false;
  bool any = false;  // something seen since the last line break
  const auto endCell = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    if (row.size() > static_cast<size_t>(TFileDataLoader::MaxColumns))
      Beyond("columns", static_cast<size_t>(TFileDataLoader::MaxColumns));
    if (++cells > TFileDataLoader::MaxCells) Beyond("cells", TFileDataLoader::MaxCells);
  };
  const auto endRow = [&] {
    endCell();
    rows.push_back(std::move(row));
    row.clear();
    any = false;
    if (rows.size() > TFileDataLoader::MaxLines) Beyond("lines", TFileDataLoader::MaxLines);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
      continue;
    }
    any = true;
    // A quote opens a quoted cell only while the cell is blank so far, and the blanks before it
    // are dropped; after other text, as in 5"x, it is an ordinary character.
    if (c == '"' && Blank(cell)) {
      cell.clear();
      quoted = true;
    } else if (c == separator) {
      endCell();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRow();
    } else {
      cell += c;
    }
  }
  // Ends a last line that has no line break; a text that ends in a break gets no extra row.
  if (any || !row.empty() || !cell.empty()) endRow();

  // Drop the blank columns, then the blank rows.
  size_t width = 0;
  // With ',' the lines "a,,b", ",," and "1,,2" become {a, b} and {1, 2}: column 1 and row 1 are
  // blank throughout.
  for (const auto& r : rows) width = std::max(width, r.size());
  std::vector<bool> keep(width, false);
  for (auto& r : rows) {
    r.resize(width);
    for (size_t c = 0; c < width; ++c)
      if (!Blank(r[c])) keep[c] = true;
  }
  TTextTable table;
  for (auto& r : rows) {
    std::vector<std::string> kept;
    for (size_t c = 0; c < width; ++c)
      if (keep[c]) kept.push_back(std::move(r[c]));
    if (std::any_of(kept.begin(), kept.end(), [](const std::string& s) { return !Blank(s); }))
      table.push_back(std::move(kept));
  }
  return table;
}

TTextTable LoadDelimitedText(const std::string& fileName, char separator) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  std::ifstream in(fileName, std::ios::binary);
  // On failure file_size returns the largest value, so the error must be tested before the size.
  if (error || !in.is_open()) throw EFOpenError("Cannot open file \"" + fileName + "\".");
  if (size > TFileDataLoader::MaxFileSize) Beyond("bytes", static_cast<size_t>(TFileDataLoader::MaxFileSize));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseDelimitedText(text, separator);
}

}  // namespace nv
