/*
 * Keeps columns_, a list of the indexes of the visible fields, and answers the view by looking up
 * the field for a column and the value for a row in the data set. SetDataSet wires the data set's
 * signals to the model, so row changes reach the view as insert, remove or change notices, and a
 * reset of the rows rebuilds everything through Reset. The list is a snapshot: after a field is
 * shown or hidden it stays as it was until Reset runs, directly or through RefreshColumns.
 */
#include "platform/datasetmodel.h"

#include "platform/dataset.h"

namespace nv {

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

void TDataSetModel::SetDataSet(TDataSet* dataSet) {
  if (data_set_ == dataSet) return;
  // Drops the lambdas below too, because they are connected with this as their context. Without it
  // the old data set would go on driving the model.
  if (data_set_) disconnect(data_set_, nullptr, this, nullptr);
  data_set_ = dataSet;
  if (data_set_) {
    connect(data_set_, &TDataSet::RowsReset, this, &TDataSetModel::Reset);
    connect(data_set_, &TDataSet::RowChanged, this, [this](int row) {
      if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(data_set_, &TDataSet::RowAboutToBeInserted, this, [this](int row) {
      // Without visible columns rowCount is 0, so a row notice would contradict the model's size.
      // The begin and end handlers test the same condition to stay paired.
      if (!columns_.empty()) beginInsertRows(QModelIndex(), row, row);
    });
    connect(data_set_, &TDataSet::RowInserted, this, [this](int) {
      if (!columns_.empty()) endInsertRows();
    });
    connect(data_set_, &TDataSet::RowAboutToBeRemoved, this, [this](int row) {
      if (!columns_.empty()) beginRemoveRows(QModelIndex(), row, row);
    });
    connect(data_set_, &TDataSet::RowRemoved, this, [this](int) {
      if (!columns_.empty()) endRemoveRows();
    });
    // The QPointer is already null when destroyed is emitted, so Reset leaves an empty model.
    connect(data_set_, &TDataSet::destroyed, this, &TDataSetModel::Reset);
  }
  Reset();
}

void TDataSetModel::Reset() {
  beginResetModel();
  columns_.clear();
  if (data_set_)
    for (const TField* f : data_set_->Fields())
      if (f->Visible()) columns_.push_back(f->Index());
  endResetModel();
}

void TDataSetModel::RefreshColumns() { Reset(); }

TField* TDataSetModel::FieldOfColumn(int column) const {
  if (!data_set_ || column < 0 || column >= static_cast<int>(columns_.size())) return nullptr;
  const int index = columns_[column];
  // columns_ can be older than the data set's field list, hence the second bound.
  return index < data_set_->FieldCount() ? data_set_->Fields()[index] : nullptr;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !data_set_ || columns_.empty()) return 0;
  return data_set_->RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  TField* field = FieldOfColumn(index.column());
  if (!field || index.row() >= rowCount()) return {};
  TDataSet* ds = data_set_;
  if (role == Qt::TextAlignmentRole) {
    // A zero alignment falls back to the field's kind; Booleans count as numeric and go right.
    if (field->Alignment()) return static_cast<int>(field->Alignment());
    return static_cast<int>((IsNumericType(field->DataType()) ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const QVariant value = ds->ValueAt(index.row(), field->Index());
  return role == Qt::EditRole ? value : QVariant(field->DisplayTextOf(value));
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TField* field = FieldOfColumn(index.column());
  if (!field || role != Qt::EditRole || field->ReadOnly()) return false;
  TDataSet* ds = data_set_;
  // Edit and SetAsString take no row, so the edited row has to be current first.
  ds->SetCurrentRow(index.row());
  if (ds->State() == TDataSetState::Browse) {
    if (!auto_edit_) return false;
    ds->Edit();
  }
  field->SetAsString(value.toString());
  return true;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    const TField* field = FieldOfColumn(section);
    return field ? field->DisplayLabel() : QVariant();
  }
  return section + 1;
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  const TField* field = FieldOfColumn(index.column());
  if (field && data_set_ && data_set_->CanModify() && !field->ReadOnly()) f |= Qt::ItemIsEditable;
  return f;
}

}  // namespace nv
