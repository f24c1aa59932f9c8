/*
 * Builds the record dialogs for guests, samples and observation files on one base form that shows
 * a table as a page of bound editors or as a grid. A derived constructor adds its editors and
 * columns and then calls SetDataSource to bind the shared controls. From activation on, data set
 * signals lead to StateChange and DataChange, which switch buttons and menu entries by object
 * name. Sort, search and filter by selection act on the focused control. Select moves the module's
 * data sets to a record that uses the chosen one, or serves insert mode; the Close button goes
 * through done, which settles an unsaved edit first.
 */
#include "halyard/recordforms.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/selectionfilter.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/dbstatuslabel.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/quicksearch.h"
#include "halyard/dbmodule.h"
#include "dbcomponents/gridfit.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/help.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::halyard {

namespace {

void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

void Warn(const char* text) { Host().MessageBox(text, "Warning", mkWarning, false); }

void ShowException(const std::exception& e) { Host().MessageBox(e.what(), "", mkError, false); }

// A labelled editor in a row of the form page.
TDBEdit* AddEdit(QGridLayout* grid, int row, const QString& label, const char* name, const char* field,
                 TDataSource* source, QWidget* parent) {
  auto* edit = new TDBEdit(parent);
  Name(edit, name);
  edit->SetDataSource(source);
  edit->SetDataField(QLatin1String(field));
  auto* caption = new QLabel(label, parent);
  // The buddy makes the letter after & in the label a keyboard shortcut to the editor.
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

}  // namespace

// ---------------------------------------------------------------- the generic form

QToolButton* TSimpleDBForm::Button(const char* name, const QString& hint, bool enabled) {
  auto* b = new QToolButton(this);
  Name(b, name);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  // The face shows just the first letter of the hint, so "Filter" and "Filter by selection" both
  // read F; the tool tip tells them apart.
  b->setText(hint.left(1));
  b->setEnabled(enabled);
  return b;
}

QAction* TSimpleDBForm::Item(QMenu* menu, const char* name, const QString& caption, const QString& hint,
                             int help) {
  // The form is the parent, because QMenu does not take ownership of an existing action added to
  // it. The object name set next is how Enable and Find reach the action later.
  auto* a = new QAction(caption, this);
  Name(a, name);
  a->setStatusTip(hint);
  a->setProperty("HelpContext", help);
  menu->addAction(a);
  return a;
}

// Creates every shared control with the object name that the other methods look up. A renamed
// control must be renamed in the Enable lists and Find calls as well. No data is bound here; that
// is the work of SetDataSource.
TSimpleDBForm::TSimpleDBForm(QWidget* parent) : QDialog(parent) {
  setProperty("HelpContext", 300);
  auto* layout = new QVBoxLayout(this);
  auto* tools = new QHBoxLayout;
  QToolButton* formView = Button("FormViewBtn", QStringLiteral("View Table as Form"), true);
  QToolButton* tableView = Button("TableViewBtn", QStringLiteral("View Table as Datasheet"), true);
  formView->setCheckable(true);
  tableView->setCheckable(true);
  // Auto-exclusive buttons with the same parent uncheck one another, so the two view buttons need
  // no code for that. The matching menu entries are not grouped and are unchecked by hand.
  formView->setAutoExclusive(true);
  tableView->setAutoExclusive(true);
  QToolButton* asc = Button("AscSortBtn", QStringLiteral("Ascending Sort"), false);
  QToolButton* desc = Button("DescSortBtn", QStringLiteral("Descending Sort"), false);
  QToolButton* quick = Button("QuickSearchBtn", QStringLiteral("Quick Search"), false);
  QToolButton* filter = Button("FilterBtn", QStringLiteral("Filter"), false);
  QToolButton* bySelection = Button("FilterBySelectionBtn", QStringLiteral("Filter by selection"), false);
  QToolButton* clear = Button("ClearFilterBtn", QStringLiteral("Clear filter"), false);
  QToolButton* help = Button("HelpBtn", QStringLiteral("Help"), true);
  // Shown again by the derived constructors, which also set help_topic_.
  help->hide();
  for (QToolButton* b : {formView, tableView, asc, desc, quick, filter, bySelection, clear, help})
    tools->addWidget(b);
  tools->addStretch();
  layout->addLayout(tools);

  PageControl1 = new QTabWidget(this);
  Name(PageControl1, "PageControl1");
  // With the tab bar hidden, the page changes through Form1Click and Datasheet1Click, which keep
  // the view buttons and menu entries in step with it.
  PageControl1->tabBar()->hide();
  TabSheet1 = new QWidget;
  Name(TabSheet1, "TabSheet1");
  // Left empty for the derived constructors, which place their editors in its rows.
  FormLayout = new QGridLayout(TabSheet1);
  auto* sheet = new QWidget;
  Name(sheet, "TabSheet2");
  auto* sheetLayout = new QVBoxLayout(sheet);
  DBGrid1 = new TDBGrid(sheet);
  Name(DBGrid1, "DBGrid1");
  FitColumnsToContents(DBGrid1);
  sheetLayout->addWidget(DBGrid1);
  // The order of the pages matters: Datasheet1Click selects the grid page by index 1.
  PageControl1->addTab(TabSheet1, QString());
  PageControl1->addTab(sheet, QString());
  layout->addWidget(PageControl1);

  auto* bottom = new QHBoxLayout;
  tDbNav971 = new TDBNavigator(this);
  Name(tDbNav971, "tDbNav971");
  tDbNav971->SetHelpContext(740);
  DBStatusLabel1 = new TDBStatusLabel(TDBStatusLabel::TStyle::RecordNo, this);
  Name(DBStatusLabel1, "DBStatusLabel1");
  DBStatusLabel2 = new TDBStatusLabel(TDBStatusLabel::TStyle::State, this);
  Name(DBStatusLabel2, "DBStatusLabel2");
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  Name(CloseBtn, "CloseBtn");
  CloseBtn->setToolTip(QStringLiteral("Close Window"));
  CloseBtn->setProperty("HelpContext", 330);
  SelectBtn = new QPushButton(QStringLiteral("Select"), this);
  Name(SelectBtn, "SelectBtn");
  SelectBtn->setToolTip(QStringLiteral("Select related records in Files Group"));
  SelectBtn->setProperty("HelpContext", 320);
  SelectBtn->setDefault(true);
  bottom->addWidget(tDbNav971);
  bottom->addWidget(DBStatusLabel1);
  bottom->addWidget(DBStatusLabel2);
  bottom->addStretch();
  bottom->addWidget(SelectBtn);
  bottom->addWidget(CloseBtn);
  layout->addLayout(bottom);

  PopupMenu1 = new QMenu(this);
  Name(PopupMenu1, "PopupMenu1");
  PopupMenu1->menuAction()->setProperty("HelpContext", 5200);
  QAction* insert =
      Item(PopupMenu1, "Insert1", QStringLiteral("Insert"), QStringLiteral("Insert Record"), 5105);
  QAction* del = Item(PopupMenu1, "Delete1", QStringLiteral("Delete"), QStringLiteral("Delete Record"), 5110);
  QAction* edit = Item(PopupMenu1, "Edit1", QStringLiteral("Edit"), QStringLiteral("Edit Record"), 5030);
  QAction* post = Item(PopupMenu1, "Post1", QStringLiteral("Post"), QStringLiteral("Save changes"), 5035);
  QAction* cancel =
      Item(PopupMenu1, "Cancel1", QStringLiteral("Cancel"), QStringLiteral("Cancel changes"), 5040);
  QAction* refresh =
      Item(PopupMenu1, "Refresh1", QStringLiteral("Refresh"), QStringLiteral("Refresh Data in Table"), 5045);
  PopupMenu1->addSeparator();
  QMenu* sort = PopupMenu1->addMenu(QStringLiteral("Sort"));
  Name(sort, "Sort1");
  QAction* ascItem = Item(sort, "Ascending1", QStringLiteral("Ascending"), QString(), 5075);
  QAction* descItem = Item(sort, "Descending1", QStringLiteral("Descending"), QString(), 5080);
  QMenu* find = PopupMenu1->addMenu(QStringLiteral("Find Record"));
  Name(find, "FindRecord1");
  QAction* quickItem = Item(find, "QuickSearch2", QStringLiteral("Quick Search"), QString(), 5090);
  PopupMenu1->addSeparator();
  QAction* filterItem = Item(PopupMenu1, "Filter1", QStringLiteral("Filter..."), QString(), 5092);
  filterItem->setEnabled(false);
  QAction* bySelectionItem =
      Item(PopupMenu1, "Filterbyselection1", QStringLiteral("Filter by selection"), QString(), 0);
  QAction* removeItem = Item(PopupMenu1, "RemoveFilter1", QStringLiteral("Remove Filter"), QString(), 5094);
  QAction* clearItem = Item(PopupMenu1, "ClearFilter1", QStringLiteral("Clear Filter"), QString(), 0);
  PopupMenu1->addSeparator();
  QMenu* view = PopupMenu1->addMenu(QStringLiteral("View"));
  Name(view, "View1");
  QAction* asForm = Item(view, "ViewAsForm1", QStringLiteral("View as Form"), QString(), 5170);
  QAction* asSheet = Item(view, "ViewAsDatasheet1", QStringLiteral("View as Datasheet"), QString(), 5180);
  asForm->setCheckable(true);
  asSheet->setCheckable(true);
  Select1 = Item(PopupMenu1, "Select1", QStringLiteral("Select"),
                 QStringLiteral("Select the first record in Files Group panel with current Guest"), 5220);
  // For a scroll area Qt reports the position in viewport coordinates, so the viewport and not the
  // grid maps it to the screen.
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->exec(DBGrid1->viewport()->mapToGlobal(at)); });

  FilterDialog1 = new TFilterDialog(this, this);
  Name(FilterDialog1, "FilterDialog1");
  DBGridSearch1 = new TDBGridSearch(this);
  Name(DBGridSearch1, "DBGridSearch1");
  DBGridSearch1->SetCaseInsensitive(true);
  DBGridSearch1->SetHotKey(Qt::Key_F3);
  DBGridSearch1->SetDBGrid(DBGrid1);
  QuickSearch1 = new TQuickSearch(this);
  Name(QuickSearch1, "QuickSearch1");
  QuickSearch1->SetCaseInsensitive(true);
  QuickSearch1->SetDisplayControl(PageControl1);

  // Runs a data set command so that no standard exception leaves the slot and enters Qt's event
  // loop. EAbort ends the command silently; other standard exceptions are shown. The lambdas below
  // copy it, because this local is gone when they run.
  const auto guarded = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      ShowException(e);
    }
  };
  connect(formView, &QToolButton::clicked, this, &TSimpleDBForm::Form1Click);
  connect(asForm, &QAction::triggered, this, &TSimpleDBForm::Form1Click);
  connect(tableView, &QToolButton::clicked, this, &TSimpleDBForm::Datasheet1Click);
  connect(asSheet, &QAction::triggered, this, &TSimpleDBForm::Datasheet1Click);
  connect(asc, &QToolButton::clicked, this, [this] { SortClick(false); });
  connect(ascItem, &QAction::triggered, this, [this] { SortClick(false); });
  connect(desc, &QToolButton::clicked, this, [this] { SortClick(true); });
  connect(descItem, &QAction::triggered, this, [this] { SortClick(true); });
  connect(quick, &QToolButton::clicked, this, &TSimpleDBForm::QuickSearchBtnClick);
  connect(quickItem, &QAction::triggered, this, &TSimpleDBForm::QuickSearchBtnClick);
  connect(filter, &QToolButton::clicked, this, &TSimpleDBForm::FilterBtnClick);
  connect(filterItem, &QAction::triggered, this, &TSimpleDBForm::FilterBtnClick);
  connect(bySelection, &QToolButton::clicked, this, &TSimpleDBForm::Filterbyselection1Click);
  connect(bySelectionItem, &QAction::triggered, this, &TSimpleDBForm::Filterbyselection1Click);
  connect(removeItem, &QAction::triggered, this, &TSimpleDBForm::RemoveFilter1Click);
  connect(clear, &QToolButton::clicked, this, &TSimpleDBForm::ClearFilterBtnClick);
  connect(clearItem, &QAction::triggered, this, &TSimpleDBForm::ClearFilterBtnClick);
  connect(insert, &QAction::triggered, this, [this, guarded] { guarded([this] { data_set_->Insert(); }); });
  connect(del, &QAction::triggered, this, &TSimpleDBForm::DeleteClick);
  connect(edit, &QAction::triggered, this, [this, guarded] { guarded([this] { data_set_->Edit(); }); });
  connect(post, &QAction::triggered, this, [this, guarded] { guarded([this] { data_set_->Post(); }); });
  connect(cancel, &QAction::triggered, this, [this, guarded] { guarded([this] { data_set_->Cancel(); }); });
  connect(refresh, &QAction::triggered, this, [this, guarded] { guarded([this] { data_set_->Refresh(); }); });
  connect(SelectBtn, &QPushButton::clicked, this, [this] { SelectBtnClick(); });
  connect(Select1, &QAction::triggered, this, [this] { SelectBtnClick(); });
  // Accepted is only a proposal: done changes it to Rejected when the user gives up a pending
  // edit, or keeps the form open.
  connect(CloseBtn, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  // The topic is read at the click, because the derived constructor sets it after this one has
  // finished.
  connect(help, &QToolButton::clicked, this,
          [this] { ShowHelpTopic(QStringLiteral("Halyard.hlp"), help_topic_); });
  // Must stay after the controls are built, since it finds the view button and menu entries by
  // name.
  Form1Click();
}

