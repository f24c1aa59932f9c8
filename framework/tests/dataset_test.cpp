/*
 * Checks the data set's channel range, binning, corrections, curve arrays, property list and
 * displayed graphs. Setters adjust one another: a new range, binning or flag can move the
 * criterion and decay starts, free arrays or change which properties exist, so the order of setter
 * calls matters. Counts enter as text lines in the source's FileGroups, ReloadData turns them into
 * arrays and graphs, and an attached model brings the theory curves. Simulated sources come
 * through a global hook table, which a scoped helper restores after the test.
 */
#include "framework/dataset.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/datasource.h"
#include "framework/expdatasrc.h"
#include "testsupport/datasetfixtures.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "testsupport/tolerance.h"

namespace {

using nv::TFluorDataSet;
using nvtest::CountsLine;
using nvtest::Measured;

// Names are returned in list order, so comparing the result checks the order of the properties as
// well as their presence.
std::vector<std::string> PropertyNames(const TFluorDataSet& d) {
  std::vector<std::string> names;
  for (nv::TProperty* p : d.Properties) names.push_back(p->GetName());
  return names;
}

// These come before the corrections in a data set without multi-excitation. With multi-excitation
// "Start decay calc. at" goes in before "Start criterion at", so this list does not fit there.
const std::vector<std::string> kFixed = {"Time Step",         "Binning",         "Channels Count",
                                         "Start analysis at", "End analysis at", "Start criterion at"};

// A measured, non-polarised data set of n channels whose sample counts are
// 1, 2, ..., n, read and shown.
void FillRamp(TFluorDataSet& d, int n) {
  std::vector<double> ramp(n);
  for (int i = 0; i < n; ++i) ramp[i] = i + 1;
  // The point count goes first because an end channel outside the count throws.
  d.SetPointsCount(n);
  d.SetEndAnalysisChannel(n - 1);
  // Building the data curves reads OrderNumber as the depth of the graphs and throws when it is
  // missing, so it must be set before ReloadData.
  d.ExternalParameters = {"OrderNumber=0"};
  Measured(d).FileGroups[0] = {CountsLine(1, ramp)};
  d.ReloadData();
}

TEST(DataSet, NewDataSetDefaults) {
  TFluorDataSet d;
  EXPECT_EQ(d.TotalNumberOfChannels, 1024);
  EXPECT_EQ(d.Binning, 1);
  EXPECT_EQ(d.PointsCount(), 1024);
  EXPECT_EQ(d.StartChannelForAnalysis, 0);
  EXPECT_EQ(d.GetEndAnalysisChannel(), 1023);
  EXPECT_EQ(d.CriterionStartChannel, 0);
  EXPECT_REL_NEAR(d.GetPointTimeStep(), 0.1, 1e-15);
  EXPECT_EQ(d.SampleGFactor, 1.0);
  EXPECT_EQ(d.ScatterGFactor, 1.0);
  EXPECT_EQ(d.ReferenceLifeTime, 0.01);
  EXPECT_EQ(d.DataType, 0);
  EXPECT_NE(dynamic_cast<nv::TExperimentalDataSource*>(d.Source), nullptr);
  EXPECT_EQ(d.Source->Owner, &d);
  // The data set is registered as a dependant of its own source, besides being the source's owner.
  EXPECT_TRUE(d.Source->Dependants.Contains(&d));
  EXPECT_EQ(PropertyNames(d), kFixed);
  // Graph numbers run from 1 to 22, with kind 2 from number 15 on. A number outside that range
  // gives a null pointer, as 23 shows below.
  for (int number = 1; number <= 22; ++number) {
    EXPECT_EQ(d.Graph(number)->Owner, &d);
    EXPECT_EQ(d.Graph(number)->Kind, number >= 15 ? 2 : 1) << number;
  }
  EXPECT_EQ(d.Graph(23), nullptr);
  EXPECT_TRUE(d.PropertyWithName("Time Step")->IsReadOnly());
  EXPECT_TRUE(d.PropertyWithName("Channels Count")->IsReadOnly());
  std::string reason;
  EXPECT_TRUE(d.ReadyForAnalysis(reason));
}

TEST(DataSet, BinningRescalesTheRange) {
  struct Case {
    // Start, end and criterion are given in points of the old binning, while channels is the raw
    // count, which binning does not change.
    int channels, from, to, start, end, criterion;
    int wantStart, wantEnd, wantCriterion, wantPoints;
    double wantStep;
  };
  // A position p becomes p * from / to, rounded down: going from 2 to 3, 100 gives 66 and 499
  // gives 332. The point count is rounded up instead, so 1000 channels at binning 3 make 334
  // points, the last one incomplete.
  const std::vector<Case> cases = {
      {1024, 1, 4, 10, 1000, 20, 2, 250, 5, 256, 0.4},
      {1024, 4, 1, 2, 250, 5, 8, 1000, 20, 1024, 0.1},
      {1024, 1, 3, 0, 1023, 0, 0, 341, 0, 342, 0.3},
      {1000, 2, 3, 100, 499, 120, 66, 332, 80, 334, 0.3},
  };
  for (const Case& c : cases) {
    TFluorDataSet d;
    d.SetPointsCount(c.channels);
    // The old binning has to be set before the range, because the range setters count in binned
    // points.
    d.SetBinning(c.from);
    d.SetStartAnalysisChannel(c.start);
    d.SetEndAnalysisChannel(c.end);
    d.SetCriterionStartChannel(c.criterion);
    d.SetBinning(c.to);
    EXPECT_EQ(d.StartChannelForAnalysis, c.wantStart) << c.from << "->" << c.to;
    EXPECT_EQ(d.GetEndAnalysisChannel(), c.wantEnd) << c.from << "->" << c.to;
    EXPECT_EQ(d.CriterionStartChannel, c.wantCriterion) << c.from << "->" << c.to;
    EXPECT_EQ(d.PointsCount(), c.wantPoints) << c.from << "->" << c.to;
    EXPECT_EQ(d.TotalNumberOfChannels, c.channels);
    EXPECT_REL_NEAR(d.GetPointTimeStep(), c.wantStep, 1e-12);
    EXPECT_TRUE(d.Source->Modified);
  }
  TFluorDataSet d;
  // A refused binning throws before it changes anything, so the value stays 1.
  EXPECT_THROW(d.SetBinning(0), std::runtime_error);
  EXPECT_EQ(d.Binning, 1);
}

// The decay-calculation start counts binned points like the range: it keeps its
// time and stays between the range start and the criterion start.
TEST(DataSet, BinningRescalesTheDecayCalculationStart) {
  struct Case {
    int from, to, start, decay, criterion, end;
    int wantStart, wantDecay, wantCriterion, wantEnd;
  };
  // From binning 1 to 4 a decay start of 40 becomes 10 and a criterion start of 60 becomes 15. The
  // second row is the same change in the other direction.
  const std::vector<Case> cases = {
      {1, 4, 10, 40, 60, 1000, 2, 10, 15, 250},
      {4, 1, 2, 10, 15, 250, 8, 40, 60, 1000},
      {1, 2, 0, 1000, 1010, 1020, 0, 500, 505, 510},
  };
  for (const Case& c : cases) {
    TFluorDataSet d;
    // Without multi-excitation the decay start setter does nothing, so the flag has to come first.
    d.SetIsMultiexcitation(true);
    d.SetBinning(c.from);
    d.SetStartAnalysisChannel(c.start);
    d.SetEndAnalysisChannel(c.end);
    // The range start can raise the decay start, and the decay start can raise the criterion
    // start. Setting them in that order keeps a later call from moving a value already set.
    d.SetConvolutionStartChannel(c.decay);
    d.SetCriterionStartChannel(c.criterion);
    d.SetBinning(c.to);
    EXPECT_EQ(d.StartChannelForAnalysis, c.wantStart) << c.from << "->" << c.to;
    EXPECT_EQ(d.ConvolutionStartChannel, c.wantDecay) << c.from << "->" << c.to;
    EXPECT_EQ(d.CriterionStartChannel, c.wantCriterion) << c.from << "->" << c.to;
    EXPECT_EQ(d.GetEndAnalysisChannel(), c.wantEnd) << c.from << "->" << c.to;
  }
}

TEST(DataSet, ChannelsCountClampsTheRange) {
  TFluorDataSet d;
  d.SetBinning(2);  // 1024 channels, 512 points
  d.SetStartAnalysisChannel(100);
  // The count is given in binned points: 1000 points at binning 2 are 2000 channels, and the later
  // 500 points are the 1000 channels checked below.
  d.SetPointsCount(1000);  // grow first so that a start of 600 fits
  d.SetEndAnalysisChannel(999);
  d.SetStartAnalysisChannel(600);
  // Both ends of the range 600 to 999 lie beyond the new last point, 499, so the range collapses
  // to that one point instead of becoming empty or inverted.
  d.SetPointsCount(500);
  EXPECT_EQ(d.TotalNumberOfChannels, 1000);
  EXPECT_EQ(d.StartChannelForAnalysis, 499);
  EXPECT_EQ(d.GetEndAnalysisChannel(), 499);
  EXPECT_THROW(d.SetPointsCount(0), std::runtime_error);

  // A one-point range at the end: the decay-calculation start moves with it.
  TFluorDataSet m;
  m.SetIsMultiexcitation(true);
  m.SetStartAnalysisChannel(800);
  m.SetEndAnalysisChannel(800);
  // The decay and criterion starts followed the range start to 800 earlier, and all of them must
  // be pulled back below the new count.
  m.SetPointsCount(500);
  EXPECT_EQ(m.StartChannelForAnalysis, 499);
  EXPECT_EQ(m.GetEndAnalysisChannel(), 499);
  EXPECT_EQ(m.ConvolutionStartChannel, 499);
  EXPECT_EQ(m.CriterionStartChannel, 499);
}

TEST(DataSet, AnalysisRangeSetters) {
  TFluorDataSet d;
  // Valid channels are 0 to 1023. A value outside them throws and leaves the old end in place.
  EXPECT_THROW(d.SetEndAnalysisChannel(1024), std::runtime_error);
  EXPECT_EQ(d.GetEndAnalysisChannel(), 1023);
  d.SetEndAnalysisChannel(1023);
  d.SetStartAnalysisChannel(100);  // the end stays
  // Both ends belong to the range: 1023 - 100 + 1 = 924.
  EXPECT_EQ(d.AnalysisPointsCount, 924);
  EXPECT_EQ(d.CriterionStartChannel, 100);
  try {
    // An end before the start of 100 is refused rather than moving the start.
    d.SetEndAnalysisChannel(99);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Incorrect End analysis channel value");
  }
  // The criterion start may not lie behind the end of the range, so lowering the end to 400 pulls
  // it back from 500.
  d.SetCriterionStartChannel(500);
  d.SetEndAnalysisChannel(400);
  EXPECT_EQ(d.CriterionStartChannel, 400);

  TFluorDataSet m;
  m.SetIsMultiexcitation(true);
  // The criterion start sat at 0 together with the decay start, so it is raised to 50 with it.
  m.SetConvolutionStartChannel(50);
  EXPECT_EQ(m.CriterionStartChannel, 50);
  m.SetStartAnalysisChannel(80);  // raises the decay start, which raises the criterion start
  EXPECT_EQ(m.ConvolutionStartChannel, 80);
  EXPECT_EQ(m.CriterionStartChannel, 80);
  TFluorDataSet plain;
  plain.SetConvolutionStartChannel(50);  // ignored without multi-excitation
  EXPECT_EQ(plain.ConvolutionStartChannel, 0);
}

// A criterion start (and, with multi-excitation, a decay start) that sat at the
// start it is bounded by moves with that start both ways; one the user set
// apart stays unless the start passes it.
TEST(DataSet, CriterionStartFollowsTheStartItSatAt) {
  struct Case {
    const char* what;
    bool multi;
    int start, decay, criterion;  // set in this order (decay only with multi-excitation)
    int newStart;                 // then "Start analysis at"
    int newDecay;                 // then "Start decay calc. at" (-1: left)
    int wantDecay, wantCriterion;
  };
  const std::vector<Case> cases = {
      {"range set back", false, 894, 0, 894, 0, -1, 0, 0},
      {"range moved forward", false, 100, 0, 100, 300, -1, 0, 300},
      {"criterion set apart, range set back", false, 100, 0, 300, 0, -1, 0, 300},
      {"criterion set apart, passed by the range", false, 100, 0, 300, 400, -1, 0, 400},
      {"multi-excitation, range set back", true, 100, 100, 100, 0, -1, 0, 0},
      {"decay start set apart", true, 100, 150, 150, 0, -1, 150, 150},
      {"decay start set back", true, 50, 100, 100, 50, 60, 60, 60},
      {"decay start set below the range", true, 50, 50, 50, 50, 0, 0, 50},
  };
  // The starts are set up in the order range, decay, criterion, so that what sits together or
  // apart is settled before the move under test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFluorDataSet d;
    d.SetIsMultiexcitation(c.multi);
    d.SetStartAnalysisChannel(c.start);
    d.SetConvolutionStartChannel(c.decay);
    d.SetCriterionStartChannel(c.criterion);
    d.SetStartAnalysisChannel(c.newStart);
    // In the row that goes from 100 to 60 the criterion sat at the decay start and moves to 60
    // with it. In the last row the decay start takes 0, below the range start, but the criterion
    // is still bounded by the range and stays at 50.
    if (c.newDecay >= 0) d.SetConvolutionStartChannel(c.newDecay);
    EXPECT_EQ(d.StartChannelForAnalysis, c.newStart);
    EXPECT_EQ(d.GetEndAnalysisChannel(), 1023);
    // The decay column is compared only with multi-excitation; in the other rows its 0 is a
    // filler.
    if (c.multi) EXPECT_EQ(d.ConvolutionStartChannel, c.wantDecay);
    EXPECT_EQ(d.CriterionStartChannel, c.wantCriterion);
  }

