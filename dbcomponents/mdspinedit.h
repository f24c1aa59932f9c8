#pragma once
#include <QSpinBox>

namespace nv {

// A spin edit whose buttons multiply and divide the value by Increment, and
// which brings an out-of-range value back into MinValue..MaxValue when it loses
// the focus (no bounds when the two are equal). While the user types, any
// integer is taken.
class TMDSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TMDSpinEdit(QWidget* parent = nullptr);

  int MinValue() const { return min_value_; }
  void SetMinValue(int value) { min_value_ = value; }
  int MaxValue() const { return max_value_; }
  void SetMaxValue(int value) { max_value_ = value; }
  int Increment() const { return increment_; }
  void SetIncrement(int value) { increment_ = value; }
  int Value() const { return value(); }
  void SetValue(int value) { setValue(value); }
  bool EditorEnabled() const { return editor_enabled_; }
  void SetEditorEnabled(bool enabled) { editor_enabled_ = enabled; }
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

  // The value brought into MinValue..MaxValue (unchanged when they are equal).
  int CheckValue(int value) const;
  void UpClick();
  void DownClick();
  // Digits, signs, the locale's decimal separator and control characters other
  // than Enter; with the editor disabled no printable character, backspace or
  // delete.
  bool IsValidChar(QChar c) const;

  void stepBy(int steps) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

 private:
  int min_value_ = 0;
  int max_value_ = 100;
  int increment_ = 1;
  bool editor_enabled_ = true;
};

}  // namespace nv
