/*
 * Runs short texts through the delimited-text parser and compares the table row by row, then
 * pushes it past its column limit and points the loader at a path that does not exist.
 */
#include "readers/delimitedtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/filedataloader.h"

namespace {

TEST(DelimitedText, QuotesSeparatorsLineBreaksAndCleaning) {
  // The third column is blank in every row, so four columns become three; the short row c is
  // filled up with empty cells.
  const nv::TTextTable t =
      nv::ParseDelimitedText("a\t\"x\ty\"\t\t\"say \"\"hi\"\"\"\r\n\t\t\t\nb\t1\t\t2\rc", '\t');
  ASSERT_EQ(t.size(), 3u);                                                 // the blank line is dropped
  EXPECT_EQ(t[0], (std::vector<std::string>{"a", "x\ty", "say \"hi\""}));  // the blank column is dropped
  EXPECT_EQ(t[1], (std::vector<std::string>{"b", "1", "2"}));
  EXPECT_EQ(t[2], (std::vector<std::string>{"c", "", ""}));
  EXPECT_EQ(nv::ParseDelimitedText("a;b\n", ';').front(), (std::vector<std::string>{"a", "b"}));
}

TEST(DelimitedText, LimitsAndMissingFiles) {
  std::string wide(static_cast<size_t>(nv::TFileDataLoader::MaxColumns) + 1, '\t');
  // MaxColumns + 1 tabs separate MaxColumns + 2 cells, and both end cells hold text.
  wide = "x" + wide + "y";
  try {
    nv::ParseDelimitedText(wide, '\t');
    FAIL() << "no error";
  } catch (const nv::EFileDataError& e) {
    EXPECT_NE(std::string(e.what()).find("4096"), std::string::npos) << e.what();
  }
  EXPECT_THROW(nv::LoadDelimitedText("/nonexistent/file.txt", '\t'), nv::EFOpenError);
}

}  // namespace
