// The model curve pipeline of TTheoreticalModel: the derived model's decay is
// convolved with the instrument response or a reference curve, split into
// parallel and perpendicular intensities for polarised data, given the artifact
// terms, optionally scaled to the measured curve, and in anisotropy analysis
// turned back into total and anisotropy curves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "framework/convolution.h"
#include "framework/dataset.h"
#include "framework/curvehelpers.h"
#include "framework/fastconvolution.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/scopeguard.h"

namespace nv {

namespace {

long AnalysisCount(const TFluorDataSet* d) { return std::max<long>(d->AnalysisPointsCount, 0); }

void Zero(double* curve, long n) {
  if (curve != nullptr && n > 0) std::memset(curve, 0, sizeof(double) * static_cast<std::size_t>(n));
}

// First point of the decay calculation relative to the analysis start.
long LeadIn(const TFluorDataSet* d) {
  if (!d->IsMultiexcitation) return 0;
  return std::max<long>(d->ConvolutionStartChannel - d->StartChannelForAnalysis, 0);
}

// G factor of the instrumental pair: the sample's for a reference curve, the
// scatter's otherwise.
double ResponseGFactor(const TFluorDataSet* d) {
  return d->IsReference ? d->SampleGFactor : d->ScatterGFactor;
}

// Puts a data-set curve pointer back when the scope ends, also on an exception.
class TCurveSwap {
 public:
  TCurveSwap(double*& slot, double* replacement) : slot_(slot), kept_(slot) { slot = replacement; }
  ~TCurveSwap() { slot_ = kept_; }
  TCurveSwap(const TCurveSwap&) = delete;
  TCurveSwap& operator=(const TCurveSwap&) = delete;
  double* Kept() const { return kept_; }

 private:
  double*& slot_;
  double* kept_;
};

bool SameShape(const TDecayTerm& a, const TDecayTerm& b) { return a.Kind == b.Kind && a.Shape == b.Shape; }

}  // namespace

// What the prepared response of a data set is made from: its instrument
// response and the two artifact parameters that shift and lower it.
struct TResponseSource {
  const double* curve = nullptr;
  long start = 0;
  const TParameter* shift = nullptr;
  const TParameter* background = nullptr;
  double shiftValue = 0.0;
  double backgroundValue = 0.0;
  bool operator==(const TResponseSource&) const = default;
};

// A prepared response with the values of its points, shared by every model and data set whose
// prepared response holds the same values (the data sets of one instrument): its counts and,
// made on first use, its spectrum. Immutable but for the spectrum.
struct TSharedResponse {
  std::vector<double> values;

  const std::vector<double>& Spectrum() const {
    std::call_once(transformed_, [this] {
      ThreadConvolution().ResponseSpectrum(values.data(), static_cast<long>(values.size()), spectrum_);
    });
    return spectrum_;
  }

 private:
  mutable std::once_flag transformed_;
  mutable std::vector<double> spectrum_;
};

namespace {

std::uint64_t HashOfValues(const double* values, long n) {
  std::uint64_t h = 1469598103934665603ULL ^ static_cast<std::uint64_t>(n);
  for (long i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    h = (h ^ bits) * 1099511628211ULL;
    h ^= h >> 29;
  }
  return h;
}

// The shared response holding values[0..n-1], bit for bit: found among those in use, else made.
std::shared_ptr<const TSharedResponse> SharedResponse(const double* values, long n) {
  static std::mutex mutex;
  static std::unordered_multimap<std::uint64_t, std::weak_ptr<const TSharedResponse>> table;
  static std::size_t made = 0;
  const std::uint64_t hash = HashOfValues(values, n);
  const auto bytes = sizeof(double) * static_cast<std::size_t>(n);
  const std::lock_guard<std::mutex> lock(mutex);
  for (auto [at, end] = table.equal_range(hash); at != end; ++at)
    if (std::shared_ptr<const TSharedResponse> found = at->second.lock())
      if (found->values.size() == static_cast<std::size_t>(n) &&
          std::memcmp(found->values.data(), values, bytes) == 0)
        return found;
  // Responses no model uses any more leave the table now and then.
  if (++made % 256 == 0)
    for (auto at = table.begin(); at != table.end();)
      at = at->second.expired() ? table.erase(at) : std::next(at);
  auto response = std::make_shared<TSharedResponse>();
  response->values.assign(values, values + n);
  table.emplace(hash, response);
  return response;
}

}  // namespace

// What the pipeline keeps of a model between calls, per data set: the
// responses it convolved with (shared, with their spectra), and the curves of
// the decay terms of the last evaluation (convolved when the data set
// convolves). All is checked before use: a response is compared point by
// point with the one kept, and a term curve is used only for the same shape,
// point count, time step, lead-in and response. One thread at a time works on
// a model.
struct TPipelineCache {
  struct TResponse {
    std::shared_ptr<const TSharedResponse> shared;
    const double* Values() const { return shared ? shared->values.data() : nullptr; }
  };
  struct TShape {
    TDecayTerm term;
    long stamp = -1;  // the evaluation that last used it
    std::vector<double> values;
  };
  struct TEntry {
    long n = -1;
    double step = 0.0;
    long lead = 0;
    bool convolved = false;
    // Set while responses[0] is the response PrepareResponse makes from source.
    bool prepared = false;
    TResponseSource source;
    std::array<TResponse, 2> responses;
    std::vector<std::unique_ptr<TShape>> shapes;
    long stamp = 0;
  };

