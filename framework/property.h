#pragma once
#include <cassert>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace nv {

// A named value of an analysis object that the property grid shows and edits as
// text. The owner creates the property, binds it to a variable or to getter and
// setter functions, chooses the editor and lists it in its Properties or
// ParameterProperties. A property never owns what its closures or pointers refer
// to: the owning object outlives its properties.
class TProperty {
 public:
  TProperty();
  virtual ~TProperty();
  TProperty(const TProperty&) = delete;
  TProperty& operator=(const TProperty&) = delete;

  // A change of this property changes the owner's structure (its information
  // tree); StructureChanged is raised after every accepted change.
  bool ChangesStructure = false;
  bool StructureChanged = false;
  // A change changes other properties' values or presence; raises PropertiesChanged.
  bool ChangesProperties = false;
  bool PropertiesChanged = false;
  // A change changes the owner's fit parameters; raises ParametersChanged.
  bool ChangesParameters = false;
  bool ParametersChanged = false;
  // Fired after every accepted change (owners usually bind their Invalidate).
  std::function<void()> OnChange;
  // Decides whether the grid may edit the value; DefaultReadOnlyFunction after
  // construction.
  std::function<bool()> ReadOnlyFunction;
  // Choices offered by the list editors.
  std::vector<std::string> Values;
  // How the grid edits the value: 0 free text, 1 list of Values or any text,
  // 2 list of Values only, 3 read-only text with a button that runs
  // RunAdvancedEditor.
  std::uint8_t EditorKind = 0;
  // Fired by RunAdvancedEditor when the editor accepted (returned 1).
  std::function<void()> OnAdvancedEditorDone;
  // Own name; "Unknown" after construction.
  std::string Name = "Unknown";
  // The text shown as the name: Name unless redirected.
  const std::string* NameSource = &Name;
  // Own read-only flag.
  bool ReadOnly = false;
  // The flag DefaultReadOnlyFunction reads: ReadOnly unless redirected; null when
  // a function decides.
  const bool* ReadOnlySource = &ReadOnly;
  // Opens the property's own editor (a modal dialog); returns the modal result,
  // 1 meaning accepted.
  std::function<int()> RunAdvancedEditorFunction;

  // The value as text.
  virtual std::string GetValue() = 0;
  // Significant digits the property grid shows a number with; 0 shows the value
  // text. Display only: GetValue and the owner's value keep every digit.
  int DisplayDigits = 0;
  // The value as the property grid shows it.
  virtual std::string GetDisplayValue() { return GetValue(); }
  // Base: fires OnChange and returns true. The typed classes call it after they
  // stored a new value; they return false when the text was refused.
  virtual bool SetValue(const std::string& text);

  std::string GetName() const { return *NameSource; }
  // Stores the name and shows it.
  void SetName(const std::string& name);
  // Shows another object's text as the name, always its current content.
  void SetName(const std::string* source);
  // Stores the flag, reads it and goes back to DefaultReadOnlyFunction.
  void SetReadOnly(bool readOnly);
  // Follows another flag (e.g. a fit parameter's Linked) through
  // DefaultReadOnlyFunction.
  void SetReadOnly(const bool* source);
  // Lets a function decide; the flag pointers are no longer consulted.
  void SetReadOnly(std::function<bool()> function);
  template <typename F>
  requires std::is_invocable_r_v<bool, F&>
  void SetReadOnly(F function) { SetReadOnly(std::function<bool()>(std::move(function))); }
  bool DefaultReadOnlyFunction() const { return ReadOnlySource != nullptr && *ReadOnlySource; }
  // True when the grid may not edit the value.
  bool IsReadOnly() const { return ReadOnlyFunction ? ReadOnlyFunction() : DefaultReadOnlyFunction(); }
  void SetRunAdvancedEditorFunction(std::function<int()> function);
  // Runs the advanced editor and returns its modal result; on 1 also fires
  // OnAdvancedEditorDone. Without an editor function it returns 2 (cancel).
  int RunAdvancedEditor();

 protected:
  // Raises the request flags of the capabilities the property has.
  void RaiseRequestFlags();
  // The application's standard error display for a refused edit.
  static void ShowError(const std::exception& error);
  // The warning box for a value outside the bounds.
  static void ShowRangeWarning(const std::string& lo, const std::string& hi);
};

// A property of value type T, read through GetFunction and stored through
// SetFunction, which BindVariable or BindFunctions set.
template <typename T>
class TPropertyTemplate : public TProperty {
 public:
  std::function<T()> GetFunction;
  std::function<void(T)> SetFunction;
  // The owner's variable when bound to one, else null.
  T* Variable = nullptr;

  virtual std::string ValueToText(const T& value) = 0;
  // Raises a conversion error (an exception) for text it cannot read.
  virtual T TextToValue(const std::string& text) = 0;

