/*
 * Hands out the number-like runs of a text one at a time by moving a 1-based position over the
 * stored copy. Reading in either direction first skips what is no number character, then gathers
 * the run and leaves the position just past it on the side it was heading for. Each read sets
 * Empty anew, which is how a caller tells the end of the data from a real zero. The word search at
 * the end works on its own argument and shares none of this state.
 */
#include "syslib/stringdataloader.h"

#include <string_view>

#include "syslib/numtext.h"

namespace nv {

namespace {

int TrimmedLength(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  return static_cast<int>(n);
}

}  // namespace

TStringDataLoader::TStringDataLoader(const std::string& text) { SetText(text); }

void TStringDataLoader::SetText(const std::string& text) {
  text_ = text;
  length_ = TrimmedLength(text_);
  position_ = 1;
  Empty = false;
}

// The position stays, so reading goes on where it stopped. The length is taken from the joined
// text, because blanks that ended the old text count again once something follows them.
void TStringDataLoader::AddText(const std::string& text) {
  text_ += text;
  length_ = TrimmedLength(text_);
}

bool TStringDataLoader::IsNumberChar(char c) const {
  if (c >= '0' && c <= '9') return true;
  if (c == '+' || c == ',' || c == '-' || c == '.') return true;
  return UseExponent && (c == 'E' || c == 'e');
}

// A position outside the text reads as a blank, which is no number character. GetPrevNumberText
// can therefore start from length + 1, where a forward read to the end leaves the position.
char TStringDataLoader::At(int position) const {
  return position >= 1 && position <= static_cast<int>(text_.size()) ? text_[position - 1] : ' ';
}

std::string TStringDataLoader::CollectForward(bool pointAsSeparator) {
  Empty = false;
  while (!IsEnd() && !IsNumberChar(At(position_))) ++position_;
  std::string token;
  while (!IsEnd() && IsNumberChar(At(position_))) {
    const char c = At(position_++);
    token += pointAsSeparator && c == '.' ? FormatSettings.DecimalSeparator : c;
  }
  if (token.empty()) Empty = true;
  return token;
}

double TStringDataLoader::GetNextValue() {
  const std::string token = CollectForward(true);
  return token.empty() ? 0.0 : StrToFloat(token);
}

std::string TStringDataLoader::GetNextNumberText() { return CollectForward(false); }

std::string TStringDataLoader::GetPrevNumberText() {
  Empty = false;
  while (!IsBegin() && !IsNumberChar(At(position_))) --position_;
  std::string token;
  while (!IsBegin() && IsNumberChar(At(position_))) token.insert(token.begin(), At(position_--));
  if (token.empty()) Empty = true;
  return token;
}

int FindNonFiniteWord(const std::string& text) {
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isLetter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isLetter(text[end])) ++end;
    // Compared in place, lower case: exponent letters make a word of most numbers.
    const auto is = [&](std::string_view word) {
      if (end - i != word.size()) return false;
      // Setting bit 0x20 turns 'N' (0x4E) into 'n' (0x6E) and leaves a lower-case letter as it is.
      for (std::size_t k = 0; k < word.size(); ++k)
        if (static_cast<char>(text[i + k] | 0x20) != word[k]) return false;
      return true;
    };
    if (is("nan") || is("inf") || is("infinity")) return static_cast<int>(i) + 1;
    i = end;
  }
  return 0;
}

}  // namespace nv
