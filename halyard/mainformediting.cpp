// The find, filter, sort and editing commands of the measurements main window.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QToolButton>
#include <QTabWidget>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/filtertext.h"
#include "dbcomponents/quicksearch.h"
#include "dbcomponents/selectionfilesdlg.h"
#include "halyard/dbmodule.h"
#include "halyard/mainform.h"
#include "halyard/recordforms.h"
#include "halyard/smalldialogs.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::halyard {

namespace {

void Warn(const char* text) { Host().MessageBox(text, "Warning", mkWarning, false); }

bool AskYesNo(const std::string& text) {
  TBoxRequest request;
  request.text = text;
  request.caption = "Confirmation";
  request.icon = TBoxIcon::kQuestion;
  request.buttons = bbYes | bbNo;
  request.defaultButton = mrYes;
  return Host().ShowBox(request) == mrYes;
}

void ShowException(const std::exception& e) { Host().MessageBox(e.what(), "", mkError, false); }

bool Editing(const TDataSet* d) {
  return d && (d->State() == TDataSetState::Edit || d->State() == TDataSetState::Insert);
}

const char* const NewDataSetAdvice =
    "You have added a new blank DataSet. You must add all necessary files, set their type and polarization "
    "and "
    "set all other parameters needed for the analysis.\nUse the manual creation of the DataSet if you know "
    "how to "
    "do it. It is recommended to use either 'Add Data Set Wizard' or 'Add by Template Wizard' instead. "
    "Wizards can "
    "help you to create the DataSet and set all necessary settings in the user frendly form.\n\nDo you want "
    "to run "
    "'Add Data Set Wizard'?";

}  // namespace

