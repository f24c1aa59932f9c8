// Navigator, record labels and data-aware editors over a small SQLite fixture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QTest>
#include <QVBoxLayout>

#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/dbstatuslabel.h"
#include "dbcomponents/tests/griddb.h"
#include "syslib/numtext.h"
#include "testsupport/activatewindow.h"
#include "testsupport/recordinghost.h"

namespace {

using nv::TNavigateBtn;

// Members are built in the order written and destroyed in reverse: the table needs the open
// database, and the source holds a bare pointer to the table. Keep this order, or the source would
// outlive the table it points to. The host gathers the message boxes in host.boxes and hands out
// the replies put in host.answers.
struct Fixture {
  dbtest::GridDb db{3};
  std::unique_ptr<nv::TTable> table = db.Table();
  nv::TDataSource source{table.get()};
  nvtest::RecordingHost host;
};

// Reads through the table's current row, so the result changes as the cursor moves.
QString Name(Fixture& f) { return f.table->FieldByName("Name")->AsString(); }

TEST(DBNavigator, ButtonsFollowTheCursorsStateAndPosition) {
  Fixture f;
  nv::TDBNavigator nav;
  nav.SetDataSource(&f.source);
  // Gives one character per button in enum order, '1' for enabled, so a whole navigator state
  // compares as one string and a failure shows which position differs.
  auto enabled = [&] {
    std::string s;
    for (int i = 0; i < nv::kNavigateBtnCount; ++i)
      s += nav.Button(static_cast<TNavigateBtn>(i))->isEnabled() ? '1' : '0';
    return s;
  };
  struct Case {
    const char* position;
    std::function<void()> go;
    const char* buttons;  // First Prior Next Last Insert Delete Edit Post Cancel Refresh
  };
  // The steps share one table and build on each other, so their order matters: "middle" is one
  // Next after First in a table of three rows, and "edit" starts on the last row. That is why
  // "edit" still has Next and Last off ("1100"), while Post and Cancel come on and Edit and
  // Refresh go off.
  const Case cases[] = {
      {"first", [&] { f.table->First(); }, "0011111001"},
      {"middle", [&] { f.table->Next(); }, "1111111001"},
      {"last", [&] { f.table->Last(); }, "1100111001"},
      {"edit", [&] { f.table->Edit(); }, "1100110110"},
      {"insert", [&] { f.table->Cancel(), f.table->Insert(); }, "1111110110"},
      {"empty", [&] { f.table->Cancel(), f.table->SetFilter("ID < 0"), f.table->SetFiltered(true); },
       "0000100001"},
      {"closed", [&] { f.table->Close(); }, "0000000000"},
  };
  for (const Case& c : cases) {
    c.go();
    // Dropping the first four characters leaves out First, Prior, Next and Last, so "1111110110"
    // is compared as "110110", from Insert to Refresh.
    if (std::string(c.position) == "insert") {
      // A new row sits between others: only the state matters here.
      EXPECT_EQ(enabled().substr(4), std::string(c.buttons).substr(4)) << c.position;
      continue;
    }
    EXPECT_EQ(enabled(), c.buttons) << c.position;
  }
}

TEST(DBNavigator, ActionsMoveAndChangeTheCursorWithSignalsAroundThem) {
  Fixture f;
  nv::TDBNavigator nav;
  nav.SetDataSource(&f.source);
  std::vector<std::string> log;
  // The number logged is the button's enum value, counted from First as 0, so Delete appears as 5.
  nav.BeforeAction = [&](TNavigateBtn b) { log.push_back("before " + std::to_string(int(b))); };
  nav.OnClick = [&](TNavigateBtn b) { log.push_back("after " + std::to_string(int(b))); };

  QTest::mouseClick(nav.Button(TNavigateBtn::Last), Qt::LeftButton);
  EXPECT_EQ(f.table->RecNo(), 3);
  QTest::mouseClick(nav.Button(TNavigateBtn::Prior), Qt::LeftButton);
  EXPECT_EQ(f.table->RecNo(), 2);
  QTest::mouseClick(nav.Button(TNavigateBtn::First), Qt::LeftButton);
  QTest::mouseClick(nav.Button(TNavigateBtn::Next), Qt::LeftButton);
  EXPECT_EQ(f.table->RecNo(), 2);

  QTest::mouseClick(nav.Button(TNavigateBtn::Edit), Qt::LeftButton);
  f.table->FieldByName("Name")->SetAsString("edited");
  QTest::mouseClick(nav.Button(TNavigateBtn::Post), Qt::LeftButton);
  // The value is asked of the database itself, not of the table, so it proves that Post wrote the
  // row and did not just change the buffer.
  EXPECT_EQ(f.db.db.ExecuteScalar("SELECT Name FROM Samples WHERE ID = 2").toString(), "edited");
  QTest::mouseClick(nav.Button(TNavigateBtn::Edit), Qt::LeftButton);
  f.table->FieldByName("Name")->SetAsString("dropped");
  QTest::mouseClick(nav.Button(TNavigateBtn::Cancel), Qt::LeftButton);
  EXPECT_EQ(Name(f), "edited");
  // Eight clicks so far (Last, Prior, First, Next, Edit, Post, Edit, Cancel), each logging a
  // before and an after entry, make 16.
  EXPECT_EQ(log.size(), 16u);

  // Delete asks first: No keeps the row, and the after signal is not raised.
  log.clear();
  // The reply has to be in place before the click, because the question is asked and answered
  // while the click is being handled.
  f.host.answers = {nv::mrNo};
  QTest::mouseClick(nav.Button(TNavigateBtn::Delete), Qt::LeftButton);
  EXPECT_EQ(f.db.RowsOf("Samples"), 3);
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].text, "Delete record?");
  // BeforeAction runs ahead of the question, so its entry is logged even though the answer was No.
  EXPECT_EQ(log, (std::vector<std::string>{"before 5"}));
  f.host.answers = {nv::mrYes};
  QTest::mouseClick(nav.Button(TNavigateBtn::Delete), Qt::LeftButton);
  EXPECT_EQ(f.db.RowsOf("Samples"), 2);
  nav.SetConfirmDelete(false);
  QTest::mouseClick(nav.Button(TNavigateBtn::Delete), Qt::LeftButton);
  EXPECT_EQ(f.db.RowsOf("Samples"), 1);
  // Two boxes in all, for the No and the Yes. The third delete ran with confirmation off and added
  // none.
  EXPECT_EQ(f.host.boxes.size(), 2u);

  // A before handler that aborts skips the action; an insert then post adds a row.
  nav.BeforeAction = [](TNavigateBtn b) {
    if (b == TNavigateBtn::Refresh) throw nv::EAbort();
  };
  QTest::mouseClick(nav.Button(TNavigateBtn::Insert), Qt::LeftButton);
  EXPECT_EQ(f.table->State(), nv::TDataSetState::Insert);
  QTest::mouseClick(nav.Button(TNavigateBtn::Post), Qt::LeftButton);
  // The deletes left one row, and the inserted one makes two.
  EXPECT_EQ(f.db.RowsOf("Samples"), 2);

  // The set replaces the visible buttons as a whole: First is not named in it and so is hidden. A
  // hidden button can still be reached through Button(), as the caption check on Prior shows.
  nav.SetVisibleButtons({TNavigateBtn::Delete, TNavigateBtn::Edit, TNavigateBtn::Post});
  EXPECT_FALSE(nav.ButtonVisible(TNavigateBtn::First));
  EXPECT_TRUE(nav.ButtonVisible(TNavigateBtn::Post));
  EXPECT_EQ(nav.Button(TNavigateBtn::Prior)->text(), "Previous");
}

