/*
 * Checks how two polarised decays are turned into an anisotropy curve, using decays computed from
 * a known r(t) so that the result can be compared with the function that made them. A rig builds
 * an experiment holding such a pair; the tests disturb its curves, ranges or settings and then
 * call the pair checks or BuildAnisotropy. Pairs are addressed by indices into a list of data
 * sets, so the rig collects its candidates only after both sets have their models.
 */
#include "engine/anisotropy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "engine/tests/experimfixtures.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "testsupport/tolerance.h"

namespace {

using nv::TFluorDataSet;
using nv::TTheoreticalModel;

constexpr int kPoints = 64;

// T is common to both decays and cancels in their ratio, so a pair should give back R alone.
double R(double t) { return 0.35 * std::exp(-t / 1.2); }
double T(double t) { return std::exp(-t / 2.5); }

// Two data sets of one experiment with anisotropy models of amplitudes 1000 and
// 800 whose decays are the polarised intensities A·T(t)·(1 - r(t)·q) of r(t) at
// the given angles; the fitted curves equal the data and the models are up to
// date, as after a perfect fit.
class PairRig {
 public:
  explicit PairRig(const std::string& type, double angleA = 0, double angleB = 90) {
    e.SetCriterion("Quadra");
    // The factor of cos² in q depends on the model type: at angles 0 and 90 q is -1 and 1 for the
    // 2D type, -2 and 1 for the other.
    const int k = type == "2D Anisotropy" ? 2 : 3;
    A = Add("A", type, 1000, angleA, k);
    B = Add("B", type, 800, angleB, k);
    list = nv::AnisotropyPairCandidates(&e);
  }

  TFluorDataSet* Add(const std::string& name, const std::string& type, double amplitude, double angle,
                     int k) {
    TFluorDataSet* d = nvtest::SimulatedSet(kPoints).release();
    d->Name = name;
    // The angle is kept as a text entry of the data set; the pair checks report a set that lacks
    // it.
    d->ExternalParameters.push_back("Polarization angle=" + nv::FloatToStrWithPoint(angle));
    e.AddDataSet(d);
    d->ReloadData();
    TTheoreticalModel* m = e.AddModel(name, type);
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->AddDataSet(d);
    nvtest::FluorParameter(m, "A")->SetValue(amplitude);
    const double c = std::cos(angle * M_PI / 180);
    const double q = 1 - k * c * c;
    for (int i = 0; i < kPoints; ++i) {
      const double t = d->GetPointTimeStep() * i;
      // With k = 3 and r(0) = 0.35, the first point is 1000·(1 + 2·0.35) = 1700 at angle 0 and
      // 800·(1 - 0.35) = 520 at angle 90.
      d->CompoundTotal[i] = amplitude * T(t) * (1 - R(t) * q);
      d->TheoryTotal[i] = d->CompoundTotal[i];
    }
    m->Update();
    return d;
  }

