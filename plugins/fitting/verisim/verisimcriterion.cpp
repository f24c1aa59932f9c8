#include "plugins/fitting/verisim/verisimcriterion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Deviance of a point and whether it counts: a channel without counts always
// counts, with the deviance of a model that is not above 0 taken as 0 (the
// chance of no count is 1 there); a channel with counts counts only where the
// model is positive. So rounding noise of either sign where the model is 0 (as
// the fast convolution leaves it) changes neither the value nor the number of
// points.
bool PointDeviance(double y, double f, double& deviance) {
  if (y == 0) {
    deviance = f > 0 ? f : 0.0;
    return true;
  }
  if (!(y > 0 && f > 0)) return false;
  deviance = PoissonDeviance(y, f);
  return true;
}

// Mean doubled deviance over the counted points and their count. Not a number
// when the model is not finite, or when the curve has counts and the model is
// positive at none of them: such a value would read as a perfect fit.
double MeanDeviance(const TFluorDataSet* d, const double* y, const double* f, int* count) {
  *count = 0;
  if (y == nullptr || f == nullptr) return 0.0;
  const int a = d->StartChannelForAnalysis;
  const int n = d->AnalysisPointsCount;
  long double sum = 0;
  bool counts = false, explained = false;
  for (int i = std::max(d->CriterionStartChannel - a, 0); i < n; ++i) {
    // A model that is no finite number makes the value none either, rather than
    // dropping out and leaving a value that looks good.
    if (!std::isfinite(f[i])) return std::numeric_limits<double>::quiet_NaN();
    counts = counts || y[a + i] > 0;
    double deviance = 0;
    if (!PointDeviance(y[a + i], f[i], deviance)) continue;
    explained = explained || y[a + i] > 0;
    sum += deviance;
    ++*count;
  }
  if (counts && !explained) return std::numeric_limits<double>::quiet_NaN();
  return *count > 0 ? static_cast<double>(2 * sum / *count) : 0.0;
}

// Signed deviance residual; 0 where the point does not count (counts where the
// model is not positive, negative data).
double DevianceResidual(double y, double f) {
  double deviance = 0;
  if (!PointDeviance(y, f, deviance)) return 0.0;
  const double r = std::sqrt(std::max(2 * deviance, 0.0));
  return y >= f ? r : -r;
}

void DevianceResiduals(const TFluorDataSet* d, double* r, const double* y, const double* f) {
  const int n = d->AnalysisPointsCount;
  if (r == nullptr || n <= 0) return;
  const int a = d->StartChannelForAnalysis;
  const int off = std::clamp(d->CriterionStartChannel - a, 0, n);
  std::fill(r, r + n, 0.0);
  if (y == nullptr || f == nullptr) return;
  for (int i = off; i < n; ++i) r[i] = DevianceResidual(y[a + i], f[i]);
}

// (y − f)² / (2D(y, f)): the variance of a count as the deviance sees it; its
// limit y where data equal the model.
double CountVariance(double y, double f) {
  const double d2 = 2 * PoissonDeviance(y, f);
  return d2 > 0 ? (y - f) * (y - f) / d2 : y;
}

}  // namespace

double PoissonDeviance(double y, double f) {
  // y·ln(y/f) tends to 0 as y does: a channel without counts adds f.
  return y == 0 ? f : y * std::log(y / f) - (y - f);
}

TVerisimPoissonianCriterion::TVerisimPoissonianCriterion() : TBaseCriterion(&PluginLoaders().Methods) {}

bool TVerisimPoissonianCriterion::ReadyForAnalysis(std::string& reason) {
  if (!TBaseCriterion::ReadyForAnalysis(reason)) return false;
  if (DataSets == nullptr) return true;
  for (TFluorDataSet* d : *DataSets) {
    if (d->Model == nullptr) continue;
    const bool aniso = d->Model->AnisotropyAnalysis;
    const std::pair<const char*, const double*> curves[] = {
        {aniso ? "parallel" : "total", aniso ? d->CompoundMain : d->CompoundTotal},
        {"perpendicular", aniso ? d->CompoundAdd : nullptr}};
    const int a = d->StartChannelForAnalysis;
    for (const auto& [curve, y] : curves) {
      if (y == nullptr) continue;
      for (int j = std::max(d->CriterionStartChannel, a); j < a + d->AnalysisPointsCount; ++j)
        if (y[j] < 0) {
          reason = "The data set \"" + d->Name + "\" has the negative count " + FormatNumberShort(y[j]) +
                   " in its " + curve + " curve at channel " + std::to_string(j + 1) +
                   "; the Poisson criterion needs counts of 0 or more";
          return false;
        }
    }
  }
  return true;
}

