#include "plugins/fitting/dampen/dampenmethod.h"

#include <algorithm>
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
#include "syslib/workers.h"
#include "syslib/scopeguard.h"
#include "syslib/widevectors.h"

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

// The builder's terms at the derivative points of a model, formed once per
// build: the normal-matrix term of rows a and b at a point is a·b·Matrix, the
// gradient term of row g is g·Gradient. Points the builder leaves out are
// skipped through Index (empty when every point counts).
struct TPointWeights {
  std::vector<double> Matrix;
  std::vector<double> Gradient;
  std::vector<long> Index;
  long Points = 0;
};

NV_WIDE_VECTORS void WeightsOf(TDampenMethod::TBuilder builder, const std::vector<TSegment>& segments,
                               TPointWeights& w) {
  long points = 0;
  for (const TSegment& s : segments) points += s.count;
  w.Points = points;
  w.Matrix.assign(static_cast<std::size_t>(points), 0.0);
  w.Gradient.assign(static_cast<std::size_t>(points), 0.0);
  w.Index.clear();
  bool all = true;
  for (const TSegment& s : segments) {
    double* matrix = w.Matrix.data() + s.first;
    double* gradient = w.Gradient.data() + s.first;
    if (s.model == nullptr || s.data == nullptr ||
        (builder == TDampenMethod::bChi2 && s.variance == nullptr)) {
      all = all && s.count == 0;
      continue;
    }
    const double* f = s.model;
    const double* y = s.data;
    long used = 0;
    if (builder == TDampenMethod::bChi2) {
      const double* v = s.variance;
      for (long l = 0; l < s.count; ++l) {
        const bool counts = v[l] > 0;
        const double r = counts ? 1 / v[l] : 0.0;
        matrix[l] = r;
        gradient[l] = counts ? (y[l] - f[l]) * r : 0.0;
        used += counts ? 1 : 0;
      }
    } else {
      const bool poisson = builder == TDampenMethod::bPoissonian;
      for (long l = 0; l < s.count; ++l) {
        const bool counts = f[l] != 0;
        const double ratio = counts ? y[l] / f[l] : 0.0;
        matrix[l] = counts ? ratio / f[l] : 0.0;
        gradient[l] = counts ? (poisson ? ratio - 1 : ratio) : 0.0;
        used += counts ? 1 : 0;
      }
    }
    all = all && used == s.count;
  }
  if (all) return;
  // Points left out are skipped, not weighted by 0: their derivatives may be no numbers.
  for (const TSegment& s : segments) {
    const bool usable =
        s.model != nullptr && s.data != nullptr && (builder != TDampenMethod::bChi2 || s.variance != nullptr);
    if (!usable) continue;
    for (long l = 0; l < s.count; ++l) {
      const bool counts = builder == TDampenMethod::bChi2 ? s.variance[l] > 0 : s.model[l] != 0;
      if (counts) w.Index.push_back(s.first + l);
    }
  }
  // Every point left out: an empty index would mean all of them.
  if (w.Index.empty()) w.Points = 0;
}

// Σ over the model's points of the builder's normal-matrix term, in four sums
// so that the additions do not wait on each other.
NV_WIDE_VECTORS long double MatrixTerm(const TPointWeights& w, const double* dj, const double* dk) {
  const double* weight = w.Matrix.data();
  double sum[4] = {0, 0, 0, 0};
  if (w.Index.empty()) {
    const long count = w.Points;
    long l = 0;
    for (; l + 4 <= count; l += 4)
      for (long u = 0; u < 4; ++u) sum[u] += dj[l + u] * dk[l + u] * weight[l + u];
    for (; l < count; ++l) sum[0] += dj[l] * dk[l] * weight[l];
  } else {
    for (long l : w.Index) sum[l & 3] += dj[l] * dk[l] * weight[l];
  }
  return (static_cast<long double>(sum[0]) + sum[1]) + (static_cast<long double>(sum[2]) + sum[3]);
}

// Σ over the model's points of the builder's gradient term.
NV_WIDE_VECTORS long double GradientTerm(const TPointWeights& w, const double* d) {
  const double* weight = w.Gradient.data();
  double sum[4] = {0, 0, 0, 0};
  if (w.Index.empty()) {
    const long count = w.Points;
    long l = 0;
    for (; l + 4 <= count; l += 4)
      for (long u = 0; u < 4; ++u) sum[u] += d[l + u] * weight[l + u];
    for (; l < count; ++l) sum[0] += d[l] * weight[l];
  } else {
    for (long l : w.Index) sum[l & 3] += d[l] * weight[l];
  }
  return (static_cast<long double>(sum[0]) + sum[1]) + (static_cast<long double>(sum[2]) + sum[3]);
}

