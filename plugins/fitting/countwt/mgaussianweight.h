#pragma once
#include <string>

#include "framework/weight.h"

namespace nv {

// The weight "MGaussian": counting statistics, the variance of every measured
// point being its count (for a polarised pair, the variance of the total
// parallel + 2G·perpendicular), plus the reference-convolution terms of the
// base class.
class TMGaussianWeight : public TBaseWeight {
 public:
  std::string GetType() override { return "MGaussian"; }
  // True when the base says so; otherwise, for a data set with background
  // curves and a model, whether the model's background factor ("TCBg_factor",
  // or either of "TCBg_factor_par" and "TCBg_factor_perp" for a polarised pair)
  // is free. A model without that parameter answers false.
  bool NeedsUpdateDuringFit(TFluorDataSet* d) override;
  // Over all points: v_total = y_total (not polarised) or
  // 4G²·y_perp(shifted by "Perp. to par. shift") + y_par; in anisotropy analysis
  // also v_par = y_par and v_perp = y_perp; then the base's reference terms.
  void CalculateVariances(TFluorDataSet* d) override;
  // v_anis = (1 + G + 3G·r − 3r² − 2(2G − 1)r³) / (3T) with T the total count
  // and r the measured anisotropy; 0 where T is 0.
  void CalculateAnisotropyVariances(TFluorDataSet* d) override;
};

}  // namespace nv
