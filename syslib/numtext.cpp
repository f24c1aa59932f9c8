/*
 * Turns doubles, integers and dates into text and back. An outgoing double is first reduced to a
 * string of decimal digits with a point position, which GeneralFloat and FormatSection lay out
 * without further binary arithmetic. Incoming numbers are checked character by character,
 * rewritten with '.' and handed to std::from_chars. Dates are day counts, converted to and from
 * the calendar by integer arithmetic. FormatSettings is the shared state: its separators are read
 * at each call, and ConvertToDate swaps its date pattern for the length of one call.
 */
#include "syslib/numtext.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "syslib/liberror.h"

namespace nv {

TFormatSettings FormatSettings;

namespace {

// |x| as decimal digits: digits[0, point) are the integer part, the rest the
// fraction (point may be negative or beyond the digits). No leading or
// trailing zeros; empty digits mean zero.
struct TDecimal {
  std::string digits;
  // 123.45 is "12345" with point 3, 1200 is "12" with point 4, and 0.00123 is "123" with point -2.
  int point = 0;
};

// The decimal digits of ax > 0: 15 significant digits, or, with exact, the
// shortest digits that read back as ax. Where 15 digits read back, the
// shortest digits are those 15 without their trailing zeros, so both forms
// agree on every such value.
TDecimal ToDecimal15(double ax, bool exact = false) {
  TDecimal d;
  // Zero has no first significant digit, so it keeps the empty form with point 0 instead of taking
  // an exponent from the text.
  if (ax == 0) return d;
  char buf[64];
  // Scientific form puts one digit before the point, so a precision of 14 gives 15 significant
  // digits.
  const auto res = exact ? std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific)
                         : std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 14);
  const std::string s(buf, res.ptr);
  const std::size_t e = s.find('e');
  // The shortest form of a one-digit value has no point ("5e-05").
  d.digits = s.substr(0, 1) + (s[1] == '.' ? s.substr(2, e - 2) : std::string());
  // The exponent counts from the first digit, while point counts the digits before the separator,
  // hence the 1 added: 123.45 prints as 1.2345e+02 and gets point 3.
  d.point = std::atoi(s.c_str() + e + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void RoundDecimal(TDecimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // A negative keep puts the last kept place more than one position left of the first digit, so
  // the value is below half a unit there: 0.0009 at two decimals has point -3, keep -1, and
  // becomes zero. With keep 0 the first digit still decides: 0.006 at two decimals becomes 0.01.
  if (keep < 0) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    // The carry ran through nothing but nines, so the number gains a digit in front: 9.996 cut to
    // three digits turns from "999" to "1000" with point 2, which the trimming below reduces to
    // "1", meaning 10.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[i];
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Keeps the single form of zero, empty digits with point 0, that the callers test for.
  if (d.digits.empty()) d.point = 0;
}

std::string NonFinite(double x) {
  if (std::isnan(x)) return "NAN";
  return x > 0 ? "INF" : "-INF";
}

std::string GeneralFloat(double x, char sep, bool exact = false) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (x == 0) return "0";
  const TDecimal d = ToDecimal15(std::fabs(x), exact);
  const int exponent = d.point - 1;
  const int len = static_cast<int>(d.digits.size());
  std::string s = x < 0 ? "-" : "";
  // The exponent is that of the first digit: 0.0001 has -4 and stays fixed, 1E15 has 15 and is
  // written with "E".
  if (exponent >= -4 && exponent < 15) {
    if (d.point <= 0) {
      s += '0';
      s += sep;
      s.append(-d.point, '0');
      s += d.digits;
    } else {
      s += d.digits.substr(0, std::min(d.point, len));
      // Trailing zeros were stripped from the digits, so whole numbers get them back here: "12"
      // with point 4 becomes 1200.
      if (d.point > len) s.append(d.point - len, '0');
      if (len > d.point) {
        s += sep;
        s += d.digits.substr(d.point);
      }
    }
  } else {
    s += d.digits[0];
    if (len > 1) {
      s += sep;
      s += d.digits.substr(1);
    }
    s += 'E';
    if (exponent < 0) s += '-';
    s += std::to_string(std::abs(exponent));
  }
  return s;
}

// Counts control characters such as tab and line feed as blanks. The cast keeps bytes above 127
// from comparing as negative, and so as blank, where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sections of a FormatFloat pattern, split at ';' outside quotes.
std::vector<std::string> SplitSections(const std::string& format) {
  // Starting with one section means that sections[0] exists even for an empty pattern;
  // FormatFloatWith indexes it without a check.
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : format) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    // Quotes are copied along with the text they enclose, because FormatSection parses them again
    // to tell literals from placeholders.
    sections.back() += c;
  }
  return sections;
}