// The criterion of one segment as the builder sees it, summed: the chi-square
// over its points with a positive variance, or the deviance 2 Σ (y ln(y/f) −
// (y − f)) over its points with a positive model (the multinomial builder is
// judged by the same).
long double SegmentSum(TDampenMethod::TBuilder builder, const TSegment& s) {
  if (s.model == nullptr || s.data == nullptr) return 0;
  if (builder == TDampenMethod::bChi2) {
    // Four partial sums in double, as MatrixTerm; a point that does not count is divided by 1.
    if (s.variance == nullptr) return 0;
    double sum[4] = {0, 0, 0, 0};
    const auto add = [&s, &sum](long l, long u) {
      const double r = s.data[l] - s.model[l];
      const bool counts = s.variance[l] > 0;
      const double term = r * r / (counts ? s.variance[l] : 1.0);
      sum[u] += counts ? term : 0.0;
    };
    long l = 0;
    for (; l + 4 <= s.count; l += 4)
      for (long u = 0; u < 4; ++u) add(l + u, u);
    for (; l < s.count; ++l) add(l, 0);
    return (static_cast<long double>(sum[0]) + sum[1]) + (static_cast<long double>(sum[2]) + sum[3]);
  }
  long double sum = 0;
  for (long l = 0; l < s.count; ++l) {
    const double f = s.model[l], y = s.data[l];
    if (builder == TDampenMethod::bChi2) {
      if (s.variance != nullptr && s.variance[l] > 0)
        sum += static_cast<long double>(y - f) * (y - f) / s.variance[l];
    } else if (f > 0) {
      sum += 2 * ((y > 0 ? y * std::log(y / f) : 0.0) - (y - f));
    }
  }
  return sum;
}

// Solves A·X = B (A n × n, B and X n × m, row-major) by Gauss elimination with
// rows scaled to their largest element and partial pivoting (the rule of
// SolveEquationSystemByGauss), for several right-hand sides, in long double:
// the damped systems of global analyses are badly conditioned, and the dense
// and the block elimination must agree far below the statistical errors. False
// when a row of A is 0 or a pivot is 0. A and B are overwritten.
using TWide = long double;
bool SolveGauss(TWide* A, TWide* B, TWide* X, int n, int m) {
  if (n == 0) return true;
  std::vector<int> index(static_cast<std::size_t>(n));
  const auto a = [A, n](int i, int j) -> TWide& { return A[static_cast<long>(i) * n + j]; };
  const auto b = [B, m](int i, int j) -> TWide& { return B[static_cast<long>(i) * m + j]; };
  const auto x = [X, m](int i, int j) -> TWide& { return X[static_cast<long>(i) * m + j]; };
  for (int i = 0; i < n; ++i) {
    TWide s = 0;
    for (int j = 0; j < n; ++j) s = std::fmax(s, std::fabs(a(i, j)));
    if (s == 0) return false;
    for (int j = 0; j < n; ++j) a(i, j) /= s;
    for (int c = 0; c < m; ++c) b(i, c) /= s;
    index[static_cast<std::size_t>(i)] = i;
  }
  for (int k = 0; k < n - 1; ++k) {
    int p = k;
    TWide largest = std::fabs(a(index[k], k));
    for (int q = k + 1; q < n; ++q) {
      const TWide v = std::fabs(a(index[q], k));
      if (v > largest) {
        largest = v;
        p = q;
      }
    }
    if (largest == 0) return false;
    std::swap(index[k], index[p]);
    const int r = index[k];
    const TWide pivot = a(r, k);
    for (int j = k; j < n; ++j) a(r, j) /= pivot;
    for (int c = 0; c < m; ++c) b(r, c) /= pivot;
    for (int q = k + 1; q < n; ++q) {
      const int row = index[q];
      const TWide f = a(row, k);
      for (int j = k + 1; j < n; ++j) a(row, j) -= f * a(r, j);
      for (int c = 0; c < m; ++c) b(row, c) -= f * b(r, c);
    }
  }
  const int last = index[n - 1];
  if (a(last, n - 1) == 0) return false;
  for (int c = 0; c < m; ++c) x(n - 1, c) = b(last, c) / a(last, n - 1);
  for (int k = n - 2; k >= 0; --k) {
    const int q = index[k];
    for (int c = 0; c < m; ++c) {
      TWide sum = b(q, c);
      for (int j = k + 1; j < n; ++j) sum -= a(q, j) * x(j, c);
      x(k, c) = sum;
    }
  }
  return true;
}

// Σ of the builder's normal-matrix term over every pair of rows.
long double RowsTerm(const TTheoreticalModel* model, const TPointWeights& weights,
                     const std::vector<int>& first, const std::vector<int>& second) {
  long double sum = 0;
  for (int j : first)
    for (int k : second) sum += MatrixTerm(weights, RowOf(model, j), RowOf(model, k));
  return sum;
}

long double RowsGradient(const TTheoreticalModel* model, const TPointWeights& weights,
                         const std::vector<int>& rows) {
  long double sum = 0;
  for (int j : rows) sum += GradientTerm(weights, RowOf(model, j));
  return sum;
}

// Holds entry i of the system A·X = B (A n × n, B n × m, row-major): its row
// and column of A become those of the identity and its row of B becomes 0, so
// that its solution is 0 and the others solve the system without it.
void HoldRow(std::vector<long double>& A, std::vector<long double>& B, std::size_t n, std::size_t m,
             std::size_t i) {
  for (std::size_t j = 0; j < n; ++j) A[i * n + j] = A[j * n + i] = 0;
  A[i * n + i] = 1;
  for (std::size_t c = 0; c < m; ++c) B[i * m + c] = 0;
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
  blocks_.clear();
  blocks_.shrink_to_fit();
  shared_.clear();
  sharedA_.clear();
  sharedBeta_.clear();
}

