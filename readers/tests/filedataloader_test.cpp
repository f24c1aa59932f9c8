/*
 * Writes short texts to a temporary file, opens them with the one-column, two-column or N-column
 * reader and checks the lines, value texts, curves, time steps and column tables that come back.
 * Most cases go through Open, which sets the header and separator options before anything is read;
 * Text adds the call to GetDataText. The decimal separator is global state that one test changes,
 * so the fixture saves it first and puts it back afterwards.
 */
#include "readers/filedataloader.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "syslib/numtext.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TFileDataLoader;
using nv::TNColumnFileDataLoader;
using nv::TTwoColumnFileDataLoader;

struct TextReaders : ::testing::Test {
  // Restoring in the destructor also covers a test that a failed ASSERT ends early.
  ~TextReaders() override { nv::FormatSettings = saved; }

  // A reader of the given kind over a file with that text, set up as every
  // caller does.
  template <typename Reader = TFileDataLoader>
  std::unique_ptr<Reader> Open(const std::string& text, int headerRows = 1, bool skipLabel = false,
                               bool comma = false, bool reverse = false) {
    // Each call writes the same file name, so a second Open in one test replaces the text of the
    // first.
    auto reader = std::make_unique<Reader>(dir.WriteFile("curve.txt", text).string());
    // The header cases expect the number of dropped lines to depend on HeaderRows, so it is set
    // before SkipHeader runs.
    reader->HeaderRows = headerRows;
    reader->SkipHeader(skipLabel);
    reader->SetSkipFirstLine(false);
    reader->CommaSeparated = comma;
    reader->ReverseOrder = reverse;
    return reader;
  }

  template <typename Reader = TFileDataLoader>
  std::string Text(const std::string& text, int32_t* count = nullptr, bool comma = false,
                   bool reverse = false) {
    // Starts at -1 so that a reader that leaves the count alone is not mistaken for one that found
    // no values.
    int32_t n = -1;
    // One header row without the label flag drops nothing from text without a marker, so the first
    // line already counts as data.
    std::string values = Open<Reader>(text, 1, false, comma, reverse)->GetDataText(n);
    if (count) *count = n;
    return values;
  }

  nv::TFormatSettings saved = nv::FormatSettings;
  nvtest::TempDir dir;
};

TEST_F(TextReaders, SplitsLinesAtCrLfOrCrLf) {
  auto r = Open("a\rb\r\nc\n\nd\n");
  ASSERT_EQ(r->LineCount(), 5);
  EXPECT_EQ(r->GetLine(0), "a");
  EXPECT_EQ(r->GetLine(1), "b");
  EXPECT_EQ(r->GetLine(3), "");
  EXPECT_EQ(r->GetLine(4), "d");
  EXPECT_EQ(r->FindLine("c"), 2);
  EXPECT_EQ(r->FindLine("x"), -1);
  EXPECT_THROW(r->GetLine(5), std::out_of_range);
}