enum class TokKind { Literal, IntDigit, DecDigit, Point, Exponent };

struct TToken {
  TokKind kind;
  std::string text;  // literal text, or the exponent letter
  char ch = 0;       // '0' or '#' for digits, '+' or '-' for the exponent
  int expDigits = 0;
  int index = 0;  // position among the decimal placeholders
};

// Works in passes: split the pattern into tokens, count the placeholders, round the number to the
// decimals they allow, then write the tokens in order. With "#,##0.00" and 1234.5 there are four
// integer placeholders, one of them compulsory, and two compulsory decimals; the digits "1234" and
// "5" are padded to "1234" and "50" and come out as 1,234.50.
std::string FormatSection(const std::string& section, double x, bool withSign, char decimalSep,
                          char thousandSep) {
  std::vector<TToken> tokens;
  bool seen_point = false, thousands = false, scientific = false;
  int dec_placeholders = 0;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = section.find(c, i + 1);
      // An unclosed quote takes the rest of the section as literal text.
      const std::size_t stop = end == std::string::npos ? section.size() : end;
      tokens.push_back({TokKind::Literal, section.substr(i + 1, stop - i - 1)});
      i = stop;
    } else if (c == '0' || c == '#') {
      TToken t{seen_point ? TokKind::DecDigit : TokKind::IntDigit, "", c};
      if (seen_point) t.index = dec_placeholders++;
      tokens.push_back(t);
    } else if (c == '.') {
      if (!seen_point) tokens.push_back({TokKind::Point, ""});
      seen_point = true;
    } else if (c == ',') {
      thousands = true;
    } else if ((c == 'E' || c == 'e') && !scientific && i + 1 < section.size() &&
               (section[i + 1] == '+' || section[i + 1] == '-')) {
      TToken t{TokKind::Exponent, std::string(1, c), section[i + 1]};
      i += 1;
      while (i + 1 < section.size() && section[i + 1] == '0') {
        ++i;
        if (t.expDigits < 4) ++t.expDigits;
      }
      tokens.push_back(t);
      scientific = true;
    } else {
      tokens.push_back({TokKind::Literal, std::string(1, c)});
    }
  }

  int int_count = 0, min_int = 0, dec_max = 0, dec_min = 0;
  bool zero_seen = false;
  for (const TToken& t : tokens) {
    if (t.kind == TokKind::IntDigit) {
      ++int_count;
      if (t.ch == '0') zero_seen = true;
      // After the first '0' the '#' placeholders to its right count as compulsory too, so "#0##"
      // shows at least three integer digits.
      if (zero_seen) ++min_int;
    } else if (t.kind == TokKind::DecDigit) {
      ++dec_max;
      // The last '0' sets the minimum, which makes a '#' before it compulsory: "0.0#0" shows three
      // decimals.
      if (t.ch == '0') dec_min = dec_max;
    }
  }

  std::string int_digits, dec_digits;
  int exponent = 0;
  bool is_zero = true;
  TDecimal d = ToDecimal15(std::fabs(x));
  if (scientific) {
    int n_int = int_count;
    // A pattern with an exponent but no digit placeholder still needs one digit for its mantissa;
    // put_all_int writes it ahead of the exponent.
    if (n_int + dec_max == 0) n_int = 1;
    if (!d.digits.empty()) {
      RoundDecimal(d, n_int + dec_max);
      // Must follow the rounding, since a carry moves the point. With "0.00E+0", 12345 rounds to
      // "123" with point 5 and gives exponent 4, so 1.23E+4; 9.996 rounds to "1" with point 2 and
      // gives 1.00E+1.
      exponent = d.point - n_int;
      std::string all = d.digits;
      if (static_cast<int>(all.size()) < n_int) all.append(n_int - all.size(), '0');
      int_digits = all.substr(0, n_int);
      dec_digits = all.substr(n_int);
      is_zero = false;
    }
  } else {
    // Keeps the integer digits plus the decimals of the pattern. For small values the sum can be
    // zero or negative, which RoundDecimal handles.
    RoundDecimal(d, d.point + dec_max);
    is_zero = d.digits.empty();
    if (!is_zero) {
      const int len = static_cast<int>(d.digits.size());
      if (d.point > 0) {
        int_digits = d.digits.substr(0, std::min(d.point, len));
        if (d.point > len) int_digits.append(d.point - len, '0');
        if (len > d.point) dec_digits = d.digits.substr(d.point);
      } else {
        dec_digits = std::string(-d.point, '0') + d.digits;
      }
    }
  }
  // Compulsory digits missing from the number are filled with zeros, on the left here and on the
  // right for the decimals. Zero itself arrives with both strings empty, so "0.00" gets its text
  // from this padding.
  if (static_cast<int>(int_digits.size()) < min_int) int_digits.insert(0, min_int - int_digits.size(), '0');
  if (static_cast<int>(dec_digits.size()) < dec_min) dec_digits.append(dec_min - dec_digits.size(), '0');

  // A value that rounds to zero loses its minus sign: -0.001 under "0.00" gives 0.00.
  std::string out = withSign && x < 0 && !is_zero ? "-" : "";
  const int len = static_cast<int>(int_digits.size());
  auto put_int_digit = [&](int pos) {
    out += int_digits[pos];
    const int rest = len - 1 - pos;
    // Groups are counted by the digits still to come, so 1234567 gets a separator after the 1 (six
    // left) and after the 4 (three left).
    if (thousands && rest > 0 && rest % 3 == 0) out += thousandSep;
  };
  bool int_done = false;
  // Writes the integer digits that exceed the placeholders, once, before the first placeholder,
  // point or exponent. Under "0.00", 1234.5 has four digits for one placeholder: 123 is written
  // here and the 4 by the placeholder. For ".00" the whole integer part comes from here.
  auto put_all_int = [&]() {
    if (int_done) return;
    int_done = true;
    for (int i = 0; i < len - int_count; ++i) put_int_digit(i);
  };
  int int_index = 0;
  for (const TToken& t : tokens) {
    switch (t.kind) {
      case TokKind::Literal:
        out += t.text;
        break;
      case TokKind::IntDigit: {
        put_all_int();
        const int pos = len - int_count + int_index++;
        // A negative position is a '#' with no digit to show: for 5 under "##0" the positions are
        // -2, -1 and 0, and just the last writes.
        if (pos >= 0) put_int_digit(pos);
        break;
      }
      case TokKind::Point:
        put_all_int();
        // Without decimals the separator is dropped as well, so 3 under "0.##" gives 3 with
        // nothing after it.
        if (!dec_digits.empty()) out += decimalSep;
        break;
      case TokKind::DecDigit: {
        put_all_int();
        if (t.index < static_cast<int>(dec_digits.size())) out += dec_digits[t.index];
        break;
      }
      case TokKind::Exponent: {
        put_all_int();
        out += t.text;
        if (exponent < 0) {
          out += '-';
        } else if (t.ch == '+') {
          out += '+';
        }
        std::string e = std::to_string(std::abs(exponent));
        if (static_cast<int>(e.size()) < t.expDigits) e.insert(0, t.expDigits - e.size(), '0');
        out += e;
        break;
      }
    }
  }
  return out;
}

