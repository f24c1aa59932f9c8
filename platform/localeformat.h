#pragma once
#include <QLocale>

namespace nv {

// Fills FormatSettings (syslib/numtext.h) from a locale: decimal, thousands and
// date separators and the short date pattern, as the number and date texts
// shown to the user follow them. A separator outside ASCII becomes its plain
// look-alike (no-break spaces a blank, a typographic apostrophe "'"). The
// pattern keeps the order and counts of day, month and year with the locale's
// one separator ("M/d/yy" gives "m/d/yy" and "/"); a pattern with a month name,
// other fields or no separator gives "dd/mm/yyyy" and "/".
void FillFormatSettings(const QLocale& locale = QLocale());

}  // namespace nv
