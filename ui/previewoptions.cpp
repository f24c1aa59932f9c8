/*
 * Builds and runs a small modal-style dialog that picks linear or logarithmic mode for two axes,
 * with an optional Auto choice. The caller sets captions, modes and the Auto option first, then
 * reads the modes back after the dialog closes. User clicks close it with OK, while changes made
 * by code must not, so the code blocks the check box's signals when it sets the box. Help contexts
 * are stored on the widgets and looked up from the focused one.
 */
#include "ui/previewoptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRadioButton>
#include <QVBoxLayout>

#include "syslib/hostservices.h"

namespace nv {

namespace {

constexpr char kHelpFile[] = "Comps.hlp";
constexpr int kHelpContext = 300;

// Kept as a dynamic property, which ShowHelp reads back under the same name.
void SetHelp(QWidget* w, int context) { w->setProperty("HelpContext", context); }

// Empty input keeps the present captions, and missing lines leave theirs alone: "A\nB" sets both
// buttons but not the title. The pattern tries \r\n first, so a Windows line end counts as one
// break; as two it would put an empty part between the captions and blank the second button.
void ApplyCaptions(const QString& lines, QGroupBox* group, QRadioButton* first, QRadioButton* second) {
  if (lines.isEmpty()) return;
  const QStringList parts = lines.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  if (parts.size() > 0) first->setText(parts[0]);
  if (parts.size() > 1) second->setText(parts[1]);
  if (parts.size() > 2) group->setTitle(parts[2]);
}

}  // namespace

TPreviewOptionsForm::TPreviewOptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PreviewOptionsForm"));
  setWindowTitle(QStringLiteral("Preview Options"));
  setMinimumWidth(200);
  // Requests the title bar button that event() answers with help.
  setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
  SetHelp(this, kHelpContext);
  auto* layout = new QVBoxLayout(this);

  AutoPanel = new QWidget(this);
  AutoPanel->setObjectName(QStringLiteral("AutoPanel"));
  auto* autoLayout = new QHBoxLayout(AutoPanel);
  autoLayout->setContentsMargins(4, 0, 4, 0);
  AutoCheckBox = new QCheckBox(QStringLiteral("Auto"), AutoPanel);
  AutoCheckBox->setObjectName(QStringLiteral("AutoCheckBox"));
  AutoCheckBox->setChecked(true);
  SetHelp(AutoCheckBox, 851);
  autoLayout->addWidget(AutoCheckBox);
  layout->addWidget(AutoPanel);

  auto group = [this, layout](const char* name, const QString& title, int help, QRadioButton*& linear,
                              QRadioButton*& log, const char* linearName, const char* logName) {
    auto* box = new QGroupBox(title, this);
    box->setObjectName(QLatin1String(name));
    SetHelp(box, help);
    auto* inner = new QVBoxLayout(box);
    linear = new QRadioButton(QStringLiteral("Linear"), box);
    linear->setObjectName(QLatin1String(linearName));
    linear->setChecked(true);
    log = new QRadioButton(QStringLiteral("Logarithmic"), box);
    log->setObjectName(QLatin1String(logName));
    for (QRadioButton* b : {linear, log}) {
      SetHelp(b, help);
      inner->addWidget(b);
      // Uses clicked, not toggled: setChecked does not emit it, so presetting a mode from code
      // cannot close the dialog. A click on the button already checked does emit it and confirms
      // the current mode.
      connect(b, &QRadioButton::clicked, this, &TPreviewOptionsForm::RadioClicked);
    }
    layout->addWidget(box);
    return box;
  };
  XRadioGroup = group("XRadioGroup", QStringLiteral("&X axis"), 852, XLinearRadioButton, XLogRadioButton,
                      "XLinearRadioButton", "XLogRadioButton");
  YRadioGroup = group("YRadioGroup", QStringLiteral("&Y axis"), 853, YLinearRadioButton, YLogRadioButton,
                      "YLinearRadioButton", "YLogRadioButton");

  connect(AutoCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (on && isVisible()) accept();
  });
  ShowAutoOption(false);
}

void TPreviewOptionsForm::SetXAxisCaptions(const QString& lines) {
  ApplyCaptions(lines, XRadioGroup, XLinearRadioButton, XLogRadioButton);
}

void TPreviewOptionsForm::SetYAxisCaptions(const QString& lines) {
  ApplyCaptions(lines, YRadioGroup, YLinearRadioButton, YLogRadioButton);
}

void TPreviewOptionsForm::SetXAxisLogMode(int mode) {
  (mode == 0 ? XLinearRadioButton : XLogRadioButton)->setChecked(true);
}

void TPreviewOptionsForm::SetYAxisLogMode(int mode) {
  (mode == 0 ? YLinearRadioButton : YLogRadioButton)->setChecked(true);
}

// Any nonzero mode reads back as 1: setting 2 checks the second button, which returns 1 here.
int TPreviewOptionsForm::GetXAxisLogMode() const { return XLogRadioButton->isChecked() ? 1 : 0; }

int TPreviewOptionsForm::GetYAxisLogMode() const { return YLogRadioButton->isChecked() ? 1 : 0; }

void TPreviewOptionsForm::ShowAutoOption(bool show) {
  FAutoShown = show;
  AutoPanel->setVisible(show);
  // Without the blocker, showing the option on a visible dialog would tick the box and so accept
  // the dialog.
  const QSignalBlocker block(AutoCheckBox);
  AutoCheckBox->setChecked(show);
}

void TPreviewOptionsForm::SetAutoMode(bool on) {
  if (!FAutoShown) return;
  const QSignalBlocker block(AutoCheckBox);
  AutoCheckBox->setChecked(on);
}

bool TPreviewOptionsForm::GetAutoMode() const { return FAutoShown && AutoCheckBox->isChecked(); }

// A picked mode overrides Auto, so the box is cleared before accept and GetAutoMode then returns
// false.
void TPreviewOptionsForm::RadioClicked() {
  if (FAutoShown) {
    const QSignalBlocker block(AutoCheckBox);
    AutoCheckBox->setChecked(false);
  }
  accept();
}

// The height depends on the Auto panel and the X group only: without Auto but with the X group it
// is 235, with neither it stays 104. isHidden reports explicit hiding, whether or not the dialog
// itself is on screen yet.
void TPreviewOptionsForm::showEvent(QShowEvent* event) {
  // The designed heights of the four arrangements.
  const bool x = !XRadioGroup->isHidden();
  int height = 104;
  if (FAutoShown && x)
    height = 274;
  else if (FAutoShown)
    height = 174;
  else if (x)
    height = 235;
  setFixedHeight(height);
  QDialog::showEvent(event);
}

// Climbs from the focused widget to the nearest ancestor with a context: focus on an X radio
// button gives 852. With no focus, or none found below the dialog, the general topic 300 is used.
void TPreviewOptionsForm::ShowHelp() {
  int context = kHelpContext;
  for (QWidget* w = focusWidget(); w != nullptr && w != this; w = w->parentWidget()) {
    const QVariant v = w->property("HelpContext");
    if (v.isValid()) {
      context = v.toInt();
      break;
    }
  }
  Host().ShowHelp(kHelpFile, context);
}

void TPreviewOptionsForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    ShowHelp();
    // Accepting the key stops it from travelling on to the parent widget.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TPreviewOptionsForm::event(QEvent* event) {
  // The title bar's help button opens the dialog's topic.
  if (event->type() == QEvent::EnterWhatsThisMode) {
    Host().ShowHelp(kHelpFile, kHelpContext);
    return true;
  }
  return QDialog::event(event);
}

}  // namespace nv
