/*
 * Tests the parts of a simulation one by one: scatter, reference, background and noise. Most tests
 * allocate a data set's curves, call a part's Apply or ApplyWithStandoff on them directly and
 * compare single channels, so no full reload is involved. AdjustToDataSet is the other way in: it
 * brings a part's property list in line with the set's flags and has to be called again after a
 * flag changes. The storage tests pass parts through a TDBInfoNode while the decimal separator is
 * a comma, since stored numbers use a point.
 */
#include "engine/simobjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "testsupport/datasetfixtures.h"
#include "engine/tests/experimfixtures.h"
#include "framework/dbinfonode.h"
#include "framework/property.h"
#include "syslib/deviates.h"
#include "testsupport/tolerance.h"

namespace {

using nv::TDBInfoNode;
using nv::TFluorDataSet;
using nvtest::SimulatedSet;

// The names keep the order of the property list, so comparisons also check the order shown to the
// user.
std::vector<std::string> PropertyNames(const nv::TBaseObject& o) {
  std::vector<std::string> names;
  for (nv::TProperty* p : o.Properties) names.push_back(p->GetName());
  return names;
}

// A measured scatter whose counts are 1, 2, 3, ... over all n points.
std::string Ramp(int n) {
  // Each count is its channel index plus one, so a value found in a curve tells which channel it
  // came from.
  std::vector<double> values;
  for (int i = 1; i <= n; ++i) values.push_back(i);
  return nvtest::Counts(values);
}

// The scatter keeps its default stand-off. 5 % of 1024 is 51.2, cut to 51, and the last 51 counts
// of the ramp drop off the end.
TEST(SimObjects, StandoffMovesTheResponseLater) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(1024, false, true);
  d->AllocateCurves();
  nv::THScatter scatter;
  scatter.MainData = Ramp(1024);
  scatter.ApplyWithStandoff(d.get());
  // 1024 · 5 % = 51 points of stand-off: 973 points filled, moved 51 later.
  for (int i = 0; i < 51; ++i) ASSERT_EQ(d->InstrumentalTotal[i], 0.0) << i;
  EXPECT_EQ(d->InstrumentalTotal[51], 1.0);
  EXPECT_EQ(d->InstrumentalTotal[1023], 973.0);
}

// The default of three pulses gives 1024 / 3 = 341 whole channels a period. The stand-off still
// comes from all 1024 points, as 5 % of one period would be only 17.
TEST(SimObjects, MultiExcitationRepeatsOnePeriodPerPulse) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(1024, true, true);
  d->SetIsMultiexcitation(true);
  // A factor of 0.5 turns 2 · G · Add into Add; as both channels get the same ramp, the total is
  // simply twice the main curve.
  d->SetScatterGFactor(0.5);
  d->AllocateCurves();
  nv::THScatter scatter;
  // The pulse count is offered as a property only after the scatter has been adjusted to a set
  // with multi-excitation.
  scatter.AdjustToDataSet(d.get());
  ASSERT_EQ(PropertyNames(scatter).front(), "Pulses Count");
  scatter.MainData = Ramp(1024);
  scatter.AddData = Ramp(1024);
  scatter.ApplyWithStandoff(d.get());
  // One period of 341 points: 290 filled after a stand-off of 51.
  EXPECT_EQ(d->InstrumentalMain[50], 0.0);
  EXPECT_EQ(d->InstrumentalMain[51], 1.0);
  EXPECT_EQ(d->InstrumentalMain[340], 290.0);
  // The copies start at 341 and 682, so the third one ends at channel 1022 and the last channel
  // belongs to no period.
  for (int i = 0; i < 341; ++i) {
    ASSERT_EQ(d->InstrumentalMain[341 + i], d->InstrumentalMain[i]) << i;
    ASSERT_EQ(d->InstrumentalAdd[682 + i], d->InstrumentalAdd[i]) << i;
    // Total = 2 · ScatterGFactor · Add + Main.
    ASSERT_EQ(d->InstrumentalTotal[682 + i], 2.0 * d->InstrumentalMain[i]) << i;
  }
  // Clearing the flag alone does not touch the scatter; the adjustment that follows removes the
  // property.
  d->SetIsMultiexcitation(false);
  scatter.AdjustToDataSet(d.get());
  EXPECT_EQ(scatter.PropertyWithName("Pulses Count"), nullptr);
}

// Stored values outside the property bounds are pulled to the nearest bound instead of being
// refused: a stand-off of 80 becomes 50 and one of -3 becomes 0, while pulse counts of 0 and -7
// become 1. The last case lies inside and passes unchanged.
TEST(SimObjects, ScatterLoadClampsToThePropertyBounds) {
  struct Case {
    const char* standoff;
    const char* pulses;
    double wantStandoff;
    int wantPulses;
  };
  const Case cases[] = {{"80", "0", 50.0, 1}, {"-3", "-7", 0.0, 1}, {"2.5", "4", 2.5, 4}};
  // With a comma as separator, "2.5" loads as 2.5 only if stored numbers are read with a point.
  nvtest::ScopedDecimalSeparator comma(',');
  for (const Case& c : cases) {
    TDBInfoNode node;
    node.AddField("Modified", "False");
    node.AddField("PercentStandoff", c.standoff);
    node.AddField("PulsesCount", c.pulses);
    node.AddField("MainID", "3");
    nv::THScatter scatter;
    scatter.LoadFromDataBase(&node);
    EXPECT_EQ(scatter.PercentStandoff, c.wantStandoff) << c.standoff;
    EXPECT_EQ(scatter.PulsesCount, c.wantPulses) << c.pulses;
  }
}

