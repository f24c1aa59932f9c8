#pragma once
#include <string>

#include "framework/fqcriterion.h"

namespace nv {

// The fit-quality criterion "Heteroscedasticity": the residuals over the
// criterion range plotted against the fitted decay values, per curve kind (the
// total; in anisotropy analysis also parallel, perpendicular and anisotropy) in
// series 0 "Residuals vs. theoretical decay plot", in ascending decay value. Of
// several points whose decay values print as the same text only the first
// counts.
class THeteroscedasticityFQCriterion : public TGraphicFQCriterion {
 public:
  std::string GetType() override { return "Heteroscedasticity"; }
  // Refills the data set's series; with no point in the criterion range the
  // series of a kind stays empty.
  void Calculate(TFluorDataSet* d) override;
};

}  // namespace nv
