#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/method.h"
#include "framework/tests/fitfakes.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using namespace nv;
using nvfit::TFitRig;
using nvfit::TScriptedMethod;

namespace {

// The criterion 1 + u²/sa² + (w − c·u)²/sb² with u = a − 2, w = b − 5, and a
// method whose single iteration jumps to the exact minimum over the parameters
// it is given. With "a" fixed the minimum over b is 1 + u²/sa²; with "b" fixed
// the minimum over a is 1 + w²/(sb² + c²·sa²). At the critical level 2 the exact
// bounds are a = 2 ± sa and b = 5 ± √(sb² + c²·sa²).
class ExhaustiveSearch : public ::testing::Test {
 protected:
  static constexpr double a0 = 2, b0 = 5, sa = 0.1, sb = 0.2, c = 1;

  void SetUp() override {
    a = rig.AddParameter("a", 2.3, 0.0, 100.0);
    b = rig.AddParameter("b", 5.4, 0.0, 100.0);
    a->NeedsCIAnalysis = b->NeedsCIAnalysis = true;
    rig.Criterion.Value = [this](TFluorDataSet*) { return TCriterionValue{F(a->Value, b->Value)}; };
    rig.Method.Iteration = [this](TScriptedMethod& m) {
      JumpToMinimum(m);
      return false;
    };
    rig.Method.CIAnalysis = true;
    rig.Criterion.Calculate();
  }

  static double F(double av, double bv) {
    const double u = av - a0, w = bv - b0;
    return 1 + u * u / (sa * sa) + (w - c * u) * (w - c * u) / (sb * sb);
  }

  void JumpToMinimum(TScriptedMethod& m) {
    const bool aFree = m.Parameters->Contains(a), bFree = m.Parameters->Contains(b);
    double av = a->Value, bv = b->Value;
    if (aFree && bFree) {
      av = a0;
      bv = b0;
    } else if (bFree) {
      bv = b0 + c * (av - a0);
    } else if (aFree) {
      const double w = bv - b0;
      av = a0 + (c * w / (sb * sb)) / (1 / (sa * sa) + c * c / (sb * sb));
    }
    std::vector<double> old, trial;
    for (TParameterBase* p : *m.Parameters) {
      old.push_back(p->Value);
      trial.push_back(p == a ? av : bv);
    }
    m.CalculatePointCriterionValue(old.data(), trial.data());
  }

  double Left(TParameter* p) { return p->LeftDeviation.value(); }
  double Right(TParameter* p) { return p->RightDeviation.value(); }

  // The fitted list, indexes and flags are as before the search.
  void ExpectRestored() {
    ASSERT_EQ(rig.Fitted.Count(), 2);
    EXPECT_EQ(rig.Fitted[0], a);
    EXPECT_EQ(rig.Fitted[1], b);
    EXPECT_EQ(a->OptimizationIndex, 0);
    EXPECT_EQ(b->OptimizationIndex, 1);
    EXPECT_FALSE(a->Fixed);
    EXPECT_FALSE(b->Fixed);
    EXPECT_TRUE(rig.Method.SavedValues.empty());
  }

  nvtest::RecordingHost host;
  TFitRig rig;
  TParameter* a = nullptr;
  TParameter* b = nullptr;
};

TEST_F(ExhaustiveSearch, BoundsOfAKnownParabolaLieWithinHalfAPercentOfTheCrossing) {
  rig.Method.Execute();
  const double half = std::sqrt(sb * sb + c * c * sa * sa);
  EXPECT_REL_NEAR(Left(a), a0 - sa, 0.005);
  EXPECT_REL_NEAR(Right(a), a0 + sa, 0.005);
  EXPECT_REL_NEAR(Left(b), b0 - half, 0.005);
  EXPECT_REL_NEAR(Right(b), b0 + half, 0.005);
  ExpectRestored();
  EXPECT_DOUBLE_EQ(a->Value, a0);
  EXPECT_DOUBLE_EQ(b->Value, b0);

  const std::vector<std::string>& lines = rig.Log.Lines;
  const std::vector<std::string> head(lines.begin() + 4, lines.begin() + 12);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "Analysis of Confidential intervals:", "  (Confidential probability: 0.67)",
                      "CI Analysis method: Exhaustive Search", "", "Maximum Fake value: 2.000",
                      "Parameter - a: Value: 2.000", "Left bound: " + FormatNumberShort(Left(a)),
                      "Right bound: " + FormatNumberShort(Right(a))}));
  EXPECT_EQ(lines[12], "Done");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "Fit ended: converged");
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ExhaustiveSearch, ParameterWithoutIntervalWishIsSkippedWithoutALine) {
  a->NeedsCIAnalysis = false;
  rig.Method.Execute();
  EXPECT_EQ(nv::DeviationText(a->LeftDeviation), "-");
  EXPECT_EQ(std::count(rig.Log.Lines.begin(), rig.Log.Lines.end(), "Parameter - a: Value: 2.000"), 0);
  EXPECT_EQ(std::count(rig.Log.Lines.begin(), rig.Log.Lines.end(), "Parameter - b: Value: 5.000"), 1);
}

