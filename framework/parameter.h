#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/baseobject.h"
#include "framework/typedlists.h"

namespace nv {

class TTheoreticalModel;

// The data a fit parameter belongs to. Stored texts: "Fluorescence",
// "Anisotropy", "Mixed".
enum TParameterAnalysisType : std::uint8_t {
  patFluorescence = 0,  // the decay (total intensity) part of a model
  patAnisotropy = 1,    // the anisotropy part of a model
  patMixed = 2,         // a group whose members are not all of one type
};

// Text of an analysis type as stored and shown.
std::string AnalysisTypeText(TParameterAnalysisType type);

// Stands for the absence of a model where a type name is expected.
inline const std::string NoneModelName = "(None)";

struct TStoredValueRow;

// An interval bound as the user sees it: the number in the user's general form
// (FloatToStr), "-" for none.
std::string DeviationText(const std::optional<double>& bound);

// What every fit parameter and parameter group has: value, margins, fixed flag,
// confidence interval bounds (none when not known), the confidence-analysis
// wish and the position in the experiment's optimisation list. Setters store a
// value that differs and invalidate; none checks the range.
class TParameterBase : public TBaseObject {
 public:
  TParameterBase();
  ~TParameterBase() override;

  // Lower and upper bound of the confidence interval; none when not known.
  std::optional<double> LeftDeviation;
  std::optional<double> RightDeviation;
  // Fired when the value changes (a model rebuilds curves that depend on it).
  std::function<void()> OnValueChange;
  // The parameter is a member of a parameters group.
  bool Linked = false;
  // "Simple" for a TParameter, "Group" for a TParametersGroup.
  std::string KindText;
  // Position in the experiment's list of optimised parameters; -1 when not optimised.
  int OptimizationIndex = 0;
  double LeftMargin = 0.0;
  double RightMargin = 1.7e308;
  double Value = 1.0;
  // The value is held constant during a fit.
  bool Fixed = false;
  // A confidence interval is wanted for this parameter.
  bool NeedsCIAnalysis = false;

  // Returns Name.
  std::string GetCaption() override;
  // Appends, after "Modified": Name, AnalysisType, Value, Fixed, LeftMargin,
  // RightMargin, LeftDeviation, RightDeviation, NeedsCIAnalysis (StoredValueNode).
  void SaveToDataBase(TDBInfoNode* node) override;
  // Reads the fields back (AnalysisType is not read: the model sets it), directly
  // without invalidating, except NeedsCIAnalysis which goes through its setter;
  // "Modified" last. A field that does not hold a number stops the load with the
  // conversion error; fields read before it keep their new values. An interval
  // bound that is empty or "-" is none.
  void LoadFromDataBase(TDBInfoNode* node) override;
  // The stored form: name, type, value, fixed flag, margins, interval bounds
  // (a bound that is no finite number is none), CI wish and Modified.
  virtual void Store(TStoredValueRow& row);
  // Loads the stored form as LoadFromDataBase does (the type is not read).
  virtual void LoadStored(const TStoredValueRow& row);

  virtual TParameterAnalysisType GetAnalysisType() = 0;
  virtual void SetAnalysisType(TParameterAnalysisType type) = 0;
  // Stores the index; never invalidates.
  virtual void SetOptimizationIndex(int index);
  virtual void SetLeftMargin(double margin);
  virtual void SetRightMargin(double margin);
  // Stores a different value, invalidates, then fires OnValueChange.
  virtual void SetValue(double value);
  virtual void SetFixed(bool fixed);
  virtual void SetNeedsCIAnalysis(bool needs);

  void SetLinked(bool linked);
  // LeftMargin <= x <= RightMargin.
  bool IsInRange(double x) const { return LeftMargin <= x && x <= RightMargin; }
};

// A fit parameter of one model.
class TParameter : public TParameterBase {
 public:
  TParameter();
  ~TParameter() override;

  // The derivative models of the model that made the parameter; shared with that
  // model, not owned. Null until the model sets it.
  TTypifiedList<TTheoreticalModel>* Models = nullptr;
  TParameterAnalysisType AnalysisType = patFluorescence;
  // One entry per model of Models: the row of the parameter's derivative in that
  // model's derivative data; -1 until the method sets it. Empty until assigned.
  std::vector<int> DerivativeIndexes;

  TParameterAnalysisType GetAnalysisType() override { return AnalysisType; }
  void SetAnalysisType(TParameterAnalysisType type) override { AnalysisType = type; }

  // When Models is set and no array exists yet, makes one entry per model now in
  // Models, each -1. Models must not grow until FreeDerivativeIndexes.
  void AssignDerivativeIndexes();
  // Stores the index in the entry of model; nothing for a model that is not in
  // Models or has no entry.
  void SetDerivativeIndex(const TTheoreticalModel* model, int index);
  // The entry of model; -1 for a model that is not in Models or has no entry.
  int GetDerivativeIndex(const TTheoreticalModel* model) const;
  void FreeDerivativeIndexes();

  // The model whose parameter lists hold the parameter (set when it adds it;
  // null outside a model). A model makes its initial guesses when a value is
  // asked for (TTheoreticalModel::MakePendingGuesses): before one of its
  // parameters changes, joins a group or is saved, so that a guess never
  // overwrites what was set after the change that called for it.
  TTheoreticalModel* Owner = nullptr;
  // Makes the owner's pending initial guesses.
  void AskForValue();

  // Each asks for the value first, then runs the base operation.
  void SetLeftMargin(double margin) override;
  void SetRightMargin(double margin) override;
  void SetValue(double value) override;
  void SetFixed(bool fixed) override;
  void SaveToDataBase(TDBInfoNode* node) override;
  void Store(TStoredValueRow& row) override;
  // A stored value is the value: the owner's pending guesses are dropped
  // before the base operation.
  void LoadFromDataBase(TDBInfoNode* node) override;
  void LoadStored(const TStoredValueRow& row) override;
};

// Parameters of several models (usually of several data sets of one global
// analysis) that share one value and are optimised as one. Members are not owned.
class TParametersGroup : public TParameterBase {
 public:
  TParametersGroup();
  // Frees the list only; members keep their Linked flag (the experiment removes
  // them with DeleteParameter first).
  ~TParametersGroup() override;

  TTypifiedList<TParameter> Members;

  // Fluorescence when all members are, Anisotropy when all are, else Mixed (also
  // for an empty group).
  TParameterAnalysisType GetAnalysisType() override;
  // A group's type comes from its members: does nothing.
  void SetAnalysisType(TParameterAnalysisType) override {}
  // Each setter runs the base operation on the group and then gives every member
  // the group's stored field, so members always end equal to the group.
  void SetOptimizationIndex(int index) override;
  void SetLeftMargin(double margin) override;
  void SetRightMargin(double margin) override;
  void SetValue(double value) override;
  void SetFixed(bool fixed) override;
  void SetNeedsCIAnalysis(bool needs) override;

  // Appends p once (nothing for null or a member), after p asked for its
  // value. The first member defines the group's margins, value, fixed and CI
  // flags; later members take the group's.
  // The member's interval bounds become none and it becomes Linked.
  void AddParameter(TParameter* p);
  TParameter* Parameter(int index) const { return Members[index]; }
  // Position of p among the members, -1 when it is none.
  int ParameterIndex(const TParameter* p) const { return Members.IndexOf(p); }
  // Moves the member at position from so that it stands at position to.
  void MoveParameter(int from, int to) { Members.Move(from, to); }
  // Clears p's Linked flag and removes it; p keeps its settings.
  void DeleteParameter(TParameter* p);
};

}  // namespace nv
