/*
 * Checks the conversions between numbers, dates and text, which take their separators and date
 * layout from the global nv::FormatSettings. Tables pair inputs with expected results, and some
 * tests then switch to the comma. The WithPoint and Exact forms write a point whatever the
 * settings say, while the display forms follow them. Parsers throw nv::EConvertError on bad text,
 * except ConvertToDate, which returns 0 and sets the LibError code.
 */
#include "syslib/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "syslib/liberror.h"

namespace {

// Sets the separators for one test and puts the defaults back afterwards.
class NumText : public ::testing::Test {
 protected:
  void TearDown() override { nv::FormatSettings = nv::TFormatSettings(); }
  static void UseComma() {
    // Both change together, because the default thousand separator is the comma and would clash
    // with the new decimal separator.
    nv::FormatSettings.DecimalSeparator = ',';
    nv::FormatSettings.ThousandSeparator = '.';
  }
};

// Fifteen significant digits are kept. Fixed notation holds up to 15 integer digits, so 1e15
// already switches to an exponent; on the small side 0.00012 is still fixed and 0.00001 is not.
TEST_F(NumText, FloatToStrGeneralForm) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-2, "-2"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1E-5"},
      {-1.5e-7, "-1.5E-7"},
      {1e300, "1E300"},
      {9.9999999999999999, "10"},
  };
  for (const Case& c : cases) EXPECT_EQ(nv::FloatToStr(c.x), c.text) << c.x;
  UseComma();
  EXPECT_EQ(nv::FloatToStr(1.5), "1,5");
  EXPECT_EQ(nv::FloatToStr(2.5e-9), "2,5E-9");
}

