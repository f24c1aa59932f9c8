/*
 * Checks what a simulated data source puts into its data set's curves when the set is reloaded.
 * Each curve test builds a small set under a PluginRig, picks the source's parts by type name,
 * sets the corrections on the data set and calls ReloadData, then reads the curves back from the
 * set. Noise draws on the global nv::NoiseGeneratorState, so a test that needs repeatable noise
 * sets it right before the reload. Other tests cover the readiness check, the state left after a
 * failing model, and saving and loading through a TDBInfoNode.
 */
#include "engine/simdatasrc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/simobjects.h"
#include "engine/tests/experimfixtures.h"
#include "framework/dbinfonode.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/deviates.h"
#include "syslib/stringdataloader.h"
#include "testsupport/tolerance.h"

namespace {

using nv::TDBInfoNode;
using nv::TFluorDataSet;
using nvtest::Simulated;
using nvtest::SimulatedSet;

// The values are copied out because a later reload rewrites the data set's own arrays. The braces
// select the vector's range constructor, since a pointer cannot become a double element.
std::vector<double> Curve(const double* values, int n) { return {values, values + n}; }

// A simulated single decay with an instrumental curve: a measured scatter (a
// narrow peak), the one-exponential model, a simulated background and noise.
std::unique_ptr<TFluorDataSet> FullSimulation(int n) {
  // The flags after the point count switch polarization, convolution and background; here there is
  // one decay with a response and a background.
  auto d = SimulatedSet(n, false, true, true);
  auto& source = Simulated(*d);
  source.SetModelType("OneExp");
  source.SetScatterType("Measured");
  source.SetBackgroundType("Simulated");
  source.SetNoiseType("Poissonian");
  // The cast holds only after SetScatterType("Measured") above has put a THScatter in place.
  auto* scatter = static_cast<nv::THScatter*>(source.Scatter);
  // Without a stand-off the peak of 100 stays at channel 2, so only the shift below moves it.
  scatter->PercentStandoff = 0;
  scatter->MainData = "0 10 100 10 0 ";
  d->SetMainShift(-1.5);
  d->SetMainDarkNoise(2);
  d->SetMainIRFContribution(0.01);
  d->SetMainTUBackground(3);
  return d;
}

// A shift is split so that the decay part minus the instrumental part gives it back: -2.3 becomes
// 0.7 - 3. The decay takes a part that is not negative, and the response moves later by whole
// channels. A shift of 0.5 goes to the decay alone. The whole part is compared exactly, the
// fraction within rounding.
TEST(SimDataSrc, SplitShiftNeverMovesACurveEarlier) {
  struct Case {
    double shift, decay, instrumental;
  };
  for (const Case c :
       {Case{-2.3, 0.7, 3.0}, Case{0.5, 0.5, 0.0}, Case{-2.0, 0.0, 2.0}, Case{0.0, 0.0, 0.0}}) {
    const auto [o, w] = nv::TSimulatedDataSource::SplitShift(c.shift);
    EXPECT_NEAR(o, c.decay, 1e-12) << c.shift;
    EXPECT_EQ(w, c.instrumental) << c.shift;
  }
}

// Two reloads from the same generator state must agree bit for bit, which also fails if a reload
// builds on the curves or corrections left by the one before.
TEST(SimDataSrc, FixedSeedReproducesAndReloadsDoNotDrift) {
  nvtest::PluginRig rig;
  auto d = FullSimulation(128);
  nv::NoiseGeneratorState = 123;
  d->ReloadData();
  const auto first = Curve(d->CompoundTotal, 128);
  const auto firstIrf = Curve(d->InstrumentalTotal, 128);
  // The state must be set again here, as the first reload has drawn from the generator.
  nv::NoiseGeneratorState = 123;
  d->ReloadData();
  EXPECT_EQ(Curve(d->CompoundTotal, 128), first);
  EXPECT_EQ(Curve(d->InstrumentalTotal, 128), firstIrf);
  // Reloading a simulation does not count as an edit of its source.
  EXPECT_FALSE(d->Source->Modified);

  // Without noise the curves are the same on every reload: the shifts, dark
  // noise, contributions and background start afresh each time.
  Simulated(*d).SetNoiseType("None");
  d->ReloadData();
  const auto clean = Curve(d->CompoundTotal, 128);
  const auto cleanIrf = Curve(d->InstrumentalTotal, 128);
  // Several more reloads let a small error that adds up per reload show in the exact comparison.
  for (int k = 0; k < 3; ++k) d->ReloadData();
  EXPECT_EQ(Curve(d->CompoundTotal, 128), clean);
  EXPECT_EQ(Curve(d->InstrumentalTotal, 128), cleanIrf);
  // Shift -1.5: the response moves 2 points later, plus 2 of dark noise.
  EXPECT_EQ(d->InstrumentalTotal[2 + 2], 102.0);
}

// With no model and no noise chosen there is nothing to scale, so the backgrounds arrive unchanged
// as 10 in the main curve and 4 in the additional one.
TEST(SimDataSrc, WithoutPartsTheCorrectionsAddInCurveUnits) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(16, true);
  d->SetMainTUBackground(10);
  d->SetAddTUBackground(4);
  // The second reload would give 20 and 8 if the background were added to the old curve.
  for (int k = 0; k < 2; ++k) d->ReloadData();
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(d->CompoundMain[i], 10.0);
    ASSERT_EQ(d->CompoundAdd[i], 4.0);
  }
}

