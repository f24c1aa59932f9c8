/*
 * Builds PHD files in memory, writes them to a temporary directory and imports them into a sink
 * that keeps everything it is given. The tests then compare the stored rows, the data set fields,
 * the warning text and the message boxes, which a recording host collects. The order of imports
 * matters: the first accepted file posts the data set and fixes the channel count, and later files
 * have to fit it. A refused file adds no rows, and a refused first file leaves FirstFile set.
 */
#include "readers/iphdpqdata.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "readers/measurementsink.h"
#include "readers/tests/support/phdbuilder.h"
#include "readers/tests/support/phddamage.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nvtest::BuildPHD;
using nvtest::PHDContent;
using nvtest::PHDCurveContent;

// The data module's tables, in memory.
class MemorySink : public nv::TMeasurementSink {
 public:
  std::string DataSetDescription() override { return description; }
  double DataSetTimeStep() override { return timeStep; }
  void PostDataSetFields(const nv::TDataSetImportFields& fields) override {
    // Throws before anything is recorded, so a failed post leaves the sink as it was.
    if (failPost) throw std::runtime_error("Record locked by another user.");
    posted.push_back(fields);
    // The posted values are handed back as the data set's current ones; the resolution check of a
    // later file compares against this time step.
    description = fields.Description;
    timeStep = fields.TimeStep;
  }
  int32_t AppendObservation(const nv::TObservationRecord& record) override {
    rows.push_back(record);
    // Ids start at 101, so an id cannot be confused with a row's index or the row count.
    return static_cast<int32_t>(rows.size()) + 100;
  }
  void LinkObservation(int32_t id) override { links.push_back(id); }

  std::string description;
  double timeStep = 0;
  bool failPost = false;
  std::vector<nv::TDataSetImportFields> posted;
  std::vector<nv::TObservationRecord> rows;
  std::vector<int32_t> links;
};

struct PHDImport : ::testing::Test {
  // Takes the type before the polarization, while ImportFile takes the polarization first.
  bool Import(const PHDContent& content, const std::string& name = "x", const std::string& type = "Sample",
              const std::string& polarization = "Parallel") {
    return importer.ImportFile(dir.WriteFile(name + ".phd", BuildPHD(content)).string(), name, polarization,
                               type);
  }

  nvtest::TempDir dir;
  nvtest::RecordingHost host;
  // Has to stay above the importer: members are constructed in order of declaration, and the
  // importer is built from the sink.
  MemorySink sink;
  nv::TIPHDPQData importer{sink};
};

// Makes one curve of each list of counts and leaves the builder's defaults for all other fields.
PHDContent Curves(std::vector<std::vector<uint32_t>> counts) {
  PHDContent content;
  for (auto& c : counts) content.curveContents.push_back(nvtest::Curve(std::move(c)));
  return content;
}

