/*
 * Shows a data set in a table view and keeps the view's current cell and the data set's current
 * row in step, in both directions. A row change in the data set arrives through FollowDataSet, a
 * move in the view through currentChanged, and the shared flag following_ stops one from setting
 * off the other. ApplyColumns lays the column collection over the model's columns, on a model
 * reset and when the collection reports a change through its callback. It hides and moves header
 * sections and leaves the model's order alone, so model columns and visual positions are different
 * numbers.
 */
#include "dbcomponents/dbgrid.h"

#include "dbcomponents/datasource.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "platform/dataset.h"
#include "syslib/scopeguard.h"

namespace nv {

void TDBGridColumns::Add(const QString& fieldName, const QString& title, int width) {
  // The first added column replaces the default set: with defaults A, B and C, adding B leaves B
  // alone. Later calls append.
  if (default_) {
    items_.clear();
    default_ = false;
  }
  items_.push_back({fieldName, title, width, true});
  if (changed_) changed_();
}

void TDBGridColumns::Clear() {
  items_.clear();
  // The emptied list also forgets which fields were hidden, so the defaults made next start out
  // visible.
  default_ = true;
  if (changed_) changed_();
}

void TDBGridColumns::SetVisible(int index, bool visible) {
  // at() throws std::out_of_range for a bad index, a negative one included since it turns into a
  // huge size_t; the callback then does not run.
  items_.at(static_cast<size_t>(index)).Visible = visible;
  if (changed_) changed_();
}

void TDBGridColumns::SetTitle(int index, const QString& title) {
  items_.at(static_cast<size_t>(index)).Title = title;
  if (changed_) changed_();
}

void TDBGridColumns::SetWidth(int index, int width) {
  items_.at(static_cast<size_t>(index)).Width = width;
  if (changed_) changed_();
}

// Does not call changed_: ApplyColumns calls this method and is itself run by that callback, so a
// call here would recurse without end.
void TDBGridColumns::SetDefaults(const QStringList& fieldNames) {
  std::vector<TDBGridColumn> items;
  for (const QString& name : fieldNames) {
    // The lookup reads the old items_, so the new list is built aside and moved in after the loop.
    // A field with no old entry starts visible.
    const int old = IndexOfField(name);
    items.push_back({name, QString(), 0, old < 0 || items_[static_cast<size_t>(old)].Visible});
  }
  items_ = std::move(items);
}

int TDBGridColumns::IndexOfField(const QString& fieldName) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

namespace {

// The data set model with the titles of the grid's columns.
class TDBGridModel : public TDataSetModel {
 public:
  // The grid passes the address of its columns_ member before that member is constructed, so the
  // pointer may be stored here but not read.
  TDBGridModel(const TDBGridColumns* columns, QObject* parent) : TDataSetModel(parent), columns_(columns) {}

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
      // The section is a model column, which stays the same when the header is reordered; the
      // title is therefore found by field name and not by position.
      if (const TField* field = FieldOfColumn(section)) {
        const int c = columns_->IndexOfField(field->FieldName());
        if (c >= 0 && !columns_->Item(c).Title.isEmpty()) return columns_->Item(c).Title;
      }
    }
    return TDataSetModel::headerData(section, orientation, role);
  }

 private:
  const TDBGridColumns* columns_;
};

}  // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(new TDBGridModel(&columns_, this)) {
  setModel(model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // One line a row: a value never breaks over two ("1." above "005E-2").
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  // Set after setModel, since the callback uses the model and the header. With no columns the
  // range is held at 0 to 0 instead of ending at -1.
  columns_.changed_ = [this] {
    ApplyColumns();
    model_->headerDataChanged(Qt::Horizontal, 0, std::max(0, model_->columnCount() - 1));
  };
  // Connected after setModel, so the view's own reset handling has already run and dropped the
  // current cell; FollowDataSet then puts it back. The columns come first because the target cell
  // depends on which are hidden.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    ApplyColumns();
    FollowDataSet();
  });
  UpdateTriggers();
}

void TDBGrid::SetDataSet(TDataSet* dataSet) {
  // Must come before the model is switched, because DataSet() reads the pointer from the model.
  // Connections with the model as receiver are not touched.
  if (DataSet()) disconnect(DataSet(), nullptr, this, nullptr);
  model_->SetDataSet(dataSet);
  if (dataSet) connect(dataSet, &TDataSet::CurrentRowChanged, this, [this](int) { FollowDataSet(); });
  FollowDataSet();
}

void TDBGrid::SetDataSource(TDataSource* source) {
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (!source) {
    SetDataSet(nullptr);
    return;
  }
  const auto follow = [this] {
    // The comparison avoids binding the same data set again when just the automatic-edit flag has
    // changed.
    if (DataSet() != source_->DataSet()) SetDataSet(source_->DataSet());
    model_->SetAutoEdit(source_->AutoEdit());
  };
  connect(source, &TDataSource::DataSetChanged, this, follow);
  connect(source, &TDataSource::AutoEditChanged, this, follow);
  // The signals report later changes, so the present state of the source is taken over here.
  follow();
}