// Cuts the stored connections while the members still exist, so a data set that outlives the form
// cannot call into one being destroyed.
TSimpleDBForm::~TSimpleDBForm() {
  for (const auto& c : handlers_) disconnect(c);
}

// Takes the data set from the source at this moment, so the source must already have it; a later
// change in the source does not reach data_set_. A null source clears the binding. Signals are
// connected by FormActivate and not here.
void TSimpleDBForm::SetDataSource(TDataSource* source) {
  source_ = source;
  data_set_ = source ? source->DataSet() : nullptr;
  tDbNav971->SetDataSource(source);
  DBGrid1->SetDataSource(source);
  FilterDialog1->SetTable(data_set_);
  QuickSearch1->SetDataSet(data_set_);
  DBStatusLabel1->SetDataSource(source);
  DBStatusLabel2->SetDataSource(source);
}

// The base form has nothing to locate. Returning true lets SelectBtnClick close without the
// "Record not found." warning.
bool TSimpleDBForm::LocateDataSets(int) { return true; }

// A set FocusOverride takes the place of the real focus widget, so the commands can be aimed at a
// given control. Otherwise this relies on tool buttons not taking the focus on a click by default,
// which leaves the editor or grid in use as the focus.
QWidget* TSimpleDBForm::Focused() const {
  return FocusOverride ? FocusOverride.data() : QApplication::focusWidget();
}