TEST_F(PHDImport, ReadsEveryCurveAsOneRowAndSetsTheDataSet) {
  // The last nonzero count over all curves is the 9 in channel 4 of the second curve, so every
  // curve keeps four channels, even the third, which ends after two.
  PHDContent content = Curves({{0, 5, 7, 0, 0}, {1, 0, 0, 9, 0}, {2, 2, 0, 0, 0}});
  // Values that mean "not known" have to arrive as empty fields, not as numbers: this one empties
  // the second row's Range, the zero count rate its DetectionRate, and the negative acquisition
  // time the third row's Duration.
  content.curveContents[1].routingChannel = -1;
  content.curveContents[1].countRate = 0;
  content.curveContents[2].acquisitionTime = -1;
  sink.description = "old text";
  importer.FilesGroup = "run 7";

  ASSERT_TRUE(Import(content));
  EXPECT_TRUE(host.boxes.empty());

  ASSERT_EQ(sink.posted.size(), 1u);
  const nv::TDataSetImportFields& ds = sink.posted[0];
  ASSERT_TRUE(ds.ObservDate.has_value());
  int y, m, d;
  nv::DecodeDate(*ds.ObservDate, y, m, d);
  // Folds the date into one number, so a single comparison covers year, month and day.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20050703);
  // The file holds the resolution in single precision. Widened to double it is not equal to the
  // literal 0.016, hence the cast.
  EXPECT_EQ(ds.TimeStep, static_cast<double>(0.016f));
  EXPECT_EQ(ds.GroupName, "x");
  EXPECT_EQ(ds.Description.rfind("old text\nSample file setup info:\nIden: TCSPC Board 3 2.0\n", 0), 0u);
  EXPECT_NE(ds.Description.find("\nNumber of Curves: 3\nNumber of Boards: 1\n"), std::string::npos);
  // The resolution as the file holds it, a single-precision 0.016.
  EXPECT_NE(ds.Description.find("\nBoard No 1: TCSPC Board 3 2.0, resolution is 0.016\n"), std::string::npos);
  EXPECT_NE(ds.Description.find("\nScript Name: none\nBoard No 1"), std::string::npos);
  EXPECT_TRUE(ds.Description.ends_with("\nComment: calibration run"));
  EXPECT_FALSE(importer.FirstFile);

  ASSERT_EQ(sink.rows.size(), 3u);
  EXPECT_EQ(importer.ChannelCount, 4);
  EXPECT_EQ(importer.WarningText,
            "The number of nonzero channels in the Sample file \"x\" is 4. Its last channel is empty in "
            "every curve "
            "and was not stored: each curve of the import keeps 4 of 5 channels.");
  EXPECT_TRUE(importer.HasWarning);
  // A file with several curves numbers its rows from .001; a file with one curve keeps the plain
  // name.
  EXPECT_EQ(sink.rows[0].FileName, "x.001");
  EXPECT_EQ(sink.rows[2].FileName, "x.003");
  EXPECT_EQ(sink.rows[0].File, "0 5 7 0 ");
  EXPECT_EQ(sink.rows[1].File, "1 0 0 9 ");
  EXPECT_EQ(sink.rows[0].NumChannels, 4);
  EXPECT_EQ(sink.rows[0].FilesGroupName, "run 7");
  EXPECT_EQ(sink.rows[0].Type, "Sample");
  EXPECT_EQ(sink.rows[0].Polarization, "Parallel");
  EXPECT_EQ(sink.rows[0].StartTime, 1000.0);
  EXPECT_EQ(sink.rows[0].DetectionRate, 1200.0);
  EXPECT_EQ(sink.rows[0].Duration, 5000.0);
  EXPECT_EQ(sink.rows[0].Range, "Router: 0, Sync. devider: 8");
  EXPECT_FALSE(sink.rows[1].Range.has_value());
  EXPECT_FALSE(sink.rows[1].DetectionRate.has_value());
  EXPECT_FALSE(sink.rows[2].Duration.has_value());
  // Rows are linked only in single-file mode.
  EXPECT_TRUE(sink.links.empty());
  // Units count the rows written, one for each curve as long as curves are neither summed nor
  // averaged.
  EXPECT_EQ(importer.SampleUnits, 3);
}

TEST_F(PHDImport, SingleCurveKeepsTheNameAndTheLastBoardGivesTheTimeStep) {
  PHDContent content = Curves({{4, 3, 2, 1}});
  // Two boards with different resolutions show which one is used: the time step has to be the last
  // one, 0.032.
  content.resolutions = {0.004f, 0.032f};
  content.comment = "";
  sink.description = "kept";
  ASSERT_TRUE(Import(content, "decay"));
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0].FileName, "decay");
  EXPECT_EQ(sink.posted[0].TimeStep, static_cast<double>(0.032f));
  // No comment: only the line break is added.
  EXPECT_EQ(sink.posted[0].Description, "kept\n");
}

TEST_F(PHDImport, TextsWithoutTerminatingNulEndAtTheirWidth) {
  PHDContent content = Curves({{1}});
  // All three texts are longer than their fields, so no terminating nul fits. The identification
  // is cut to 16 characters, the version to 6 and the comment to 256. "2.0abc" still passes the
  // version check.
  content.ident = std::string(20, 'I');
  content.version = "2.0abcdef";
  content.comment = std::string(300, 'c');
  ASSERT_TRUE(Import(content));
  const std::string& text = sink.posted[0].Description;
  EXPECT_NE(text.find("\nIden: " + std::string(16, 'I') + " 2.0abc\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nComment: " + std::string(256, 'c')));
}

