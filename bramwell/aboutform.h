#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace nv {

// The analysis program's About box: its name and the version of its program file.
class TAboutDBForm : public QDialog {
  Q_OBJECT

 public:
  // programFile: the file whose version is shown (the running program by default).
  explicit TAboutDBForm(QWidget* parent = nullptr, const QString& programFile = QString());
  QLabel* ProductName;
  QLabel* Version;
  QPushButton* OkBtn;
};

}  // namespace nv
