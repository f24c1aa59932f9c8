/*
 * Holds the untemplated half of the properties: who decides read-only, how a change is announced,
 * and how each value type turns into text and back. The typed SetValue in the header converts and
 * stores the value, calls TProperty::SetValue to fire OnChange, and then calls RaiseRequestFlags.
 * An OnChange handler therefore runs before the flags of that change are up.
 */
#include "framework/property.h"

#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

TProperty::TProperty() : ReadOnlyFunction([this] { return DefaultReadOnlyFunction(); }) {}

TProperty::~TProperty() = default;

// The text goes unused because the typed class has already stored the converted value.
bool TProperty::SetValue(const std::string& /*text*/) {
  if (OnChange) OnChange();
  return true;
}

void TProperty::SetName(const std::string& name) {
  Name = name;
  NameSource = &Name;
}

void TProperty::SetName(const std::string* source) { NameSource = source; }

void TProperty::SetReadOnly(bool readOnly) {
  ReadOnly = readOnly;
  ReadOnlySource = &ReadOnly;
  // Restored because a function set earlier would otherwise go on deciding and the new flag would
  // be ignored.
  ReadOnlyFunction = [this] { return DefaultReadOnlyFunction(); };
}

void TProperty::SetReadOnly(const bool* source) {
  ReadOnlySource = source;
  ReadOnlyFunction = [this] { return DefaultReadOnlyFunction(); };
}

void TProperty::SetReadOnly(std::function<bool()> function) {
  // With no source the default answers false, so passing an empty function makes the property
  // editable.
  ReadOnlySource = nullptr;
  ReadOnlyFunction = std::move(function);
}

void TProperty::SetRunAdvancedEditorFunction(std::function<int()> function) {
  RunAdvancedEditorFunction = std::move(function);
}

int TProperty::RunAdvancedEditor() {
  if (!RunAdvancedEditorFunction) return mrCancel;
  const int result = RunAdvancedEditorFunction();
  if (result == mrOk && OnAdvancedEditorDone) OnAdvancedEditorDone();
  return result;
}

void TProperty::RaiseRequestFlags() {
  // Flags are only raised here, so one stays up over later edits until other code clears it.
  if (ChangesStructure) StructureChanged = true;
  if (ChangesParameters) ParametersChanged = true;
  if (ChangesProperties) PropertiesChanged = true;
}

void TProperty::ShowError(const std::exception& error) {
  Host().MessageBox(error.what(), Host().ApplicationTitle(), mkError, false);
}

void TProperty::ShowRangeWarning(const std::string& lo, const std::string& hi) {
  Host().MessageBox("The value is invalid!\nIt should be between " + lo + " and " + hi,
                    Host().ApplicationTitle(), mkWarning, false);
}

TIntProperty::TIntProperty() {
  // During construction a virtual call reaches this class's own version, so a subclass's bounds
  // are not applied here.
  ResetMinimum();
  ResetMaximum();
}

std::string TIntProperty::ValueToText(const int& value) { return IntToStr(value); }

int TIntProperty::TextToValue(const std::string& text) { return StrToInt(text); }

void TIntProperty::ResetMinimum() { SetMinValue(-2147483647); }

void TIntProperty::ResetMaximum() { SetMaxValue(2147483647); }

TDoubleProperty::TDoubleProperty() {
  ResetMinimum();
  ResetMaximum();
}

std::string TDoubleProperty::GetDisplayValue() {
  // Rounds the number itself, not its text; GetValue stays the form with full digits.
  return DisplayDigits > 0 ? FloatToStrDigits(GetFunction(), DisplayDigits) : GetValue();
}

std::string TDoubleProperty::ValueToText(const double& value) { return FloatToStr(value); }

double TDoubleProperty::TextToValue(const std::string& text) { return StrToFloat(text); }

void TDoubleProperty::ResetMinimum() { SetMinValue(-1.7e308); }

void TDoubleProperty::ResetMaximum() { SetMaxValue(1.7e308); }

std::string TAnsiStringProperty::ValueToText(const std::string& value) { return value; }

std::string TAnsiStringProperty::TextToValue(const std::string& text) { return text; }

TBooleanProperty::TBooleanProperty() { Values = {"false", "true"}; }

std::string TBooleanProperty::ValueToText(const bool& value) { return value ? "true" : "false"; }

// Never fails: "True" or an empty text reads as false, so such an edit turns a true value off.
bool TBooleanProperty::TextToValue(const std::string& text) { return text == "true"; }

}  // namespace nv
