/*
 * Extends QTableWidget into a text grid with title rows and columns, check boxes, images, sorting
 * and an empty state. The owner steers it through callbacks that choose editors, validate text and
 * refuse selection or editing. The delegate creates an editor, records it in the grid and asks
 * Validate before writing; HideEditor commits an open editor before a mouse press or loss of focus
 * goes on. Check marks and images live in item data, so sorting moves them with the items, while
 * hidden rows, selection and current cell are carried over separately. A second view on the same
 * model keeps the titles visible while scrolling.
 */
#include "dbcomponents/brillstringgrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <numeric>

#include "syslib/numtext.h"
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace nv {

namespace {

// The line edit with a "..." button of the edit-button editor.
class TEditBtnEditor : public QWidget {
 public:
  explicit TEditBtnEditor(QWidget* parent)
      : QWidget(parent), Edit(new QLineEdit(this)), Button(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Button->setText(QStringLiteral("..."));
    layout->addWidget(Edit);
    layout->addWidget(Button);
    // Focus given to the editor goes on to the line edit, so typing works at once; the filled
    // background below keeps the cell's own text from showing through.
    setFocusProxy(Edit);
    setAutoFillBackground(true);
  }
  QLineEdit* Edit;
  QToolButton* Button;
};

// TEditBtnEditor declares no Q_OBJECT, so it needs dynamic_cast where the Qt classes use
// qobject_cast. An editor of another kind gives an empty text.
QString EditorText(QWidget* editor) {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit->text();
  if (auto* button = dynamic_cast<TEditBtnEditor*>(editor)) return button->Edit->text();
  return {};
}

}  // namespace

// Makes the cell editors the owner asks for and validates their values before
// they reach the cell.
class TBrillDelegate : public QStyledItemDelegate {
 public:
  explicit TBrillDelegate(TBrillStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    // Without a handler, or when the handler leaves kind alone, the cell gets the plain line edit
    // made in the last branch.
    TBrillStringGrid::TEditorKind kind = TBrillStringGrid::edNormal;
    QStringList items;
    if (grid_->OnGetEditorType) grid_->OnGetEditorType(grid_, index.column(), index.row(), kind, items);
    QWidget* editor = nullptr;
    if (kind == TBrillStringGrid::edComboList || kind == TBrillStringGrid::edComboEdit) {
      auto* combo = new QComboBox(parent);
      combo->setObjectName(QStringLiteral("ComboEditor"));
      combo->setEditable(kind == TBrillStringGrid::edComboEdit);
      // Typed texts are validated like items; they do not join the list.
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->addItems(items);
      editor = combo;
    } else if (kind == TBrillStringGrid::edEditBtn) {
      auto* box = new TEditBtnEditor(parent);
      box->setObjectName(QStringLiteral("EditBtnEditor"));
      const int col = index.column();
      const int row = index.row();
      TBrillStringGrid* grid = grid_;
      // With box as the context object the connection ends with the editor. The handler's value
      // goes back into the line edit, not into the cell, so it still passes validation when the
      // editor commits.
      QObject::connect(box->Button, &QToolButton::clicked, box, [grid, box, col, row] {
        QString value = box->Edit->text();
        if (grid->OnEllipsClick) grid->OnEllipsClick(grid, col, row, value);
        box->Edit->setText(value);
      });
      editor = box;
    } else {
      auto* edit = new QLineEdit(parent);
      edit->setObjectName(QStringLiteral("InplaceEdit"));
      edit->setFrame(false);
      editor = edit;
    }
    // The grid keeps the open editor and its cell here, because ValidateEditorInfo and HideEditor
    // work from these fields without being given an index.
    grid_->editor_ = editor;
    grid_->editor_kind_ = kind;
    grid_->editor_index_ = index;
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // findText gives -1 for a text that is not in the list, which leaves a fixed list without a
      // selection; an editable box then takes the text itself.
      combo->setCurrentIndex(combo->findText(text));
      if (combo->isEditable()) combo->setCurrentText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      edit->setText(text);
    } else if (auto* box = dynamic_cast<TEditBtnEditor*>(editor)) {
      box->Edit->setText(text);
    }
  }

  // The style option the grid paints a cell with (check box and image included).
  QStyleOptionViewItem Option(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.rect = grid_->visualRect(index);
    option.widget = grid_;
    option.font = grid_->font();
    option.fontMetrics = grid_->fontMetrics();
    // Fills in text, check mark and image from the item's data. AutoSizeColumn and CheckBoxRect
    // measure with this option, so their results follow what is painted.
    initStyleOption(&option, index);
    return option;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    // The sort indicator: a small triangle at the right of the sorted title cell.
    if (index.row() != 0 || grid_->fixed_rows_ == 0 || index.column() != grid_->sort_column_) return;
    const QRect r = option.rect;
    // The size follows the row height: at 20 pixels h is 5, the base is 10 wide and starts 12 left
    // of the cell's right edge, and the tip lies 4 from the base. The minimum of 3 keeps it
    // visible in low rows.
    const int h = std::max(3, r.height() / 4);
    const int x = r.right() - 2 * h - 2;
    const int y = r.center().y();
    QPolygon triangle;
    if (grid_->sort_ascending_)
      triangle << QPoint(x, y + h / 2) << QPoint(x + 2 * h, y + h / 2) << QPoint(x + h, y - h / 2);
    else
      triangle << QPoint(x, y - h / 2) << QPoint(x + 2 * h, y - h / 2) << QPoint(x + h, y + h / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(QPalette::WindowText));
    painter->drawPolygon(triangle);
    painter->restore();
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // Refused text is handled by editor kind: an editable combo box goes back to the cell's text,
    // and a plain line edit writes selected_text_, the text noted when the cell became current. A
    // fixed list and the button editor leave the cell as it is.
    const QString text = EditorText(editor);
    if (grid_->Validate(index.column(), index.row(), text))
      model->setData(index, text, Qt::EditRole);
    else if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->isEditable())
      combo->setCurrentText(index.data(Qt::EditRole).toString());
    else if (qobject_cast<QLineEdit*>(editor))
      model->setData(index, grid_->selected_text_, Qt::EditRole);
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // The comparison keeps the destruction of an older editor from clearing the pointer to one
    // opened since.
    if (grid_->editor_ == editor) grid_->editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

 private:
  TBrillStringGrid* grid_;
};