  // Through the properties, as the grid edits them.
  TFluorDataSet d;
  // Editing through the property must trigger the same follow-up as the setter, so the criterion
  // property reads the moved value without having been edited itself.
  ASSERT_TRUE(d.PropertyWithName("Start analysis at")->SetValue("894"));
  EXPECT_EQ(d.PropertyWithName("Start criterion at")->GetValue(), "894");
  ASSERT_TRUE(d.PropertyWithName("Start analysis at")->SetValue("0"));
  EXPECT_EQ(d.PropertyWithName("Start criterion at")->GetValue(), "0");
}

TEST(DataSet, ConditionalCorrections) {
  TFluorDataSet d;
  // On a plain data set the first three setters leave their values at 0, since there is no
  // instrument curve or second polarisation to correct. The constant background in
  // MainTUBackground applies to plain data too and is kept.
  d.SetAddShift(2.0);
  d.SetMainShift(1.0);
  d.SetAddTUBackground(3.0);
  d.SetMainTUBackground(4.0);
  EXPECT_EQ(d.AddShift, 0.0);
  EXPECT_EQ(d.MainShift, 0.0);
  EXPECT_EQ(d.AddTUBackground, 0.0);
  EXPECT_EQ(d.MainTUBackground, 4.0);
  // Once convolution and polarisation are both on, the shift setters accept values. The earlier
  // ignored request is not remembered, so AddShift is set again.
  d.SetConvolution(true);
  d.SetPolarization(true);
  d.SetAddShift(2.0);
  d.SetCompoundShift(-1.0);
  EXPECT_EQ(d.AddShift, 2.0);
  EXPECT_EQ(d.CompoundShift, -1.0);
}

