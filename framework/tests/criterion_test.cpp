/*
 * Checks how a target criterion turns the values of its data sets into a total, runs a fit and
 * stores its results, and how residual autocorrelation is computed. A TFitRig ties a criterion, a
 * data set, a model and a scripted method together; a test replaces the Value or Iteration
 * callback and then calls Calculate or Analyze. The criterion's State decides whether a
 * calculation also refreshes the value texts, and its Modified flag decides whether those texts
 * are saved. The autocorrelation tests work on plain arrays first, then through the criterion, and
 * the last test follows an idle Calculate from theory to display curves.
 */
#include "framework/criterion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/datasource.h"
#include "framework/autocorrelation.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/tests/fitfakes.h"
#include "testsupport/tolerance.h"

using namespace nv;
using nvfit::TFitRig;
using nvfit::TScriptedMethod;
using Lines = std::vector<std::string>;

namespace {

TEST(Criterion, ValueIsTheMeanOverDataSetsWithAModel) {
  TFitRig rig;
  TFluorDataSet second, unmodelled;
  second.Model = &rig.Model;
  rig.DataSets.Add(&second);
  // This set has no model, so it must count neither in the sum nor in the divisor. With it the
  // total would be 10 / 3 instead of (4 + 6) / 2 = 5.
  rig.DataSets.Add(&unmodelled);
  rig.Model.AnisotropyAnalysis = true;
  // The three numbers are total, parallel and perpendicular. The means are therefore 5, (1 + 3) /
  // 2 = 2 and (2 + 1) / 2 = 1.5.
  rig.Criterion.Value = [&](TFluorDataSet* d) {
    return d == &second ? TCriterionValue{6, 3, 1} : TCriterionValue{4, 1, 2};
  };
  rig.Criterion.Calculate();
  EXPECT_DOUBLE_EQ(rig.Criterion.TotalValue, 5);
  EXPECT_DOUBLE_EQ(rig.Criterion.ParallelValue, 2);
  EXPECT_DOUBLE_EQ(rig.Criterion.PerpendicularValue, 1.5);
  ASSERT_NE(rig.Criterion.ValueLinesOfDataSet(&second), nullptr);
  EXPECT_EQ(*rig.Criterion.ValueLinesOfDataSet(&second),
            (Lines{"Fake total=6.000", "Fake parallel=3.000", "Fake perpendicular=1.000"}));
  EXPECT_EQ(rig.Criterion.ValueLinesOfDataSet(&unmodelled), nullptr);
  EXPECT_FALSE(rig.Criterion.Modified);

  // Without anisotropy analysis a set gets a single line with no "total" suffix. The callback
  // still returns parallel and perpendicular parts, but the criterion drops them and its own
  // polarised values go back to 0.
  rig.Model.AnisotropyAnalysis = false;
  rig.Criterion.Calculate();
  EXPECT_EQ(*rig.Criterion.ValueLinesOfDataSet(&rig.DataSet), (Lines{"Fake=4.000"}));
  EXPECT_DOUBLE_EQ(rig.Criterion.ParallelValue, 0);

  // During a fit the texts of the calculation before it stay.
  rig.Criterion.State = TBaseCriterion::csRunning;
  rig.Criterion.Value = [](TFluorDataSet*) { return TCriterionValue{8}; };
  rig.Criterion.Calculate();
  EXPECT_DOUBLE_EQ(rig.Criterion.TotalValue, 8);
  EXPECT_EQ(*rig.Criterion.ValueLinesOfDataSet(&rig.DataSet), (Lines{"Fake=4.000"}));
  rig.Criterion.State = TBaseCriterion::csIdle;

  // With no modelled set left there is nothing to average. The total becomes 0 rather than 0 / 0,
  // and the texts of earlier calculations are removed.
  second.Model = nullptr;
  rig.DataSet.Model = nullptr;
  rig.Criterion.Calculate();
  EXPECT_DOUBLE_EQ(rig.Criterion.TotalValue, 0);
  EXPECT_EQ(rig.Criterion.ValueLines.Count(), 0);
}

TEST(Criterion, AnalyzeRunsTheMethodBetweenTheModelsPreparationAndCleanUp) {
  std::vector<std::string> calls;
  TFitRig rig;
  // Both models write to the same log under their own label, so the order of calls across models
  // can be compared as one list.
  nvfit::TPassiveModel first(&calls, "1"), last(&calls, "2");
  rig.Models.Clear();
  rig.Models.Add(&first);
  rig.Models.Add(&last);
  rig.DataSet.Model = &first;
  rig.AddParameter("a", 1.0);
  // Returning false ends the fit, which is why the log holds one iteration entry. The entry also
  // records the criterion state and whether the first model already knows that a fit is running.
  rig.Method.Iteration = [&](TScriptedMethod& m) {
    calls.push_back("iteration state " + std::to_string(m.Criterion->State) +
                    (first.FitRunning ? " running" : ""));
    return false;
  };
  rig.Criterion.Analyze();
  // Preparation goes through the models in list order and clean-up in reverse, so the model
  // prepared last is released first. The method runs strictly between the two.
  EXPECT_EQ(calls, (Lines{"before 1 running", "before 2 running", "iteration state 2 running", "after 2",
                          "after 1"}));
  // Start point (preparing), the method's start value, the final calculation.
  EXPECT_EQ(rig.Criterion.StatesSeen, (std::vector<int>{1, 3}));
  EXPECT_EQ(rig.Criterion.State, TBaseCriterion::csIdle);
  EXPECT_FALSE(first.FitRunning);
  EXPECT_NE(rig.Criterion.ValueLinesOfDataSet(&rig.DataSet), nullptr);
}

TEST(Criterion, FailureOfTheMethodStillCleansUpAndIsRaisedWithItsMessage) {
  std::vector<std::string> calls;
  TFitRig rig;
  nvfit::TPassiveModel first(&calls, "1"), last(&calls, "2");
  rig.Models.Clear();
  rig.Models.Add(&first);
  rig.Models.Add(&last);
  rig.DataSet.Model = &first;
  rig.AddParameter("a", 1.0);
  rig.Method.Iteration = [](TScriptedMethod&) -> bool { throw std::runtime_error("matrix is singular"); };
  // The exception is caught by hand because the message has to survive the clean-up, not just the
  // exception type.
  try {
    rig.Criterion.Analyze();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "matrix is singular");
  }
  // Both prepared models are cleaned up in the same reverse order as after a successful fit. There
  // is no iteration entry because this callback throws at once.
  EXPECT_EQ(calls, (Lines{"before 1 running", "before 2 running", "after 2", "after 1"}));
  EXPECT_EQ(rig.Criterion.StatesSeen, (std::vector<int>{1}));  // no final calculation
  EXPECT_EQ(rig.Criterion.State, TBaseCriterion::csIdle);
  EXPECT_FALSE(first.FitRunning);
}