// Day number relative to 1 January 1970. Years are counted from March, which puts the leap day at
// the end of the year, and grouped in eras of 400 years or 146097 days. For 1 January 1970: year
// 1969, era 4, year of era 369, day of year 306, day of era 135080; 584388 + 135080 - 719468 = 0.
int DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Days between 30 December 1899 and 1 January 1970.
constexpr int kUnixEpochDays = 25569;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The year in UTC, so it can differ from the local year for some hours around New Year.
int CurrentYear() {
  const auto now = std::chrono::system_clock::now();
  const auto days = std::chrono::floor<std::chrono::days>(now);
  return static_cast<int>(std::chrono::year_month_day(days).year());
}

}  // namespace

std::string FloatToStr(double x) { return GeneralFloat(x, FormatSettings.DecimalSeparator); }

std::string FloatToStrDigits(double x, int digits) {
  if (digits < 1 || digits > 14 || !std::isfinite(x)) return FloatToStr(x);
  char buffer[48];
  // Rounds the exact binary value, unlike RoundDecimal, which sees 15 decimal digits: 0.15 lies
  // slightly below its decimal text, so one digit gives 0.1 here, while FormatFloat with "0.0"
  // gives 0.2.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, digits - 1);
  double rounded = x;
  // When rounding up passes the largest double, from_chars reports out of range and leaves rounded
  // at x.
  std::from_chars(buffer, written.ptr, rounded);
  return FloatToStr(rounded);
}