void TDampenMethod::PrepareBlocks() {
  blocks_.assign(static_cast<std::size_t>(Models->Count()), {});
  for (int m = 0; m < Models->Count(); ++m) {
    TBlock& block = blocks_[static_cast<std::size_t>(m)];
    block.Model = Models->Get(m);
    block.Rows = block.Model->PrepareDerivativeRows();
  }
  // Each entry's rows by model, members first then their models (the order of
  // the dense sums).
  std::vector<std::vector<std::pair<int, int>>> rows(static_cast<std::size_t>(n_));
  std::vector<TParameter*> ps;
  for (int j = 0; j < n_; ++j) {
    EntryParameters(Parameters->Get(j), ps);
    for (TParameter* p : ps) {
      if (p->Models == nullptr) continue;
      for (TTheoreticalModel* model : *p->Models) {
        const int m = Models->IndexOf(model);
        const int row = p->GetDerivativeIndex(model);
        if (m >= 0 && row >= 0) rows[static_cast<std::size_t>(j)].push_back({m, row});
      }
    }
  }
  const auto rowsIn = [&](int j, int m) {
    std::vector<int> out;
    for (const auto& [model, row] : rows[static_cast<std::size_t>(j)])
      if (model == m) out.push_back(row);
    return out;
  };
  for (int j = 0; j < n_; ++j) {
    std::vector<int> models;
    for (const auto& entry : rows[static_cast<std::size_t>(j)])
      if (std::find(models.begin(), models.end(), entry.first) == models.end()) models.push_back(entry.first);
    if (models.size() == 1) {
      TBlock& block = blocks_[static_cast<std::size_t>(models[0])];
      block.Local.push_back(j);
      block.LocalRows.push_back(rowsIn(j, models[0]));
      continue;
    }
    // Met by several models, or by none (its row of the system is then 0).
    const int position = static_cast<int>(shared_.size());
    shared_.push_back(j);
    std::sort(models.begin(), models.end());
    for (int m : models) {
      TBlock& block = blocks_[static_cast<std::size_t>(m)];
      block.Shared.push_back(position);
      block.SharedRows.push_back(rowsIn(j, m));
    }
  }
  const std::size_t s = shared_.size();
  sharedA_.assign(s * s, 0.0L);
  sharedBeta_.assign(s, 0.0L);
  for (TBlock& block : blocks_) {
    const std::size_t nl = block.Local.size();
    const std::size_t ns = block.Shared.size();
    block.B.assign(nl * nl, 0.0);
    block.C.assign(nl * ns, 0.0);
    block.S.assign(ns * ns, 0.0L);
    block.SharedBeta.assign(ns, 0.0L);
  }
}

void TDampenMethod::CalculateModelDerivatives() {
  if (Models == nullptr) return;
  InvalidateFreeParameters();
  ParallelFor(Models->Count(), [&](long m) { Models->Get(static_cast<int>(m))->CalculateDerivatives(1); });
}

void TDampenMethod::InvalidateFreeParameters() {
  // A derivative moves a parameter and puts it back: its objects are marked
  // changed here, in this thread, so that the models' threads find them marked.
  for (TTheoreticalModel* model : *Models) {
    if (model->FluorPart)
      for (int i = 0; i < model->GetFluorParametersCount(); ++i)
        if (!model->GetFluorParameter(i)->Fixed) model->GetFluorParameter(i)->Invalidate();
    if (model->AnisotropyAnalysis && model->AnisPart)
      for (int i = 0; i < model->GetAnisParametersCount(); ++i)
        if (!model->GetAnisParameter(i)->Fixed) model->GetAnisParameter(i)->Invalidate();
  }
}

void TDampenMethod::BuildBlock(TBlock& block) {
  const TTheoreticalModel* model = block.Model;
  const std::size_t nl = block.Local.size();
  const std::size_t ns = block.Shared.size();
  std::fill(block.B.begin(), block.B.end(), 0.0);
  std::fill(block.C.begin(), block.C.end(), 0.0);
  std::fill(block.S.begin(), block.S.end(), 0.0L);
  std::fill(block.SharedBeta.begin(), block.SharedBeta.end(), 0.0L);
  for (std::size_t a = 0; a < nl; ++a) beta_[static_cast<std::size_t>(block.Local[a])] = 0.0;
  if (model->DerivativeMatrix == nullptr) return;
  thread_local TPointWeights weights;
  WeightsOf(Builder, SegmentsOf(model), weights);
  for (std::size_t a = 0; a < nl; ++a) {
    for (std::size_t b = a; b < nl; ++b) {
      const double v = static_cast<double>(RowsTerm(model, weights, block.LocalRows[a], block.LocalRows[b]));
      block.B[a * nl + b] = block.B[b * nl + a] = v;
    }
    for (std::size_t c = 0; c < ns; ++c)
      block.C[a * ns + c] =
          static_cast<double>(RowsTerm(model, weights, block.LocalRows[a], block.SharedRows[c]));
    beta_[static_cast<std::size_t>(block.Local[a])] =
        static_cast<double>(RowsGradient(model, weights, block.LocalRows[a]));
  }
  for (std::size_t c = 0; c < ns; ++c) {
    for (std::size_t d = c; d < ns; ++d)
      block.S[c * ns + d] = block.S[d * ns + c] =
          RowsTerm(model, weights, block.SharedRows[c], block.SharedRows[d]);
    block.SharedBeta[c] = RowsGradient(model, weights, block.SharedRows[c]);
  }
}