TBrillStringGrid::TBrillStringGrid(QWidget* parent) : QTableWidget(parent) {
  setObjectName(QStringLiteral("BrillStringGrid"));
  setItemDelegate(new TBrillDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // A number is never broken over two lines ("1." above "005E-2"): a cell too
  // narrow for its text shows it cut, and the columns are sized to their texts.
  setWordWrap(false);
  setRowCount(2);
  setColumnCount(2);
  StyleFixedCells();
  // The title row pinned over the scrolled rows: a second view of the same
  // cells, scrolled to the top, as high as row 0.
  title_row_ = new QTableView(this);
  title_row_->setObjectName(QStringLiteral("PinnedTitleRow"));
  // Sharing the model means that texts, images and sort results appear in the pinned row without
  // being copied; just the geometry has to be kept in step.
  title_row_->setModel(model());
  // A delegate of its own: the grid's editors are no business of this view.
  title_row_->setItemDelegate(new TBrillDelegate(this));
  title_row_->setWordWrap(false);
  title_row_->horizontalHeader()->hide();
  title_row_->verticalHeader()->hide();
  title_row_->setFrameShape(QFrame::NoFrame);
  title_row_->setFocusPolicy(Qt::NoFocus);
  title_row_->setSelectionMode(QAbstractItemView::NoSelection);
  title_row_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  title_row_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  title_row_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  title_row_->setHorizontalScrollMode(horizontalScrollMode());
  title_row_->setShowGrid(showGrid());
  // Clicks fall through to the grid, whose indexAt maps them to row 0.
  title_row_->setAttribute(Qt::WA_TransparentForMouseEvents);
  title_row_->hide();
  // Vertical scrolling decides whether the titles are pinned at all, so it goes through
  // PinTitleRow. Horizontal scrolling merely shifts the pinned row and is passed straight to its
  // scroll bar.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PinTitleRow(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, title_row_->horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { PinTitleRow(); });
  connect(verticalHeader(), &QHeaderView::sectionResized, this, [this] { PinTitleRow(); });
  // A click is a press and a release on the same cell.
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int col) {
    // OnClickCell and OnCanEditCell take the row first, while OnSelectCell, OnCellValidate and
    // OnCheckBoxClick take the column first; handlers are easily written the wrong way round.
    if (OnClickCell) OnClickCell(this, row, col);
  });
}

// Takes the column first, the reverse of Qt's item(row, col). A cell without an item reads as
// empty text.
QString TBrillStringGrid::Cells(int col, int row) const {
  const QTableWidgetItem* it = item(row, col);
  return it ? it->text() : QString();
}

void TBrillStringGrid::SetCells(int col, int row, const QString& text) {
  QTableWidgetItem* it = item(row, col);
  if (!it) {
    it = new QTableWidgetItem;
    setItem(row, col, it);
  }
  it->setText(text);
  // Title cells are locked and coloured here, on every write. This branch only adds the styling;
  // SetFixedRows is what takes it off row 0.
  if (row < fixed_rows_ || col < fixed_cols_) {
    it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    it->setBackground(palette().button());
  }
}

