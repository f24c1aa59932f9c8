/*
 * Checks that FillFormatSettings carries a QLocale's separators and short date pattern into the
 * global nv::FormatSettings, and that StrToDate then reads a date written in that pattern. Because
 * the settings are global, the fixture puts the defaults back after the test.
 */
#include "platform/localeformat.h"

#include <gtest/gtest.h>

#include "syslib/numtext.h"

namespace {

class LocaleFormat : public ::testing::Test {
 protected:
  void TearDown() override { nv::FormatSettings = nv::TFormatSettings(); }
};

TEST_F(LocaleFormat, FillsSeparatorsAndShortDatePattern) {
  struct Case {
    const char* locale;
    char decimal;
    char thousands;
    char dateSeparator;
    const char* pattern;
    const char* date;  // 3 July 2005 as the pattern writes it
  };
  const Case cases[] = {
      {"C", '.', ',', '/', "dd/mm/yyyy", "03/07/2005"},  {"en_US", '.', ',', '/', "m/d/yy", "7/3/05"},
      {"de_DE", ',', '.', '.', "dd.mm.yy", "03.07.05"},  {"fr_FR", ',', ' ', '/', "dd/mm/yyyy", "03/07/2005"},
      {"de_CH", '.', '\'', '.', "dd.mm.yy", "03.07.05"}, {"pl_PL", ',', ' ', '.', "d.mm.yyyy", "3.07.2005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // The '?' values make a field that FillFormatSettings leaves alone fail its comparison;
    // otherwise the '/' left by the "C" row would also satisfy "en_US".
    nv::FormatSettings = nv::TFormatSettings{'?', '?', '?', "?"};
    nv::FillFormatSettings(QLocale(c.locale));
    EXPECT_EQ(nv::FormatSettings.DecimalSeparator, c.decimal);
    EXPECT_EQ(nv::FormatSettings.ThousandSeparator, c.thousands);
    EXPECT_EQ(nv::FormatSettings.DateSeparator, c.dateSeparator);
    EXPECT_EQ(nv::FormatSettings.ShortDateFormat, c.pattern);
    EXPECT_EQ(nv::StrToDate(c.date), nv::EncodeDate(2005, 7, 3));
  }
}

}  // namespace