// Rounding to fewer digits hides the noise of single precision. Large numbers stay in fixed
// notation with zeros filled in, so 123456789 at six digits reads 123457000, and 9.99996 at four
// carries over to 10.
TEST_F(NumText, FloatToStrAtADisplayPrecision) {
  struct Case {
    double x;
    int digits;
    const char* text;
  } cases[] = {
      {static_cast<double>(0.02f), 6, "0.02"},  // 0.0199999995529652 as a file holds it
      {static_cast<double>(0.128f), 6, "0.128"},
      {0.0123456789, 6, "0.0123457"},
      {123456789.0, 6, "123457000"},
      {-1.5e-9, 4, "-1.5E-9"},
      {9.99996, 4, "10"},
      {0, 6, "0"},
      {1.0 / 3, 0, "0.333333333333333"},  // no precision: FloatToStr
      {1.0 / 3, 15, "0.333333333333333"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nv::FloatToStrDigits(c.x, c.digits), c.text) << c.x << ", " << c.digits;
  UseComma();
  EXPECT_EQ(nv::FloatToStrDigits(static_cast<double>(0.02f), 6), "0,02");
}

TEST_F(NumText, FormatFloatPatterns) {
  // 1.005 is stored slightly below its decimal value, so rounding the binary number would give
  // 1.00; rounding its 15-digit decimal text gives 1.01. A result that rounds to zero loses its
  // minus sign. Rounding can raise the exponent: 9.9996 becomes 1.000E+1, not 10.000E+0.
  struct Case {
    const char* format;
    double x;
    const char* text;
  } cases[] = {
      {"0.00", 1.005, "1.01"},  // rounded half up on its 15 significant digits
      {"0.00", 0.125, "0.13"},
      {"0.00", -0.001, "0.00"},
      {"0.00", -1.5, "-1.50"},
      {"#.##", 0.5, ".5"},
      {"0.##", 2, "2"},
      {"0.##", 2.1, "2.1"},
      {"000", 7, "007"},
      {"#", 0, ""},
      {"0", 12345.6, "12346"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999, "999"},
      {"#,##0", -1000, "-1,000"},
      {"0.000E+", 1000, "1.000E+3"},
      {"0.000E+", 0.05, "5.000E-2"},
      {"0.000E+", 0, "0.000E+0"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E-00", 12345, "1.23E04"},
      {"0.00e-0", 0.00012345, "1.23e-4"},
      {"00.00E+00", 1234, "12.34E+02"},
      {"0.000E+", 9.9996, "1.000E+1"},
      {"0.0;(0.0)", -2.25, "(2.3)"},
      {"0.0;(0.0);\"zero\"", 0, "zero"},
      {"0.0;;\"zero\"", -1, "-1.0"},
      {"\"x=\"0.0' s'", 3, "x=3.0 s"},
      {"", 0.1, "0.1"},
  };
  // Sections separated by semicolons serve positive, negative and zero values. A filled negative
  // section gets no automatic minus, an empty one falls back to the first section with a minus,
  // and an empty format means the general form.
  for (const Case& c : cases) EXPECT_EQ(nv::FormatFloat(c.format, c.x), c.text) << c.format << " " << c.x;
}

TEST_F(NumText, FormatFloatUsesSeparatorsOfTheSettings) {
  UseComma();
  // Comma and point in a pattern are fixed symbols; only the output takes its characters from the
  // settings.
  EXPECT_EQ(nv::FormatFloat("#,##0.00", 1234567.891), "1.234.567,89");
  EXPECT_EQ(nv::FormatFloat("0.000E+", 1000), "1,000E+3");
}

TEST_F(NumText, FormatNumber) {
  // A positive digit count fixes the decimals, a negative one is an upper bound without trailing
  // zeros: 12.5 with -3 stays 12.5. The lower limit for fixed notation moves with the count, so
  // 0.05 is 5.000E-2 with 3 digits but 0.0500 with 4.
  struct Case {
    int digits;
    double x;
    const char* text;
  } cases[] = {
      {3, 0, "0.000"},          {3, 0.5, "0.500"},   {3, 999.9994, "999.999"}, {3, 1000, "1.000E+3"},
      {3, 0.05, "5.000E-2"},    {3, -0.5, "-0.500"}, {4, 0.05, "0.0500"},      {4, 0.005, "5.0000E-3"},
      {-3, 12.5, "12.5"},       {-3, 0.05, "5E-2"},  {-3, 0.25, "0.25"},       {0, 12.5, "13"},
      {2, 1e-300, "1.00E-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(nv::FormatNumber(c.digits, c.x), c.text) << c.digits << " " << c.x;
  EXPECT_EQ(nv::MakeFloatFormat(3, 0.5), "##0.000");
  EXPECT_EQ(nv::MakeFloatFormat(-2, 5000), "0.##E+");
  EXPECT_EQ(nv::FormatNumberShort(2), "2.000");
}

TEST_F(NumText, PointTextsUnderCommaLocale) {
  UseComma();
  EXPECT_EQ(nv::FloatToStrWithPoint(1.5), "1.5");
  EXPECT_EQ(nv::FloatToStrWithPoint(-2.5e-9), "-2.5E-9");
  EXPECT_DOUBLE_EQ(nv::StrWithPointToFloat("1.5"), 1.5);
  EXPECT_EQ(nv::FormatNumber(2, 1.5), "1,50");
  EXPECT_EQ(nv::DecimalSeparatorToPoint("1,5;2,5"), "1.5;2.5");
  EXPECT_EQ(nv::PointToDecimalSeparator("1.5;2.5"), "1,5;2,5");
  EXPECT_EQ(nv::FormatNumberText("2.25", 1), "2,3");
  // Text that is no number is not refused; only its last point becomes the decimal separator.
  EXPECT_EQ(nv::FormatNumberText("a.b.c", 1), "a.b,c");
  EXPECT_EQ(nv::FormatNumberText("", 1), "");
  EXPECT_THROW(nv::StrWithPointToFloat(""), nv::EConvertError);
  EXPECT_THROW(nv::StrWithPointToFloat("1.5x"), nv::EConvertError);
}

TEST_F(NumText, StoredTextsRoundTripExactly) {
  for (double x : {0.1, 1.0 / 3, 123.456, -7.25e-12, 6.02214076e23}) {
    const double back = nv::StrWithPointToFloat(nv::FloatToStrWithPoint(x));
    // The 15-digit text is close but not bit-exact: rounding costs up to 5e-15 of the value,
    // within the 1e-14 allowed.
    EXPECT_NEAR(back, x, std::abs(x) * 1e-14) << x;
  }
}

// The exact form keeps the 15-digit text where it reads back unchanged and
// otherwise adds the digits that make it read back to the same bits, under
// either decimal separator.
TEST_F(NumText, ExactStoredTextsReadBackToTheSameBits) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {{0.8, "0.8"},
                        {1.7e308, "1.7E308"},
                        {1e-5, "1E-5"},
                        {0.1 + 0.2, "0.30000000000000004"},
                        {1.0 / 3, "0.3333333333333333"},
                        {-2.0 / 3, "-0.6666666666666666"},
                        {123456789012345678.0, "1.2345678901234568E17"}};
  for (const Case& c : cases) EXPECT_EQ(nv::FloatToStrExact(c.x), c.text) << c.x;
  std::mt19937_64 random(7);
  // The comma run has to come last, since UseComma stays in force until TearDown.
  for (bool comma : {false, true}) {
    if (comma) UseComma();
    for (int i = 0; i < 2000; ++i) {
      const double x = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                                  std::uniform_int_distribution<int>(-60, 60)(random));
      const double back = nv::StrWithPointToFloat(nv::FloatToStrExact(x));
      // Comparing bytes is stricter than ==, which treats 0 and -0 as equal.
      ASSERT_EQ(std::memcmp(&back, &x, sizeof x), 0) << nv::FloatToStrExact(x);
    }
  }
}

TEST_F(NumText, StrToFloat) {
  struct Case {
    const char* text;
    double value;
  } good[] = {
      {"1.5", 1.5},  {" -2 ", -2},      {"+3", 3}, {".5", 0.5},   {"5.", 5},
      {"1e3", 1000}, {"1.5E-2", 0.015}, {"-0", 0}, {"1e-400", 0},
  };
  for (const Case& c : good) EXPECT_DOUBLE_EQ(nv::StrToFloat(c.text), c.value) << c.text;
  // A value too large for a double is an error, while 1e-400 above quietly becomes 0. Hexadecimal
  // and nan are refused although strtod would accept them.
  for (const char* bad :
       {"", " ", "e", "1-2", "1,5", "1.5.2", "1e", "1e+", "--1", "0x10", "1e400", "nan", "1 2"}) {
    EXPECT_THROW(nv::StrToFloat(bad), nv::EConvertError) << bad;
  }
  UseComma();
  EXPECT_DOUBLE_EQ(nv::StrToFloat("1,5"), 1.5);
  EXPECT_THROW(nv::StrToFloat("1.5"), nv::EConvertError);
}

TEST_F(NumText, IntegerTexts) {
  EXPECT_EQ(nv::StrToInt(" 42 "), 42);
  EXPECT_EQ(nv::StrToInt("-7"), -7);
  EXPECT_EQ(nv::StrToInt("+7"), 7);
  for (const char* bad : {"", "4.2", "x", "99999999999", "++1"})
    EXPECT_THROW(nv::StrToInt(bad), nv::EConvertError);
  EXPECT_EQ(nv::IntToStr(-12), "-12");
}

TEST_F(NumText, RoundHalfUp) {
  EXPECT_EQ(nv::RoundHalfUp(2.5), 3);
  EXPECT_EQ(nv::RoundHalfUp(2.49), 2);
  // Ties go towards plus infinity, as in floor(x + 0.5): -2.5 gives floor(-2) = -2 and -2.51 gives
  // floor(-2.01) = -3.
  EXPECT_EQ(nv::RoundHalfUp(-2.5), -2);
  EXPECT_EQ(nv::RoundHalfUp(-2.51), -3);
  EXPECT_EQ(nv::RoundHalfUp(0), 0);
}

TEST_F(NumText, Dates) {
  // Dates count days, with 30 December 1899 as day 0; DecodeDate below ignores the fraction of a
  // day.
  EXPECT_DOUBLE_EQ(nv::EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(nv::EncodeDate(2000, 1, 1), 36526);
  int y = 0, m = 0, d = 0;
  nv::DecodeDate(36526.75, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000101);
  EXPECT_THROW(nv::EncodeDate(1999, 2, 29), nv::EConvertError);
  EXPECT_NO_THROW(nv::EncodeDate(2000, 2, 29));

  // ShortDateFormat decides the order of the parts; a yy in it still accepts a four-digit year.
  nv::FormatSettings.ShortDateFormat = "dd/mm/yyyy";
  EXPECT_DOUBLE_EQ(nv::StrToDate("25/12/1998"), nv::EncodeDate(1998, 12, 25));
  nv::FormatSettings.ShortDateFormat = "m/d/yy";
  EXPECT_DOUBLE_EQ(nv::StrToDate("12/25/1998"), nv::EncodeDate(1998, 12, 25));
  nv::FormatSettings.ShortDateFormat = "yyyy-mm-dd";
  nv::FormatSettings.DateSeparator = '-';
  EXPECT_DOUBLE_EQ(nv::StrToDate("1998-12-25"), nv::EncodeDate(1998, 12, 25));
  for (const char* bad : {"", "1998/12/25", "1998-13-01", "x-1-2", "1-2-3-4"}) {
    EXPECT_THROW(nv::StrToDate(bad), nv::EConvertError) << bad;
  }
}

TEST_F(NumText, ConvertToDate) {
  for (char separator : {'/', '.', '-'}) {
    nv::FormatSettings.DateSeparator = separator;
    // Each of the three separators is accepted in the text, whichever of them the settings or the
    // format string use.
    for (const char* text : {"25.12.1998", "25/12/1998", "25-12-1998"}) {
      EXPECT_DOUBLE_EQ(nv::ConvertToDate(text, "dd/mm/yy"), nv::EncodeDate(1998, 12, 25)) << text;
      EXPECT_EQ(nv::LibErrorCode, 0);
    }
  }
  nv::FormatSettings.DateSeparator = '/';
  const std::string kept = nv::FormatSettings.ShortDateFormat;
  EXPECT_DOUBLE_EQ(nv::ConvertToDate("31-02-1999", "dd-mm-yyyy"), 0);
  EXPECT_EQ(nv::LibErrorCode, 121);
  EXPECT_EQ(nv::LibErrorRoutine, "ConvertToDate");
  EXPECT_EQ(nv::GetLibErrorMessage(false, true), "Cannot convert '31/02/1999' to Date.");
  // The format passed in must not remain in the global settings, even when the conversion fails.
  EXPECT_EQ(nv::FormatSettings.ShortDateFormat, kept);

  EXPECT_DOUBLE_EQ(nv::ConvertToDate("12-25-1998", "mm.dd.yyyy"), nv::EncodeDate(1998, 12, 25));
  EXPECT_DOUBLE_EQ(nv::ConvertToDate("", "dd/mm/yy"), 0);
  // 0 is also the valid date of day 0, so only the code tells a failure; empty text gives 1, not
  // 121.
  EXPECT_EQ(nv::LibErrorCode, 1);
}

TEST_F(NumText, ImportTextHelpers) {
  // A delimiter followed by a blank becomes one space, and a delimiter at the very end stays.
  EXPECT_EQ(nv::ReplaceDelimiterBySpace("1; 2;3;", ';'), "1 2 3;");
  EXPECT_EQ(nv::ReplaceDelimiterBySpace("  1,2  ", ','), "1 2");
  EXPECT_EQ(nv::ReplaceDelimiterBySpace("", ','), "");
  EXPECT_EQ(nv::ExtractFileTitle("/data/run/a.txt"), "a");
  EXPECT_EQ(nv::ExtractFileTitle("/data/report.txt.txt"), "report");
  EXPECT_EQ(nv::ExtractFileTitle("/data/noext"), "noext");
  EXPECT_EQ(nv::ReplaceChar("a-b-c", '-', '+'), "a+b+c");
  EXPECT_EQ(nv::ReplaceChar("a-b", '-', '-'), "a-b");
}

}  // namespace
