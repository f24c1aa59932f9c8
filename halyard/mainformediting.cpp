/*
 * Carries out the main window's editing commands, choosing the target of most find, filter and
 * sort commands from the control that has the focus. The datasheet shows whatever SourceDataSets
 * points to, either the DataSets table or a sorted view of it, so commands fetch that data set
 * afresh instead of keeping a pointer. Record commands work on DataSets and may store a new row
 * early so that parameters or files can be attached; the host is then told it is pending, and a
 * later Cancel in the navigator deletes it. Picker commands reuse shared record forms, setting
 * captions and insert mode before showing them. Multi-selection is a small state machine driven by
 * GridEvent.
 */
#include "halyard/mainformediting.h"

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
#include "halyard/recordforms.h"
#include "halyard/smalldialogs.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::halyard {

namespace {

void Warn(const char* text) { Host().MessageBox(text, "Warning", mkWarning, false); }

// Anything but an explicit Yes counts as a refusal.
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

// Accepts null, which counts as not editing, so callers can test a data set before writing its
// fields.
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

// The focus may sit on the inner grid or on a child of it, such as a cell editor, and both count.
// The out parameter is written only on success, so callers start it at null or leave it out.
bool TEditingCommands::ParameterGridFocused(TDBActiveGrid** grid) const {
  QWidget* focus = host_.FocusedControl();
  for (TDBActiveGrid* g : {v_.parameters, v_.extParameters})
    if (focus && (focus == g->Grid || g->Grid->isAncestorOf(focus))) {
      if (grid) *grid = g;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- filters

void TEditingCommands::SimpleFilterClick() {
  QWidget* focus = host_.FocusedControl();
  TDBActiveGrid* grid = nullptr;
  if (focus && (focus == v_.files || v_.files->isAncestorOf(focus))) {
    Warn("Filter is not allowed here");
  } else if (ParameterGridFocused(&grid)) {
    grid->SetFilterTitle(grid == v_.parameters ? QStringLiteral("Filter (Experimental Parameters)")
                                               : QStringLiteral("Filter (External Parameters)"));
    grid->ExecuteFilter();
  } else {
    TDataSet* shown = module_.SourceDataSets->DataSet();
    // SetTable is skipped when the dialog already holds the shown data set, and is needed after a
    // sort has put another one in the datasheet.
    if (v_.filterDialog->Table() != shown) v_.filterDialog->SetTable(shown);
    v_.filterDialog->Execute();
  }
}

void TEditingCommands::Filterbyselection1Click() {
  TDBActiveGrid* grid = nullptr;
  if (ParameterGridFocused(&grid)) {
    grid->FilterBySelectionExecute();
    return;
  }
  // Outside the parameter grids the focused control supplies the selection, but the filter goes to
  // the data set shown in the datasheet.
  FilterBySelection(host_.FocusedControl(), v_.dataSets, module_.SourceDataSets->DataSet());
  host_.UpdateClearFilterCommand();
}

void TEditingCommands::Clearfilter1Click() {
  TDataSet* active = host_.ActiveDataSet();
  if (!active) return;
  // Filtering is switched off before the text is cleared, and the command state is refreshed last
  // so that it reflects the result.
  active->SetFiltered(false);
  active->SetFilter(QString());
  host_.UpdateClearFilterCommand();
}

void TEditingCommands::RemoveFilter1Click() {
  // Goes through the named data sets and switches filtering off without clearing the filter texts,
  // unlike Clearfilter1Click, which handles one data set and empties its text.
  for (int i = 0; i < module_.NamedDataSets.Count(); ++i)
    module_.NamedDataSets.GetValue(i)->SetFiltered(false);
  host_.UpdateClearFilterCommand();
}

// ---------------------------------------------------------------- sorting and search

void TEditingCommands::SortActiveControl(bool descending) {
  // The first matching branch wins: the lookup controls are tested by object name, then plain
  // edits, the datasheet, the files grid and the parameter grids. With the focus elsewhere nothing
  // is sorted.
  QWidget* focus = host_.FocusedControl();
  TDBActiveGrid* grid = nullptr;
  TDataSet* shown = module_.SourceDataSets->DataSet();
  auto* control = dynamic_cast<TDBControl*>(focus);
  const QString kind = focus ? ControlClassName(focus) : QString();
  // A guest or sample is sorted by its name in the joined table, for example Guests.Guest, not by
  // the ID kept in the data set. The first argument false marks such a joined field; the calls for
  // a data set's own field pass true. The shown data set is read again afterwards because sorting
  // can replace it.
  const auto joined = [&](const QString& field) {
    module_.SortDataSets(false, field, descending);
    host_.SetActiveDataSet(module_.SourceDataSets->DataSet());
  };
  // The library reports errors through this shared variable, so a code left by an earlier
  // operation has to be cleared for the test at the end to speak of this sort.
  LibErrorCode = 0;
  if (focus && focus->objectName() == QLatin1String("LookupGuests")) {
    joined(QStringLiteral("Guests.Guest"));
  } else if (focus && focus->objectName() == QLatin1String("LookupSample")) {
    joined(QStringLiteral("Samples.Sample"));
  } else if (control && kind == QLatin1String("TDBEdit")) {
    module_.SortDataSets(true, control->DataLink().FieldName(), descending);
    host_.SetActiveDataSet(module_.SourceDataSets->DataSet());
  } else if (focus && (focus == v_.dataSets || v_.dataSets->isAncestorOf(focus))) {
    // No selected column gives an empty name, which falls through to the plain sort below. The two
    // lookup columns are sent to the joined sort, just as their edit controls are.
    TField* field = v_.dataSets->SelectedField();
    const QString name = field ? field->FieldName() : QString();
    if (name == QLatin1String("LookupGuest"))
      joined(QStringLiteral("Guests.Guest"));
    else if (name == QLatin1String("LookupSample"))
      joined(QStringLiteral("Samples.Sample"));
    else {
      module_.SortDataSets(true, name, descending);
      host_.SetActiveDataSet(module_.SourceDataSets->DataSet());
    }
  } else if (focus && (focus == v_.files || v_.files->isAncestorOf(focus))) {
    TField* field = v_.files->SelectedField();
    // The direction is passed as a number here: 1 for descending, 0 for ascending.
    SortTables(module_.Observations, field ? field->FieldName() : QString(), descending ? 1 : 0);
  } else if (ParameterGridFocused(&grid)) {
    descending ? grid->DescSort() : grid->AscSort();
  }
  Q_UNUSED(shown);
  if (LibErrorCode != 0 && LibErrorCode != 1)
    Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, true);
}

void TEditingCommands::SortByParameter(TDataSet* parameterTable, bool descending) {
  module_.SortDataSetsByParameter(descending, parameterTable);
}

void TEditingCommands::AddToPickListClick() {
  TPNPickListForm pickList(module_, v_.window);
  pickList.exec();
}

void TEditingCommands::QuickSearch1Click() {
  QWidget* focus = host_.FocusedControl();
  TDBActiveGrid* grid = nullptr;
  // The column name is filled in only when the focus is in the datasheet. Elsewhere it stays
  // empty, so the column tests below cannot match and the focused control decides.
  const bool inSheet = focus && (focus == v_.dataSets || v_.dataSets->isAncestorOf(focus));
  const TField* column = inSheet ? v_.dataSets->SelectedField() : nullptr;
  const QString columnName = column ? column->FieldName() : QString();
  if ((focus && (focus == v_.files || v_.files->isAncestorOf(focus))) ||
      (inSheet && columnName != QLatin1String("LookupGuest") &&
       columnName != QLatin1String("LookupSample"))) {
    // The files grid and ordinary datasheet columns use the grid's own search. The LookupGuest and
    // LookupSample columns pass on to the quick search below, since their text lives in another
    // table.
    v_.gridSearch->Execute();
    return;
  }
  if (ParameterGridFocused(&grid)) {
    grid->QSearchExecute();
    return;
  }
  v_.quickSearch->SetSearchControl(focus);
  v_.quickSearch->SetDataSet(module_.SourceDataSets->DataSet());
  auto* control = dynamic_cast<TDBControl*>(focus);
  // Searches by the displayed text of a related table: field is the key in the data set, table the
  // related table and shown its text column. For a sample these are SampleID, Samples and Sample.
  const auto lookup = [this](const char* field, const char* table, const char* shown) {
    v_.quickSearch->SetIsLookupField(true);
    v_.quickSearch->SetDataField(QLatin1String(field));
    v_.quickSearch->SetLookupDataSet(QLatin1String(table));
    v_.quickSearch->SetLookupDataField(QLatin1String(shown));
    v_.quickSearch->Execute();
  };
  if (control && ControlClassName(focus) == QLatin1String("TDBEdit")) {
    // The quick search object is shared between calls, so a plain field has to reset the lookup
    // settings a previous sample or guest search left in it.
    v_.quickSearch->SetIsLookupField(false);
    v_.quickSearch->SetDataField(control->DataLink().FieldName());
    v_.quickSearch->SetLookupDataSet(QString());
    v_.quickSearch->SetLookupDataField(QString());
    v_.quickSearch->Execute();
  } else if ((focus && focus->objectName() == QLatin1String("LookupSample")) ||
             columnName == QLatin1String("LookupSample")) {
    lookup("SampleID", "Samples", "Sample");
  } else if ((focus && focus->objectName() == QLatin1String("LookupGuests")) ||
             columnName == QLatin1String("LookupGuest")) {
    lookup("GuestID", "Guests", "Guest");
  }
}

// ---------------------------------------------------------------- record commands

void TEditingCommands::DeleteDataSetClick() {
  TDataSet* shown = module_.SourceDataSets->DataSet();
  if (!shown || !shown->Active() || shown->IsEmpty()) return;
  if (!AskYesNo("Delete Record?")) return;
  // EAbort means the operation was called off and ends the command silently; other exceptions are
  // shown to the user.
  try {
    if (shown == module_.DataSets) {
      // DeleteDataSet works on the current row of the table, which is already the right one in
      // this case.
      module_.DeleteDataSet(false);
    } else {
      // The sorted view: the same data set is deleted through the table.
      const QVariant id = shown->FieldByName(QStringLiteral("DataSetID"))->Value();
      // The delete runs only if the table could be moved to the same DataSetID; otherwise it would
      // hit whatever row the table stood on. The view is refreshed only after a delete that
      // succeeded.
      if (module_.DataSets->Locate(QStringLiteral("DataSetID"), id) && module_.DeleteDataSet(false))
        shown->Refresh();
    }
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TEditingCommands::DeleteFileClick() {
  TDataSet* files = module_.Observations;
  if (!files->Active() || files->IsEmpty()) return;
  if (!AskYesNo("Delete Record?")) return;
  try {
    // This removes the row from the current data set's file list; the confirmation above comes
    // first because the delete acts at once.
    files->Delete();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TEditingCommands::DataSetsPopupMenuPopup() {
  TDataSet* shown = module_.SourceDataSets->DataSet();
  const bool rows = shown && shown->Active() && !shown->IsEmpty();
  const bool files = module_.Observations->Active() && !module_.Observations->IsEmpty();
  // Sending needs a data set row as well as at least one file in the current list, so both flags
  // are combined.
  Find<QAction>("SendDataSettoNorvCv1")->setEnabled(rows && files);
  Find<QAction>("SendanumberofDataSetstoNorvCv1")->setEnabled(rows && files);
  const bool filtered = shown && shown->Filtered();
  Find<QAction>("RemoveFilter2")->setEnabled(filtered);
  Find<QAction>("Clearfilter2")->setEnabled(filtered);
}

void TEditingCommands::DataSetNavigatorClick(int button) {
  TDataSet* d = module_.DataSets;
  if (button == static_cast<int>(TNavigateBtn::Insert)) {
    // The add-data-set wizard is the recommended way; Yes drops the blank row for it.
    if (AskYesNo(NewDataSetAdvice)) {
      // The blank row is cancelled before the wizard starts, so the wizard does not begin with an
      // unfinished insert open. Answering No leaves the blank row for manual entry.
      d->Cancel();
      host_.StartDataSetWizard();
    }
    return;
  }
  // Cancelling the creation of a data set the program had saved removes it again.
  if (button == static_cast<int>(TNavigateBtn::Cancel) && host_.TakeNewDataSetPending()) {
    // The pending mark was taken in the condition above and is already cleared here, so a second
    // Cancel does not delete another data set. Other buttons leave the mark alone, because the
    // button is tested first.
    try {
      module_.DeleteDataSet(true);
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
}

void TEditingCommands::ParametersBeforeInsert(TDataSet*) {
  TDataSet* d = module_.DataSets;
  // Parameters need a stored data set to belong to. One that is already stored needs no
  // preparation.
  if (d->State() != TDataSetState::Insert) return;
  // Abort leaves the method by an exception and stops the parameter insert too, which is why the
  // checks below need no return after calling refuse.
  const auto refuse = [this](const char* text, const char* edit) {
    Warn(text);
    v_.paramPages->setCurrentWidget(v_.mainParamsPage);
    if (QWidget* w = Find<QWidget>(edit)) w->setFocus();
    Abort();
  };
  // Has to precede the null tests, so that they see values still being typed in the controls.
  d->UpdateRecord();
  if (d->FieldByName(QStringLiteral("TimeStep"))->IsNull())
    refuse("Field 'TimeStep' is required. Type a value prior entering parameters.", "EditTimeStep");
  if (d->FieldByName(QStringLiteral("IsReference"))->AsBoolean() &&
      d->FieldByName(QStringLiteral("RefLifeTime"))->IsNull())
    refuse("Field 'RefLifeTime' is required. Type a value prior entering parameters.", "EditRefLifeTime");
  // Posting stores the row and Edit reopens it at once, so the user goes on editing as before. As
  // the row now exists in the table, cancelling the edit alone would not remove it, hence the
  // pending mark.
  d->Post();
  d->Edit();
  host_.MarkNewDataSetPending();
}

// Fills the row being edited from another one. In an insert the source is the record that is
// current once the blank row is cancelled; in an edit it is the record just before. Both paths
// read the source completely before returning to the target, and parameters are copied only if the
// source has some.
void TEditingCommands::CopyBtn2Click() {
  TDataSet* d = module_.DataSets;
  if (!Editing(d)) return;
  const auto hasParameters = [this](const QVariant& id) { return module_.HasParameters(id.toInt()); };
  // Takes a copy of the values, because the data set moves to another row before they are written.
  // DataSetID is left out so that the target keeps its own key, and lookup and calculated fields
  // are left out because they are derived from others.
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
    // Written after the loop, which has just copied the source's own name: a source called Decay
    // gives Copy of Decay.
    d->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Copy of ") + previousName);
  };
  try {
    if (d->State() == TDataSetState::Insert) {
      // Cancelling the blank row brings back an existing record to read from. If the table is then
      // empty there is nothing to copy, and the insert stays cancelled.
      d->Cancel();
      if (d->IsEmpty()) return;
      const QVariant previousID = d->FieldByName(QStringLiteral("DataSetID"))->Value();
      const QString previousName = d->FieldByName(QStringLiteral("Name"))->AsString();
      const auto values = readRow();
      d->Insert();
      fill(values, previousName);
      if (hasParameters(previousID)) {
        // The new row must be stored before parameters can be attached to it, then it is reopened
        // for editing. Without parameters to copy it stays an unsaved insert and needs no pending
        // mark.
        d->Post();
        d->Edit();
        module_.CopyDataSetParameters(previousID.toInt());
        host_.MarkNewDataSetPending();
      }
    } else {
      // The first record has no predecessor to copy from, so the command just ends the edit.
      if (d->Bof() || d->RecNo() <= 1) {
        d->CheckBrowseMode();
        return;
      }
      // Stepping back and forth leaves the edit state, so Edit is called again after Next has
      // returned to the target row.
      d->Prior();
      const QVariant previousID = d->FieldByName(QStringLiteral("DataSetID"))->Value();
      const QString previousName = d->FieldByName(QStringLiteral("Name"))->AsString();
      const auto values = readRow();
      d->Next();
      d->Edit();
      fill(values, previousName);
      if (hasParameters(previousID)) module_.CopyDataSetParameters(previousID.toInt());
    }
  } catch (const EAbort&) {
    // A copy that was called off or failed drops the open edit, so no half-filled row is left
    // waiting to be posted.
    d->Cancel();
  } catch (const std::exception& e) {
    ShowException(e);
    d->Cancel();
  }
}

// Limits the stored files to the kinds the current data set can use, as told by the check boxes on
// the form. For example, with polarization and convolution checked, background clear and scatter
// chosen, the text is Polarization <> 'Not Polarized' and (Type = 'Sample' or Type = 'Scatter').
void TEditingCommands::SetStoredFilesFilter() {
  const bool polarized = v_.isPolarization->isChecked();
  const bool convolution = v_.isConvolution->isChecked();
  const bool background = v_.isBackground->isChecked();
  const QString kind = v_.scatter->isChecked() ? QStringLiteral("Scatter") : QStringLiteral("Reference");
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
  TDataSet* stored = module_.ObservationsTable;
  // The text is empty when polarization, convolution and background are all checked, as no branch
  // above covers that case; the filter is then removed.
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

// The same form serves for browsing and for inserting, so each command sets the wording of the
// button and of the matching action before showing it.
void SetSelectCaption(TSimpleDBForm* form, const QString& caption, const QString& hint) {
  form->SelectBtn->setText(caption);
  form->SelectBtn->setToolTip(hint);
  form->Select1->setText(caption);
  form->Select1->setStatusTip(hint);
}

// Used for the modeless pickers, which may still be open from an earlier command.
void ShowOrRaise(QDialog* form) {
  if (form->isVisible())
    form->raise();
  else
    form->show();
}

}  // namespace

void TEditingCommands::Guest1Click() {
  if (!forms_.Guests) return;
  SetSelectCaption(forms_.Guests, QStringLiteral("Select"),
                   QStringLiteral("Select the first record in Data Set panel with current Guest"));
  // The picker opens on the guest of the current data set. Samples1Click does the same with the
  // sample.
  module_.Guests->Locate(QStringLiteral("GuestID"),
                         module_.DataSets->FieldByName(QStringLiteral("GuestID"))->Value());
  ShowOrRaise(forms_.Guests);
}

void TEditingCommands::Samples1Click() {
  if (!forms_.Samples) return;
  SetSelectCaption(forms_.Samples, QStringLiteral("Select"),
                   QStringLiteral("Select the first record in Data Set panel with current Sample"));
  module_.Samples->Locate(QStringLiteral("SampleID"),
                          module_.DataSets->FieldByName(QStringLiteral("SampleID"))->Value());
  ShowOrRaise(forms_.Samples);
}

void TEditingCommands::ObservationFiles1Click() {
  if (!forms_.Files) return;
  SetSelectCaption(forms_.Files, QStringLiteral("Select"),
                   QStringLiteral("Select related records in Data Set table"));
  ShowOrRaise(forms_.Files);
  // An empty file list has no ObservationID to look for, so the form then keeps its own position.
  if (!module_.Observations->IsEmpty())
    module_.ObservationsTable->Locate(
        QStringLiteral("ObservationID"),
        module_.Observations->FieldByName(QStringLiteral("ObservationID"))->Value());
}

void TEditingCommands::AllObservFilesBtnClick() {
  if (!forms_.Files) return;
  SetSelectCaption(forms_.Files, QStringLiteral("Select"),
                   QStringLiteral("Select related records in Data Set table"));
  ShowOrRaise(forms_.Files);
  module_.Observations->Refresh();
  v_.files->viewport()->update();
}

void TEditingCommands::GuestsBtnClick() {
  if (!forms_.Guests) return;
  SetSelectCaption(forms_.Guests, QStringLiteral("Insert"), QStringLiteral("Insert new Guest"));
  // Insert mode covers just the modal run and is switched off on the way out, since Guest1Click
  // shows the same form for selecting.
  forms_.Guests->InsertMode = true;
  module_.Guests->Append();
  // The key is written back only if the form was accepted, the data set is still in edit or insert
  // once the dialog has closed, and a guest row exists to take it from.
  if (forms_.Guests->exec() == QDialog::Accepted && Editing(module_.DataSets) && !module_.Guests->IsEmpty())
    module_.DataSets->FieldByName(QStringLiteral("GuestID"))
        ->SetValue(module_.Guests->FieldByName(QStringLiteral("GuestID"))->Value());
  forms_.Guests->InsertMode = false;
}

void TEditingCommands::SamplesBtnClick() {
  if (!forms_.Samples) return;
  SetSelectCaption(forms_.Samples, QStringLiteral("Insert"), QStringLiteral("Insert new sample"));
  forms_.Samples->InsertMode = true;
  module_.Samples->Append();
  // Same conditions as in GuestsBtnClick, with the sample's key.
  if (forms_.Samples->exec() == QDialog::Accepted && Editing(module_.DataSets) && !module_.Samples->IsEmpty())
    module_.DataSets->FieldByName(QStringLiteral("SampleID"))
        ->SetValue(module_.Samples->FieldByName(QStringLiteral("SampleID"))->Value());
  forms_.Samples->InsertMode = false;
}

void TEditingCommands::InsertFileBtnClick() {
  if (!forms_.Files) return;
  TDataSet* stored = module_.ObservationsTable;
  // SetStoredFilesFilter may overwrite the table's filter, so both its text and its on/off state
  // are kept and put back after the dialog.
  const QString oldFilter = stored->Filter();
  const bool oldFiltered = stored->Filtered();
  TDataSet* d = module_.DataSets;
  // Remembered now because the state may change while the dialog is open; the steps after it
  // depend on how the command began.
  const bool inserting = d->State() == TDataSetState::Insert;
  if (inserting) {
    const bool formPage = v_.pageControl->currentWidget() == v_.formView;
    d->UpdateRecord();
    // Gives the warning and, only when the form page is showing, moves the focus to the missing
    // field. The callers return right after it, before the filter or the form has been touched.
    const auto refuse = [&](const char* text, const char* edit, bool mainPage) {
      Warn(text);
      if (!formPage) return;
      if (mainPage) v_.paramPages->setCurrentWidget(v_.mainParamsPage);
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
  v_.filesGroup->setFocus();
  // Looked at again after the focus has moved. This also covers an empty table outside an insert,
  // where there is no named data set to receive files.
  if ((d->State() == TDataSetState::Insert || d->IsEmpty()) &&
      d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty())
    return;
  SetSelectCaption(forms_.Files, QStringLiteral("Insert"), QStringLiteral("Insert selected record"));
  forms_.Files->InsertMode = true;
  // In browse state the files keep the filter they already had.
  if (Editing(d)) SetStoredFilesFilter();
  forms_.Files->exec();
  forms_.Files->InsertMode = false;
  if (oldFiltered) {
    stored->SetFilter(oldFilter);
    stored->SetFiltered(true);
  } else {
    stored->SetFiltered(false);
    stored->SetFilter(QString());
  }
  if (inserting) {
    // If the insert was posted while the form was open, the row is reopened, so the user is back
    // in an edit. The mark lets the navigator's Cancel remove the data set.
    if (d->State() == TDataSetState::Browse) d->Edit();
    host_.MarkNewDataSetPending();
  }
}

// ---------------------------------------------------------------- multi-selection

void TEditingCommands::Selectrowsbycriteria1Click() {
  // The dialog marks rows of the datasheet, so it works on the data set the
  // datasheet shows (the table or its sorted view).
  TDataSet* shown = module_.SourceDataSets->DataSet();
  if (!shown || !shown->Active()) return;
  TSelectionFilesDlgForm dialog(v_.window);
  dialog.Prepare(shown, v_.dataSets);
  if (dialog.exec() != QDialog::Accepted) return;
  // The marks are rows of the datasheet, so that page is brought forward to show them.
  host_.ShowDatasheet();
  // The marks stay until a click without Ctrl.
  ctrl_select_mode_ = true;
}

// Key events are watched on the grid, mouse presses on its viewport, where Qt delivers them. False
// means the event was looked at and goes on to the grid, true stops it, and an empty result leaves
// the decision to the caller.
std::optional<bool> TEditingCommands::GridEvent(QObject* watched, QEvent* event) {
  if (watched == v_.dataSets && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (event->type() == QEvent::KeyRelease) {
      // Releasing Shift forgets the anchor but keeps the mode, so the marked rows stay until a
      // later click ends the selection.
      if (key == Qt::Key_Shift) selection_anchor_ = QVariant();
      return false;
    }
    // The mode flags filter out the repeated presses a held key sends, which would otherwise start
    // the selection over.
    if ((key == Qt::Key_Control && !ctrl_select_mode_) || (key == Qt::Key_Shift && !shift_select_mode_)) {
      v_.dataSets->SetMultiSelect(true);
      v_.dataSets->SetRowSelect(true);
      v_.dataSets->SelectCurrentRow();
      v_.dataSets->viewport()->update();
      // Exactly one of the two flags is set, so pressing Shift while in Ctrl mode changes the mode
      // instead of combining them.
      ctrl_select_mode_ = key == Qt::Key_Control;
      shift_select_mode_ = key == Qt::Key_Shift;
      TDataSet* shown = module_.SourceDataSets->DataSet();
      // The anchor is the row that was current when Shift went down. It is kept as a DataSetID and
      // not as a row number, so RangeSelect can find it again even if the rows have been
      // reordered.
      if (key == Qt::Key_Shift && selection_anchor_.isNull() && shown && !shown->IsEmpty()) {
        v_.dataSets->ClearSelectedRows();
        v_.dataSets->SelectCurrentRow();
        selection_anchor_ = shown->FieldByName(QStringLiteral("DataSetID"))->Value();
      }
    }
    return false;
  }
  if (watched == v_.dataSets->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) return true;  // never reaches the grid
    if (mouse->button() == Qt::LeftButton) {
      // A mode outlives its key, so it is the next left click without the matching modifier that
      // ends it. With the key still held, the marks are kept.
      const Qt::KeyboardModifiers held = mouse->modifiers();
      if ((ctrl_select_mode_ && !(held & Qt::ControlModifier)) ||
          (shift_select_mode_ && !(held & Qt::ShiftModifier)))
        EndMultiSelection();
      // The range is selected once the click has moved the current row.
      if (shift_select_mode_)
        QMetaObject::invokeMethod(
            v_.window, [this] { RangeSelect(); }, Qt::QueuedConnection);
    }
    return false;
  }
  return std::nullopt;
}

// Returns the datasheet to single cells and clears both modes together, so that GridEvent can
// start a new selection on the next key press.
void TEditingCommands::EndMultiSelection() {
  v_.dataSets->ClearSelectedRows();
  v_.dataSets->SetMultiSelect(false);
  v_.dataSets->SetRowSelect(false);
  ctrl_select_mode_ = false;
  shift_select_mode_ = false;
  v_.dataSets->viewport()->update();
}

void TEditingCommands::RangeSelect() {
  TDataSet* shown = module_.SourceDataSets->DataSet();
  // This runs from the event queue, so Shift may have been released in the meantime and the anchor
  // be gone; nothing is selected then.
  if (!shown || shown->IsEmpty() || selection_anchor_.isNull()) return;
  const int column = shown->FieldByName(QStringLiteral("DataSetID"))->Index();
  const int clicked = shown->CurrentRow();
  int anchor = -1;
  // Turns the stored DataSetID back into a row number, stopping at the first match.
  for (int row = 0; row < shown->RecordCount() && anchor < 0; ++row)
    if (shown->ValueAt(row, column) == selection_anchor_) anchor = row;
  v_.dataSets->ClearSelectedRows();
  // An anchor row that is no longer shown shrinks the range to the clicked row.
  if (anchor < 0) anchor = clicked;
  // The range must run from top to bottom whichever way the user clicked: anchor 7 and click 3
  // give rows 3 to 7. Column 0 is enough because the Rows flag widens the selection to whole rows.
  QItemSelection range(v_.dataSets->model()->index(std::min(anchor, clicked), 0),
                       v_.dataSets->model()->index(std::max(anchor, clicked), 0));
  v_.dataSets->selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  v_.dataSets->viewport()->update();
}

}  // namespace nv::halyard