TEST(Criterion, WithoutAMethodItRefusesTheAnalysisWithAReason) {
  nvfit::TFakeCriterion c;  // no methods loader: no method
  EXPECT_EQ(c.Method, nullptr);
  EXPECT_FALSE(c.Modified);
  std::string reason;
  // The refusal comes back as false plus a text in the reference argument, and the text names the
  // criterion so a user can tell which one is not ready.
  EXPECT_FALSE(c.ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "The target criterion \"Fake\" has no optimisation method");
  c.Analyze();  // still safe: the fit is skipped
  EXPECT_EQ(c.State, TBaseCriterion::csIdle);
  EXPECT_EQ(c.GetCaption(), "Target criterion: Fake");
  TInfoDescriptorNode node;
  c.BuildInfoDescriptor(&node);
  EXPECT_EQ(node.Kind, "Criterion");
}

TEST(Criterion, PersistenceCutsValuesToTheShownPrecisionAndReadsModifiedLast) {
  nvfit::TFakeCriterion c;
  c.CIProbability = 0.95;
  c.TotalValue = 1.23456;
  c.ParallelValue = 0.5;
  c.PerpendicularValue = 12345.678;
  TDBInfoNode node;
  c.SaveToDataBase(&node);
  // Values are cut to four significant digits, not to a number of decimals: 1.23456 becomes 1.235
  // and 12345.678 becomes 12350. The comparison also fixes the order of the fields.
  EXPECT_EQ(node.Fields, (Lines{"Modified=False", "Class=Criterion", "CIProbability=0.95", "Fake=1.235",
                                "FakeParallel=0.5", "FakePerpendicular=12350"}));

  nvfit::TFakeCriterion loaded;
  // The stored flag is changed so that it differs from a new criterion's False. Loading the values
  // must not end up overriding the flag that was read.
  node.SetValue("Modified", "True");
  loaded.LoadFromDataBase(&node);
  EXPECT_DOUBLE_EQ(loaded.CIProbability, 0.95);
  // What was cut on saving cannot come back, so the loaded value is 1.235 and not the original
  // 1.23456.
  EXPECT_DOUBLE_EQ(loaded.TotalValue, 1.235);
  EXPECT_DOUBLE_EQ(loaded.PerpendicularValue, 12350);
  EXPECT_TRUE(loaded.Modified);
}

