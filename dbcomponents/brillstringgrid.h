#pragma once
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <vector>

namespace nv {

// The editable string grid of the experiment window. Cells are addressed as
// (column, row) with row 0 the header row while the grid has a fixed row and
// column 0 a fixed column. Every cell editor is validated through
// OnCellValidate before it closes and a rejected value is put back; ReviewRows
// resizes the grid to a number of data rows, showing EmptyText and disabling
// the grid when there are none; the selection colours follow the focus.
class TBrillStringGrid : public QTableWidget {
  Q_OBJECT

 public:
  // edComboEdit: a combo box that also takes typed text.
  enum TEditorKind { edNormal, edComboList, edEditBtn, edComboEdit };
  enum TSortStyle { ssAutomatic, ssAlphabetic, ssNumeric };

  using TCellValidateEvent =
      std::function<void(QObject* sender, int col, int row, QString& value, bool& valid)>;
  using TCanEditCellEvent = std::function<void(QObject* sender, int row, int col, bool& canEdit)>;
  using TClickCellEvent = std::function<void(QObject* sender, int row, int col)>;
  // Chooses the editor of a cell and, for a combo box, its items.
  using TGetEditorTypeEvent =
      std::function<void(QObject* sender, int col, int row, TEditorKind& kind, QStringList& items)>;
  using TEllipsClickEvent = std::function<void(QObject* sender, int col, int row, QString& value)>;
  // A check box of a cell was toggled by the user; state is the new state.
  using TCheckBoxClickEvent = std::function<void(QObject* sender, int col, int row, bool state)>;
  // The sort style of a column; starts as ssAutomatic.
  using TGetSortStyleEvent = std::function<void(QObject* sender, int col, TSortStyle& style)>;
  // Before the current cell moves to (col, row); clearing canSelect keeps it.
  using TSelectCellEvent = std::function<void(QObject* sender, int col, int row, bool& canSelect)>;

  explicit TBrillStringGrid(QWidget* parent = nullptr);

  TCellValidateEvent OnCellValidate;
  TCanEditCellEvent OnCanEditCell;
  // A left click on a cell: the press and the release on the same cell.
  TClickCellEvent OnClickCell;
  TGetEditorTypeEvent OnGetEditorType;
  TEllipsClickEvent OnEllipsClick;
  TCheckBoxClickEvent OnCheckBoxClick;
  TGetSortStyleEvent OnGetSortStyle;
  TSelectCellEvent OnSelectCell;

  QString EmptyText = QStringLiteral("View is disabled.");

  // Cells in the grid's own addressing.
  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);
  int RowCount() const { return rowCount(); }
  void SetRowCount(int rows);
  int ColCount() const { return columnCount(); }
  void SetColCount(int cols);
  int FixedRows() const { return fixed_rows_; }
  void SetFixedRows(int rows);
  int FixedCols() const { return fixed_cols_; }
  void SetFixedCols(int cols);
  int Row() const { return currentRow(); }
  void SetRow(int row);
  int Col() const { return currentColumn(); }

  QStringList ColumnHeaders;
  void ShowColumnHeaders();
  void ClearColumnHeaders();
  void HideColumns(int first, int last);
  void UnhideColumns(int first, int last);
  void HideSelection();
  void UnHideSelection();
  bool SelectionHidden() const { return selection_hidden_; }
  void BeginUpdate();
  void EndUpdate();
  void InsertRows(int position, int count);
  // Removes count rows from position on; fixed rows are never removed.
  void RemoveRows(int position, int count);
  // Fits a column to its widest cell (image and check box included) plus extra pixels.
  void AutoSizeColumn(int col, int extra = 0);

  // Images drawn before the text of a cell, by index into the image list.
  void SetImageList(const QList<QPixmap>& images) { images_ = images; }
  const QList<QPixmap>& ImageList() const { return images_; }
  void SetCellImage(int col, int row, int index);
  // The image index of a cell, -1 when it has none.
  int CellImage(int col, int row) const;

  // Check boxes in cells, toggled by a click on the box or by Space unless
  // OnCanEditCell refuses the cell.
  void AddCheckBox(int col, int row, bool checked);
  void RemoveCheckBox(int col, int row);
  bool HasCheckBox(int col, int row) const;
  bool GetCheckBoxState(int col, int row) const;
  void SetCheckBoxState(int col, int row, bool checked);
  // The box's rectangle in viewport coordinates.
  QRect CheckBoxRect(int col, int row);

  // Hidden rows keep their index and cells; the keyboard, clicks and SetRow pass them by.
  // Hiding many rows belongs between BeginUpdate and EndUpdate, which keeps each step short.
  void HideRow(int row);
  void UnhideRow(int row);
  bool IsHiddenRow(int row) const { return isRowHidden(row); }

  // Whole-row selection; with multiSelect Ctrl and Shift select several rows.
  void SetRowSelect(bool on, bool multiSelect = false);
  // The selected data rows in grid order.
  QList<int> SelectedRows() const;
  void SelectRow(int row, bool selected = true);

  // Sorts the data rows by a column. Whole rows move, with their hidden
  // columns, images, check boxes, hidden flag and selection; equal keys keep
  // their order.
  void SortByColumn(int col, bool ascending);
  // Sorting on a click of a title cell; a second click on the same column reverses.
  bool SortOnTitleClick = false;
  int SortColumn() const { return sort_column_; }
  bool SortAscending() const { return sort_ascending_; }
  // The numeric reading of a cell for sorting ("." or the user's separator).
  static bool SortNumber(const QString& text, double& value);

  // Gives the grid n data rows and one header row (no fixed row when n is 0).
  void ReviewRows(int n);
  // Validates the open editor, then closes it.
  void HideEditor();
  // Runs OnCellValidate for the open editor and puts the old value back when it
  // is rejected; true when the value stands (or no editor is open).
  bool ValidateEditorInfo();
  bool EditorOpen() const { return editor_ != nullptr; }
  QWidget* Editor() const { return editor_; }
  TEditorKind EditorKind() const { return editor_kind_; }

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void updateGeometries() override;

 public:
  // While the rows are scrolled, the fixed title row stays drawn at the top
  // of the grid; a click on it acts on row 0 (a title click sorts).
  QModelIndex indexAt(const QPoint& point) const override;
  // Scrolls so that the row stands whole below the pinned title row.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  bool TitleRowPinned() const;

 private:
  // Keeps the pinned title row's view in step with the grid's columns and place.
  void PinTitleRow();
  friend class TBrillDelegate;
  bool Validate(int col, int row, const QString& text);
  void StyleFixedCells();
  void FocusLeft();
  bool CanSelect(int col, int row);
  bool CanEdit(int col, int row);
  void ToggleCheckBox(int col, int row);
  QTableWidgetItem* EnsureItem(int col, int row);

  QString selected_text_;
  int fixed_rows_ = 1;
  int fixed_cols_ = 1;
  bool selection_hidden_ = false;
  // Width of column 0 before the empty text widened it; -1 when not widened.
  int empty_col_width_ = -1;
  int update_count_ = 0;
  QPointer<QWidget> editor_;
  TEditorKind editor_kind_ = edNormal;
  QModelIndex editor_index_;
  QList<QPixmap> images_;
  int sort_column_ = -1;
  bool sort_ascending_ = true;
  bool press_on_check_ = false;
  // The title row drawn over the top of the scrolled rows.
  QTableView* title_row_ = nullptr;
};

}  // namespace nv