  // Members are built in this order and destroyed in reverse, so the plugin rig exists before the
  // experiment and outlives it.
  nvtest::PluginRig rig;
  nv::TExperiment e;
  TFluorDataSet* A = nullptr;
  TFluorDataSet* B = nullptr;
  std::vector<TFluorDataSet*> list;
};

TEST(Anisotropy, PairRecoversTheAnisotropyUsedToMakeIt) {
  for (const char* type : {"Anisotropy", "2D Anisotropy"}) {
    PairRig pair(type);
    ASSERT_EQ(pair.list.size(), 2u);
    ASSERT_TRUE(nv::CheckAnisotropyPair(0, 1, pair.list));
    const nv::TAnisotropyCurves curves = nv::BuildAnisotropy(&pair.e, 0, 1, pair.list);
    ASSERT_EQ(curves.Count, kPoints);
    for (int i = 0; i < kPoints; ++i) {
      const double t = 0.1 * i;
      EXPECT_REL_NEAR(curves.Time[i], t, 1e-12);
      EXPECT_REL_NEAR(curves.Experimental[i], R(t), 1e-9) << type << " " << i;
      EXPECT_REL_NEAR(curves.Theoretical[i], R(t), 1e-9) << type << " " << i;
      // Theory equals data at each point, so the residuals are exactly zero, and the
      // autocorrelation of such a series is 0 even at lag 0, where it is otherwise 1.
      EXPECT_EQ(curves.Residuals[i], 0.0);
      EXPECT_EQ(curves.Autocorrelation[i], 0.0);
    }
    // The label of a 0 and 90 pair is the ratio of the two model amplitudes, 1000 / 800.
    EXPECT_EQ(curves.Label, nv::FormatNumberShort(1.25));
  }
}

TEST(Anisotropy, ChiSquareResidualsAreWeightedByThePropagatedError) {
  PairRig pair("Anisotropy");
  for (int i = 0; i < kPoints; ++i) pair.A->TheoryTotal[i] *= 1.0 + 0.01 * std::sin(i);
  pair.A->Model->Update();
  const nv::TAnisotropyCurves curves = nv::BuildAnisotropy(&pair.e, 0, 1, pair.list);
  const int i = 7;
  const double a = pair.A->CompoundTotal[i];
  const double b = pair.B->CompoundTotal[i];
  // Angles 0 and 90: cos² 1 and 0, q -2 and 1.
  const double f = -2 * b * 1000 - 1 * a * 800;
  // Solving the two decays for r gives (1000b - 800a) / f. With variances a and b for the counts,
  // the partial derivatives are 3·1000·800·b / f² and, in size, 3·1000·800·a / f², which combine
  // to this root; the 3 is the difference of the two q values.
  const double sigma = std::sqrt(1.0 * a * b * (a + b)) * 3 * 1000 * 800 / (f * f);
  EXPECT_REL_NEAR(curves.Residuals[i], (curves.Experimental[i] - curves.Theoretical[i]) / sigma, 1e-12);
  EXPECT_NE(curves.Residuals[i], 0.0);
  EXPECT_EQ(curves.Autocorrelation[0], 1.0);
  EXPECT_NE(curves.Autocorrelation[kPoints / 2 - 1], 0.0);
  // Only the first half of the lags is filled: 0 to 31 of 64 points, the rest stay zero.
  EXPECT_EQ(curves.Autocorrelation[kPoints / 2], 0.0);
}

TEST(Anisotropy, ShortPairAndOutdatedModels) {
  PairRig pair("Anisotropy", 0, 30);
  // A now starts at channel 10 and B ends at 12, so they share channels 10, 11 and 12, which is
  // the count of 3 expected below.
  pair.A->SetStartAnalysisChannel(10);
  pair.B->SetEndAnalysisChannel(12);
  for (TFluorDataSet* d : {pair.A, pair.B}) d->AllocateCurves();
  // TheoryTotal is indexed from the start of the analysis range and CompoundTotal from channel 0,
  // hence the shift by 10 for A; B still starts at 0 and needs none. The factor 1.01 keeps the
  // residuals from being zero.
  for (int k = 0; k < pair.A->AnalysisPointsCount; ++k)
    pair.A->TheoryTotal[k] = 1.01 * pair.A->CompoundTotal[10 + k];
  for (int k = 0; k < pair.B->AnalysisPointsCount; ++k) pair.B->TheoryTotal[k] = pair.B->CompoundTotal[k];
  pair.A->Model->Update();
  pair.B->Model->Update();
  nv::TAnisotropyCurves curves = nv::BuildAnisotropy(&pair.e, 0, 1, pair.list);
  EXPECT_EQ(curves.Count, 3);
  EXPECT_EQ(curves.Label, "Data sets with angles 0 and 90 are required.");
  ASSERT_EQ(curves.Autocorrelation.size(), 3u);
  EXPECT_EQ(curves.Autocorrelation[0], 1.0);
  // Half of 3 points rounds down to one lag, so only lag 0 is filled.
  EXPECT_EQ(curves.Autocorrelation[1], 0.0);
  EXPECT_EQ(curves.Autocorrelation[2], 0.0);

  // One outdated model is enough to drop everything that rests on the fit, while the experimental
  // curve is still built.
  pair.B->Model->Invalidate();
  curves = nv::BuildAnisotropy(&pair.e, 0, 1, pair.list);
  EXPECT_EQ(curves.Experimental.size(), 3u);
  EXPECT_TRUE(curves.Theoretical.empty());
  EXPECT_TRUE(curves.Residuals.empty());
  EXPECT_TRUE(curves.Autocorrelation.empty());
}

TEST(Anisotropy, PairChecksComeInOrder) {
  struct Case {
    const char* message;
    std::function<void(PairRig&)> spoil;
    // Index of the second data set; 0 pairs the first one with itself.
    int index2 = 1;
  };
  auto dropAngle = [](TFluorDataSet* d) {
    std::erase_if(d->ExternalParameters,
                  [](const std::string& s) { return s.rfind("Polarization angle", 0) == 0; });
  };
  const std::vector<Case> cases = {
      // Every case also spoils what later checks test, so the order shows.
      {"Data sets must be different", [](PairRig& p) { p.A->Source->Modified = true; }, 0},
      {"Data set 1 is bad",
       [](PairRig& p) {
         p.A->Source->Modified = true;
         p.B->Source->Modified = true;
       }},
      {"Data set 2 is bad",
       [](PairRig& p) {
         p.B->Source->Modified = true;
         p.B->Convolution = true;
       }},
      {"Both data sets must have the same convolution settings",
       [](PairRig& p) {
         p.B->Convolution = true;
         p.B->TimeStep = 0.2;
       }},
      {"Both data sets must have the same Time Step",
       [&](PairRig& p) {
         p.B->TimeStep = 0.2;
         dropAngle(p.A);
       }},
      {"Data sets do not have cross data",
       [&](PairRig& p) {
         // The ranges end at 10 and begin at 20, so no channel is shared.
         p.A->SetEndAnalysisChannel(10);
         p.B->SetStartAnalysisChannel(20);
         dropAngle(p.A);
       }},
      {"Data set 1 does not have Polarization angle",
       [&](PairRig& p) {
         dropAngle(p.A);
         dropAngle(p.B);
       }},
      {"Data set 2 does not have Polarization angle", [&](PairRig& p) { dropAngle(p.B); }},
  };
  for (const Case& c : cases) {
    // Each case needs its own pair, because the spoiling changes would otherwise carry over to the
    // next one.
    PairRig pair("Anisotropy");
    c.spoil(pair);
    EXPECT_EQ(nv::AnisotropyPairError(0, c.index2, pair.list), c.message);
    EXPECT_FALSE(nv::CheckAnisotropyPair(0, c.index2, pair.list));
    // The check shows its message in a host box, and back() below needs at least one.
    ASSERT_FALSE(pair.rig.HostServices().boxes.empty());
    EXPECT_EQ(pair.rig.HostServices().boxes.back().text, c.message);
    EXPECT_EQ(pair.rig.HostServices().boxes.back().caption, "Error while building anisotropy!");
  }

  // Models of different types: a data set of another anisotropy model type.
  PairRig pair("Anisotropy");
  // C has the same angle as B, so the model type is what sets it apart. The candidate list still
  // takes it: types are compared only when a pair is checked.
  TFluorDataSet* planar = pair.Add("C", "2D Anisotropy", 900, 90, 2);
  std::vector<TFluorDataSet*> mixed = {pair.A, planar, pair.B};
  EXPECT_EQ(nv::AnisotropyPairError(0, 1, mixed), "Data sets with models of different type cannot be used");
  EXPECT_EQ(nv::AnisotropyPairCandidates(&pair.e).size(), 3u);
}

TEST(Anisotropy, CandidatesAreTheDataSetsWithAnisotropyModels) {
  PairRig pair("Anisotropy");
  TFluorDataSet* plain = nvtest::SimulatedSet(8).release();
  pair.e.AddDataSet(plain);
  TTheoreticalModel* m = pair.e.AddModel("plain", "OneExp");
  m->SetFluorParametersEnabled(true);
  m->AddDataSet(plain);
  EXPECT_EQ(nv::AnisotropyPairCandidates(&pair.e), (std::vector<TFluorDataSet*>{pair.A, pair.B}));
}

}  // namespace