void TBrillStringGrid::SetRowCount(int rows) {
  // A negative count becomes zero. Rows that are added have no items yet, so the fixed cells among
  // them are created and styled afterwards.
  setRowCount(std::max(rows, 0));
  StyleFixedCells();
}

void TBrillStringGrid::SetColCount(int cols) {
  setColumnCount(std::max(cols, 0));
  StyleFixedCells();
}

void TBrillStringGrid::SetFixedRows(int rows) {
  if (fixed_rows_ == rows) return;
  fixed_rows_ = rows;
  // Switches row 0 between title and data cell, restoring the editable flag and the default
  // background when no fixed rows remain. Cells in fixed columns are passed over because they stay
  // locked either way.
  for (int c = 0; c < columnCount() && rowCount() > 0; ++c)
    if (QTableWidgetItem* it = item(0, c); it && c >= fixed_cols_) {
      it->setFlags(rows > 0 ? it->flags() & ~Qt::ItemIsEditable : it->flags() | Qt::ItemIsEditable);
      it->setBackground(rows > 0 ? palette().button() : QBrush());
    }
  StyleFixedCells();
}

void TBrillStringGrid::SetFixedCols(int cols) {
  fixed_cols_ = cols;
  StyleFixedCells();
}

void TBrillStringGrid::StyleFixedCells() {
  // Writing a cell's own text back leaves the text unchanged but creates a missing item and
  // applies the title styling.
  for (int r = 0; r < rowCount(); ++r)
    for (int c = 0; c < columnCount(); ++c)
      if (r < fixed_rows_ || c < fixed_cols_) SetCells(c, r, Cells(c, r));
}

void TBrillStringGrid::SetRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  // A hidden row passes the move on to the next shown row below, else above.
  int target = row;
  while (target < rowCount() && isRowHidden(target)) ++target;
  if (target >= rowCount()) {
    target = row;
    while (target >= 0 && isRowHidden(target)) --target;
  }
  if (target < 0) return;
  // currentColumn is -1 when no cell is current, so the maximum also supplies the first column
  // that is not fixed.
  const int col = std::max(currentColumn(), fixed_cols_);
  if (!CanSelect(col, target)) return;
  setCurrentCell(target, col);
}

void TBrillStringGrid::ShowColumnHeaders() {
  if (fixed_rows_ == 0 || rowCount() == 0) return;
  // Stops at the shorter of the two counts: surplus headers are dropped, and columns without a
  // header keep their text.
  for (int c = 0; c < ColumnHeaders.size() && c < columnCount(); ++c) SetCells(c, 0, ColumnHeaders[c]);
}

void TBrillStringGrid::ClearColumnHeaders() {
  if (rowCount() == 0) return;
  for (int c = 0; c < columnCount(); ++c)
    if (QTableWidgetItem* it = item(0, c)) it->setText(QString());
}

void TBrillStringGrid::HideColumns(int first, int last) {
  // Both ends are included. A last column below the first makes the loop do nothing, which
  // ReviewRows relies on when there is at most one header.
  for (int c = first; c <= last; ++c) setColumnHidden(c, true);
}

void TBrillStringGrid::UnhideColumns(int first, int last) {
  for (int c = first; c <= last; ++c) setColumnHidden(c, false);
}

void TBrillStringGrid::HideSelection() {
  selection_hidden_ = true;
  clearSelection();
  // Clearing the current cell does not undo the flag set above, because currentChanged resets it
  // only for a valid cell.
  setCurrentIndex(QModelIndex());
}

void TBrillStringGrid::UnHideSelection() {
  if (!selection_hidden_) return;
  selection_hidden_ = false;
  // The current cell goes to the first one outside the titles; a grid made up of titles alone
  // stays without one.
  if (rowCount() > fixed_rows_ && columnCount() > fixed_cols_) setCurrentCell(fixed_rows_, fixed_cols_);
}

void TBrillStringGrid::BeginUpdate() {
  // Calls may nest: painting stops with the first BeginUpdate and resumes with the matching last
  // EndUpdate. A surplus EndUpdate is ignored, so the count does not fall below zero.
  if (update_count_++ == 0) setUpdatesEnabled(false);
}

void TBrillStringGrid::EndUpdate() {
  if (update_count_ > 0 && --update_count_ == 0) setUpdatesEnabled(true);
}

