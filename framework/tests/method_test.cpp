/*
 * Runs the base class of the fit methods with a scripted iteration and a criterion given as a
 * function, and compares the complete run log. Execute takes the start value, initialises,
 * iterates until the iteration returns false, the user stops it or an error comes up, then
 * finishes and writes the final value and the reason for the end. In the expected logs "+" marks
 * an added line and "1=" a rewrite of the line with index 1. The later tests call the helpers for
 * trial points directly, between InitMethod and FinishMethod where those are needed.
 */
#include "framework/method.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/dbinfonode.h"
#include "framework/tests/fitfakes.h"

using namespace nv;
using nvfit::TFitRig;
using nvfit::TScriptedMethod;
using Ops = std::vector<std::string>;

namespace {

// One fitted parameter "a" and the criterion 1 + (a - 2)^2 (optionally split into
// halves and quarters for the parallel and perpendicular parts); every
// iteration moves "a" half-way to 2 and continues while fewer than `iterations`
// have run.
class MethodRun : public ::testing::Test {
 protected:
  void SetUp() override {
    a = rig.AddParameter("a", 3.0);
    rig.Criterion.Value = [this](TFluorDataSet*) {
      // The start value a = 3 gives 2; the iterations then reach 2.5, 2.25 and 2.125 with the
      // values 1.25, 1.0625 and 1.015625.
      const double f = 1 + (a->Value - 2) * (a->Value - 2);
      return TCriterionValue{f, f / 2, f / 4};
    };
    rig.Method.Iteration = [this](TScriptedMethod& m) {
      const double old[1] = {a->Value};
      double trial[1] = {2 + (a->Value - 2) / 2};
      // This call also moves the parameter to the trial point; the next iteration starts from the
      // value it leaves in a.
      m.CalculatePointCriterionValue(old, trial);
      // The error is raised after the point has been evaluated, so the value of the failing
      // iteration still counts in the final line.
      if (++runs == throwAt) throw std::runtime_error("diverged");
      return runs < iterations;
    };
    rig.Criterion.Calculate();  // the start point, as the criterion's run does
  }

  TFitRig rig;
  TParameter* a = nullptr;
  int runs = 0;
  int iterations = 3;
  int throwAt = -1;
};

TEST_F(MethodRun, NormalRunRewritesTheValueLineAndEndsWithTheFinalValue) {
  rig.Method.Execute();
  EXPECT_EQ(rig.Log.Ops,
            (Ops{"+Analysis is running...", "+Fake value: 2.000", "1=Fake value: 1.250",
                 "1=Fake value: 1.063", "+Done", "1=Fake final value: 1.016", "+", "+Fit ended: converged"}));
  EXPECT_EQ(rig.Method.FitEnd, TBaseMethod::feConverged);
  EXPECT_EQ(rig.Method.Inits, 1);
  EXPECT_EQ(rig.Method.Finishes, 1);
  // The acceptance flags exist only during a run; after FinishMethod the list is empty.
  EXPECT_TRUE(rig.Method.Accept.empty());
  EXPECT_DOUBLE_EQ(rig.Method.Value, 1.015625);
}

TEST_F(MethodRun, IterationThatStopsAtOnceWritesTheValueLineOnce) {
  iterations = 1;
  rig.Method.Execute();
  EXPECT_EQ(rig.Log.Ops, (Ops{"+Analysis is running...", "+Fake value: 2.000", "+Done",
                              "1=Fake final value: 1.250", "+", "+Fit ended: converged"}));
}

TEST_F(MethodRun, StopDuringTheRunEndsAfterTheIterationWithoutIntervals) {
  nvfit::THookHost host;
  host.OnProcess = [&] {
    // Stop is raised at the second call of the message hook, so 2 of the 10 allowed iterations
    // run, and the value of the second, 1.0625, goes straight to the final line.
    if (host.process_messages_calls == 2) rig.Method.Stop = true;
  };
  rig.Method.Stop = true;  // left over from an earlier run: cleared at the start
  iterations = 10;
  // The intervals are asked for, yet a stopped fit writes none of their lines.
  rig.Method.CIAnalysis = true;
  rig.Method.Execute();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(rig.Log.Ops, (Ops{"+Analysis is running...", "+Fake value: 2.000", "1=Fake value: 1.250", "+Done",
                              "1=Fake final value: 1.063", "+", "+Stopped by user!", "+",
                              "+Fit ended: stopped by the user"}));
  EXPECT_EQ(rig.Method.FitEnd, TBaseMethod::feStoppedByUser);
  // A stop by the user is an end of its own kind and does not count as a failure.
  EXPECT_FALSE(rig.Method.FitFailed());
}

TEST_F(MethodRun, ExceptionFromAnIterationFinishesWritesTheClosingLinesAndIsRaisedAgain) {
  // The second iteration evaluates a = 2.25 before it throws, hence the final value 1.063 below.
  throwAt = 2;
  rig.Method.CIAnalysis = true;
  rig.Method.UseExhaustiveSearch = false;
  try {
    rig.Method.Execute();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "diverged");
  }
  EXPECT_EQ(rig.Method.Finishes, 1);
  // The heading lines of the intervals are written even after an error, and the reason comes last.
  // With UseExhaustiveSearch off they name the standard errors.
  EXPECT_EQ(rig.Log.Ops, (Ops{"+Analysis is running...", "+Fake value: 2.000", "1=Fake value: 1.250",
                              "+Failed", "1=Fake final value: 1.063", "+",
                              "+Analysis of Confidential intervals:", "+  (Confidential probability: 0.67)",
                              "+CI Analysis method: Standard Errors", "+Fit failed: diverged"}));
  EXPECT_EQ(rig.Method.FitEnd, TBaseMethod::feError);
  EXPECT_EQ(rig.Method.FitEndText(), "diverged");
}

