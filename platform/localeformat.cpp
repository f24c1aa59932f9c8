#include "platform/localeformat.h"

#include <QString>
#include <string>

#include "syslib/numtext.h"

namespace nv {

namespace {

// A separator as one ASCII character; fallback when it has no plain form.
char PlainSeparator(const QString& separator, char fallback) {
  if (separator.size() != 1) return fallback;
  const QChar c = separator.front();
  if (c.unicode() < 0x80) return static_cast<char>(c.unicode());
  if (c.isSpace()) return ' ';
  switch (c.unicode()) {
    case 0x2018:  // quotation marks and the modifier apostrophe used as group separators
    case 0x2019:
    case 0x02BC:
    case 0x02B9:
      return '\'';
    default:
      break;
  }
  const QString decomposed = QString(c).normalized(QString::NormalizationForm_KD);
  if (decomposed.size() == 1 && decomposed.front().unicode() < 0x80) {
    return static_cast<char>(decomposed.front().unicode());
  }
  return fallback;
}

struct TDatePattern {
  std::string format;
  char separator;
};

// Day, month and year fields of a Qt short date pattern with one separator
// between them; false for anything else.
bool ReadDatePattern(const QString& pattern, TDatePattern& out) {
  std::string format;
  QString separator;
  int fields = 0;
  int i = 0;
  const int n = pattern.size();
  while (i < n) {
    const QChar c = pattern[i];
    if (c == 'd' || c == 'M' || c == 'y') {
      int count = 0;
      while (i < n && pattern[i] == c) {
        ++count;
        ++i;
      }
      // More than two d or M letters name the weekday or the month.
      if (c != 'y' && count > 2) return false;
      if (fields > 0 && format.find(static_cast<char>(c.toLower().unicode())) != std::string::npos)
        return false;
      ++fields;
      format += std::string(count, static_cast<char>(c.toLower().unicode()));
      continue;
    }
    if (c.isLetter() || c == '\'') return false;
    QString gap;
    while (i < n && !pattern[i].isLetter() && pattern[i] != '\'') gap += pattern[i++];
    // A trailing gap ("dd.MM.yyyy.") is no separator between fields.
    if (i >= n) break;
    if (fields == 0) return false;
    const QString trimmed = gap.trimmed().isEmpty() ? gap.left(1) : gap.trimmed();
    if (trimmed.size() != 1) return false;
    if (!separator.isEmpty() && separator != trimmed) return false;
    separator = trimmed;
    format += '\x01';
  }
  if (fields != 3 || separator.isEmpty()) return false;
  const char plain = PlainSeparator(separator, 0);
  if (plain == 0 || plain == 'd' || plain == 'm' || plain == 'y') return false;
  for (char& ch : format) {
    if (ch == '\x01') ch = plain;
  }
  out = {format, plain};
  return true;
}

}  // namespace

void FillFormatSettings(const QLocale& locale) {
  FormatSettings.DecimalSeparator = PlainSeparator(locale.decimalPoint(), '.');
  FormatSettings.ThousandSeparator = PlainSeparator(locale.groupSeparator(), ',');
  TDatePattern date{"dd/mm/yyyy", '/'};
  ReadDatePattern(locale.dateFormat(QLocale::ShortFormat), date);
  FormatSettings.ShortDateFormat = date.format;
  FormatSettings.DateSeparator = date.separator;
}

}  // namespace nv
