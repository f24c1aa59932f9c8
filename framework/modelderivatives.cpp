// The range check of trial values, the derivatives of the model curves (the
// Jacobian the damped least-squares method builds on) and the persistence of
// TTheoreticalModel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/dataset.h"
#include "framework/constraint.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/storednodes.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "syslib/scopeguard.h"

namespace nv {

namespace {

// Builds a matrix with one row for each free parameter and one column for each analysis point, or
// two where polarised curves are analysed, and also converts the model to and from its stored
// forms. PrepareDerivatives numbers the rows and allocates them, CalculateDerivatives fills them
// in that same order, and FreeDerivatives releases them. A row comes from stepping a parameter by
// the offsets of DerivativeStencil and running the curve pipeline into scratch buffers, unless
// TermDerivative can give it from the decay terms. While a step runs, the data set's curve
// pointers and the parameter's value are redirected, so they must be put back on each way out.
// Saving and loading agree on the position of the child nodes: sub-models, parameters,
// constraints.
long AnalysisCount(const TFluorDataSet* d) { return d->AnalysisPointsCount > 0 ? d->AnalysisPointsCount : 0; }

// Flags in accept are only cleared by the parameter loop, not set, so the caller has to fill the
// array beforehand. Both accept and values are indexed by OptimizationIndex, and one refused value
// clears just the flag at its own index.
void CheckList(TTypifiedList<TParameter>* parameters, TTypifiedList<TBaseConstraint>* constraints,
               std::uint8_t* accept, double* values) {
  if (parameters != nullptr) {
    for (TParameter* p : *parameters) {
      if (p->Fixed) continue;
      // A negative index has no place in the two arrays and must be skipped before either is read.
      const int k = p->OptimizationIndex;
      if (k < 0) continue;
      if (!p->IsInRange(values[k])) accept[k] = 0;
      // A reference lifetime of 0 (its left margin) would divide by zero in the
      // reference convolution: such a trial point is refused.
      if (p->Name == "tau_ref" && p->GetAnalysisType() == patFluorescence && !(values[k] > 0)) accept[k] = 0;
    }
  }
  // The constraints run after the range checks and are handed the whole arrays, because a
  // constraint may relate several parameters.
  if (constraints != nullptr)
    for (TBaseConstraint* c : *constraints) c->CheckValues(accept, values);
}

}  // namespace

// Gives the offsets and weights whose weighted sum of curves is the derivative at the current
// value. A Count of 0 tells the callers that no usable step exists, and they then leave the row at
// zero.
TDifferenceStencil DerivativeStencil(const TParameter* p) {
  TDifferenceStencil stencil;
  const double v = p->Value;
  const double left = p->LeftMargin;
  const double right = p->RightMargin;
  // The step is relative to the value's size. At a value of 0 that would be no step, so the width
  // of the margins takes its place: margins of 0 and 10 give 10 times kDerivativeStep.
  double h = kDerivativeStep * (v != 0 ? std::fabs(v) : right - left);
  // With a value of 0 and an infinite or empty margin range the step becomes 0 here, and the next
  // line returns the empty stencil.
  if (!(h > 0) || !std::isfinite(h)) h = v != 0 ? kDerivativeStep * std::fabs(v) : 0.0;
  if (!(h > 0) || !std::isfinite(h)) return stencil;  // cannot move: the row stays 0
  // Rounding makes v + h differ slightly from the intended sum. Taking the difference back gives
  // the distance really stepped, so the weights divide by the right number; a step lost entirely
  // in rounding becomes 0 and is refused.
  h = (v + h) - v;                                    // a step the value can take exactly
  if (!(h > 0)) return stencil;
  // Second order throughout: central where both neighbours lie within the margins, else the
  // one-sided difference (−3 f(v) + 4 f(v ± h) − f(v ± 2h)) / (±2h) inward.
  const bool leftOut = v - h < left;
  const bool rightOut = v + h > right;
  // The one-sided form is used when exactly one neighbour is outside. If both are, neither
  // direction is better and the central form is taken as well.
  if (leftOut == rightOut) {
    stencil.Count = 2;
    stencil.Offset = {-h, h, 0.0};
    stencil.Weight = {-0.5 / h, 0.5 / h, 0.0};
  } else {
    // The sign points inward. For a value on its left margin and h = 0.01 the offsets are 0, 0.01
    // and 0.02 with weights -150, 200 and -50; on the right margin offsets and weights both change
    // sign. The weights sum to 0, so a constant curve has derivative 0.
    const double sign = leftOut ? 1.0 : -1.0;
    stencil.Count = 3;
    stencil.Offset = {0.0, sign * h, sign * 2 * h};
    stencil.Weight = {sign * -1.5 / h, sign * 2.0 / h, sign * -0.5 / h};
  }
  return stencil;
}

// Anisotropy parameters are checked only while anisotropy is analysed, the same condition under
// which PrepareDerivativeRows gives them rows.
void TTheoreticalModel::CheckParametersValues(std::uint8_t* accept, double* values) {
  if (FluorPart) CheckList(FluorParameters, FluorConstraints, accept, values);
  if (AnisPart && AnisotropyAnalysis) CheckList(AnisParameters, AnisConstraints, accept, values);
}

// Returns false when the memory is not available; the matrix is then null and CalculateDerivatives
// does nothing. The old matrix is released first, so calling this again with other data sets or
// parameters does not leak.
bool TTheoreticalModel::PrepareDerivatives() {
  const int rows = PrepareDerivativeRows();
  delete[] DerivativeMatrix;
  DerivativeMatrix = nullptr;
  // The product is formed in size_t, since rows times points can exceed the range of int.
  const std::size_t size = static_cast<std::size_t>(rows) *
                           static_cast<std::size_t>(std::max<std::int32_t>(DerivativePointsCount, 0));
  // At least one element is allocated so that a model without free parameters or points still gets
  // a non-null matrix, which keeps null as the sign of failure. The trailing parentheses zero the
  // elements.
  DerivativeMatrix = new (std::nothrow) double[size > 0 ? size : 1]();
  return DerivativeMatrix != nullptr;
}

// Rows are numbered over the free fluorescence parameters first, then the free anisotropy ones,
// each in list order. CalculateDerivatives counts rows by the same walk, so a change to the order
// or to the Fixed test must be made in both.
int TTheoreticalModel::PrepareDerivativeRows() {
  long points = 0;
  for (const TFluorDataSet* d : DataSets) points += AnalysisCount(d);
  int rows = 0;
  if (FluorPart) {
    for (int i = 0; i < GetFluorParametersCount(); ++i) {
      TParameter* p = GetFluorParameter(i);
      if (p->Fixed) continue;
      p->AssignDerivativeIndexes();
      // The parameter remembers its row per model, which lets a parameter shared by several models
      // have a different row in each.
      p->SetDerivativeIndex(this, rows++);
    }
  }
  if (AnisotropyAnalysis) {
    // Each point then has a parallel and a perpendicular value. Data sets of 100 and 50 points
    // give 150 columns without anisotropy analysis and 300 with it.
    points *= 2;
    if (AnisPart) {
      for (int i = 0; i < GetAnisParametersCount(); ++i) {
        TParameter* p = GetAnisParameter(i);
        if (p->Fixed) continue;
        p->AssignDerivativeIndexes();
        p->SetDerivativeIndex(this, rows++);
      }
    }
  }
  DerivativePointsCount = static_cast<std::int32_t>(points);
  return rows;
}

// PrepareDerivatives must have run with the same data sets, parts and Fixed flags, because the row
// and column positions are counted again here rather than looked up. The current model curves
// should already be calculated: one-sided differences and the polarised rows read them.
void TTheoreticalModel::CalculateDerivatives(int order) {
  if (DerivativeMatrix == nullptr) return;
  // The stepped curves go unchecked: they cost as many checks as all the
  // others, and what overflows in them shows in the normal equations.
  struct TRunning {
    // Held by reference so that the destructor clears the member on each exit, including the early
    // return below and an exception from a curve calculation.
    bool& flag;
    ~TRunning() { flag = false; }
  } running{derivativesRunning_};
  derivativesRunning_ = true;
  int r = 0;
  const long width = AnisotropyAnalysis ? 2 : 1;
  if (FluorPart) {
    for (int i = 0; i < GetFluorParametersCount(); ++i) {
      if (GetFluorParameter(i)->Fixed) continue;
      // The start of row r; the pointer then moves along the data sets. The index is computed in
      // size_t to avoid overflow with large matrices.
      double* row =
          DerivativeMatrix + static_cast<std::size_t>(r) * static_cast<std::size_t>(DerivativePointsCount);
      for (TFluorDataSet* d : DataSets) {
        if (!AnisotropyAnalysis) {
          if (!d->Convolution)
            CalculateFluorDerivative(d, row, order, i);
          else if (!d->IsReference)
            CalculateConvolvedFluorDerivative(d, row, order, i);
          else
            CalculateReferenceFluorDerivative(d, row, order, i);
        } else {
          if (!d->Convolution)
            CalculatePolarizedDerivative(d, row, order, i);
          else if (!d->IsReference)
            CalculateConvolvedPolarizedDerivative(d, row, order, i);
          else
            CalculateReferencePolarizedDerivative(d, row, order, i);
        }
        // Advances past this data set's block. With 100 points in the first set, the second starts
        // at column 100, or at 200 in anisotropy analysis, where parallel and perpendicular halves
        // lie one after the other inside each block.
        row += width * AnalysisCount(d);
      }
      ++r;
    }
  }
  // r is not reset: the anisotropy rows continue after the fluorescence rows.
  if (!AnisotropyAnalysis || !AnisPart) return;
  for (int i = 0; i < GetAnisParametersCount(); ++i) {
    if (GetAnisParameter(i)->Fixed) continue;
    double* row =
        DerivativeMatrix + static_cast<std::size_t>(r) * static_cast<std::size_t>(DerivativePointsCount);
    for (TFluorDataSet* d : DataSets) {
      if (!d->Convolution)
        CalculatePolarizedAnisDerivative(d, row, order, i);
      else if (!d->IsReference)
        CalculateConvolvedPolarizedAnisDerivative(d, row, order, i);
      else
        CalculateReferencePolarizedAnisDerivative(d, row, order, i);
      row += width * AnalysisCount(d);
    }
    ++r;
  }
}

namespace {

// The data-set state a derivative step redirects, put back by Restore whether
// or not the pipeline run succeeded.
struct TDerivativeState {
  TFluorDataSet* d;
  TParameter* p;
  double value;
  double* total;
  double* parallel;
  double* perpendicular;
  double* anisotropy;
  double squareTotal;
  double squareParallel;
  double squarePerpendicular;
  // Set for reference data sets, whose pipeline run overwrites the DecayStartSquare values;
  // without restoring them they would belong to a stepped parameter value.
  bool keepSquares;

