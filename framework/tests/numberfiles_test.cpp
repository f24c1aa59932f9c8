/*
 * Checks how numbers are read and written through nv::IFile and nv::OFile, then the loaders that
 * draw counts from such sources. The text handed to either class decides where the numbers live:
 * in these cases text with an equals sign is held in memory and other text is a path.
 * TIntensityFGLoader adds up one number from each of its lines per step, and TLoader advances six
 * such groups together, so one line that fails stops the whole load. Some cases change the global
 * nv::FormatSettings and put it back through DecimalSeparator.
 */
#include "framework/numberfiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/storednodes.h"
#include "syslib/numtext.h"
#include "testsupport/datasetfixtures.h"
#include "testsupport/tempdir.h"

namespace {

// A group line in the form the stored-experiment text keeps it.
nv::TSourceCurve Line(const std::string& text) { return nv::SourceCurveFromLine(text); }

std::vector<double> ReadAll(nv::IFile& f, int limit = 20) {
  // The limit ends the loop for input whose AtEnd stays false, such as a file stuck at text that
  // is no number, so a test fails instead of hanging. AtEnd is asked before each read, which is
  // why a trailing line break still yields one more 0.
  std::vector<double> out;
  while (!f.AtEnd() && limit-- > 0) out.push_back(f.ReadDouble());
  return out;
}

std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets the global separator for one scope. saved takes the old character before the constructor
// body overwrites it, and the destructor puts it back even when an ASSERT leaves the test early.
struct DecimalSeparator {
  explicit DecimalSeparator(char c) : saved(nv::FormatSettings.DecimalSeparator) {
    nv::FormatSettings.DecimalSeparator = c;
  }
  ~DecimalSeparator() { nv::FormatSettings.DecimalSeparator = saved; }
  char saved;
};

TEST(NumberFiles, InMemoryLinesLoseOnlyTrailingWhiteSpace) {
  struct Case {
    const char* line;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"12=1 2 3 ", {1, 2, 3}},
      {"12=1 2 30", {1, 2, 30}},  // no trailing blank: the last number is kept whole
      {"12=1.5 -2e3 0.25 \r\n", {1.5, -2000, 0.25}},
      {"12=7", {7}},
  };
  for (const Case& c : cases) {
    nv::IFile f(c.line);
    ASSERT_TRUE(f.IsOpen()) << c.line;
    EXPECT_TRUE(f.InMemory());
    EXPECT_EQ(ReadAll(f), c.expected) << c.line;
    // Rewind goes back to the first number after the equals sign: for "12=7" the next read is 7,
    // not 12.
    f.Rewind();
    EXPECT_EQ(f.ReadDouble(), c.expected.front()) << c.line;
  }
}

TEST(NumberFiles, InMemoryCountsReadTheSameUnderACommaSeparator) {
  DecimalSeparator comma(',');
  nv::IFile f("3=1.5 2.25 ");
  EXPECT_EQ(ReadAll(f), (std::vector<double>{1.5, 2.25}));
}

TEST(NumberFiles, LinesThatCannotBeOpened) {
  nvtest::TempDir dir;
  for (const std::string& name :
       {std::string("12="), std::string("12=   "), (dir.path() / "missing.txt").string()}) {
    nv::IFile f(name);
    EXPECT_FALSE(f.IsOpen()) << name;
  }
}

TEST(NumberFiles, TextFileEndsLikeFormattedInput) {
  nvtest::TempDir dir;
  const auto withBreak = dir.WriteFile("a.txt", "1 2 3\n");
  const auto withoutBreak = dir.WriteFile("b.txt", "1\t2\n3");
  nv::IFile a(withBreak.string());
  ASSERT_TRUE(a.IsOpen());
  EXPECT_FALSE(a.InMemory());
  // The line break after the last number costs one further reading of 0.
  EXPECT_EQ(ReadAll(a), (std::vector<double>{1, 2, 3, 0}));
  nv::IFile b(withoutBreak.string());
  EXPECT_EQ(ReadAll(b), (std::vector<double>{1, 2, 3}));
  // b has been read to its end, so Rewind has to clear the end state as well as move back to the
  // 1.
  b.Rewind();
  EXPECT_FALSE(b.AtEnd());
  EXPECT_EQ(b.ReadDouble(), 1.0);
}

