#include "dbcomponents/brillstringgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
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
    setFocusProxy(Edit);
    setAutoFillBackground(true);
  }
  QLineEdit* Edit;
  QToolButton* Button;
};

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
    TBrillStringGrid::TEditorKind kind = TBrillStringGrid::edNormal;
    QStringList items;
    if (grid_->OnGetEditorType) grid_->OnGetEditorType(grid_, index.column(), index.row(), kind, items);
    QWidget* editor = nullptr;
    if (kind == TBrillStringGrid::edComboList) {
      auto* combo = new QComboBox(parent);
      combo->setObjectName(QStringLiteral("ComboEditor"));
      combo->addItems(items);
      editor = combo;
    } else if (kind == TBrillStringGrid::edEditBtn) {
      auto* box = new TEditBtnEditor(parent);
      box->setObjectName(QStringLiteral("EditBtnEditor"));
      const int col = index.column();
      const int row = index.row();
      TBrillStringGrid* grid = grid_;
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
    grid_->editor_ = editor;
    grid_->editor_kind_ = kind;
    grid_->editor_index_ = index;
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      combo->setCurrentIndex(combo->findText(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
      edit->setText(text);
    else if (auto* box = dynamic_cast<TEditBtnEditor*>(editor))
      box->Edit->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    const QString text = EditorText(editor);
    if (grid_->Validate(index.column(), index.row(), text))
      model->setData(index, text, Qt::EditRole);
    else if (qobject_cast<QLineEdit*>(editor))
      model->setData(index, grid_->selected_text_, Qt::EditRole);
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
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
  setRowCount(2);
  setColumnCount(2);
  StyleFixedCells();
}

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
  if (row < fixed_rows_ || col < fixed_cols_) {
    it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    it->setBackground(palette().button());
  }
}

void TBrillStringGrid::SetRowCount(int rows) {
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
  for (int r = 0; r < rowCount(); ++r)
    for (int c = 0; c < columnCount(); ++c)
      if (r < fixed_rows_ || c < fixed_cols_) SetCells(c, r, Cells(c, r));
}

void TBrillStringGrid::SetRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  setCurrentCell(row, std::max(currentColumn(), fixed_cols_));
}

void TBrillStringGrid::ShowColumnHeaders() {
  if (fixed_rows_ == 0 || rowCount() == 0) return;
  for (int c = 0; c < ColumnHeaders.size() && c < columnCount(); ++c) SetCells(c, 0, ColumnHeaders[c]);
}

void TBrillStringGrid::ClearColumnHeaders() {
  if (rowCount() == 0) return;
  for (int c = 0; c < columnCount(); ++c)
    if (QTableWidgetItem* it = item(0, c)) it->setText(QString());
}

void TBrillStringGrid::HideColumns(int first, int last) {
  for (int c = first; c <= last; ++c) setColumnHidden(c, true);
}

void TBrillStringGrid::UnhideColumns(int first, int last) {
  for (int c = first; c <= last; ++c) setColumnHidden(c, false);
}

void TBrillStringGrid::HideSelection() {
  selection_hidden_ = true;
  clearSelection();
  setCurrentIndex(QModelIndex());
}

void TBrillStringGrid::UnHideSelection() {
  if (!selection_hidden_) return;
  selection_hidden_ = false;
  if (rowCount() > fixed_rows_ && columnCount() > fixed_cols_) setCurrentCell(fixed_rows_, fixed_cols_);
}

void TBrillStringGrid::BeginUpdate() {
  if (update_count_++ == 0) setUpdatesEnabled(false);
}

void TBrillStringGrid::EndUpdate() {
  if (update_count_ > 0 && --update_count_ == 0) setUpdatesEnabled(true);
}

void TBrillStringGrid::InsertRows(int position, int count) {
  for (int i = 0; i < count; ++i) insertRow(position);
}

void TBrillStringGrid::ReviewRows(int n) {
  const TCellValidateEvent validate = OnCellValidate;
  const TCanEditCellEvent canEdit = OnCanEditCell;
  OnCellValidate = nullptr;
  OnCanEditCell = nullptr;
  BeginUpdate();
  n = std::max(n, 0);
  const int wanted = n + 1;
  if (n == 0 && fixed_rows_ > 0) {
    ClearColumnHeaders();
    SetFixedRows(0);
  }
  if (rowCount() < wanted) {
    InsertRows(rowCount(), wanted - rowCount());
  } else if (rowCount() > wanted) {
    if (currentRow() >= wanted) {
      if (selection_hidden_) UnHideSelection();
      SetRow(n);
      HideSelection();
    }
    setRowCount(wanted);
  }
  const int lastHeader = static_cast<int>(ColumnHeaders.size()) - 1;
  if (n >= 1) {
    UnhideColumns(1, lastHeader);
    SetFixedRows(1);
    ShowColumnHeaders();
  } else {
    HideColumns(1, lastHeader);
    SetCells(0, 0, EmptyText);
    HideSelection();
  }
  EndUpdate();
  setEnabled(n >= 1);
  OnCellValidate = validate;
  OnCanEditCell = canEdit;
}

bool TBrillStringGrid::Validate(int col, int row, const QString& text) {
  bool valid = true;
  if (OnCellValidate) {
    QString copy = text;
    OnCellValidate(this, col, row, copy, valid);
  }
  return valid;
}

bool TBrillStringGrid::ValidateEditorInfo() {
  QWidget* editor = editor_;
  if (!editor || !editor->isVisible()) return true;
  const int col = editor_index_.column();
  const int row = editor_index_.row();
  if (Validate(col, row, EditorText(editor))) return true;
  const QString cell = Cells(col, row);
  if (auto* combo = qobject_cast<QComboBox*>(editor))
    combo->setCurrentIndex(combo->findText(cell));
  else if (auto* box = dynamic_cast<TEditBtnEditor*>(editor))
    box->Edit->setText(cell);
  else if (auto* edit = qobject_cast<QLineEdit*>(editor))
    edit->setText(selected_text_);
  return false;
}

void TBrillStringGrid::HideEditor() {
  QWidget* editor = editor_;
  if (!editor) return;
  if (ValidateEditorInfo()) commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TBrillStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableWidget::currentChanged(current, previous);
  if (current.isValid()) {
    selected_text_ = Cells(current.column(), current.row());
    if (selection_hidden_) selection_hidden_ = false;
  }
}

bool TBrillStringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (index.isValid() && OnCanEditCell && trigger != QAbstractItemView::NoEditTriggers) {
    bool canEdit = true;
    OnCanEditCell(this, index.row(), index.column(), canEdit);
    if (!canEdit) return false;
  }
  return QTableWidget::edit(index, trigger, event);
}

void TBrillStringGrid::mousePressEvent(QMouseEvent* event) {
  if (editor_) HideEditor();
  QTableWidget::mousePressEvent(event);
}

void TBrillStringGrid::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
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
  if (editor_) HideEditor();
  QPalette p = palette();
  p.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Button));
  p.setColor(QPalette::HighlightedText, QApplication::palette().color(QPalette::WindowText));
  setPalette(p);
}

}  // namespace nv