// The background is added after the decay has been scaled to counts. Added before, it would be
// multiplied by the same factor as the decay and leave the tail far from the expected level.
TEST(SimDataSrc, NoiseScaleAddsBackgroundInCounts) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(64);
  auto& source = Simulated(*d);
  source.SetModelType("OneExp");
  source.SetNoiseType("Poissonian");
  source.Noise->SampleMax = 10000;
  d->SetMainTUBackground(10);
  nv::NoiseGeneratorState = 123;
  d->ReloadData();
  // The decay peak becomes 10000 counts, the background about 10 counts.
  double tail = 0;
  // The average of the last ten channels reduces the Poisson scatter; at about 530 counts a
  // channel its standard error is near 7.
  for (int i = 54; i < 64; ++i) tail += d->CompoundTotal[i];
  // Channel 59 stands for the ten channels. With a step of 0.1 and a lifetime of 2 this is 10000 ·
  // exp(-2.95), about 523 counts, so the expected mean is about 533.
  const double decayTail = 10000 * std::exp(-59 * 0.1 / 2.0);
  EXPECT_NEAR(tail / 10, decayTail + 10, 15);
}

// A zero maximum makes the source report that it is not ready, with a reason, yet a reload made
// anyway must still leave finite numbers in the curves.
TEST(SimDataSrc, ZeroNoiseMaximaAreNotReady) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(32, false, true);
  auto& source = Simulated(*d);
  source.SetModelType("OneExp");
  source.SetNoiseType("Poissonian");
  std::string reason;
  EXPECT_TRUE(source.ReadyForAnalysis(reason));
  source.Noise->CompoundMax = 0;
  EXPECT_FALSE(source.ReadyForAnalysis(reason));
  EXPECT_FALSE(reason.empty());
  // Each maximum is zeroed while the other is not, so both are shown to be checked on their own.
  source.Noise->CompoundMax = 100;
  source.Noise->SampleMax = 0;
  EXPECT_FALSE(source.ReadyForAnalysis(reason));
  // Dark noise and background give the reload something to add while the sample maximum is zero.
  d->SetMainDarkNoise(1);
  d->SetMainTUBackground(1);
  d->ReloadData();
  for (int i = 0; i < 32; ++i)
    ASSERT_TRUE(std::isfinite(d->CompoundTotal[i]) && std::isfinite(d->InstrumentalTotal[i]));
}

// A reload changes the set's theory curve, analysis range, shift and reference flag while it
// works, so an exception on the way must put them back. The values chosen here differ from one
// another so that a lost one shows.
TEST(SimDataSrc, ModelFailureRestoresTheDataSet) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(32, false, true);
  d->SetStartAnalysisChannel(3);
  d->SetIsReference(true);
  d->SetMainShift(0.5);
  auto& source = Simulated(*d);
  source.SetModelType("OneExp");
  source.SetScatterType("Measured");
  source.SetReferenceType("One Exponent");
  d->AllocateCurves();
  // The address is kept, not the contents: after the failure the set must point at its own buffer
  // again.
  double* theory = d->TheoryTotal;
  // An amplitude this large makes the model calculation fail, which the reload reports as a
  // runtime_error.
  nvtest::FluorParameter(source.SourceModel, "A")->SetValue(1e13);
  EXPECT_THROW(d->ReloadData(), std::runtime_error);
  EXPECT_EQ(d->TheoryTotal, theory);
  EXPECT_EQ(d->StartChannelForAnalysis, 3);
  // 32 points less the 3 before the start channel leave 29.
  EXPECT_EQ(d->AnalysisPointsCount, 29);
  EXPECT_EQ(d->MainShift, 0.5);
  EXPECT_TRUE(d->IsReference);

  // A working model with scatter and reference: the instrumental curve ends up
  // holding the reference curve, and the reference flag is back.
  nvtest::FluorParameter(source.SourceModel, "A")->SetValue(1000);
  static_cast<nv::THScatter*>(source.Scatter)->MainData = "1 ";
  d->ReloadData();
  EXPECT_TRUE(d->IsReference);
  EXPECT_EQ(d->TheoryTotal, theory);
  EXPECT_GT(d->CompoundTotal[5], 0.0);
}

