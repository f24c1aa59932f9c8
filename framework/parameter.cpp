/*
 * Keeps the value, margins, flags and deviations of parameters, moves them to and from storage,
 * and holds grouped parameters to common settings. The setters of TParameterBase act only on a
 * real change and then call Invalidate. TParameter puts a step before them: its owner first makes
 * any pending guesses, so the caller's setting comes last, while loading drops those guesses.
 * TParametersGroup applies a setting to itself and then to each member.
 */
#include "framework/parameter.h"

#include <cmath>

#include "framework/dbinfonode.h"
#include "framework/storednodes.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nv {

std::string AnalysisTypeText(TParameterAnalysisType type) {
  switch (type) {
    case patFluorescence:
      return "Fluorescence";
    case patAnisotropy:
      return "Anisotropy";
    default:
      return "Mixed";
  }
}

// Tests whether a bound is present, not its value, so a deviation of 0 is shown as a number.
std::string DeviationText(const std::optional<double>& bound) { return bound ? FloatToStr(*bound) : "-"; }

// The subclass's SetAnalysisType cannot run from here; each subclass starts with
// the Fluorescence type itself.
TParameterBase::TParameterBase() = default;

TParameterBase::~TParameterBase() = default;

std::string TParameterBase::GetCaption() { return Name; }

// Unlike the setters below, this one does not call Invalidate; the index is not among the fields
// that Store records.
void TParameterBase::SetOptimizationIndex(int index) { OptimizationIndex = index; }

void TParameterBase::SetLeftMargin(double margin) {
  if (margin == LeftMargin) return;
  LeftMargin = margin;
  Invalidate();
}

void TParameterBase::SetRightMargin(double margin) {
  if (margin == RightMargin) return;
  RightMargin = margin;
  Invalidate();
}

void TParameterBase::SetValue(double value) {
  if (value == Value) return;
  Value = value;
  Invalidate();
  // Called last, so that the listener finds the new value already in place.
  if (OnValueChange) OnValueChange();
}

void TParameterBase::SetFixed(bool fixed) {
  if (fixed == Fixed) return;
  Fixed = fixed;
  Invalidate();
}

void TParameterBase::SetNeedsCIAnalysis(bool needs) {
  if (needs == NeedsCIAnalysis) return;
  NeedsCIAnalysis = needs;
  Invalidate();
}

void TParameterBase::SetLinked(bool linked) {
  if (linked == Linked) return;
  Linked = linked;
  Invalidate();
}

void TParameterBase::SaveToDataBase(TDBInfoNode* node) {
  TStoredValueRow row;
  Store(row);
  StoredValueNode(row, *node);
}

void TParameterBase::LoadFromDataBase(TDBInfoNode* node) {
  Name = node->Values("Name");
  Value = StrWithPointToFloat(node->RequiredValue("Value", "parameter"));
  // The listener runs before the flag, margins and deviations are read, so it may rely on Name and
  // Value only. The same holds in LoadStored.
  if (OnValueChange) OnValueChange();
  Fixed = StrToInt(node->RequiredValue("Fixed", "parameter")) != 0;
  LeftMargin = StrWithPointToFloat(node->RequiredValue("LeftMargin", "parameter"));
  RightMargin = StrWithPointToFloat(node->RequiredValue("RightMargin", "parameter"));
  LeftDeviation = StoredBound(node->Values("LeftDeviation"));
  RightDeviation = StoredBound(node->Values("RightDeviation"));
  SetNeedsCIAnalysis(StrToInt(node->RequiredValue("NeedsCIAnalysis", "parameter")) != 0);
  TBaseObject::LoadFromDataBase(node);
}

