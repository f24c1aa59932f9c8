/*
 * Adds the noise of a reference curve to variances already set by a derived weight, and gives
 * weights their common kind, caption and saved class field. The terms are accumulated with +=, so
 * the arrays must be set afresh before each call, or the terms pile up over the evaluations of a
 * fit.
 */
#include "framework/weight.h"

#include <vector>

#include "framework/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"

namespace nv {

TBaseWeight::TBaseWeight() { Modified = false; }

TBaseWeight::~TBaseWeight() = default;

void TBaseWeight::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Weight";
}

std::string TBaseWeight::GetCaption() { return "Weight: " + GetType(); }

void TBaseWeight::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  node->AddField("Class", "Weight");
}

bool TBaseWeight::NeedsUpdateDuringFit(TFluorDataSet* d) { return d->IsReference; }

void TBaseWeight::CalculateVariances(TFluorDataSet* d) {
  if (!d->Convolution || !d->IsReference) return;
  const int n = d->PointsCount();
  if (n <= 0) return;
  // The square of 2G, since scaling a curve by a factor scales its variance by the factor squared:
  // G = 0.5 gives 1, G = 1 gives 4.
  const double g2 = 4.0 * d->SampleGFactor * d->SampleGFactor;
  const double s = d->CompoundShift;
  const bool aniso = d->Model != nullptr && d->Model->AnisotropyAnalysis;
  // Working copy, so that shifting leaves the data set's instrumental curves unchanged.
  std::vector<double> w(static_cast<std::size_t>(n));
  if (d->Polarization) {
    if (d->InstrumentalMain == nullptr || d->InstrumentalAdd == nullptr) return;
    w.assign(d->InstrumentalAdd, d->InstrumentalAdd + n);
    if (s != 0) ShiftCurve(w.data(), s, n);
    for (int i = 0; i < n; ++i) {
      const double c = g2 * w[i] + d->InstrumentalMain[i];
      if (d->VarianceTotal != nullptr) d->VarianceTotal[i] += d->DecayStartSquareTotal * c;
      if (aniso && d->VarianceParallel != nullptr) d->VarianceParallel[i] += d->DecayStartSquareParallel * c;
    }
    if (!aniso || d->VariancePerpendicular == nullptr) return;
    w.assign(d->InstrumentalMain, d->InstrumentalMain + n);
    // Here Add stays in place and Main moves, hence the sign opposite to the shift applied to Add
    // above.
    if (s != 0) ShiftCurve(w.data(), -s, n);
    for (int i = 0; i < n; ++i)
      d->VariancePerpendicular[i] += d->DecayStartSquarePerpendicular * (g2 * d->InstrumentalAdd[i] + w[i]);
    return;
  }
  if (d->InstrumentalTotal == nullptr || d->VarianceTotal == nullptr) return;
  w.assign(d->InstrumentalTotal, d->InstrumentalTotal + n);
  // Without polarization the shift comes from the model's "Shift" parameter, not CompoundShift; if
  // absent or zero, the curve is used unshifted.
  if (d->Model != nullptr && d->Model->FluorPart) {
    const TParameter* shift = d->Model->FluorParameterWithName("Shift");
    if (shift != nullptr && shift->Value != 0) ShiftCurve(w.data(), shift->Value, n);
  }
  for (int i = 0; i < n; ++i) d->VarianceTotal[i] += d->DecayStartSquareTotal * w[i];
}

}  // namespace nv
