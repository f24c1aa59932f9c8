#pragma once
#include <optional>
#include <string>
#include <vector>

namespace nv {

// Stored curve texts ("memos"): numbers separated by blanks or other non-number
// characters. Newer memos write "." as decimal point, old ones ","; both read
// the same whatever FormatSettings holds.

// The numbers of a memo in order. Tokens are those of TStringDataLoader (runs of
// digits, signs, points, commas and exponent letters); a token with one "," and
// no "." reads the "," as the point. Raises EConvertError naming the first token
// that is no number (both separators, two commas, a lone sign, a value beyond the
// range of double, or a word for a value that is no finite number: "nan", "inf",
// "infinity") and its character position (1-based); nothing is returned then.
std::vector<double> ReadCurveMemo(const std::string& text);

// The numbers of a memo written back with "." (FloatToStrWithPoint), each
// followed by one blank: the form of stored nodes. Raises as ReadCurveMemo.
std::string CurveMemoWithPoint(const std::string& text);
// Numbers in that form.
std::string CurveMemoText(const std::vector<double>& values);

// One number as a stored text holds it: "." (or, in old rows, ",") as decimal
// separator, exponent allowed, surrounding blanks ignored; none for an empty
// text and for one that is no number.
std::optional<double> ReadStoredNumber(const std::string& text);

}  // namespace nv
