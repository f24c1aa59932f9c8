/*
 * Drives the main data-set form inside the test process, over a module the base fixture has filled
 * with four data sets. Each test calls the form's command handlers or sends it Qt mouse and key
 * events, then reads the outcome back from the module's tables, from SQL counts and from the
 * message boxes recorded in host.boxes. Questions the form asks are answered from host.answers,
 * which must be filled before the call that asks. The form works on the module's open tables, so
 * changes made by direct SQL are followed by Reread before the tables are used again.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/selectionfilesdlg.h"
#include "halyard/dbdswizardform.h"
#include "halyard/mainform.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/tests/support/modaldriver.h"
#include "syslib/numtext.h"

namespace {

// The form is built after the base fixture's SetUp because it takes the module from M().
class Editing : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    form = std::make_unique<nv::halyard::TMainDBForm>(M());
    form->OpenOnShow = false;
    // The tables are open before the form exists, so its change handlers are called by hand rather
    // than waiting for the next move or edit.
    form->DataSetsStateChange();
    form->DataSetsDataChange();
    form->EnableDatabaseCommands();
  }
  // Releases the form while the module it was built on still exists.
  void TearDown() override { form.reset(); }

  // Gives a control the focus as far as the commands are concerned.
  template <typename T>
  T* Focus(const char* name) {
    // The override stays in place until the next Focus call, so several commands in a row can act
    // on the same control.
    T* control = form->Find<T>(name);
    form->FocusOverride = control;
    return control;
  }
  // Returns an empty text when no box has been shown, as back() on an empty container is
  // undefined.
  std::string LastText() const { return host.boxes.empty() ? std::string() : host.boxes.back().text; }

  std::unique_ptr<nv::halyard::TMainDBForm> form;
};

TEST_F(Editing, FilterBySelection) {
  nv::TDataSet* d = M().DataSets;
  // The Guest column filters by the key.
  form->Datasheet1Click();
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  auto* sheet = Focus<nv::TDBGrid>("DataSetGrid");
  sheet->SetSelectedField("LookupGuest");
  form->Filterbyselection1Click();
  // The column shows a guest's name, yet the filter compares the stored key, which two of the four
  // data sets share.
  EXPECT_EQ(d->Filter(), "GuestID = 1");
  EXPECT_EQ(d->RecordCount(), 2);
  EXPECT_TRUE(d->FilterOptions() & nv::foCaseInsensitive);
  form->RemoveFilter1Click();
  // RemoveFilter1Click switches the filter off but keeps its text, so the text is cleared
  // separately for the next case.
  d->SetFilter(QString());

  // A date with its whole text selected, under either decimal separator.
  for (char separator : {'.', ','}) {
    nv::FormatSettings.DecimalSeparator = separator;
    ASSERT_TRUE(GoTo(nvtest::kSample1));
    Focus<nv::TDBEdit>("EditObservDate")->selectAll();
    form->Filterbyselection1Click();
    EXPECT_EQ(d->RecordCount(), 1) << separator;
    d->SetFiltered(false);
    d->SetFilter(QString());
  }
  // The setting is global, so it is put back before the number case, whose expected filter text is
  // written with a point.
  nv::FormatSettings.DecimalSeparator = '.';

  // A number is written without quotes; nothing selected warns; two in a row are joined.
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  auto* timeStep = Focus<nv::TDBEdit>("EditTimeStep");
  timeStep->deselect();
  form->Filterbyselection1Click();
  EXPECT_EQ(LastText(), "Can not filter by empty selection or by empty field");
  timeStep->selectAll();
  form->Filterbyselection1Click();
  // The refused attempt with nothing selected left no trace in this filter: it holds the number
  // alone.
  EXPECT_EQ(d->Filter(), "TimeStep = 0.05");
  EXPECT_EQ(d->RecordCount(), 2);
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  auto* name = Focus<nv::TDBEdit>("EditName");
  // Selecting only part of the text gives a prefix pattern: the first two letters of Ref2 become
  // 'Re*'. The earlier filter is kept in brackets before it, so of the two rows with a time step
  // of 0.05 only Ref2 remains.
  name->setSelection(0, 2);
  form->Filterbyselection1Click();
  EXPECT_EQ(d->Filter(), "(TimeStep = 0.05) And Name = 'Re*'");
  EXPECT_EQ(d->RecordCount(), 1);
  d->SetFiltered(false);
  d->SetFilter(QString());

  // A quote in the value stays part of the value.
  Exec("UPDATE DataSets SET Name = 'O''Brien' WHERE DataSetID = 4");
  Reread();
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  Focus<nv::TDBEdit>("EditName")->selectAll();
  form->Filterbyselection1Click();
  EXPECT_EQ(d->RecordCount(), 1);
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "O'Brien");
  // Count reads the table itself, not the filtered view, and shows that all four rows are still
  // there.
  EXPECT_EQ(Count("DataSets"), 4);
  d->SetFiltered(false);
  d->SetFilter(QString());

  // A memo and the files grid are refused.
  Exec("UPDATE DataSets SET Description = 'notes' WHERE DataSetID = 1");
  Reread();
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  Focus<QPlainTextEdit>("DescriptionMemo")->selectAll();
  form->Filterbyselection1Click();
  EXPECT_EQ(LastText(), "Can not filter by selected field. Please select another field.");
  Focus<nv::TDBGrid>("ObservatGrid");
  form->Filterbyselection1Click();
  EXPECT_EQ(LastText(), "Can not filter by empty selection or by empty field");
  // Neither refusal switches a filter on.
  EXPECT_FALSE(d->Filtered());
}

TEST_F(Editing, RemoveAllFiltersKeepsTheTexts) {
  M().DataSets->SetFilter("TimeStep > 0.07");
  M().DataSets->SetFiltered(true);
  M().Guests->SetFilter("Guest = 'Ann Guest'");
  M().Guests->SetFiltered(true);
  form->RemoveFilter1Click();
  // Both tables lose their filtering with one command, while the texts checked below survive and
  // can be switched on again.
  EXPECT_FALSE(M().DataSets->Filtered());
  EXPECT_FALSE(M().Guests->Filtered());
  EXPECT_EQ(M().DataSets->Filter(), "TimeStep > 0.07");
  EXPECT_EQ(M().Guests->Filter(), "Guest = 'Ann Guest'");
}

TEST_F(Editing, SortingFollowsTheFocusedControl) {
  Focus<QWidget>("LookupGuests");
  form->SortActiveControl(false);
  // Sorting by the guest lookup shows SortQuery in place of the table; sorting by a field such as
  // Name below brings DataSets back.
  EXPECT_EQ(M().ShownDataSet(), M().SortQuery);
  Focus<nv::TDBEdit>("EditName");
  form->SortActiveControl(true);
  EXPECT_EQ(M().ShownDataSet(), M().DataSets);
  M().DataSets->First();
  // In alphabetical order the names are Empty4, Plain3, Ref2, Sample1, so a descending sort puts
  // Sample1 first.
  EXPECT_EQ(M().DataSets->FieldByName("Name")->AsString(), "Sample1");
  Focus<QCheckBox>("IsPolarization");
  // With the check box focused the command leaves the shown table and the current record as they
  // were, and shows no message.
  form->SortActiveControl(false);
  EXPECT_EQ(M().ShownDataSet(), M().DataSets);
  EXPECT_EQ(M().DataSets->FieldByName("Name")->AsString(), "Sample1");
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Editing, NewDataSetSavedForParametersAndRemovedByCancel) {
  nv::TDataSet* d = M().DataSets;
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  d->Append();
  d->FieldByName("Name")->SetValue("Fresh");
  d->FieldByName("Dimension")->SetValue(2);
  // A parameter needs a stored data set to belong to, so appending one first posts the new data
  // set. TimeStep is still empty here, so the append is aborted and nothing is written.
  EXPECT_THROW(M().Parameters->Append(), nv::EAbort);
  EXPECT_EQ(LastText(), "Field 'TimeStep' is required. Type a value prior entering parameters.");
  EXPECT_EQ(Count("Parameters"), 2);
  d->FieldByName("TimeStep")->SetValue(0.1);
  M().Parameters->Append();
  // The data set is now in the database although the user never posted it, and it goes on in Edit
  // rather than Insert. NewDataSetPending remembers this, so that Cancel can still take the whole
  // record back.
  EXPECT_EQ(Count("DataSets"), 5);
  EXPECT_TRUE(form->NewDataSetPending());
  EXPECT_EQ(d->State(), nv::TDataSetState::Edit);
  M().Parameters->FieldByName("Name")->SetValue("T");
  M().Parameters->Post();
  auto* navigator = form->Find<nv::TDBNavigator>("tDbNav971");
  navigator->BtnClick(nv::TNavigateBtn::Cancel);
  // Cancel deletes the stored row together with the parameter posted for it: data sets go from 5
  // back to 4, and parameters back to 2.
  EXPECT_EQ(Count("DataSets"), 4);
  EXPECT_EQ(Count("Parameters"), 2);
  EXPECT_FALSE(form->NewDataSetPending());

  // After two record moves Cancel is an ordinary cancel.
  d->Append();
  d->FieldByName("Name")->SetValue("Kept");
  d->FieldByName("Dimension")->SetValue(2);
  d->FieldByName("TimeStep")->SetValue(0.1);
  M().Parameters->Append();
  // Only the parameter is dropped; the data set that its append stored remains and is posted next.
  M().Parameters->Cancel();
  d->Post();
  d->First();
  d->Last();
  EXPECT_FALSE(form->NewDataSetPending());
  d->Edit();
  navigator->BtnClick(nv::TNavigateBtn::Cancel);
  // Only the edit is undone. Were the record still pending, Cancel would delete it and leave 4.
  EXPECT_EQ(Count("DataSets"), 5);

  // Insert answered Yes leaves no blank row and opens the add-data-set wizard
  // (left with Exit); No keeps the blank row.
  host.answers = {nv::mrYes, nv::mrOk};
  // The click does not return until the wizard closes, so the second function, run while the
  // wizard is open, has to close it.
  auto* wizard =
      nvtest::WhileModal<nv::halyard::TDBDSWizardForm>([&] { navigator->BtnClick(nv::TNavigateBtn::Insert); },
                                                       [](nv::halyard::TDBDSWizardForm* w) { w->reject(); });
  // The pointer is only compared with null, to show that the wizard did open.
  EXPECT_NE(wizard, nullptr);
  EXPECT_EQ(d->State(), nv::TDataSetState::Browse);
  EXPECT_EQ(Count("DataSets"), 5);
  host.answers = {nv::mrNo};
  navigator->BtnClick(nv::TNavigateBtn::Insert);
  EXPECT_EQ(d->State(), nv::TDataSetState::Insert);
  d->Cancel();
}

TEST_F(Editing, CopyFromThePreviousDataSet) {
  nv::TDataSet* d = M().DataSets;
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  d->Append();
  // The source is the record that was current before Append, here Sample1, and not the last stored
  // one.
  form->CopyBtn2Click();
  EXPECT_EQ(Count("DataSets"), 5);  // posted: the predecessor has parameters
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "Copy of Sample1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Parameters WHERE DataSetID = 5").toInt(), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ExtParameters WHERE DataSetID = 5").toInt(), 1);
  EXPECT_TRUE(form->NewDataSetPending());
  // This is the table's own Cancel, not the navigator button, so the posted copy stays and the
  // counts below remain 5.
  d->Cancel();

  // Without extended parameters Plain3 has no child rows to copy, so the new record is filled in
  // but left unposted.
  Exec("DELETE FROM ExtParameters WHERE DataSetID = 3");
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  d->Append();
  form->CopyBtn2Click();
  EXPECT_EQ(d->State(), nv::TDataSetState::Insert);
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "Copy of Plain3");
  EXPECT_EQ(Count("DataSets"), 5);
  d->Cancel();

  ASSERT_TRUE(GoTo(nvtest::kSample1));
  d->Edit();
  form->CopyBtn2Click();  // the first row: the edit only ends
  EXPECT_EQ(d->State(), nv::TDataSetState::Browse);
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "Sample1");
}

TEST_F(Editing, StoredFileFilters) {
  // One setting of the form's check boxes and radio buttons, the exact filter text it must give
  // and how many of the eight stored files pass. A false scatter means that the reference button
  // is chosen.
  struct Case {
    bool polarized, convolution, background, scatter;
    const char* filter;
    int files;
  };
  // Background adds its type to Sample; convolution adds Scatter or Reference, whichever button is
  // chosen. Without convolution the buttons do not matter. For example, the unpolarized files are
  // 2 samples, 1 background and 1 reference, so the counts run 2, 3, 3 and 4. With all boxes
  // checked and scatter chosen there is no filter, and all 8 files show.
  const Case cases[] = {
      {false, false, false, true, "Polarization = 'Not Polarized' and Type = 'Sample'", 2},
      {true, false, false, true, "Polarization <> 'Not Polarized' and Type = 'Sample'", 2},
      {false, false, true, true,
       "Polarization = 'Not Polarized' and (Type = 'Sample' or Type = 'Background')", 3},
      {false, true, false, false,
       "Polarization = 'Not Polarized' and (Type = 'Sample' or Type = 'Reference')", 3},
      {true, false, true, true,
       "Polarization <> 'Not Polarized' and (Type = 'Sample' or Type = 'Background')", 2},
      {true, true, false, true, "Polarization <> 'Not Polarized' and (Type = 'Sample' or Type = 'Scatter')",
       4},
      {false, true, true, false,
       "Polarization = 'Not Polarized'and (Type = 'Sample' or Type = 'Background' or Type = 'Reference')", 4},
      {true, true, true, true, "", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    form->Find<QCheckBox>("IsPolarization")->setChecked(c.polarized);
    form->Find<QCheckBox>("IsConvolution")->setChecked(c.convolution);
    form->Find<QCheckBox>("IsBackground")->setChecked(c.background);
    form->Find<QRadioButton>("ScatterRadioButton")->setChecked(c.scatter);
    // Both buttons are set because Qt ignores unchecking the checked button of an exclusive group;
    // checking the other one makes the switch.
    form->Find<QRadioButton>("ReferenceRadioButton")->setChecked(!c.scatter);
    form->SetStoredFilesFilter();
    EXPECT_EQ(M().ObservationsTable->Filter(), c.filter);
    // An empty text must also leave the table unfiltered.
    EXPECT_EQ(M().ObservationsTable->Filtered(), *c.filter != 0);
    EXPECT_EQ(M().ObservationsTable->RecordCount(), c.files);
  }
}

TEST_F(Editing, DatasheetMultiSelection) {
  // Six more rows make ten, numbered 0 to 9, enough for the ranges clicked below.
  for (int i = 0; i < 6; ++i)
    Exec("INSERT INTO DataSets (Name, TimeStep, Dimension) VALUES (?, 0.1, 2)",
         {QStringLiteral("Extra%1").arg(i)});
  Reread();
  form->Datasheet1Click();
  // The row positions come from the grid's layout, so the window has to be on screen before they
  // are asked for.
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* grid = form->Find<nv::TDBGrid>("DataSetGrid");
  const auto rowPoint = [grid](int row) { return grid->visualRect(grid->model()->index(row, 1)).center(); };
  // Events are processed after each click so that any queued work is done before the selection is
  // checked.
  const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, rowPoint(row));
    QCoreApplication::processEvents();
  };

  // The current row when Shift goes down is the fixed end of the range: from row 1, a click on row
  // 5 marks 1 to 5.
  M().DataSets->SetCurrentRow(1);
  QTest::keyPress(grid, Qt::Key_Shift);
  EXPECT_TRUE(form->ShiftSelectMode());
  click(5, Qt::ShiftModifier);
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{1, 2, 3, 4, 5}));
  QTest::keyRelease(grid, Qt::Key_Shift);
  click(8, Qt::NoModifier);  // a plain click ends the selection
  EXPECT_FALSE(form->ShiftSelectMode());
  EXPECT_TRUE(grid->SelectedRows().empty());
  QTest::keyPress(grid, Qt::Key_Shift);
  click(4, Qt::ShiftModifier);
  // The plain click made row 8 the fixed end, so a range also works upwards; the marks are still
  // listed in ascending order.
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{4, 5, 6, 7, 8}));
  QTest::keyRelease(grid, Qt::Key_Shift);

  click(0, Qt::NoModifier);
  QTest::keyPress(grid, Qt::Key_Control);
  EXPECT_TRUE(form->CtrlSelectMode());
  click(2, Qt::ControlModifier);
  // Pressing Ctrl marks the current row 0 as well, so the first click gives two marks. Clicking
  // row 2 again takes its mark away.
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{0, 2}));
  click(2, Qt::ControlModifier);
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{0}));
  QTest::keyRelease(grid, Qt::Key_Control);

  const int before = M().DataSets->CurrentRow();
  QTest::mousePress(grid->viewport(), Qt::RightButton, Qt::NoModifier, rowPoint(6));
  QTest::mouseRelease(grid->viewport(), Qt::RightButton, Qt::NoModifier, rowPoint(6));
  // A right click on row 6 must not move the current record.
  EXPECT_EQ(M().DataSets->CurrentRow(), before);
}

TEST_F(Editing, SelectByCriteriaMarksTheDatasheetInCtrlMode) {
  form->Form1Click();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* grid = form->Find<nv::TDBGrid>("DataSetGrid");
  // Marks are row numbers, which change meaning when the table is sorted, so they are turned into
  // the data-set ids in column 0, still in row order.
  const auto ids = [&] {
    std::vector<int> marked;
    for (int row : grid->SelectedRows()) marked.push_back(M().DataSets->ValueAt(row, 0).toInt());
    return marked;
  };
  // Triggers a menu command by name and runs the body while its dialog is open; the body must
  // close the dialog, or the trigger never returns.
  const auto run = [&](const char* command, std::function<void(nv::TSelectionFilesDlgForm*)> body) {
    return nvtest::WhileModal<nv::TSelectionFilesDlgForm>([&] { form->Find<QAction>(command)->trigger(); },
                                                          body);
  };

  // Cancel marks nothing and keeps the view.
  ASSERT_TRUE(run("Selectrowsbycriteria1", [](nv::TSelectionFilesDlgForm* d) { d->CancelBtn->click(); }));
  EXPECT_FALSE(form->CtrlSelectMode());
  EXPECT_TRUE(form->Find<QAction>("Form1")->isChecked());

  // An ID range: the datasheet shows the marks and stays in the Ctrl mode.
  form->FormActivate();  // no window manager gives the activation back
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  ASSERT_TRUE(run("SelectDataSets1", [](nv::TSelectionFilesDlgForm* d) {
    EXPECT_EQ(d->IDFromEdit->text(), "1");
    EXPECT_EQ(d->IDToEdit->text(), "4");
    d->SetIDFrom(2);
    d->SetIDTo(3);
    d->OKBtn->click();
  }));
  // The command was given in the form view and switches to the datasheet itself, where the marks
  // can be seen.
  EXPECT_TRUE(form->Find<QAction>("Datasheet1")->isChecked());
  EXPECT_TRUE(form->CtrlSelectMode());
  EXPECT_EQ(ids(), (std::vector<int>{nvtest::kRef2, nvtest::kPlain3}));
  // The last marked record becomes the current one.
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kPlain3);
  // Ctrl adds to the marks; a plain click ends the mode.
  const auto rowPoint = [grid](int row) { return grid->visualRect(grid->model()->index(row, 1)).center(); };
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(0));
  QCoreApplication::processEvents();
  EXPECT_EQ(ids(), (std::vector<int>{nvtest::kSample1, nvtest::kRef2, nvtest::kPlain3}));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(3));
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->CtrlSelectMode());
  EXPECT_TRUE(ids().empty());

  // One criterion sorts the data-set table by its field first.
  ASSERT_TRUE(run("Selectrowsbycriteria1", [](nv::TSelectionFilesDlgForm* d) {
    d->IDRangeCheckBox->setChecked(false);
    d->NameCheckBox->setChecked(true);
    d->DataSetNameEdit->setText("e");
    d->OKBtn->click();
  }));
  // The letter is matched by case and anywhere in the name: Ref2 and Sample1 contain a small e,
  // while Empty4 has only a capital one. The last match, Sample1, is current.
  EXPECT_EQ(M().DataSets->FieldByName("Name")->AsString(), "Sample1");
  M().DataSets->First();
  EXPECT_EQ(M().DataSets->FieldByName("Name")->AsString(), "Empty4");
  // Sorted by name the rows are Empty4, Plain3, Ref2, Sample1, so Ref2 is listed before Sample1.
  EXPECT_EQ(ids(), (std::vector<int>{nvtest::kRef2, nvtest::kSample1}));
}

}  // namespace

// Closing the window with a typed change that was never posted asks first: Cancel keeps the
// window and the typed text, No drops the change, Yes writes it.
TEST_F(Editing, ClosingWithAnUnpostedEditAsks) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  struct Case {
    int answer;
    bool closes;
  };
  // Cancel comes first because it leaves the window usable for the next round; the other two
  // answers close it, and the loop builds a new one.
  for (const Case& c : {Case{nv::mrCancel, false}, Case{nv::mrNo, true}, Case{nv::mrYes, true}}) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(GoTo(nvtest::kSample1));
    auto* name = form->Find<nv::TDBEdit>("EditName");
    const QString before = name->text();
    QTest::mouseClick(form->Find<nv::TDBNavigator>("tDbNav971")->Button(nv::TNavigateBtn::Edit),
                      Qt::LeftButton);
    name->setFocus();
    // End drops any selection and puts the caret after the text, so the X is added and does not
    // replace the name.
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "X");
    ASSERT_EQ(name->text(), before + "X");
    ASSERT_EQ(M().DataSets->State(), nv::TDataSetState::Edit);
    // Boxes pile up over the rounds, so the test looks for exactly one more than before.
    const size_t boxes = host.boxes.size();
    host.answers = {c.answer};
    EXPECT_EQ(form->close(), c.closes);
    ASSERT_EQ(host.boxes.size(), boxes + 1);
    EXPECT_EQ(host.boxes.back().text, "Save changes to the Record?");
    // Reads the name by SQL, so an edit that was not posted does not show up in it.
    auto stored = [this] {
      return Scalar(QStringLiteral("SELECT Name FROM DataSets WHERE DataSetID = ?"), {nvtest::kSample1})
          .toString();
    };
    if (!c.closes) {
      EXPECT_EQ(name->text(), before + "X");
      EXPECT_EQ(stored(), before);
      // Drops the edit that the refused close kept, so the next round starts again from the stored
      // name.
      QTest::mouseClick(form->Find<nv::TDBNavigator>("tDbNav971")->Button(nv::TNavigateBtn::Cancel),
                        Qt::LeftButton);
      continue;
    }
    form.reset();
    OpenModule();  // the closed window let go of the database
    // For Yes the stored name becomes Sample1X; for No it stays Sample1.
    EXPECT_EQ(stored(), c.answer == nv::mrYes ? before + "X" : before);
    // A fresh window for the next answer.
    form = std::make_unique<nv::halyard::TMainDBForm>(M());
    form->OpenOnShow = false;
    form->DataSetsStateChange();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
}
