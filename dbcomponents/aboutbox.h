#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace nv {

// What an about box of the database programs shows.
struct TAboutText {
  QString title;      // the window's title
  QString product;    // the product name, in bold
  QString version;    // "version M.m (build r)"
  QString purpose;    // one line under the version; none when empty
  QString okName;     // objectName of the OK button
  QString okCaption;  // its caption
  QString notes;      // a read-only text without border below; none when empty
};

// "version M.m (build r)" of a program file (the running program's own when
// none is given); -1 for a part the file does not carry.
QString FileVersionText(const QString& programFile = QString());

// The about box the database programs share: an icon beside the product name,
// its version and purpose, the notes, and an OK button. The programs' about
// classes give it their texts.
class TDBAboutBox : public QDialog {
  Q_OBJECT
 public:
  TDBAboutBox(QWidget* parent, const TAboutText& text);
  QLabel* ProductName;
  QLabel* Version;
  QPushButton* OkBtn;
};

}  // namespace nv