TEST(DataSet, ClearingPolarizationFreesAndHidesThePolarizedCurves) {
  TFluorDataSet d;
  d.SetPolarization(true);
  d.SetConvolution(true);
  d.SetBackground(true);
  d.AllocateCurves();
  // Every graph is switched on first, so a graph found disabled afterwards was switched off by the
  // flag change.
  for (int number = 1; number <= 22; ++number) d.Graph(number)->SetEnabled(true);
  d.SetPolarization(false);
  for (int number = 1; number <= 22; ++number) {
    const bool total =
        number == 1 || number == 5 || number == 8 || number == 11 || number == 15 || number == 19;
    EXPECT_EQ(d.Graph(number)->Enabled, total) << number;
  }
  EXPECT_EQ(d.CompoundMain, nullptr);
  // Despite its name this array goes with the polarised ones, while InstrumentalTotal stays
  // because convolution is still on.
  EXPECT_EQ(d.RawInstrumentalTotal, nullptr);
  EXPECT_EQ(d.TheoryAnisotropy, nullptr);
  EXPECT_NE(d.CompoundTotal, nullptr);
  EXPECT_NE(d.InstrumentalTotal, nullptr);
}

TEST(DataSet, AllocateCurvesFollowsTheFlags) {
  TFluorDataSet d;
  d.SetPointsCount(100);
  // The end is lowered after the count and the start set last, giving a range of 10 to 79, or 70
  // fitted points out of 100.
  d.SetEndAnalysisChannel(79);
  d.SetStartAnalysisChannel(10);
  d.AllocateCurves();
  EXPECT_NE(d.CompoundTotal, nullptr);
  EXPECT_NE(d.VarianceTotal, nullptr);
  EXPECT_NE(d.TheoryTotal, nullptr);
  EXPECT_EQ(d.InstrumentalTotal, nullptr);
  EXPECT_EQ(d.BackgroundMain, nullptr);
  EXPECT_EQ(d.CompoundMain, nullptr);
  d.SetStartAnalysisChannel(20);  // a new analysis length frees the fitted arrays
  // The analysis length fell from 70 to 60, so arrays of the old length are dropped. CompoundTotal
  // is sized by the point count and survives this step.
  EXPECT_EQ(d.TheoryTotal, nullptr);
  EXPECT_NE(d.CompoundTotal, nullptr);
  d.SetBinning(2);  // a new point count frees the point arrays
  EXPECT_EQ(d.CompoundTotal, nullptr);
}