// Applies to every child with a given name; a name that matches nothing is passed over without a
// message, so a misspelt one goes unnoticed.
void TSimpleDBForm::Enable(std::initializer_list<const char*> names, bool enabled) {
  for (const char* name : names)
    for (QObject* object : findChildren<QObject*>(QLatin1String(name))) {
      // QMenu is tested first because it is also a QWidget: disabling it as a widget would not
      // grey its entry in the parent menu, which belongs to menuAction.
      if (auto* menu = qobject_cast<QMenu*>(object))
        menu->menuAction()->setEnabled(enabled);
      else if (auto* action = qobject_cast<QAction*>(object))
        action->setEnabled(enabled);
      else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setEnabled(enabled);
    }
}

// ---------------------------------------------------------------- activation and handlers

void TSimpleDBForm::showEvent(QShowEvent* event) {
  // Showing is usually followed by an activation event, so FormActivate may run twice in a row; it
  // drops its old connections first.
  QDialog::showEvent(event);
  FormActivate();
}

// A window that is already hidden skips FormDeactivate, so closing does not disable the controls.
// Its connections then stay until the next FormActivate or the destructor.
void TSimpleDBForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (isActiveWindow())
    FormActivate();
  else if (isVisible())
    FormDeactivate();
}

void TSimpleDBForm::FormActivate() {
  // Without this, each return to the window would add another set of connections, and one change
  // would run the handlers several times.
  for (const auto& c : handlers_) disconnect(c);
  handlers_.clear();
  if (!data_set_) return;
  handlers_ << connect(data_set_, &TDataSet::StateChanged, this, &TSimpleDBForm::StateChange);
  handlers_ << connect(data_set_, &TDataSet::CurrentRowChanged, this, [this] { DataChange(); });
  handlers_ << connect(data_set_, &TDataSet::RowsReset, this, [this] { DataChange(); });
  handlers_ << connect(data_set_, &TDataSet::FieldChanged, this, [this] { DataChange(); });
  Enable({"tDbNav971", "HelpBtn", "FormViewBtn", "TableViewBtn"}, true);
  if (data_set_->Active()) {
    // Rereads the table for changes made while another window was active, but only in Browse, so
    // that a pending edit or insert is left alone.
    if (data_set_->State() == TDataSetState::Browse) data_set_->Refresh();
    Enable({"FilterBtn", "Filter1"}, true);
  }
  // Called by hand, because the signals report only later changes, and the controls may be stale
  // or disabled from the last deactivation.
  StateChange();
  DataChange();
}

