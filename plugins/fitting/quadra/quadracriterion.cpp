/*
 * Scores a fit by squared deviations between data and model, each divided by a variance, and
 * produces the matching residuals. CalculateResiduals drives the work: it computes the model
 * curves, has the weight object fill the variances and, outside a running fit, goes on to the
 * residuals. Values and point counts read the same variance arrays, so these must be up to date
 * first. The weight comes from the library's loader, knows this criterion as a dependant, and has
 * to be given back to that loader. Data and variances are indexed by channel, theory and residuals
 * by point from the analysis start.
 */
#include "plugins/fitting/quadra/quadracriterion.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/thmodel.h"
#include "framework/weight.h"

namespace nv {

namespace {

// Residuals r[i] = (y[A+i] − f[i]) / √v[A+i] for i from the criterion start,
// unweighted where the variance is not positive, 0 before the criterion start.
void WeightedResiduals(const TFluorDataSet* d, double* r, const double* y, const double* f, const double* v) {
  const int n = d->AnalysisPointsCount;
  if (r == nullptr || n <= 0) return;
  const int a = d->StartChannelForAnalysis;
  // Number of leading points to zero, kept within 0 to n: for an analysis from channel 10, a
  // criterion start of 12 gives 2 and one of 8 gives 0.
  const int off = std::clamp(d->CriterionStartChannel - a, 0, n);
  std::fill(r, r + off, 0.0);
  // Without data or theory the rest is zeroed too, so that no residuals of an earlier calculation
  // remain.
  if (y == nullptr || f == nullptr) {
    std::fill(r + off, r + n, 0.0);
    return;
  }
  for (int i = off; i < n; ++i) {
    const double diff = y[a + i] - f[i];
    const double var = v != nullptr ? v[a + i] : 0.0;
    r[i] = var > 0 ? diff / std::sqrt(var) : diff;
  }
}

// Mean of (f − y)²/v over the points from the criterion start with a positive
// variance, and their count.
double MeanChiSquare(const TFluorDataSet* d, const double* y, const double* f, const double* v, int* count) {
  *count = 0;
  if (y == nullptr || f == nullptr || v == nullptr) return 0.0;
  const int a = d->StartChannelForAnalysis;
  const int n = d->AnalysisPointsCount;
  long double sum = 0;
  for (int i = std::max(d->CriterionStartChannel - a, 0); i < n; ++i) {
    const double var = v[a + i];
    // The negated test also skips a variance that is NaN, which "var <= 0" would let through.
    if (!(var > 0)) continue;
    const long double diff = static_cast<long double>(f[i]) - y[a + i];
    sum += diff * diff / var;
    ++*count;
  }
  return *count > 0 ? static_cast<double>(sum / *count) : 0.0;
}

// Channels of y from the criterion start to the analysis end, and how many of
// them hold fewer than kLowCount counts.
void CountLowChannels(const TFluorDataSet* d, const double* y, int& channels, int& low) {
  channels = low = 0;
  if (y == nullptr) return;
  const int a = d->StartChannelForAnalysis;
  for (int i = std::max(d->CriterionStartChannel - a, 0); i < d->AnalysisPointsCount; ++i) {
    ++channels;
    if (y[a + i] < TQuadraCriterion::kLowCount) ++low;
  }
}

}  // namespace

// PluginLoaders() must be usable by now: the base class takes the address of the method loader,
// and SetWeightType creates the default weight.
TQuadraCriterion::TQuadraCriterion() : TBaseCriterion(&PluginLoaders().Methods) {
  SetWeightType("MGaussian");
}

TQuadraCriterion::~TQuadraCriterion() {
  if (Weight != nullptr) ReleaseWeight();
}

bool TQuadraCriterion::ReadyForAnalysis(std::string& reason) {
  if (Weight == nullptr) {
    reason = "The target criterion \"Quadra\" has no weight";
    return false;
  }
  return TBaseCriterion::ReadyForAnalysis(reason);
}

void TQuadraCriterion::SetWeightType(const std::string& type) {
  // An object of the same type is kept, so a load then writes the stored settings into the
  // existing weight.
  if (Weight != nullptr && Weight->GetType() == type) return;
  if (Weight != nullptr) ReleaseWeight();
  // When the loader makes no object the criterion stays without a weight, and ReadyForAnalysis
  // refuses the analysis.
  Weight = PluginLoaders().Weights.CreateObject(type);
  if (Weight != nullptr) Weight->AddDependant(this);
  if (Models != nullptr && Models->Count() > 0) Invalidate();
}

void TQuadraCriterion::ReleaseWeight() {
  if (Weight == nullptr) return;
  // The link is removed while the weight still exists; after FreeObject this call would reach a
  // dead object.
  Weight->RemoveDependant(this);
  PluginLoaders().Weights.FreeObject(Weight);
  Weight = nullptr;
}

void TQuadraCriterion::SaveToDataBase(TDBInfoNode* node) {
  TBaseCriterion::SaveToDataBase(node);
  // This node is added even without a weight, because loading throws when it is absent and reads
  // an empty one as "no weight".
  TDBInfoNode* weights = node->Add();
  if (Weight == nullptr) return;
  TDBInfoNode* w = weights->Add();
  w->AddField("Type", Weight->GetType());
  Weight->SaveToDataBase(w);
}

void TQuadraCriterion::LoadFromDataBase(TDBInfoNode* node) {
  // The weight node is found by position, which holds as long as the base class's save adds no
  // sub-node before it.
  TDBInfoNode* weights = node->SubNode(0);
  if (weights == nullptr) throw std::runtime_error("The stored criterion \"Quadra\" has no weight node");
  if (weights->GetSubNodesCount() > 0) {
    TDBInfoNode* w = weights->SubNode(0);
    SetWeightType(w->Values("Type"));
    if (Weight != nullptr) Weight->LoadFromDataBase(w);
  } else if (Weight != nullptr) {
    ReleaseWeight();
  }
  // The base keys are read last, so a missing weight node throws before any of them is changed.
  TBaseCriterion::LoadFromDataBase(node);
}

void TQuadraCriterion::SetupModel(TTheoreticalModel* model) { model->ScaleToDataFlag = false; }

int TQuadraCriterion::GetPointsCount(TFluorDataSet* d, const std::string& curve) {
  const double* v = nullptr;
  if (curve == "Total")
    v = d->VarianceTotal;
  else if (curve == "Parallel")
    v = d->VarianceParallel;
  else if (curve == "Perpendicular")
    v = d->VariancePerpendicular;
  if (v == nullptr) return 0;
  const int a = d->StartChannelForAnalysis;
  int count = 0;
  // Here j is a channel, not a point offset: an analysis of 5 points from channel 10 with
  // criterion start 12 checks channels 12 to 14.
  for (int j = std::max(d->CriterionStartChannel, a); j < a + d->AnalysisPointsCount; ++j)
    if (v[j] > 0) ++count;
  return count;
}

void TQuadraCriterion::CalculateDataSetValue(TFluorDataSet* d, TCriterionValue* value) {
  int count = 0;
  if (d->Model != nullptr && d->Model->AnisotropyAnalysis) {
    value->Parallel = MeanChiSquare(d, d->CompoundMain, d->TheoryParallel, d->VarianceParallel, &count);
    value->Perpendicular =
        MeanChiSquare(d, d->CompoundAdd, d->TheoryPerpendicular, d->VariancePerpendicular, &count);
    // The point counts carry no weight: means of 1.0 over 3 points and 2.0 over 2 points give 1.5,
    // not 1.4.
    value->Total = (value->Parallel + value->Perpendicular) * 0.5;
    return;
  }
  value->Total = MeanChiSquare(d, d->CompoundTotal, d->TheoryTotal, d->VarianceTotal, &count);
}

double TQuadraCriterion::GetCriticalLevel(int parameterCount, double minimumValue) {
  return CriterionCriticalLevel(*this, Statistics, parameterCount, minimumValue);
}

double TQuadraCriterion::GetStudentQuantile(int parameterCount) {
  return CriterionStudentQuantile(*this, Statistics, parameterCount);
}

void TQuadraCriterion::CalculateResiduals() {
  if (Models == nullptr) return;
  // The curves come before the variances, so that a weight reading the theory sees current values.
  CalculateModelCurves();
  if (Weight != nullptr && DataSets != nullptr) {
    const bool running = State == csRunning;
    for (TFluorDataSet* d : *DataSets) {
      if (d->Model == nullptr) continue;
      // In a running fit, a weight that does not ask for updates keeps the variances it last
      // calculated.
      if (!running || Weight->NeedsUpdateDuringFit(d)) Weight->CalculateVariances(d);
    }
  }
  // A running fit can stop here, since CalculateDataSetValue needs curves and variances but no
  // residuals.
  if (State != csIdle && State != csFinishing) return;
  for (TTheoreticalModel* model : *Models) {
    if (!model->AnisotropyAnalysis) continue;
    for (int i = 0; i < model->DataSetsCount(); ++i) {
      // Total and anisotropy curves and their variances must be ready before
      // CalculateModelResiduals, as the residuals of these curves read them.
      model->CalculateTotalAndAnisotropy(model->DataSet(i));
      if (Weight != nullptr) Weight->CalculateAnisotropyVariances(model->DataSet(i));
    }
  }
  CalculateModelResiduals();
  for (TTheoreticalModel* model : *Models) model->ShowDataSetResults();
}

std::string TQuadraCriterion::FitNote() {
  if (DataSets == nullptr) return "";
  const TFluorDataSet* worst = nullptr;
  int worstChannels = 0, worstLow = 0, sets = 0;
  for (const TFluorDataSet* d : *DataSets) {
    if (d->Model == nullptr) continue;
    const bool aniso = d->Model->AnisotropyAnalysis;
    bool low = false;
    // Outside anisotropy analysis the second curve is null, for which CountLowChannels reports no
    // channels, so it is skipped.
    for (const double* y : {aniso ? d->CompoundMain : d->CompoundTotal, aniso ? d->CompoundAdd : nullptr}) {
      int channels = 0, under = 0;
      CountLowChannels(d, y, channels, under);
      // Of 16 channels the limit is 1.6, so 2 low ones count and 1 does not; the zero test also
      // protects the division below.
      if (channels == 0 || under < kLowCountShare * channels) continue;
      low = true;
      // Shares are compared, not counts, and a tie keeps the earlier curve: 10 of 20 replaces 2 of
      // 16, as 0.5 exceeds 0.125.
      if (worst == nullptr ||
          static_cast<double>(under) / channels > static_cast<double>(worstLow) / worstChannels) {
        worst = d;
        worstChannels = channels;
        worstLow = under;
      }
    }
    // A data set counts once even when both its curves are low, so that sets - 1 is the number of
    // others.
    if (low) ++sets;
  }
  if (worst == nullptr) return "";
  std::string text = "Low counts: " + std::to_string(worstLow) + " of " + std::to_string(worstChannels) +
                     " channels of \"" + worst->Name + "\"";
  if (sets > 1)
    text += " (and of " + std::to_string(sets - 1) + (sets == 2 ? " more data set)" : " more data sets)");
  return text +
         " hold fewer than 10 counts: the chi-square is biased there; the Poisson criterion (\"Verisim "
         "Poissonian\") is the unbiased choice";
}

void TQuadraCriterion::CalculateDataSetResiduals(TFluorDataSet* d) {
  WeightedResiduals(d, d->ResidualsTotal, d->CompoundTotal, d->TheoryTotal, d->VarianceTotal);
  if (d->Model == nullptr || !d->Model->AnisotropyAnalysis) return;
  // The pairing must match CalculateDataSetValue: CompoundMain holds the parallel data and
  // CompoundAdd the perpendicular.
  WeightedResiduals(d, d->ResidualsParallel, d->CompoundMain, d->TheoryParallel, d->VarianceParallel);
  WeightedResiduals(d, d->ResidualsPerpendicular, d->CompoundAdd, d->TheoryPerpendicular,
                    d->VariancePerpendicular);
  WeightedResiduals(d, d->ResidualsAnisotropy, d->CompoundAnisotropy, d->TheoryAnisotropy,
                    d->VarianceAnisotropy);
}

}  // namespace nv
