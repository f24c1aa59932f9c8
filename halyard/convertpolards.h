#pragma once
// The dialog that picks two non-polarized data sets, one for the parallel and
// one for the perpendicular component, to be joined into a polarized data set.
// It only chooses and checks; the caller joins.
#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "measurementdb/measurementrepository.h"

class QLineEdit;
class QPushButton;
class QTableView;

namespace nv::halyard {

class TDBModule;

// Data sets as rows to pick from: ID, name, date, polarization, group, type.
class TDataSetPickModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDataSetPickModel(QObject* parent = nullptr);

  void SetRows(std::vector<TDataSetSummary> rows);
  const std::vector<TDataSetSummary>& Rows() const { return rows_; }
  // The row of a data set, -1 when it is not listed.
  int RowOf(int dataSetID) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<TDataSetSummary> rows_;
};

class TConvertToPolarDS : public QDialog {
  Q_OBJECT
 public:
  // dataSetID: the data set shown first.
  TConvertToPolarDS(TDBModule& module, QWidget* owner, int dataSetID);
  ~TConvertToPolarDS() override;

  // The non-polarized data sets, read when the dialog shows.
  TDataSetPickModel* DataSets;
  QTableView* DataSetsView;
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

  TDBModule& module_;
  int data_set_id_;
  bool loaded_ = false;
};

}  // namespace nv::halyard