void TSimpleDBForm::FormDeactivate() {
  for (const auto& c : handlers_) disconnect(c);
  handlers_.clear();
  // Names the tool bar buttons and the navigator but no menu entries. FormActivate turns some of
  // them on again directly; the sort, search and selection buttons come back through StateChange,
  // if the state allows them.
  Enable({"AscSortBtn", "DescSortBtn", "QuickSearchBtn", "FilterBySelectionBtn", "FilterBtn", "HelpBtn",
          "tDbNav971", "FormViewBtn", "TableViewBtn"},
         false);
}

// Sets what depends on the record and the filter, while StateChange sets what depends on the
// state. Remove and Clear follow Filtered(), so the commands that change the filter call this
// afterwards.
void TSimpleDBForm::DataChange() {
  const bool open = data_set_ && data_set_->Active();
  Enable({"Delete1"}, open && data_set_->CanModify() && !data_set_->IsEmpty());
  const bool filtered = open && data_set_->Filtered();
  Enable({"RemoveFilter1", "ClearFilterBtn", "ClearFilter1"}, filtered);
  bool select = false;
  if (open) {
    // The first field is taken as the record counter, so the key must stay first in each table
    // used with this form.
    const TField* counter = data_set_->Fields().empty() ? nullptr : data_set_->Fields().front();
    // In insert mode an open table is enough. Otherwise the counter must be positive: 17 enables
    // Select, while 0 or an empty table disables it.
    select = InsertMode || (counter && !data_set_->IsEmpty() && counter->AsInteger() > 0);
  }
  SelectBtn->setEnabled(select);
  Select1->setEnabled(select);
}

// Starts with everything off and turns on what the state allows; a missing data set counts as
// Inactive, so all stays off. Post and Cancel come on together for a pending record, while SetKey
// allows Post without Cancel.
void TSimpleDBForm::StateChange() {
  const TDataSetState state = data_set_ ? data_set_->State() : TDataSetState::Inactive;
  bool insert = false, edit = false, post = false, cancel = false, refresh = false, tools = false,
       filter = false;
  switch (state) {
    case TDataSetState::Inactive:
      break;
    case TDataSetState::Browse:
      insert = edit = refresh = tools = filter = true;
      break;
    case TDataSetState::Edit:
    case TDataSetState::Insert:
      insert = post = cancel = refresh = tools = filter = true;
      break;
    case TDataSetState::SetKey:
      post = refresh = filter = true;
      break;
    default:
      break;
  }
  Enable({"Insert1"}, insert);
  Enable({"Edit1"}, edit);
  Enable({"Post1"}, post);
  Enable({"Cancel1"}, cancel);
  Enable({"Refresh1"}, refresh);
  Enable({"AscSortBtn", "DescSortBtn", "Sort1", "QuickSearchBtn", "FindRecord1", "FilterBySelectionBtn",
          "Filterbyselection1"},
         tools);
  Enable({"FilterBtn", "Filter1"}, filter);
}