  // Takes its snapshot on construction, so it has to be made before any curve pointer is
  // redirected.
  TDerivativeState(TFluorDataSet* dataSet, TParameter* parameter, bool squares)
      : d(dataSet),
        p(parameter),
        value(parameter->Value),
        total(dataSet->TheoryTotal),
        parallel(dataSet->TheoryParallel),
        perpendicular(dataSet->TheoryPerpendicular),
        anisotropy(dataSet->TheoryAnisotropy),
        squareTotal(dataSet->DecayStartSquareTotal),
        squareParallel(dataSet->DecayStartSquareParallel),
        squarePerpendicular(dataSet->DecayStartSquarePerpendicular),
        keepSquares(squares) {}

  void RestoreCurves() {
    d->TheoryTotal = total;
    d->TheoryParallel = parallel;
    d->TheoryPerpendicular = perpendicular;
    d->TheoryAnisotropy = anisotropy;
    if (keepSquares) {
      d->DecayStartSquareTotal = squareTotal;
      d->DecayStartSquareParallel = squareParallel;
      d->DecayStartSquarePerpendicular = squarePerpendicular;
    }
  }
};

// row[0..count-1] = Σ over the stencil of its weight × the curve at the parameter's value
// + offset: curve(out) runs the pipeline into out (count points) at the value set; current
// holds the curve at the value itself. The curves and the value are restored after each run,
// also when it throws (the exception then goes on).
template <class F>
void Differentiate(TDerivativeState& state, const TDifferenceStencil& stencil, long count,
                   const double* current, double* row, F curve) {
  // Kept by the thread so that successive rows reuse the memory. The curve callback must therefore
  // not call Differentiate again with the same callback type, or it would overwrite the buffer in
  // use.
  thread_local std::vector<double> work;
  work.assign(static_cast<std::size_t>(count), 0.0);
  std::fill(row, row + count, 0.0);
  for (int s = 0; s < stencil.Count; ++s) {
    const double offset = stencil.Offset[static_cast<std::size_t>(s)];
    const double weight = stencil.Weight[static_cast<std::size_t>(s)];
    // An offset of 0 needs no pipeline run, as the caller already has that curve. A one-sided
    // stencil thus costs two runs, the same as a central one.
    const double* values = current;
    if (offset != 0) {
      // A callback may add to its buffer without clearing it, as the one in
      // CalculateAnisotropyDerivative does, so the previous run's curve has to go first.
      std::fill(work.begin(), work.end(), 0.0);
      // Created before the value is changed, so that an exception from SetValue or from the curve
      // also leaves the data set and the parameter as they were.
      const auto restore = OnScopeExit([&state] {
        state.RestoreCurves();
        state.p->SetValue(state.value);
      });
      state.p->SetValue(state.value + offset);
      curve(work.data());
      values = work.data();
    }
    for (long j = 0; j < count; ++j) row[j] += weight * values[j];
  }
}

// Tries the cheaper way through the decay terms first and falls back on differences of the whole
// pipeline when TermDerivative returns false. TheoryTotal must hold the curve at the current
// value, since it serves as the offset 0 curve.
void FluorDerivative(TTheoreticalModel* model, TFluorDataSet* d, double* row, TParameter* p, bool reference) {
  const long n = AnalysisCount(d);
  const TDifferenceStencil stencil = DerivativeStencil(p);
  if (stencil.Count == 0) {  // the parameter cannot move, its row is 0
    std::memset(row, 0, sizeof(double) * static_cast<std::size_t>(n));
    return;
  }
  // Both write the whole row.
  if (!reference && model->TermDerivative(d, row, p, stencil)) return;
  TDerivativeState state(d, p, reference);
  // TheoryTotal is passed as a pointer before the callback redirects the member, so the current
  // curve is neither moved nor overwritten by the runs.
  Differentiate(state, stencil, n, d->TheoryTotal, row, [&](double* out) {
    d->TheoryTotal = out;
    model->CalculateDataSetCurves(d, true);
  });
}

// Fills 2n values: the parallel derivative in the first n, the perpendicular in the last n.
// Fluorescence and anisotropy parameters both go through here, since either kind can change both
// curves.
void PolarizedDerivative(TTheoreticalModel* model, TFluorDataSet* d, double* row, TParameter* p,
                         bool reference) {
  const long n = AnalysisCount(d);
  const TDifferenceStencil stencil = DerivativeStencil(p);
  std::memset(row, 0, sizeof(double) * static_cast<std::size_t>(2 * n));
  if (stencil.Count == 0) return;  // the parameter cannot move, its row stays 0
  // The parallel and perpendicular curves side by side, as in the row.
  std::vector<double> current(static_cast<std::size_t>(2 * n));
  std::copy(d->TheoryParallel, d->TheoryParallel + n, current.begin());
  std::copy(d->TheoryPerpendicular, d->TheoryPerpendicular + n, current.begin() + n);
  // A polarised run also writes the total and anisotropy curves. They go to throwaway buffers, so
  // that the data set's own curves do not end up holding a stepped state.
  std::vector<double> total(static_cast<std::size_t>(n), 0.0);
  std::vector<double> anisotropy(static_cast<std::size_t>(n), 0.0);
  TDerivativeState state(d, p, reference);
  Differentiate(state, stencil, 2 * n, current.data(), row, [&](double* out) {
    std::fill(total.begin(), total.end(), 0.0);
    std::fill(anisotropy.begin(), anisotropy.end(), 0.0);
    d->TheoryTotal = total.data();
    d->TheoryAnisotropy = anisotropy.data();
    d->TheoryParallel = out;
    d->TheoryPerpendicular = out + n;
    model->CalculateDataSetCurves(d, true);
  });
}

}  // namespace

// The wrappers from here on differ in the list the index refers to and in whether the data set is
// convolved with a reference. They ignore the order argument; the difference scheme is chosen by
// DerivativeStencil.
void TTheoreticalModel::CalculateFluorDerivative(TFluorDataSet* d, double* row, int, int index) {
  FluorDerivative(this, d, row, GetFluorParameter(index), false);
}

void TTheoreticalModel::CalculateConvolvedFluorDerivative(TFluorDataSet* d, double* row, int, int index) {
  FluorDerivative(this, d, row, GetFluorParameter(index), false);
}

// Passing true skips TermDerivative and has the DecayStartSquare values restored after each run.
void TTheoreticalModel::CalculateReferenceFluorDerivative(TFluorDataSet* d, double* row, int, int index) {
  FluorDerivative(this, d, row, GetFluorParameter(index), true);
}

void TTheoreticalModel::CalculatePolarizedDerivative(TFluorDataSet* d, double* row, int, int index) {
  PolarizedDerivative(this, d, row, GetFluorParameter(index), false);
}

// The index counts in the anisotropy list here, not in the fluorescence list.
void TTheoreticalModel::CalculatePolarizedAnisDerivative(TFluorDataSet* d, double* row, int, int index) {
  PolarizedDerivative(this, d, row, GetAnisParameter(index), false);
}

void TTheoreticalModel::CalculateConvolvedPolarizedDerivative(TFluorDataSet* d, double* row, int, int index) {
  PolarizedDerivative(this, d, row, GetFluorParameter(index), false);
}

void TTheoreticalModel::CalculateConvolvedPolarizedAnisDerivative(TFluorDataSet* d, double* row, int,
                                                                  int index) {
  PolarizedDerivative(this, d, row, GetAnisParameter(index), false);
}

void TTheoreticalModel::CalculateReferencePolarizedDerivative(TFluorDataSet* d, double* row, int, int index) {
  PolarizedDerivative(this, d, row, GetFluorParameter(index), true);
}

void TTheoreticalModel::CalculateReferencePolarizedAnisDerivative(TFluorDataSet* d, double* row, int,
                                                                  int index) {
  PolarizedDerivative(this, d, row, GetAnisParameter(index), true);
}

// Differentiates the bare anisotropy decay, without convolution, backgrounds or scaling, and so
// calls AddAnisotropyDecay instead of the pipeline. The row holds n values, not the 2n of the
// polarised rows.
void TTheoreticalModel::CalculateAnisotropyDerivative(TFluorDataSet* d, double* row, int, int index) {
  TParameter* p = GetAnisParameter(index);
  const long n = AnalysisCount(d);
  const TDifferenceStencil stencil = DerivativeStencil(p);
  std::memset(row, 0, sizeof(double) * static_cast<std::size_t>(n));
  if (stencil.Count == 0) return;  // the parameter cannot move, its row stays 0
  // The anisotropy decay at the value itself, made here: the data set's curve may hold another.
  std::vector<double> current(static_cast<std::size_t>(n), 0.0);
  TDerivativeState state(d, p, false);
  {
    // The inner block ends the redirection before Differentiate starts, and also if the decay
    // calculation throws, so the data set does not keep a pointer to the local vector.
    const auto restore = OnScopeExit([&state] { state.RestoreCurves(); });
    d->TheoryAnisotropy = current.data();
    AddAnisotropyDecay(d, 0);
  }
  Differentiate(state, stencil, n, current.data(), row, [&](double* out) {
    d->TheoryAnisotropy = out;
    AddAnisotropyDecay(d, 0);
  });
}

// Visits the parameters that PrepareDerivativeRows gave an index, so the Fixed flags and the
// analysis mode should not change between the two calls. With the matrix null,
// CalculateDerivatives does nothing until the next preparation.
void TTheoreticalModel::FreeDerivatives() {
  if (FluorPart)
    for (TParameter* p : *FluorParameters)
      if (!p->Fixed) p->FreeDerivativeIndexes();
  if (AnisotropyAnalysis && AnisPart)
    for (TParameter* p : *AnisParameters)
      if (!p->Fixed) p->FreeDerivativeIndexes();
  delete[] DerivativeMatrix;
  DerivativeMatrix = nullptr;
  DerivativePointsCount = 0;
}

// ---- persistence

namespace {

// LoadFromDataBase compares with exactly "True"; other text, also a missing value read as empty,
// counts as false.
const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

// Lists the fluorescence parameters before the anisotropy ones. SaveToDataBase writes this order
// and the entry count check in LoadFromDataBase builds on it.
std::vector<TStoredParameter> TTheoreticalModel::StoredParameters() {
  std::vector<TStoredParameter> stored;
  auto add = [&](TParameter* p) {
    TStoredParameter& entry = stored.emplace_back();
    p->Store(entry);
    const TParametersGroup* group = p->Linked ? GroupOfParameter(p) : nullptr;
    if (group != nullptr) {
      // For a linked parameter the global index is its place within the group, and groupIndex says
      // which group; a free parameter has only its place among the fitted parameters.
      entry.globalIndex = group->ParameterIndex(p);
      entry.groupIndex = ParametersGroups->IndexOf(group);
      return;
    }
    // Linked to no group of the current list: stored as a free parameter.
    if (FittedParameters != nullptr) entry.globalIndex = FittedParameters->IndexOf(p);
  };
  if (FluorPart)
    for (TParameter* p : *FluorParameters) add(p);
  if (AnisPart)
    for (TParameter* p : *AnisParameters) add(p);
  return stored;
}

// LoadFromDataBase finds the parts by position, so the child nodes for sub-models, parameters and
// constraints are added in that order even when they stay empty.
void TTheoreticalModel::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  node->AddField("CIAnalysis", BoolText(CIAnalysis));

