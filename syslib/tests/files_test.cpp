/*
 * Checks the file writer and reader on real files in a temporary directory, together with the
 * checksum, the error reports and the version look-up. What was written is read back by
 * independent means and compared byte for byte. Failures land in the shared FilesError and as
 * boxes in the recording host, so the tests look at both the code and the number of boxes.
 */
#include "syslib/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "syslib/fileversion.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "nvversion.h"

namespace {

// Binary mode keeps "\r\n" as two bytes. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Files : public ::testing::Test {
 protected:
  // Both objects are global: a separator or an error code left behind would reach the next test.
  void TearDown() override {
    nv::FormatSettings = nv::TFormatSettings();
    nv::FilesError.Clear();
  }
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
};

TEST_F(Files, TextAndBinaryModes) {
  nv::FormatSettings.DecimalSeparator = ',';  // exports keep '.'
  const auto path = dir.path() / "out.txt";
  {
    // The writer lives in a block of its own, so its destructor has to bring the buffered bytes to
    // the file before it is read back.
    nv::WFile f;
    f.SetFileName(path.string());
    f.Open();
    ASSERT_TRUE(f.IsOpen());
    // An unsigned char goes out as the character 'A', not as the number 65.
    f << std::int32_t{42} << " " << 1.5 << std::string("\r\n") << static_cast<unsigned char>('A') << 'B';
    f.NumberFormat = "0.000";
    f << 2.0;
    f.WriteString("");
    // From here values go out as their raw bytes: four for the integer, eight for the double, one
    // for the character.
    f.TextMode = false;
    f << std::int32_t{42} << 1.0 << 'C';
  }
  const std::string data = ReadAll(path);
  const double one = 1.0;
  // The length 4 is given because the literal holds zero bytes, at which a plain conversion would
  // stop. The low byte of 42 (0x2A) comes first.
  const std::string expected = std::string("42 1.5\r\nAB2.000") + std::string("\x2A\0\0\0", 4) +
                               std::string(reinterpret_cast<const char*>(&one), 8) + "C";
  EXPECT_EQ(data, expected);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Files, OverwriteAndAppend) {
  const auto path = dir.WriteFile("a.txt", "old");
  nv::WFile f;
  f.Overwrite = false;
  f.SetFileName(path.string());
  f.Open();
  f << "+new";
  f.Close();
  EXPECT_EQ(ReadAll(path), "old+new");

  // Appending to a file that does not exist creates it.
  f.SetFileName((dir.path() / "missing.txt").string());
  f.Open();
  f << "x";
  f.Close();
  EXPECT_EQ(ReadAll(dir.path() / "missing.txt"), "x");

  f.Overwrite = true;
  f.SetFileName(path.string());
  f.Open();
  f << "y";
  // The length is asked before Close(), so a byte still in the buffer has to count.
  EXPECT_EQ(f.GetLength(), 1);
  f.Close();
  EXPECT_EQ(ReadAll(path), "y");
}