void TVerisimPoissonianCriterion::SetupModel(TTheoreticalModel* model) { model->ScaleToDataFlag = false; }

int TVerisimPoissonianCriterion::GetPointsCount(TFluorDataSet* d, const std::string& curve) {
  const double* y = nullptr;
  const double* f = nullptr;
  if (curve == "Total") {
    y = d->CompoundTotal;
    f = d->TheoryTotal;
  } else if (curve == "Parallel") {
    y = d->CompoundMain;
    f = d->TheoryParallel;
  } else if (curve == "Perpendicular") {
    y = d->CompoundAdd;
    f = d->TheoryPerpendicular;
  }
  int count = 0;
  MeanDeviance(d, y, f, &count);
  return count;
}

void TVerisimPoissonianCriterion::CalculateDataSetValue(TFluorDataSet* d, TCriterionValue* value) {
  int count = 0;
  if (d->Model != nullptr && d->Model->AnisotropyAnalysis) {
    value->Parallel = MeanDeviance(d, d->CompoundMain, d->TheoryParallel, &count);
    value->Perpendicular = MeanDeviance(d, d->CompoundAdd, d->TheoryPerpendicular, &count);
    value->Total = (value->Parallel + value->Perpendicular) * 0.5;
    return;
  }
  value->Total = MeanDeviance(d, d->CompoundTotal, d->TheoryTotal, &count);
}

double TVerisimPoissonianCriterion::GetCriticalLevel(int parameterCount, double minimumValue) {
  return CriterionCriticalLevel(*this, Statistics, parameterCount, minimumValue);
}

double TVerisimPoissonianCriterion::GetStudentQuantile(int parameterCount) {
  return CriterionStudentQuantile(*this, Statistics, parameterCount);
}

void TVerisimPoissonianCriterion::CalculateDataSetResiduals(TFluorDataSet* d) {
  DevianceResiduals(d, d->ResidualsTotal, d->CompoundTotal, d->TheoryTotal);
  if (d->Model == nullptr || !d->Model->AnisotropyAnalysis) return;
  DevianceResiduals(d, d->ResidualsParallel, d->CompoundMain, d->TheoryParallel);
  DevianceResiduals(d, d->ResidualsPerpendicular, d->CompoundAdd, d->TheoryPerpendicular);

  const int n = d->AnalysisPointsCount;
  double* r = d->ResidualsAnisotropy;
  if (r == nullptr || n <= 0) return;
  std::fill(r, r + n, 0.0);
  const double* yAnis = d->CompoundAnisotropy;
  const double* fAnis = d->TheoryAnisotropy;
  if (yAnis == nullptr || fAnis == nullptr || d->CompoundMain == nullptr || d->CompoundAdd == nullptr ||
      d->TheoryParallel == nullptr || d->TheoryPerpendicular == nullptr || d->CompoundTotal == nullptr)
    return;
  const int a = d->StartChannelForAnalysis;
  const double g = d->SampleGFactor;
  std::vector<double> dataPerp(d->CompoundAdd + a, d->CompoundAdd + a + n);
  std::vector<double> modelPerp(d->TheoryPerpendicular, d->TheoryPerpendicular + n);
  if (d->CompoundShift != 0) {
    ShiftCurve(dataPerp.data(), d->CompoundShift, n);
    ShiftCurve(modelPerp.data(), d->CompoundShift, n);
  }
  for (int i = std::clamp(d->CriterionStartChannel - a, 0, n); i < n; ++i) {
    const double diff = yAnis[a + i] - fAnis[i];
    const double bigP = d->CompoundMain[a + i];
    const double smallP = d->TheoryParallel[i];
    const double bigU = dataPerp[static_cast<std::size_t>(i)];
    const double smallU = modelPerp[static_cast<std::size_t>(i)];
    r[i] = diff;
    // Counts must be positive for the deviance to give their variances.
    if (!(bigP > 0 && smallP > 0 && bigU > 0 && smallU > 0)) continue;
    const double e =
        std::sqrt(bigU * bigU * CountVariance(bigP, smallP) + bigP * bigP * CountVariance(bigU, smallU));
    const double t = d->CompoundTotal[a + i];
    if (e > 0 && g != 0) r[i] = diff * t * t / (3 * g * e);
  }
}

}  // namespace nv
