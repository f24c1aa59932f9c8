#pragma once
#include <QDialog>
#include <QList>
#include <QMetaObject>
#include <QPointer>

#include "dbcomponents/datasource.h"
#include "platform/dataset.h"

class QAction;
class QGridLayout;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace nv {

class TDataSet;
class TDataSource;
class TDBGrid;
class TDBGridSearch;
class TDBNavigator;
class TDBStatusLabel;
class TFilterDialog;
class TQuickSearch;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// A window that browses and edits one table as a form or a datasheet, with
// navigation, sort, search, filters and a "Select" action that the subclasses
// give a meaning.
class TSimpleDBForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSimpleDBForm(QWidget* parent = nullptr);
  ~TSimpleDBForm() override;

  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return data_set_; }
  // Positions the main window's data sets for the record with this counter.
  virtual bool LocateDataSets(int recordID);
  virtual void SelectBtnClick();

  void Form1Click();
  void Datasheet1Click();
  void SortClick(bool descending);
  void QuickSearchBtnClick();
  void FilterBtnClick();
  void Filterbyselection1Click();
  void RemoveFilter1Click();
  void ClearFilterBtnClick();
  void DeleteClick();
  void FormActivate();
  void FormDeactivate();
  void DataChange();
  void StateChange();
  // Closes unless a pending edit is kept ("Save changes to the Record?").
  void done(int result) override;

  // Set by a caller while the form inserts or links records.
  bool InsertMode = false;
  // The focused control the commands act on (the focus widget unless a test names one).
  QPointer<QWidget> FocusOverride;

  QTabWidget* PageControl1;
  QWidget* TabSheet1;  // the form view the subclass fills
  QGridLayout* FormLayout;
  TDBGrid* DBGrid1;
  TDBNavigator* tDbNav971;
  TDBStatusLabel* DBStatusLabel1;
  TDBStatusLabel* DBStatusLabel2;
  QPushButton* CloseBtn;
  QPushButton* SelectBtn;
  QAction* Select1;
  QMenu* PopupMenu1;
  TFilterDialog* FilterDialog1;
  TDBGridSearch* DBGridSearch1;
  TQuickSearch* QuickSearch1;

  template <typename T>
  T* Find(const char* name) const {
    return findChild<T*>(QLatin1String(name));
  }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The focused control, or the override.
  QWidget* Focused() const;
  // The field sort and quick search act on; empty with a warning when there is none.
  QString SelectedFieldName();
  void Enable(std::initializer_list<const char*> names, bool enabled);
  int help_topic_ = 300;

 private:
  QToolButton* Button(const char* name, const QString& hint, bool enabled);
  QAction* Item(QMenu* menu, const char* name, const QString& caption, const QString& hint, int help);
  QPointer<TDataSource> source_;
  QPointer<TDataSet> data_set_;
  QList<QMetaObject::Connection> handlers_;
};

class TGuestDBForm : public TSimpleDBForm {
  Q_OBJECT
 public:
  explicit TGuestDBForm(TDBModule& module, QWidget* parent = nullptr);
  bool LocateDataSets(int recordID) override;

 private:
  TDBModule& module_;
};

class TSampleDBForm : public TSimpleDBForm {
  Q_OBJECT
 public:
  explicit TSampleDBForm(TDBModule& module, QWidget* parent = nullptr);
  bool LocateDataSets(int recordID) override;

 private:
  TDBModule& module_;
};

class TObservGridDBForm : public TSimpleDBForm {
  Q_OBJECT
 public:
  explicit TObservGridDBForm(TDBModule& module, QWidget* parent = nullptr);
  void SelectBtnClick() override;
  void done(int result) override;

 private:
  TDBModule& module_;
};

// The record forms the program owns and hands to the main window's commands;
// a command whose form is missing does nothing.
struct TRecordForms {
  TGuestDBForm* Guests = nullptr;
  TSampleDBForm* Samples = nullptr;
  TObservGridDBForm* Files = nullptr;
};

// Filter by selection in Halyard's windows: the focused control's selection
// over the data set the grid shows, a lookup column by its key; a filter the
// data set refuses is shown as an error and the filter stays as it was.
void FilterBySelection(QWidget* focused, TDBGrid* grid, TDataSet* dataSet);

}  // namespace nv::halyard
