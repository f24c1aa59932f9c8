#pragma once
#include <string>

#include "framework/fqcriterion.h"

namespace nv {

// The fit-quality criterion "NPDF": a histogram of the weighted residuals over
// the criterion range, as a density, drawn against the standard normal density.
// Per curve kind (the total; in anisotropy analysis also parallel, perpendicular
// and anisotropy) the store list holds series 0 "Theoretical normal
// distribution" (50 points from −3 in steps of h = 0.12) and series 1
// "Calculated histogram" (bins of width h from the smallest residual, each
// point at its bin's left edge, height count / (h·m)).
class TGaugefitFQCriterion : public TGraphicFQCriterion {
 public:
  // Bin width and point step, in units of the standard deviation.
  static constexpr double kStep = 6.0 / 50;

  std::string GetType() override { return "NPDF"; }
  // Refills the data set's series; with no point in the criterion range both
  // series of a kind stay empty.
  void Calculate(TFluorDataSet* d) override;
};

}  // namespace nv