void TParameterBase::Store(TStoredValueRow& row) {
  // Only finite bounds reach the row: an infinite or NaN deviation is stored as absent, and
  // loading the row back gives no deviation.
  const auto bound = [](const std::optional<double>& b) { return b && std::isfinite(*b) ? b : std::nullopt; };
  row.name = Name;
  row.type = AnalysisTypeText(GetAnalysisType());
  row.value = Value;
  row.fixed = Fixed;
  row.minimum = LeftMargin;
  row.maximum = RightMargin;
  row.ciLeft = bound(LeftDeviation);
  row.ciRight = bound(RightDeviation);
  row.ciAnalysis = NeedsCIAnalysis;
  row.modified = Modified;
}

void TParameterBase::LoadStored(const TStoredValueRow& row) {
  Name = row.name;
  Value = row.value;
  if (OnValueChange) OnValueChange();
  Fixed = row.fixed;
  LeftMargin = row.minimum;
  RightMargin = row.maximum;
  LeftDeviation = row.ciLeft;
  RightDeviation = row.ciRight;
  SetNeedsCIAnalysis(row.ciAnalysis);
  // Restored after SetNeedsCIAnalysis, which may call Invalidate, so that the stored flag has the
  // last word.
  Modified = row.modified;
}

TParameter::TParameter() { KindText = "Simple"; }

TParameter::~TParameter() = default;

void TParameter::AssignDerivativeIndexes() {
  // A list already filled is kept, so a repeated call does not wipe indexes that were set. Call
  // FreeDerivativeIndexes first to start again from -1.
  if (Models == nullptr || !DerivativeIndexes.empty()) return;
  DerivativeIndexes.assign(static_cast<std::size_t>(Models->Count()), -1);
}

void TParameter::SetDerivativeIndex(const TTheoreticalModel* model, int index) {
  if (Models == nullptr) return;
  const int position = Models->IndexOf(model);
  // Slots go by the model's position in Models, so that order must not change while indexes are
  // held. Before AssignDerivativeIndexes the list has no slots and the call does nothing.
  if (position < 0 || position >= static_cast<int>(DerivativeIndexes.size())) return;
  DerivativeIndexes[static_cast<std::size_t>(position)] = index;
}

int TParameter::GetDerivativeIndex(const TTheoreticalModel* model) const {
  if (Models == nullptr) return -1;
  const int position = Models->IndexOf(model);
  // The result -1 stands alike for an unknown model, a missing slot and an index not yet set.
  if (position < 0 || position >= static_cast<int>(DerivativeIndexes.size())) return -1;
  return DerivativeIndexes[static_cast<std::size_t>(position)];
}

void TParameter::FreeDerivativeIndexes() {
  DerivativeIndexes.clear();
  DerivativeIndexes.shrink_to_fit();
}

void TParameter::AskForValue() {
  if (Owner != nullptr) Owner->MakePendingGuesses();
}

void TParameter::SetLeftMargin(double margin) {
  AskForValue();
  TParameterBase::SetLeftMargin(margin);
}

void TParameter::SetRightMargin(double margin) {
  AskForValue();
  TParameterBase::SetRightMargin(margin);
}

void TParameter::SetValue(double value) {
  // Comes before the base setter compares and stores; a guess made afterwards could replace the
  // value just given.
  AskForValue();
  TParameterBase::SetValue(value);
}

void TParameter::SetFixed(bool fixed) {
  AskForValue();
  TParameterBase::SetFixed(fixed);
}

void TParameter::SaveToDataBase(TDBInfoNode* node) {
  AskForValue();
  TParameterBase::SaveToDataBase(node);
}

void TParameter::Store(TStoredValueRow& row) {
  // Makes the row record the guessed settings instead of those from before the guess.
  AskForValue();
  TParameterBase::Store(row);
}

void TParameter::LoadFromDataBase(TDBInfoNode* node) {
  // Dropped, not made: a guess left pending would run at the next AskForValue and could overwrite
  // what is loaded here.
  if (Owner != nullptr) Owner->DropPendingGuesses();
  TParameterBase::LoadFromDataBase(node);
}

void TParameter::LoadStored(const TStoredValueRow& row) {
  if (Owner != nullptr) Owner->DropPendingGuesses();
  TParameterBase::LoadStored(row);
}

