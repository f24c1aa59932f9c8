#pragma once
// The dialog that picks two non-polarized data sets, one for the parallel and
// one for the perpendicular component, to be joined into a polarized data set.
// It only chooses and checks; the caller joins.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace nv {

class TDBActiveGrid;
class TTable;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

class TConvertToPolarDS : public QDialog {
  Q_OBJECT
 public:
  // dataSetID: the data set shown first.
  TConvertToPolarDS(TDBModule& module, QWidget* owner, int dataSetID);
  ~TConvertToPolarDS() override;

  TTable* DataSetsTable;
  TDBActiveGrid* DBActiveGrid1;
  QPushButton* SelectParBtn;
  QPushButton* SelectPerpBtn;
  QLineEdit* DSParEdit;
  QLineEdit* DSPerpEdit;
  QPushButton* OkButton;
  QPushButton* CancelBtn;

  void FormShow();
  void SelectParBtnClick();
  void SelectPerpBtnClick();
  // Closes unless a check of an OK close refuses.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SelectInto(QLineEdit* edit);

  int data_set_id_;
};

}  // namespace nv::halyard