// Every refusal names the file and says what is wrong with it.
TEST_F(PHDImport, DamagedFilesAreRefusedWithTheirReasonAndNothingWritten) {
  // One importer takes the whole list, so each case also shows that the refusal before it left
  // nothing behind. The boxes are cleared for each case to let the count of one hold.
  for (const nvtest::PHDDamage& c : nvtest::PHDDamages("x.phd")) {
    SCOPED_TRACE(c.what);
    host.boxes.clear();
    const std::string path = dir.WriteFile("x.phd", c.bytes).string();
    EXPECT_FALSE(importer.ImportFile(path, "x", "Parallel", "Sample"));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(host.boxes[0].caption, c.caption);
    EXPECT_EQ(host.boxes[0].kind, nv::mkWarning);
    EXPECT_TRUE(sink.posted.empty());
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_TRUE(importer.FirstFile);
  }
}

TEST_F(PHDImport, FileThatCannotBeOpenedIsNamed) {
  EXPECT_FALSE(importer.ImportFile((dir.path() / "none.phd").string(), "none", "", "Sample"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "File 'none.phd' cannot be opened: No such file or directory.");
  EXPECT_EQ(host.boxes[0].caption, "File Read Error");
  EXPECT_TRUE(sink.posted.empty());
}

TEST_F(PHDImport, FirstFileFixesTheChannelCountForTheWholeImport) {
  // The last count of the first file is in channel 1000, that of the second in channel 2000. The
  // second is therefore cut to 1000 channels and loses the count at index 1999, which the warning
  // reports.
  std::vector<uint32_t> first(4096, 0), second(4096, 0);
  first[999] = 1;
  second[1999] = 1;
  second[5] = 3;
  ASSERT_TRUE(Import(Curves({first}), "a"));
  EXPECT_EQ(importer.ChannelCount, 1000);
  ASSERT_TRUE(Import(Curves({second}), "b", "Background", "Perpendicular"));
  EXPECT_EQ(sink.rows[1].NumChannels, 1000);
  EXPECT_EQ(sink.rows[1].File.size(), 2000u);  // 999 "0 " and one "3 "
  EXPECT_TRUE(importer.HasWarning);
  EXPECT_EQ(
      importer.WarningText,
      "The number of nonzero channels in the Sample file \"a\" is 1000. Its last 3096 channels are empty in "
      "every curve and were not stored: each curve of the import keeps 1000 of 4096 channels."
      "\nThe number of channels in the Background file \"b\" was truncated from 2000 to 1000.");
  // Only the first file posts the data set; the second adds a row and a line to the warning.
  EXPECT_EQ(sink.posted.size(), 1u);
  EXPECT_EQ(importer.BackgroundUnits, 1);
}

TEST_F(PHDImport, OtherResolutionInALaterFileIsRefused) {
  ASSERT_TRUE(Import(Curves({{1, 2}})));
  PHDContent other = Curves({{1, 2}});
  // The first file set the data set to 0.016 ns a channel. Rows of another resolution could not
  // share its time axis, so the file is refused and the row already stored stays.
  other.resolutions = {0.008f};
  EXPECT_FALSE(Import(other, "y"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Can not create a valid DataSet. The resolution of imported files is different: the file 'y.phd' "
            "has 0.008 ns a channel, the data set 0.016 ns.");
  EXPECT_EQ(host.boxes[0].caption, "File Read Error");
  EXPECT_EQ(sink.rows.size(), 1u);
}

TEST_F(PHDImport, NoBoardAsksForTheTimeStep) {
  PHDContent content = Curves({{1, 2}});
  // Without a board there is no resolution to read. The import still succeeds with a time step of
  // 1, and the box asks the user to enter the real one.
  content.resolutions.clear();
  ASSERT_TRUE(Import(content));
  EXPECT_EQ(sink.posted[0].TimeStep, 1.0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Could not read setup parameters. Please enter the field 'TimeStep' manually");
  EXPECT_EQ(host.boxes[0].caption, "File Error");
}

TEST_F(PHDImport, SummedAndAveragedCurves) {
  importer.BackgroundAction = nv::TICFDData::Averaged;
  importer.ScatterAction = nv::TICFDData::Summed;
  // The two curves become one row. The third channel is empty in both and is dropped, which fixes
  // the count at two channels for the scatter file below.
  ASSERT_TRUE(Import(Curves({{3, 1, 0}, {4, 0, 0}}), "bg", "Background", ""));
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0].FileName, "bg.averaged");
  EXPECT_EQ(sink.rows[0].File, "4 1 ");      // 3.5 rounds up, 0.5 rounds up
  EXPECT_EQ(sink.rows[0].Polarization, "");  // written even when empty
  // Averaging keeps the scale of one curve, so the correction stays 1.
  EXPECT_EQ(importer.ParBMCorrection, 1.0);

  // The first channel adds up to 3 + 4 + 4294967295 = 4294967302, which does not fit in 32 bits,
  // so the sum needs a wider type than the counts.
  ASSERT_TRUE(Import(Curves({{3, 1}, {4, 0}, {4294967295u, 0}}), "sc", "Scatter", "Perpendicular"));
  ASSERT_EQ(sink.rows.size(), 2u);
  EXPECT_EQ(sink.rows[1].FileName, "sc.summed");
  EXPECT_EQ(sink.rows[1].File, "4294967302 1 ");
  // Three curves were summed, so the correction is 1/3. It goes to the polarization of this file;
  // the parallel one keeps its value.
  EXPECT_DOUBLE_EQ(importer.PerpBMCorrection, 1.0 / 3);
  EXPECT_EQ(importer.ParBMCorrection, 1.0);
  // A summed file counts as one unit, however many curves went into it.
  EXPECT_EQ(importer.ScatterUnits, 1);
  EXPECT_TRUE(sink.links.empty());
}

TEST_F(PHDImport, SingleFileModeLinksRowsWithoutTypeOrPolarization) {
  importer.SingleFile = true;
  ASSERT_TRUE(
      importer.ImportFile(dir.WriteFile("s.phd", BuildPHD(Curves({{1}, {2}}))).string(), "s", "", ""));
  ASSERT_EQ(sink.rows.size(), 2u);
  // In this mode an empty type or polarization is left unset, whereas a normal import writes the
  // empty text.
  EXPECT_FALSE(sink.rows[0].Type.has_value());
  EXPECT_FALSE(sink.rows[0].Polarization.has_value());
  // These are the ids the sink returned for the two rows, in the order they were appended.
  EXPECT_EQ(sink.links, (std::vector<int32_t>{101, 102}));
  EXPECT_TRUE(importer.HasWarning);
  EXPECT_EQ(
      importer.WarningText,
      "The type and polarization of the imported data can not determined from the file. You have to set "
      "them manually in the Files grid.");
}

// A valid file with a date that does not exist imports without a box; the
// import's warning says why the data set has no date.
TEST_F(PHDImport, DateThatDoesNotConvertLeavesTheDateEmptyWithAWarning) {
  PHDContent content = Curves({{1}});
  // The text has the right form, but February has no 31st day, so the conversion to a date fails
  // and not the reading of the file.
  content.creationTime = "31/02/05 10:00:00";
  ASSERT_TRUE(Import(content));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(sink.posted[0].ObservDate.has_value());
  EXPECT_TRUE(importer.HasWarning);
  EXPECT_EQ(
      importer.WarningText,
      "The number of nonzero channels in the Sample file \"x\" is 1.\nThe creation date '31/02/05' of the "
      "file \"x\" is no date of the form dd/mm/yy; the data set's date was left empty.");
}

// Empty channels at the end of a file are not stored; the import says so.
TEST_F(PHDImport, EmptyChannelsAtTheEndAreDroppedWithAWarning) {
  // The second curve has a count in channel 4 and neither has one after it, so channels 5 and 6
  // go.
  ASSERT_TRUE(Import(Curves({{0, 5, 7, 0, 0, 0}, {1, 0, 0, 9, 0, 0}})));
  EXPECT_EQ(importer.ChannelCount, 4);
  EXPECT_EQ(sink.rows[0].NumChannels, 4);
  EXPECT_TRUE(importer.HasWarning);
  EXPECT_EQ(
      importer.WarningText,
      "The number of nonzero channels in the Sample file \"x\" is 4. Its last 2 channels are empty in every "
      "curve and were not stored: each curve of the import keeps 4 of 6 channels.");
}

TEST_F(PHDImport, EmptyCreationTimeGivesNoDateAndNoMessage) {
  PHDContent content = Curves({{1}});
  content.creationTime = "";
  ASSERT_TRUE(Import(content));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(sink.posted[0].ObservDate.has_value());
}

TEST_F(PHDImport, FailingDataSetEditIsShownAndStopsTheFile) {
  // The exception of the sink has to end up as a box with its own text. No row follows, because
  // the data set is posted before the rows are appended, and FirstFile stays set so that the next
  // file can still post it.
  sink.failPost = true;
  EXPECT_FALSE(Import(Curves({{1}})));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Record locked by another user.");
  EXPECT_TRUE(sink.rows.empty());
  EXPECT_TRUE(importer.FirstFile);
}

}  // namespace