TEST(DBStatusLabel, FollowsRecordNumberCountAndState) {
  Fixture f;
  nv::TDBStatusLabel number(nv::TDBStatusLabel::TStyle::RecordNo), state(nv::TDBStatusLabel::TStyle::State);
  number.SetDataSource(&f.source);
  state.SetDataSource(&f.source);
  EXPECT_EQ(number.text(), "1 of 3");
  EXPECT_EQ(state.text(), "Browse");
  f.table->Last();
  EXPECT_EQ(number.text(), "3 of 3");
  f.table->Insert();
  EXPECT_EQ(state.text(), "Insert");
  f.table->Cancel();
  EXPECT_EQ(state.text(), "Browse");
  f.table->Edit();
  EXPECT_EQ(state.text(), "Edit");
  f.table->Post();
  EXPECT_EQ(state.text(), "Browse");
  f.table->SetFilter("ID < 0");
  f.table->SetFiltered(true);
  // The count follows the filter, not the stored rows: no ID is below zero, so both numbers drop
  // to 0 although the table is still open.
  EXPECT_EQ(number.text(), "0 of 0");
  f.table->Close();
  EXPECT_EQ(state.text(), "Inactive");
}

TEST(DBEditors, ShowTheCurrentRowAndWriteThroughPost) {
  Fixture f;
  f.table->Close();
  // The lookup field is added between Close and Open. It takes the row's GuestCode, finds it in
  // Guests and yields the GuestName there, which is checked after the post below.
  f.table->AddLookupField("GuestName", "GuestCode", "Guests", "GuestCode", "GuestName");
  f.table->Open();
  // Declared before the form, so the lookup editor that lists these rows is destroyed before the
  // table that supplies them.
  auto guests = f.db.Table("Guests");
  QWidget form;
  // Each editor gets the form as its Qt parent and is deleted with it, so the test frees none of
  // them.
  auto* edit = new nv::TDBEdit(&form);
  auto* memo = new nv::TDBMemo(&form);
  auto* check = new nv::TDBCheckBox(&form);
  auto* combo = new nv::TDBComboBox(&form);
  auto* lookup = new nv::TDBLookupComboBox(&form);
  auto* text = new nv::TDBText(&form);
  auto* layout = new QVBoxLayout(&form);
  for (QWidget* w : std::initializer_list<QWidget*>{edit, memo, check, combo, lookup, text})
    layout->addWidget(w);
  combo->addItems({"Sample", "Reference"});
  lookup->SetListSource(guests.get(), "GuestCode", "GuestName");
  const std::pair<nv::TDBControl*, const char*> bindings[] = {{edit, "Name"},        {memo, "Notes"},
                                                              {check, "Active"},     {combo, "Type"},
                                                              {lookup, "GuestCode"}, {text, "Count"}};
  for (auto [control, field] : bindings) {
    control->SetDataSource(&f.source);
    control->SetDataField(field);
  }
  form.show();

  // Row 1: Active 0, Type Sample, guest 123 (Jones); row 5 is active.
  EXPECT_EQ(edit->text(), dbtest::SampleName(1));
  EXPECT_EQ(memo->toPlainText(), "note 1");
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(combo->currentText(), "Sample");
  EXPECT_EQ(lookup->currentText(), "Jones");
  EXPECT_EQ(text->text(), "7");
  f.table->Next();
  EXPECT_EQ(edit->text(), dbtest::SampleName(2));
  EXPECT_EQ(combo->currentText(), "Reference");
  EXPECT_EQ(lookup->currentText(), "Smith");

  // Typing puts the cursor into edit; the post writes every editor's value.
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "typed");
  EXPECT_EQ(f.table->State(), nv::TDataSetState::Edit);
  memo->setFocus();
  memo->selectAll();
  QTest::keyClicks(memo, "memo");
  // Qt toggles a check box only when the click lands on its indicator or label. In this layout the
  // box is as wide as the form and has no label, so a click in its middle would miss; x = 6 falls
  // on the indicator.
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  combo->lineEdit()->selectAll();
  // "Scatter" is not among the items of the list, so this also shows that a typed value is stored
  // and not only a chosen one.
  QTest::keyClicks(combo->lineEdit(), "Scatter");
  // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so the
  // test raises the signal itself to stand for that choice.
  lookup->activated(lookup->findText("Jones"));
  lookup->setCurrentIndex(lookup->findText("Jones"));
  f.table->Post();
  // Reads row 2 straight from the database, so the checks below see what was stored and not what
  // the editors show.
  const auto row = [&](const char* column) {
    return f.db.db.ExecuteScalar(QStringLiteral("SELECT %1 FROM Samples WHERE ID = 2").arg(column))
        .toString();
  };
  EXPECT_EQ(row("Name"), "typed");
  EXPECT_EQ(row("Notes"), "memo");
  EXPECT_EQ(row("Active"), "1");
  EXPECT_EQ(row("Type"), "Scatter");
  EXPECT_EQ(row("GuestCode"), "123");
  // The lookup field has followed the new code: this row pointed to Smith before and now yields
  // Jones.
  EXPECT_EQ(f.table->FieldByName("GuestName")->AsString(), "Jones");

  // Cancel brings back the stored values.
  edit->setFocus();
  QTest::keyClicks(edit, "more");
  // This second click clears the box in the unposted edit only, so Cancel has to bring the tick
  // back along with the text.
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  f.table->Cancel();
  EXPECT_EQ(edit->text(), "typed");
  EXPECT_TRUE(check->isChecked());

  // What the filter by selection and the focus handlers ask of a control.
  const std::pair<QWidget*, const char*> kinds[] = {{edit, "TDBEdit"},
                                                    {memo, "TDBMemo"},
                                                    {check, "TDBCheckBox"},
                                                    {combo, "TDBComboBox"},
                                                    {lookup, "TDBLookupComboBox"},
                                                    {text, "TDBText"}};
  for (auto [w, kind] : kinds) EXPECT_EQ(nv::ControlClassName(w), kind);
  // A plain widget gives its Qt class name.
  EXPECT_EQ(nv::ControlClassName(&form), "QWidget");
  edit->setSelection(0, 3);
  EXPECT_EQ(edit->SelectedText(), "typ");
  // A check box has no text to select, so it answers with its value as a word.
  EXPECT_EQ(check->SelectedText(), "True");
  EXPECT_TRUE(f.host.boxes.empty());
}