namespace {

std::string FormatFloatWith(const std::string& format, double x, char decimalSep, char thousandSep) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (format.empty()) return GeneralFloat(x, decimalSep);
  const std::vector<std::string> sections = SplitSections(format);
  std::string section = sections[0];
  bool with_sign = true;
  // The section is chosen by x before rounding, so a tiny negative value still takes the negative
  // one. That section carries its own sign marks, hence no automatic minus: -2.5 under "0.0;(0.0)"
  // gives (2.5).
  if (x < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    with_sign = false;
  } else if (x == 0 && sections.size() > 2 && !sections[2].empty()) {
    section = sections[2];
  }
  if (section.empty()) return GeneralFloat(x, decimalSep);
  return FormatSection(section, x, with_sign, decimalSep, thousandSep);
}

}  // namespace

std::string FormatFloat(const std::string& format, double x) {
  return FormatFloatWith(format, x, FormatSettings.DecimalSeparator, FormatSettings.ThousandSeparator);
}

std::string FormatFloatWithPoint(const std::string& format, double x) {
  return FormatFloatWith(format, x, '.', ',');
}

// Scans the text by hand because from_chars knows no separator but '.' and would also take words
// such as "inf". On failure value is left untouched.
bool TryStrToFloat(const std::string& text, double& value) {
  const std::string s = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string int_part, frac_part;
  while (i < s.size() && IsDigit(s[i])) int_part += s[i++];
  if (i < s.size() && s[i] == FormatSettings.DecimalSeparator) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) frac_part += s[i++];
  }
  // One side of the separator may be empty, as in "5." or ".5", but not both.
  if (int_part.empty() && frac_part.empty()) return false;
  std::string exp_part;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_part += s[i++];
    const std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) exp_part += s[i++];
    if (i == start) return false;
  }
  if (i != s.size()) return false;
  // Filling the empty sides gives from_chars one fixed layout: with ',' as separator, ",5E3"
  // becomes "0.5e3".
  const std::string canonical = (int_part.empty() ? "0" : int_part) + "." +
                                (frac_part.empty() ? "0" : frac_part) +
                                (exp_part.empty() ? "" : "e" + exp_part);
  double v = 0;
  const auto res = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is no number.
    if (exp_part.empty() || exp_part[0] != '-') return false;
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != canonical.data() + canonical.size()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

