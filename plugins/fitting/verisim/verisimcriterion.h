#pragma once
#include <string>

#include "framework/criterion.h"
#include "framework/pluginkinds.h"
#include "plugins/fitting/common/criterionstats.h"

namespace nv {

// The plug-in loaders of the Poisson library: the methods of the plug-in root's
// "Methods/" folder that serve "Verisim_p".
struct TVerisimLoaders {
  TMethodsLoader Methods;
  TVerisimLoaders();
};

// Poisson deviance of a count y against a model value f: y·ln(y/f) − (y − f),
// which is f for y = 0.
double PoissonDeviance(double y, double f);

// The target criterion "Verisim Poissonian": maximum likelihood for Poisson
// counts. The value of a data set is 2·ΣD(y, f)/n over the points from "Start
// criterion at" that count (in anisotropy analysis the mean of the parallel
// and perpendicular values): every channel without counts, with D = f where
// the model is positive and 0 elsewhere, so that the value is the deviance
// whose gradient the damped method follows; and the channels with counts
// where the model is positive. A curve with counts at none of which the model
// is positive, or a model that is not finite, has no value (not a number).
// Residuals are the signed deviance residuals ±√(2D). No weight is used.
// Negative counts are refused by ReadyForAnalysis.
class TVerisimPoissonianCriterion : public TBaseCriterion {
 public:
  TVerisimPoissonianCriterion();

  TCriterionStatistics Statistics;

  std::string GetType() override { return "Verisim Poissonian"; }
  // The base checks, then refuses a negative count in the fitted curves of a
  // data set with a model (from "Start criterion at"): counts cannot be.
  bool ReadyForAnalysis(std::string& reason) override;
  // Clears the model's scale-to-data flag.
  void SetupModel(TTheoreticalModel* model) override;
  // Points from "Start criterion at" that count in "Total", "Parallel" or
  // "Perpendicular" (without counts, or with counts and a positive model); 0
  // for any other name.
  int GetPointsCount(TFluorDataSet* d, const std::string& curve) override;
  void CalculateDataSetValue(TFluorDataSet* d, TCriterionValue* value) override;
  // True: during a fit only the curves come before the values.
  bool FitValuesWithCurves() override { return true; }
  double GetCriticalLevel(int parameterCount, double minimumValue) override;
  double GetStudentQuantile(int parameterCount) override;
  // Deviance residuals of the total curve (and in anisotropy analysis of the
  // parallel and perpendicular curves) at the points that count, 0 elsewhere;
  // the anisotropy residual is the difference of data and model, weighted by
  // the error of the anisotropy propagated from the parallel and perpendicular
  // counts where all four counts are positive.
  void CalculateDataSetResiduals(TFluorDataSet* d) override;
};

}  // namespace nv

// Defined by the library's entry file (NV_PLUGIN_LIBRARY_WITH_LOADERS).
nv::TVerisimLoaders& PluginLoaders();
