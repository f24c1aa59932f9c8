/*
 * Checks that a fluorescence data set survives being written to a TDBInfoNode tree and read back.
 * FillPolarized builds the common polarised sample, SaveToDataBase turns it into "key=value"
 * fields plus sub-nodes, and the tests compare that tree, alter single fields in it, or load it
 * into the same or a new data set. Dump and Keys turn a node into something that can be compared
 * as a whole. The StoredCurves fixture adds a stub model and known curve values, which bring the
 * fitted curves into the stored fields. Several tests switch the decimal separator for a scope,
 * because the stored text must not depend on it.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/dataset.h"
#include "framework/expdatasrc.h"
#include "testsupport/datasetfixtures.h"
#include "framework/dbinfonode.h"
#include "syslib/numtext.h"

namespace {

using nv::TDBInfoNode;
using nv::TFluorDataSet;
using nvtest::CountsLine;
using nvtest::Measured;

// The whole node as one text, sub-nodes indented, for comparisons.
std::string Dump(const TDBInfoNode& node, const std::string& indent = "") {
  // Fields come before sub-nodes and both keep their stored order, so two dumps are equal only if
  // the order matches as well as the content. Each nesting level adds two spaces and is enclosed
  // in brackets, so a field that moves to another level also changes the text.
  std::string text;
  for (const std::string& line : node.Fields) text += indent + line + "\n";
  for (int i = 0; i < node.GetSubNodesCount(); ++i)
    text += indent + "[\n" + Dump(*node.SubNode(i), indent + "  ") + indent + "]\n";
  return text;
}

// Takes the part of each field before the first '='. A line without '=' is kept whole, since find
// then returns npos.
std::vector<std::string> Keys(const TDBInfoNode& node) {
  std::vector<std::string> keys;
  for (const std::string& line : node.Fields) keys.push_back(line.substr(0, line.find('=')));
  return keys;
}

// The scalar fields in the order they are written. The tests compare whole vectors, so a field
// that is added, dropped or moved when saving must change here too. Curve keys follow after these
// when a model is attached.
const std::vector<std::string> kScalarKeys = {"DbId",
                                              "Name",
                                              "Type",
                                              "IsMultiexcitation",
                                              "Polarization",
                                              "Convolution",
                                              "Background",
                                              "TotalNumberOfChannels",
                                              "TimeStep",
                                              "IsReference",
                                              "ReferenceLifeTime",
                                              "SampleGFactor",
                                              "ScatterGFactor",
                                              "BMainFactor",
                                              "BAddFactor",
                                              "MainShift",
                                              "AddShift",
                                              "CompoundShift",
                                              "MainDarkNoise",
                                              "AddDarkNoise",
                                              "MainTUBackground",
                                              "AddTUBackground",
                                              "MainIRFContribution",
                                              "AddIRFContribution",
                                              "Binning",
                                              "StartChannelForAnalysis",
                                              "EndChannelForAnalysis",
                                              "ConvolutionStartChannel",
                                              "CriterionStartChannel"};

// A measured polarised data set with instrument and background, read at the
// given binning, with values that need every one of 15 digits.
void FillPolarized(TFluorDataSet& d, int binning) {
  // The fractional, negative and very small values below exercise number formatting. AddDarkNoise,
  // for example, is stored as "1E-7".
  d.DbId = 42;
  d.Name = "Sample A";
  d.SetIsMultiexcitation(true);
  d.SetPolarization(true);
  d.SetConvolution(true);
  d.SetBackground(true);
  d.SetPointsCount(64);
  d.SetPointTimeStep(0.0123456789012345);
  // 63 is the last index of the 64 unbinned channels; the end is set again below, once the binning
  // is known.
  d.SetEndAnalysisChannel(63);
  d.SetReferenceLifeTime(2.5);
  d.SetSampleGFactor(1.0123456789);
  d.SetScatterGFactor(0.95);
  d.SetBMainFactor(1.5);
  d.SetBAddFactor(0.75);
  d.SetMainShift(0.25);
  d.SetAddShift(-0.5);
  d.SetMainDarkNoise(3.5);
  d.SetAddDarkNoise(1e-7);
  d.SetMainTUBackground(12.125);
  d.SetAddTUBackground(11);
  d.SetMainIRFContribution(0.001);
  d.SetAddIRFContribution(0.002);
  d.ExternalParameters = {"OrderNumber=3", "Polarization angle=0", "Temperature=293.15"};
  std::vector<double> main(64), add(64), sample(64), perp(64), bg(64);
  // The third and fourth curves are flat apart from one peak each, at channels 30 and 28, so the
  // expected compound shift can be worked out by hand. The two decays fall by one per channel, so
  // neighbouring channels hold different values.
  for (int i = 0; i < 64; ++i) {
    main[i] = i == 30 ? 900 : 10;
    add[i] = i == 28 ? 700 : 8;
    sample[i] = 1000.5 - i;
    perp[i] = 500 - i;
    bg[i] = 2;
  }
  // One group per curve, six in all. They reappear as the six sub-nodes of the first sub-node when
  // the data set is saved.
  auto& groups = Measured(d).FileGroups;
  groups = {{CountsLine(1, sample)}, {CountsLine(2, perp)}, {CountsLine(3, main)},
            {CountsLine(4, add)},    {CountsLine(5, bg)},   {CountsLine(6, bg)}};
  // Channel limits count binned points, so each is divided by the binning with integer division.
  // Binning 1 gives start 6, decay start 8, criterion start 12 and end 60; binning 4 gives 1, 2, 3
  // and 15. The order start <= criterion start <= end holds for every binning used here.
  d.SetBinning(binning);
  d.SetStartAnalysisChannel(6 / binning);
  d.SetConvolutionStartChannel(8 / binning);
  d.SetCriterionStartChannel(12 / binning);
  d.SetEndAnalysisChannel(60 / binning);
  d.ReloadData();
  d.UpdateProperties();
}

TEST(DataSetPersistence, SaveLoadSaveIsIdentical) {
  for (const char separator : {'.', ','}) {
    // The expected texts below are the same for both separators, so the stored numbers use a point
    // whatever the user's setting is.
    nvtest::ScopedDecimalSeparator scoped(separator);
    for (const int binning : {1, 2, 4}) {
      for (const bool fresh : {false, true}) {
        SCOPED_TRACE(std::string("separator ") + separator + ", binning " + std::to_string(binning) +
                     (fresh ? ", fresh data set" : ", same data set"));
        TFluorDataSet original;
        FillPolarized(original, binning);
        TDBInfoNode first;
        original.SaveToDataBase(&first);
        // The node holds the measured channel count and width, not the binned ones: the text stays
        // "64" for binning 2 and 4 as well.
        EXPECT_EQ(first.Values("TotalNumberOfChannels"), "64");
        EXPECT_EQ(first.Values("TimeStep"), "0.0123456789012345");
        EXPECT_EQ(first.Values("SampleGFactor"), "1.0123456789");

        TFluorDataSet other;
        // Loading into the original shows that state left from before does not disturb the result;
        // loading into an empty data set shows that the node alone carries enough to rebuild it.
        TFluorDataSet& target = fresh ? other : original;
        target.LoadFromDataBase(&first);
        TDBInfoNode second;
        target.SaveToDataBase(&second);
        EXPECT_EQ(Dump(second), Dump(first));
        // The count is rounded up: 64 channels give 64, 32 and 16 points for binning 1, 2 and 4.
        EXPECT_EQ(target.PointsCount(), (64 + binning - 1) / binning);
        // A load must leave the data set in step with the node, with neither an unsaved change nor
        // a pending reload.
        EXPECT_FALSE(target.Source->Modified);
        EXPECT_FALSE(target.ReloadNeeded);
      }
    }
  }
}

TEST(DataSetPersistence, NodeLayoutWithoutModel) {
  // The comma is active here, yet the values below are expected with a point.
  nvtest::ScopedDecimalSeparator comma(',');
  TFluorDataSet d;
  FillPolarized(d, 2);
  TDBInfoNode node;
  d.SaveToDataBase(&node);
  // Without a model the node has scalar fields only and no curve fields.
  EXPECT_EQ(Keys(node), kScalarKeys);
  ASSERT_EQ(node.GetSubNodesCount(), 2);
  // The first sub-node holds one child per file group; the second holds the external parameters as
  // unchanged lines in their original order.
  EXPECT_EQ(node.SubNode(0)->GetSubNodesCount(), 6);
  EXPECT_EQ(node.SubNode(1)->Fields, d.ExternalParameters);
  EXPECT_EQ(node.Values("Binning"), "2");
  EXPECT_EQ(node.Values("MainShift"), "0.25");
  EXPECT_EQ(node.Values("AddDarkNoise"), "1E-7");
  EXPECT_EQ(node.Values("Polarization"), "1");
  // The end is stored in binned points: 60 / 2 = 30.
  EXPECT_EQ(node.Values("EndChannelForAnalysis"), "30");
}

TEST(DataSetPersistence, LoadIntoAFreshDataSetDetectsTheCompoundShiftAnew) {
  TFluorDataSet original;
  FillPolarized(original, 1);
  // The raw peaks stand at 30 and 28; the shifts of 0.25 and -0.5 points move
  // the first perpendicular maximum to 27.
  ASSERT_EQ(original.CompoundShift, 3.0);
  TDBInfoNode node;
  original.SaveToDataBase(&node);
  // The stored value is deliberately wrong. Getting 3 back below proves that a fresh data set
  // derives the shift from its curves rather than trusting this field.
  node.SetValue("CompoundShift", "7");
  TFluorDataSet fresh;
  fresh.LoadFromDataBase(&node);
  EXPECT_EQ(fresh.CompoundShift, 3.0);
  // The compound curve and its graph must follow the detected shift too; a shift of 7 would pair
  // different channels.
  EXPECT_EQ(fresh.CompoundTotal[40], original.CompoundTotal[40]);
  EXPECT_TRUE(fresh.CompoundTotalGraph->Enabled);
  EXPECT_EQ(fresh.CompoundTotalGraph->Depth, 3.0);
  EXPECT_NE(fresh.PropertyWithName("Start decay calc. at"), nullptr);
}

TEST(DataSetPersistence, ScalarsReadWithPointOrTheUserSeparator) {
  TFluorDataSet original;
  FillPolarized(original, 1);
  TDBInfoNode node;
  original.SaveToDataBase(&node);
  // Only this field gets a comma; the others keep their point. The first load below therefore has
  // to accept both forms within one node.
  node.SetValue("BMainFactor", "2,5");
  {
    nvtest::ScopedDecimalSeparator comma(',');
    TFluorDataSet d;
    d.LoadFromDataBase(&node);
    EXPECT_EQ(d.BMainFactor, 2.5);
    EXPECT_EQ(d.SampleGFactor, 1.0123456789);
  }
  // The scoped separator has ended, so the same node now fails on "2,5".
  TFluorDataSet d;
  EXPECT_THROW(d.LoadFromDataBase(&node), nv::EConvertError);  // "," is no separator here
}

TEST(DataSetPersistence, NodesOfOtherBuildersKeepTheirChannelLayout) {
  // The configuration dialog and the stored-analysis reader write the measured
  // channel count, the channel width and a separate binning.
  TFluorDataSet d;
  FillPolarized(d, 2);
  TDBInfoNode node;
  d.SaveToDataBase(&node);
  // 60 measured channels at binning 3 make 20 points, so 19 is the last valid end index. The data
  // set being loaded had binning 2 and 64 channels, and both must give way to the node's values.
  node.SetValue("TotalNumberOfChannels", "60");
  node.SetValue("TimeStep", "0.05");
  node.SetValue("Binning", "3");
  node.SetValue("StartChannelForAnalysis", "1");
  node.SetValue("EndChannelForAnalysis", "19");
  d.LoadFromDataBase(&node);
  EXPECT_EQ(d.TotalNumberOfChannels, 60);
  EXPECT_EQ(d.TimeStep, 0.05);
  EXPECT_EQ(d.Binning, 3);
  EXPECT_EQ(d.PointsCount(), 20);
  EXPECT_EQ(d.GetEndAnalysisChannel(), 19);

  // The measurements-database reader writes a decay-calculation start of 0
  // whatever the range start; a multi-excitation data set still loads (the model
  // starts the decay at the range start then).
  node.SetValue("ConvolutionStartChannel", "0");
  node.SetValue("StartChannelForAnalysis", "5");
  node.SetValue("CriterionStartChannel", "5");
  TFluorDataSet fresh;
  ASSERT_NO_THROW(fresh.LoadFromDataBase(&node));
  EXPECT_EQ(fresh.StartChannelForAnalysis, 5);
  EXPECT_EQ(fresh.CriterionStartChannel, 5);
  EXPECT_EQ(fresh.GetEndAnalysisChannel(), 19);
  EXPECT_EQ(fresh.ConvolutionStartChannel, 0);
}

TEST(DataSetPersistence, LoadFailures) {
  TFluorDataSet original;
  FillPolarized(original, 1);
  TDBInfoNode node;
  original.SaveToDataBase(&node);
  struct Case {
    const char* key;
    const char* value;
    bool conversion;
  };
  // Each value breaks one rule against a sample with start 6, criterion start 12 and end 60. Text
  // that is no integer or number must fail as a conversion error, and an empty text counts as
  // such. The rest are readable but out of range: end 64 is one past the last index 63, criterion
  // start 2 lies before the start, and 61 lies after the end.
  const std::vector<Case> cases = {
      {"Binning", "", true},
      {"Binning", "two", true},
      {"SampleGFactor", "x", true},
      {"Binning", "0", false},
      {"EndChannelForAnalysis", "64", false},
      {"Type", "5", false},
      {"StartChannelForAnalysis", "-1", false},
      {"CriterionStartChannel", "2", false},
      {"CriterionStartChannel", "61", false},
      {"ConvolutionStartChannel", "70", false},
  };
  for (const Case& c : cases) {
    // Every case starts from a newly saved node, so exactly one field is wrong at a time.
    TDBInfoNode broken;
    original.SaveToDataBase(&broken);
    broken.SetValue(c.key, c.value);
    TFluorDataSet d;
    if (c.conversion)
      EXPECT_THROW(d.LoadFromDataBase(&broken), nv::EConvertError) << c.key << "=" << c.value;
    else
      EXPECT_THROW(d.LoadFromDataBase(&broken), std::runtime_error) << c.key << "=" << c.value;
  }
  TDBInfoNode broken;
  original.SaveToDataBase(&broken);
  broken.SetValue("EndChannelForAnalysis", "64");
  TFluorDataSet d;
  // The table above already requires this value to throw; here the message text is compared.
  try {
    d.LoadFromDataBase(&broken);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Incorrect End analysis channel value");
  }
}

// Attaches the sample to a stub model and fills its curves with values that are easy to recompute:
// theory 100 / (k + 3), residuals cycling through -1, 0 and 1, and correlation 1 / (k + 1). The
// curve arrays must be allocated before they are filled, and Update runs after the values are in
// place.
class StoredCurves : public ::testing::Test {
 protected:
  void SetUp() override {
    model.SetFluorParametersEnabled(true);
    model.SetAnisParametersEnabled(true);
    FillPolarized(original, 1);
    model.AddDataSet(&original);
    original.AllocateCurves();
    for (int k = 0; k < original.AnalysisPointsCount; ++k) {
      original.TheoryTotal[k] = 100.0 / (k + 3);
      original.ResidualsTotal[k] = (k % 3) - 1.0;
      original.CorrelationTotal[k] = 1.0 / (k + 1);
      original.TheoryAnisotropy[k] = 0.25;
    }
    original.Update();
  }
  // Detaches the data set while both objects still exist, since the model was given its address.
  void TearDown() override { model.RemoveDataSet(&original); }

  nvtest::TStubModel model;
  TFluorDataSet original;
};

TEST_F(StoredCurves, FluorescenceModelStoresOnlyTheTotalCurves) {
  TDBInfoNode node;
  original.SaveToDataBase(&node);
  std::vector<std::string> want = kScalarKeys;
  want.insert(want.end(), {"ThTotal", "RTotal", "CTotal"});
  EXPECT_EQ(Keys(node), want);
  // Stored curves keep every digit their values need to read back unchanged.
  EXPECT_EQ(node.Values("ThTotal").substr(0, 21), "33.333333333333336 25");

  // Anisotropy analysis raises the number of stored curves from 3 to 12.
  model.SetAnisotropyAnalysis(true);
  original.Update();
  TDBInfoNode polarized;
  original.SaveToDataBase(&polarized);
  EXPECT_EQ(Keys(polarized).size(), kScalarKeys.size() + 12);
  EXPECT_TRUE(polarized.HasField("CAnisotropy"));
  model.SetAnisotropyAnalysis(false);
}

TEST_F(StoredCurves, LoadReadsStoredCurvesIntoAllocatedArraysAndShowsThem) {
  nvtest::ScopedDecimalSeparator comma(',');
  TDBInfoNode node;
  original.SaveToDataBase(&node);
  nvtest::TStubModel other;
  other.SetFluorParametersEnabled(true);
  TFluorDataSet fresh;
  // Unlike the fixture, this data set gets no AllocateCurves call, so the arrays checked below
  // must come from the load itself.
  other.AddDataSet(&fresh);
  fresh.LoadFromDataBase(&node);
  // Curves that were read count as a current fit, so the data set must not be marked as modified.
  EXPECT_FALSE(fresh.Modified);
  ASSERT_NE(fresh.TheoryTotal, nullptr);
  EXPECT_EQ(fresh.TheoryTotal[1], 25.0);
  EXPECT_EQ(fresh.CorrelationTotal[3], 0.25);
  EXPECT_TRUE(fresh.TheoryTotalGraph->Enabled);
  // The stored correlation starts with 1 / 1 = 1, so a zero here shows that the graph's point 0 is
  // not simply element 0 of the array.
  EXPECT_EQ(fresh.CorrelationTotalGraph->Y(0), 0.0);
  TDBInfoNode again;
  fresh.SaveToDataBase(&again);
  EXPECT_EQ(Dump(again), Dump(node));
  other.RemoveDataSet(&fresh);
}

TEST_F(StoredCurves, NonFiniteValuesAreStoredAsZeroAndKeepTheOthersInPlace) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The bad values sit at different indices in each curve, with ordinary values after them. If one
  // were left out of the text instead of written as 0, every later value would move down by one
  // and the loop below would notice.
  original.TheoryTotal[2] = nan;
  original.TheoryTotal[5] = inf;
  original.ResidualsTotal[3] = -inf;
  original.ResidualsTotal[7] = nan;
  original.CorrelationTotal[4] = inf;
  TDBInfoNode node;
  original.SaveToDataBase(&node);
  nvtest::TStubModel other;
  other.SetFluorParametersEnabled(true);
  TFluorDataSet fresh;
  other.AddDataSet(&fresh);
  ASSERT_NO_THROW(fresh.LoadFromDataBase(&node));
  const int n = original.AnalysisPointsCount;
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    // Stored with 15 significant digits.
    auto expectStored = [](double loaded, double saved) {
      const double want = std::isfinite(saved) ? saved : 0.0;
      // The tolerance is relative, so it shrinks to zero where 0 is expected: a non-finite value
      // must come back as exactly 0.
      EXPECT_NEAR(loaded, want, 1e-13 * std::abs(want));
    };
    expectStored(fresh.TheoryTotal[k], original.TheoryTotal[k]);
    expectStored(fresh.ResidualsTotal[k], original.ResidualsTotal[k]);
    expectStored(fresh.CorrelationTotal[k], original.CorrelationTotal[k]);
  }
  other.RemoveDataSet(&fresh);
}

TEST_F(StoredCurves, EmptyOrShortCurveTexts) {
  TDBInfoNode node;
  original.SaveToDataBase(&node);
  {
    TDBInfoNode emptyTheory;
    original.SaveToDataBase(&emptyTheory);
    emptyTheory.SetValue("ThTotal", "");
    nvtest::TStubModel other;
    other.SetFluorParametersEnabled(true);
    TFluorDataSet d;
    other.AddDataSet(&d);
    d.LoadFromDataBase(&emptyTheory);
    EXPECT_TRUE(d.Modified);  // no curve read: the fit stays out of date
    EXPECT_FALSE(d.TheoryTotalGraph->Enabled);
    // The correlation text still held 0.5 for this point. With an empty theory curve the remaining
    // curves are not taken over either.
    EXPECT_EQ(d.CorrelationTotal[1], 0.0);
    other.RemoveDataSet(&d);
  }
  // Fewer numbers than analysed points: the missing ones are 0.
  node.SetValue("ThTotal", "1 2 3 ");
  TFluorDataSet d;
  // This data set belongs to no model, yet loading still allocates and fills its curves.
  d.LoadFromDataBase(&node);
  ASSERT_NE(d.TheoryTotal, nullptr);
  EXPECT_EQ(d.TheoryTotal[2], 3.0);
  EXPECT_EQ(d.TheoryTotal[3], 0.0);
  EXPECT_EQ(d.TheoryTotal[d.AnalysisPointsCount - 1], 0.0);
}

}  // namespace