TEST(DataSet, UpdatePropertiesOrderForFlagCombinations) {
  struct Case {
    const char* name;
    bool multi, polarization, convolution, background, reference;
    std::vector<std::string> corrections;
  };
  // A reference adds the lifetime and removes the IRF contributions, and a background adds the TC
  // factors. Polarisation splits corrections into parallel and perpendicular; its separate sample
  // and scatter G-factors appear for convolution with scatter, while the other polarised rows have
  // one G-factor.
  const std::vector<Case> cases = {
      {"plain", false, false, false, false, false, {"Const Bg", "IRF Contrib."}},
      {"convolution with scatter",
       false,
       false,
       true,
       false,
       false,
       {"Shift", "IRF/REF Bg", "Const Bg", "IRF Contrib."}},
      {"reference with background",
       false,
       false,
       true,
       true,
       true,
       {"Ref. life time", "Shift", "IRF/REF Bg", "TC Bg factor", "Const Bg"}},
      {"polarised convolution with scatter",
       false,
       true,
       true,
       false,
       false,
       {"Sample G-Factor", "Scatter G-Factor", "Parallel shift", "Perpendicular shift", "Perp. to par. shift",
        "Par. IRF/REF Bg", "Perp. IRF/REF Bg", "Par. const Bg", "Perp. const Bg", "Par. IRF Contrib.",
        "Perp. IRF Contrib."}},
      {"polarised reference with background",
       false,
       true,
       true,
       true,
       true,
       {"Ref. life time", "G-Factor", "Parallel shift", "Perpendicular shift", "Perp. to par. shift",
        "Par. IRF/REF Bg", "Perp. IRF/REF Bg", "Par. TC Bg factor", "Perp. TC Bg factor", "Par. const Bg",
        "Perp. const Bg"}},
      {"polarised without instrument",
       false,
       true,
       false,
       false,
       false,
       {"G-Factor", "Par. const Bg", "Perp. const Bg", "Par. IRF Contrib.", "Perp. IRF Contrib."}},
  };
  for (const Case& c : cases) {
    TFluorDataSet d;
    d.SetIsMultiexcitation(c.multi);
    d.SetPolarization(c.polarization);
    d.SetConvolution(c.convolution);
    d.SetBackground(c.background);
    d.SetIsReference(c.reference);
    d.UpdateProperties();
    std::vector<std::string> want = kFixed;
    want.insert(want.end(), c.corrections.begin(), c.corrections.end());
    EXPECT_EQ(PropertyNames(d), want) << c.name;
  }
}