TEST(DBEditors, WithoutAutomaticEditTypingChangesNothingUntilEdit) {
  Fixture f;
  nv::TDBGrid grid;
  grid.SetDataSource(&f.source);
  nv::TDBEdit edit;
  edit.SetDataSource(&f.source);
  edit.SetDataField("Name");
  // Not focused, a value shows from its beginning.
  EXPECT_EQ(edit.cursorPosition(), 0);
  nv::TDBCheckBox check;
  check.SetDataSource(&f.source);
  check.SetDataField("Active");
  EXPECT_TRUE(grid.Model()->AutoEdit());
  f.source.SetAutoEdit(false);
  // The grid's model follows the source's setting, so one call on the source switches the grid and
  // the editors together.
  EXPECT_FALSE(grid.Model()->AutoEdit());

  edit.show();
  edit.setFocus();
  QTest::keyClicks(&edit, "x");
  QTest::mouseClick(&check, Qt::LeftButton, {}, QPoint(6, check.height() / 2));
  // Both the key and the click were dropped: the controls still show the stored values and the
  // table never left Browse.
  EXPECT_EQ(edit.text(), dbtest::SampleName(1));
  EXPECT_FALSE(check.isChecked());
  EXPECT_EQ(f.table->State(), nv::TDataSetState::Browse);

  f.table->Edit();
  // Moves the cursor behind the last character without selecting, so the "x" is appended instead
  // of being put in front or replacing the name.
  edit.end(false);
  QTest::keyClicks(&edit, "x");
  f.table->Post();
  EXPECT_EQ(Name(f), dbtest::SampleName(1) + "x");
}

