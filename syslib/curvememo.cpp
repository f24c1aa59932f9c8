#include "syslib/curvememo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "syslib/numtext.h"
#include "syslib/stringdataloader.h"

namespace nv {

namespace {

bool NumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// A token with "." or no separator, read where it stands; from_chars takes no
// leading "+". False when the token is no number.
bool ReadPointToken(const char* first, const char* last, double& value) {
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return false;
  }
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  return error == std::errc() && end == last && first != last;
}

// A token with a comma: one comma and no point reads the comma as the point
// (old memos), in a copy of the token.
bool ReadCommaToken(std::string token, double& value) {
  const std::size_t commas = std::count(token.begin(), token.end(), ',');
  if (commas > 1 || token.find('.') != std::string::npos) return false;
  token[token.find(',')] = '.';
  return ReadPointToken(token.data(), token.data() + token.size(), value);
}

}  // namespace

std::vector<double> ReadCurveMemo(const std::string& text) {
  // Letters separate numbers, so a value written as "nan" or "inf" would be
  // skipped unseen: such a text holds a count that is no number.
  if (const int at = FindNonFiniteWord(text)) {
    std::size_t end = static_cast<std::size_t>(at) - 1;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    throw EConvertError("'" + text.substr(static_cast<std::size_t>(at) - 1, end - (at - 1)) +
                        "' at position " + std::to_string(at) + " of the curve text is not a finite number");
  }
  // The tokens of TStringDataLoader with exponents, read in place (copied only
  // for a comma): stored curves run to millions of numbers.
  std::vector<double> values;
  values.reserve(text.size() / 8);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  for (;;) {
    while (p != end && !NumberChar(*p)) ++p;
    if (p == end) break;
    const char* const start = p;
    bool comma = false;
    for (; p != end && NumberChar(*p); ++p) comma |= *p == ',';
    double value = 0;
    if (!(comma ? ReadCommaToken(std::string(start, p), value) : ReadPointToken(start, p, value)))
      throw EConvertError("'" + std::string(start, p) + "' at position " + std::to_string(start - begin + 1) +
                          " of the curve text is not a valid floating point value");
    values.push_back(value);
  }
  return values;
}

std::string CurveMemoWithPoint(const std::string& text) { return CurveMemoText(ReadCurveMemo(text)); }

std::string CurveMemoText(const std::vector<double>& values) {
  std::string memo;
  for (const double v : values) {
    memo += FloatToStrWithPoint(v);
    memo += ' ';
  }
  return memo;
}

std::optional<double> ReadStoredNumber(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return std::nullopt;
  std::string s = text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
  std::replace(s.begin(), s.end(), ',', '.');
  const char* begin = s.data();
  if (*begin == '+') ++begin;
  double value = 0;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace nv
