#pragma once
#include <QAbstractTableModel>
#include <QPointer>

namespace nv {

class TDataSet;
class TField;

// Shows a data set in Qt item views: one row a record, one column a visible
// field, the header the field's display label. Selecting a row moves the data
// set's current record there; editing a cell puts the data set into edit state
// (when AutoEdit is on) and sets the field from the typed text.
class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDataSetModel(QObject* parent = nullptr);

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* dataSet);
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool autoEdit) { auto_edit_ = autoEdit; }
  // The field shown in a column (nullptr outside).
  TField* FieldOfColumn(int column) const;
  // Rebuilds the columns after fields were shown or hidden.
  void RefreshColumns();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void Reset();
  QPointer<TDataSet> data_set_;
  std::vector<int> columns_;  // field indexes of the visible fields
  bool auto_edit_ = true;
};

}  // namespace nv