TEST(DBEditors, RefusedTextsStayShownAndLeaveTheRowUnchanged) {
  // FormatSettings is shared by the whole program. The old values are kept here and put back on
  // the last line, so that later tests do not inherit this date format.
  const nv::TFormatSettings saved = nv::FormatSettings;
  nv::FormatSettings.ShortDateFormat = "dd/mm/yyyy";
  nv::FormatSettings.DateSeparator = '/';
  Fixture f;
  // Set before the editor is bound to the field, so the editor finds the mask when SetDataField
  // runs.
  f.table->FieldByName("Made")->SetEditMask("!99/99/00;1;_");
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  // Created without a parent; adding them to the form's layout makes the form their owner.
  auto& date = *new nv::TDBEdit;
  auto& count = *new nv::TDBEdit;
  layout->addWidget(&date);
  layout->addWidget(&count);
  date.SetDataSource(&f.source);
  date.SetDataField("Made");
  count.SetDataSource(&f.source);
  count.SetDataField("Count");
  form.show();
  // Keyboard focus reaches a widget only in an active window, and the checks below depend on focus
  // moving between the two editors.
  ASSERT_TRUE(nvtest::ActivateWindow(&form));
  // The digits 9 and 0 trade places because the notations are opposites: in the field's mask 9 is
  // an optional digit and 0 a required one, while in a Qt input mask 9 is required and 0 optional.
  // The blank character "_" is carried over.
  EXPECT_EQ(date.inputMask(), "00/00/99;_");
  EXPECT_EQ(date.text(), "02/01/20");  // 2020-01-02 through the mask

  date.setFocus();
  // Typing in a masked editor fills from the cursor and steps over the separators, so it must
  // start at the first position: "030705" becomes 03/07/05, read as day, month, year and stored as
  // 2005-07-03.
  date.home(false);
  QTest::keyClicks(&date, "030705");
  f.table->Post();
  EXPECT_EQ(f.db.db.ExecuteScalar("SELECT Made FROM Samples WHERE ID = 1").toString(), "2005-07-03");

  date.home(false);
  // Fits the mask digit by digit but names 31 February, so it is refused only when the text is
  // converted at Post. The row stays in Edit and the text stays as typed.
  QTest::keyClicks(&date, "310205");
  EXPECT_THROW(f.table->Post(), nv::EConvertError);
  EXPECT_EQ(f.table->State(), nv::TDataSetState::Edit);
  EXPECT_EQ(date.text(), "31/02/05");
  // Leaving the editor reports the refusal through the host.
  count.setFocus();
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_NE(f.host.boxes[0].text.find("31/02/05"), std::string::npos);
  f.table->Cancel();
  EXPECT_EQ(f.db.db.ExecuteScalar("SELECT Made FROM Samples WHERE ID = 1").toString(), "2005-07-03");

  // An integer field: a pasted "12.5" is refused the same way.
  count.setFocus();
  count.selectAll();
  QApplication::clipboard()->setText("12.5");
  QTest::keySequence(&count, QKeySequence::Paste);
  EXPECT_EQ(count.text(), "12.5");
  EXPECT_THROW(f.table->Post(), nv::EDatabaseError);
  EXPECT_EQ(count.text(), "12.5");
  f.table->Cancel();
  // Row 1 still has its stored count of 7, so nothing of the refused text, not even a cut-off 12,
  // reached the row.
  EXPECT_EQ(f.db.db.ExecuteScalar("SELECT Count FROM Samples WHERE ID = 1").toInt(), 7);
  nv::FormatSettings = saved;
}