TEST_F(MethodRun, EmptyListSkipsTheFitButWritesTheIntervalLines) {
  rig.Fitted.Clear();
  rig.Method.CIAnalysis = true;
  rig.Method.Execute();
  // Without a fitted parameter the method is not even initialised. The maximum in the interval
  // lines is 2.000, the value calculated in SetUp.
  EXPECT_EQ(rig.Method.Inits, 0);
  EXPECT_EQ(rig.Log.Ops,
            (Ops{"+Analysis of Confidential intervals:", "+  (Confidential probability: 0.67)",
                 "+CI Analysis method: Exhaustive Search", "+", "+Maximum Fake value: 2.000", "+"}));
}

TEST_F(MethodRun, MissingCriterionOrParameterListSkipsFitAndIntervals) {
  rig.Method.CIAnalysis = true;
  rig.Method.Parameters = nullptr;
  rig.Method.Execute();
  // The list is put back first, so that the second run lacks the criterion alone.
  rig.Method.Parameters = &rig.Fitted;
  rig.Method.Criterion = nullptr;
  rig.Method.Execute();
  EXPECT_TRUE(rig.Log.Ops.empty());
  EXPECT_EQ(runs, 0);
}

TEST_F(MethodRun, AnisotropyRunRewritesItsThreeValueLinesTogether) {
  rig.Model.AnisotropyAnalysis = true;
  // SetUp calculated before the switch was on; this repeats it for the total and its two parts: 2,
  // 1 and 0.5.
  rig.Criterion.Calculate();
  iterations = 2;
  rig.Method.Execute();
  EXPECT_EQ(rig.Log.Ops,
            (Ops{"+Anisotropy analysis:", "+Total Fake value:2.000", "+Parallel Fake value:1.000",
                 "+Perpendicular Fake value:0.500", "1=Total Fake value:1.250", "2=Parallel Fake value:0.625",
                 "3=Perpendicular Fake value:0.313", "+Done", "1=Total Fake final value: 1.063",
                 "2=Parallel Fake final value:0.531", "3=Perpendicular Fake final value:0.266", "+",
                 "+Fit ended: converged"}));
}