TParametersGroup::TParametersGroup() { KindText = "Group"; }

TParametersGroup::~TParametersGroup() = default;

TParameterAnalysisType TParametersGroup::GetAnalysisType() {
  bool fluorescence = false;
  bool anisotropy = false;
  for (TParameter* p : Members) {
    switch (p->GetAnalysisType()) {
      case patFluorescence:
        fluorescence = true;
        break;
      case patAnisotropy:
        anisotropy = true;
        break;
      default:
        fluorescence = anisotropy = true;
        break;
    }
    if (fluorescence && anisotropy) break;
  }
  // Members of both kinds give Mixed, and so does an empty group, where neither flag was set.
  if (fluorescence && !anisotropy) return patFluorescence;
  if (anisotropy && !fluorescence) return patAnisotropy;
  return patMixed;
}

void TParametersGroup::SetOptimizationIndex(int index) {
  TParameterBase::SetOptimizationIndex(index);
  for (int i = 0; i < Members.Count(); ++i) Members[i]->SetOptimizationIndex(OptimizationIndex);
}

void TParametersGroup::SetLeftMargin(double margin) {
  TParameterBase::SetLeftMargin(margin);
  for (int i = 0; i < Members.Count(); ++i) Members[i]->SetLeftMargin(LeftMargin);
}

void TParametersGroup::SetRightMargin(double margin) {
  TParameterBase::SetRightMargin(margin);
  for (int i = 0; i < Members.Count(); ++i) Members[i]->SetRightMargin(RightMargin);
}

void TParametersGroup::SetValue(double value) {
  TParameterBase::SetValue(value);
  // Runs even when the group already had this value and the base setter returned early, so a
  // member that was changed on its own is brought back in line. The other group setters work the
  // same way.
  for (int i = 0; i < Members.Count(); ++i) Members[i]->SetValue(Value);
}

void TParametersGroup::SetFixed(bool fixed) {
  TParameterBase::SetFixed(fixed);
  for (int i = 0; i < Members.Count(); ++i) Members[i]->SetFixed(Fixed);
}

void TParametersGroup::SetNeedsCIAnalysis(bool needs) {
  TParameterBase::SetNeedsCIAnalysis(needs);
  for (int i = 0; i < Members.Count(); ++i) Members[i]->SetNeedsCIAnalysis(NeedsCIAnalysis);
}

void TParametersGroup::AddParameter(TParameter* p) {
  if (p == nullptr || Members.Contains(p)) return;
  // Linked, the model guesses no more: a guess it was asked for comes first.
  p->AskForValue();
  if (!Members.IsEmpty()) {
    p->SetLeftMargin(LeftMargin);
    p->SetRightMargin(RightMargin);
    p->SetValue(Value);
    p->SetFixed(Fixed);
    p->SetNeedsCIAnalysis(NeedsCIAnalysis);
  } else {
    // The first member gives the group its settings, and later ones take them over: adding a
    // parameter of value 2 and then one of value 5 leaves all at 2. Members is still empty here,
    // so these setters change only the group.
    SetLeftMargin(p->LeftMargin);
    SetRightMargin(p->RightMargin);
    SetValue(p->Value);
    SetFixed(p->Fixed);
    SetNeedsCIAnalysis(p->NeedsCIAnalysis);
  }
  // Both deviations are dropped even if p's value did not change, and DeleteParameter does not
  // bring them back.
  p->LeftDeviation.reset();
  p->RightDeviation.reset();
  p->SetLinked(true);
  Members.Add(p);
}

void TParametersGroup::DeleteParameter(TParameter* p) {
  // A parameter of another group keeps its Linked flag.
  if (!Members.Contains(p)) return;
  // The parameter leaves with the value, margins and flags it had in the group. The group keeps
  // its own too, until a new first member replaces them.
  p->SetLinked(false);
  Members.Remove(p);
}

}  // namespace nv