void TBrillStringGrid::InsertRows(int position, int count) {
  // Inserting repeatedly at one position pushes the earlier new rows down, so the new rows end up
  // together from position on.
  for (int i = 0; i < count; ++i) insertRow(position);
}

void TBrillStringGrid::RemoveRows(int position, int count) {
  // Title rows cannot be removed: with one fixed row, RemoveRows(0, 3) takes rows 1 to 3. The
  // position stays put in the loop because the following rows move up into it.
  position = std::max(position, fixed_rows_);
  for (int i = 0; i < count && position < rowCount(); ++i) removeRow(position);
}

void TBrillStringGrid::AutoSizeColumn(int col, int extra) {
  if (col < 0 || col >= columnCount()) return;
  int width = 0;
  // The cast relies on the delegate set in the constructor. Installing one of another class would
  // break this method and CheckBoxRect.
  auto* delegate = static_cast<TBrillDelegate*>(itemDelegate());
  for (int r = 0; r < rowCount(); ++r) {
    const QModelIndex index = model()->index(r, col);
    width = std::max(width, delegate->sizeHint(delegate->Option(index), index).width());
  }
  setColumnWidth(col, width + extra);
}

// Creates the item through SetCells so that a title cell is styled as well. Callers check the
// range first, since a cell outside the grid would still have no item.
QTableWidgetItem* TBrillStringGrid::EnsureItem(int col, int row) {
  QTableWidgetItem* it = item(row, col);
  if (!it) {
    SetCells(col, row, QString());
    it = item(row, col);
  }
  return it;
}

void TBrillStringGrid::SetCellImage(int col, int row, int index) {
  if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return;
  QTableWidgetItem* it = EnsureItem(col, row);
  // An index outside the image list removes the image. Otherwise the picture and its index are
  // stored side by side, because CellImage cannot get the index back from the picture.
  if (index < 0 || index >= images_.size()) {
    it->setData(Qt::DecorationRole, QVariant());
    it->setData(Qt::UserRole + 1, QVariant());
    return;
  }
  it->setData(Qt::DecorationRole, images_[index]);
  it->setData(Qt::UserRole + 1, index);
}

int TBrillStringGrid::CellImage(int col, int row) const {
  const QTableWidgetItem* it = item(row, col);
  if (!it) return -1;
  const QVariant v = it->data(Qt::UserRole + 1);
  return v.isValid() ? v.toInt() : -1;
}