// ---------------------------------------------------------------- commands

void TSimpleDBForm::Form1Click() {
  Find<QToolButton>("FormViewBtn")->setChecked(true);
  // A checkable action toggles itself when triggered, so choosing the view already shown would
  // clear its mark. Setting both entries outright puts that right.
  Find<QAction>("ViewAsForm1")->setChecked(true);
  Find<QAction>("ViewAsDatasheet1")->setChecked(false);
  PageControl1->setCurrentWidget(TabSheet1);
}

void TSimpleDBForm::Datasheet1Click() {
  Find<QToolButton>("TableViewBtn")->setChecked(true);
  Find<QAction>("ViewAsDatasheet1")->setChecked(true);
  Find<QAction>("ViewAsForm1")->setChecked(false);
  PageControl1->setCurrentIndex(1);
  // Puts the focus in the grid, so that sorting, searching and filtering by selection act on its
  // column and not on an editor of the hidden page.
  DBGrid1->setFocus();
}

// Finds the field behind the focused control: the selected column in the grid, or the bound field
// of a known editor. An empty result means that the user has already been warned, so callers just
// return.
QString TSimpleDBForm::SelectedFieldName() {
  QWidget* focus = Focused();
  QString name;
  if (focus && (focus == DBGrid1 || DBGrid1->isAncestorOf(focus))) {
    if (TField* f = DBGrid1->SelectedField()) name = f->FieldName();
  } else if (auto* bound = dynamic_cast<TDBControl*>(focus)) {
    const QString kind = ControlClassName(focus);
    if (kind == QLatin1String("TDBEdit") || kind == QLatin1String("TDBMemo") ||
        kind == QLatin1String("TDBComboBox")) {
      name = bound->DataLink().FieldName();
    } else if (kind == QLatin1String("TDBLookupComboBox")) {
      name = bound->DataLink().FieldName();
      // A lookup editor is bound to a field such as "LookupGuest"; removing the six letters of
      // "Lookup" gives "Guest". A name without that part is used as it is.
      const int at = name.indexOf(QLatin1String("Lookup"));
      if (at >= 0) name.remove(at, 6);
    }
  }
  if (name.isEmpty()) Warn("Can not sort by selected field. Please select another field.");
  return name;
}

// SelectedFieldName accepts a memo, because quick search may use one, so the memo has to be turned
// away here before the name is asked for.
void TSimpleDBForm::SortClick(bool descending) {
  QWidget* focus = Focused();
  // A memo holds no sortable value.
  if (focus && ControlClassName(focus) == QLatin1String("TDBMemo")) {
    Warn("Can not sort by selected field. Please select another field.");
    return;
  }
  const QString name = SelectedFieldName();
  if (name.isEmpty() || !data_set_) return;
  // Cleared first, so that a code left by an earlier operation is not reported as a failure of
  // this sort. Codes 0 and 1 pass without a message.
  LibErrorCode = 0;
  SortRecords(data_set_.data(), name, descending);
  if (LibErrorCode != 0 && LibErrorCode != 1)
    Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, true);
}

// The grid has a search component of its own; a single editor uses QuickSearch1 with the field
// behind it. A name that is not empty also proves that focus is not null, since no focus gives no
// name.
void TSimpleDBForm::QuickSearchBtnClick() {
  QWidget* focus = Focused();
  if (focus && (focus == DBGrid1 || DBGrid1->isAncestorOf(focus))) {
    DBGridSearch1->Execute();
    return;
  }
  const QString name = SelectedFieldName();
  if (name.isEmpty()) return;
  QuickSearch1->SetDataField(name);
  QuickSearch1->SetSearchControl(focus);
  QuickSearch1->SetIsLookupField(false);
  QuickSearch1->Execute();
}

void TSimpleDBForm::FilterBtnClick() { FilterDialog1->Execute(); }