// A number read from a file's single-precision field is shown at its field's
// precision and edited as that single-precision number; left unchanged it
// stays as stored. Other numbers are edited with every digit they have.
TEST(DBEditors, AFloatIsEditedAsTheNumberItWasReadAs) {
  Fixture f;
  f.table->FieldByName("Ratio")->SetPrecision(6);
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto& ratio = *new nv::TDBEdit;
  auto& name = *new nv::TDBEdit;
  layout->addWidget(&ratio);
  layout->addWidget(&name);
  ratio.SetDataSource(&f.source);
  ratio.SetDataField("Ratio");
  name.SetDataSource(&f.source);
  name.SetDataField("Name");
  form.show();
  ASSERT_TRUE(nvtest::ActivateWindow(&form));
  // The first value is really 0.0199999995..., the nearest single-precision number to 0.02, yet
  // focus must show "0.02" and not those digits. The second is not a single-precision number, so
  // six digits are shown at rest and all of them on focus.
  const struct {
    double stored;
    const char* shown;   // not focused: six significant digits
    const char* edited;  // focused
  } cases[] = {
      {static_cast<double>(0.02f), "0.02", "0.02"},
      {0.0123456789, "0.0123457", "0.0123456789"},
      {static_cast<double>(0.128f), "0.128", "0.128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    f.table->Edit();
    f.table->FieldByName("Ratio")->SetAsFloat(c.stored);
    f.table->Post();
    // Moving the focus to the other editor makes the ratio show its display text; giving it focus
    // below switches it to the edit text.
    name.setFocus();
    EXPECT_EQ(ratio.text().toStdString(), c.shown);
    ratio.setFocus();
    EXPECT_EQ(ratio.text().toStdString(), c.edited);
    name.setFocus();
    EXPECT_EQ(f.table->State(), nv::TDataSetState::Browse);
    // An exact comparison on purpose. If leaving the editor had written "0.02" back, the double
    // 0.02 would be stored, which differs from the single-precision value put in.
    EXPECT_EQ(f.db.db.ExecuteScalar("SELECT Ratio FROM Samples WHERE ID = 1").toDouble(), c.stored);
  }
}

TEST(DBEditors, FormScreenshot) {
  Fixture f;
  // Each 0 in the format forces a digit, so a ratio of 0.25 shows as "0.250".
  f.table->FieldByName("Ratio")->SetDisplayFormat("0.000");
  auto guests = f.db.Table("Guests");
  QWidget form;
  form.setWindowTitle("Data-aware controls");
  auto* layout = new QVBoxLayout(&form);
  auto* nav = new nv::TDBNavigator;
  nav->setObjectName("tDbNav971");
  nav->SetDataSource(&f.source);
  auto* fields = new QFormLayout;
  auto* edit = new nv::TDBEdit;
  auto* ratio = new nv::TDBEdit;
  auto* memo = new nv::TDBMemo;
  auto* check = new nv::TDBCheckBox;
  check->setText("Active");
  auto* combo = new nv::TDBComboBox;
  combo->addItems({"Sample", "Reference"});
  auto* lookup = new nv::TDBLookupComboBox;
  lookup->SetListSource(guests.get(), "GuestCode", "GuestName");
  auto* text = new nv::TDBText;
  // Each editor appears twice, once as the widget to lay out and once as the data control to bind,
  // so that one loop can do both. The check box has an empty label because it carries its own
  // caption.
  const std::tuple<const char*, QWidget*, nv::TDBControl*, const char*> rows[] = {
      {"Name", edit, edit, "Name"},  {"Ratio", ratio, ratio, "Ratio"}, {"Notes", memo, memo, "Notes"},
      {"", check, check, "Active"},  {"Type", combo, combo, "Type"},   {"Guest", lookup, lookup, "GuestCode"},
      {"Count", text, text, "Count"}};
  for (auto [label, widget, control, field] : rows) {
    control->SetDataSource(&f.source);
    control->SetDataField(field);
    fields->addRow(label, widget);
  }
  memo->setMaximumHeight(60);
  auto* number = new nv::TDBStatusLabel(nv::TDBStatusLabel::TStyle::RecordNo);
  auto* state = new nv::TDBStatusLabel(nv::TDBStatusLabel::TStyle::State);
  number->SetDataSource(&f.source);
  state->SetDataSource(&f.source);
  // The field editors have had no parent until now. Adding this layout to the form's own layout
  // hands them to the form, which then deletes them.
  layout->addLayout(fields);
  layout->addWidget(nav);
  auto* labels = new QHBoxLayout;
  labels->addWidget(state);
  labels->addWidget(number);
  labels->addStretch();
  layout->addLayout(labels);
  // Moves after all controls are bound, so the picture and the ratio check below show row 2 and
  // prove that the controls followed the cursor.
  f.table->Next();
  form.resize(640, 360);
  form.show();
  EXPECT_EQ(ratio->text(), "0.250");
  // Checks only that the image could be written; its content is not compared.
  EXPECT_TRUE(form.grab().save(QString::fromStdString(dbtest::Shot("dbcontrols.png").string())));
}

}  // namespace