double StrToFloat(const std::string& text) {
  double v = 0;
  if (!TryStrToFloat(text, v)) throw EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

std::string IntToStr(long long value) { return std::to_string(value); }

bool TryStrToInt(const std::string& text, int& value) {
  const std::string s = Trim(text);
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars reads a minus sign but not a plus, so a leading plus is stepped over here.
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return false;
  int v = 0;
  const auto res = std::from_chars(first, last, v);
  // Rejects numbers outside the range of int as well as texts with something after the digits,
  // such as "12a".
  if (res.ec != std::errc() || res.ptr != last) return false;
  value = v;
  return true;
}

int StrToInt(const std::string& text) {
  int v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int days_in_month = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > days_in_month) return false;
  // Shifts the origin from 1970 to 30 December 1899: 1 January 1970 becomes 25569.
  date = DaysFromCivil(year, month, day) + kUnixEpochDays;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d = 0;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

// Inverse of DaysFromCivil, with the time of day cut off. 25569.75 gives z = 719468, era 4, day of
// era 135080, year of era 369, day of year 306 and month index 10 counted from March, hence 1
// January 1970.
void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  int z = static_cast<int>(std::trunc(date)) - kUnixEpochDays + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  // Takes out the leap days passed so far in the era, so that dividing by 365 gives the year even
  // on the last day of a leap year.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they get one added back.
  year = yoe + era * 400 + (month <= 2);
}

TDateTime StrToDate(const std::string& text) {
  const auto fail = [&]() { return EConvertError("'" + text + "' is not a valid date"); };
  std::string order;
  for (char c : FormatSettings.ShortDateFormat) {
    const char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Takes the first appearance of each letter, so "dd/mm/yyyy" gives "dmy"; a pattern lacking
    // one of the three falls back to that order.
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  if (order.size() != 3) order = "dmy";

  const std::string s = Trim(text);
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == FormatSettings.DateSeparator) {
      parts.emplace_back();
    } else if (IsDigit(c)) {
      parts.back() += c;
    } else {
      throw fail();
    }
  }
  if (parts.size() < 2 || parts.size() > 3) throw fail();
  for (const std::string& p : parts) {
    // The limit of four digits also keeps the atoi calls below within range.
    if (p.empty() || p.size() > 4) throw fail();
  }
  int year = CurrentYear(), month = 0, day = 0;
  // Stays at 4 when the year is missing, so the current year skips the century step below.
  std::size_t year_digits = 4;
  if (parts.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) {
      const int v = std::atoi(parts[i].c_str());
      if (order[i] == 'd') day = v;
      if (order[i] == 'm') month = v;
      if (order[i] == 'y') {
        year = v;
        year_digits = parts[i].size();
      }
    }
  } else {
    const int a = std::atoi(parts[0].c_str()), b = std::atoi(parts[1].c_str());
    if (order == "mdy" || order == "ymd") {
      month = a;
      day = b;
    } else {
      day = a;
      month = b;
    }
  }
  // Goes by the digits typed, not the value: "0025" stays year 25. If the current year were 2030,
  // the base would be 1980: 85 becomes 1985, while 25 becomes 1925, lies below the base and moves
  // to 2025.
  if (year_digits <= 2) {
    const int century_base = CurrentYear() - 50;
    year += century_base / 100 * 100;
    if (year < century_base) year += 100;
  }
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) throw fail();
  return date;
}

// Compares the fraction instead of adding 0.5 first, which could round up a value just under one
// half. Ties go upward for negatives too: 2.5 gives 3, -2.5 gives -2. The result must fit in long
// long.
long long RoundHalfUp(double x) {
  const double f = std::floor(x);
  return static_cast<long long>(f) + (x - f >= 0.5 ? 1 : 0);
}

std::string MakeFloatFormat(int digits, double x) {
  const double lower = digits <= 3 ? 0.1 : 0.01;
  const std::string fill = digits >= 0 ? std::string(digits, '0') : std::string(-digits, '#');
  const double ax = std::fabs(x);
  // Both limits are exclusive and tested before rounding: with three digits 1000 gives 1.000E+3,
  // but 999.9996 stays fixed and shows as 1000.000. The extra digit at four or more lets 0.05 stay
  // fixed as 0.0500.
  if (x == 0 || (lower < ax && ax < 1000)) return "##0." + fill;
  return "0." + fill + "E+";
}