TEST(DataSet, UpdatePropertiesKeepsAndRenamesExistingProperties) {
  TFluorDataSet d;
  d.ExternalParameters = {"OrderNumber=0"};
  d.SetConvolution(true);
  d.UpdateProperties();
  // The pointer is kept to check below that the same object is reused under a new name, which
  // matters to code that holds on to a property.
  nv::TProperty* shift = d.PropertyWithName("Shift");
  ASSERT_NE(shift, nullptr);
  EXPECT_NE(shift->OnChange, nullptr);  // measured data reload on a change
  EXPECT_EQ(shift->SetValue("1.5"), true);
  EXPECT_EQ(d.MainShift, 1.5);
  EXPECT_FALSE(d.Source->Modified);  // the change notification reloaded the data

  d.SetIsMultiexcitation(true);
  d.SetPolarization(true);
  d.UpdateProperties();
  EXPECT_EQ(d.PropertyWithName("Parallel shift"), shift);
  const std::vector<std::string> want = {"Time Step",           "Binning",
                                         "Channels Count",      "Start analysis at",
                                         "End analysis at",     "Start decay calc. at",
                                         "Start criterion at",  "Sample G-Factor",
                                         "Scatter G-Factor",    "Parallel shift",
                                         "Perpendicular shift", "Perp. to par. shift",
                                         "Par. IRF/REF Bg",     "Perp. IRF/REF Bg",
                                         "Par. const Bg",       "Perp. const Bg",
                                         "Par. IRF Contrib.",   "Perp. IRF Contrib."};
  EXPECT_EQ(PropertyNames(d), want);
  // While the decay start exists the criterion cannot start before it.
  d.SetConvolutionStartChannel(30);
  // The cast is unchecked and relies on this property being an integer property. Its minimum is a
  // function, so the limit follows the current decay start without rebuilding the list.
  auto* criterion = static_cast<nv::TIntProperty*>(d.PropertyWithName("Start criterion at"));
  EXPECT_EQ(criterion->MinFunction(), 30);

  d.SetIsMultiexcitation(false);
  d.SetConvolution(false);
  d.UpdateProperties();
  EXPECT_EQ(d.PropertyWithName("Start decay calc. at"), nullptr);
  EXPECT_EQ(d.PropertyWithName("Parallel shift"), nullptr);
  // The same criterion property survives the second update, and with the decay start gone its
  // lower limit is the range start, 0, again.
  EXPECT_EQ(criterion->MinFunction(), 0);
  EXPECT_TRUE(d.PropertyWithName("Ref. life time") == nullptr);
}