TEST_F(TextReaders, MissingFileRaisesTheOpenErrorNamingIt) {
  const std::string path = (dir.path() / "nowhere.txt").string();
  try {
    TFileDataLoader reader(path);
    FAIL();
  } catch (const nv::EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
}

TEST_F(TextReaders, FileWithTooManyLinesIsRefused) {
  // MaxLines breaks make exactly MaxLines empty lines; the unterminated "1" appended below is the
  // one line too many.
  const std::string lines(TFileDataLoader::MaxLines, '\n');
  EXPECT_EQ(TFileDataLoader(dir.WriteFile("max.txt", lines).string()).LineCount(),
            static_cast<int>(TFileDataLoader::MaxLines));
  EXPECT_THROW(TFileDataLoader(dir.WriteFile("over.txt", lines + "1").string()), nv::EFileDataError);
}

TEST_F(TextReaders, HeaderSkipping) {
  struct Case {
    const char* what;
    std::string text;
    int headerRows;
    bool skipLabel;
    const char* first;  // first remaining line
    int remaining;
  };
  const std::string plain = "h1\nh2\nh3\n1\n2\n";
  // A marker line wins over HeaderRows: everything above it goes, and the marker itself goes only
  // with the label flag. " Chn" also wins over a "#Data:" that stands earlier. Without a marker
  // the flag drops HeaderRows lines and its absence one fewer, so 3 rows leave "1" or "h3" first,
  // while 1 and 0 rows both leave "h1".
  const Case cases[] = {
      {"Chn line stays", "Title\nDate\n Chn   Counts\n1\n2\n", 1, false, " Chn   Counts", 3},
      {"Chn line with the label flag", "Title\nDate\n Chn   Counts\n1\n2\n", 1, true, "1", 2},
      {"Channel marker", "x\n Channel data\n5\n", 4, false, " Channel data", 2},
      {"Counts marker", "x\ny\n Counts\n5\n", 1, false, " Counts", 2},
      {"word markers need their blank", "Chn\nCounts\n5\n", 1, false, "Chn", 3},
      {"Chn before #Data:", "#Data:\nq\n Chn\n5\n", 1, false, " Chn", 2},
      {"#Data: first line goes", "#Data:\n1\n2\n", 1, false, "1", 2},
      {"#Data: and the label line", "#Data:\nlabels\n1\n2\n", 1, true, "1", 2},
      {"three header rows with the flag", plain, 3, true, "1", 2},
      {"three header rows without the flag", plain, 3, false, "h3", 3},
      {"one header row", plain, 1, false, "h1", 5},
      {"no header rows", plain, 0, false, "h1", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Open(c.text, c.headerRows, c.skipLabel);
    ASSERT_EQ(r->LineCount(), c.remaining);
    EXPECT_EQ(r->GetLine(0), c.first);
    EXPECT_EQ(r->SkipLabelLine, c.skipLabel);
  }
  // Both files are shorter than the header to be dropped: no line at all for one, two lines where
  // four should go for the other.
  EXPECT_THROW(Open("", 1, true), std::out_of_range);
  EXPECT_THROW(Open("a\nb\n", 5, false), std::out_of_range);
}

TEST_F(TextReaders, OneColumnTextTakesEveryNumber) {
  int32_t n;
  // Each number is followed by a blank, the last one too. Reversing works on the single numbers,
  // not on whole lines, as "1 2", "3" giving "3 2 1 " shows below.
  EXPECT_EQ(Text("10\n20\n30\n", &n, false, true), "30 20 10 ");
  EXPECT_EQ(n, 3);
  // Blanks and semicolons both separate, the exponent form is passed on as written, and a line
  // without digits adds nothing.
  EXPECT_EQ(Text("1 2\n\n 3;4 \n1.5E+03\nFin\n", &n), "1 2 3 4 1.5E+03 ");
  EXPECT_EQ(n, 5);
  EXPECT_EQ(Text("1 2\n3\n", &n, false, true), "3 2 1 ");
  EXPECT_EQ(Text("1,2,3\n", &n, true), "1 2 3 ");
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Text("", &n), "");
  EXPECT_EQ(n, 0);
}

TEST_F(TextReaders, TwoAndNColumnTextTakeTheValueColumn) {
  int32_t n;
  // The line without digits is left out of the count as well as the text.
  EXPECT_EQ(Text<TTwoColumnFileDataLoader>("0.1 5\nno digits\n0.2 7\n", &n), "5 7 ");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Text<TTwoColumnFileDataLoader>("0.1,5\n", &n, true), "5 ");
  EXPECT_EQ(Text<TTwoColumnFileDataLoader>("0.1 5\n0.2 7\n", &n, false, true), "7 5 ");
  // A short row counts with the value 0, as in the curve form.
  EXPECT_EQ(Text<TTwoColumnFileDataLoader>("0.1\n0.2 7\n", &n), "0 7 ");
  EXPECT_EQ(n, 2);

  const std::string rows = "0 1 2 3\n1 4 5 6\n2 7 8\n";
  // ColumnOffset counts from 0 and includes the first column. The last row has no column 3, so
  // offset 3 gives it 0.
  for (auto [offset, expected] : {std::pair{0, "0 1 2 "}, {1, "1 4 7 "}, {3, "3 6 0 "}}) {
    auto r = Open<TNColumnFileDataLoader>(rows);
    r->ColumnOffset = offset;
    EXPECT_EQ(r->GetDataText(n), expected) << offset;
    EXPECT_EQ(n, 3);
  }
}