void TDampenMethod::GenerateBlockMatrix() {
  InvalidateFreeParameters();
  // A model's derivatives live only while its block is built, in a buffer of
  // the thread: memory and cache hold one model's rows per thread, not all.
  ParallelFor(static_cast<long>(blocks_.size()), [&](long m) {
    TBlock& block = blocks_[static_cast<std::size_t>(m)];
    thread_local std::vector<double> rows;
    rows.resize(static_cast<std::size_t>(std::max(block.Rows, 1)) *
                static_cast<std::size_t>(std::max<std::int32_t>(block.Model->DerivativePointsCount, 1)));
    struct TLend {
      TTheoreticalModel* model;
      ~TLend() { model->DerivativeMatrix = nullptr; }
    } lend{block.Model};
    block.Model->DerivativeMatrix = rows.data();
    block.Model->CalculateDerivatives(1);
    BuildBlock(block);
  });
  // The shared sums over the models in model order, whatever the threads.
  const std::size_t s = shared_.size();
  std::fill(sharedA_.begin(), sharedA_.end(), 0.0L);
  std::fill(sharedBeta_.begin(), sharedBeta_.end(), 0.0L);
  for (const TBlock& block : blocks_) {
    const std::size_t ns = block.Shared.size();
    for (std::size_t c = 0; c < ns; ++c) {
      const auto gc = static_cast<std::size_t>(block.Shared[c]);
      sharedBeta_[gc] += block.SharedBeta[c];
      for (std::size_t d = 0; d < ns; ++d)
        sharedA_[gc * s + static_cast<std::size_t>(block.Shared[d])] += block.S[c * ns + d];
    }
  }
  for (std::size_t c = 0; c < s; ++c)
    beta_[static_cast<std::size_t>(shared_[c])] = static_cast<double>(sharedBeta_[c]);
}

bool TDampenMethod::SolveBlocks(long double lambda, bool inverseDiagonal) {
  const std::size_t s = shared_.size();
  const auto damp = [lambda](double v) {
    return static_cast<double>((1 + lambda) * static_cast<long double>(v));
  };
  // Each block: X = B⁻¹·[C | β] (or [C | I]) and its part Cᵀ·X of the reduced system.
  ParallelFor(static_cast<long>(blocks_.size()), [&](long index) {
    TBlock& block = blocks_[static_cast<std::size_t>(index)];
    const std::size_t nl = block.Local.size();
    const std::size_t ns = block.Shared.size();
    const std::size_t width = ns + (inverseDiagonal ? nl : 1);
    std::vector<TWide> b(block.B.begin(), block.B.end());
    for (std::size_t a = 0; a < nl; ++a) b[a * nl + a] = damp(block.B[a * nl + a]);
    std::vector<TWide> rhs(nl * width, 0.0);
    for (std::size_t a = 0; a < nl; ++a) {
      for (std::size_t c = 0; c < ns; ++c) rhs[a * width + c] = block.C[a * ns + c];
      if (inverseDiagonal)
        rhs[a * width + ns + a] = 1.0;
      else
        rhs[a * width + ns] = beta_[static_cast<std::size_t>(block.Local[a])];
    }
    if (!inverseDiagonal)
      for (std::size_t a = 0; a < nl; ++a)
        if (held_[static_cast<std::size_t>(block.Local[a])] != 0) HoldRow(b, rhs, nl, width, a);
    block.X.assign(nl * width, 0.0L);
    block.Solved =
        SolveGauss(b.data(), rhs.data(), block.X.data(), static_cast<int>(nl), static_cast<int>(width));
    const std::size_t rw = ns + 1;
    block.R.assign(ns * rw, 0.0L);
    if (!block.Solved) return;
    for (std::size_t c = 0; c < ns; ++c)
      for (std::size_t e = 0; e < rw; ++e) {
        if (e == ns && inverseDiagonal) continue;
        long double sum = 0;
        for (std::size_t a = 0; a < nl; ++a) sum += block.C[a * ns + c] * block.X[a * width + e];
        block.R[c * rw + e] = sum;
      }
  });
  for (const TBlock& block : blocks_)
    if (!block.Solved) return false;
  // The reduced system of the shared entries, summed in model order.
  std::vector<long double> reduced(s * s), right(s);
  for (std::size_t c = 0; c < s; ++c) {
    for (std::size_t d = 0; d < s; ++d) reduced[c * s + d] = static_cast<double>(sharedA_[c * s + d]);
    reduced[c * s + c] = damp(static_cast<double>(sharedA_[c * s + c]));
    right[c] = beta_[static_cast<std::size_t>(shared_[c])];
  }
  for (const TBlock& block : blocks_) {
    const std::size_t ns = block.Shared.size();
    const std::size_t rw = ns + 1;
    for (std::size_t c = 0; c < ns; ++c) {
      const auto gc = static_cast<std::size_t>(block.Shared[c]);
      right[gc] -= block.R[c * rw + ns];
      for (std::size_t d = 0; d < ns; ++d)
        reduced[gc * s + static_cast<std::size_t>(block.Shared[d])] -= block.R[c * rw + d];
    }
  }
  if (!inverseDiagonal)
    for (std::size_t c = 0; c < s; ++c)
      if (held_[static_cast<std::size_t>(shared_[c])] != 0) HoldRow(reduced, right, s, 1, c);
  std::vector<TWide>& sa = reduced;
  // Shared step, or the inverse of the reduced matrix (the shared block of the inverse).
  const std::size_t sw = inverseDiagonal ? s : 1;
  std::vector<TWide> srhs(s * sw, 0.0L), sx(s * sw, 0.0L);
  for (std::size_t c = 0; c < s; ++c) {
    if (inverseDiagonal)
      srhs[c * sw + c] = 1.0;
    else
      srhs[c] = right[c];
  }
  if (!SolveGauss(sa.data(), srhs.data(), sx.data(), static_cast<int>(s), static_cast<int>(sw))) return false;
  for (std::size_t c = 0; c < s; ++c)
    delta_[static_cast<std::size_t>(shared_[c])] =
        static_cast<double>(sx[c * sw + (inverseDiagonal ? c : 0)]);
  // Each block's own step (or the diagonal of its part of the inverse).
  ParallelFor(static_cast<long>(blocks_.size()), [&](long index) {
    const TBlock& block = blocks_[static_cast<std::size_t>(index)];
    const std::size_t nl = block.Local.size();
    const std::size_t ns = block.Shared.size();
    const std::size_t width = ns + (inverseDiagonal ? nl : 1);
    for (std::size_t a = 0; a < nl; ++a) {
      const TWide* x = block.X.data() + a * width;
      long double v;
      if (inverseDiagonal) {
        // (B⁻¹)ₐₐ + yₐ·W·yₐᵀ with y = B⁻¹C and W the inverse of the reduced matrix.
        v = x[ns + a];
        for (std::size_t c = 0; c < ns; ++c) {
          long double row = 0;
          const auto gc = static_cast<std::size_t>(block.Shared[c]);
          for (std::size_t d = 0; d < ns; ++d)
            row += sx[gc * sw + static_cast<std::size_t>(block.Shared[d])] * x[d];
          v += row * x[c];
        }
      } else {
        v = x[ns];
        for (std::size_t c = 0; c < ns; ++c) v -= x[c] * sx[static_cast<std::size_t>(block.Shared[c]) * sw];
      }
      delta_[static_cast<std::size_t>(block.Local[a])] = static_cast<double>(v);
    }
  });
  return true;
}

