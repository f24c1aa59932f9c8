#pragma once
#include <QDialog>
#include <QListWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace nv {

class TRatioConstraint;
class TRCConfigDlgForm;

// A list box of the dialog: items are dragged (after the mouse moved) to another
// list box of the dialog, which appends the source's selected item.
class TRatioListBox : public QListWidget {
  Q_OBJECT
 public:
  TRatioListBox(TRCConfigDlgForm* form, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TRCConfigDlgForm* form_;
  QPoint press_;
  bool pressed_ = false;
};

// "Ratio constraint configuration ": the parameters not in any sum, the four
// sums, the operation and the right-hand value. OK writes everything back at
// once, after the number was read; nothing is changed otherwise.
class TRCConfigDlgForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRCConfigDlgForm(TRatioConstraint* constraint, QWidget* parent = nullptr);

  TRatioListBox* ParametersListBox;
  QComboBox* OperationComboBox;
  QLineEdit* NumberEdit;
  TRatioListBox* ListBoxes[4];
  QPushButton* OkBtn;
  QPushButton* CancelButton;
  QPushButton* HelpBtn;

  // Fills the boxes from the constraint.
  void Setup();
  // A drop is accepted from another list box of this dialog.
  bool ListBoxDragOver(QObject* target, QObject* source) const;
  // Moves the source's selected item to the end of the target; false (and
  // nothing moved) when no item of the source is selected.
  bool ListBoxDragDrop(QListWidget* target, QListWidget* source);

 public slots:
  void OkBtnClick();

 private:
  TRatioConstraint* constraint_;
};

}  // namespace nv
