#pragma once
#include <QDialog>

class QLabel;

namespace nv {

// The About box: product name, the program's file version, credits.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  QLabel* VersionLabel;

 protected:
  void showEvent(QShowEvent* event) override;
};

// "version M.m" of a program file (-1 for a part that cannot be read).
QString VersionText(const std::string& programFile);

}  // namespace nv