// A bound that is not found is reported in the run log, followed by the limit
// that ended its search.
TEST_F(ExhaustiveSearch, UnreachableBoundsAreReportedAsNotFoundWithTheirReason) {
  struct TCase {
    const char* name;
    double value;  // fitted value of "a", where the criterion's minimum is moved
    double leftMargin, rightMargin;
    double width;       // of the criterion's parabola: wider, its level is reached further out
    const char* left;   // the reason the left bound was not found; "": found
    const char* right;  // the same for the right bound
  };
  const TCase cases[] = {
      {"negative", -2.0, -100.0, 100.0, 0.01,
       "The fitted value is negative: only positive values are searched.",
       "The fitted value is negative: only positive values are searched."},
      // a step of 1 % of 0 would never move: not found at once
      {"zero", 0.0, -100.0, 100.0, 0.01, "The fitted value is 0: steps of 1 % of it do not move.",
       "The fitted value is 0: steps of 1 % of it do not move."},
      {"margins", 2.0, 1.95, 2.05, 0.01,
       "The criterion stays below its maximum up to the parameter's left margin (1.950).",
       "The criterion stays below its maximum up to the parameter's right margin (2.050)."},
      {"twice the value", 2.0, 1.0, 100.0, 1e6,
       "The criterion stays below its maximum up to the parameter's left margin (1.000).",
       "The criterion stays below its maximum up to twice the fitted value (4.000)."},
      {"right margin only", 2.0, -100.0, 2.05, 0.01, "",
       "The criterion stays below its maximum up to the parameter's right margin (2.050)."},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TFitRig r;
    TParameter* p = r.AddParameter("a", tc.value, tc.leftMargin, tc.rightMargin);
    p->NeedsCIAnalysis = true;
    const double at = tc.value;
    const double width = tc.width;
    r.Criterion.Value = [&](TFluorDataSet*) {
      return TCriterionValue{1 + (p->Value - at) * (p->Value - at) / width};
    };
    // With the only parameter out of the fit, re-optimising evaluates the point.
    r.Method.Iteration = [](TScriptedMethod& m) {
      m.CalculatePointCriterionValue(nullptr, nullptr);
      return false;
    };
    r.Criterion.Calculate();
    r.Method.Value = r.Criterion.TotalValue;
    r.Method.CIByExhaustiveSearch();
    // The log after the parameter's line: each side's result, a reason after a miss.
    std::vector<std::string> expected;
    if (*tc.left != '\0') {
      expected = {"Left bound value was not found...", std::string("  ") + tc.left};
      EXPECT_FALSE(p->LeftDeviation);
    } else {
      expected = {r.Log.Lines.size() > 3 ? r.Log.Lines[3] : ""};
      EXPECT_REL_NEAR(p->LeftDeviation.value(), at - 0.1, 0.005);
    }
    expected.push_back("Right bound value was not found...");
    expected.push_back(std::string("  ") + tc.right);
    expected.push_back("Done");
    ASSERT_GE(r.Log.Lines.size(), 3 + expected.size());
    EXPECT_EQ(std::vector<std::string>(r.Log.Lines.begin() + 3, r.Log.Lines.begin() + 3 + expected.size()),
              expected);
    EXPECT_FALSE(p->RightDeviation);
    if (tc.value == 0.0) {
      EXPECT_EQ(r.Method.Inits, 0);
    }
    EXPECT_EQ(p->Value, tc.value);
    EXPECT_FALSE(p->Fixed);
  }
}