TEST_F(TextReaders, ValuesTextUsesThePointUnderEveryLocale) {
  nv::FormatSettings.DecimalSeparator = ',';
  // With a comma as the separator, 1,5 and 2.5 are both accepted and both come out with a point.
  // With a point as the separator, 1,5 is refused.
  EXPECT_EQ(Text<TTwoColumnFileDataLoader>("1 1,5\n2 2.5\n3 -1,5E-3\n"), "1.5 2.5 -1.5E-3 ");
  nv::FormatSettings.DecimalSeparator = '.';
  EXPECT_THROW(Text<TTwoColumnFileDataLoader>("1 1,5\n"), nv::EConvertError);
}

TEST_F(TextReaders, TokenThatIsNoNumberRefusesTheFileNamingItsLine) {
  struct Case {
    std::string text;
    const char* line;
  };
  const Case cases[] = {
      {"#\n\n1 2\nTime 5\n", "Line 4: "},
      {"1 2\n3 -\n", "Line 2: "},
      {"1 1.2.3\n", "Line 1: "},
      {"1 2\r\n2 3\r\n3 4-5\r\n", "Line 3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (int kind = 0; kind < 3; ++kind) {
      auto r = kind == 0   ? Open(c.text)
               : kind == 1 ? Open<TTwoColumnFileDataLoader>(c.text)
                           : std::unique_ptr<TFileDataLoader>(Open<TNColumnFileDataLoader>(c.text));
      // Offset 1 makes the N-column reader take the second number, the same value column as the
      // two-column reader.
      if (auto* n = dynamic_cast<TNColumnFileDataLoader*>(r.get())) n->ColumnOffset = 1;
      int32_t n;
      std::vector<double> x, y;
      try {
        r->GetDataText(n);
        ADD_FAILURE() << "no error, reader " << kind;
      } catch (const nv::EConvertError& e) {
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // line number.
        EXPECT_EQ(std::string(e.what()).rfind(c.line, 0), 0u) << e.what();
      }
      if (kind > 0) {
        EXPECT_THROW(r->ReadCurve(n, x, y), nv::EConvertError);
      }
    }
  }
}

TEST_F(TextReaders, ColumnTextsInOnePassEqualTheTextOfEachOffset) {
  const std::string file = "0 1.5 2 3\n1 4 5\n\n2 7 8.25 9e1\n";
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    int32_t count = -1;
    // The range is half open: offsets 1 to 4 give four texts, offset k at index k - 1. Offset 4
    // lies beyond every row of the file.
    const std::vector<std::string> texts =
        Open<TNColumnFileDataLoader>(file, 1, false, false, reverse)->GetColumnTexts(1, 5, count);
    ASSERT_EQ(texts.size(), 4u);
    for (int32_t k = 1; k < 5; ++k) {
      auto reader = Open<TNColumnFileDataLoader>(file, 1, false, false, reverse);
      reader->ColumnOffset = k;
      int32_t n = -1;
      EXPECT_EQ(texts[static_cast<size_t>(k - 1)], reader->GetDataText(n)) << k;
      EXPECT_EQ(count, n);
    }
  }
  int32_t count = 0;
  // Only column 2 is asked for, yet the bad token in column 1 still refuses the file.
  EXPECT_THROW(Open<TNColumnFileDataLoader>("0 1 2\n1 e 3\n")->GetColumnTexts(2, 3, count),
               nv::EConvertError);
}

