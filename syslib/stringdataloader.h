#pragma once
#include <string>

namespace nv {

// Reads the numeric tokens of a text one after the other, forwards or
// backwards. A token is a maximal run of number characters: digits, '+', ',',
// '-', '.' and, while UseExponent is set, 'E' and 'e'. Positions are 1-based;
// the length leaves out trailing blanks and control characters.
class TStringDataLoader {
 public:
  explicit TStringDataLoader(const std::string& text = std::string());

  // New text, rewound to position 1, Empty cleared.
  void SetText(const std::string& text);
  void AddText(const std::string& text);

  void First() { position_ = 1; }
  void Last() { position_ = length_; }
  bool IsEnd() const { return position_ > length_; }
  bool IsBegin() const { return position_ <= 0; }
  bool IsNumberChar(char c) const;

  // The next token converted with StrToFloat after every '.' became the
  // decimal separator of FormatSettings (',' stays as it is); raises
  // EConvertError for a token that does not convert ("e", "1-2"). 0 with Empty
  // set when no token is left.
  double GetNextValue();
  // The next token unchanged; "" with Empty set when none is left.
  std::string GetNextNumberText();
  // The token that ends at or before the position, read backwards; the
  // position then rests before it. "" with Empty set when none is found.
  std::string GetPrevNumberText();

  int Position() const { return position_; }
  int Length() const { return length_; }

  bool Empty = false;
  bool UseExponent = true;

 private:
  std::string CollectForward(bool pointAsSeparator);
  char At(int position) const;

  std::string text_;
  int position_ = 1;
  int length_ = 0;
};

// The 1-based position of the first word of text that names a value that is no
// finite number ("nan", "inf", "infinity" in any letter case, standing alone
// between non-letters), or 0. Readers that take letters as separators use it to
// refuse such values instead of skipping them.
int FindNonFiniteWord(const std::string& text);

}  // namespace nv
