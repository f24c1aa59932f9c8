/*
 * Checks nv::TStringDataLoader, which walks a text in either direction and returns the numbers it
 * finds as values or as text. A read that finds nothing returns 0 or an empty string and sets
 * Empty; a token taken for a number that cannot be converted throws.
 */
#include "syslib/stringdataloader.h"

#include <gtest/gtest.h>

#include "syslib/numtext.h"

namespace {

TEST(StringDataLoader, ReadsValuesForwards) {
  nv::TStringDataLoader r("1.5e3 ;-2 7");
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 1500);
  EXPECT_DOUBLE_EQ(r.GetNextValue(), -2);
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 7);
  EXPECT_FALSE(r.Empty);
  // Empty turns true on the failed read, not on the last good one, so a returned 0 is data only
  // while Empty is false.
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 0);
  EXPECT_TRUE(r.Empty);
}

TEST(StringDataLoader, TokenThatIsNoNumberRaises) {
  // The e in Time counts as an exponent letter, so the word is taken for a number.
  nv::TStringDataLoader r("Time: 1");
  EXPECT_THROW(r.GetNextValue(), nv::EConvertError);
  nv::TStringDataLoader r2("1-2");
  EXPECT_THROW(r2.GetNextValue(), nv::EConvertError);
  // Without the exponent letters the word is skipped.
  nv::TStringDataLoader r3("Time: 1");
  r3.UseExponent = false;
  EXPECT_DOUBLE_EQ(r3.GetNextValue(), 1);
}

TEST(StringDataLoader, LengthLeavesOutTrailingBlanks) {
  nv::TStringDataLoader r("3 4  \r\n ");
  EXPECT_EQ(r.Length(), 3);
  r.GetNextValue();
  EXPECT_FALSE(r.IsEnd());
  r.GetNextValue();
  EXPECT_TRUE(r.IsEnd());
  nv::TStringDataLoader empty("");
  EXPECT_TRUE(empty.IsEnd());
}

TEST(StringDataLoader, PointsFollowTheDecimalSeparator) {
  nv::FormatSettings.DecimalSeparator = ',';
  nv::TStringDataLoader r("1.5 2,5");
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 1.5);
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 2.5);
  // This test has no fixture, so it restores the global settings itself; r2 then runs with the
  // point.
  nv::FormatSettings = nv::TFormatSettings();
  nv::TStringDataLoader r2("2,5");
  EXPECT_THROW(r2.GetNextValue(), nv::EConvertError);
}

TEST(StringDataLoader, ReadsTextsBothWays) {
  nv::TStringDataLoader r("a 12 b 34");
  EXPECT_EQ(r.GetNextNumberText(), "12");
  EXPECT_EQ(r.GetNextNumberText(), "34");
  EXPECT_EQ(r.GetNextNumberText(), "");
  EXPECT_TRUE(r.Empty);
  r.Last();
  EXPECT_EQ(r.GetPrevNumberText(), "34");
  EXPECT_FALSE(r.Empty);
  EXPECT_EQ(r.GetPrevNumberText(), "12");
  EXPECT_EQ(r.GetPrevNumberText(), "");
  EXPECT_TRUE(r.Empty);
  EXPECT_TRUE(r.IsBegin());
}

TEST(StringDataLoader, SetAndAddText) {
  nv::TStringDataLoader r("1");
  r.GetNextValue();
  r.GetNextValue();
  EXPECT_TRUE(r.Empty);
  r.SetText("5 6");
  EXPECT_FALSE(r.Empty);
  // Positions count from 1; SetText goes back there, while AddText below keeps the place already
  // reached.
  EXPECT_EQ(r.Position(), 1);
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 5);
  r.AddText(" 7");
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 6);
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 7);
  r.First();
  EXPECT_DOUBLE_EQ(r.GetNextValue(), 5);
}

}  // namespace
