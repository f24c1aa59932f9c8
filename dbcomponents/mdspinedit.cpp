/*
 * Steps an integer by multiplying and dividing, filters the keys typed and applies the bounds on
 * leaving the field. Buttons and arrow keys come in through stepBy, which calls UpClick or
 * DownClick once per step; these do not apply MinValue and MaxValue, which wait for focusOutEvent.
 */
#include "dbcomponents/mdspinedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <climits>

#include "syslib/numtext.h"

namespace nv {

TMDSpinEdit::TMDSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setObjectName(QStringLiteral("MDSpinEdit"));
  // The bounds are enforced on leaving, not while typing.
  setRange(INT_MIN, INT_MAX);
}

int TMDSpinEdit::CheckValue(int value) const {
  if (max_value_ == min_value_) return value;
  if (value < min_value_) return min_value_;
  if (value > max_value_) return max_value_;
  return value;
}

void TMDSpinEdit::UpClick() {
  if (isReadOnly()) {
    QApplication::beep();
    return;
  }
  // The product is taken in 64 bits and limited to int: 2000000000 times 10 gives INT_MAX instead
  // of overflowing.
  const long long product = static_cast<long long>(value()) * increment_;
  setValue(static_cast<int>(std::clamp<long long>(product, INT_MIN, INT_MAX)));
}

void TMDSpinEdit::DownClick() {
  if (isReadOnly() || increment_ == 0) {
    QApplication::beep();
    return;
  }
  // Integer division drops the remainder: with increment 10, 35 goes down to 3, and up again gives
  // 30.
  setValue(value() / increment_);
}

void TMDSpinEdit::stepBy(int steps) {
  for (; steps > 0; --steps) UpClick();
  for (; steps < 0; ++steps) DownClick();
}

bool TMDSpinEdit::IsValidChar(QChar c) const {
  const char16_t code = c.unicode();
  const QChar separator = QLatin1Char(FormatSettings.DecimalSeparator);
  // Control characters pass so that editing keys such as backspace reach the spin box; code 13 is
  // Enter.
  bool valid = c == separator || c == QLatin1Char('+') || c == QLatin1Char('-') || c.isDigit() ||
               (code < 32 && code != 13);
  if (valid && !editor_enabled_ && (code >= 32 || code == 8 || code == 46)) valid = false;
  return valid;
}

void TMDSpinEdit::keyPressEvent(QKeyEvent* event) {
  // Enter is accepted here, so it does not travel on to the dialog and press its default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  const QString text = event->text();
  // Keys without text, such as the arrows, skip the check and go to the base class.
  if (!text.isEmpty() && !IsValidChar(text[0])) {
    QApplication::beep();
    event->accept();
    return;
  }
  QSpinBox::keyPressEvent(event);
}

void TMDSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Read before the base handler runs, because that may put a number back into an empty field.
  const bool empty = lineEdit()->text().trimmed().isEmpty();
  QSpinBox::focusOutEvent(event);
  if (empty)
    setValue(min_value_);
  else if (CheckValue(value()) != value())
    setValue(CheckValue(value()));
}

}  // namespace nv
