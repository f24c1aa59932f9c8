#pragma once
#include <string>

#include "framework/criterion.h"
#include "framework/pluginkinds.h"
#include "plugins/fitting/common/criterionstats.h"

namespace nv {

class TBaseWeight;

// The plug-in loaders of the chi-square library: the weights of the plug-in
// root's "Weights/" folder and the methods of "Methods/" that serve "Quadra".
struct TQuadraLoaders {
  TWeightsLoader Weights;
  TMethodsLoader Methods;
  TQuadraLoaders();
};

// The target criterion "Quadra": weighted least squares. The value of a data set
// is the mean of (f − y)²/v over the points from "Start criterion at" whose
// variance v is positive (in anisotropy analysis the mean of the parallel and
// perpendicular values); residuals are (y − f)/√v. Variances come from the
// criterion's weight object ("MGaussian" by default).
class TQuadraCriterion : public TBaseCriterion {
 public:
  TQuadraCriterion();
  ~TQuadraCriterion() override;

  // The weight in use, made and freed through the library's weights loader;
  // null when none could be made or a loaded node named none.
  TBaseWeight* Weight = nullptr;
  TCriterionStatistics Statistics;

  // Refuses a criterion without a weight, then the base test.
  bool ReadyForAnalysis(std::string& reason) override;
  // Base keys, then one sub-node holding, when there is a weight, a sub-node
  // with "Type=" and the weight's own keys.
  void SaveToDataBase(TDBInfoNode* node) override;
  // Reads the weight sub-node (std::runtime_error when the node has none), then
  // the base keys.
  void LoadFromDataBase(TDBInfoNode* node) override;
  std::string GetType() override { return "Quadra"; }
  // Clears the model's scale-to-data flag.
  void SetupModel(TTheoreticalModel* model) override;
  // Points from "Start criterion at" with a positive variance in "Total",
  // "Parallel" or "Perpendicular"; 0 for any other name.
  int GetPointsCount(TFluorDataSet* d, const std::string& curve) override;
  void CalculateDataSetValue(TFluorDataSet* d, TCriterionValue* value) override;
  double GetCriticalLevel(int parameterCount, double minimumValue) override;
  double GetStudentQuantile(int parameterCount) override;
  // Model curves, variances (during a fit only where the weight asks for it)
  // and, when idle or finishing, residuals, autocorrelations and display curves.
  void CalculateResiduals() override;
  void CalculateDataSetResiduals(TFluorDataSet* d) override;
  // When a data set with a model holds fewer than kLowCount counts in at least
  // kLowCountShare of the channels its value is taken over (in anisotropy
  // analysis, of its parallel or perpendicular curve): one line saying that the
  // chi-square is biased there and that the Poisson criterion is the unbiased
  // choice, naming the data set with the largest share and how many more have
  // one; else "". The criterion stays as chosen.
  std::string FitNote() override;
  static constexpr double kLowCount = 10;
  static constexpr double kLowCountShare = 0.1;

  // Binds a weight of the type (nothing when the current weight has it).
  void SetWeightType(const std::string& type);
  void ReleaseWeight();
};

}  // namespace nv

// Defined by the library's entry file (NV_PLUGIN_LIBRARY_WITH_LOADERS).
nv::TQuadraLoaders& PluginLoaders();
