/*
 * Holds what instrumental response curves have in common: a stand-off, given in percent of the
 * whole curve, and a pulse count for multi-excitation data. ApplyWithStandoff has Apply fill the
 * start of the curves, then delays them and repeats the first pulse. AdjustToDataSet matches the
 * property list to the data set, while the load keeps both values within the limits that this
 * arithmetic needs.
 */
#include "engine/basescatter.h"

#include <algorithm>

#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/property.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

constexpr double kMaxStandoff = 50.0;
// AdjustToDataSet finds the property by this name; the database field is spelled without the
// space.
const char* const kPulsesCount = "Pulses Count";

// Moves curve[0..n-1] s points later; the first s points become 0.
void Delay(double* curve, int n, int s) {
  if (curve == nullptr || s <= 0) return;
  // Source and target overlap, so the copy runs from the end; going forward would read points
  // already overwritten.
  for (int j = n - 1; j >= s; --j) curve[j] = curve[j - s];
  std::fill(curve, curve + std::min(s, n), 0.0);
}

// Copies the first c points of curve to every later pulse.
void Repeat(double* curve, int n, int c, int pulses) {
  if (curve == nullptr) return;
  for (int j = 1; j < pulses; ++j)
    for (int i = 0; i < c && c * j + i < n; ++i) curve[c * j + i] = curve[i];
}

}  // namespace

TBaseScatter::TBaseScatter() {
  auto* standoff = new TDoubleProperty();
  standoff->SetName("PercentStandoff");
  standoff->BindVariable(&PercentStandoff);
  standoff->SetMinValue(0.0);
  standoff->SetMaxValue(kMaxStandoff);
  standoff->OnChange = [this] { Invalidate(); };
  Properties.Add(standoff);
}

TBaseScatter::~TBaseScatter() = default;

void TBaseScatter::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Scatter";
}

std::string TBaseScatter::GetCaption() { return "IRF: " + GetType(); }

void TBaseScatter::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  node->AddField("PercentStandoff", FloatToStrWithPoint(PercentStandoff));
  node->AddField("PulsesCount", IntToStr(PulsesCount));
}

void TBaseScatter::LoadFromDataBase(TDBInfoNode* node) {
  // Stored values outside the property bounds would make the stand-off reach
  // past one period or divide by a pulse count of 0.
  PercentStandoff =
      std::clamp(StrWithPointToFloat(node->RequiredValue("PercentStandoff", "scatter")), 0.0, kMaxStandoff);
  PulsesCount = std::max(1, StrToInt(node->RequiredValue("PulsesCount", "scatter")));
  TBaseObject::LoadFromDataBase(node);
}

// Safe to repeat, as the property is added only when absent. Removing it leaves PulsesCount itself
// alone, so the value shows again when the property returns.
void TBaseScatter::AdjustToDataSet(TFluorDataSet* d) {
  TProperty* existing = PropertyWithName(kPulsesCount);
  if (d->IsMultiexcitation) {
    if (existing != nullptr) return;
    auto* pulses = new TIntProperty();
    pulses->SetName(kPulsesCount);
    pulses->BindVariable(&PulsesCount);
    pulses->SetMinValue(1);
    pulses->OnChange = [this] { Invalidate(); };
    Properties.Insert(pulses, 0);
  } else if (existing != nullptr) {
    // Remove only takes the property off the list, so it is deleted separately, and afterwards.
    Properties.Remove(existing);
    delete existing;
  }
}

void TBaseScatter::ApplyWithStandoff(TFluorDataSet* d) {
  const int n = d->PointsCount();
  const int pulses = std::max(1, PulsesCount);
  // With n = 1000, 2 pulses and a stand-off of 10, c is 500 and s is 100: Apply gets 400 points,
  // the delay moves them to 100 to 499, and the repeat fills 500 to 999.
  const int c = d->IsMultiexcitation ? n / pulses : n;
  const int s = std::clamp(static_cast<int>(n * PercentStandoff * 0.01), 0, n);
  Apply(d, std::max(0, c - s));
  Delay(d->InstrumentalTotal, n, s);
  if (d->Polarization) {
    Delay(d->InstrumentalMain, n, s);
    Delay(d->InstrumentalAdd, n, s);
  }
  if (!d->IsMultiexcitation) return;
  // Repeating comes after the delay so that each later pulse carries the stand-off too.
  Repeat(d->InstrumentalTotal, n, c, pulses);
  if (d->Polarization) {
    Repeat(d->InstrumentalMain, n, c, pulses);
    Repeat(d->InstrumentalAdd, n, c, pulses);
  }
}

}  // namespace nv