TEST(DataSet, DisplayXValuesFollowTheTimeScale) {
  TFluorDataSet d;
  d.SetPointTimeStep(0.05);
  FillRamp(d, 40);
  d.SetBinning(2);  // 20 points of width 0.1
  d.SetStartAnalysisChannel(5);
  // Changing the binning leaves the source out of date, so the points must be read again before
  // the graph is checked.
  d.ReloadData();
  nv::TGraphicsInfo* g = d.CompoundTotalGraph;
  ASSERT_TRUE(g->Enabled);
  ASSERT_EQ(g->Count(), 15);
  // Point 5 of width 0.1 starts at 0.5, so x counts from the start of the data and not from the
  // start of the range. The graph shows the 15 points 5 to 19.
  EXPECT_REL_NEAR(g->X(0), 0.5, 1e-12);
  EXPECT_REL_NEAR(g->X(1), 0.6, 1e-12);
  EXPECT_EQ(g->Y(0), 11.0 + 12.0);  // point 5 sums channels 10 and 11
  // With the time scale off, x becomes the point number, again counted from the start of the data.
  d.SetTimeScale(false);
  ASSERT_TRUE(g->Enabled);
  EXPECT_EQ(g->X(0), 5.0);
  EXPECT_EQ(g->X(14), 19.0);
}

TEST(DataSet, DepthIsTheTruncatedOrderNumber) {
  TFluorDataSet d;
  FillRamp(d, 10);
  // The parameter name is matched without regard to case, and 2.7 is truncated to 2, not rounded
  // to 3.
  d.ExternalParameters = {"orderNUMBER=2.7", "Polarization angle=90"};
  d.BuildDataCurves();
  EXPECT_EQ(d.CompoundTotalGraph->Depth, 2.0);
  EXPECT_TRUE(d.HasExternalParameter("OrderNumber"));
  EXPECT_EQ(d.GetExternalParameter("Polarization angle"), 90.0);
  EXPECT_EQ(d.GetExternalParameterName(1), "Polarization angle");
  d.ExternalParameters = {"Other=1"};
  EXPECT_THROW(d.BuildDataCurves(), nv::EConvertError);
  EXPECT_THROW(d.GetExternalParameter("Other2"), nv::EConvertError);
}

TEST(DataSet, InstrumentalDisplay) {
  TFluorDataSet d;
  d.SetConvolution(true);
  d.SetPointsCount(4);
  d.SetEndAnalysisChannel(3);
  d.ExternalParameters = {"OrderNumber=0"};
  Measured(d).FileGroups[0] = {CountsLine(1, {100, 10000, 500, 0})};
  // Group 2 holds the instrument curve and group 0 the sample. The different peaks, 500 and 10000,
  // make the scaling visible.
  Measured(d).FileGroups[2] = {CountsLine(2, {0, 500, 250, 0})};
  d.ReloadData();
  ASSERT_TRUE(d.InstrumentalTotalGraph->Enabled);
  EXPECT_EQ(d.InstrumentalTotalGraph->Y(1), 500.0);
  // Normalising brings the instrument peak to the sample peak for display: the factor is 20, so
  // 250 is drawn as 5000.
  d.SetNormalizeInstrumental(true);
  ASSERT_TRUE(d.InstrumentalTotalGraph->Enabled);
  EXPECT_EQ(d.InstrumentalTotalGraph->Y(1), 10000.0);  // scaled by 10000 / 500
  EXPECT_EQ(d.InstrumentalTotalGraph->Y(2), 5000.0);
  EXPECT_EQ(d.InstrumentalTotal[1], 500.0);  // the array itself is untouched

  // An instrumental curve of zeros stays zero.
  Measured(d).FileGroups[2] = {CountsLine(2, {0, 0, 0, 0})};
  // Replacing the file lines does not tell the source that its data changed, so it is invalidated
  // by hand before the reload.
  d.Source->Invalidate();
  d.ReloadData();
  EXPECT_EQ(d.InstrumentalTotalGraph->Y(1), 0.0);

  // The model's "Shift" moves the display, whatever MainShift holds.
  d.SetNormalizeInstrumental(false);
  Measured(d).FileGroups[2] = {CountsLine(2, {0, 500, 250, 0})};
  // This shift points the opposite way from the parameter's 1.5, so a display that used it would
  // not match the values below.
  d.SetMainShift(-3.0);
  d.ReloadData();
  nvtest::TStubModel model;
  model.SetFluorParametersEnabled(true);
  model.AddDataSet(&d);
  nv::TParameter* shift = model.FluorParameterWithName("Shift");
  ASSERT_NE(shift, nullptr);
  shift->Value = 1.5;
  d.BuildInstrumentalCurves();
  // {0, 500, 250, 0} delayed by 1.5 points: {0, 0, 250, 375}.
  EXPECT_EQ(d.InstrumentalTotalGraph->Y(1), 0.0);
  EXPECT_REL_NEAR(d.InstrumentalTotalGraph->Y(2), 250.0, 1e-12);
  EXPECT_REL_NEAR(d.InstrumentalTotalGraph->Y(3), 375.0, 1e-12);
  // The model was declared after the data set and is destroyed first, so the link is cut while
  // both exist.
  model.RemoveDataSet(&d);
}

