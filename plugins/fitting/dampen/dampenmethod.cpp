#include "plugins/fitting/dampen/dampenmethod.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "framework/dataset.h"
#include "framework/criterion.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/lineq.h"
#include "syslib/matrix.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

constexpr double kNoValue = 1.7e308;

// One block of derivative points of a model: a data set's analysed points of
// one curve, with the curves read at those points.
struct TSegment {
  const double* model;
  const double* data;
  const double* variance;
  long count;
  long first;  // global derivative-point index of the block's first point
};

// The blocks of a model in derivative-point order: each data set's analysed
// points, parallel then perpendicular in anisotropy analysis.
std::vector<TSegment> SegmentsOf(const TTheoreticalModel* model) {
  std::vector<TSegment> segments;
  long first = 0;
  for (const TFluorDataSet* d : model->DataSets) {
    const long n = d->AnalysisPointsCount > 0 ? d->AnalysisPointsCount : 0;
    const long a = d->StartChannelForAnalysis;
    const auto add = [&](const double* f, const double* y, const double* v) {
      segments.push_back({f, y != nullptr ? y + a : nullptr, v != nullptr ? v + a : nullptr, n, first});
      first += n;
    };
    if (model->AnisotropyAnalysis) {
      add(d->TheoryParallel, d->CompoundMain, d->VarianceParallel);
      add(d->TheoryPerpendicular, d->CompoundAdd, d->VariancePerpendicular);
    } else {
      add(d->TheoryTotal, d->CompoundTotal, d->VarianceTotal);
    }
  }
  return segments;
}

const double* RowOf(const TTheoreticalModel* model, int row) {
  return model->DerivativeMatrix +
         static_cast<std::size_t>(row) * static_cast<std::size_t>(model->DerivativePointsCount);
}

// Σ over the model's points of the builder's normal-matrix term.
long double MatrixTerm(TDampenMethod::TBuilder builder, const std::vector<TSegment>& segments,
                       const double* dj, const double* dk) {
  long double sum = 0;
  for (const TSegment& s : segments) {
    if (s.model == nullptr || s.data == nullptr) continue;
    const double* a = dj + s.first;
    const double* b = dk + s.first;
    if (builder == TDampenMethod::bChi2) {
      if (s.variance == nullptr) continue;
      for (long l = 0; l < s.count; ++l)
        if (s.variance[l] > 0) sum += static_cast<long double>(a[l]) * b[l] / s.variance[l];
    } else {
      for (long l = 0; l < s.count; ++l) {
        const double f = s.model[l];
        if (f != 0)
          sum += static_cast<long double>(s.data[l]) * a[l] * b[l] / (static_cast<long double>(f) * f);
      }
    }
  }
  return sum;
}

// Σ over the model's points of the builder's gradient term.
long double GradientTerm(TDampenMethod::TBuilder builder, const std::vector<TSegment>& segments,
                         const double* d) {
  long double sum = 0;
  for (const TSegment& s : segments) {
    if (s.model == nullptr || s.data == nullptr) continue;
    const double* g = d + s.first;
    for (long l = 0; l < s.count; ++l) {
      const double f = s.model[l];
      const double y = s.data[l];
      switch (builder) {
        case TDampenMethod::bChi2:
          if (s.variance != nullptr && s.variance[l] > 0)
            sum += static_cast<long double>(y - f) * g[l] / s.variance[l];
          break;
        case TDampenMethod::bPoissonian:
          if (f != 0) sum += (static_cast<long double>(y) / f - 1) * g[l];
          break;
        case TDampenMethod::bMultinomial:
          if (f != 0) sum += static_cast<long double>(y) * g[l] / f;
          break;
      }
    }
  }
  return sum;
}

}  // namespace

TDampenMethod::TDampenMethod() = default;
TDampenMethod::~TDampenMethod() = default;

void TDampenMethod::GetServedCriterions(std::vector<std::string>& list) {
  list.push_back("Quadra");
  list.push_back("Verisim_p");
  list.push_back("Verisim_mn");
}

void TDampenMethod::SaveToDataBase(TDBInfoNode* node) {
  TBaseMethod::SaveToDataBase(node);
  node->AddField("SpeedFactor", FloatToStrWithPoint(SpeedFactor));
  node->AddField("Lambda", FloatToStrWithPoint(Lambda));
  node->AddField("LambdaIncrease", FloatToStrWithPoint(LambdaIncrease));
  node->AddField("LambdaDecrease", FloatToStrWithPoint(LambdaDecrease));
  node->AddField("LambdaMaximum", FloatToStrWithPoint(LambdaMaximum));
  node->AddField("SmallestChi2Change", FloatToStrWithPoint(SmallestChi2Change));
  node->AddField("SmallestParameterChange", FloatToStrWithPoint(SmallestParameterChange));
}

