#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

namespace nv {

// The window a database program shows while it opens its tables and makes its
// windows: a line of text over a bar from 0 to 100, centred on the screen.
class TLoadingBox : public QDialog {
  Q_OBJECT
 public:
  TLoadingBox(QWidget* parent, const QString& title, int startValue);
  QLabel* Label1;
  QProgressBar* ProgressBar1;
  // Moves the bar on by step, up to 100.
  void StepBy(int step);
  // Shows the window's current state at once.
  void UpdateNow();
};

}  // namespace nv