void TMainDBForm::BuildEditingCommands() {
  grid_search_ = new TDBGridSearch(this);
  grid_search_->setObjectName(QStringLiteral("DBGridSearch1"));
  grid_search_->SetCaseInsensitive(true);
  grid_search_->SetHotKey(Qt::Key_F3);
  grid_search_->SetDBGrid(data_set_grid_);
  quick_search_ = new TQuickSearch(this);
  quick_search_->setObjectName(QStringLiteral("DSQuickSearch"));
  quick_search_->SetCaseInsensitive(true);
  quick_search_->SetDisplayControl(page_control_);
  quick_search_->SetDataSet(DBModule->DataSets);
  filter_dialog_ = new TFilterDialog(this, this);
  filter_dialog_->setObjectName(QStringLiteral("FilterDialog1"));
  filter_dialog_->SetTitle(QStringLiteral("Filter (Data Sets)"));
  filter_dialog_->SetTable(DBModule->DataSets);

  const auto on = [this](const char* name, auto handler) {
    for (QAction* action : findChildren<QAction*>(QLatin1String(name)))
      connect(action, &QAction::triggered, this, handler);
    for (QToolButton* button : findChildren<QToolButton*>(QLatin1String(name)))
      connect(button, &QToolButton::clicked, this, handler);
  };
  for (const char* name : {"FilterBtn1", "SimpleFilter", "DSPSimpleFilter"})
    on(name, [this] { SimpleFilterClick(); });
  for (const char* name : {"FilterBySelectionBtn", "Filterbyselection1", "Filterbyselection2"})
    on(name, [this] { Filterbyselection1Click(); });
  for (const char* name : {"ClearFilterBtn", "Clearfilter1", "Clearfilter2"})
    on(name, [this] { Clearfilter1Click(); });
  for (const char* name : {"RemoveFilter1", "RemoveFilter2"}) on(name, [this] { RemoveFilter1Click(); });
  for (const char* name : {"AscSortBtn", "Ascending1", "DSPAscending", "ObsPAscending"})
    on(name, [this] { SortActiveControl(false); });
  for (const char* name : {"DescSortBtn", "Descending1", "DSPDescending", "ObsPDescending"})
    on(name, [this] { SortActiveControl(true); });
  for (const char* name : {"QuickSearchBtn", "QuickSearch1", "ObsPQuickSearch", "DSPQuickSearch"})
    on(name, [this] { QuickSearch1Click(); });
  for (const char* name : {"SelectDataSetsBnt", "SelectDataSets1", "Selectrowsbycriteria1"})
    on(name, [this] { Selectrowsbycriteria1Click(); });

  // The parameter grids get their sort and pick-list items after their own.
  const auto parameterItems = [this](TDBActiveGrid* grid, TDataSet* table, const char* sortName,
                                     bool pickList) {
    grid->InitHelp();
    grid->PMenu->addSeparator();
    if (pickList) {
      auto* add = new QAction(QStringLiteral("Add To Pick List"), this);
      add->setObjectName(QStringLiteral("AddToPickListItem"));
      add->setStatusTip(QStringLiteral("Add Parameters To Pick List"));
      add->setProperty("HelpContext", 5305);
      add->setEnabled(false);
      connect(add, &QAction::triggered, this, &TMainDBForm::AddToPickListClick);
      grid->PMenu->addAction(add);
    }
    auto* sort = new QMenu(QStringLiteral("Sort by Parameter"), this);
    sort->setObjectName(QLatin1String(sortName));
    sort->menuAction()->setStatusTip(QStringLiteral("Sort by selected Parameter"));
    sort->menuAction()->setProperty("HelpContext", 5320);
    sort->menuAction()->setEnabled(false);
    QAction* asc = sort->addAction(QStringLiteral("Ascending Sort"));
    asc->setStatusTip(QStringLiteral("Ascending Sort by selected Parameter"));
    asc->setProperty("HelpContext", 5330);
    QAction* desc = sort->addAction(QStringLiteral("Descending Sort"));
    desc->setStatusTip(QStringLiteral("Descending Sort by selected Parameter"));
    desc->setProperty("HelpContext", 5340);
    connect(asc, &QAction::triggered, this, [this, table] { SortByParameter(table, false); });
    connect(desc, &QAction::triggered, this, [this, table] { SortByParameter(table, true); });
    grid->PMenu->addMenu(sort);
  };
  parameterItems(parameters_grid_, DBModule->Parameters, "ParamSortItem", false);
  parameterItems(ext_parameters_grid_, DBModule->ExtParameters, "ExtParamSortItem", true);

  // Record commands of the two pop-up menus.
  const auto shown = [] { return DBModule->SourceDataSets->DataSet(); };
  const auto guarded = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      ShowException(e);
    }
  };
  on("Insert2", [=] { guarded([=] { shown()->Insert(); }); });
  on("Edit2", [=] { guarded([=] { shown()->Edit(); }); });
  on("Post2", [=] { guarded([=] { shown()->Post(); }); });
  on("Cancel2", [=] { guarded([=] { shown()->Cancel(); }); });
  on("Refresh2", [=] { guarded([=] { shown()->Refresh(); }); });
  on("Delete2", [this] { DeleteDataSetClick(); });
  on("Edit1", [=] { guarded([] { DBModule->Observations->Edit(); }); });
  on("Post1", [=] { guarded([] { DBModule->Observations->Post(); }); });
  on("Cancel1", [=] { guarded([] { DBModule->Observations->Cancel(); }); });
  on("Refresh1", [=] { guarded([] { DBModule->Observations->Refresh(); }); });
  on("Delete1", [this] { DeleteFileClick(); });
  on("CopyBtn2", [this] { CopyBtn2Click(); });
  on("PreviousCopy1", [this] { CopyBtn2Click(); });
  for (QPushButton* copy : findChildren<QPushButton*>(QStringLiteral("CopyBtn2")))
    connect(copy, &QPushButton::clicked, this, &TMainDBForm::CopyBtn2Click);
  connect(Find<QMenu>("DataSetsPopupMenu"), &QMenu::aboutToShow, this, &TMainDBForm::DataSetsPopupMenuPopup);
  // The pop-up menus open on a right click (or the menu key): the data sets' on
  // both views, the files' on their grid. The datasheet's opens though the grid
  // itself never sees the right button.
  const auto attach = [this](QWidget* widget, QWidget* area, const char* menu) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this, area, menu](const QPoint& at) { Find<QMenu>(menu)->popup(area->mapToGlobal(at)); });
  };
  attach(form_view_, form_view_, "DataSetsPopupMenu");
  attach(data_set_grid_, data_set_grid_->viewport(), "DataSetsPopupMenu");
  attach(observat_grid_, observat_grid_->viewport(), "ObservatPopupMenu");

  data_set_navigator_->OnClick = [this](TNavigateBtn button) {
    DataSetNavigatorClick(static_cast<int>(button));
  };
  files_navigator_->BeforeAction = [this](TNavigateBtn) {
    TDataSet* d = DBModule->DataSets;
    if (d->Active() && (d->State() == TDataSetState::Insert || d->IsEmpty()) &&
        d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty()) {
      Warn("Enter Group File information before inserting Observation files");
      FocusDataSetEditor();
      DBModule->Observations->Cancel();
      Abort();
    }
  };
  DBModule->Parameters->BeforeInsert = [this](TDataSet* d) { ParametersBeforeInsert(d); };
  DBModule->ExtParameters->BeforeInsert = [this](TDataSet* d) { ParametersBeforeInsert(d); };

  on("Guest1", [this] { Guest1Click(); });
  on("Samples1", [this] { Samples1Click(); });
  on("ObservationFiles1", [this] { ObservationFiles1Click(); });
  on("AddNewGuest", [this] { GuestsBtnClick(); });
  on("AddNewSample", [this] { SamplesBtnClick(); });
  on("GuestsBtn", [this] { GuestsBtnClick(); });
  on("SamplesBtn", [this] { SamplesBtnClick(); });
  on("InsertFile", [this] { InsertFileBtnClick(); });
  for (const char* name : {"AllObservFilesBtn", "InsertFileBtn"})
    for (QPushButton* b : findChildren<QPushButton*>(QLatin1String(name)))
      connect(b, &QPushButton::clicked, this,
              name[0] == 'A' ? &TMainDBForm::AllObservFilesBtnClick : &TMainDBForm::InsertFileBtnClick);

  data_set_grid_->installEventFilter(this);
  data_set_grid_->viewport()->installEventFilter(this);
}