int TDBGrid::ModelColumnOfField(const QString& fieldName) const {
  for (int c = 0; c < model_->columnCount(); ++c)
    if (const TField* f = model_->FieldOfColumn(c);
        f && f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
      return c;
  return -1;
}

void TDBGrid::ApplyColumns() {
  QHeaderView* header = horizontalHeader();
  const int count = model_->columnCount();
  // Default columns are remade from the model's fields on each pass, so they keep up with the
  // fields of the data set.
  if (columns_.IsDefault()) {
    QStringList names;
    for (int c = 0; c < count; ++c) names << model_->FieldOfColumn(c)->FieldName();
    columns_.SetDefaults(names);
  }
  for (int c = 0; c < count; ++c) {
    const TField* f = model_->FieldOfColumn(c);
    const int item = f ? columns_.IndexOfField(f->FieldName()) : -1;
    setColumnHidden(c, item < 0 || !columns_.Item(item).Visible);
    if (item >= 0 && columns_.Item(item).Width > 0) setColumnWidth(c, columns_.Item(item).Width);
  }
  // Places the columns from left to right; a section moved in from the right does not disturb
  // those already placed. With model columns A, B, C and items C, A, section C moves from 2 to 0,
  // giving C, A, B; A is then at 1 already, and B was hidden above. Items whose field the model
  // lacks take up no position.
  int visual = 0;
  for (int i = 0; i < columns_.Count(); ++i) {
    const int logical = ModelColumnOfField(columns_.Item(i).FieldName);
    if (logical < 0) continue;
    const int from = header->visualIndex(logical);
    if (from != visual) header->moveSection(from, visual);
    ++visual;
  }
}

// When the remembered column is hidden or out of range, the leftmost visible one is returned. The
// remembered number is not overwritten, so it counts again once that column is back.
int TDBGrid::SelectedIndex() const {
  const int count = model_->columnCount();
  if (count == 0) return -1;
  if (selected_column_ >= 0 && selected_column_ < count && !isColumnHidden(selected_column_))
    return selected_column_;
  for (int v = 0; v < count; ++v) {
    const int logical = horizontalHeader()->logicalIndex(v);
    if (!isColumnHidden(logical)) return logical;
  }
  return -1;
}

TField* TDBGrid::SelectedField() const { return model_->FieldOfColumn(SelectedIndex()); }

void TDBGrid::SetSelectedField(const QString& fieldName) {
  const int c = ModelColumnOfField(fieldName);
  if (c < 0) return;
  // Stored before the cursor is followed, so the choice holds even when there is no row to make
  // current.
  selected_column_ = c;
  FollowDataSet();
}

void TDBGrid::FollowDataSet() {
  TDataSet* ds = DataSet();
  // While following_ is set, the row change comes from this grid's own currentChanged, and the
  // view is already on the right cell.
  if (!ds || following_) return;
  const int row = ds->CurrentRow();
  const int column = SelectedIndex();
  if (row < 0 || column < 0 || row >= model_->rowCount()) return;
  const QModelIndex target = model_->index(row, column);
  if (currentIndex() == target) return;
  following_ = true;
  // In multi-select mode the current cell moves without touching the selection; otherwise the rows
  // picked so far would be lost as the cursor moves.
  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::NoUpdate;
  if (!MultiSelect())
    flags = QItemSelectionModel::ClearAndSelect |
            (RowSelect() ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
  selectionModel()->setCurrentIndex(target, flags);
  following_ = false;
  scrollTo(target);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // A reset or an emptied view gives an invalid index; leaving here keeps the selected column for
  // when rows return.
  if (!current.isValid()) return;
  selected_column_ = current.column();
  TDataSet* ds = DataSet();
  if (following_ || !ds || ds->CurrentRow() == current.row()) return;
  following_ = true;
  // The flag is cleared by a scope guard, so an exception from SetCurrentRow cannot leave the grid
  // deaf to the data set.
  const auto done = OnScopeExit([this] { following_ = false; });
  ds->SetCurrentRow(current.row());
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  // Focus passing to a cell editor stays inside the grid.
  const QWidget* focus = QApplication::focusWidget();
  if (focus && isAncestorOf(focus)) return;
  TDataSet* ds = DataSet();
  // Drops a new row in which nothing was changed when the user leaves the grid; a modified one
  // stays in insert.
  if (cancel_on_exit_ && ds && ds->State() == TDataSetState::Insert && !ds->Modified()) ds->Cancel();
}

// Cells open for editing when editing is on and read-only is off; both setters come through here,
// so their order does not matter.
void TDBGrid::UpdateTriggers() {
  setEditTriggers(editing_ && !read_only_
                      ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed
                      : QAbstractItemView::NoEditTriggers);
}

void TDBGrid::SetEditing(bool editing) {
  editing_ = editing;
  UpdateTriggers();
}

void TDBGrid::SetReadOnly(bool readOnly) {
  read_only_ = readOnly;
  UpdateTriggers();
}

void TDBGrid::SetRowSelect(bool rowSelect) {
  setSelectionBehavior(rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TDBGrid::SetMultiSelect(bool multiSelect) {
  setSelectionMode(multiSelect ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
}

std::vector<int> TDBGrid::SelectedRows() const {
  std::vector<int> rows;
  // selectedRows() gives rows selected across all columns, in no promised order, hence the sort.
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TDBGrid::SelectCurrentRow() {
  TDataSet* ds = DataSet();
  if (!ds || ds->CurrentRow() < 0) return;
  // Select without Clear adds the row to those already selected, and Rows widens it from column 0
  // to the full row.
  selectionModel()->select(model_->index(ds->CurrentRow(), 0),
                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TDBGrid::ClearSelectedRows() { selectionModel()->clearSelection(); }

}  // namespace nv