  std::string GetValue() override {
    assert(GetFunction);
    return ValueToText(GetFunction());
  }

  // An unchanged value returns true and does nothing. Otherwise stores through
  // SetFunction, fires OnChange and raises the request flags. A conversion error
  // reaches the caller; a setter that throws is shown and gives false.
  bool SetValue(const std::string& text) override {
    const T value = TextToValue(text);
    assert(GetFunction && SetFunction);
    if (value == GetFunction()) return true;
    try {
      SetFunction(value);
      TProperty::SetValue(text);
    } catch (const std::exception& e) {
      ShowError(e);
      return false;
    }
    RaiseRequestFlags();
    return true;
  }

  void BindVariable(T* variable) {
    Variable = variable;
    GetFunction = [variable] { return *variable; };
    SetFunction = [variable](T value) { *variable = value; };
  }
  // Reads the variable; the owner's setter stores and reacts.
  void BindVariable(T* variable, std::function<void(T)> setter) {
    Variable = variable;
    GetFunction = [variable] { return *variable; };
    SetFunction = std::move(setter);
  }
  void BindFunctions(std::function<void(T)> setter, std::function<T()> getter) {
    Variable = nullptr;
    SetFunction = std::move(setter);
    GetFunction = std::move(getter);
  }
};

// A property whose value must lie between two bounds (both inclusive).
template <typename T>
class TBoundedPropertyTemplate : public TPropertyTemplate<T> {
 public:
  TBoundedPropertyTemplate() {
    MinFunction = [this] { return *MinSource; };
    MaxFunction = [this] { return *MaxSource; };
  }

  std::function<T()> MinFunction;
  std::function<T()> MaxFunction;
  T MinValue{};
  T MaxValue{};
  const T* MinSource = &MinValue;
  const T* MaxSource = &MaxValue;

  virtual void ResetMinimum() = 0;
  virtual void ResetMaximum() = 0;

  void SetMinValue(T value) {
    MinValue = value;
    MinSource = &MinValue;
    MinFunction = [this] { return *MinSource; };
  }
  void SetMaxValue(T value) {
    MaxValue = value;
    MaxSource = &MaxValue;
    MaxFunction = [this] { return *MaxSource; };
  }
  // The bound follows an owner's variable (e.g. a fit parameter's margin).
  void SetMinVariable(const T* variable) {
    MinSource = variable;
    MinFunction = [this] { return *MinSource; };
  }
  void SetMaxVariable(const T* variable) {
    MaxSource = variable;
    MaxFunction = [this] { return *MaxSource; };
  }
  void SetMaxFunction(std::function<T()> function) { MaxFunction = std::move(function); }

  // An unchanged value returns true and does nothing. A value outside the bounds
  // shows the range warning and gives false. Any error (text that does not
  // convert, a setter that refuses) is shown and gives false; nothing is stored
  // and no flag is raised then.
  bool SetValue(const std::string& text) override {
    try {
      const T value = this->TextToValue(text);
      assert(this->GetFunction && this->SetFunction);
      if (value == this->GetFunction()) return true;
      const T lo = MinFunction();
      const T hi = MaxFunction();
      if (!(lo <= value && value <= hi)) {
        TProperty::ShowRangeWarning(this->ValueToText(lo), this->ValueToText(hi));
        return false;
      }
      this->SetFunction(value);
      TProperty::SetValue(text);
    } catch (const std::exception& e) {
      TProperty::ShowError(e);
      return false;
    }
    this->RaiseRequestFlags();
    return true;
  }
};

// Signed 32-bit integer; decimal text. Bounds -2147483647 to 2147483647 after
// construction.
class TIntProperty : public TBoundedPropertyTemplate<int> {
 public:
  TIntProperty();
  std::string ValueToText(const int& value) override;
  int TextToValue(const std::string& text) override;
  void ResetMinimum() override;
  void ResetMaximum() override;
};

// 64-bit float shown and read in the user's number form (locale decimal
// separator, up to 15 significant digits). Bounds -1.7e308 to 1.7e308 after
// construction.
class TDoubleProperty : public TBoundedPropertyTemplate<double> {
 public:
  TDoubleProperty();
  std::string GetDisplayValue() override;
  std::string ValueToText(const double& value) override;
  double TextToValue(const std::string& text) override;
  void ResetMinimum() override;
  void ResetMaximum() override;
};

// Text, taken as it is; letter case counts for a change.
class TAnsiStringProperty : public TPropertyTemplate<std::string> {
 public:
  std::string ValueToText(const std::string& value) override;
  std::string TextToValue(const std::string& text) override;
};

// Flag shown as "true"/"false"; only the exact text "true" reads as true.
// Values holds "false" and "true".
class TBooleanProperty : public TPropertyTemplate<bool> {
 public:
  TBooleanProperty();
  std::string ValueToText(const bool& value) override;
  bool TextToValue(const std::string& text) override;
};

}  // namespace nv
