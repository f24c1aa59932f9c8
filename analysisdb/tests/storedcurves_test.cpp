#include "analysisdb/storedcurves.h"

#include <gtest/gtest.h>

#include <vector>

#include "syslib/curvememo.h"

namespace {

using Curve = std::vector<double>;

// Equal starts give no leading zeros; zero residuals give zeros; a later
// criterion start gives that many zeros first; a criterion start outside the
// range gives zeros; missing residuals count as 0.
TEST(StoredCurves, ResidualAutocorrelationOverTheAnalysisRange) {
  struct Case {
    Curve residuals;
    int start, criterionStart, end;
    bool unitLagZero;
    Curve expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0, 0, 3, false, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, 0, 0, 3, true, {1, 0, 0, 0}},
      // H = 2 lags: lag 1 is (-1 - 1 - 1) / (1 * 3).
      {{1, -1, 1, -1}, 0, 0, 3, false, {1, -1, 0, 0}},
      {{9, 9, 1, -1, 1, -1}, 0, 2, 5, false, {0, 0, 1, -1, 0, 0}},
      // Missing residuals are 0: the mean square is (1 + 1) / 4.
      {{1, -1}, 10, 10, 13, false, {1, -1 / 1.5, 0, 0}},
      {{1, -1, 1, -1}, 2, 6, 5, false, {0, 0, 0, 0}},
      {{1}, 3, 3, 2, false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nv::StoredResidualAutocorrelation(c.residuals, c.start, c.criterionStart, c.end, c.unitLagZero),
              c.expected);
  // Stored texts with "," decimals read as with ".".
  EXPECT_EQ(nv::StoredResidualAutocorrelation(nv::ReadCurveMemo("0,5 -0,25 1 2 "), 0, 0, 3, false),
            nv::StoredResidualAutocorrelation(nv::ReadCurveMemo("0.5 -0.25 1 2 "), 0, 0, 3, false));
}

// A fluorescence analysis shows its total curves; an anisotropy one its
// parallel, perpendicular, total and anisotropy curves, the last two made of
// the first two with G; all over the analysis range, what is missing 0.
TEST(StoredCurves, CompletedCurvesOfAStoredDataSet) {
  nv::TStoredDataSet fluorescence;
  fluorescence.startAnalysisAt = 4;
  fluorescence.endAnalysisAt = 7;
  fluorescence.startCriterionAt = 4;
  fluorescence.total = nv::TStoredCurveSet{{5, 6}, {1, -1, 1, -1, 7}, {}};
  nv::CompleteStoredCurves(fluorescence, false, 1.0);
  EXPECT_EQ(fluorescence.total->theory, (Curve{5, 6, 0, 0}));
  EXPECT_EQ(fluorescence.total->residuals, (Curve{1, -1, 1, -1}));
  EXPECT_EQ(fluorescence.total->correlation, (Curve{1, -1, 0, 0}));
  EXPECT_FALSE(fluorescence.parallel.has_value());

  nv::TStoredDataSet anisotropy;
  anisotropy.endAnalysisAt = 2;
  anisotropy.parallel = nv::TStoredCurveSet{{4, 0, 1}, {0, 0, 0}, {}};
  anisotropy.perpendicular = nv::TStoredCurveSet{{1, 0, 2}, {}, {}};
  nv::CompleteStoredCurves(anisotropy, true, 1.0);
  EXPECT_EQ(anisotropy.total->theory, (Curve{6, 0, 5}));
  EXPECT_EQ(anisotropy.anisotropy->theory, (Curve{0.5, 0, -0.2}));
  // Zero residuals: the components keep lag 0 = 1, the total is all 0.
  EXPECT_EQ(anisotropy.parallel->correlation, (Curve{1, 0, 0}));
  EXPECT_EQ(anisotropy.perpendicular->correlation, (Curve{1, 0, 0}));
  EXPECT_EQ(anisotropy.anisotropy->correlation, (Curve{1, 0, 0}));
  EXPECT_EQ(anisotropy.total->correlation, (Curve{0, 0, 0}));
  EXPECT_EQ(nv::StoredAnisotropy(1.04, 0, 0), 0.0);
  EXPECT_EQ(nv::StoredTotal(2, 1, 3), 13.0);
}

}  // namespace
