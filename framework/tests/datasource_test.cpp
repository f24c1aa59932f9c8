/*
 * Fills a data set's curves from groups of source lines and checks the arrays that come out. Each
 * loading test sizes a TFluorDataSet with Layout, puts lines into the FileGroups that Measured
 * gives access to, then calls ReloadData, which sums, bins, shifts and combines them. Groups 0 and
 * 1 hold the main and additional compound curves, 2 and 3 the instrumental pair, 4 and 5 the
 * background pair. Layout and switches such as polarization are set before the reload that uses
 * them. The last two tests need no reload: they read identifiers from the lines and store the
 * groups in nodes.
 */
#include "framework/datasource.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/dataset.h"
#include "framework/expdatasrc.h"
#include "testsupport/datasetfixtures.h"
#include "framework/dbinfonode.h"
#include "framework/storednodes.h"
#include "testsupport/tempdir.h"
#include "testsupport/tolerance.h"

namespace {

using nv::SourceCurveFromLine;
using nv::TFluorDataSet;
using nvtest::CountsLine;
using nvtest::FileLine;
using nvtest::Measured;

// Copies n values into a vector so that a whole array compares in one check; a must hold at least
// n values.
std::vector<double> Points(const double* a, int n) { return std::vector<double>(a, a + n); }

// The channels argument counts raw channels, before binning, and the last analysis channel is one
// less because channels count from 0. After a reload PointsCount gives the binned number instead:
// 10 channels with binning 4 become 3 points.
void Layout(TFluorDataSet& d, int channels, int binning) {
  d.SetPointsCount(channels);
  d.SetEndAnalysisChannel(channels - 1);
  d.SetBinning(binning);
  d.ExternalParameters = {"OrderNumber=0"};
}

// Lines of one group are added channel by channel, then neighbouring channels are summed into
// points. A last, incomplete bin is kept: 1+2+3+4 = 10, 5+6+7+8 = 26, 9+10 = 19. The shortest line
// limits the sum, so with 3 and 5 counts the channels 3 and 4 stay 0 although the second line has
// counts there.
TEST(DataSource, BinnedAndSummedCounts) {
  struct Case {
    const char* name;
    int channels, binning;
    std::vector<nv::TSourceCurve> compound;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"binning 4 over 10 channels", 10, 4, {CountsLine(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}, {10, 26, 19}},
      {"two observations summed",
       3,
       1,
       {CountsLine(7, {1, 2, 3}), CountsLine(8, {10, 20, 30})},
       {11, 22, 33}},
      {"short line stops the reading",
       5,
       1,
       {CountsLine(7, {1, 2, 3}), CountsLine(8, {1, 1, 1, 1, 1})},
       {2, 3, 4, 0, 0}},
      {"no counts at all", 4, 2, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    TFluorDataSet d;
    Layout(d, c.channels, c.binning);
    Measured(d).FileGroups[0] = c.compound;
    d.ReloadData();
    ASSERT_EQ(d.PointsCount(), static_cast<int>(c.expected.size())) << c.name;
    EXPECT_EQ(Points(d.CompoundTotal, d.PointsCount()), c.expected) << c.name;
    // A reload that succeeds leaves the source unmodified; the test of unreadable lines shows the
    // opposite state.
    EXPECT_FALSE(d.Source->Modified) << c.name;
  }
}

// A line may name a text file of numbers instead of carrying its counts, and both sorts add up
// within one group. The line break in the file is only a separator: 5 6 7 8 plus four ones gives 6
// 7 8 9, binned by 2 to 13 and 17.
TEST(DataSource, NumberFilesMixWithStoredCounts) {
  nvtest::TempDir dir;
  const auto path = dir.WriteFile("scatter.txt", "5 6\n7 8");
  TFluorDataSet d;
  d.SetConvolution(true);
  Layout(d, 4, 2);
  Measured(d).FileGroups[0] = {CountsLine(1, {1, 2, 3, 4})};
  Measured(d).FileGroups[2] = {FileLine(path.string()), CountsLine(2, {1, 1, 1, 1})};
  d.ReloadData();
  EXPECT_EQ(Points(d.CompoundTotal, 2), (std::vector<double>{3, 7}));
  EXPECT_EQ(Points(d.InstrumentalTotal, 2), (std::vector<double>{13, 17}));
}

// With polarization off, groups 1 and 5 must not reach the results; their counts of 100 would
// stand out in any sum. The compound then exists only as CompoundTotal, and CompoundMain and
// BackgroundAdd stay null, so code reading them has to check first. The background is still found
// in BackgroundMain.
TEST(DataSource, NotPolarizedIgnoresTheAdditionalGroups) {
  TFluorDataSet d;
  d.SetBackground(true);
  Layout(d, 3, 1);
  auto& groups = Measured(d).FileGroups;
  groups[0] = {CountsLine(1, {1, 2, 3})};
  groups[1] = {CountsLine(2, {100, 100, 100})};
  groups[4] = {CountsLine(3, {4, 5, 6})};
  groups[5] = {CountsLine(4, {100, 100, 100})};
  d.ReloadData();
  EXPECT_EQ(Points(d.CompoundTotal, 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Points(d.BackgroundMain, 3), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(d.CompoundMain, nullptr);
  EXPECT_EQ(d.BackgroundAdd, nullptr);
}

// A polarised pair whose instrumental peaks stand at points 120 (parallel) and 118
// (perpendicular).
void FillPolarizedPair(TFluorDataSet& d) {
  d.SetPolarization(true);
  d.SetConvolution(true);
  Layout(d, 200, 1);
  std::vector<double> main(200, 0.0), add(200, 0.0), sample(200, 10.0), samplePerp(200, 5.0);
  // Each peak has one highest point between two equal lower ones, so its position is unambiguous
  // and the distance to detect is 120 - 118 = 2.
  main[120] = 1000;
  main[119] = main[121] = 100;
  add[118] = 800;
  add[117] = add[119] = 80;
  samplePerp[48] = 0;  // delayed by 2 points with the perpendicular curve:
  sample[50] = 0;      // the total is 0 at point 50
  auto& groups = Measured(d).FileGroups;
  groups[0] = {CountsLine(1, sample)};
  groups[1] = {CountsLine(2, samplePerp)};
  groups[2] = {CountsLine(3, main)};
  groups[3] = {CountsLine(4, add)};
}

// The total is main + 2 G perpendicular and the anisotropy (main - G perpendicular) / total. With
// G = 1.5, main 10 and perpendicular 5 that is 25 and 2.5 / 25 = 0.1. The sample factor applies to
// the compound only; the instrumental total uses 1.0.
TEST(DataSource, PolarizedPreparation) {
  TFluorDataSet d;
  FillPolarizedPair(d);
  d.SetSampleGFactor(1.5);
  d.ReloadData();
  EXPECT_EQ(d.CompoundShift, 2.0);
  // Detection clears its own flag, which is why the next reload does not overwrite a shift set by
  // hand.
  EXPECT_FALSE(d.Source->DetectCompoundShift);
  // The perpendicular curves are delayed by 2 points before the totals are built.
  EXPECT_EQ(d.InstrumentalTotal[120], 1000 + 2 * 1.0 * 800);
  EXPECT_EQ(d.RawInstrumentalTotal[120], 1000 + 2 * 1.0 * 800);
  EXPECT_EQ(d.CompoundTotal[10], 2 * 1.5 * 5 + 10);
  EXPECT_REL_NEAR(d.CompoundAnisotropy[10], (10 - 1.5 * 5) / 25.0, 1e-12);
  // Point 50 takes its perpendicular value from point 48, so both parts are 0; the anisotropy is
  // then set to 0 rather than divided by a zero total.
  EXPECT_EQ(d.CompoundTotal[50], 0.0);
  EXPECT_EQ(d.CompoundAnisotropy[50], 0.0);
  // Point 48 takes the perpendicular 5 from point 46. Without the delay it would meet the zero at
  // 48 and the total would be 10.
  EXPECT_EQ(d.CompoundTotal[48], 2 * 1.5 * 5 + 10);

  // Later updates keep the detected shift, also one the user edits.
  d.SetCompoundShift(1.0);
  d.ReloadData();
  EXPECT_EQ(d.CompoundShift, 1.0);
  // With a delay of 1 the perpendicular peak of 800 moves from 118 to 119, where the parallel
  // curve has 100.
  EXPECT_EQ(d.InstrumentalTotal[119], 100 + 2 * 800);
}

// The order of steps matters: shift, raw copy, dark noise subtraction, clamp at 0. The raw arrays
// therefore hold shifted counts with the noise still in them, and the peak of 1000 becomes 1000 -
// 150 = 850.
TEST(DataSource, DarkNoiseClampsAtZeroAndRawCopiesKeepTheCounts) {
  TFluorDataSet d;
  FillPolarizedPair(d);
  d.SetMainDarkNoise(150);
  d.SetAddDarkNoise(90);
  d.SetMainShift(1.0);
  d.ReloadData();
  // The parallel curve is shifted by one point first: its peak moves to 121.
  EXPECT_EQ(d.InstrumentalMain[121], 850.0);
  EXPECT_EQ(d.InstrumentalMain[122], 0.0);  // 100 - 150 becomes 0
  EXPECT_EQ(d.RawInstrumentalMain[122], 100.0);
  EXPECT_EQ(d.InstrumentalAdd[117], 0.0);  // 80 - 90
  EXPECT_EQ(d.RawInstrumentalAdd[117], 80.0);
  EXPECT_EQ(d.CompoundShift, 3.0);  // peaks at 121 and 118
}

// With no instrumental curves there are no peaks to compare, so nothing is delayed and detection
// stays pending. The points give 4 + 2*1 = 6 with anisotropy 3/6, and 2 + 2*1 = 4 with 1/4; the
// empty middle point reads 0 in both arrays.
TEST(DataSource, PolarizedWithoutInstrumentKeepsThePerpendicularCurveInPlace) {
  TFluorDataSet d;
  d.SetPolarization(true);
  Layout(d, 3, 1);
  Measured(d).FileGroups[0] = {CountsLine(1, {4, 0, 2})};
  Measured(d).FileGroups[1] = {CountsLine(2, {1, 0, 1})};
  d.ReloadData();
  EXPECT_EQ(Points(d.CompoundTotal, 3), (std::vector<double>{6, 0, 4}));
  EXPECT_EQ(Points(d.CompoundAnisotropy, 3), (std::vector<double>{0.5, 0, 0.25}));
  EXPECT_TRUE(d.Source->DetectCompoundShift);
}

// Shifts far larger than the 200 points, in either direction, must move the peaks off their places
// without indexing outside the arrays; the vacated points read 0.
TEST(DataSource, ShiftBeyondTheCurveIsClamped) {
  TFluorDataSet d;
  FillPolarizedPair(d);
  d.SetMainShift(500);
  d.SetAddShift(-1e9);
  d.ReloadData();
  EXPECT_EQ(d.RawInstrumentalMain[120], 0.0);
  EXPECT_EQ(d.RawInstrumentalAdd[118], 0.0);
}

// Tries an observation without counts and a file that does not exist. The first reload succeeds so
// that there are old values to keep: the failing one must not leave half a sum in CompoundTotal,
// even though the 9s before the bad line are readable.
TEST(DataSource, UnreadableGroupLineRaisesAndLeavesTheSourceStale) {
  nvtest::TempDir dir;
  const std::string missing = (dir.path() / "gone.txt").string();
  for (const std::string& line : {std::string("17="), missing}) {
    TFluorDataSet d;
    Layout(d, 3, 1);
    Measured(d).FileGroups[0] = {CountsLine(1, {1, 2, 3})};
    d.ReloadData();
    Measured(d).FileGroups[0] = {CountsLine(1, {9, 9, 9}), SourceCurveFromLine(line)};
    d.Source->Invalidate();
    try {
      d.ReloadData();
      FAIL() << line;
    } catch (const std::runtime_error& e) {
      // The message has to name what could not be read: the path for a file, the number before the
      // "=" for an observation.
      const std::string named = line == missing ? missing : "observation 17";
      EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    }
    EXPECT_TRUE(d.Source->Modified);
    EXPECT_EQ(Points(d.CompoundTotal, 3), (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(d.CompoundTotalGraph->Enabled);
  }
}

// An identifier is the number before the "=" of the group's first line, so 12 and 13 give 12, and
// "44=" gives 44 even without counts. An empty group gives 0, while a file name has no number to
// convert and throws.
TEST(DataSource, ObservationIdentifiers) {
  nv::TExperimentalDataSource s;
  EXPECT_EQ(s.GetCompoundMainID(), 0);
  s.FileGroups[0] = {SourceCurveFromLine("12=1 2 "), SourceCurveFromLine("13=1 ")};
  s.FileGroups[3] = {SourceCurveFromLine("44=")};
  s.FileGroups[5] = {SourceCurveFromLine("counts.txt")};
  EXPECT_EQ(s.GetCompoundMainID(), 12);
  EXPECT_EQ(s.GetInstrumentalAddID(), 44);
  EXPECT_EQ(s.GetBackgroundMainID(), 0);
  EXPECT_THROW(s.GetBackgroundAddID(), nv::EConvertError);
  EXPECT_EQ(s.GetCaption(), "Source: measured data");
}

// Each of the six groups gets a sub-node, empty ones included, because a group is found again by
// its position. The lines are stored word for word, trailing space included.
TEST(DataSource, PersistenceOfTheGroups) {
  TFluorDataSet d;
  auto& source = Measured(d);
  source.FileGroups[0] = {SourceCurveFromLine("1=1 2 "), SourceCurveFromLine("2=3 4 ")};
  source.FileGroups[4] = {SourceCurveFromLine("3=5 ")};
  nv::TDBInfoNode node;
  source.SaveToDataBase(&node);
  ASSERT_EQ(node.GetSubNodesCount(), 6);
  EXPECT_TRUE(node.Fields.empty());
  EXPECT_EQ(node.SubNode(0)->Fields, (std::vector<std::string>{"1=1 2 ", "2=3 4 "}));

  // Equal groups change nothing.
  d.Source->Update();
  source.LoadFromDataBase(&node);
  EXPECT_FALSE(d.ReloadNeeded);
  EXPECT_FALSE(d.Source->Modified);

  // A changed group is taken and asks the data set to reload; extra sub-nodes are ignored.
  node.SubNode(2)->Fields = {"9=1 "};
  node.Add()->Fields = {"10=1 "};
  TFluorDataSet fresh;
  Measured(fresh).LoadFromDataBase(&node);
  EXPECT_TRUE(fresh.ReloadNeeded);
  EXPECT_EQ(Measured(fresh).FileGroups[2], std::vector<nv::TSourceCurve>{SourceCurveFromLine("9=1 ")});
  EXPECT_EQ(Measured(fresh).FileGroups.size(), 6u);
}

}  // namespace
