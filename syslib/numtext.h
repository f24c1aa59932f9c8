#pragma once
#include <stdexcept>
#include <string>

namespace nv {

// Separators and date pattern that number and date texts shown to the user
// follow. One record per process: programs fill it from the user's locale at
// start-up, tests set it directly. Texts the system stores (persistence nodes,
// curves, exports) use '.' whatever this record holds.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  // Letters d, m and y (any count) in the order the parts of a date are read.
  std::string ShortDateFormat = "dd/mm/yyyy";
};
extern TFormatSettings FormatSettings;

// A text that is no number (or date) of the expected form.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// General form: at most 15 significant digits, trailing zeros dropped; fixed
// notation for 1E-4 <= |x| < 1E15, else mantissa, "E", an optional "-" and the
// exponent without leading zeros. Decimal separator of FormatSettings.
std::string FloatToStr(double x);
// FloatToStr of x rounded to `digits` significant digits (1 to 14; other
// counts give FloatToStr): a number shown at its field's display precision.
std::string FloatToStrDigits(double x, int digits);

// Formats by a pattern of up to three sections "positive;negative;zero":
// '0' a digit always shown, '#' a digit shown when significant, '.' the place of
// the decimal separator (FormatSettings), ',' anywhere among the placeholders
// groups the integer digits by thousands, "E+", "E-", "e+", "e-" followed by up
// to four '0' the exponent (sign always, or only when negative) with that least
// number of digits; texts in '...' or "..." and other characters are copied.
// Values are rounded half away from zero on their 15 significant digits. An
// empty pattern gives FloatToStr.
std::string FormatFloat(const std::string& format, double x);
// FormatFloat for stored texts: '.' as decimal and ',' as thousands separator.
std::string FormatFloatWithPoint(const std::string& format, double x);

// Reads a number written with FormatSettings.DecimalSeparator: blanks around,
// a sign, digits with at most one separator, an optional exponent. Anything
// else, the empty text included, raises EConvertError.
double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, double& value);

std::string IntToStr(long long value);
// Decimal integer, blanks around allowed; raises EConvertError otherwise.
int StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, int& value);

// Dates. EncodeDate raises EConvertError for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
// Reads a date of two or three numbers separated by FormatSettings.DateSeparator
// in the order of FormatSettings.ShortDateFormat (a missing year is the current
// one; a year of up to two digits falls within fifty years of the current one).
// Raises EConvertError for anything else or a date that does not exist.
TDateTime StrToDate(const std::string& text);

// Nearest integer; a fraction of 0.5 or more rounds up, anything less down.
long long RoundHalfUp(double x);

// Display formatting. A FormatFloat pattern for x with `digits` decimals: '0'
// fill for digits >= 0, |digits| '#' for negative counts; fixed "##0." + fill
// when x is 0 or lower < |x| < 1000 (lower 0.1 for digits <= 3, else 0.01),
// else "0." + fill + "E+".
std::string MakeFloatFormat(int digits, double x);
std::string FormatNumber(int digits, double x);
std::string FormatNumberShort(double x);  // FormatNumber(3, x)
// A number held as text ('.' as separator) reformatted with FormatNumber; ""
// stays ""; a text that does not convert comes back with its last '.'
// replaced by the decimal separator. Never throws.
std::string FormatNumberText(const std::string& text, int digits);

// Stored texts: '.' as decimal separator whatever FormatSettings holds.
std::string FloatToStrWithPoint(double x);
// The same layout with as many digits as reading the text back needs to give x
// exactly: the 15 digits of FloatToStrWithPoint when they do, else up to 17.
// For persistence nodes, whose values must survive a save and a load unchanged.
std::string FloatToStrExact(double x);
// Raises EConvertError for a text that is no number (the empty text included).
double StrWithPointToFloat(const std::string& text);

std::string ReplaceChar(const std::string& text, char from, char to);
std::string DecimalSeparatorToPoint(const std::string& text);
std::string PointToDecimalSeparator(const std::string& text);

// Trims the text, then at every position but the last replaces the delimiter by
// a blank, or deletes it when a blank follows.
std::string ReplaceDelimiterBySpace(const std::string& text, char delimiter);
// The file name without folder, cut before the first occurrence of its
// extension's text ("report.txt.txt" gives "report").
std::string ExtractFileTitle(const std::string& path);

// Reads a date by a pattern such as "dd/mm/yy" (any of '.', '/', '-' as
// separator, in the text and the pattern alike). State routine "ConvertToDate":
// code 0 and the date on success; code 121 with the text and 0 on failure; an
// empty text returns 0 and leaves code 1.
TDateTime ConvertToDate(const std::string& text, const std::string& pattern);

}  // namespace nv