void TDampenMethod::GenerateDampenMatrix() {
  if (structured_) {
    GenerateBlockMatrix();
    return;
  }
  std::fill(a_.begin(), a_.end(), 0.0);
  std::fill(beta_.begin(), beta_.end(), 0.0);
  if (Models == nullptr) return;
  CalculateModelDerivatives();
  // The builder's weights of each model, formed once per build in arrays the thread keeps.
  thread_local std::vector<std::pair<const TTheoreticalModel*, TPointWeights>> weights;
  std::size_t used = 0;
  const auto weightsOf = [&](const TTheoreticalModel* model) -> const TPointWeights& {
    for (std::size_t i = 0; i < used; ++i)
      if (weights[i].first == model) return weights[i].second;
    if (used == weights.size()) weights.emplace_back();
    auto& entry = weights[used++];
    entry.first = model;
    WeightsOf(Builder, SegmentsOf(model), entry.second);
    return entry.second;
  };
  std::size_t pair = 0;
  for (int j = 0; j < n_; ++j) {
    for (int k = j; k < n_; ++k, ++pair) {
      long double sum = 0;
      for (const TDerivativeInfo& info : pairs_[pair]) {
        if (info.Model->DerivativeMatrix == nullptr) continue;
        sum += MatrixTerm(weightsOf(info.Model), RowOf(info.Model, info.FirstRow),
                          RowOf(info.Model, info.SecondRow));
      }
      a_[static_cast<std::size_t>(j) * n_ + k] = static_cast<double>(sum);
      a_[static_cast<std::size_t>(k) * n_ + j] = static_cast<double>(sum);
    }
    // Once per member and model: a group moves all its members at once.
    long double gradient = 0;
    for (const TDerivativeInfo& info : gradient_rows_[static_cast<std::size_t>(j)]) {
      if (info.Model->DerivativeMatrix == nullptr) continue;
      gradient += GradientTerm(weightsOf(info.Model), RowOf(info.Model, info.FirstRow));
    }
    beta_[static_cast<std::size_t>(j)] = static_cast<double>(gradient);
  }
}

void TDampenMethod::InitMethod() {
  TBaseMethod::InitMethod();
  ChooseBuilder();
  n_ = Parameters != nullptr ? Parameters->Count() : 0;
  const std::size_t n = static_cast<std::size_t>(n_);
  structured_ = !DenseSystem && Models != nullptr && Models->Count() >= 2 && Parameters != nullptr;
  a_.assign(structured_ ? 0 : n * n, 0.0);
  damped_.assign(structured_ ? 0 : n * n, 0.0);
  beta_.assign(n, 0.0);
  b_.assign(n, 0.0);
  delta_.assign(n, 0.0);
  p_.assign(n, 0.0);
  trial_.assign(n, 0.0);
  held_.assign(n, 0);
  LambdaRestarted = 0;
  CurrentLambda = Lambda;
  Iterations = 0;
  ended_ = false;
  trialNotANumber_ = false;
  for (int i = 0; i < n_; ++i) p_[static_cast<std::size_t>(i)] = Parameters->Get(i)->Value;
  // The curves must belong to the starting values: the interval search
  // re-optimises from values set without a calculation.
  BestValue = Criterion != nullptr ? CalculatePointCriterionValue(p_.data(), p_.data()) : 0.0;
  // Only a point that could be evaluated is evaluated again by FinishMethod.
  prepared_ = true;
  TrialValue = kNoValue;
  if (!std::isfinite(BestValue)) EndFit(feNotANumberAtStart, NotANumberDetail());
  if (!structured_ && Models != nullptr) LendDerivativeRows();
  if (structured_) {
    PrepareBlocks();
  } else {
    PrepareDerivativesInfo();
  }
  if (ended_) return;
  GenerateDampenMatrix();
  CollectDiagonal();
  movedAtStart_.resize(diagonal_.size());
  for (std::size_t i = 0; i < diagonal_.size(); ++i) movedAtStart_[i] = diagonal_[i] > 0 ? 1 : 0;
  // Derivatives that overflow leave no step to take from the start.
  if (!NormalEquationsFinite()) EndFit(feNotANumberAtStart, NotFiniteDetail());
}