TEST(Criterion, DataSetResultsAreSavedOnlyWhenUpToDateAndLoadedBack) {
  TFitRig rig;
  rig.Model.AnisotropyAnalysis = true;
  rig.Criterion.Value = [](TFluorDataSet*) { return TCriterionValue{4, 1, 2}; };
  rig.Criterion.Calculate();

  TDBInfoNode saved;
  rig.Criterion.SaveDataSetResults(&rig.DataSet, &saved);
  // There are four sub-nodes however many lines exist. The three lines of an anisotropy
  // calculation fill the first three in order, and the fourth stays empty.
  ASSERT_EQ(saved.GetSubNodesCount(), 4);
  EXPECT_EQ(saved.SubNode(0)->Fields, (Lines{"Fake total=4.000"}));
  EXPECT_EQ(saved.SubNode(2)->Fields, (Lines{"Fake perpendicular=2.000"}));
  EXPECT_TRUE(saved.SubNode(3)->Fields.empty());

  // A modified criterion no longer vouches for its texts. The four sub-nodes are still made, so
  // the stored layout is unchanged, but they carry no lines.
  rig.Criterion.Modified = true;
  TDBInfoNode stale;
  rig.Criterion.SaveDataSetResults(&rig.DataSet, &stale);
  ASSERT_EQ(stale.GetSubNodesCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(stale.SubNode(i)->Fields.empty());

  // Text in the fourth sub-node must not become a value line; the loaded lists below still have
  // three entries.
  saved.SubNode(3)->Fields.push_back("ignored");
  TFluorDataSet other;
  // This set had no lines before and gains an entry, while the next call overwrites an existing
  // one. The list therefore ends with 2 entries, not 3.
  rig.Criterion.LoadDataSetResults(&other, &saved);
  rig.Criterion.LoadDataSetResults(&rig.DataSet, &saved);  // replaces the old list
  const Lines expected{"Fake total=4.000", "Fake parallel=1.000", "Fake perpendicular=2.000"};
  EXPECT_EQ(*rig.Criterion.ValueLinesOfDataSet(&other), expected);
  EXPECT_EQ(*rig.Criterion.ValueLinesOfDataSet(&rig.DataSet), expected);
  EXPECT_EQ(rig.Criterion.ValueLines.Count(), 2);
}

// Residual autocorrelation: lag 0 is 1, lags stop at half the counted span.
TEST(Autocorrelation, DefinitionWithLagsUpToHalfTheSpan) {
  // The squares sum to 12, so the mean square is 12 / 7. Lag j is the sum of r[k] * r[k + j]
  // divided by the mean square and by the 7 - j products. Lag 1 gives -4 / (72 / 7), about -0.389.
  const double r[7] = {1, -1, 2, 0, -2, 1, 1};
  double c[7];
  ResidualAutocorrelation(r, 7, c, false);
  const double m = 12.0 / 7;
  EXPECT_DOUBLE_EQ(c[0], 1);
  EXPECT_DOUBLE_EQ(c[1], (-1 - 2 + 0 + 0 - 2 + 1) / (m * 6));
  EXPECT_DOUBLE_EQ(c[2], (2 + 0 - 4 + 0 - 2) / (m * 5));
  for (int j = 3; j < 7; ++j) EXPECT_EQ(c[j], 0) << j;  // H = 3

  // All-zero residuals have a mean square of 0, which cannot be divided by. The last argument
  // picks the result at lag 0: 0 when false, 1 when true. The arrays start at 9 to show that every
  // element is written.
  const double zero[4] = {0, 0, 0, 0};
  double total[4] = {9, 9, 9, 9}, parallel[4] = {9, 9, 9, 9};
  ResidualAutocorrelation(zero, 4, total, false);
  ResidualAutocorrelation(zero, 4, parallel, true);
  EXPECT_EQ(std::vector<double>(total, total + 4), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<double>(parallel, parallel + 4), (std::vector<double>{1, 0, 0, 0}));
}

// Long curves go through a transform: the lag sums of the definition to rounding.
TEST(Autocorrelation, LongCurvesEqualTheDefinition) {
  std::mt19937_64 random(84);
  std::normal_distribution<double> noise(0.0, 1.0);
  // 127, 128 and 129 lie around a power of two and 4097 is one above another, so lengths that are
  // not powers of two are covered along with one that is.
  for (const int count : {127, 128, 129, 1000, 4097}) {
    std::vector<double> r(static_cast<std::size_t>(count));
    // The pointer difference is the element's index. The slow sine adds a trend, so neighbouring
    // residuals are correlated and small lags are clearly different from 0.
    for (double& x : r) x = noise(random) + 0.3 * std::sin(0.05 * (&x - r.data()));
    std::vector<double> c(r.size());
    ResidualAutocorrelation(r.data(), count, c.data(), false);
    double squares = 0;
    for (const double x : r) squares += x * x;
    const double m = squares / count;
    EXPECT_EQ(c[0], 1);
    for (int j = 1; j < count; ++j) {
      double expected = 0;
      // Integer division sets the first lag that is left at 0. For 129 points it is 64, so lag 63
      // is the last one computed.
      if (j < count / 2) {
        for (int k = 0; k + j < count; ++k)
          expected += r[static_cast<std::size_t>(k)] * r[static_cast<std::size_t>(k + j)];
        expected /= m * (count - j);
      }
      ASSERT_NEAR(c[static_cast<std::size_t>(j)], expected, 1e-12) << count << " lag " << j;
    }
  }
  const std::vector<double> zero(300, 0.0);
  std::vector<double> total(300, 9.0), parallel(300, 9.0);
  ResidualAutocorrelation(zero.data(), 300, total.data(), false);
  ResidualAutocorrelation(zero.data(), 300, parallel.data(), true);
  EXPECT_EQ(total, std::vector<double>(300, 0.0));
  EXPECT_EQ(parallel[0], 1);
  EXPECT_EQ(std::vector<double>(parallel.begin() + 1, parallel.end()), std::vector<double>(299, 0.0));
}

// Makes a data set whose range runs from channel 2 to the last one. The fields are written
// directly, without the setters' adjustments, and must be in place before AllocateCurves, which
// follows the flags and sizes. The source is then marked current so that arrays filled by hand
// count as its data.
std::unique_ptr<TFluorDataSet> MakeDataSet(bool polarised, int points, int criterionStart) {
  auto d = std::make_unique<TFluorDataSet>();
  d->Polarization = polarised;
  d->TotalNumberOfChannels = points;
  d->StartChannelForAnalysis = 2;
  d->AnalysisPointsCount = points - 2;
  d->CriterionStartChannel = criterionStart;
  d->ExternalParameters.push_back("OrderNumber=0");
  d->AllocateCurves();
  d->Source->Modified = false;
  return d;
}

TEST(Autocorrelation, CriterionCorrelatesFromTheCriterionStartOn) {
  nvfit::TFakeCriterion c;
  nvfit::TPassiveModel model;
  auto d = MakeDataSet(true, 12, 5);  // analysis points 2..11, counted 5..11: N = 7
  d->Model = &model;
  model.AnisotropyAnalysis = true;
  // Fitted arrays are indexed from the range start, so index i is channel i + 2 and the criterion
  // start at channel 5 is index 3. The 7s are old contents that the calculation has to overwrite.
  for (int i = 0; i < 10; ++i) {
    d->ResidualsTotal[i] = (i % 3) - 1.0;
    d->CorrelationTotal[i] = d->CorrelationParallel[i] = 7;
  }
  c.CalculateAutocorrelation(d.get());
  EXPECT_EQ(d->CorrelationTotal[2], 0);  // before the criterion start
  EXPECT_EQ(d->CorrelationTotal[3], 1);
  // The counted residuals are -1, 0, 1, -1, 0, 1, -1. Their lag 1 products sum to -2 and the mean
  // square is 5 / 7, so this is -2 / (6 * 5 / 7), about -0.47.
  EXPECT_NE(d->CorrelationTotal[4], 0);
  EXPECT_EQ(d->CorrelationTotal[6], 0);     // lag 3 = H
  EXPECT_EQ(d->CorrelationParallel[3], 1);  // all-zero residuals: lag 0 only
  EXPECT_EQ(d->CorrelationParallel[4], 0);

  // No counted points: everything stays 0.
  d->CriterionStartChannel = 12;
  // Channel 12 is one past the last channel, 11, so the counted span is empty, and the results of
  // the previous call must be cleared too.
  c.CalculateAutocorrelation(d.get());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(d->CorrelationTotal[i], 0) << i;
  // The link was set by hand and not through AddDataSet, so it is also taken off by hand before
  // the data set is destroyed.
  d->Model = nullptr;
}

// A model whose decay is the constant "level" on every point.
class TFlatModel : public TTheoreticalModel {
 public:
  std::string GetType() override { return "Flat"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 1; }
  void AddDecay(TFluorDataSet* d, double) override {
    // The decay is added to what the array holds, so a calculation has to start from a cleared
    // array to end at exactly Level.
    for (int i = 0; i < d->AnalysisPointsCount; ++i) d->TheoryTotal[i] += Level;
  }
  double Level = 3;
};

TEST(Criterion, IdleCalculationMakesResidualsCorrelationsAndDisplayCurves) {
  TFlatModel model;
  model.SetRegistered(true);
  model.SetFluorParametersEnabled(true);
  model.SetAnisParametersEnabled(true);
  auto d = MakeDataSet(false, 12, 2);
  // Even channels hold 2 and odd ones 4, one below and one above the model's level of 3.
  for (int i = 0; i < 12; ++i) d->CompoundTotal[i] = 3 + ((i % 2) ? 1 : -1);
  model.AddDataSet(d.get());
  // A constant background would be added to the flat decay, so it is set to 0 to leave the theory
  // at exactly 3.
  if (TParameter* bg = model.FluorParameterWithName("Const_Bg")) bg->SetValue(0);
  TTypifiedList<TFluorDataSet> sets;
  sets.Add(d.get());
  TTypifiedList<TTheoreticalModel> models;
  models.Add(&model);
  nvfit::TFakeCriterion c;
  c.SkipResiduals = false;
  c.DataSets = &sets;
  c.SetModels(&models);
  c.Calculate();
  EXPECT_EQ(d->TheoryTotal[0], 3);
  // Point 0 is channel 2, which holds 2 against a theory of 3. Residuals therefore alternate -1,
  // 1, and at lag 1 the nine products of -1 divided by 9 give -1.
  EXPECT_EQ(d->ResidualsTotal[0], -1);
  EXPECT_EQ(d->ResidualsTotal[1], 1);
  EXPECT_EQ(d->CorrelationTotal[0], 1);
  EXPECT_EQ(d->CorrelationTotal[1], -1);
  EXPECT_TRUE(d->TheoryTotalGraph->Enabled);
  EXPECT_FALSE(model.Modified);
  EXPECT_FALSE(d->Modified);
  // The data set is destroyed before the model, so it is detached while both still exist.
  model.RemoveDataSet(d.get());
}

}  // namespace