TEST_F(ExhaustiveSearch, StateIsRestoredWhenAnExceptionLeavesTheSearch) {
  rig.Method.ThrowOnInit = 4;  // the fit's, then a few re-optimisations of "a"
  EXPECT_THROW(rig.Method.Execute(), std::runtime_error);
  ExpectRestored();
  EXPECT_DOUBLE_EQ(a->Value, a0);
  EXPECT_DOUBLE_EQ(b->Value, b0);
}

TEST_F(ExhaustiveSearch, FailedReoptimisationIsShownAndTheSearchGoesOn) {
  int calls = 0;
  rig.Method.Iteration = [&](TScriptedMethod& m) {
    if (++calls == 3) throw std::runtime_error("singular");
    JumpToMinimum(m);
    return false;
  };
  rig.Method.Execute();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Error while finding local range");
  EXPECT_EQ(host.boxes[0].caption, "Analysis Error");
  EXPECT_EQ(host.boxes[0].kind, mkError);
  EXPECT_NE(nv::DeviationText(a->LeftDeviation), "-");  // the failed step counts as beyond the level
  ExpectRestored();
}

TEST_F(ExhaustiveSearch, StopEndsTheSearchWithoutBoundWithTheParameterPutBack) {
  nvfit::THookHost hook;
  int processed = 0;
  hook.OnProcess = [&] {
    if (++processed == 4) rig.Method.Stop = true;  // during the left search of "a"
  };
  rig.Method.Execute();
  EXPECT_EQ(nv::DeviationText(a->LeftDeviation), "-");
  EXPECT_EQ(nv::DeviationText(a->RightDeviation), "-");
  EXPECT_EQ(nv::DeviationText(b->LeftDeviation), "-");
  ExpectRestored();
  EXPECT_DOUBLE_EQ(a->Value, a0);
  const std::vector<std::string>& lines = rig.Log.Lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Done"), 1);  // the fit's only
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Parameter - b: Value: 5.000"), 0);
  EXPECT_EQ(lines[lines.size() - 3], "Stopped by user!");
  // A run the user stopped ends as stopped, also when the stop came after the fit.
  EXPECT_EQ(lines.back(), "Fit ended: stopped by the user");
  EXPECT_EQ(rig.Method.FitEnd, TBaseMethod::feStoppedByUser);
}

TEST(StandardErrors, IntervalIsTheQuantileTimesTheRootOfVarianceFactorAndMinimum) {
  TFitRig rig;
  TParameter* p = rig.AddParameter("p", 10.0);
  TParameter* q = rig.AddParameter("q", 3.0);
  TParameter* r = rig.AddParameter("r", 4.0);
  TParameter* s = rig.AddParameter("s", 5.0);
  for (TParameter* x : {p, q, r, s}) x->NeedsCIAnalysis = true;
  rig.Method.Variances = {{-0.5, 0.5}, {std::nullopt, std::nullopt}, {1, -1}, {NAN, NAN}};
  rig.Method.Value = 2.0;
  rig.Criterion.Student = 1.5;
  rig.Method.UseExhaustiveSearch = false;
  rig.Method.CalculateConfidentialIntervals();
  const double e = std::sqrt(0.5 * 2.0) * 1.5;
  EXPECT_REL_NEAR(p->LeftDeviation.value(), 10 - e, 1e-12);
  EXPECT_REL_NEAR(p->RightDeviation.value(), 10 + e, 1e-12);
  EXPECT_EQ(nv::DeviationText(q->LeftDeviation), "-");  // the method could not serve it
  // A negative variance factor and a variance that is no number give no interval.
  EXPECT_EQ(nv::DeviationText(r->LeftDeviation), "-");
  EXPECT_EQ(nv::DeviationText(r->RightDeviation), "-");
  EXPECT_EQ(nv::DeviationText(s->LeftDeviation), "-");
  EXPECT_EQ(rig.Log.Lines, (std::vector<std::string>{"CI Analysis method: Standard Errors"}));
}

}  // namespace