void TDampenMethod::LendDerivativeRows() {
  thread_local std::vector<std::size_t> sizes;
  sizes.clear();
  std::size_t total = 0;
  for (TTheoreticalModel* model : *Models) {
    const auto rows = static_cast<std::size_t>(model->PrepareDerivativeRows());
    sizes.push_back(rows * static_cast<std::size_t>(std::max<std::int32_t>(model->DerivativePointsCount, 0)));
    total += sizes.back();
  }
  // Every row is written whole by CalculateDerivatives: the buffer needs no clearing.
  derivativeRows_.resize(std::max<std::size_t>(total, 1));
  std::size_t offset = 0;
  for (int m = 0; m < Models->Count(); ++m) {
    Models->Get(m)->DerivativeMatrix = derivativeRows_.data() + offset;
    offset += sizes[static_cast<std::size_t>(m)];
  }
  rowsLent_ = true;
}

void TDampenMethod::ReturnDerivativeRows() {
  if (rowsLent_ && Models != nullptr)
    for (TTheoreticalModel* model : *Models) model->DerivativeMatrix = nullptr;
  rowsLent_ = false;
  if (derivativeRows_.capacity() > kKeptRows) {
    derivativeRows_.clear();
    derivativeRows_.shrink_to_fit();
  }
}

void TDampenMethod::EndFit(TFitEnd end, std::string detail) {
  FitEnd = end;
  FitEndMessage = std::move(detail);
  ended_ = true;
}

std::string TDampenMethod::NotFiniteDetail() {
  std::string detail = NotANumberDetail();
  if (!detail.empty() || Models == nullptr) return detail;
  // The curves were finite: the stepped ones of the derivatives were not.
  const auto finite = [](const auto& values) {
    return std::all_of(values.begin(), values.end(),
                       [](auto v) { return std::isfinite(static_cast<double>(v)); });
  };
  const TTheoreticalModel* model = nullptr;
  for (const TBlock& block : blocks_)
    if (model == nullptr &&
        !(finite(block.B) && finite(block.C) && finite(block.S) && finite(block.SharedBeta)))
      model = block.Model;
  if (model == nullptr && !structured_ && Models->Count() == 1) model = Models->First();
  return model != nullptr ? "the derivatives of the model \"" + model->Name + "\" are not finite" : "";
}

bool TDampenMethod::NormalEquationsFinite() const {
  if (CurveOverflowed()) return false;
  for (double b : beta_)
    if (!std::isfinite(b)) return false;
  for (int i = 0; i < n_ && !structured_; ++i)
    if (!std::isfinite(a_[static_cast<std::size_t>(i) * n_ + i])) return false;
  for (const TBlock& block : blocks_)
    for (std::size_t a = 0; a < block.Local.size(); ++a)
      if (!std::isfinite(block.B[a * block.Local.size() + a])) return false;
  for (std::size_t c = 0; c < shared_.size(); ++c)
    if (!std::isfinite(static_cast<double>(sharedA_[c * shared_.size() + c]))) return false;
  return true;
}

void TDampenMethod::ReportSolveError() {
  EndFit(feSingularSystem, "");
  Host().MessageBox("Error while solving equation system", "Analysis Error", mkError, false);
  const std::string type = Criterion != nullptr ? Criterion->GetType() : std::string();
  AddMethodInfo(type + " error: error while solving equation system");
}

bool TDampenMethod::SolveDamped(long double lambda) {
  const std::size_t n = static_cast<std::size_t>(n_);
  bool solved = false;
  try {
    if (structured_) {
      solved = n_ > 0 && SolveBlocks(lambda, false);
    } else {
      damped_.assign(a_.begin(), a_.end());
      for (std::size_t i = 0; i < n; ++i)
        damped_[i * n + i] = static_cast<double>((1 + lambda) * static_cast<long double>(a_[i * n + i]));
      b_.assign(beta_.begin(), beta_.end());
      for (std::size_t i = 0; i < n; ++i)
        if (held_[i] != 0) HoldRow(damped_, b_, n, 1, i);
      x_.assign(n, 0.0L);
      solved = n_ > 0 && SolveGauss(damped_.data(), b_.data(), x_.data(), n_, 1);
      for (std::size_t i = 0; i < n; ++i) delta_[i] = static_cast<double>(x_[i]);
    }
  } catch (const std::exception&) {
    solved = false;
  }
  return solved && std::all_of(delta_.begin(), delta_.end(), [](double v) { return std::isfinite(v); });
}

double TDampenMethod::MarginReach(std::size_t i) const {
  return diagonal_[i] > 0 ? kMarginSigmas / std::sqrt(diagonal_[i]) : 0.0;
}

void TDampenMethod::CollectDiagonal() {
  diagonal_.assign(static_cast<std::size_t>(n_), 0.0);
  if (!structured_) {
    for (int k = 0; k < n_; ++k)
      diagonal_[static_cast<std::size_t>(k)] = a_[static_cast<std::size_t>(k) * n_ + k];
    return;
  }
  for (const TBlock& block : blocks_)
    for (std::size_t a = 0; a < block.Local.size(); ++a)
      diagonal_[static_cast<std::size_t>(block.Local[a])] = block.B[a * block.Local.size() + a];
  for (std::size_t c = 0; c < shared_.size(); ++c)
    diagonal_[static_cast<std::size_t>(shared_[c])] = static_cast<double>(sharedA_[c * shared_.size() + c]);
}