  TDBInfoNode* subModels = node->Add();
  for (int k = 0; k < GetSubModelsCount(); ++k) {
    TDBInfoNode* entry = subModels->Add();
    if (TTheoreticalModel* sub = GetSubModel(k)) {
      sub->SaveToDataBase(entry);
      entry->AddField("Type", sub->GetType());
    } else {
      // An empty place is written too, so that the sub-models after it keep their index on
      // loading.
      entry->AddField("Type", NoneModelName);
      entry->Add();
      entry->Add();
    }
  }

  TDBInfoNode* parameters = node->Add();
  for (const TStoredParameter& p : StoredParameters()) StoredParameterNode(p, *parameters->Add());
  if (FluorPart && PropertyWithName("Fluor IG type") != nullptr) node->AddField("Fluor IG type", FluorIGType);
  if (AnisPart && PropertyWithName("Anis IG type") != nullptr) node->AddField("Anis IG type", AnisIGType);

  TDBInfoNode* constraints = node->Add();
  // The type text decides which list the constraint returns to on loading: "Fluorescence" selects
  // the fluorescence list and any other text the anisotropy list.
  auto saveConstraints = [&](TTypifiedList<TBaseConstraint>* list, const char* type) {
    if (list == nullptr) return;
    for (TBaseConstraint* c : *list) {
      TDBInfoNode* entry = constraints->Add();
      entry->Add();
      entry->AddField("Type", c->GetType());
      entry->AddField("AnalysisType", type);
      c->SaveToDataBase(entry);
    }
  };
  if (FluorPart) saveConstraints(FluorConstraints, "Fluorescence");
  if (AnisPart) saveConstraints(AnisConstraints, "Anisotropy");
}

TStoredModel TTheoreticalModel::Stored() {
  TDBInfoNode node;
  SaveToDataBase(&node);
  // The settings and the constraints are the texts the model and its
  // constraints write; the parameters and sub-models come from the objects.
  TStoredModel stored;
  // Name and Type are left out of the properties because LoadStored adds them from fields of their
  // own.
  stored.properties = StoredProperties(node.Fields, {"Name", "Type"});
  // Child 2 is the constraints node written by SaveToDataBase.
  if (const TDBInfoNode* constraints = node.SubNode(2))
    for (int k = 0; k < constraints->GetSubNodesCount(); ++k)
      stored.constraints.push_back(StoredConstraintFromNode(*constraints->SubNode(k)));
  stored.parameters = StoredParameters();
  for (int k = 0; k < GetSubModelsCount(); ++k) {
    if (TTheoreticalModel* sub = GetSubModel(k)) {
      TStoredModel& entry = stored.subModels.emplace_back(sub->Stored());
      entry.type = sub->GetType();
    } else {
      stored.subModels.emplace_back().type = NoneModelName;
    }
    stored.subModels.back().modelClass = "Submodel";
  }
  return stored;
}

// Builds a node with the plain settings only and hands the rest over through loading_, so that
// derived classes overriding LoadFromDataBase can read their settings the same way for both stored
// forms. The model passed in must outlive the call, as only its address is kept.
void TTheoreticalModel::LoadStored(const TStoredModel& model) {
  TDBInfoNode settings;
  settings.AddField("Name", model.name);
  settings.AddField("Type", model.type);
  AddStoredProperties(model.properties, settings);
  loading_ = &model;
  const auto restore = OnScopeExit([this] { loading_ = nullptr; });
  LoadFromDataBase(&settings);
}

void TTheoreticalModel::LoadFromDataBase(TDBInfoNode* node) {
  // A model loading its stored value reads its parts from it; the plug-in has
  // read its own settings from the node before it called this.
  const TStoredModel* stored = loading_;
  loading_ = nullptr;
  CIAnalysis = node->Values("CIAnalysis") == "True";

  if (stored != nullptr) {
    for (std::size_t k = 0; k < stored->subModels.size(); ++k) {
      // The type is set first so that GetSubModel returns the object to load into. It gives null
      // for an empty place, which has nothing to load.
      SetSubModel(stored->subModels[k].type, static_cast<int>(k));
      if (TTheoreticalModel* sub = GetSubModel(static_cast<int>(k))) sub->LoadStored(stored->subModels[k]);
    }
  } else if (TDBInfoNode* subModels = node->SubNode(0)) {
    for (int k = 0; k < subModels->GetSubNodesCount(); ++k) {
      TDBInfoNode* entry = subModels->SubNode(k);
      SetSubModel(entry->Values("Type"), k);
      if (TTheoreticalModel* sub = GetSubModel(k)) sub->LoadFromDataBase(entry);
    }
  }

  TDBInfoNode* parameters = node->SubNode(1);
  const int entries = stored != nullptr       ? static_cast<int>(stored->parameters.size())
                      : parameters != nullptr ? parameters->GetSubNodesCount()
                                              : 0;
  // Each parameter of the part takes the stored entry of its name, wherever
  // it stands: a model whose parameter set follows its data sets (a
  // reference instead of a scatter, say) may list its parameters in other
  // places than the stored list, and no stored value may be passed over.
  auto loadParameters = [&](int count, int offset,
                            TParameter* (TTheoreticalModel::*find)(const std::string&)) {
    // The offset is the number of fluorescence entries stored ahead of the anisotropy ones. With 5
    // fluorescence and 3 anisotropy parameters, the second call needs at least 8 entries and
    // throws on 7. A part without parameters demands none.
    if (count > 0 && entries < offset + count)
      throw std::runtime_error("The stored model \"" + Name + "\" holds fewer parameters than the model has");
    for (int i = 0; i < entries; ++i) {
      TDBInfoNode* entry = stored != nullptr ? nullptr : parameters->SubNode(i);
      const TStoredParameter* value =
          stored != nullptr ? &stored->parameters[static_cast<std::size_t>(i)] : nullptr;
      // A stored parameter this model no longer has is passed over.
      TParameter* p = (this->*find)(value != nullptr ? value->name : entry->Values("Name"));
      if (p == nullptr) continue;
      // Stays unset when the entry names no group, which differs from group 0.
      std::optional<int> group;
      if (value != nullptr) {
        p->LoadStored(*value);
        group = value->groupIndex;
      } else {
        p->LoadFromDataBase(entry);
        const std::string groupText = entry->Values("GroupIndex");
        if (!groupText.empty()) group = StrToInt(groupText);
      }
      // An index outside the current group list is ignored: the parameter keeps its loaded values
      // but is not linked.
      if (group && ParametersGroups != nullptr && *group >= 0 && *group < ParametersGroups->Count())
        ParametersGroups->Get(*group)->AddParameter(p);
    }
  };
  const int fluorCount = FluorParameters != nullptr ? FluorParameters->Count() : 0;
  if (FluorPart) {
    if (PropertyWithName("Fluor IG type") != nullptr) FluorIGType = node->Values("Fluor IG type");
    loadParameters(GetFluorParametersCount(), 0, &TTheoreticalModel::FluorParameterWithName);
  }
  if (AnisPart) {
    if (PropertyWithName("Anis IG type") != nullptr) AnisIGType = node->Values("Anis IG type");
    loadParameters(GetAnisParametersCount(), fluorCount, &TTheoreticalModel::AnisParameterWithName);
  }

  const auto addConstraint = [this](TDBInfoNode* entry) {
    const std::string type = entry->Values("Type");
    TBaseConstraint* c =
        entry->Values("AnalysisType") == "Fluorescence" ? AddFluorConstraint(type) : AddAnisConstraint(type);
    c->LoadFromDataBase(entry);
  };
  if (stored != nullptr) {
    for (const TStoredConstraint& constraint : stored->constraints) {
      TDBInfoNode entry;
      // Written into a temporary node, so that constraints from either stored form are created and
      // loaded by the same code.
      StoredConstraintNode(constraint, entry);
      addConstraint(&entry);
    }
  } else if (TDBInfoNode* constraints = node->SubNode(2)) {
    for (int k = 0; k < constraints->GetSubNodesCount(); ++k) addConstraint(constraints->SubNode(k));
  }

  TBaseObject::LoadFromDataBase(node);
}

}  // namespace nv