TEST_F(TextReaders, CurveForms) {
  int32_t n;
  std::vector<double> x, y;
  Open("5 6\n\n7\nwords\n")->ReadCurve(n, x, y);
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(x.empty());
  // The array has one element per line of the file, four here, and n says how many are filled.
  // Only the first number of a line is taken, so the 6 is ignored.
  EXPECT_EQ(y, (std::vector<double>{5, 7, 0, 0}));

  Open<TTwoColumnFileDataLoader>("0.1 5\n0.2\n\n0.3 9 1\n", 1, false, false, true)->ReadCurve(n, x, y);
  EXPECT_EQ(n, 3);
  // Reversing moves only the three filled rows; the spare zero stays at the end. The row without a
  // second number keeps its x and gets y = 0.
  EXPECT_EQ(x, (std::vector<double>{0.3, 0.2, 0.1, 0}));
  EXPECT_EQ(y, (std::vector<double>{9, 0, 5, 0}));

  auto r = Open<TNColumnFileDataLoader>("0 1 2 3\n1 4 5\n");
  r->ColumnOffset = 3;
  r->ReadCurve(n, x, y);
  EXPECT_EQ(y, (std::vector<double>{3, 0}));
  // The same reader can be read again after its offset changes; offset 0 returns the first column
  // as y.
  r->ColumnOffset = 0;
  r->ReadCurve(n, x, y);
  EXPECT_EQ(y, (std::vector<double>{0, 1}));
}

TEST_F(TextReaders, TimeStepFromTheFirstColumn) {
  // Two rows are too few for a step and give 0; three rows are enough.
  EXPECT_EQ(Open<TTwoColumnFileDataLoader>("0.5 1\n0.75 2\n")->GetTimeStep(), 0);
  EXPECT_EQ(Open<TTwoColumnFileDataLoader>("0.5 1\n0.75 2\n1 3\n")->GetTimeStep(), 0.25);
  // The gaps in file order are 0.5, 0.25 and 0.25, so the first gap is not the answer here, and
  // the step stays positive although the order is reversed.
  EXPECT_EQ(Open<TTwoColumnFileDataLoader>("0 1\n0.5 2\n0.75 2\n1 3\n", 1, false, false, true)->GetTimeStep(),
            0.25);
  EXPECT_EQ(Open<TTwoColumnFileDataLoader>("0,1\n2,2\n4,3\n", 1, false, true)->GetTimeStep(), 2);
}

TEST_F(TextReaders, ColumnsAndTheirCount) {
  auto r = Open<TNColumnFileDataLoader>("t a b c\n0 1 2 3\n1 4 5\n\n2 7 8 9\n");
  EXPECT_EQ(r->GetColumnsCount(), 4);
  int32_t rows, columns;
  std::vector<std::vector<double>> data;
  r->ReadColumns(rows, columns, data);
  EXPECT_EQ(rows, 3);
  ASSERT_EQ(columns, 4);
  // The table is indexed by column, then row. Each column has five elements for the five lines of
  // the file, of which the first three are filled; the label line and the blank line give no row.
  EXPECT_EQ(data[0], (std::vector<double>{0, 1, 2, 0, 0}));
  EXPECT_EQ(data[3], (std::vector<double>{3, 0, 9, 0, 0}));

  // A single line is not enough to count columns.
  EXPECT_THROW(Open<TNColumnFileDataLoader>("1 2\n")->GetColumnsCount(), std::out_of_range);
  std::string wide = "0\n";
  // The loop runs to MaxColumns inclusive, which makes one number more than the limit.
  for (int i = 0; i <= TFileDataLoader::MaxColumns; ++i) wide += "1 ";
  EXPECT_THROW(Open<TNColumnFileDataLoader>(wide + "\n")->ReadColumns(rows, columns, data),
               nv::EFileDataError);
}

}  // namespace
