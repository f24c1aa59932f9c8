/*
 * Fills a data set's variance curves from its measured counts and decides whether they must be
 * formed again while a fit runs. The variance arrays are written in place and nothing is allocated
 * here, so a curve whose arrays are null is passed over. The count-based values go in first and
 * the base class then works on the same arrays. The anisotropy variance is a separate call that
 * reads the total and anisotropy curves.
 */
#include "plugins/fitting/countwt/mgaussianweight.h"

#include <algorithm>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"

namespace nv {

namespace {

// A background factor counts as free only when the model has it.
bool IsFree(TTheoreticalModel* model, const char* name) {
  const TParameter* p = model->FluorParameterWithName(name);
  return p != nullptr && !p->Fixed;
}

}  // namespace

bool TMGaussianWeight::NeedsUpdateDuringFit(TFluorDataSet* d) {
  if (TBaseWeight::NeedsUpdateDuringFit(d)) return true;
  if (!d->Background || d->Model == nullptr) return false;
  if (d->Polarization) return IsFree(d->Model, "TCBg_factor_par") || IsFree(d->Model, "TCBg_factor_perp");
  return IsFree(d->Model, "TCBg_factor");
}

void TMGaussianWeight::CalculateVariances(TFluorDataSet* d) {
  const int n = d->PointsCount();
  if (n > 0 && d->VarianceTotal != nullptr) {
    if (d->Polarization) {
      if (d->CompoundMain != nullptr && d->CompoundAdd != nullptr) {
        const double g = d->SampleGFactor;
        // VarianceTotal serves as the work buffer for the shift, so CompoundAdd keeps its measured
        // positions for VariancePerpendicular below.
        std::copy(d->CompoundAdd, d->CompoundAdd + n, d->VarianceTotal);
        if (d->CompoundShift != 0) ShiftCurve(d->VarianceTotal, d->CompoundShift, n);
        for (int i = 0; i < n; ++i)
          d->VarianceTotal[i] = 4 * g * g * d->VarianceTotal[i] + d->CompoundMain[i];
        if (d->Model != nullptr && d->Model->AnisotropyAnalysis) {
          if (d->VarianceParallel != nullptr)
            std::copy(d->CompoundMain, d->CompoundMain + n, d->VarianceParallel);
          if (d->VariancePerpendicular != nullptr)
            std::copy(d->CompoundAdd, d->CompoundAdd + n, d->VariancePerpendicular);
        }
      }
    } else if (d->CompoundTotal != nullptr) {
      std::copy(d->CompoundTotal, d->CompoundTotal + n, d->VarianceTotal);
    }
  }
  // Must follow the copies, which would overwrite whatever the base adds; it also runs when
  // nothing was copied.
  TBaseWeight::CalculateVariances(d);
}

void TMGaussianWeight::CalculateAnisotropyVariances(TFluorDataSet* d) {
  const int n = d->PointsCount();
  if (n <= 0 || d->VarianceAnisotropy == nullptr || d->CompoundTotal == nullptr ||
      d->CompoundAnisotropy == nullptr)
    return;
  const double g = d->SampleGFactor;
  for (int i = 0; i < n; ++i) {
    const double t = d->CompoundTotal[i];
    const double r = d->CompoundAnisotropy[i];
    // With G = 1, r = 0 and T = 300 this is 2 / 900.
    d->VarianceAnisotropy[i] =
        t != 0 ? (1 + g + 3 * g * r - 3 * r * r - 2 * (2 * g - 1) * r * r * r) / (3 * t) : 0.0;
  }
}

}  // namespace nv