void TDampenMethod::LoadFromDataBase(TDBInfoNode* node) {
  TBaseMethod::LoadFromDataBase(node);
  SpeedFactor = StrWithPointToFloat(node->Values("SpeedFactor"));
  Lambda = StrWithPointToFloat(node->Values("Lambda"));
  LambdaIncrease = StrWithPointToFloat(node->Values("LambdaIncrease"));
  LambdaDecrease = StrWithPointToFloat(node->Values("LambdaDecrease"));
  LambdaMaximum = StrWithPointToFloat(node->Values("LambdaMaximum"));
  SmallestChi2Change = StrWithPointToFloat(node->Values("SmallestChi2Change"));
  SmallestParameterChange = StrWithPointToFloat(node->Values("SmallestParameterChange"));
}

void TDampenMethod::AfterSetCriterion() { builderChosen_ = false; }

void TDampenMethod::ChooseBuilder() {
  if (builderChosen_) return;
  const std::string type = Criterion != nullptr ? Criterion->GetType() : std::string();
  if (type == "Quadra")
    Builder = bChi2;
  else if (type == "Verisim Poissonian")
    Builder = bPoissonian;
  else
    Builder = bMultinomial;
  builderChosen_ = Criterion != nullptr;
}

void TDampenMethod::EntryParameters(TParameterBase* entry, std::vector<TParameter*>& out) {
  out.clear();
  if (entry->KindText == "Simple") {
    out.push_back(static_cast<TParameter*>(entry));
    return;
  }
  for (TParameter* member : static_cast<TParametersGroup*>(entry)->Members) out.push_back(member);
}

void TDampenMethod::AddDerivativesInfo(std::vector<TDerivativeInfo>& list, TParameter* p, TParameter* r) {
  if (p->Models == nullptr || r->Models == nullptr) return;
  for (TTheoreticalModel* model : *p->Models) {
    if (!r->Models->Contains(model)) continue;
    const int first = p->GetDerivativeIndex(model);
    const int second = r->GetDerivativeIndex(model);
    if (first < 0 || second < 0) continue;
    list.push_back({first, second, model});
  }
}

void TDampenMethod::PrepareDerivativesInfo() {
  pairs_.assign(static_cast<std::size_t>(n_) * (n_ + 1) / 2, {});
  gradient_rows_.assign(static_cast<std::size_t>(n_), {});
  std::vector<TParameter*> ps, rs;
  std::size_t pair = 0;
  for (int j = 0; j < n_; ++j) {
    EntryParameters(Parameters->Get(j), ps);
    for (TParameter* p : ps)
      if (p->Models != nullptr)
        for (TTheoreticalModel* model : *p->Models) {
          const int row = p->GetDerivativeIndex(model);
          if (row >= 0) gradient_rows_[static_cast<std::size_t>(j)].push_back({row, row, model});
        }
    for (int k = j; k < n_; ++k, ++pair) {
      EntryParameters(Parameters->Get(k), rs);
      for (TParameter* p : ps)
        for (TParameter* r : rs) AddDerivativesInfo(pairs_[pair], p, r);
    }
  }
}

void TDampenMethod::DeleteDerivativesInfo() {
  pairs_.clear();
  pairs_.shrink_to_fit();
  gradient_rows_.clear();
  gradient_rows_.shrink_to_fit();
}

void TDampenMethod::GenerateDampenMatrix() {
  std::fill(a_.begin(), a_.end(), 0.0);
  std::fill(beta_.begin(), beta_.end(), 0.0);
  if (Models == nullptr) return;
  for (TTheoreticalModel* model : *Models) model->CalculateDerivatives(1);
  // The segments of each model, found once per build.
  std::vector<std::pair<const TTheoreticalModel*, std::vector<TSegment>>> segments;
  const auto segmentsOf = [&](const TTheoreticalModel* model) -> const std::vector<TSegment>& {
    for (const auto& entry : segments)
      if (entry.first == model) return entry.second;
    segments.emplace_back(model, SegmentsOf(model));
    return segments.back().second;
  };
  std::size_t pair = 0;
  for (int j = 0; j < n_; ++j) {
    for (int k = j; k < n_; ++k, ++pair) {
      long double sum = 0;
      for (const TDerivativeInfo& info : pairs_[pair]) {
        if (info.Model->DerivativeMatrix == nullptr) continue;
        sum += MatrixTerm(Builder, segmentsOf(info.Model), RowOf(info.Model, info.FirstRow),
                          RowOf(info.Model, info.SecondRow));
      }
      a_[static_cast<std::size_t>(j) * n_ + k] = static_cast<double>(sum);
      a_[static_cast<std::size_t>(k) * n_ + j] = static_cast<double>(sum);
    }
    // Once per member and model: a group moves all its members at once.
    long double gradient = 0;
    for (const TDerivativeInfo& info : gradient_rows_[static_cast<std::size_t>(j)]) {
      if (info.Model->DerivativeMatrix == nullptr) continue;
      gradient += GradientTerm(Builder, segmentsOf(info.Model), RowOf(info.Model, info.FirstRow));
    }
    beta_[static_cast<std::size_t>(j)] = static_cast<double>(gradient);
  }
}