void FilterBySelection(QWidget* focused, TDBGrid* grid, TDataSet* dataSet) {
  // Names the key field for a lookup field: "LookupGuest" gives "GuestID" and "LookupSample" gives
  // "SampleID". Other names give "Name", so a new lookup field with a different key needs its own
  // case here.
  const auto lookupKey = [](const QString& name) {
    return name == QLatin1String("LookupGuest")    ? QStringLiteral("GuestID")
           : name == QLatin1String("LookupSample") ? QStringLiteral("SampleID")
                                                   : QStringLiteral("Name");
  };
  try {
    ApplySelectionFilter(SelectionOf(focused, grid, dataSet, lookupKey));
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

// Errors are shown inside FilterBySelection and do not come out, so DataChange runs either way and
// sets the Remove and Clear entries by the actual filter state.
void TSimpleDBForm::Filterbyselection1Click() {
  FilterBySelection(Focused(), DBGrid1, data_set_);
  DataChange();
}

// Only switches the filter off; its text stays in the data set. ClearFilterBtnClick empties the
// text as well.
void TSimpleDBForm::RemoveFilter1Click() {
  if (data_set_) data_set_->SetFiltered(false);
  DataChange();
}

void TSimpleDBForm::ClearFilterBtnClick() {
  if (!data_set_) return;
  // Switched off before the text is emptied, so the text is not changed under an active filter.
  data_set_->SetFiltered(false);
  data_set_->SetFilter(QString());
  DataChange();
}

void TSimpleDBForm::DeleteClick() {
  // Checked again here, so the question is not asked when there is no record to delete, whatever
  // the state of the menu entry.
  if (!data_set_ || !data_set_->Active() || data_set_->IsEmpty()) return;
  TBoxRequest request;
  request.text = "Delete Record?";
  request.caption = "Confirmation";
  request.icon = TBoxIcon::kQuestion;
  request.buttons = bbYes | bbNo;
  request.defaultButton = mrYes;
  // Any answer but Yes leaves the record. Yes is the default button, so Enter alone confirms the
  // deletion.
  if (Host().ShowBox(request) != mrYes) return;
  try {
    data_set_->Delete();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

// In insert mode it saves a pending record and closes, and a failed or aborted Post keeps the form
// open for correction. Otherwise it passes the counter of the current record to LocateDataSets; if
// nothing is found, the user is warned and the form closes all the same.
void TSimpleDBForm::SelectBtnClick() {
  if (InsertMode) {
    if (data_set_ &&
        (data_set_->State() == TDataSetState::Insert || data_set_->State() == TDataSetState::Edit)) {
      try {
        data_set_->Post();
      } catch (const EAbort&) {
        return;
      } catch (const std::exception& e) {
        ShowException(e);
        return;
      }
    }
  } else if (data_set_ && data_set_->Active() && !data_set_->IsEmpty()) {
    const int id = data_set_->Fields().front()->AsInteger();
    if (id > 0 && !LocateDataSets(id)) Warn("Record not found.");
  }
  // Calls the base class directly, so the question about unsaved changes in done is not asked on
  // this path.
  QDialog::done(QDialog::Accepted);
}

// The Close button, Esc and the window's close box all end here, because QDialog::reject calls
// done. With a pending record the answer decides the result: Yes posts and gives Accepted, even
// after Esc; No cancels the edit and gives Rejected, even after the Close button. A failed Post
// keeps the form open.
void TSimpleDBForm::done(int result) {
  if (data_set_ &&
      (data_set_->State() == TDataSetState::Insert || data_set_->State() == TDataSetState::Edit)) {
    const int answer = AskYesNoCancel("Save changes to the Record?", "Confirmation");
    if (answer == mrYes) {
      try {
        data_set_->Post();
      } catch (const EAbort&) {
        return;
      } catch (const std::exception& e) {
        ShowException(e);
        return;
      }
      result = QDialog::Accepted;
    } else if (answer == mrNo) {
      data_set_->Cancel();
      result = QDialog::Rejected;
    } else {
      return;  // the form stays open
    }
  }
  // Without a pending record the caller's result passes through unchanged.
  QDialog::done(result);
}

// ---------------------------------------------------------------- guests and samples

TGuestDBForm::TGuestDBForm(TDBModule& module, QWidget* parent) : TSimpleDBForm(parent), module_(module) {
  Name(this, "GuestDBForm");
  setWindowTitle(QStringLiteral("Guests"));
  help_topic_ = 300;
  Find<QToolButton>("HelpBtn")->show();
  TDataSource* source = module_.SourceGuests;
  auto* id = AddEdit(FormLayout, 0, QStringLiteral("ID"), "EditGuestID", "GuestID", source, TabSheet1);
  // The counter is shown but cannot be typed over; LocateDataSets uses it to find the data sets of
  // a guest.
  id->setReadOnly(true);
  AddEdit(FormLayout, 1, QStringLiteral("&Guest"), "EditGuest", "Guest", source, TabSheet1);
  AddEdit(FormLayout, 2, QStringLiteral("&Organization"), "EditOrganization", "Organization", source,
          TabSheet1);
  // AddEdit makes only single-line editors, so the memo is named, bound, labelled and placed by
  // hand in the same way.
  auto* address = new TDBMemo(TabSheet1);
  Name(address, "DBMemoAddress");
  address->SetDataSource(source);
  address->SetDataField(QStringLiteral("Address"));
  address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* addressLabel = new QLabel(QStringLiteral("&Address"), TabSheet1);
  addressLabel->setBuddy(address);
  FormLayout->addWidget(addressLabel, 3, 0);
  FormLayout->addWidget(address, 3, 1);
  AddEdit(FormLayout, 4, QStringLiteral("&Tel."), "EditTel", "Tel", source, TabSheet1);
  AddEdit(FormLayout, 5, QStringLiteral("Fa&x"), "EditFax", "Fax", source, TabSheet1);
  TDBGridColumns& columns = DBGrid1->Columns();
  columns.Add(QStringLiteral("GuestID"), QStringLiteral("ID"), 47);
  columns.Add(QStringLiteral("Guest"), QString(), 146);
  columns.Add(QStringLiteral("Organization"), QString(), 137);
  columns.Add(QStringLiteral("Address"), QString(), 304);
  columns.Add(QStringLiteral("Tel"), QString(), 107);
  columns.Add(QStringLiteral("Fax"), QString(), 120);
  FilterDialog1->SetTitle(QStringLiteral("Filter (Guests)"));
  // Binds the grid, navigator, status labels, filter and quick search. The editors above received
  // the same source one by one, so the form page and the datasheet follow the same record.
  SetDataSource(source);
  // Starts in the first editable field and not in the read-only ID above it.
  Find<QWidget>("EditGuest")->setFocus();
  resize(640, 400);
}

// Moves the module's data sets to a record with this guest. A false result makes SelectBtnClick
// warn that no record was found.
bool TGuestDBForm::LocateDataSets(int recordID) {
  return module_.DataSets->Locate(QStringLiteral("GuestID"), recordID);
}

// Follows the guest form: editors and columns first, then SetDataSource to bind the shared
// controls, then the focus on the first field that can be edited.
TSampleDBForm::TSampleDBForm(TDBModule& module, QWidget* parent) : TSimpleDBForm(parent), module_(module) {
  Name(this, "SampleDBForm");
  setWindowTitle(QStringLiteral("Samples"));
  help_topic_ = 400;
  Find<QToolButton>("HelpBtn")->show();
  TDataSource* source = module_.SourceSamples;
  auto* id = AddEdit(FormLayout, 0, QStringLiteral("ID"), "EditSampleID", "SampleID", source, TabSheet1);
  id->setReadOnly(true);
  AddEdit(FormLayout, 1, QStringLiteral("&Sample"), "EditSample", "Sample", source, TabSheet1);
  auto* memo = new TDBMemo(TabSheet1);
  Name(memo, "MemoDescription");
  memo->SetDataSource(source);
  memo->SetDataField(QStringLiteral("Description"));
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* memoLabel = new QLabel(QStringLiteral("&Description"), TabSheet1);
  memoLabel->setBuddy(memo);
  FormLayout->addWidget(memoLabel, 2, 0);
  FormLayout->addWidget(memo, 2, 1);
  DBGrid1->Columns().Add(QStringLiteral("SampleID"), QStringLiteral("ID"));
  DBGrid1->Columns().Add(QStringLiteral("Sample"), QString(), 351);
  FilterDialog1->SetTitle(QStringLiteral("Filter (Samples)"));
  SetDataSource(source);
  Find<QWidget>("EditSample")->setFocus();
  resize(619, 378);
}

// The counterpart of the guest version: looks for a data set whose SampleID equals the selected
// sample's counter, and returns whether there is one.
bool TSampleDBForm::LocateDataSets(int recordID) {
  return module_.DataSets->Locate(QStringLiteral("SampleID"), recordID);
}

// ---------------------------------------------------------------- observation files

TObservGridDBForm::TObservGridDBForm(TDBModule& module, QWidget* parent)
    : TSimpleDBForm(parent), module_(module) {
  Name(this, "ObservGridDBForm");
  setWindowTitle(QStringLiteral("Observation Files"));
  help_topic_ = 500;
  // Replaces the help numbers set by the base constructor, so context help on these controls leads
  // to the topics for files.
  PageControl1->setProperty("HelpContext", 510);
  CloseBtn->setProperty("HelpContext", 530);
  SelectBtn->setProperty("HelpContext", 520);
  Find<QToolButton>("HelpBtn")->show();
  TDataSource* source = module_.SourceObservTable;
  auto* id =
      AddEdit(FormLayout, 0, QStringLiteral("ID"), "EditObservationID", "ObservationID", source, TabSheet1);
  id->setReadOnly(true);
  AddEdit(FormLayout, 1, QStringLiteral("File &Name"), "EditFileName", "FileName", source, TabSheet1);
  // Does for a combo box what AddEdit does for an editor: name, source, field, label with
  // shortcut, and a place in the row. The choices are fixed texts given by the caller.
  const auto combo = [&](int row, const QString& label, const char* name, const char* field,
                         const QStringList& items) {
    auto* box = new TDBComboBox(TabSheet1);
    Name(box, name);
    box->addItems(items);
    box->SetDataSource(source);
    box->SetDataField(QLatin1String(field));
    auto* caption = new QLabel(label, TabSheet1);
    caption->setBuddy(box);
    FormLayout->addWidget(caption, row, 0);
    FormLayout->addWidget(box, row, 1);
  };
  combo(2, QStringLiteral("&Type"), "TypeComboBox", "Type",
        {QStringLiteral("Sample"), QStringLiteral("Background"), QStringLiteral("Scatter"),
         QStringLiteral("Reference")});
  combo(3, QStringLiteral("&Polarization"), "PolarizationComboBox", "Polarization",
        {QStringLiteral("Parallel"), QStringLiteral("Perpendicular"), QStringLiteral("Not Polarized")});
  AddEdit(FormLayout, 4, QStringLiteral("Files g&roup name"), "EditGroupName", "FilesGroupName", source,
          TabSheet1);
  AddEdit(FormLayout, 5, QStringLiteral("Number &Channels"), "EditNumChannels", "NumChannels", source,
          TabSheet1);
  // The group box has a grid of its own, so its rows count from 0 again. AddEdit takes the grid
  // and the parent as arguments and therefore serves both.
  auto* group = new QGroupBox(QStringLiteral(" Parameters: "), TabSheet1);
  auto* grid = new QGridLayout(group);
  AddEdit(grid, 0, QStringLiteral("Detection &Rate:"), "EditDetectionRate", "DetectionRate", source, group);
  AddEdit(grid, 1, QStringLiteral("&Start Time:"), "EditStartTime", "StartTime", source, group);
  AddEdit(grid, 2, QStringLiteral("D&uration:"), "EditDuration", "Duration", source, group);
  AddEdit(grid, 3, QStringLiteral("R&ange:"), "EditRange", "Range", source, group);
  AddEdit(grid, 4, QStringLiteral("Sample Pos &X:"), "EditSamplePosX", "SamplePosX", source, group);
  AddEdit(grid, 5, QStringLiteral("Sample Pos &Y:"), "EditSamplePosY", "SamplePosY", source, group);
  // Column 2, rows 0 to 5: the group stands beside the six labelled editors on the left.
  FormLayout->addWidget(group, 0, 2, 6, 1);
  auto* import = new QPushButton(QStringLiteral("Import File"), TabSheet1);
  Name(import, "ImportFileBtn");
  import->setToolTip(QStringLiteral("Import File with Data"));
  FormLayout->addWidget(import, 6, 1);
  for (const auto& [field, title, width] :
       std::initializer_list<std::tuple<const char*, const char*, int>>{{"ObservationID", "ID", 36},
                                                                        {"FileName", "", 148},
                                                                        {"Type", "", 95},
                                                                        {"Polarization", "", 89},
                                                                        {"FilesGroupName", "", 174},
                                                                        {"NumChannels", "", 74},
                                                                        {"StartTime", "", 0},
                                                                        {"DetectionRate", "", 79},
                                                                        {"Duration", "", 0},
                                                                        {"Range", "", 122},
                                                                        {"SamplePosX", "", 67},
                                                                        {"SamplePosY", "", 67}})
    DBGrid1->Columns().Add(QLatin1String(field), QLatin1String(title), width);
  FilterDialog1->SetTitle(QStringLiteral("Filter (Files)"));
  SetDataSource(source);
  // The base constructor left the form page in front; the files open as a list instead, with the
  // focus in the grid.
  Datasheet1Click();
  resize(621, 408);
}

// Replaces the base version, because a file is tied to data sets through a relation and not by a
// key field in them. Insert mode links the current file to the current data set; otherwise the
// form moves the module to a data set that holds the file.
void TObservGridDBForm::SelectBtnClick() {
  TDataSet* files = DataSet();
  if (!files || !files->Active() || files->IsEmpty()) return;
  const int id = files->FieldByName(QStringLiteral("ObservationID"))->AsInteger();
  if (InsertMode) {
    // Lets waiting events run before the link is made. The file's counter was read above, so an
    // event that moves the cursor does not change which file is linked.
    QCoreApplication::processEvents();
    try {
      // A data set being made is saved first, so that it has its counter.
      if (module_.DataSets->State() == TDataSetState::Insert) module_.DataSets->Post();
      // Not reached if the Post above throws, so no link is made to a data set that was not saved.
      module_.LinkObservation(id);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      ShowException(e);
    }
    return;  // more files may be linked
  }
  const int dataSetID = module_.FirstDataSetOf(id);
  // A result of 0 means that no data set holds this file.
  if (dataSetID == 0) {
    Warn("Record not found.");
  } else {
    // The order matters: first the data set is made current, then the observations are filtered
    // for it, and last the file is sought among the filtered rows. For file 12 held by data set 3,
    // the module ends on data set 3 with file 12 current.
    module_.DataSets->Locate(QStringLiteral("DataSetID"), dataSetID);
    module_.FilterObservationsByRelation();
    module_.Observations->Locate(QStringLiteral("ObservationID"), id);
  }
  // Gives Rejected whether or not a data set was found, and skips both done overrides by calling
  // the base class directly.
  QDialog::done(QDialog::Rejected);
}

void TObservGridDBForm::done(int result) {
  // Rereads the module's observations, if open, on each attempt to close through done, including
  // one that the user then cancels at the save question.
  if (module_.Observations->Active()) module_.Observations->Refresh();
  TSimpleDBForm::done(result);
}

}  // namespace nv::halyard