void TBrillStringGrid::AddCheckBox(int col, int row, bool checked) {
  if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return;
  QTableWidgetItem* it = EnsureItem(col, row);
  // The grid toggles the box itself, so that OnCanEditCell can refuse it.
  it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
  it->setData(Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
}

void TBrillStringGrid::RemoveCheckBox(int col, int row) {
  // An invalid value is what HasCheckBox takes for "no box"; storing Qt::Unchecked instead would
  // leave an empty box in the cell.
  if (QTableWidgetItem* it = item(row, col)) it->setData(Qt::CheckStateRole, QVariant());
}

bool TBrillStringGrid::HasCheckBox(int col, int row) const {
  const QTableWidgetItem* it = item(row, col);
  return it && it->data(Qt::CheckStateRole).isValid();
}

bool TBrillStringGrid::GetCheckBoxState(int col, int row) const {
  const QTableWidgetItem* it = item(row, col);
  // A cell without a box counts as unchecked, since an invalid value converts to 0, which is
  // Qt::Unchecked.
  return it && it->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TBrillStringGrid::SetCheckBoxState(int col, int row, bool checked) {
  if (HasCheckBox(col, row)) AddCheckBox(col, row, checked);
}

QRect TBrillStringGrid::CheckBoxRect(int col, int row) {
  if (!HasCheckBox(col, row)) return {};
  const QModelIndex index = model()->index(row, col);
  // Uses the same kind of option as the painting, so that the area tested for clicks matches the
  // box on screen.
  const QStyleOptionViewItem option = static_cast<TBrillDelegate*>(itemDelegate())->Option(index);
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void TBrillStringGrid::ToggleCheckBox(int col, int row) {
  if (!HasCheckBox(col, row) || !CanEdit(col, row)) return;
  const bool state = !GetCheckBoxState(col, row);
  // The new state is stored before the handler runs, so the handler can already read it from the
  // grid. SetCheckBoxState goes past the handler and past OnCanEditCell.
  AddCheckBox(col, row, state);
  if (OnCheckBoxClick) OnCheckBoxClick(this, col, row, state);
}

void TBrillStringGrid::HideRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  setRowHidden(row, true);
  // The current cell leaves a row that disappears.
  if (currentRow() == row) {
    const int col = currentColumn();
    // Looks for the next shown row below, then upwards as far as the first row that is not fixed.
    // When neither exists, no cell is current. OnSelectCell is not asked about this move.
    int next = row + 1;
    while (next < rowCount() && isRowHidden(next)) ++next;
    if (next >= rowCount()) {
      next = row - 1;
      while (next >= fixed_rows_ && isRowHidden(next)) --next;
    }
    if (next >= fixed_rows_ && next < rowCount())
      setCurrentIndex(model()->index(next, col));
    else
      setCurrentIndex(QModelIndex());
  }
}

void TBrillStringGrid::UnhideRow(int row) {
  if (row >= 0 && row < rowCount()) setRowHidden(row, false);
}

void TBrillStringGrid::SetRowSelect(bool on, bool multiSelect) {
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setSelectionMode(on && multiSelect ? QAbstractItemView::ExtendedSelection
                                     : QAbstractItemView::SingleSelection);
}

QList<int> TBrillStringGrid::SelectedRows() const {
  // One flag per row merges ranges that overlap or share a row, so each row appears once, in
  // ascending order and without the titles. One selected cell is enough for its row to count.
  std::vector<char> selected(static_cast<std::size_t>(rowCount()), 0);
  for (const QItemSelectionRange& range : selectionModel()->selection())
    for (int r = range.top(); r <= range.bottom(); ++r)
      if (r >= fixed_rows_ && r < rowCount()) selected[static_cast<std::size_t>(r)] = 1;
  QList<int> rows;
  for (int r = fixed_rows_; r < rowCount(); ++r)
    if (selected[static_cast<std::size_t>(r)]) rows.append(r);
  return rows;
}

void TBrillStringGrid::SelectRow(int row, bool selected) {
  if (row < fixed_rows_ || row >= rowCount()) return;
  const QItemSelection range(model()->index(row, 0), model()->index(row, columnCount() - 1));
  // Adds the row to the selection or takes it out; the other selected rows and the current cell
  // stay as they are.
  selectionModel()->select(range, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

bool TBrillStringGrid::SortNumber(const QString& text, double& value) {
  QString t = text.trimmed();
  if (t.isEmpty()) return false;
  const QChar separator = QLatin1Char(FormatSettings.DecimalSeparator);
  // Text in the user's notation is brought to the point the C locale expects: with a comma as
  // separator, "1,5" is parsed as 1.5. Blank text is no number.
  if (separator != QLatin1Char('.')) t.replace(separator, QLatin1Char('.'));
  bool ok = false;
  value = QLocale::c().toDouble(t, &ok);
  return ok;
}

void TBrillStringGrid::SortByColumn(int col, bool ascending) {
  if (col < 0 || col >= columnCount()) return;
  // Noted before the early return, so that the title shows the sort indicator even when there are
  // too few rows to reorder.
  sort_column_ = col;
  sort_ascending_ = ascending;
  const int first = fixed_rows_;
  const int n = rowCount() - first;
  if (n < 2) {
    viewport()->update();
    return;
  }
  TSortStyle style = ssAutomatic;
  if (OnGetSortStyle) OnGetSortStyle(this, col, style);

  const auto count = static_cast<std::size_t>(n);
  std::vector<QString> keys(count);
  std::vector<double> numbers(count, 0.0);
  std::vector<char> isNumber(count, 0);
  bool allNumbers = true;
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = Cells(col, first + static_cast<int>(i));
    isNumber[i] = SortNumber(keys[i], numbers[i]) ? 1 : 0;
    // Empty cells do not rule out a numeric sort: "12", "", "3" gives "", 3, 12. One other text
    // does: "12", "x", "3" is compared as text and gives "12", "3", "x".
    if (!isNumber[i] && !keys[i].isEmpty()) allNumbers = false;
  }
  const bool numeric = style == ssNumeric || (style == ssAutomatic && allNumbers);
  if (!numeric)
    for (QString& key : keys) key = key.toCaseFolded();
  // A cell that is no number sorts below every number.
  auto less = [&](int a, int b) {
    const auto ia = static_cast<std::size_t>(a);
    const auto ib = static_cast<std::size_t>(b);
    if (numeric) {
      if (isNumber[ia] != isNumber[ib]) return !isNumber[ia];
      return isNumber[ia] && numbers[ia] < numbers[ib];
    }
    return keys[ia] < keys[ib];
  };
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  // Descending order swaps the arguments rather than negating the result: a negated comparison
  // would call equal rows smaller than each other, which std::stable_sort does not allow. Equal
  // rows keep their order both ways.
  if (ascending)
    std::stable_sort(order.begin(), order.end(), less);
  else
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });

  // What moves with a row besides its items.
  std::vector<char> hidden(count), selected(count, 0);
  for (std::size_t i = 0; i < count; ++i) hidden[i] = isRowHidden(first + static_cast<int>(i)) ? 1 : 0;
  for (int r : SelectedRows()) selected[static_cast<std::size_t>(r - first)] = 1;
  const int currentRowBefore = currentRow();
  const int currentColBefore = currentColumn();

  BeginUpdate();
  const int cols = columnCount();
  std::vector<QTableWidgetItem*> items(count * static_cast<std::size_t>(cols));
  // All items are taken out before the first is put back, because setItem deletes an item it finds
  // in the cell. Until then the array alone holds them, so no return may be added in between.
  for (std::size_t i = 0; i < count; ++i)
    for (int c = 0; c < cols; ++c) items[i * cols + c] = takeItem(first + static_cast<int>(i), c);
  std::vector<int> newPosition(count);
  QItemSelection selection;
  for (std::size_t p = 0; p < count; ++p) {
    // order gives the old offset for each new place, and newPosition is its inverse. With c, a, b
    // in rows 1 to 3, order is 1, 2, 0 and newPosition is 3, 1, 2: the row of c ends up in row 3.
    const auto from = static_cast<std::size_t>(order[p]);
    const int row = first + static_cast<int>(p);
    newPosition[from] = row;
    for (int c = 0; c < cols; ++c)
      if (QTableWidgetItem* it = items[from * cols + c]) setItem(row, c, it);
    if (isRowHidden(row) != static_cast<bool>(hidden[from])) setRowHidden(row, hidden[from]);
    if (selected[from]) selection.select(model()->index(row, 0), model()->index(row, cols - 1));
  }
  // The current cell follows its record to the new row. NoUpdate leaves the selection alone, since
  // the rebuilt one replaces it in the next step. A current cell in the titles, or none at all, is
  // left unchanged.
  if (currentRowBefore >= first)
    selectionModel()->setCurrentIndex(
        model()->index(newPosition[static_cast<std::size_t>(currentRowBefore - first)], currentColBefore),
        QItemSelectionModel::NoUpdate);
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  EndUpdate();
}

bool TBrillStringGrid::CanSelect(int col, int row) {
  if (!OnSelectCell) return true;
  // Starts as allowed, so a handler that does not touch the flag permits the cell.
  bool canSelect = true;
  OnSelectCell(this, col, row, canSelect);
  return canSelect;
}

bool TBrillStringGrid::CanEdit(int col, int row) {
  if (!OnCanEditCell) return true;
  bool canEdit = true;
  OnCanEditCell(this, row, col, canEdit);
  return canEdit;
}

void TBrillStringGrid::ReviewRows(int n) {
  // The handlers are set aside while the grid is rebuilt, so that the owner is not asked about
  // cells that are just being changed. OnSelectCell stays in force and can still refuse the SetRow
  // below.
  const TCellValidateEvent validate = OnCellValidate;
  const TCanEditCellEvent canEdit = OnCanEditCell;
  OnCellValidate = nullptr;
  OnCanEditCell = nullptr;
  BeginUpdate();
  n = std::max(n, 0);
  // One row more than the records: five records need six rows with the title, and none still needs
  // one row for EmptyText.
  const int wanted = n + 1;
  // Row 0 has to stop being a title before EmptyText goes into it, or SetCells would style the
  // message as a title.
  if (n == 0 && fixed_rows_ > 0) {
    ClearColumnHeaders();
    SetFixedRows(0);
  }
  if (rowCount() < wanted) {
    InsertRows(rowCount(), wanted - rowCount());
  } else if (rowCount() > wanted) {
    // A current cell in the part about to be cut off is moved to the last remaining row first, and
    // the selection is hidden afterwards.
    if (currentRow() >= wanted) {
      if (selection_hidden_) UnHideSelection();
      SetRow(n);
      HideSelection();
    }
    setRowCount(wanted);
  }
  // Column 0 is left out of hiding and showing because it carries EmptyText; with four headers,
  // columns 1 to 3 are switched.
  const int lastHeader = static_cast<int>(ColumnHeaders.size()) - 1;
  if (n >= 1) {
    UnhideColumns(1, lastHeader);
    SetFixedRows(1);
    ShowColumnHeaders();
    if (empty_col_width_ >= 0) setColumnWidth(0, empty_col_width_);
    empty_col_width_ = -1;
  } else {
    HideColumns(1, lastHeader);
    SetCells(0, 0, EmptyText);
    HideSelection();
    // The empty text stands alone in the first column: widen that column so
    // the text reads on one line, and give the old width back with the rows.
    const int needed = fontMetrics().horizontalAdvance(EmptyText) + 3 * fontMetrics().averageCharWidth();
    if (columnCount() > 0 && columnWidth(0) < needed) {
      // The old width is noted only while none is held (-1). A second empty call with a longer
      // text would otherwise save the widened column as the original.
      if (empty_col_width_ < 0) empty_col_width_ = columnWidth(0);
      setColumnWidth(0, needed);
    }
  }
  EndUpdate();
  setEnabled(n >= 1);
  // Put back last, once no step above can trigger them any more.
  OnCellValidate = validate;
  OnCanEditCell = canEdit;
}

bool TBrillStringGrid::Validate(int col, int row, const QString& text) {
  bool valid = true;
  if (OnCellValidate) {
    // The handler works on a copy, so its changes to the text reach neither the editor nor the
    // cell; only its verdict counts.
    QString copy = text;
    OnCellValidate(this, col, row, copy, valid);
  }
  return valid;
}

bool TBrillStringGrid::ValidateEditorInfo() {
  QWidget* editor = editor_;
  // With no editor on screen there is nothing to refuse, so the answer is true.
  if (!editor || !editor->isVisible()) return true;
  const int col = editor_index_.column();
  const int row = editor_index_.row();
  if (Validate(col, row, EditorText(editor))) return true;
  // After a refusal the editor shows an accepted text again: the cell's own for combo boxes and
  // the button editor, selected_text_ for the plain line edit.
  const QString cell = Cells(col, row);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    combo->setCurrentIndex(combo->findText(cell));
    if (combo->isEditable()) combo->setCurrentText(cell);
  } else if (auto* box = dynamic_cast<TEditBtnEditor*>(editor))
    box->Edit->setText(cell);
  else if (auto* edit = qobject_cast<QLineEdit*>(editor))
    edit->setText(selected_text_);
  return false;
}