TEST(DataSet, PolarizedBackgroundDisplay) {
  TFluorDataSet d;
  d.SetPolarization(true);
  d.SetBackground(true);
  d.SetSampleGFactor(1.2);
  d.SetPointsCount(3);
  d.SetEndAnalysisChannel(2);
  d.ExternalParameters = {"OrderNumber=1"};
  auto& groups = Measured(d).FileGroups;
  groups[0] = {CountsLine(1, {1, 1, 1})};
  groups[1] = {CountsLine(2, {1, 1, 1})};
  groups[4] = {CountsLine(3, {10, 20, 30})};
  groups[5] = {CountsLine(4, {1, 2, 3})};
  d.ReloadData();
  ASSERT_TRUE(d.BackgroundTotalGraph->Enabled);
  // The total is parallel plus 2 * G * perpendicular. With G = 1.2 the weight is 2.4, so the first
  // point is 10 + 2.4 = 12.4.
  EXPECT_REL_NEAR(d.BackgroundTotalGraph->Y(0), 10 + 2.4 * 1, 1e-12);
  EXPECT_REL_NEAR(d.BackgroundTotalGraph->Y(2), 30 + 2.4 * 3, 1e-12);
  EXPECT_EQ(d.BackgroundMainGraph->Y(1), 20.0);
  EXPECT_EQ(d.BackgroundAddGraph->Y(1), 2.0);
  EXPECT_EQ(d.BackgroundTotalGraph->Depth, 1.0);
}

TEST(DataSet, TheoryCurvesDrawTheFirstCorrelationAsZero) {
  TFluorDataSet d;
  FillRamp(d, 5);
  nvtest::TStubModel model;
  model.SetFluorParametersEnabled(true);
  model.AddDataSet(&d);
  // Attaching the model has already allocated the fitted arrays, so they can be filled by hand
  // with values that are easy to recognise.
  for (int k = 0; k < 5; ++k) {
    d.TheoryTotal[k] = k;
    d.ResidualsTotal[k] = -k;
    d.CorrelationTotal[k] = 1.0 / (k + 1);
  }
  d.BuildTheoryCurves();  // out of date: nothing is shown
  EXPECT_FALSE(d.TheoryTotalGraph->Enabled);
  // Update marks the data set as current and keeps the values written by hand, so the same build
  // call now shows them.
  d.Update();
  d.BuildTheoryCurves();
  ASSERT_TRUE(d.CorrelationTotalGraph->Enabled);
  // Only the drawn copy of lag 0 is 0. The array keeps its 1, which a few lines below confirm.
  EXPECT_EQ(d.CorrelationTotalGraph->Y(0), 0.0);
  EXPECT_EQ(d.CorrelationTotalGraph->Y(1), 0.5);
  EXPECT_EQ(d.CorrelationTotal[0], 1.0);
  EXPECT_EQ(d.ResidualsTotalGraph->Y(3), -3.0);
  d.SetCriterionStartChannel(2);  // the fit is stale: the fitted curves go
  EXPECT_FALSE(d.TheoryTotalGraph->Enabled);
  EXPECT_FALSE(d.CorrelationTotalGraph->Enabled);
  model.RemoveDataSet(&d);
}