bool TDampenMethod::MovesNothing(std::size_t i) const { return movedAtStart_[i] != 0 && !(diagonal_[i] > 0); }

bool TDampenMethod::SolveStep(long double lambda) {
  for (int k = 0; k < n_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    held_[i] = PushesPastMargin(k, p_[i], beta_[i], MarginReach(i)) || MovesNothing(i) ? 1 : 0;
  }
  // Each pass holds at least one more entry, so at most n + 1 passes run;
  // mostly one, as no entry sits at a margin.
  for (int pass = 0; pass <= n_; ++pass) {
    if (!SolveDamped(lambda)) return false;
    bool more = false;
    for (int k = 0; k < n_; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (held_[i] == 0 && PushesPastMargin(k, p_[i], delta_[i], MarginReach(i))) {
        held_[i] = 1;
        more = true;
      }
    }
    if (!more) break;
  }
  return true;
}

bool TDampenMethod::TakeStep(bool& accepted, bool& whole, bool build) {
  accepted = false;
  const bool moves = std::any_of(delta_.begin(), delta_.end(), [](double v) { return v != 0; });
  // Shortened as a whole to stay within the margins: every component keeps its
  // share of the step, so no parameter freezes at a margin while the others
  // move. The step stops short of the margin it meets: a parameter that ends
  // on its margin can stop others from moving (a lifetime whose amplitude is
  // 0), while one that approaches it is held once it is within reach.
  const double room = moves ? RoomWithinMargins(p_.data(), delta_.data()) : 0.0;
  double t = room > 1 ? 1.0 : kApproach * room;
  for (std::size_t i = 0; i < delta_.size(); ++i) trial_[i] = p_[i] + t * delta_[i];
  bool admitted = t > 0 && TrialAdmitted(trial_.data());
  // A constraint (or a model's own veto) refuses the point: shorter, same direction.
  constexpr int kHalvings = 30;
  for (int halving = 0; t > 0 && !admitted && halving < kHalvings; ++halving) {
    t *= 0.5;
    for (std::size_t i = 0; i < delta_.size(); ++i) trial_[i] = p_[i] + t * delta_[i];
    admitted = TrialAdmitted(trial_.data());
  }
  whole = !moves || (admitted && t == 1.0);
  double value = BestValue;  // no move: the point stays, the step counts as rejected
  trialNotANumber_ = false;
  if (admitted) {
    value = CalculatePointCriterionValue(p_.data(), trial_.data());
    // A trial point where the criterion is no number counts as a very bad point.
    if (!std::isfinite(value)) {
      trialNotANumber_ = true;
      value = kNoValue;
    }
  } else if (t > 0) {
    value = kNoValue;
  }
  TrialValue = value;
  if (!(TrialValue < BestValue)) return true;
  std::swap(p_, trial_);
  accepted = true;
  return !build || BuildAtAccepted();
}

bool TDampenMethod::BuildAtAccepted() {
  GenerateDampenMatrix();
  CollectDiagonal();
  if (!NormalEquationsFinite()) {
    EndFit(feNotANumberInFit, NotFiniteDetail());
    return false;
  }
  return true;
}

bool TDampenMethod::MethodIteration() {
  if (TrialValue < BestValue) BestValue = TrialValue;
  ++Iterations;
  if (!SolveStep(CurrentLambda)) {
    ReportSolveError();
    return false;
  }
  bool accepted = false, whole = false;
  if (!TakeStep(accepted, whole)) return false;
  if (accepted)
    CurrentLambda /= LambdaDecrease;
  else
    CurrentLambda *= LambdaIncrease;
  return true;
}

std::string TDampenMethod::MarginDetail(bool heldOnly) const {
  std::string text;
  for (int k = 0; k < n_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const TParameterBase* p = Parameters->Get(k);
    const bool right = p->RightMargin - p_[i] < p_[i] - p->LeftMargin;
    const bool nothing = MovesNothing(i);
    if (heldOnly ? held_[i] == 0
                 : !nothing && !PushesPastMargin(k, p_[i], right ? 1.0 : -1.0, MarginReach(i)))
      continue;
    if (!text.empty()) text += "; ";
    if (nothing)
      text += ParameterCaption(k) + " moves nothing";
    else
      text += ParameterCaption(k) + " at its " + (right ? "right margin " : "left margin ") +
              FloatToStr(right ? p->RightMargin : p->LeftMargin);
  }
  return text;
}

double TDampenMethod::PredictedGain() const {
  // The quadratic model of the normal equations: the criterion (as a summed
  // chi-square or deviance, S) falls by βᵀδ along the solved step.
  if (Models == nullptr) return 0.0;
  long double sum = 0;
  for (const TTheoreticalModel* model : *Models)
    for (const TSegment& s : SegmentsOf(model)) sum += SegmentSum(Builder, s);
  long double fall = 0;
  for (std::size_t i = 0; i < delta_.size(); ++i) fall += static_cast<long double>(beta_[i]) * delta_[i];
  return sum > 0 ? static_cast<double>(fall / sum) : 0.0;
}