void TBrillStringGrid::HideEditor() {
  // A local copy is needed because destroyEditor may clear editor_ while the editor is being
  // closed.
  QWidget* editor = editor_;
  if (!editor) return;
  // Accepted text is validated again when commitData reaches setModelData, so OnCellValidate runs
  // twice and should give the same answer both times. Refused text is not committed and the cell
  // keeps its value.
  if (ValidateEditorInfo()) commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TBrillStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableWidget::currentChanged(current, previous);
  if (current.isValid()) {
    // Remembers the text of the cell on arrival; it is what a refused entry in the plain line edit
    // falls back to.
    selected_text_ = Cells(current.column(), current.row());
    if (selection_hidden_) selection_hidden_ = false;
  }
}

bool TBrillStringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Qt also calls this with NoEditTriggers just to pass events on to the delegate; no editor opens
  // then, so the handler is not asked.
  if (index.isValid() && OnCanEditCell && trigger != QAbstractItemView::NoEditTriggers) {
    bool canEdit = true;
    OnCanEditCell(this, index.row(), index.column(), canEdit);
    if (!canEdit) return false;
  }
  return QTableWidget::edit(index, trigger, event);
}

QModelIndex TBrillStringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex next = QTableWidget::moveCursor(action, modifiers);
  // A refused target leaves the cursor where it is; no other cell is tried.
  if (next.isValid() && next != currentIndex() && !CanSelect(next.column(), next.row()))
    return currentIndex();
  return next;
}

