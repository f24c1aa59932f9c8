/*
 * Checks that curve text gives the same numbers under either decimal separator, that its stored
 * form has points and a blank after each number, and that a token which is no number is refused
 * with its text and place. The tests change the global FormatSettings, which the fixture puts back
 * after each of them.
 */
#include "syslib/curvememo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syslib/numtext.h"

namespace {

class CurveMemo : public ::testing::Test {
 protected:
  void TearDown() override { nv::FormatSettings = nv::TFormatSettings(); }
};

TEST_F(CurveMemo, ReadsPointAndCommaWhateverTheDecimalSeparator) {
  struct Case {
    const char* text;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"1.5 2,5 3E+02 ", {1.5, 2.5, 300}},
      {"", {}},
      {"  \r\n ", {}},
      {"-1,25e-3\t+4\r\n.5", {-1.25e-3, 4, 0.5}},
      {"x=12,5; y=-7", {12.5, -7}},
  };
  // The separator must not matter: "1.5 2,5 3E+02 " gives 1.5, 2.5 and 300 in both rounds.
  for (const char separator : {'.', ','}) {
    nv::FormatSettings.DecimalSeparator = separator;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " with " + separator);
      EXPECT_EQ(nv::ReadCurveMemo(c.text), c.values);
    }
  }
}

TEST_F(CurveMemo, WritesStoredFormWithPoint) {
  nv::FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(nv::CurveMemoWithPoint("12,5 13,25 "), "12.5 13.25 ");
  EXPECT_EQ(nv::CurveMemoWithPoint("1E20\n-0,0001"), "1E20 -0.0001 ");
  EXPECT_EQ(nv::CurveMemoWithPoint(""), "");
}

TEST_F(CurveMemo, RefusesATokenThatIsNoNumberNamingItAndItsPlace) {
  struct Case {
    const char* text;
    const char* named;
  };
  const Case cases[] = {
      {"1 1,5,2 3", "'1,5,2' at position 3 "},
      {"1.2,3", "'1.2,3' at position 1 "},
      {"4 - 5", "'-' at position 3 "},
      {"1E999", "'1E999' at position 1 "},
      {"2 e", "'e' at position 3 "},
      {"1.2.3", "'1.2.3' at position 1 "},
      {"1-2", "'1-2' at position 1 "},
      {"+-1", "'+-1' at position 1 "},
      {"1 2 nan 4", "'nan' at position 5 "},
      {"1 Inf", "'Inf' at position 3 "},
      {"-infinity 3", "'infinity' at position 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      nv::ReadCurveMemo(c.text);
      ADD_FAILURE() << "read";
    } catch (const nv::EConvertError& e) {
      // The blank that ends each expected text keeps "position 3" from matching "position 30".
      // Positions are 1-based and point at the token named, so "-infinity" gives 2, the place
      // after the sign.
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_THROW(nv::CurveMemoWithPoint(c.text), nv::EConvertError);
  }
}

}  // namespace