TEST(NumberFiles, FileNumbersUsePointWhateverTheUserSeparator) {
  DecimalSeparator comma(',');
  nvtest::TempDir dir;
  const auto path = dir.WriteFile("c.txt", "1.5 -2.5e-1 +4 ");
  nv::IFile f(path.string());
  EXPECT_EQ(ReadAll(f), (std::vector<double>{1.5, -0.25, 4, 0}));
}

TEST(NumberFiles, TextThatIsNoNumberStopsTheFileAtZero) {
  nvtest::TempDir dir;
  const auto path = dir.WriteFile("d.txt", "5 abc 6\n");
  nv::IFile f(path.string());
  EXPECT_EQ(f.ReadDouble(), 5.0);
  // Reading stays at "abc": each call gives 0, the 6 is not reached and AtEnd stays false.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.ReadDouble(), 0.0);
  EXPECT_FALSE(f.AtEnd());
}

// Counts that are no finite number stop the load with the file or observation
// and the place named; letters elsewhere stay separators or end the file.
TEST(NumberFiles, ValuesThatAreNoFiniteNumberAreRefused) {
  nvtest::TempDir dir;
  // Files report which number failed; lines in memory report a character, counted from 1 after the
  // equals sign. In "1 2 nan 4" the n is character 5; in "3 -Infinity" the minus is character 3
  // and the reported 4 is the letter after it.
  const struct {
    std::string name;
    const char* message;
  } cases[] = {
      {dir.WriteFile("inf.txt", "1 2 inf 4").string(),
       "inf.txt\" holds a value that is not a finite number as its number 3."},
      {dir.WriteFile("nan.txt", "1 NaN").string(), "as its number 2."},
      {dir.WriteFile("neg.txt", "-infinity").string(), "as its number 1."},
      {dir.WriteFile("big.txt", "5 1e999").string(), "as its number 2."},
      {"17=1 2 nan 4", "observation 17 hold a value that is not a number at character 5."},
      {"17=3 -Infinity", "at character 4."},
  };
  for (const auto& c : cases) {
    nv::IFile f(c.name);
    try {
      ReadAll(f);
      ADD_FAILURE() << "read " << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A tiny value is 0, as formatted input reads it.
  nv::IFile tiny(dir.WriteFile("tiny.txt", "1e-999 2").string());
  EXPECT_EQ(ReadAll(tiny), (std::vector<double>{0, 2}));
  // A data source reading such a file fails its load with that message.
  nv::TLoader loader({{nvtest::FileLine(dir.WriteFile("g.txt", "1 2 nan").string())}, {}, {}, {}, {}, {}});
  // Opening does not look for bad values, so Ok is true and the nan shows when the loop steps to
  // it.
  ASSERT_TRUE(loader.Ok);
  loader.Start();
  EXPECT_THROW(while (!loader.AtEnd()) loader.Next(), std::runtime_error);
}

TEST(NumberFiles, OFileWritesSixSignificantDigitsAndCrLf) {
  DecimalSeparator comma(',');
  nvtest::TempDir dir;
  const auto path = dir.path() / "out.txt";
  {
    // The inner scope destroys f, which writes out its buffer before FileBytes reads the file.
    nv::OFile f(path.string());
    ASSERT_TRUE(f.IsOpen());
    for (double x : {1.0, 0.1, 123456.0, 1234567.0, 0.0001, 0.00001, -2.5, 1.0 / 3.0}) f << x << ' ';
    f << "\n" << std::string() << std::string("end");
  }
  EXPECT_EQ(FileBytes(path), "1 0.1 123456 1.23457e+06 0.0001 1e-05 -2.5 0.333333 \r\nend");
}

TEST(NumberFiles, CloseReportsAnExportThatCouldNotBeWritten) {
  // A short text fails only when the buffer is written out at closing; a long one already while writing.
  for (const std::size_t length : {std::size_t{10}, std::size_t{1} << 20}) {
    SCOPED_TRACE(length);
    // /dev/full can be opened, but writing to it fails with a full-disk error.
    nv::OFile f("/dev/full");
    ASSERT_TRUE(f.IsOpen());
    f << std::string(length, '1');
    try {
      f.Close();
      ADD_FAILURE() << "no error reported";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
    }
    // A Close that throws still leaves the file closed.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_NO_THROW(f.Close());  // already closed
  }
  {
    nv::OFile quiet("/dev/full");  // not closed explicitly: the destructor closes without throwing
    quiet << "lost";
  }
  nvtest::TempDir dir;
  const auto path = dir.path() / "out.txt";
  nv::OFile f(path.string());
  f << 1.5 << "\n";
  EXPECT_NO_THROW(f.Close());
  EXPECT_EQ(FileBytes(path), "1.5\r\n");
  nv::OFile memory("x=");
  memory << 2.0;
  EXPECT_NO_THROW(memory.Close());
  EXPECT_EQ(memory.MemoryText(), "2");
}

TEST(NumberFiles, OFileWithEqualsSignWritesOnlyToMemory) {
  nvtest::TempDir dir;
  const auto cwd = std::filesystem::current_path();
  // A file named x= made by mistake would land in this empty directory and show in the is_empty
  // check below.
  std::filesystem::current_path(dir.path());
  {
    nv::OFile f("x=");
    ASSERT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.InMemory());
    f << 2.5 << ' ' << 3.0;
    EXPECT_EQ(f.MemoryText(), "2.5 3");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  std::filesystem::current_path(cwd);
}

TEST(NumberFiles, GroupSumsItsLinesAndStopsAtTheShortest) {
  nv::TIntensityFGLoader group({Line("7=1 2 3 "), Line("8=10 20 30 40 50 ")});
  ASSERT_TRUE(group.Ok);
  std::vector<double> values;
  // The steps give 1+10, 2+20 and 3+30; the first line then ends the group, so 40 and 50 are not
  // used.
  while (!group.AtEnd()) {
    group.ReadNext();
    values.push_back(group.Value);
  }
  EXPECT_EQ(values, (std::vector<double>{11, 22, 33}));
}

TEST(NumberFiles, GroupFailsAtTheFirstLineThatCannotBeOpened) {
  nv::TIntensityFGLoader group({Line("7=1 2 "), Line("8="), Line("9=1 ")});
  EXPECT_FALSE(group.Ok);
  // The line opened before the failing one is dropped too, so no half-filled group remains.
  EXPECT_TRUE(group.Files.empty());
  EXPECT_EQ(group.FailedLine, "8=");
}

TEST(NumberFiles, LoaderReadsSixGroupsInStep) {
  // Places 0, 2 and 5 feed CompoundMain, InstrumentalMain and BackgroundAdd; the other three
  // groups stay empty.
  std::vector<std::vector<nv::TSourceCurve>> groups(6);
  groups[0] = {Line("1=1 2 3 ")};
  groups[2] = {Line("2=10 20 30 ")};
  groups[5] = {Line("3=5 6 7 8 ")};
  nv::TLoader loader(groups);
  ASSERT_TRUE(loader.Ok);
  EXPECT_FALSE(loader.AllEmpty());
  loader.Start();
  EXPECT_EQ(loader.CompoundMain, 0.0);
  loader.Next();
  EXPECT_EQ(loader.CompoundMain, 1.0);
  EXPECT_EQ(loader.InstrumentalMain, 10.0);
  EXPECT_EQ(loader.BackgroundAdd, 5.0);
  EXPECT_EQ(loader.CompoundAdd, 0.0);  // an empty group contributes 0
  loader.Next();
  loader.Next();
  // Groups 0 and 2 are used up after three steps, which ends the load although group 5 still holds
  // an 8.
  EXPECT_TRUE(loader.AtEnd());
  loader.Next();  // at the end: nothing is read
  EXPECT_EQ(loader.BackgroundAdd, 7.0);
  loader.Start();
  loader.Next();
  EXPECT_EQ(loader.CompoundMain, 1.0);

  nv::TLoader empty(std::vector<std::vector<nv::TSourceCurve>>(6));
  EXPECT_TRUE(empty.AllEmpty());
  // With no lines at all the loader is at its end at once, so a loop on AtEnd does not spin.
  EXPECT_TRUE(empty.AtEnd());

  groups[3] = {Line("4=1 "), Line("missing-file-of-counts.txt")};
  nv::TLoader failed(groups);
  EXPECT_FALSE(failed.Ok);
  EXPECT_TRUE(failed.Groups.empty());
  EXPECT_EQ(failed.FailedLine, "missing-file-of-counts.txt");
}

}  // namespace