void TBrillStringGrid::keyPressEvent(QKeyEvent* event) {
  // Handled before the base class, where a typed blank would open the cell editor because of the
  // AnyKeyPressed trigger. The key is used up even when OnCanEditCell refuses the change.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !editor_ &&
      HasCheckBox(currentColumn(), currentRow())) {
    ToggleCheckBox(currentColumn(), currentRow());
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void TBrillStringGrid::mousePressEvent(QMouseEvent* event) {
  // The open editor is closed first, while its recorded row is still right; a sort started by this
  // click would move the rows beneath it.
  if (editor_) HideEditor();
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && event->button() == Qt::LeftButton) {
    const int col = index.column();
    const int row = index.row();
    if (SortOnTitleClick && fixed_rows_ > 0 && row == 0 && col >= fixed_cols_) {
      // The first click on a title sorts ascending, and another on the same title reverses the
      // order.
      SortByColumn(col, col == sort_column_ ? !sort_ascending_ : true);
      event->accept();
      return;
    }
    // Toggling does not end the handling: the press goes on to select the cell unless OnSelectCell
    // refuses it.
    if (HasCheckBox(col, row) && CheckBoxRect(col, row).contains(event->position().toPoint()))
      ToggleCheckBox(col, row);
  }
  if (index.isValid() && index != currentIndex() && !CanSelect(index.column(), index.row())) {
    event->accept();
    return;
  }
  QTableWidget::mousePressEvent(event);
}

