#pragma once
#include <string>
#include <vector>

namespace nv {

// A table read from a delimited text file: one row per line (CR, LF or CR LF),
// cells split at one separator character; a cell in double quotes may hold the
// separator and line breaks, and "" inside it stands for one quote. Columns and
// rows whose cells are all blank are dropped afterwards, so every index refers
// to the cleaned table. Rows are padded to the widest row.
using TTextTable = std::vector<std::vector<std::string>>;

// Raises EFOpenError when the file cannot be opened and EFileDataError when it
// is beyond the text readers' limits (size, lines, columns, cells).
TTextTable LoadDelimitedText(const std::string& fileName, char separator);
// The same over a text already read.
TTextTable ParseDelimitedText(const std::string& text, char separator);

}  // namespace nv