bool TDampenMethod::StopRuleHolds() {
  // The relative change stalls where damping has made the steps too short to
  // matter as well as at the minimum. The criterion no longer falls only where
  // the full Gauss–Newton step from the accepted point (no damping, on the same
  // derivatives) lowers it by no more than SmallestChi2Change. That step is
  // taken: when it lowers the criterion at all it is accepted, so the fit ends
  // where it led (nearer the minimum than the threshold alone would put it);
  // when it lowers it by more the fit goes on. A step that a margin shortened,
  // or one that rises although its normal equations promised a larger fall
  // (a system too ill-conditioned for its solution to be that step), proves
  // nothing: the fit goes on as after a rejected step, so that it ends by its
  // damping if nothing lowers the criterion any more.
  if (TrialValue < BestValue) BestValue = TrialValue;
  ++Iterations;
  const double before = BestValue;
  if (n_ > 0 && !SolveStep(0.0L) && !SolveStep(Lambda)) {
    ReportSolveError();
    return true;
  }
  const double predicted = PredictedGain();
  // The normal equations at the step's point are built only when the fit goes on from it.
  bool accepted = false, whole = false;
  TakeStep(accepted, whole, false);
  if (accepted && (before - TrialValue) / TrialValue > SmallestChi2Change) {
    CurrentLambda = Lambda;
    return !BuildAtAccepted();
  }
  if (!whole || trialNotANumber_ || (!accepted && predicted > SmallestChi2Change)) {
    CurrentLambda = accepted ? static_cast<long double>(Lambda) : CurrentLambda * LambdaIncrease;
    return accepted && !BuildAtAccepted();
  }
  if (accepted) BestValue = TrialValue;
  if (std::any_of(held_.begin(), held_.end(), [](std::uint8_t h) { return h != 0; }))
    EndFit(feHeldAtMargin, MarginDetail(true));
  else
    EndFit(feConverged, "");
  return true;
}

bool TDampenMethod::OwnStopTest() {
  if (CurrentLambda > LambdaMaximum) {
    // No step, however short, found a lower point. The parameters at a margin
    // are named: the criterion may jump where one leaves it (the Poisson
    // criterion leaves out counts where the model is 0).
    if (trialNotANumber_)
      EndFit(feNotANumberInFit, NotANumberDetail());
    else
      EndFit(feNoProgress, MarginDetail(false));
    return true;
  }
  if (Iterations >= MaxIterations) {
    EndFit(feIterationLimit, std::to_string(Iterations) + " steps without converging");
    return true;
  }
  if (TrialValue == 0) {
    EndFit(feConverged, "");
    return true;
  }
  const double change = std::fabs(BestValue - TrialValue) / TrialValue;
  if (change > SmallestChi2Change) return false;
  if (LambdaRestarted == 1) return StopRuleHolds();
  LambdaRestarted = 1;
  CurrentLambda = Lambda;
  return false;
}

bool TDampenMethod::CanFinish() {
  const bool finish = ended_ || OwnStopTest();
  const bool base = TBaseMethod::CanFinish();
  return finish || base;
}

void TDampenMethod::FreeArrays() {
  // The arrays of a small system stay for the next fit of the experiment; a large
  // dense system (n² values) gives its memory back.
  const bool keep = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_) <= kKeptRows / 16;
  const auto release = [keep](auto& v) {
    v.clear();
    if (!keep) v.shrink_to_fit();
  };
  release(damped_);
  release(b_);
  release(x_);
  for (std::vector<double>* v : {&a_, &beta_, &delta_, &p_, &trial_, &diagonal_}) release(*v);
  held_.clear();
  movedAtStart_.clear();
}

void TDampenMethod::FinishMethod() {
  if (prepared_) {
    if (Criterion != nullptr) CalculatePointCriterionValue(p_.data(), p_.data());
    for (int i = 0; i < n_; ++i) Parameters->Get(i)->SetValue(p_[static_cast<std::size_t>(i)]);
  }
  prepared_ = false;
  DeleteDerivativesInfo();
  ReturnDerivativeRows();
  if (Models != nullptr)
    for (TTheoreticalModel* model : *Models) model->FreeDerivatives();
  FreeArrays();
  TBaseMethod::FinishMethod();
}

void TDampenMethod::GetStandardErrors() {
  const auto finish = OnScopeExit([this] { FinishMethod(); });
  InitMethod();
  std::vector<double> diagonal(static_cast<std::size_t>(n_), 0.0);
  bool inverted = false;
  if (structured_) {
    // From the block factorisation; any number that is not finite voids all.
    inverted = n_ > 0 && SolveBlocks(0.0L, true);
    diagonal = delta_;
    for (double v : diagonal) inverted = inverted && std::isfinite(v);
  } else {
    TMatrix a(n_, n_, a_.data());
    const TMatrix w = a.Invert();
    inverted = LibErrorCode == 0 && w.HasItems();
    if (inverted)
      for (int i = 0; i < n_; ++i) diagonal[static_cast<std::size_t>(i)] = w(i, i);
  }
  for (int i = 0; i < n_; ++i) {
    TParameterBase* p = Parameters->Get(i);
    if (!p->NeedsCIAnalysis) continue;
    const double c = inverted ? diagonal[static_cast<std::size_t>(i)] : 0.0;
    // A variance must be positive: anything else means no interval.
    if (c > 0 && std::isfinite(c)) {
      p->LeftDeviation = -c;
      p->RightDeviation = c;
    } else {
      p->LeftDeviation = p->RightDeviation = std::nullopt;
    }
  }
}

}  // namespace nv