bool TBrillStringGrid::TitleRowPinned() const { return title_row_ != nullptr && title_row_->isVisible(); }

void TBrillStringGrid::updateGeometries() {
  QTableWidget::updateGeometries();
  PinTitleRow();
}

void TBrillStringGrid::PinTitleRow() {
  // The base class can ask for geometry updates before the constructor has created the second
  // view.
  if (title_row_ == nullptr) return;
  // Pinned only while row 0 is a title and has scrolled out of sight.
  const bool pin = fixed_rows_ > 0 && rowCount() > 0 && !isRowHidden(0) && rowViewportPosition(0) < 0;
  if (!pin) {
    title_row_->hide();
    return;
  }
  for (int c = 0; c < columnCount(); ++c) {
    title_row_->setColumnHidden(c, isColumnHidden(c));
    if (!isColumnHidden(c)) title_row_->setColumnWidth(c, columnWidth(c));
  }
  // The second view is a child of the grid, not of the viewport, so it needs the viewport's
  // position in grid coordinates.
  const QRect port = viewport()->geometry();
  title_row_->setRowHeight(0, rowHeight(0));
  title_row_->setGeometry(port.x(), port.y(), port.width(), rowHeight(0));
  title_row_->verticalScrollBar()->setValue(0);
  // The range has to be copied before the value, since a scroll bar cuts a value down to the range
  // it has at that moment.
  title_row_->horizontalScrollBar()->setRange(horizontalScrollBar()->minimum(),
                                              horizontalScrollBar()->maximum());
  title_row_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
  title_row_->show();
  title_row_->raise();
}

void TBrillStringGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // A cell whose middle is in sight is not scrolled to sideways: bringing in
  // its far edge would push the first columns (the names) out of sight.
  const int keepX = horizontalScrollBar()->value();
  bool keepColumn = false;
  if (index.isValid() && hint == EnsureVisible) {
    // In a viewport 300 wide, a column at 200 with width 160 has its middle at 280 and counts as
    // in sight, although its right edge lies at 360.
    const int middle = columnViewportPosition(index.column()) + columnWidth(index.column()) / 2;
    keepColumn = middle >= 0 && middle < viewport()->width();
  }
  QTableWidget::scrollTo(index, hint);
  if (keepColumn) horizontalScrollBar()->setValue(keepX);
  // A row brought into sight just under the pinned title row would stay
  // covered by it: one step more shows it below the titles.
  if (!index.isValid() || index.row() < fixed_rows_ || update_count_ > 0 || !TitleRowPinned()) return;
  if (rowViewportPosition(index.row()) >= rowHeight(0)) return;
  QScrollBar* bar = verticalScrollBar();
  // The unit depends on the scroll mode: one step is a whole row when scrolling by item, but a
  // pixel otherwise, where the height of the titles is needed.
  bar->setValue(bar->value() - (verticalScrollMode() == ScrollPerItem ? 1 : rowHeight(0)));
}

QModelIndex TBrillStringGrid::indexAt(const QPoint& point) const {
  // The pinned row covers scrolled rows, so a point inside it means the title and not the row
  // beneath. This is how a click there reaches the sorting in mousePressEvent. To the right of the
  // last column there is no cell.
  if (TitleRowPinned() && point.y() >= 0 && point.y() < rowHeight(0)) {
    const int col = columnAt(point.x());
    return col >= 0 ? model()->index(0, col) : QModelIndex();
  }
  return QTableWidget::indexAt(point);
}

void TBrillStringGrid::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
  // Brings back the application's highlight colours, which FocusLeft replaced with muted ones.
  QPalette p = palette();
  p.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Highlight));
  p.setColor(QPalette::HighlightedText, QApplication::palette().color(QPalette::HighlightedText));
  setPalette(p);
}

void TBrillStringGrid::focusOutEvent(QFocusEvent* event) {
  QTableWidget::focusOutEvent(event);
  // Focus passing to the cell editor stays inside the grid.
  const QWidget* focus = QApplication::focusWidget();
  if (focus && isAncestorOf(focus)) return;
  FocusLeft();
}

void TBrillStringGrid::FocusLeft() {
  // Leaving the grid finishes an open edit, with validation, before the selection is recoloured to
  // look inactive.
  if (editor_) HideEditor();
  QPalette p = palette();
  p.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Button));
  p.setColor(QPalette::HighlightedText, QApplication::palette().color(QPalette::WindowText));
  setPalette(p);
}

}  // namespace nv