void TDampenMethod::InitMethod() {
  TBaseMethod::InitMethod();
  ChooseBuilder();
  n_ = Parameters != nullptr ? Parameters->Count() : 0;
  const std::size_t n = static_cast<std::size_t>(n_);
  a_.assign(n * n, 0.0);
  damped_.assign(n * n, 0.0);
  beta_.assign(n, 0.0);
  b_.assign(n, 0.0);
  delta_.assign(n, 0.0);
  p_.assign(n, 0.0);
  trial_.assign(n, 0.0);
  LambdaRestarted = 0;
  CurrentLambda = Lambda;
  for (int i = 0; i < n_; ++i) p_[static_cast<std::size_t>(i)] = Parameters->Get(i)->Value;
  // The curves must belong to the starting values: the interval search
  // re-optimises from values set without a calculation.
  BestValue = Criterion != nullptr ? CalculatePointCriterionValue(p_.data(), p_.data()) : 0.0;
  // Only a point that could be evaluated is evaluated again by FinishMethod.
  prepared_ = true;
  TrialValue = kNoValue;
  if (Models != nullptr)
    for (TTheoreticalModel* model : *Models)
      if (!model->PrepareDerivatives()) throw std::bad_alloc();
  PrepareDerivativesInfo();
  GenerateDampenMatrix();
}

void TDampenMethod::ReportSolveError() {
  FitEnd = feSingularSystem;
  Host().MessageBox("Error while solving equation system", "Analysis Error", mkError, false);
  const std::string type = Criterion != nullptr ? Criterion->GetType() : std::string();
  AddMethodInfo(type + " error: error while solving equation system");
}

bool TDampenMethod::MethodIteration() {
  if (TrialValue < BestValue) BestValue = TrialValue;
  const std::size_t n = static_cast<std::size_t>(n_);
  damped_ = a_;
  for (std::size_t i = 0; i < n; ++i)
    damped_[i * n + i] = static_cast<double>((1 + CurrentLambda) * static_cast<long double>(a_[i * n + i]));
  b_ = beta_;
  bool solved = false;
  try {
    solved = SolveEquationSystemByGauss(damped_.data(), b_.data(), delta_.data(), n_);
  } catch (const std::exception&) {
    solved = false;
  }
  if (!solved) {
    ReportSolveError();
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) trial_[i] = p_[i] + delta_[i];
  double value = CalculatePointCriterionValue(p_.data(), trial_.data());
  // A trial point where the criterion is no number counts as a very bad point.
  if (!std::isfinite(value)) value = kNoValue;
  TrialValue = value;
  if (!(TrialValue < BestValue)) {
    CurrentLambda *= LambdaIncrease;
  } else {
    GenerateDampenMatrix();
    CurrentLambda /= LambdaDecrease;
    std::swap(p_, trial_);
  }
  return true;
}

bool TDampenMethod::CanFinish() {
  bool finish = false;
  if (CurrentLambda > LambdaMaximum) {
    FitEnd = feIterationLimit;
    finish = true;
  } else if (TrialValue == 0) {
    finish = true;
  } else {
    const double change = std::fabs(BestValue - TrialValue) / TrialValue;
    if (!(change > SmallestChi2Change)) {
      if (LambdaRestarted == 1) {
        finish = true;
      } else {
        LambdaRestarted = 1;
        CurrentLambda = Lambda;
      }
    }
  }
  const bool base = TBaseMethod::CanFinish();
  return finish || base;
}

void TDampenMethod::FreeArrays() {
  for (std::vector<double>* v : {&a_, &damped_, &beta_, &b_, &delta_, &p_, &trial_}) {
    v->clear();
    v->shrink_to_fit();
  }
}

void TDampenMethod::FinishMethod() {
  if (prepared_) {
    if (Criterion != nullptr) CalculatePointCriterionValue(p_.data(), p_.data());
    for (int i = 0; i < n_; ++i) Parameters->Get(i)->SetValue(p_[static_cast<std::size_t>(i)]);
  }
  prepared_ = false;
  DeleteDerivativesInfo();
  if (Models != nullptr)
    for (TTheoreticalModel* model : *Models) model->FreeDerivatives();
  FreeArrays();
  TBaseMethod::FinishMethod();
}

void TDampenMethod::GetStandardErrors() {
  try {
    InitMethod();
    TMatrix a(n_, n_, a_.data());
    const TMatrix w = a.Invert();
    const bool inverted = LibErrorCode == 0 && w.HasItems();
    for (int i = 0; i < n_; ++i) {
      TParameterBase* p = Parameters->Get(i);
      if (!p->NeedsCIAnalysis) continue;
      const double c = inverted ? w(i, i) : 0.0;
      // A variance must be positive: anything else means no interval.
      if (c > 0 && std::isfinite(c)) {
        p->LeftDeviation = FloatToStr(-c);
        p->RightDeviation = FloatToStr(c);
      } else {
        p->LeftDeviation = p->RightDeviation = "-";
      }
    }
  } catch (...) {
    FinishMethod();
    throw;
  }
  FinishMethod();
}

}  // namespace nv
