/*
 * Keeps progress lines in a vector, numbered from 0 in the order added; an index outside it
 * changes nothing on replacing and reads as empty text.
 */
#include "framework/runlog.h"

namespace nv {

TRunLog::~TRunLog() = default;

int TRunLogLines::AddLine(const std::string& text) {
  Lines.push_back(text);
  return LineCount() - 1;
}

void TRunLogLines::ReplaceLine(int index, const std::string& text) {
  if (index >= 0 && index < LineCount()) Lines[static_cast<std::size_t>(index)] = text;
}

std::string TRunLogLines::Line(int index) const {
  if (index < 0 || index >= LineCount()) return std::string();
  return Lines[static_cast<std::size_t>(index)];
}

}  // namespace nv
