#pragma once
#include <QFrame>
#include <QList>
#include <optional>

#include "dbcomponents/dbgrid.h"

class QAction;
class QLabel;
class QMenu;

namespace nv {

class TDataSet;
class TDBGridSearch;
class TFilterDialog;

// The browsing panel of the database windows: a data-aware grid over one data
// set, a status strip shown while the data set is filtered, and a popup menu
// with record commands, sorting by the selected column, quick search, the
// filter dialog, filter by selection and, when allowed, multi-row selection.
class TDBActiveGrid : public QFrame {
  Q_OBJECT

 public:
  explicit TDBActiveGrid(QWidget* parent = nullptr);
  ~TDBActiveGrid() override;

  TDBGrid* Grid;
  QFrame* StatusPanel;
  QLabel* StatusLabel;
  QMenu* PMenu;
  TFilterDialog* FilterDialog;
  TDBGridSearch* GridSearch;

  TDataSet* GetDataSet() const;
  void SetDataSet(TDataSet* dataSet);
  const QString& SQLTable() const { return sql_table_; }
  void SetSQLTable(const QString& table) { sql_table_ = table; }
  TDBGridColumns& GetColumns() { return Grid->Columns(); }
  bool GetReadOnly() const { return read_only_; }
  void SetReadOnly(bool readOnly);
  bool GetCanselOnExit() const { return cansel_on_exit_; }
  void SetCanselOnExit(bool cancel);
  bool GetMultiSelect() const { return Grid->MultiSelect(); }
  void SetMultiSelect(bool multiSelect) { Grid->SetMultiSelect(multiSelect); }
  bool GetAllowInsert() const { return allow_insert_; }
  void SetAllowInsert(bool allow);
  bool GetAutoEdit() const;
  void SetAutoEdit(bool autoEdit);
  bool MixedSort() const { return mixed_sort_; }
  void SetMixedSort(bool mixed) { mixed_sort_ = mixed; }
  bool AllowMultiSelect() const { return allow_multi_select_; }
  void SetAllowMultiSelect(bool allow);
  int HelpContext() const { return help_context_; }
  // Also the panel's own "HelpContext", which F1 on the grid opens.
  void SetHelpContext(int context) {
    help_context_ = context;
    setProperty("HelpContext", context);
  }

  QList<QAction*> GetItems() const;
  QString GetFilterTitle() const;
  void SetFilterTitle(const QString& title);
  // Copies the panel's help context to every menu item.
  void InitHelp();

  void AscSort();
  void DescSort();
  // direction 0 ascending, 1 descending.
  void SortTable(const QString& fieldName, int direction);
  void SortQuery(const QString& fieldName, int direction);
  void QSearchExecute();
  bool ExecuteFilter();
  void RemoveFilter();

  // Menu items, by the handlers' names.
  QAction* InsertP;
  QAction* DeleteP;
  QAction* EditP;
  QAction* PostP;
  QAction* CancelP;
  QAction* RefreshP;
  QAction* SortP;
  QAction* AscSortP;
  QAction* DescSortP;
  QAction* FindP;
  QAction* QuickSearchP;
  QAction* FilterP;
  QAction* FilterBySelectionP;
  QAction* RemoveFilterP;
  QAction* ClearFilterP;
  QAction* SelectAllSeparator;
  QAction* SelectAllP;

  // The rows selected in multi-row mode (data set rows, ascending).
  std::vector<int> SelectedRows() const { return Grid->SelectedRows(); }
  bool CtrlMode() const { return ctrl_mode_; }
  bool ShiftMode() const { return shift_mode_; }

 public slots:
  void FilterBySelectionExecute();
  void ClearFilterExecute();
  void DBFGSelectAllActionExecute();
  void SourceDataChange();
  void SourceStateChange();
  void InsertPClick();
  void DeletePClick();
  void EditPClick();
  void PostPClick();
  void CancelPClick();
  void RefreshPClick();
  void AscSortPClick() { AscSort(); }
  void DescSortPClick() { DescSort(); }
  void QuickSearchPClick() { QSearchExecute(); }
  void FilterPClick() { ExecuteFilter(); }
  void RemoveFilterPClick() { RemoveFilter(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString ColumnFieldName() const;
  void DBGridKeyDown(int key);
  void DBGridKeyUp(int key);
  void DBGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers held);
  void SelectRange();
  void ShowStatus(bool filtered);

  QString sql_table_;
  bool read_only_ = false;
  bool cansel_on_exit_ = false;
  bool allow_insert_ = true;
  bool mixed_sort_ = false;
  bool allow_multi_select_ = false;
  int help_context_ = 0;
  bool ctrl_mode_ = false;
  bool shift_mode_ = false;
  std::optional<int> anchor_;
};

}  // namespace nv