TEST(DataSet, ModelLinkAndReadiness) {
  TFluorDataSet d;
  FillRamp(d, 5);
  nvtest::TStubModel model;
  model.SetFluorParametersEnabled(true);
  model.SetAnisParametersEnabled(true);
  model.AddDataSet(&d);
  EXPECT_EQ(d.Model, &model);
  EXPECT_TRUE(d.Modified);
  // The dependency goes both ways: a change in either object can make the other out of date.
  EXPECT_TRUE(model.Dependants.Contains(&d));
  EXPECT_TRUE(d.Dependants.Contains(&model));
  // The fault lies in the pairing: the model asks for anisotropy while the data have no
  // polarisation. Switching the analysis off again removes the obstacle.
  model.SetAnisotropyAnalysis(true);
  std::string reason;
  EXPECT_FALSE(d.ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Cannot suport anisotropy analysis with data without polarization");
  model.SetAnisotropyAnalysis(false);
  model.RemoveDataSet(&d);
  EXPECT_EQ(d.Model, nullptr);
  EXPECT_FALSE(d.Modified);  // without a model and with current data the data set is current
  EXPECT_FALSE(model.Dependants.Contains(&d));
}

TEST(DataSet, DeletingAnAttachedDataSetDetachesItFromItsModel) {
  nvtest::TStubModel model;
  model.SetFluorParametersEnabled(true);
  // Allocated on the heap so that it can be deleted while the model is still alive. Its destructor
  // has to remove it from the model's list and dependants, or the model would keep dangling
  // pointers.
  auto* d = new TFluorDataSet();
  model.AddDataSet(d);
  delete d;
  EXPECT_EQ(model.DataSetsCount(), 0);
  EXPECT_TRUE(model.Dependants.IsEmpty());
}

// It does nothing beyond its caption; a test recognises it by its type.
class TFakeSimulated : public nv::TFluorDataSource {
 public:
  std::string GetCaption() override { return "Source: simulated data"; }
};
// The hooks below read these two flags at call time, so a test can change the answer after the
// source was made. They keep their values between tests, so a test has to set them itself.
bool fakeTimeBaseFromMeasured = true;
bool fakeReferenceFromMeasured = false;

// Replaces the simulation's hooks for one test.
struct ScopedFakeHooks {
  // The current table is copied before the constructor body empties it. A test therefore starts
  // without hooks, and the destructor puts the old table back even when a failed assertion leaves
  // the test early.
  ScopedFakeHooks() : saved(nv::SimulatedSourceHooks) { nv::SimulatedSourceHooks = {}; }
  ~ScopedFakeHooks() { nv::SimulatedSourceHooks = saved; }
  // Kept apart from the constructor so that a test can first check the behaviour with an empty
  // table.
  void Install() {
    nv::SimulatedSourceHooks.Create = [](TFluorDataSet*) -> nv::TFluorDataSource* {
      return new TFakeSimulated();
    };
    nv::SimulatedSourceHooks.TimeBaseFromMeasured = [](nv::TFluorDataSource*) {
      return fakeTimeBaseFromMeasured;
    };
    nv::SimulatedSourceHooks.ReferenceFromMeasured = [](nv::TFluorDataSource*) {
      return fakeReferenceFromMeasured;
    };
  }
  nv::TSimulatedSourceHooks saved;
};

TEST(DataSet, SimulatedKindNeedsTheFactoryHook) {
  // Declared before the data set, so the data set is destroyed while the test's hooks are still in
  // place.
  ScopedFakeHooks hooks;
  TFluorDataSet d;
  // Without a factory the change throws and the data type stays 0, so the data set keeps the
  // source it had.
  EXPECT_THROW(d.SetDataType(1), std::logic_error);
  EXPECT_EQ(d.DataType, 0);

  hooks.Install();
  fakeTimeBaseFromMeasured = true;
  d.SetDataType(1);
  EXPECT_NE(dynamic_cast<TFakeSimulated*>(d.Source), nullptr);
  EXPECT_EQ(d.Source->Owner, &d);
  EXPECT_TRUE(d.PropertyWithName("Time Step")->IsReadOnly());
  // The property asks the hook each time it is queried, so flipping the flag takes effect without
  // UpdateProperties.
  fakeTimeBaseFromMeasured = false;
  EXPECT_FALSE(d.PropertyWithName("Channels Count")->IsReadOnly());
  EXPECT_EQ(d.PropertyWithName("Binning")->OnChange, nullptr);
  // Corrections of simulated data do not reload; the reference lifetime follows
  // the simulated source's reference part.
  fakeReferenceFromMeasured = false;
  d.SetConvolution(true);
  d.SetIsReference(true);
  d.UpdateProperties();
  EXPECT_EQ(d.PropertyWithName("Shift")->OnChange, nullptr);
  EXPECT_FALSE(d.PropertyWithName("Ref. life time")->IsReadOnly());
  fakeReferenceFromMeasured = true;
  EXPECT_TRUE(d.PropertyWithName("Ref. life time")->IsReadOnly());
  // Going back to measured data reconnects the change handlers, because an edited binning must
  // reload the counts again.
  d.SetDataType(0);
  EXPECT_NE(d.PropertyWithName("Binning")->OnChange, nullptr);
  EXPECT_TRUE(d.PropertyWithName("Ref. life time")->IsReadOnly());
}

TEST(DataSet, InformationNodes) {
  TFluorDataSet d;
  d.Name = "First";
  nv::TInfoDescriptorNode node;
  // The node points at the data set itself and at its source, so it must not be used after they
  // are gone. The source is placed as a sub-node of the data set.
  d.BuildInfoDescriptor(&node);
  EXPECT_EQ(node.Kind, "DataSet");
  EXPECT_EQ(node.Object, &d);
  ASSERT_EQ(node.GetSubNodesCount(), 1);
  EXPECT_EQ(node.SubNode(0)->Kind, "DataSource");
  EXPECT_EQ(node.SubNode(0)->Object, d.Source);
  EXPECT_EQ(d.GetCaption(), "First");
}

}  // namespace