  std::unordered_map<const TFluorDataSet*, TEntry> entries;

  // The response slot, made current for response[0..n-1]; false when it changed.
  static bool KeepResponse(TResponse& r, const double* response, long n) {
    const auto count = static_cast<std::size_t>(n);
    if (r.shared && r.shared->values.size() == count &&
        (response == r.shared->values.data() ||
         std::equal(r.shared->values.begin(), r.shared->values.end(), response)))
      return true;
    r.shared = SharedResponse(response, n);
    return false;
  }

  static const std::vector<double>& Spectrum(TResponse& r, long) { return r.shared->Spectrum(); }

  // The slopes of the response (ResponseSlopes), kept by the thread for its last
  // responses (up to about half a megabyte): a response seen by many evaluations
  // is sloped once, and the slopes of many data sets are made anew, which costs
  // less than reading them kept from memory.
  static const double* Slopes(TResponse& r, long n) {
    struct TSloped {
      std::shared_ptr<const TSharedResponse> of;
      std::vector<double> slopes;
      long used = 0;
    };
    thread_local std::vector<TSloped> kept;
    thread_local long calls = 0;
    ++calls;
    TSloped* slot = nullptr;
    for (TSloped& k : kept) {
      if (k.of == r.shared && k.slopes.size() == static_cast<std::size_t>(n)) {
        k.used = calls;
        return k.slopes.data();
      }
      if (slot == nullptr || k.used < slot->used) slot = &k;
    }
    constexpr long kKeptPoints = 1 << 16;
    if (slot == nullptr ||
        kept.size() < static_cast<std::size_t>(std::max(4L, kKeptPoints / std::max(n, 1L))))
      slot = &kept.emplace_back();
    slot->of = r.shared;
    slot->used = calls;
    slot->slopes.resize(static_cast<std::size_t>(n));
    ResponseSlopes(r.Values(), n, slot->slopes.data());
    return slot->slopes.data();
  }