// A criterion that is no number ends the fit with its own reason; the method
// leaves the values of the last good point.
TEST_F(MethodRun, CriterionThatIsNoNumberEndsTheFitAsAFailure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At the start: nothing is iterated, the parameter stays, and the data set
  // whose value is no number is named.
  rig.DataSet.Name = "decay";
  rig.Criterion.Value = [nan](TFluorDataSet*) { return TCriterionValue{nan, nan, nan}; };
  rig.Criterion.Calculate();
  rig.Method.Execute();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(rig.Method.Inits, 0);
  EXPECT_EQ(a->Value, 3.0);
  EXPECT_EQ(rig.Method.FitEnd, TBaseMethod::feNotANumberAtStart);
  EXPECT_TRUE(rig.Method.FitFailed());
  EXPECT_EQ(rig.Log.Lines.back(),
            "Fit failed: the criterion is not a number at the start point: the Fake value of the data set "
            "\"decay\" is not a number");
  EXPECT_NE(std::find(rig.Log.Lines.begin(), rig.Log.Lines.end(), "Failed"), rig.Log.Lines.end());

  // During the fit: a method that gives up after trial points without a number.
  rig.Criterion.Value = [this, nan](TFluorDataSet*) {
    // The parameter still stands at 3, so the start value is 2; the trial point 2.0 lies below 2.5
    // and gives no number.
    const double f = a->Value < 2.5 ? nan : 1 + (a->Value - 2) * (a->Value - 2);
    return TCriterionValue{f, f, f};
  };
  rig.Criterion.Calculate();
  rig.Method.Iteration = [this](TScriptedMethod& m) {
    const double old[1] = {a->Value};
    double trial[1] = {2.0};
    m.CalculatePointCriterionValue(old, trial);
    // The method reports the iteration limit, but the missing number is the stronger reason and
    // replaces it in FitEnd.
    m.FitEnd = TBaseMethod::feIterationLimit;
    return false;
  };
  rig.Method.Execute();
  EXPECT_EQ(rig.Method.FitEnd, TBaseMethod::feNotANumberInFit);
  EXPECT_EQ(rig.Log.Lines.back(),
            "Fit failed: the criterion became not a number during the fit: the Fake value of the data set "
            "\"decay\" is not a number");
  EXPECT_DOUBLE_EQ(rig.Method.Value, 2.0);  // the start point's value stays the best
}

TEST_F(MethodRun, WithoutARunLogTheRunStillCompletes) {
  rig.Method.InfoListBox = nullptr;
  rig.Method.Execute();
  EXPECT_EQ(runs, 3);
  // Without a log there is no line to refer to, and -1 says so.
  EXPECT_EQ(rig.Method.AddMethodInfo("x"), -1);
}

// A model rejecting every trial component.
class TRejectingModel : public nvfit::TPassiveModel {
 public:
  // Only component 0 is refused; the flags of the others stay as the caller set them.
  void CheckParametersValues(std::uint8_t* accept, double*) override { accept[0] = 0; }
};

