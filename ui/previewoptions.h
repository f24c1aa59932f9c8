#pragma once
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QRadioButton;

namespace nv {

// The small dialog that chooses the X and Y modes of a curve preview: two
// groups of two radio buttons (first and second mode) and an optional Auto
// check box. A click on a radio button, or ticking Auto, closes it with OK.
class TPreviewOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPreviewOptionsForm(QWidget* parent = nullptr);

  // Lines: the first radio button's caption, the second's, and optionally the group's.
  void SetXAxisCaptions(const QString& lines);
  void SetYAxisCaptions(const QString& lines);
  // 0 checks the first radio button, any other value the second.
  void SetXAxisLogMode(int mode);
  void SetYAxisLogMode(int mode);
  int GetXAxisLogMode() const;
  int GetYAxisLogMode() const;
  // Shows or hides the Auto panel and sets its box to the same value.
  void ShowAutoOption(bool show);
  // Sets the Auto box while its panel is shown.
  void SetAutoMode(bool on);
  // True only while the panel is shown and its box checked.
  bool GetAutoMode() const;

  QWidget* AutoPanel;
  QCheckBox* AutoCheckBox;
  QGroupBox* XRadioGroup;
  QRadioButton* XLinearRadioButton;
  QRadioButton* XLogRadioButton;
  QGroupBox* YRadioGroup;
  QRadioButton* YLinearRadioButton;
  QRadioButton* YLogRadioButton;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void RadioClicked();
  void ShowHelp();
  // Whether the Auto panel is to be shown (it may not be visible yet before the dialog shows).
  bool FAutoShown = false;
};

}  // namespace nv
