#pragma once
#include <QDialog>

class QFrame;
class QPushButton;

namespace nv {

class TDBActiveGrid;

// The small window that lists and edits the external-parameter names of the
// measurements database (its PNames table, one column "Name"). The caller binds
// EPDBActiveGrid to the table, shows the window modally and frees it.
class TPNPickListForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPNPickListForm(QWidget* parent = nullptr);

  QFrame* Panel1;
  QPushButton* OKButton;
  TDBActiveGrid* EPDBActiveGrid;
};

}  // namespace nv