TEST(BaseMethod, RejectedTrialComponentsAreEvaluatedAtTheOldPoint) {
  TFitRig rig;
  TParameter* a = rig.AddParameter("a", 1.0, 0.0, 10.0);
  TParameter* b = rig.AddParameter("b", 1.0, 0.0, 10.0);
  TRejectingModel rejecting;
  rig.Models.Add(&rejecting);
  // The weight of 10 tells the points apart: the trial (5, 2) would give 25, while a put back to 1
  // gives 1 + 20 = 21.
  rig.Criterion.Value = [&](TFluorDataSet*) { return TCriterionValue{a->Value + 10 * b->Value}; };
  rig.Method.InitMethod();
  // A huge best value, so that the trial is sure to improve on it and be stored.
  rig.Method.Value = 1e300;
  const double old[2] = {1.0, 1.0};
  double trial[2] = {5.0, 2.0};
  EXPECT_DOUBLE_EQ(rig.Method.CalculatePointCriterionValue(old, trial), 21.0);
  EXPECT_EQ(trial[0], 1.0);  // put back
  EXPECT_EQ(b->Value, 2.0);
  EXPECT_EQ(rig.Method.Accept, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_DOUBLE_EQ(rig.Method.Value, 21.0);
  const double outside[2] = {5.0, 11.0};
  // Both margins belong to the range: 0 and 10 pass, while 11 does not.
  const double edge[2] = {0.0, 10.0};
  EXPECT_FALSE(rig.Method.PointParametersInRange(outside));
  EXPECT_TRUE(rig.Method.PointParametersInRange(edge));
  rig.Method.FinishMethod();
}

// How far a step may go within the margins of every parameter, and whether
// the models admit a trial point as a whole (nothing is put back).
TEST(BaseMethod, TrialStepsWithinTheMargins) {
  TFitRig rig;
  rig.AddParameter("a", 2.0, 0.0, 10.0);
  rig.AddParameter("b", 4.0, -5.0, 5.0);
  const double inf = std::numeric_limits<double>::infinity();
  // The room is the largest multiple of the step that keeps every parameter within its margins. In
  // the first case a has (10 - 2) / 1 = 8 and b (5 - 4) / 1 = 1, so 1 counts; in the last a has 10
  // and b (4 + 5) / 0.5 = 18, so 10 counts.
  const struct {
    double values[2];
    double step[2];
    double room;
  } cases[] = {
      {{2, 4}, {1, 1}, 1.0},      // b meets its right margin first
      {{2, 4}, {-4, 0}, 0.5},     // a meets its left margin half-way
      {{2, 4}, {0, 0}, inf},      // no move
      {{0, 4}, {-1, -1}, 0.0},    // a already at its margin, pushed across
      {{0, 4}, {1, -0.5}, 10.0},  // a leaves its margin
  };
  for (const auto& c : cases) EXPECT_EQ(rig.Method.RoomWithinMargins(c.values, c.step), c.room) << c.room;
  EXPECT_TRUE(rig.Method.PushesPastMargin(0, 0.0, -1));
  EXPECT_FALSE(rig.Method.PushesPastMargin(0, 0.0, 1));
  // With a tolerance of 0.01 b already counts as standing at its margin 5 when it is at 4.99, but
  // not at 4.9.
  EXPECT_TRUE(rig.Method.PushesPastMargin(1, 4.99, 1, 0.01));
  EXPECT_FALSE(rig.Method.PushesPastMargin(1, 4.9, 1, 0.01));

  TRejectingModel rejecting;
  rig.Method.InitMethod();
  double inside[2] = {1.0, 1.0};
  EXPECT_TRUE(rig.Method.TrialAdmitted(inside));
  rig.Models.Add(&rejecting);
  // The same point was admitted a moment ago; one model that refuses one component is enough to
  // reject it as a whole.
  EXPECT_FALSE(rig.Method.TrialAdmitted(inside));
  EXPECT_EQ(inside[0], 1.0);
  rig.Models.Remove(&rejecting);
  rig.Method.FinishMethod();
}

TEST(BaseMethod, PersistsItsIntervalSwitchAndTellsACriterionChange) {
  struct TCounting : TScriptedMethod {
    void AfterSetCriterion() override { ++changes; }
    int changes = 0;
  } m;
  nvfit::TFakeCriterion c;
  m.SetCriterion(&c);
  // Setting the criterion already in use is no change and must not call the hook again.
  m.SetCriterion(&c);
  EXPECT_EQ(m.changes, 1);
  EXPECT_EQ(m.ExecuteConfigDlg(), 2);

  TDBInfoNode node;
  m.CIAnalysis = true;
  m.SaveToDataBase(&node);
  EXPECT_EQ(node.Fields, (std::vector<std::string>{"CIAnalysis=True"}));
  // Switched off before loading, so that only the stored text can turn it on again.
  m.CIAnalysis = false;
  m.LoadFromDataBase(&node);
  EXPECT_TRUE(m.CIAnalysis);
  node.SetValue("CIAnalysis", "true");
  m.LoadFromDataBase(&node);
  EXPECT_FALSE(m.CIAnalysis);  // only "True" counts
}

}  // namespace