  TEntry& Entry(const TFluorDataSet* d, long attached) {
    // Entries of data sets no longer attached would pile up: start afresh now and then.
    if (entries.size() > static_cast<std::size_t>(2 * attached + 8)) entries.clear();
    return entries[d];
  }
};

namespace {

// Scratch of one pipeline call, shared by the models a thread works on.
struct TScratch {
  std::vector<TDecayTerm> terms;
  std::array<std::vector<TDecayTerm>, 3> stepped;  // the terms at the stencil's values
  std::vector<const double*> curves;
  std::vector<double> shape, moved, background, shiftedBackground, prepared;
};

TScratch& Scratch() {
  thread_local TScratch scratch;
  return scratch;
}

}  // namespace

void TPipelineCacheDeleter::operator()(TPipelineCache* cache) const { delete cache; }

void TTheoreticalModel::GetResponseSource(TFluorDataSet* d, TResponseSource& source) {
  source = TResponseSource{};
  source.curve = d->InstrumentalTotal;
  source.start = d->StartChannelForAnalysis;
  source.shift = ArtifactParameter(artShift);
  source.background = ArtifactParameter(artResponseBackground);
  if (source.shift != nullptr) source.shiftValue = source.shift->Value;
  if (source.background != nullptr) source.backgroundValue = source.background->Value;
}

TPipelineCache& TTheoreticalModel::Cache() {
  if (!cache_) cache_.reset(new TPipelineCache);
  return *cache_;
}

bool TTheoreticalModel::GetDecayTerms(TFluorDataSet*, std::vector<TDecayTerm>&) { return false; }
void TTheoreticalModel::AddTermShape(TFluorDataSet*, double, const TDecayTerm&, double*) {}

void TTheoreticalModel::AddDecayTerms(TFluorDataSet* d, double shift, const std::vector<TDecayTerm>& terms,
                                      double* curve) {
  const long n = AnalysisCount(d);
  if (n == 0) return;
  const double dt = d->GetPointTimeStep();
  thread_local std::vector<double> shape;
  shape.resize(static_cast<std::size_t>(n));
  for (const TDecayTerm& term : terms) {
    if (term.Kind == 0) {
      ExponentialSequence(shape.data(), n, term.Shape[0], dt * shift, dt);
    } else {
      std::fill(shape.begin(), shape.end(), 0.0);
      AddTermShape(d, shift, term, shape.data());
    }
    const double a = term.Amplitude;
    for (long i = 0; i < n; ++i) curve[i] += a * shape[static_cast<std::size_t>(i)];
  }
}

namespace {

// The unit curve of a term on d into out (n points): the shape, convolved with the
// response (its counts from the analysis start and their slopes, from the cache slot) when
// there is one. An exponential is convolved in closed form; other shapes by their samples
// (through the response's spectrum). work: n points of scratch.
template <class AddShape>
void MakeTermCurve(const TDecayTerm& term, long n, double step, long lead,
                   TPipelineCache::TResponse* response, double* out, double* work, AddShape addShape) {
  if (response == nullptr) {
    if (term.Kind == 0) {
      ExponentialSequence(out, n, term.Shape[0], 0.0, step);
    } else {
      std::fill(out, out + n, 0.0);
      addShape(term, out);
    }
    return;
  }
  const double* counts = response->Values();
  if (term.Kind == 0 &&
      ConvolveExponential(term.Shape[0], counts, TPipelineCache::Slopes(*response, n), n, lead, step, out))
    return;
  if (term.Kind == 0) {
    ExponentialSequence(work, n, term.Shape[0], 0.0, step);
  } else {
    std::fill(work, work + n, 0.0);
    addShape(term, work);
  }
  std::copy(work, work + n, out);
  ThreadConvolution().Convolve(out, counts, TPipelineCache::Spectrum(*response, n), n, lead, step);
}

}  // namespace

const double* TTheoreticalModel::TermResponse(TFluorDataSet* d, bool forBackgrounds) {
  if (d->Polarization) return d->InstrumentalTotal + d->StartChannelForAnalysis;
  // While a fit runs the data stay: the response its first evaluation prepared
  // and compared point by point serves while the parameters it was made from
  // keep their values, unless the backgrounds read the model's work array.
  TPipelineCache::TEntry& entry = Cache().Entry(d, DataSets.Count());
  if (FitRunning && !forBackgrounds && entry.prepared && entry.n == AnalysisCount(d)) {
    TResponseSource source;
    GetResponseSource(d, source);
    if (entry.source == source) return entry.responses[0].Values();
  }
  if (forBackgrounds) {
    PrepareResponse(d);
    return ResponseWork1 + d->StartChannelForAnalysis;
  }
  // Prepared in the thread's scratch: the term curves keep the shared copy, so
  // the model needs no work array of its own.
  std::vector<double>& prepared = Scratch().prepared;
  prepared.resize(static_cast<std::size_t>(std::max(d->PointsCount(), 0)));
  PrepareResponseInto(d, prepared.data());
  return prepared.data() + d->StartChannelForAnalysis;
}

void TTheoreticalModel::ForgetPreparedResponses() {
  if (!cache_) return;
  for (auto& [d, entry] : cache_->entries) entry.prepared = false;
}

bool TTheoreticalModel::TermCurves(TFluorDataSet* d, const double* response, bool evaluation) {
  TScratch& scratch = Scratch();
  scratch.curves.clear();
  scratch.terms.clear();
  if (!GetDecayTerms(d, scratch.terms)) return false;
  const long n = AnalysisCount(d);
  if (n == 0) return true;
  const double step = d->GetPointTimeStep();
  const long lead = response != nullptr ? LeadIn(d) : 0;
  TPipelineCache::TEntry& entry = Cache().Entry(d, DataSets.Count());
  bool keep =
      entry.n == n && entry.step == step && entry.lead == lead && entry.convolved == (response != nullptr);
  if (response != nullptr) keep = TPipelineCache::KeepResponse(entry.responses[0], response, n) && keep;
  if (!keep) entry.shapes.clear();
  entry.n = n;
  entry.step = step;
  entry.lead = lead;
  entry.convolved = response != nullptr;
  if (response != nullptr && !d->Polarization && response != entry.responses[0].Values()) {
    // Compared point by point just now: the response of the current source.
    GetResponseSource(d, entry.source);
    entry.prepared = true;
  }
  if (evaluation) ++entry.stamp;
  const long stamp = entry.stamp;
  scratch.shape.resize(static_cast<std::size_t>(n));
  for (const TDecayTerm& term : scratch.terms) {
    TPipelineCache::TShape* found = nullptr;
    for (auto& s : entry.shapes)
      if (SameShape(s->term, term)) found = s.get();
    if (found == nullptr) {
      // A curve no term of this evaluation uses is overwritten.
      for (auto& s : entry.shapes)
        if (s->stamp < stamp) found = s.get();
      if (found == nullptr)
        found = entry.shapes.emplace_back(std::make_unique<TPipelineCache::TShape>()).get();
      found->term = term;
      found->values.resize(static_cast<std::size_t>(n));
      MakeTermCurve(term, n, step, lead, response != nullptr ? &entry.responses[0] : nullptr,
                    found->values.data(), scratch.shape.data(),
                    [&](const TDecayTerm& t, double* out) { AddTermShape(d, 0, t, out); });
    }
    found->stamp = stamp;
    scratch.curves.push_back(found->values.data());
  }
  return true;
}

bool TTheoreticalModel::AddTermsCurve(TFluorDataSet* d, const double* response) {
  if (!TermCurves(d, response, true)) return false;
  const TScratch& scratch = Scratch();
  const long n = AnalysisCount(d);
  double* theory = d->TheoryTotal;
  for (std::size_t j = 0; j < scratch.curves.size(); ++j) {
    const double a = scratch.terms[j].Amplitude;
    const double* c = scratch.curves[j];
    for (long i = 0; i < n; ++i) theory[i] += a * c[i];
  }
  return true;
}

void TTheoreticalModel::Convolve(TFluorDataSet* d, int role, double* curve, const double* response,
                                 long lead) {
  const long n = AnalysisCount(d);
  if (n == 0) return;
  TPipelineCache::TEntry& entry = Cache().Entry(d, DataSets.Count());
  TPipelineCache::TResponse& slot = entry.responses[static_cast<std::size_t>(role)];
  // The term curves were convolved with the response of role 0.
  if (!TPipelineCache::KeepResponse(slot, response, n) && role == 0) {
    entry.shapes.clear();
    entry.prepared = false;
  }
  ThreadConvolution().Convolve(curve, response, TPipelineCache::Spectrum(slot, n), n, lead,
                               d->GetPointTimeStep());
}

bool TTheoreticalModel::IsBackgroundArtifact(const TParameter* p) {
  for (TArtifact slot : {artBackgroundFactor, artBackgroundFactorParallel, artBackgroundFactorPerpendicular,
                         artConstant, artConstantParallel, artConstantPerpendicular, artResponseShare,
                         artResponseShareParallel, artResponseSharePerpendicular})
    if (p == ArtifactParameter(slot)) return true;
  return false;
}

namespace {

// A derivative row summed from multiples of curves: the first written, the others added, so that
// no pass clears the row first.
struct TRowSum {
  double* row;
  long n;
  bool written = false;
  void Add(double factor, const double* curve) {
    if (written) {
      for (long i = 0; i < n; ++i) row[i] += factor * curve[i];
    } else {
      for (long i = 0; i < n; ++i) row[i] = factor * curve[i];
      written = true;
    }
  }
  // A row nothing was added to is 0.
  void Finish() {
    if (!written) std::fill(row, row + n, 0.0);
  }
};

// The derivative row of one exponential term, added to row: its amplitude's change times its
// curve, and its lifetime's change times the derivative of its curve, exact (for a convolved
// data set by the recursion of ConvolveExponential, else a t/τ² e^{−t/τ}). False when the curve
// cannot be differentiated so (a lifetime not above 0 on a convolved data set).
bool AddExponentialTermDerivative(double amplitude, double lifetime, double dAmplitude, double dLifetime,
                                  const double* curve, long n, double step, long lead,
                                  TPipelineCache::TResponse* response, double* work, TRowSum& row) {
  if (dLifetime != 0) {
    if (response != nullptr) {
      if (!ConvolveExponential(lifetime, response->Values(), TPipelineCache::Slopes(*response, n), n, lead,
                               step, nullptr, work))
        return false;
    } else {
      const double rate = 1 / lifetime;
      for (long i = 0; i < n; ++i) work[i] = curve[i] * static_cast<double>(i) * step * rate * rate;
    }
  }
  const double a = amplitude * dLifetime;
  if (dAmplitude != 0) row.Add(dAmplitude, curve);
  if (a != 0) row.Add(a, work);
  return true;
}

}  // namespace

bool TTheoreticalModel::TermDerivative(TFluorDataSet* d, double* row, TParameter* p,
                                       const TDifferenceStencil& stencil) {
  if (AnisotropyAnalysis || ScaleToDataFlag || (d->Convolution && d->IsReference)) return false;
  // These two change the response: every curve is made anew by the whole pipeline.
  if (p == ArtifactParameter(artShift) || p == ArtifactParameter(artResponseBackground)) return false;
  const long n = AnalysisCount(d);
  if (n == 0) return true;
  const bool background = IsBackgroundArtifact(p);
  // The backgrounds read the model's work array where the response share is or becomes nonzero.
  const bool share =
      background && (ArtifactValue(artResponseShare) != 0 || p == ArtifactParameter(artResponseShare));
  const double* response = d->Convolution ? TermResponse(d, share) : nullptr;
  // The curves of the terms at the current values: kept from the evaluation
  // there, made anew only when the caller did not evaluate first.
  if (!TermCurves(d, response, false)) return false;
  TScratch& scratch = Scratch();
  TPipelineCache::TEntry& entry = cache_->Entry(d, DataSets.Count());
  TPipelineCache::TResponse* slot = response != nullptr ? &entry.responses[0] : nullptr;
  const auto size = static_cast<std::size_t>(n);
  const std::vector<TDecayTerm>& terms = scratch.terms;
  const double value = p->Value;

  if (background) {
    // Linear in the parameter: the change over any step, here one of the value's size, is
    // the derivative times the step, to rounding. The terms do not read it.
    const double step = (value + (value != 0 ? std::fabs(value) : 1.0)) - value;
    const auto addBackgrounds = [&](std::vector<double>& out) {
      out.assign(size, 0.0);
      TCurveSwap curve(d->TheoryTotal, out.data());
      AddBackgrounds(d);
    };
    addBackgrounds(scratch.background);
    bool same = false;
    {
      const auto restore = OnScopeExit([p, value] { p->SetValue(value); });
      p->SetValue(value + step);
      addBackgrounds(scratch.shiftedBackground);
      std::vector<TDecayTerm>& moved = scratch.stepped[0];
      same =
          GetDecayTerms(d, moved) && moved.size() == terms.size() &&
          std::equal(moved.begin(), moved.end(), terms.begin(), [](const TDecayTerm& x, const TDecayTerm& y) {
            return SameShape(x, y) && x.Amplitude == y.Amplitude;
          });
    }
    if (!same) return false;
    for (long i = 0; i < n; ++i)
      row[i] = (scratch.shiftedBackground[static_cast<std::size_t>(i)] -
                scratch.background[static_cast<std::size_t>(i)]) /
               step;
    return true;
  }

  // The terms at the stencil's values (the scalars of each term: cheap).
  {
    const auto restore = OnScopeExit([p, value] { p->SetValue(value); });
    for (int s = 0; s < stencil.Count; ++s) {
      if (stencil.Offset[static_cast<std::size_t>(s)] == 0) continue;
      p->SetValue(value + stencil.Offset[static_cast<std::size_t>(s)]);
      std::vector<TDecayTerm>& moved = scratch.stepped[static_cast<std::size_t>(s)];
      if (!GetDecayTerms(d, moved) || moved.size() != terms.size()) return false;
    }
  }
  const auto termAt = [&](int s, std::size_t j) -> const TDecayTerm& {
    return stencil.Offset[static_cast<std::size_t>(s)] == 0 ? terms[j]
                                                            : scratch.stepped[static_cast<std::size_t>(s)][j];
  };

  TRowSum sum{row, n};
  const double step = d->GetPointTimeStep();
  const long lead = response != nullptr ? LeadIn(d) : 0;
  scratch.moved.resize(size);
  scratch.shape.resize(size);
  for (std::size_t j = 0; j < terms.size(); ++j) {
    const double* c = scratch.curves[j];
    bool sameKind = true;
    bool sameShape = true;
    double dAmplitude = 0, dLifetime = 0;
    for (int s = 0; s < stencil.Count; ++s) {
      const TDecayTerm& t = termAt(s, j);
      const double w = stencil.Weight[static_cast<std::size_t>(s)];
      sameKind = sameKind && t.Kind == terms[j].Kind;
      sameShape = sameShape && SameShape(t, terms[j]);
      dAmplitude += w * t.Amplitude;
      dLifetime += w * t.Shape[0];
    }
    if (sameShape) {
      // A term whose shape stays: its amplitude's change times its curve.
      if (dAmplitude != 0) sum.Add(dAmplitude, c);
      continue;
    }
    if (sameKind && terms[j].Kind == 0 &&
        AddExponentialTermDerivative(terms[j].Amplitude, terms[j].Shape[0], dAmplitude, dLifetime, c, n, step,
                                     lead, slot, scratch.moved.data(), sum))
      continue;
    // Any other shape: the difference of the term's curves at the stencil's values.
    for (int s = 0; s < stencil.Count; ++s) {
      const TDecayTerm& t = termAt(s, j);
      const double w = stencil.Weight[static_cast<std::size_t>(s)] * t.Amplitude;
      const double* curve = c;
      if (!SameShape(t, terms[j])) {
        MakeTermCurve(t, n, step, lead, slot, scratch.moved.data(), scratch.shape.data(),
                      [&](const TDecayTerm& x, double* out) { AddTermShape(d, 0, x, out); });
        curve = scratch.moved.data();
      }
      sum.Add(w, curve);
    }
  }
  sum.Finish();
  return true;
}

void TTheoreticalModel::CalculateCurves() {
  CalculateAllDataSetCurves();
  if (AnisotropyAnalysis)
    for (TFluorDataSet* d : DataSets) CalculateTotalAndAnisotropy(d);
}

void TTheoreticalModel::CalculateAllDataSetCurves() {
  for (TFluorDataSet* d : DataSets) CalculateDataSetCurves(d, true);
}

// The one place where a data set's model curves are finished: decay,
// convolution, artifact terms and scaling.
void TTheoreticalModel::CalculateDataSetCurves(TFluorDataSet* d, bool withBackgrounds) {
  const long n = AnalysisCount(d);
  if (AnisotropyAnalysis) {
    Zero(d->TheoryTotal, n);
    Zero(d->TheoryAnisotropy, n);
    Zero(d->TheoryParallel, n);
    Zero(d->TheoryPerpendicular, n);
    if (!d->Convolution)
      AddPolarizedDecays(d, 0);
    else if (!d->IsReference)
      AddConvolvedPolarizedDecays(d);
    else
      AddReferenceConvolvedPolarizedDecays(d);
    if (withBackgrounds) AddPolarizedBackgrounds(d);
    if (ScaleToDataFlag) ScalePolarizedToData(d);
    CheckDataSetCurves(d);
    return;
  }
  Zero(d->TheoryTotal, n);
  if (!d->Convolution) {
    if (!AddTermsCurve(d, nullptr)) AddDecay(d, 0);
  } else if (!d->IsReference) {
    AddConvolvedDecay(d);
  } else {
    AddReferenceConvolvedDecay(d);
  }
  if (withBackgrounds) AddBackgrounds(d);
  if (ScaleToDataFlag) ScaleToData(d);
  CheckDataSetCurves(d);
}

void TTheoreticalModel::AddDecay(TFluorDataSet*, double) {}
void TTheoreticalModel::AddAnisotropyDecay(TFluorDataSet*, double) {}

void TTheoreticalModel::AddConvolvedDecay(TFluorDataSet* d) {
  // The response contribution among the backgrounds reads the model's work array.
  const bool workArray = d->Polarization ? false : ArtifactValue(artResponseShare) != 0;
  if (AddTermsCurve(d, TermResponse(d, workArray))) return;
  const double* response;
  if (d->Polarization) {
    response = d->InstrumentalTotal;
  } else {
    PrepareResponse(d);
    response = ResponseWork1;
  }
  response += d->StartChannelForAnalysis;
  AddDecay(d, 0);
  Convolve(d, 0, d->TheoryTotal, response, LeadIn(d));
}

void TTheoreticalModel::AddReferenceConvolvedDecay(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  AddDecay(d, 0);
  if (n > 0) d->DecayStartSquareTotal = d->TheoryTotal[0] * d->TheoryTotal[0];
  std::vector<double> later(static_cast<std::size_t>(n), 0.0);
  {
    TCurveSwap total(d->TheoryTotal, later.data());
    AddDecay(d, 0.1);
  }
  const double* reference;
  if (d->Polarization) {
    reference = d->InstrumentalTotal;
  } else {
    PrepareResponse(d);
    reference = ResponseWork1;
  }
  ReferenceConvolve(d->TheoryTotal, later.data(), d, reference);
}

void TTheoreticalModel::AddPolarizedDecays(TFluorDataSet* d, double shift) {
  AddDecay(d, shift);
  AddAnisotropyDecay(d, shift);
  const long n = AnalysisCount(d);
  const double g = d->SampleGFactor;
  const double* intensity = d->TheoryTotal;
  const double* r = d->TheoryAnisotropy;
  for (long i = 0; i < n; ++i) {
    d->TheoryParallel[i] += (2 * r[i] + 1) * intensity[i] / 3;
    d->TheoryPerpendicular[i] += (1 - r[i]) * intensity[i] / (3 * g);
  }
}

void TTheoreticalModel::AddConvolvedPolarizedDecays(TFluorDataSet* d) {
  AddPolarizedDecays(d, 0);
  PrepareResponse(d);
  const long s = d->StartChannelForAnalysis;
  Convolve(d, 0, d->TheoryParallel, ResponseWork1 + s, LeadIn(d));
  Convolve(d, 1, d->TheoryPerpendicular, ResponseWork2 + s, LeadIn(d));
}

void TTheoreticalModel::AddReferenceConvolvedPolarizedDecays(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  AddPolarizedDecays(d, 0);
  if (n > 0) {
    d->DecayStartSquareParallel = d->TheoryParallel[0] * d->TheoryParallel[0];
    d->DecayStartSquarePerpendicular = d->TheoryPerpendicular[0] * d->TheoryPerpendicular[0];
  }
  std::vector<double> parallelLater(static_cast<std::size_t>(n), 0.0);
  std::vector<double> perpendicularLater(static_cast<std::size_t>(n), 0.0);
  {
    TCurveSwap parallel(d->TheoryParallel, parallelLater.data());
    TCurveSwap perpendicular(d->TheoryPerpendicular, perpendicularLater.data());
    Zero(d->TheoryTotal, n);
    Zero(d->TheoryAnisotropy, n);
    AddPolarizedDecays(d, 0.1);
  }
  PrepareResponse(d);
  ReferenceConvolve(d->TheoryParallel, parallelLater.data(), d, ResponseWork1);
  ReferenceConvolve(d->TheoryPerpendicular, perpendicularLater.data(), d, ResponseWork2);
}

void TTheoreticalModel::ReferenceConvolve(double* I, const double* Iplus, TFluorDataSet* d,
                                          const double* reference) {
  const long n = AnalysisCount(d);
  if (n == 0) return;
  const long s = d->StartChannelForAnalysis;
  const double dt = d->GetPointTimeStep();
  const double a = I[0];
  const double tau = ArtifactValue(artReferenceLifetime);
  // A lifetime of 0 or less (its margin allows 0) would divide by zero: the
  // decay term is left out then, and ReadyForAnalysis refuses such a model.
  const double rate = tau > 0 && std::isfinite(tau) ? 1.0 / tau : 0.0;
  for (long i = 0; i < n; ++i) I[i] = (Iplus[i] - I[i]) / (0.1 * dt) + I[i] * rate;
  Convolve(d, reference == ResponseWork2 ? 1 : 0, I, reference + s, 0);
  for (long i = 0; i < n; ++i) I[i] += a * reference[s + i];
}

void TTheoreticalModel::PrepareResponse(TFluorDataSet* d) {
  const int points = d->PointsCount();
  // Data sets can grow after attaching (binning, channels): never write past
  // the work arrays.
  if (ResponseSize1 < points || (d->Polarization && ResponseSize2 < points)) FitWorkArraysToDataSet(d);
  if (ResponseWork1 == nullptr || (d->Polarization && ResponseWork2 == nullptr))
    throw std::runtime_error("Not enough memory for the instrument response of the model");
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(points);
  if (d->Polarization) {
    std::memcpy(ResponseWork1, d->InstrumentalTotal, bytes);
    std::memcpy(ResponseWork2, d->InstrumentalMain, bytes);
    if (d->CompoundShift != 0) ShiftCurve(ResponseWork2, -d->CompoundShift, points);
    const double g2 = 2 * ResponseGFactor(d);
    for (int i = 0; i < points; ++i) ResponseWork2[i] += g2 * d->InstrumentalAdd[i];
    return;
  }
  PrepareResponseInto(d, ResponseWork1);
}

void TTheoreticalModel::PrepareResponseInto(TFluorDataSet* d, double* out) {
  const int points = d->PointsCount();
  if (points <= 0) return;
  std::memcpy(out, d->InstrumentalTotal, sizeof(double) * static_cast<std::size_t>(points));
  if (const TParameter* shift = ArtifactParameter(artShift); shift != nullptr && shift->Value != 0)
    ShiftCurve(out, shift->Value, points);
  if (const TParameter* background = ArtifactParameter(artResponseBackground)) {
    const double b = background->Value;
    for (int i = 0; i < points; ++i) {
      const double v = out[i] - b;
      out[i] = v >= 0 ? v : 0.0;
    }
  }
}

void TTheoreticalModel::AddBackgrounds(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  const bool polarized = d->Polarization;
  const double g2 = 2 * d->SampleGFactor;
  double* theory = d->TheoryTotal;
  if (d->Background) {
    if (const double f = ArtifactValue(polarized ? artBackgroundFactorParallel : artBackgroundFactor); f != 0)
      for (long i = 0; i < n; ++i) theory[i] += f * d->BackgroundMain[s + i];
    if (polarized)
      if (const double f = ArtifactValue(artBackgroundFactorPerpendicular); f != 0)
        for (long i = 0; i < n; ++i) theory[i] += f * g2 * d->BackgroundAdd[s + i];
  }
  if (const double c = ArtifactValue(polarized ? artConstantParallel : artConstant); c != 0)
    for (long i = 0; i < n; ++i) theory[i] += c;
  if (polarized)
    if (const double c = ArtifactValue(artConstantPerpendicular); c != 0)
      for (long i = 0; i < n; ++i) theory[i] += c * g2;
  if (d->Convolution && !d->IsReference) {
    const double* q = (polarized ? d->InstrumentalTotal : ResponseWork1) + s;
    if (const double f = ArtifactValue(polarized ? artResponseShareParallel : artResponseShare); f != 0)
      for (long i = 0; i < n; ++i) theory[i] += f * q[i];
    if (polarized)
      if (const double f = ArtifactValue(artResponseSharePerpendicular); f != 0)
        for (long i = 0; i < n; ++i) theory[i] += f * g2 * q[i];
  }
}

void TTheoreticalModel::AddPolarizedBackgrounds(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  double* parallel = d->TheoryParallel;
  double* perpendicular = d->TheoryPerpendicular;
  if (d->Background) {
    if (const double f = ArtifactValue(artBackgroundFactorParallel); f != 0)
      for (long i = 0; i < n; ++i) parallel[i] += f * d->BackgroundMain[s + i];
    if (const double f = ArtifactValue(artBackgroundFactorPerpendicular); f != 0)
      for (long i = 0; i < n; ++i) perpendicular[i] += f * d->BackgroundAdd[s + i];
  }
  if (const double c = ArtifactValue(artConstantParallel); c != 0)
    for (long i = 0; i < n; ++i) parallel[i] += c;
  if (const double c = ArtifactValue(artConstantPerpendicular); c != 0)
    for (long i = 0; i < n; ++i) perpendicular[i] += c;
  if (d->Convolution && !d->IsReference) {
    if (const double f = ArtifactValue(artResponseShareParallel); f != 0)
      for (long i = 0; i < n; ++i) parallel[i] += f * ResponseWork1[s + i];
    if (const double f = ArtifactValue(artResponseSharePerpendicular); f != 0)
      for (long i = 0; i < n; ++i) perpendicular[i] += f * ResponseWork2[s + i];
  }
}

namespace {

// Ratio of the measured to the model sum, or 1 when either sum is not finite or
// the model sums to 0 (the curve then stays as it is).
double ScaleFactor(const double* measured, const double* model, long n) {
  const long double data = TTheoreticalModel::SumOfValues(measured, n);
  const long double theory = TTheoreticalModel::SumOfValues(model, n);
  if (theory == 0 || !std::isfinite(static_cast<double>(theory)) || !std::isfinite(static_cast<double>(data)))
    return 1.0;
  const double factor = static_cast<double>(data / theory);
  return std::isfinite(factor) ? factor : 1.0;
}

void Scale(double* curve, long n, double factor) {
  if (factor == 1.0) return;
  for (long i = 0; i < n; ++i) curve[i] *= factor;
}

}  // namespace

void TTheoreticalModel::ScaleToData(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  LastScaleFactor = ScaleFactor(d->CompoundTotal + d->StartChannelForAnalysis, d->TheoryTotal, n);
  Scale(d->TheoryTotal, n, LastScaleFactor);
}

void TTheoreticalModel::ScalePolarizedToData(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  Scale(d->TheoryParallel, n, ScaleFactor(d->CompoundMain + s, d->TheoryParallel, n));
  Scale(d->TheoryPerpendicular, n, ScaleFactor(d->CompoundAdd + s, d->TheoryPerpendicular, n));
}

long double TTheoreticalModel::SumOfValues(const double* values, long count) {
  // Accumulated in double on purpose: the stored factors must not depend on the
  // width of long double on the machine.
  double sum = 0;
  for (long i = 0; i < count; ++i) sum += values[i];
  return sum;
}

void TTheoreticalModel::ApplyScaleFactor() {
  static const char* const kScaled[] = {"TCBg_factor", "TCBg_factor_par", "TCBg_factor_perp",
                                        "Const_Bg",    "Const_Bg_par",    "Const_Bg_perp",
                                        "IRF_Contrib", "IRF_Contrib_par", "IRF_Contrib_perp"};
  for (const char* name : kScaled)
    if (TParameter* p = FluorParameterWithName(name)) p->SetValue(p->Value * LastScaleFactor);
}

void TTheoreticalModel::CalculateTotalAndAnisotropy(TFluorDataSet* d) {
  const long n = AnalysisCount(d);
  const long s = d->StartChannelForAnalysis;
  const double c = d->CompoundShift;
  const double g = d->SampleGFactor;
  double* total = d->TheoryTotal;
  double* anisotropy = d->TheoryAnisotropy;
  const double* parallel = d->TheoryParallel;
  if (n > 0) std::memcpy(anisotropy, d->TheoryPerpendicular, sizeof(double) * static_cast<std::size_t>(n));
  if (c != 0) ShiftCurve(anisotropy, c, n);
  for (long i = 0; i < n; ++i) {
    if (static_cast<double>(i) < static_cast<double>(n) + c) {
      total[i] = 2 * g * anisotropy[i] + parallel[i];
      anisotropy[i] = total[i] != 0 ? (parallel[i] - g * anisotropy[i]) / total[i] : 0.0;
    } else {
      total[i] = d->CompoundTotal[s + i];
      anisotropy[i] = d->CompoundAnisotropy[s + i];
    }
  }
}

}  // namespace nv