// A single count of 1 in channel 0 makes the result the reference's own response. Channel 0 gets a
// third of the weight the decay has from channel 1 on, 0.25 against 0.75, both times the channel
// width.
TEST(SimObjects, OneExponentReferenceConvolvesTheResponse) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(32, false, true);
  d->SetReferenceLifeTime(0.5);
  d->AllocateCurves();
  d->InstrumentalTotal[0] = 1.0;
  nv::TOneExponentReference reference;
  reference.Apply(d.get());
  const double h = d->GetPointTimeStep();
  EXPECT_REL_NEAR(d->InstrumentalTotal[0], h * 0.25, 1e-12);
  for (int i = 1; i < 32; ++i)
    EXPECT_REL_NEAR(d->InstrumentalTotal[i], h * 0.75 * std::exp(-h * i / 0.5), 1e-12);
}

// The lifetime divides the exponent, so zero or a negative value would give no usable decay and
// Apply throws instead.
TEST(SimObjects, OneExponentReferenceRefusesLifetimeNotAboveZero) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(16, false, true);
  d->AllocateCurves();
  d->InstrumentalTotal[0] = 1.0;
  for (double tau : {0.0, -1.0}) {
    // The field is written directly, so the refusal tested is the one in Apply.
    d->ReferenceLifeTime = tau;
    nv::TOneExponentReference reference;
    EXPECT_THROW(reference.Apply(d.get()), std::runtime_error) << tau;
  }
}

// The property lists show only what the set can use: the second maximum appears with convolution
// and a reference, the second level with polarization.
TEST(SimObjects, NoiseAndBackgroundPropertiesFollowTheDataSet) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(16);
  nv::TNoise noise;
  noise.AdjustToDataSet(d.get());
  EXPECT_EQ(PropertyNames(noise), std::vector<std::string>{"Sample max"});
  d->SetConvolution(true);
  d->SetIsReference(true);
  noise.AdjustToDataSet(d.get());
  EXPECT_EQ(PropertyNames(noise), (std::vector<std::string>{"Sample max", "REF max"}));

  nv::TThBackground background;
  // The levels are set before the adjustments to show that hiding or renaming a property leaves
  // its value alone.
  background.MainLevel = 3;
  background.AddLevel = 4;
  d->SetPolarization(true);
  background.AdjustToDataSet(d.get());
  EXPECT_EQ(PropertyNames(background), (std::vector<std::string>{"Parallel level", "Perpendicular level"}));
  d->SetPolarization(false);
  background.AdjustToDataSet(d.get());
  EXPECT_EQ(PropertyNames(background), std::vector<std::string>{"Level"});
  EXPECT_EQ(background.MainLevel, 3);
  EXPECT_EQ(background.AddLevel, 4);
}

// Both channels of a measured part keep their ID and their text unchanged, down to the trailing
// space, though a comma is the current separator.
TEST(SimObjects, MeasuredPartsKeepTheirChannelsThroughSaveAndLoad) {
  nvtest::ScopedDecimalSeparator comma(',');
  nv::THReference reference;
  reference.MainID = 7;
  reference.MainData = "1.5 2.5 ";
  reference.AddID = 8;
  reference.AddData = "0.5 ";
  TDBInfoNode node;
  reference.SaveToDataBase(&node);
  nv::THReference loaded;
  loaded.LoadFromDataBase(&node);
  EXPECT_EQ(loaded.MainID, 7);
  EXPECT_EQ(loaded.MainData, "1.5 2.5 ");
  EXPECT_EQ(loaded.AddID, 8);
  EXPECT_EQ(loaded.AddData, "0.5 ");

  nv::TThBackground background;
  background.AddLevel = 12.5;
  TDBInfoNode bgNode;
  background.SaveToDataBase(&bgNode);
  // The text in the node is checked as well, because a save and a load that both used a comma
  // would still agree with each other.
  EXPECT_EQ(bgNode.Values("AddLevel"), "12.5");
  nv::TThBackground bgLoaded;
  bgLoaded.LoadFromDataBase(&bgNode);
  EXPECT_EQ(bgLoaded.AddLevel, 12.5);

  TDBInfoNode broken;
  // An ID that is not a number must raise an error rather than load as some default.
  broken.AddField("MainID", "x");
  EXPECT_THROW(nv::THBackground().LoadFromDataBase(&broken), nv::EConvertError);
}

// Noise scatters each background count around its level but must not rescale the curve to one of
// the noise maxima.
TEST(SimObjects, ConstantBackgroundWithNoiseKeepsItsLevel) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(4096, false, false, true);
  d->AllocateCurves();
  nv::TThBackground background;
  background.MainLevel = 100;
  background.Apply(d.get());
  // The fixed state makes the drawn counts, and so the outcome of the test, the same in every run.
  nv::NoiseGeneratorState = 123;
  nv::TNoise().Apply(d.get());
  double mean = 0;
  for (int i = 0; i < 4096; ++i) mean += d->BackgroundMain[i];
  mean /= 4096;
  // The standard error of the mean of 4096 Poisson counts of mean 100 is 0.16.
  EXPECT_NEAR(mean, 100.0, 1.0);
}

}  // namespace
