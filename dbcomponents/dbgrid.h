#pragma once
#include <QPointer>
#include <QTableView>
#include <functional>
#include <vector>

#include "dbcomponents/datasource.h"
#include "platform/datasetmodel.h"

namespace nv {

class TDataSet;
class TDataSource;
class TField;

// One column a grid shows: the field it reads, its title and width, and whether
// it is shown.
struct TDBGridColumn {
  QString FieldName;
  QString Title;  // empty: the field's display label
  int Width = 0;  // pixels; 0 leaves the view's width
  bool Visible = true;
};

// The columns of a grid. Until the owner adds columns, the collection holds
// default columns, one for each visible field of the open data set, which the
// owner can show and hide; once it adds one, the grid shows exactly the visible
// added columns, in their order.
class TDBGridColumns {
 public:
  // True while the columns are the default ones made from the fields.
  bool IsDefault() const { return default_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const TDBGridColumn& Item(int index) const { return items_.at(static_cast<size_t>(index)); }
  void Add(const QString& fieldName, const QString& title = QString(), int width = 0);
  void Clear();
  void SetVisible(int index, bool visible);
  void SetTitle(int index, const QString& title);
  void SetWidth(int index, int width);
  // The column showing a field (any letter case), or -1.
  int IndexOfField(const QString& fieldName) const;

 private:
  friend class TDBGrid;
  // Remakes default columns from the field names, keeping hidden ones hidden.
  void SetDefaults(const QStringList& fieldNames);
  std::vector<TDBGridColumn> items_;
  bool default_ = true;
  std::function<void()> changed_;
};

// A data-aware grid: a table view over a data set whose current row follows the
// data set's current record and moves it. The rows are read from the data set's
// buffer as they are painted; no widget is made per row.
class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);

  TDataSet* DataSet() const { return model_->DataSet(); }
  void SetDataSet(TDataSet* dataSet);
  // Binds the grid to a source: its cursor, and its automatic-edit flag, which the
  // grid follows.
  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const { return source_; }
  TDataSetModel* Model() const { return model_; }
  TDBGridColumns& Columns() { return columns_; }

  // The selected column (the one of the current cell, kept while the data set is
  // empty); -1 when the grid shows no column.
  int SelectedIndex() const;
  // The field of the selected column; nullptr when there is none.
  TField* SelectedField() const;
  // Makes the column of a field the selected one (nothing when it is not shown).
  void SetSelectedField(const QString& fieldName);

  // Options of the grid.
  bool Editing() const { return editing_; }
  void SetEditing(bool editing);
  bool RowSelect() const { return selectionBehavior() == QAbstractItemView::SelectRows; }
  void SetRowSelect(bool rowSelect);
  bool MultiSelect() const { return selectionMode() == QAbstractItemView::MultiSelection; }
  void SetMultiSelect(bool multiSelect);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool readOnly);
  bool CancelOnExit() const { return cancel_on_exit_; }
  void SetCancelOnExit(bool cancel) { cancel_on_exit_ = cancel; }

  // The rows selected in multi-select mode (data set row numbers, ascending).
  std::vector<int> SelectedRows() const;
  void SelectCurrentRow();
  void ClearSelectedRows();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QPointer<TDataSource> source_;
  void ApplyColumns();
  void FollowDataSet();
  void UpdateTriggers();
  int ModelColumnOfField(const QString& fieldName) const;

  TDataSetModel* model_;
  TDBGridColumns columns_;
  int selected_column_ = 0;  // model column
  bool editing_ = true;
  bool read_only_ = false;
  bool cancel_on_exit_ = false;
  bool following_ = false;
};

}  // namespace nv