// Saving writes the curve values along with the parts, but loading restores only the settings and
// asks for a reload, so the loaded set has no curves yet.
TEST(SimDataSrc, SaveWritesCurvesAndLoadOnlyMarksForReload) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(8);
  auto& source = Simulated(*d);
  source.SetModelType("OneExp");
  source.SetNoiseType("Poissonian");
  d->ReloadData();
  TDBInfoNode node;
  source.SaveToDataBase(&node);
  const std::string hmain = node.Values("HMain");
  // Eight spaces for eight points: the last number is followed by one too.
  EXPECT_EQ(std::count(hmain.begin(), hmain.end(), ' '), 8);
  ASSERT_EQ(node.GetSubNodesCount(), 5);
  EXPECT_EQ(node.SubNode(0)->Values("Type"), "OneExp");
  EXPECT_EQ(node.SubNode(1)->Values("Type"), "None");
  EXPECT_EQ(node.SubNode(4)->Values("Type"), "Poissonian");

  auto other = SimulatedSet(8);
  // The stored noise type is changed and the receiving source starts with another one, so the
  // check below proves that loading replaces it.
  node.SubNode(4)->Fields = {"Type=None"};
  Simulated(*other).SetNoiseType("Poissonian");
  Simulated(*other).LoadFromDataBase(&node);
  EXPECT_TRUE(other->ReloadNeeded);
  EXPECT_EQ(Simulated(*other).GetModelType(), "OneExp");
  EXPECT_EQ(Simulated(*other).GetNoiseType(), "None");
  EXPECT_EQ(other->CompoundTotal, nullptr);
}

// NaN and both infinities are stored as 0, so the saved list keeps one readable number for each
// channel and later values stay in their places.
TEST(SimDataSrc, NonFiniteCurveValuesAreSavedAsZero) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(8);
  auto& source = Simulated(*d);
  source.SetModelType("OneExp");
  d->ReloadData();
  d->CompoundTotal[2] = std::numeric_limits<double>::quiet_NaN();
  d->CompoundTotal[4] = -std::numeric_limits<double>::infinity();
  d->CompoundTotal[5] = std::numeric_limits<double>::infinity();
  TDBInfoNode node;
  source.SaveToDataBase(&node);
  nv::TStringDataLoader numbers(node.Values("HMain"));
  for (int i = 0; i < 8; ++i) {
    const double stored = numbers.GetNextValue();
    const double want = std::isfinite(d->CompoundTotal[i]) ? d->CompoundTotal[i] : 0.0;
    // A wanted 0 makes the tolerance 0, so the replaced values must be exactly zero.
    EXPECT_NEAR(stored, want, 1e-13 * std::abs(want)) << i;  // stored with 15 digits
  }
  // One read past the eighth value finds nothing and sets Empty, so no extra number was written.
  numbers.GetNextValue();
  EXPECT_TRUE(numbers.Empty);
}

// Choosing a measured reference is enough to count as a measured part, and the data set's time
// step can then no longer be edited.
TEST(SimDataSrc, MeasuredPartsFixTheTimeBase) {
  nvtest::PluginRig rig;
  auto d = SimulatedSet(8, false, true);
  auto& source = Simulated(*d);
  EXPECT_FALSE(source.HasMeasuredPart());
  source.SetReferenceType("Measured");
  EXPECT_TRUE(source.HasMeasuredPart());
  EXPECT_TRUE(source.HasMeasuredReference());
  EXPECT_TRUE(d->PropertyWithName("Time Step")->IsReadOnly());
}

}  // namespace