TEST_F(Files, SetFileNameClosesOnlyForANewName) {
  const auto path = dir.path() / "n.txt";
  nv::WFile f;
  f.SetFileName(path.string());
  f.Open();
  f.SetFileName(path.string());
  EXPECT_TRUE(f.IsOpen());
  f.SetFileName((dir.path() / "other.txt").string());
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(Files, FailuresShowTheFirstBoxOnly) {
  nv::WFile f;
  f.SetFileName((dir.path() / "no" / "such" / "dir.txt").string());
  f.Open();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(nv::FilesError.Code, 107);
  ASSERT_EQ(host.boxes.size(), 1u);
  const std::string& text = host.boxes[0].text;
  // Only the start and the end are compared, as the source file and line reported between them may
  // change.
  EXPECT_EQ(text.rfind("Debug info:\r\nFile = (", 0), 0u);
  const std::string tail = "Error in function \"WFile::Open()\".\r\n\r\nUndefined error.";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  // Writing without an open file changes the code from 107 to 113 but adds no second box.
  f << "lost" << 1.0;
  EXPECT_EQ(nv::FilesError.Code, 113);
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(f.GetLength(), -1);
}

TEST_F(Files, FullDiskIsReportedOnce) {
  // This Linux device opens normally but fails each write with "no space left", so the error may
  // not show until the buffer is written out.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  nv::WFile f;
  f.SetFileName("/dev/full");
  f.Open();
  ASSERT_TRUE(f.IsOpen());
  for (int i = 0; i < 10; ++i) f << "export line that the disk cannot take\r\n";
  EXPECT_FALSE(f.Close());
  EXPECT_EQ(nv::FilesError.Code, 110);
  EXPECT_EQ(host.boxes.size(), 1u);

  nv::WFile flushed;
  flushed.SetFileName("/dev/full");
  flushed.Open();
  flushed << "line\r\n";
  // A new writer reports its own first failure, which brings the count to two.
  EXPECT_FALSE(flushed.Flush());
  EXPECT_EQ(nv::FilesError.Code, 110);
  EXPECT_EQ(host.boxes.size(), 2u);

  // Unbuffered, the write itself fails.
  f.BufferMode = 3;
  // Opening again lets the same object report once more: the write of "x" adds the third box and
  // that of "y" none.
  f.Open();
  f << "x";
  EXPECT_EQ(nv::FilesError.Code, 110);
  f << "y";
  EXPECT_EQ(host.boxes.size(), 3u);
}

TEST_F(Files, ReadTextWithTerminator) {
  std::string content = "head\r\nsecond line\r\nx";
  // The explicit length keeps the zero byte in the content.
  content += std::string("\0z", 2);
  const auto path = dir.WriteFile("in.txt", content);
  nv::RFile f;
  f.UseCRC = true;
  f.OpenFile(path.string());
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.GetLength(), static_cast<long long>(content.size()));
  EXPECT_EQ(f.ReadText(100, "\r\n"), "head");
  EXPECT_EQ(f.ReadText(100, "\r\n"), "second line");
  // The zero byte comes back as 0x14, so the text has no early end.
  EXPECT_EQ(f.ReadText(100), "x\x14z");
  EXPECT_EQ(f.ReadText(100), "");
  // Every byte went into the checksum once.
  nv::TCRC64 whole;
  // The checksum is taken over the bytes as they are in the file, with the line ends that ReadText
  // drops and the zero byte it replaces.
  EXPECT_EQ(f.CRC().Value(), whole.Update(content.data(), content.size()));

  char buf[4];
  f.Close();
  EXPECT_EQ(f.ReadData(buf, 4), 0u);
  EXPECT_EQ(nv::FilesError.Code, 113);
}

TEST_F(Files, ChecksumOfWrittenBytes) {
  nv::WFile f;
  f.UseCRC = true;
  f.SetFileName((dir.path() / "c.bin").string());
  f.Open();
  f << "1234"
    << "56789";
  // The value is that of "123456789" in one piece, so the two writes continue one checksum. It is
  // complete before the file is closed.
  EXPECT_EQ(f.CRC().Value(), 0x66A2364420E6C605ULL);
}

TEST_F(Files, Versions) {
  // This path is the running test program itself, which has to carry the version it was built
  // with. A file without one, or a missing file, gives -1.
  EXPECT_EQ(nv::GetFileMajorVersion("/proc/self/exe"), NV_VERSION_MAJOR);
  EXPECT_EQ(nv::GetFileMinorVersion("/proc/self/exe"), NV_VERSION_MINOR);
  EXPECT_EQ(nv::GetFileReleaseVersion("/proc/self/exe"), NV_VERSION_PATCH);
  const auto plain = dir.WriteFile("plain.txt", "no version here");
  EXPECT_EQ(nv::GetFileMajorVersion(plain.string()), -1);
  EXPECT_EQ(nv::GetFileMinorVersion((dir.path() / "missing").string()), -1);
}

}  // namespace
