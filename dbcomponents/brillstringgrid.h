#pragma once
#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <functional>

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
  enum TEditorKind { edNormal, edComboList, edEditBtn };

  using TCellValidateEvent =
      std::function<void(QObject* sender, int col, int row, QString& value, bool& valid)>;
  using TCanEditCellEvent = std::function<void(QObject* sender, int row, int col, bool& canEdit)>;
  using TClickCellEvent = std::function<void(QObject* sender, int row, int col)>;
  // Chooses the editor of a cell and, for a combo box, its items.
  using TGetEditorTypeEvent =
      std::function<void(QObject* sender, int col, int row, TEditorKind& kind, QStringList& items)>;
  using TEllipsClickEvent = std::function<void(QObject* sender, int col, int row, QString& value)>;

  explicit TBrillStringGrid(QWidget* parent = nullptr);

  TCellValidateEvent OnCellValidate;
  TCanEditCellEvent OnCanEditCell;
  TClickCellEvent OnClickCell;
  TGetEditorTypeEvent OnGetEditorType;
  TEllipsClickEvent OnEllipsClick;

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
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class TBrillDelegate;
  bool Validate(int col, int row, const QString& text);
  void StyleFixedCells();
  void FocusLeft();

  QString selected_text_;
  int fixed_rows_ = 1;
  int fixed_cols_ = 1;
  bool selection_hidden_ = false;
  int update_count_ = 0;
  QPointer<QWidget> editor_;
  TEditorKind editor_kind_ = edNormal;
  QModelIndex editor_index_;
};

}  // namespace nv
