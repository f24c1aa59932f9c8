#pragma once
#include <QVariant>
#include <QWidget>
#include <optional>

class QCheckBox;
class QEvent;
class QGroupBox;
class QObject;
class QRadioButton;
class QTabWidget;

namespace nv {

class TDataSet;
class TDBActiveGrid;
class TDBGrid;
class TDBGridSearch;
class TFilterDialog;
class TQuickSearch;

}  // namespace nv

namespace nv::halyard {

class TDBModule;
struct TRecordForms;

// The controls of the main window the editing commands act on.
struct TEditingViews {
  QWidget* window = nullptr;  // owns the commands' dialogs; its named controls
  QTabWidget* pageControl = nullptr;
  QWidget* formView = nullptr;
  TDBGrid* dataSets = nullptr;
  TDBGrid* files = nullptr;
  TDBActiveGrid* parameters = nullptr;
  TDBActiveGrid* extParameters = nullptr;
  QTabWidget* paramPages = nullptr;
  QWidget* mainParamsPage = nullptr;
  QGroupBox* filesGroup = nullptr;
  QCheckBox* isPolarization = nullptr;
  QCheckBox* isConvolution = nullptr;
  QCheckBox* isBackground = nullptr;
  QRadioButton* scatter = nullptr;
  TFilterDialog* filterDialog = nullptr;
  TDBGridSearch* gridSearch = nullptr;
  TQuickSearch* quickSearch = nullptr;
};

// What the editing commands ask of the main window.
class TEditingHost {
 public:
  virtual ~TEditingHost() = default;
  // The focused control the commands act on.
  virtual QWidget* FocusedControl() const = 0;
  // The data set the filter commands act on, and a new one after a sort.
  virtual TDataSet* ActiveDataSet() const = 0;
  virtual void SetActiveDataSet(TDataSet* dataSet) = 0;
  virtual void UpdateClearFilterCommand() = 0;
  virtual void StartDataSetWizard() = 0;
  // The current data set is a new one the program stored and left in edit.
  virtual void MarkNewDataSetPending() = 0;
  // Whether such a data set was pending; it no longer is.
  virtual bool TakeNewDataSetPending() = 0;
  virtual void ShowDatasheet() = 0;
};

// The find, filter, sort, record, picker and multi-selection commands of the
// measurements main window.
class TEditingCommands {
 public:
  // forms: the record forms the commands show, as the window holds them.
  TEditingCommands(TDBModule& module, const TEditingViews& views, TEditingHost& host,
                   const TRecordForms& forms)
      : module_(module), v_(views), host_(host), forms_(forms) {}

  void SimpleFilterClick();
  void Filterbyselection1Click();
  void Clearfilter1Click();
  void RemoveFilter1Click();
  void SortActiveControl(bool descending);
  void SortByParameter(TDataSet* parameterTable, bool descending);
  void AddToPickListClick();
  void QuickSearch1Click();
  void Selectrowsbycriteria1Click();

  void DeleteDataSetClick();
  void DeleteFileClick();
  void DataSetNavigatorClick(int button);
  void ParametersBeforeInsert(TDataSet* parameters);
  void CopyBtn2Click();
  void SetStoredFilesFilter();
  void Guest1Click();
  void Samples1Click();
  void ObservationFiles1Click();
  void GuestsBtnClick();
  void SamplesBtnClick();
  void AllObservFilesBtnClick();
  void InsertFileBtnClick();
  void DataSetsPopupMenuPopup();

  // The multi-selection of the datasheet by Ctrl and Shift: the datasheet's key
  // and mouse events pass here first; a value when the event was the datasheet's
  // (true: it stops there).
  std::optional<bool> GridEvent(QObject* watched, QEvent* event);
  bool CtrlSelectMode() const { return ctrl_select_mode_; }
  bool ShiftSelectMode() const { return shift_select_mode_; }

 private:
  bool ParameterGridFocused(TDBActiveGrid** grid = nullptr) const;
  void RangeSelect();
  void EndMultiSelection();
  template <typename T>
  T* Find(const char* name) const {
    return v_.window->findChild<T*>(QLatin1String(name));
  }

  TDBModule& module_;
  TEditingViews v_;
  TEditingHost& host_;
  const TRecordForms& forms_;
  bool ctrl_select_mode_ = false;
  bool shift_select_mode_ = false;
  QVariant selection_anchor_;
};

}  // namespace nv::halyard