std::string FormatNumber(int digits, double x) { return FormatFloat(MakeFloatFormat(digits, x), x); }

std::string FormatNumberShort(double x) { return FormatNumber(3, x); }

std::string FormatNumberText(const std::string& text, int digits) {
  if (text.empty()) return text;
  std::string t = text;
  const std::size_t p = t.rfind('.');
  if (p != std::string::npos) t[p] = FormatSettings.DecimalSeparator;
  double v = 0;
  if (!TryStrToFloat(t, v)) return t;
  return FormatNumber(digits, v);
}

std::string FloatToStrWithPoint(double x) { return GeneralFloat(x, '.'); }

std::string FloatToStrExact(double x) { return GeneralFloat(x, '.', true); }

double StrWithPointToFloat(const std::string& text) {
  std::string t = text;
  const std::size_t p = t.find('.');
  // StrToFloat accepts just the configured separator, so the stored '.' is translated first. The
  // message of a failed conversion therefore quotes the translated text.
  if (p != std::string::npos) t[p] = FormatSettings.DecimalSeparator;
  return StrToFloat(t);
}

std::string ReplaceChar(const std::string& text, char from, char to) {
  std::string t = text;
  if (from != to) std::replace(t.begin(), t.end(), from, to);
  return t;
}

std::string DecimalSeparatorToPoint(const std::string& text) {
  return ReplaceChar(text, FormatSettings.DecimalSeparator, '.');
}

std::string PointToDecimalSeparator(const std::string& text) {
  return ReplaceChar(text, '.', FormatSettings.DecimalSeparator);
}

std::string ReplaceDelimiterBySpace(const std::string& text, char delimiter) {
  std::string t = Trim(text);
  // j runs over 1-based positions below the length: the last character is never examined.
  for (std::size_t j = 1; j < t.size(); ++j) {
    if (t[j - 1] != delimiter) continue;
    if (t[j] == ' ') {
      // The blank moves into the freed position, so going on to the next j passes over that blank.
      // With ';' as delimiter, "a;b; c;" becomes "a b c;".
      t.erase(j - 1, 1);
    } else {
      t[j - 1] = ' ';
    }
  }
  return t;
}

std::string ExtractFileTitle(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Cutting the folder first keeps a dot in a folder name from being taken for the extension:
  // "v1.2/report" gives "report".
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  const std::string ext = name.substr(dot);
  return name.substr(0, name.find(ext));
}

namespace {

std::string UnifyDateSeparators(const std::string& text) {
  for (char c : {'.', '/', '-'}) {
    // Replaces one kind of separator, the first found in the order '.', '/', '-'; a text mixing
    // kinds keeps the others.
    if (text.find(c) != std::string::npos) return ReplaceChar(text, c, FormatSettings.DateSeparator);
  }
  return text;
}

}  // namespace

TDateTime ConvertToDate(const std::string& text, const std::string& pattern) {
  LibErrorEnter("ConvertToDate");
  if (text.empty()) return 0;
  const std::string t = UnifyDateSeparators(text);
  struct TKeepFormat {
    std::string kept = FormatSettings.ShortDateFormat;
    // The destructor puts the user's pattern back on every way out, including an exception not
    // caught below. The object must be created before the pattern is overwritten, since that is
    // when it takes its copy.
    ~TKeepFormat() { FormatSettings.ShortDateFormat = kept; }
  } keep;
  FormatSettings.ShortDateFormat = UnifyDateSeparators(pattern);
  try {
    const TDateTime date = StrToDate(t);
    LibErrorCode = 0;
    return date;
  } catch (const EConvertError&) {
    LibErrorCode = 121;
    // Holds the text after its separators were unified, which may differ from what the caller
    // passed.
    LibErrorArgument = t;
    return 0;
  }
}

}  // namespace nv