QWidget* TMainDBForm::FocusedControl() const {
  if (FocusOverride) return FocusOverride;
  return QApplication::focusWidget();
}

bool TMainDBForm::ParameterGridFocused(TDBActiveGrid** grid) const {
  QWidget* focus = FocusedControl();
  for (TDBActiveGrid* g : {parameters_grid_, ext_parameters_grid_})
    if (focus && (focus == g->Grid || g->Grid->isAncestorOf(focus))) {
      if (grid) *grid = g;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- filters

void TMainDBForm::SimpleFilterClick() {
  QWidget* focus = FocusedControl();
  TDBActiveGrid* grid = nullptr;
  if (focus && (focus == observat_grid_ || observat_grid_->isAncestorOf(focus))) {
    Warn("Filter is not allowed here");
  } else if (ParameterGridFocused(&grid)) {
    grid->SetFilterTitle(grid == parameters_grid_ ? QStringLiteral("Filter (Experimental Parameters)")
                                                  : QStringLiteral("Filter (External Parameters)"));
    grid->ExecuteFilter();
  } else {
    TDataSet* shown = DBModule->SourceDataSets->DataSet();
    if (filter_dialog_->Table() != shown) filter_dialog_->SetTable(shown);
    filter_dialog_->Execute();
  }
}

void TMainDBForm::Filterbyselection1Click() {
  TDBActiveGrid* grid = nullptr;
  if (ParameterGridFocused(&grid)) {
    grid->FilterBySelectionExecute();
    return;
  }
  FilterBySelection(FocusedControl(), data_set_grid_, DBModule->SourceDataSets->DataSet());
  UpdateClearFilterCommand();
}

void TMainDBForm::Clearfilter1Click() {
  if (!active_data_set_) return;
  active_data_set_->SetFiltered(false);
  active_data_set_->SetFilter(QString());
  UpdateClearFilterCommand();
}

void TMainDBForm::RemoveFilter1Click() {
  for (int i = 0; i < DBModule->NamedDataSets.Count(); ++i)
    DBModule->NamedDataSets.GetValue(i)->SetFiltered(false);
  UpdateClearFilterCommand();
}

// ---------------------------------------------------------------- sorting and search

void TMainDBForm::SortActiveControl(bool descending) {
  QWidget* focus = FocusedControl();
  TDBActiveGrid* grid = nullptr;
  TDataSet* shown = DBModule->SourceDataSets->DataSet();
  auto* control = dynamic_cast<TDBControl*>(focus);
  const QString kind = focus ? ControlClassName(focus) : QString();
  const auto joined = [&](const QString& field) {
    DBModule->SortDataSets(false, field, descending);
    active_data_set_ = DBModule->SourceDataSets->DataSet();
  };
  LibErrorCode = 0;
  if (focus && focus->objectName() == QLatin1String("LookupGuests")) {
    joined(QStringLiteral("Guests.Guest"));
  } else if (focus && focus->objectName() == QLatin1String("LookupSample")) {
    joined(QStringLiteral("Samples.Sample"));
  } else if (control && kind == QLatin1String("TDBEdit")) {
    DBModule->SortDataSets(true, control->DataLink().FieldName(), descending);
    active_data_set_ = DBModule->SourceDataSets->DataSet();
  } else if (focus && (focus == data_set_grid_ || data_set_grid_->isAncestorOf(focus))) {
    TField* field = data_set_grid_->SelectedField();
    const QString name = field ? field->FieldName() : QString();
    if (name == QLatin1String("LookupGuest"))
      joined(QStringLiteral("Guests.Guest"));
    else if (name == QLatin1String("LookupSample"))
      joined(QStringLiteral("Samples.Sample"));
    else {
      DBModule->SortDataSets(true, name, descending);
      active_data_set_ = DBModule->SourceDataSets->DataSet();
    }
  } else if (focus && (focus == observat_grid_ || observat_grid_->isAncestorOf(focus))) {
    TField* field = observat_grid_->SelectedField();
    SortTables(DBModule->Observations, field ? field->FieldName() : QString(), descending ? 1 : 0);
  } else if (ParameterGridFocused(&grid)) {
    descending ? grid->DescSort() : grid->AscSort();
  }
  Q_UNUSED(shown);
  if (LibErrorCode != 0 && LibErrorCode != 1)
    Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, true);
}

void TMainDBForm::SortByParameter(TDataSet* parameterTable, bool descending) {
  DBModule->SortDataSetsByParameter(descending, parameterTable);
}

void TMainDBForm::AddToPickListClick() {
  TPNPickListForm pickList(this);
  pickList.exec();
}

void TMainDBForm::QuickSearch1Click() {
  QWidget* focus = FocusedControl();
  TDBActiveGrid* grid = nullptr;
  const bool inSheet = focus && (focus == data_set_grid_ || data_set_grid_->isAncestorOf(focus));
  const TField* column = inSheet ? data_set_grid_->SelectedField() : nullptr;
  const QString columnName = column ? column->FieldName() : QString();
  if ((focus && (focus == observat_grid_ || observat_grid_->isAncestorOf(focus))) ||
      (inSheet && columnName != QLatin1String("LookupGuest") &&
       columnName != QLatin1String("LookupSample"))) {
    grid_search_->Execute();
    return;
  }
  if (ParameterGridFocused(&grid)) {
    grid->QSearchExecute();
    return;
  }
  quick_search_->SetSearchControl(focus);
  quick_search_->SetDataSet(DBModule->SourceDataSets->DataSet());
  auto* control = dynamic_cast<TDBControl*>(focus);
  const auto lookup = [this](const char* field, const char* table, const char* shown) {
    quick_search_->SetIsLookupField(true);
    quick_search_->SetDataField(QLatin1String(field));
    quick_search_->SetLookupDataSet(QLatin1String(table));
    quick_search_->SetLookupDataField(QLatin1String(shown));
    quick_search_->Execute();
  };
  if (control && ControlClassName(focus) == QLatin1String("TDBEdit")) {
    quick_search_->SetIsLookupField(false);
    quick_search_->SetDataField(control->DataLink().FieldName());
    quick_search_->SetLookupDataSet(QString());
    quick_search_->SetLookupDataField(QString());
    quick_search_->Execute();
  } else if ((focus && focus->objectName() == QLatin1String("LookupSample")) ||
             columnName == QLatin1String("LookupSample")) {
    lookup("SampleID", "Samples", "Sample");
  } else if ((focus && focus->objectName() == QLatin1String("LookupGuests")) ||
             columnName == QLatin1String("LookupGuest")) {
    lookup("GuestID", "Guests", "Guest");
  }
}

// ---------------------------------------------------------------- record commands

void TMainDBForm::DeleteDataSetClick() {
  TDataSet* shown = DBModule->SourceDataSets->DataSet();
  if (!shown || !shown->Active() || shown->IsEmpty()) return;
  if (!AskYesNo("Delete Record?")) return;
  try {
    if (shown == DBModule->DataSets) {
      DBModule->DeleteDataSet(false);
    } else {
      // The sorted view: the same data set is deleted through the table.
      const QVariant id = shown->FieldByName(QStringLiteral("DataSetID"))->Value();
      if (DBModule->DataSets->Locate(QStringLiteral("DataSetID"), id) && DBModule->DeleteDataSet(false))
        shown->Refresh();
    }
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TMainDBForm::DeleteFileClick() {
  TDataSet* files = DBModule->Observations;
  if (!files->Active() || files->IsEmpty()) return;
  if (!AskYesNo("Delete Record?")) return;
  try {
    files->Delete();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TMainDBForm::DataSetsPopupMenuPopup() {
  TDataSet* shown = DBModule->SourceDataSets->DataSet();
  const bool rows = shown && shown->Active() && !shown->IsEmpty();
  const bool files = DBModule->Observations->Active() && !DBModule->Observations->IsEmpty();
  Find<QAction>("SendDataSettoNorvCv1")->setEnabled(rows && files);
  Find<QAction>("SendanumberofDataSetstoNorvCv1")->setEnabled(rows && files);
  const bool filtered = shown && shown->Filtered();
  Find<QAction>("RemoveFilter2")->setEnabled(filtered);
  Find<QAction>("Clearfilter2")->setEnabled(filtered);
}

void TMainDBForm::DataSetNavigatorClick(int button) {
  TDataSet* d = DBModule->DataSets;
  if (button == static_cast<int>(TNavigateBtn::Insert)) {
    // The add-data-set wizard is the recommended way; Yes drops the blank row for it.
    if (AskYesNo(NewDataSetAdvice)) {
      d->Cancel();
      AddDataSetWizard1Click();
    }
    return;
  }
  if (button == static_cast<int>(TNavigateBtn::Cancel) && new_data_set_pending_) {
    // Cancelling the creation of a data set the program had saved removes it again.
    new_data_set_pending_ = false;
    data_change_count_ = 0;
    try {
      DBModule->DeleteDataSet(true);
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
}

void TMainDBForm::ParametersBeforeInsert(TDataSet*) {
  TDataSet* d = DBModule->DataSets;
  if (d->State() != TDataSetState::Insert) return;
  const auto refuse = [this](const char* text, const char* edit) {
    Warn(text);
    param_page_control_->setCurrentWidget(main_params_page_);
    if (QWidget* w = Find<QWidget>(edit)) w->setFocus();
    Abort();
  };
  d->UpdateRecord();
  if (d->FieldByName(QStringLiteral("TimeStep"))->IsNull())
    refuse("Field 'TimeStep' is required. Type a value prior entering parameters.", "EditTimeStep");
  if (d->FieldByName(QStringLiteral("IsReference"))->AsBoolean() &&
      d->FieldByName(QStringLiteral("RefLifeTime"))->IsNull())
    refuse("Field 'RefLifeTime' is required. Type a value prior entering parameters.", "EditRefLifeTime");
  d->Post();
  d->Edit();
  MarkNewDataSetPending();
}

void TMainDBForm::CopyBtn2Click() {
  TDataSet* d = DBModule->DataSets;
  if (!Editing(d)) return;
  const auto hasParameters = [](const QVariant& id) { return DBModule->HasParameters(id.toInt()); };
  const auto readRow = [d] {
    std::vector<std::pair<QString, QVariant>> values;
    for (TField* f : d->Fields())
      if (f->FieldName() != QLatin1String("DataSetID") && !f->Lookup() && !f->Calculated())
        values.emplace_back(f->FieldName(), f->Value());
    return values;
  };
  const auto fill = [d](const std::vector<std::pair<QString, QVariant>>& values,
                        const QString& previousName) {
    for (const auto& [name, value] : values) d->FieldByName(name)->SetValue(value);
    d->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Copy of ") + previousName);
  };
  try {
    if (d->State() == TDataSetState::Insert) {
      d->Cancel();
      if (d->IsEmpty()) return;
      const QVariant previousID = d->FieldByName(QStringLiteral("DataSetID"))->Value();
      const QString previousName = d->FieldByName(QStringLiteral("Name"))->AsString();
      const auto values = readRow();
      d->Insert();
      fill(values, previousName);
      if (hasParameters(previousID)) {
        d->Post();
        d->Edit();
        DBModule->CopyDataSetParameters(previousID.toInt());
        MarkNewDataSetPending();
      }
    } else {
      if (d->Bof() || d->RecNo() <= 1) {
        d->CheckBrowseMode();
        return;
      }
      d->Prior();
      const QVariant previousID = d->FieldByName(QStringLiteral("DataSetID"))->Value();
      const QString previousName = d->FieldByName(QStringLiteral("Name"))->AsString();
      const auto values = readRow();
      d->Next();
      d->Edit();
      fill(values, previousName);
      if (hasParameters(previousID)) DBModule->CopyDataSetParameters(previousID.toInt());
    }
  } catch (const EAbort&) {
    d->Cancel();
  } catch (const std::exception& e) {
    ShowException(e);
    d->Cancel();
  }
}

void TMainDBForm::SetStoredFilesFilter() {
  const bool polarized = is_polarization_->isChecked();
  const bool convolution = is_convolution_->isChecked();
  const bool background = is_background_->isChecked();
  const QString kind = scatter_radio_->isChecked() ? QStringLiteral("Scatter") : QStringLiteral("Reference");
  const QString pol = polarized ? QStringLiteral("Polarization <> 'Not Polarized'")
                                : QStringLiteral("Polarization = 'Not Polarized'");
  QString text;
  if (!convolution && !background)
    text = pol + QStringLiteral(" and Type = 'Sample'");
  else if (!convolution && background)
    text = pol + QStringLiteral(" and (Type = 'Sample' or Type = 'Background')");
  else if (convolution && !background)
    text = pol + QStringLiteral(" and (Type = 'Sample' or Type = '") + kind + QStringLiteral("')");
  else if (!polarized)
    text = pol + QStringLiteral("and (Type = 'Sample' or Type = 'Background' or Type = '") + kind +
           QStringLiteral("')");
  TDataSet* stored = DBModule->ObservationsTable;
  if (text.isEmpty()) {
    stored->SetFiltered(false);
    stored->SetFilter(QString());
  } else {
    stored->SetFilter(text);
    stored->SetFiltered(true);
  }
}

// ---------------------------------------------------------------- pickers

namespace {

void SetSelectCaption(TSimpleDBForm* form, const QString& caption, const QString& hint) {
  form->SelectBtn->setText(caption);
  form->SelectBtn->setToolTip(hint);
  form->Select1->setText(caption);
  form->Select1->setStatusTip(hint);
}

void ShowOrRaise(QDialog* form) {
  if (form->isVisible())
    form->raise();
  else
    form->show();
}

}  // namespace

void TMainDBForm::Guest1Click() {
  if (!GuestDBForm) return;
  SetSelectCaption(GuestDBForm, QStringLiteral("Select"),
                   QStringLiteral("Select the first record in Data Set panel with current Guest"));
  DBModule->Guests->Locate(QStringLiteral("GuestID"),
                           DBModule->DataSets->FieldByName(QStringLiteral("GuestID"))->Value());
  ShowOrRaise(GuestDBForm);
}

void TMainDBForm::Samples1Click() {
  if (!SampleDBForm) return;
  SetSelectCaption(SampleDBForm, QStringLiteral("Select"),
                   QStringLiteral("Select the first record in Data Set panel with current Sample"));
  DBModule->Samples->Locate(QStringLiteral("SampleID"),
                            DBModule->DataSets->FieldByName(QStringLiteral("SampleID"))->Value());
  ShowOrRaise(SampleDBForm);
}

void TMainDBForm::ObservationFiles1Click() {
  if (!ObservGridDBForm) return;
  SetSelectCaption(ObservGridDBForm, QStringLiteral("Select"),
                   QStringLiteral("Select related records in Data Set table"));
  ShowOrRaise(ObservGridDBForm);
  if (!DBModule->Observations->IsEmpty())
    DBModule->ObservationsTable->Locate(
        QStringLiteral("ObservationID"),
        DBModule->Observations->FieldByName(QStringLiteral("ObservationID"))->Value());
}

void TMainDBForm::AllObservFilesBtnClick() {
  if (!ObservGridDBForm) return;
  SetSelectCaption(ObservGridDBForm, QStringLiteral("Select"),
                   QStringLiteral("Select related records in Data Set table"));
  ShowOrRaise(ObservGridDBForm);
  DBModule->Observations->Refresh();
  observat_grid_->viewport()->update();
}

void TMainDBForm::GuestsBtnClick() {
  if (!GuestDBForm) return;
  SetSelectCaption(GuestDBForm, QStringLiteral("Insert"), QStringLiteral("Insert new Guest"));
  GuestDBForm->InsertMode = true;
  DBModule->Guests->Append();
  if (GuestDBForm->exec() == QDialog::Accepted && Editing(DBModule->DataSets) && !DBModule->Guests->IsEmpty())
    DBModule->DataSets->FieldByName(QStringLiteral("GuestID"))
        ->SetValue(DBModule->Guests->FieldByName(QStringLiteral("GuestID"))->Value());
  GuestDBForm->InsertMode = false;
}

void TMainDBForm::SamplesBtnClick() {
  if (!SampleDBForm) return;
  SetSelectCaption(SampleDBForm, QStringLiteral("Insert"), QStringLiteral("Insert new sample"));
  SampleDBForm->InsertMode = true;
  DBModule->Samples->Append();
  if (SampleDBForm->exec() == QDialog::Accepted && Editing(DBModule->DataSets) &&
      !DBModule->Samples->IsEmpty())
    DBModule->DataSets->FieldByName(QStringLiteral("SampleID"))
        ->SetValue(DBModule->Samples->FieldByName(QStringLiteral("SampleID"))->Value());
  SampleDBForm->InsertMode = false;
}

void TMainDBForm::InsertFileBtnClick() {
  if (!ObservGridDBForm) return;
  TDataSet* stored = DBModule->ObservationsTable;
  const QString oldFilter = stored->Filter();
  const bool oldFiltered = stored->Filtered();
  TDataSet* d = DBModule->DataSets;
  const bool inserting = d->State() == TDataSetState::Insert;
  if (inserting) {
    const bool formPage = page_control_->currentWidget() == form_view_;
    d->UpdateRecord();
    const auto refuse = [&](const char* text, const char* edit, bool mainPage) {
      Warn(text);
      if (!formPage) return;
      if (mainPage) param_page_control_->setCurrentWidget(main_params_page_);
      if (QWidget* w = Find<QWidget>(edit)) w->setFocus();
    };
    if (d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty())
      return refuse("Enter DataSet name prior files inserting.", "EditName", false);
    if (d->FieldByName(QStringLiteral("TimeStep"))->IsNull())
      return refuse("Field 'TimeStep' is required. Type a value prior files inserting.", "EditTimeStep",
                    true);
    if (d->FieldByName(QStringLiteral("IsReference"))->AsBoolean() &&
        d->FieldByName(QStringLiteral("RefLifeTime"))->IsNull())
      return refuse("Field 'RefLifeTime' is required. Type a value prior files insertion.", "EditRefLifeTime",
                    true);
  }
  files_group_box_->setFocus();
  if ((d->State() == TDataSetState::Insert || d->IsEmpty()) &&
      d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty())
    return;
  SetSelectCaption(ObservGridDBForm, QStringLiteral("Insert"), QStringLiteral("Insert selected record"));
  ObservGridDBForm->InsertMode = true;
  if (Editing(d)) SetStoredFilesFilter();
  ObservGridDBForm->exec();
  ObservGridDBForm->InsertMode = false;
  if (oldFiltered) {
    stored->SetFilter(oldFilter);
    stored->SetFiltered(true);
  } else {
    stored->SetFiltered(false);
    stored->SetFilter(QString());
  }
  if (inserting) {
    if (d->State() == TDataSetState::Browse) d->Edit();
    MarkNewDataSetPending();
  }
}

// ---------------------------------------------------------------- multi-selection

void TMainDBForm::Selectrowsbycriteria1Click() {
  // The dialog marks rows of the datasheet, so it works on the data set the
  // datasheet shows (the table or its sorted view).
  TDataSet* shown = DBModule->SourceDataSets->DataSet();
  if (!shown || !shown->Active()) return;
  TSelectionFilesDlgForm dialog(this);
  dialog.Prepare(shown, data_set_grid_);
  if (dialog.exec() != QDialog::Accepted) return;
  Datasheet1Click();
  // The marks stay until a click without Ctrl.
  ctrl_select_mode_ = true;
}

bool TMainDBForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == data_set_grid_ &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (event->type() == QEvent::KeyRelease) {
      if (key == Qt::Key_Shift) selection_anchor_ = QVariant();
      return false;
    }
    if ((key == Qt::Key_Control && !ctrl_select_mode_) || (key == Qt::Key_Shift && !shift_select_mode_)) {
      data_set_grid_->SetMultiSelect(true);
      data_set_grid_->SetRowSelect(true);
      data_set_grid_->SelectCurrentRow();
      data_set_grid_->viewport()->update();
      ctrl_select_mode_ = key == Qt::Key_Control;
      shift_select_mode_ = key == Qt::Key_Shift;
      TDataSet* shown = DBModule->SourceDataSets->DataSet();
      if (key == Qt::Key_Shift && selection_anchor_.isNull() && shown && !shown->IsEmpty()) {
        data_set_grid_->ClearSelectedRows();
        data_set_grid_->SelectCurrentRow();
        selection_anchor_ = shown->FieldByName(QStringLiteral("DataSetID"))->Value();
      }
    }
    return false;
  }
  if (watched == data_set_grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) return true;  // never reaches the grid
    if (mouse->button() == Qt::LeftButton) {
      const Qt::KeyboardModifiers held = mouse->modifiers();
      if ((ctrl_select_mode_ && !(held & Qt::ControlModifier)) ||
          (shift_select_mode_ && !(held & Qt::ShiftModifier)))
        EndMultiSelection();
      // The range is selected once the click has moved the current row.
      if (shift_select_mode_)
        QMetaObject::invokeMethod(
            this, [this] { RangeSelect(); }, Qt::QueuedConnection);
    }
    return false;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainDBForm::EndMultiSelection() {
  data_set_grid_->ClearSelectedRows();
  data_set_grid_->SetMultiSelect(false);
  data_set_grid_->SetRowSelect(false);
  ctrl_select_mode_ = false;
  shift_select_mode_ = false;
  data_set_grid_->viewport()->update();
}

void TMainDBForm::RangeSelect() {
  TDataSet* shown = DBModule->SourceDataSets->DataSet();
  if (!shown || shown->IsEmpty() || selection_anchor_.isNull()) return;
  const int column = shown->FieldByName(QStringLiteral("DataSetID"))->Index();
  const int clicked = shown->CurrentRow();
  int anchor = -1;
  for (int row = 0; row < shown->RecordCount() && anchor < 0; ++row)
    if (shown->ValueAt(row, column) == selection_anchor_) anchor = row;
  data_set_grid_->ClearSelectedRows();
  if (anchor < 0) anchor = clicked;
  QItemSelection range(data_set_grid_->model()->index(std::min(anchor, clicked), 0),
                       data_set_grid_->model()->index(std::max(anchor, clicked), 0));
  data_set_grid_->selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  data_set_grid_->viewport()->update();
}

}  // namespace nv::halyard
