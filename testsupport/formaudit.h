#pragma once
// Checks a window as a user sees it at the application's default font: no
// label shows an "&" that is meant as a mnemonic, no text is wider than the
// label, edit, button, tab or grid cell that shows it, and no control is cut
// off by the widget it lies in. Each check writes a screenshot, so a failure
// can be looked at.
#include <string>
#include <vector>

class QWidget;

namespace nvtest {

// One fault: the widget (its object name, or its class and its parent's
// name), the text it shows, and what is wrong with it.
struct FormFault {
  std::string widget;
  std::string text;
  std::string what;
};

// The faults of the widgets of `root` that are shown now (a hidden page or
// widget is not looked at). `shot` names the screenshot written to
// ScreenshotDir()/forms/<shot>.png; empty writes none.
std::vector<FormFault> AuditForm(QWidget* root, const std::string& shot);

// One line a fault, for a test's failure message.
std::string Describe(const std::vector<FormFault>& faults);

}  // namespace nvtest
