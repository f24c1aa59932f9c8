/*
 * Drives the template copy dialog through its own buttons and grids and checks the outcome in the
 * databases. Each test builds a CopyFixture with fresh databases and aliases, then a host that
 * records message boxes and plays back prepared answers, then the dialog over both. It chooses the
 * other database, selects records by name and clicks Start; the run is over when the click
 * returns, so results are read straight after. Rows are read back over a separate connection,
 * which sees what was committed and not what the dialog merely shows.
 */
#include "quillon/quillonimportexportform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <functional>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/tests/support/templatecopyfixture.h"
#include "dbcomponents/dbactivegrid.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "testsupport/databaseplace.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::quillon::TImportExportForm;
using nv::quillon::TQuillonImportExportForm;

struct Template {
  QString name, type, text, description;
};

// Three analysis databases (A, B, C) named in a temporary alias file, in
// folders or on the test server; in folders also AliasA2 naming A's directory
// again, an alias of a database without tables and one of a directory without
// a database.
struct CopyFixture {
  // The order of these members matters: dir refers into place, and the alias file's paths are
  // built from dir, so place has to be constructed first.
  nvtest::DatabasePlace place;
  const nvtest::TempDir& dir = place.Dir();
  nv::TAliasFile aliases;

  explicit CopyFixture(nvtest::Engine engine = nvtest::Engine::Sqlite)
      : place(engine),
        aliases(QString::fromStdString((dir.path() / "aliases.conf").string()),
                QString::fromStdString((dir.path() / "machine.conf").string())) {
    // The databases get the aliases AliasA, AliasB and AliasC, in this order, which the alias list
    // test relies on.
    for (const char* name : {"A", "B", "C"}) {
      nv::CreateAnalysisDatabase(Dir(name));
      aliases.SetAlias(QStringLiteral("Alias") + QLatin1String(name), Dir(name));
    }
    if (place.IsServer()) return;
    aliases.SetAlias(QStringLiteral("AliasA2"), Dir("A"));
    nv::TDatabase::CreateDatabase(Dir("Bare"));
    aliases.SetAlias(QStringLiteral("Bare"), Dir("Bare"));
    // Dir makes the folder but no database is created in it, so this alias leads to an existing,
    // empty directory.
    aliases.SetAlias(QStringLiteral("NoDb"), Dir("NoDb"));
  }

  // The database's folder (made when missing) or server address.
  QString Dir(const char* name) const { return place.Location(QString::fromLatin1(name).toLower()); }

  // Opens a new connection on each call, apart from the dialog's own.
  std::unique_ptr<nv::TDatabase> Open(const char* name) const {
    auto db = std::make_unique<nv::TDatabase>();
    db->SetDirectory(Dir(name));
    db->Open();
    return db;
  }

  // Inserts in list order and leaves the key to the database. The tests count on Rows giving the
  // templates back in that order.
  void Add(const char* database, const std::vector<Template>& templates) const {
    auto db = Open(database);
    for (const Template& t : templates)
      db->Execute(
          QStringLiteral("INSERT INTO Templates (Name, Type, Template, Description) VALUES (?, ?, ?, ?)"),
          {t.name, t.type, t.text, t.description});
  }

  // Rows of a database's Templates in key order: key, name, type, text, description.
  std::vector<QVariantList> Rows(const char* database) const {
    auto db = Open(database);
    QSqlQuery q = db->Run(QStringLiteral(
        "SELECT TemplateID, Name, Type, Template, Description FROM Templates ORDER BY TemplateID"));
    std::vector<QVariantList> rows;
    while (q.next()) rows.push_back({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)});
    return rows;
  }
};

// Each field is derived from the number, so a copied row can be checked from its name alone: "T3"
// must have the text ending in "#3" and the description "template 3".
Template Sample(int i) {
  return {QStringLiteral("T%1").arg(i), QStringLiteral("Fluorescence"),
          QStringLiteral("Groups{}Models{}Structure{0;}#%1").arg(i), QStringLiteral("template %1").arg(i)};
}

// The copy dialog shown over the fixture's aliases, on a database of the caller.
template <class Form>
struct DialogOf {
  Form form;

  // The aliases, the required table and the current database are set before the mode and before
  // the dialog is shown. Mode 1 fixes the destination to the current database and mode 2 the
  // source.
  DialogOf(const CopyFixture& f, std::uint8_t mode, const QString& current) {
    form.SetAliasFile(f.aliases);
    form.RequiredTables = {QStringLiteral("Templates.DB")};
    form.CurrentDatabaseName = current;
    form.SetMode(mode);
    form.show();
  }

  // Finds the control by its object name and gives null when there is none. The word "template" is
  // needed because the type of form depends on the class parameter.
  QPushButton* Button(const char* name) { return form.template findChild<QPushButton*>(QLatin1String(name)); }
  nv::TDBActiveGrid* Grid(const char* name) {
    return form.template findChild<nv::TDBActiveGrid*>(QLatin1String(name));
  }
  QTableView* Items(const char* name) { return form.template findChild<QTableView*>(QLatin1String(name)); }

  // Makes the alias's row current, as a user's click would. A failed assertion leaves this helper
  // alone; the calling test goes on.
  void Choose(const char* grid, const QString& alias) {
    QTableView* view = Items(grid);
    auto* model = static_cast<nv::quillon::TBDEItems*>(view->model());
    const int row = model->Locate(alias);
    ASSERT_GE(row, 0) << alias.toStdString();
    view->selectionModel()->setCurrentIndex(model->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // Selects the source rows whose Name is listed.
  void Select(const QStringList& names) {
    // Adds to the selection without clearing it, so repeated calls add up. Names that are not in
    // the source are passed over silently.
    nv::TDBActiveGrid* grid = Grid("SourceDataSetsGrid");
    nv::TDataSet* ds = grid->GetDataSet();
    for (int row = 0; row < ds->RecordCount(); ++row)
      if (names.contains(ds->ValueAt(row, ds->FieldByName(QStringLiteral("Name"))->Index()).toString()))
        grid->Grid->selectionModel()->select(grid->Grid->Model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  void Start() { QTest::mouseClick(Button("StartButton"), Qt::LeftButton); }
};
using Dialog = DialogOf<TQuillonImportExportForm>;

QStringList Names(const std::vector<QVariantList>& rows) {
  QStringList names;
  for (const QVariantList& r : rows) names << r[1].toString();
  return names;
}

// The answers are given to the questions in turn; questions is the number of boxes expected, and
// appended lists the names that must follow the two rows B had before.
struct AnswerCase {
  const char* label;
  std::vector<int> answers;
  int questions;
  QStringList appended;
};

// Four templates exported to B, which holds T2 and T4 already: the answers to
// the two conflicts decide what is appended.
TEST(ImportExportForm, ExportAppendsTheSelectedTemplatesAsTheConflictAnswersSay) {
  // The first question is about T2 and the second about T4. An answer "to all" settles T4 as well,
  // so one question is asked; Cancel at T2 ends the run with T1 already copied and T3 not reached.
  const AnswerCase cases[] = {
      {"No", {nv::mrNo, nv::mrNo}, 2, {"T1", "T3"}},
      {"Yes", {nv::mrYes, nv::mrYes}, 2, {"T1", "T2", "T3", "T4"}},
      {"NoToAll", {nv::mrNoToAll}, 1, {"T1", "T3"}},
      {"YesToAll", {nv::mrYesToAll}, 1, {"T1", "T2", "T3", "T4"}},
      {"Cancel", {nv::mrCancel}, 1, {"T1"}},
      {"YesThenNo", {nv::mrYes, nv::mrNo}, 2, {"T1", "T2", "T3"}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    CopyFixture f;
    f.Add("A", {Sample(1), Sample(2), Sample(3), Sample(4)});
    f.Add("B", {{"T2", "Old", "x", "kept"}, {"T4", "Old", "y", "kept"}});
    // Created before the dialog and anew for each case, so the boxes counted below belong to this
    // case.
    nvtest::RecordingHost host;
    host.answers.assign(c.answers.begin(), c.answers.end());
    Dialog d(f, 2, QStringLiteral("AliasA"));
    d.Choose("DestBDEItemsGrid", QStringLiteral("AliasB"));
    ASSERT_TRUE(d.Button("StartButton")->isEnabled());
    d.Select({"T1", "T2", "T3", "T4"});
    d.Start();

    // An assertion that ends the test, because the first box is read next.
    ASSERT_EQ(host.boxes.size(), static_cast<size_t>(c.questions));
    EXPECT_EQ(host.boxes[0].text,
              "Record with the name 'T2' already exists in the Destination database.\nAppend this record?");
    EXPECT_EQ(host.boxes[0].buttons, nv::bbYes | nv::bbNo | nv::bbCancel | nv::bbNoToAll | nv::bbYesToAll);
    const auto rows = f.Rows("B");
    // Yes appends a second T2 beside the old one and does not replace it, so the two old rows
    // count in each case.
    ASSERT_EQ(static_cast<int>(rows.size()), 2 + c.appended.size());
    EXPECT_EQ(Names(rows).mid(2), c.appended);
    for (size_t i = 2; i < rows.size(); ++i) {
      // Appended records get new, rising keys in the order in which they were copied.
      EXPECT_GT(rows[i][0].toInt(), rows[i - 1][0].toInt());
      // Cuts the number out of the name, "T3" to 3, and rebuilds the record it must equal.
      const Template t = Sample(rows[i][1].toString().mid(1).toInt());
      EXPECT_EQ(rows[i][2].toString(), t.type);
      EXPECT_EQ(rows[i][3].toString(), t.text);
      EXPECT_EQ(rows[i][4].toString(), t.description);
    }
    EXPECT_EQ(f.Rows("A").size(), 4u);
    // The destination grid shows the new rows; the run is over.
    EXPECT_EQ(d.form.tbDestDataSets->RecordCount(), static_cast<int>(rows.size()));
    EXPECT_TRUE(d.Button("StartButton")->isEnabled());
    EXPECT_FALSE(d.Button("StopButton")->isEnabled());
    EXPECT_FALSE(d.form.InfPanel->isVisible());
    EXPECT_FALSE(d.form.Running());
  }
}

TEST(ImportExportForm, CopiesLargeAndAwkwardTextsByteForByte) {
  CopyFixture f;
  QString big;
  big.reserve(1 << 20);
  // Appends whole lines until the text has at least 1,048,576 characters; the cut after the loop
  // makes it exactly that many. The characters are plain ASCII, so the byte count is the same.
  for (int i = 0; big.size() < (1 << 20); ++i) big += QStringLiteral("Models{M%1{1.5;2E-5;}}\r\n").arg(i);
  big.truncate(1 << 20);
  // Quotes, a statement separator, line ends and two characters outside ASCII: text that would
  // suffer if it were pasted into a statement or converted on the way.
  const QString awkward = QStringLiteral("O'Brien \"quoted\"; DROP TABLE Templates; --\r\nline 2\r\n") +
                          QChar(0xE9) + QChar(0x2103);
  f.Add("A", {{"Big", "Anisotropy", big, "1 MB"}, {"Awkward", "Fluorescence", awkward, "a;b\r\n'c'"}});
  nvtest::RecordingHost host;
  Dialog d(f, 0, QStringLiteral("AliasA"));
  d.Choose("DestBDEItemsGrid", QStringLiteral("AliasC"));
  d.Select({"Big", "Awkward"});
  d.Start();
  // C starts empty, so there is no name conflict to ask about.
  EXPECT_TRUE(host.boxes.empty());
  const auto rows = f.Rows("C");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3].toString(), big);
  EXPECT_EQ(rows[1][3].toString(), awkward);
  EXPECT_EQ(rows[1][4].toString(), QStringLiteral("a;b\r\n'c'"));
  auto c = f.Open("C");
  // SQLite's length counts characters for a text and bytes for a blob, so the cast is what makes
  // this a check of the stored bytes.
  EXPECT_EQ(c->ExecuteScalar(
                 QStringLiteral("SELECT length(CAST(Template AS BLOB)) FROM Templates WHERE Name = 'Big'"))
                .toInt(),
            1 << 20);
}

// A host that presses Stop while the run lets events through, or while it
// asks, and may look around while it asks.
class StoppingHost : public nvtest::RecordingHost {
 public:
  // Set after the dialog is built, since the host exists before it; it must be set before an event
  // or question is to press Stop.
  TImportExportForm* form = nullptr;
  // Counts calls from 1, as the base class has already counted when the comparison is made. The
  // value -1 matches no call.
  int stop_at_process = -1;
  bool stop_at_question = false;
  std::function<void()> at_question;
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    if (process_messages_calls == stop_at_process) form->StopButton->click();
  }
  int ShowBox(const nv::TBoxRequest& request) override {
    // Stop is pressed while the question is open, before the base class gives the prepared answer.
    // The run thus gets both the stop and the answer.
    if (stop_at_question) form->StopButton->click();
    if (at_question) at_question();
    return RecordingHost::ShowBox(request);
  }
};

TEST(ImportExportForm, StopFinishesTheCurrentRecordAndCopiesNoFurtherOne) {
  for (bool fromQuestion : {false, true}) {
    SCOPED_TRACE(fromQuestion ? "from the question" : "between records");
    CopyFixture f;
    f.Add("A", {Sample(1), Sample(2), Sample(3), Sample(4)});
    f.Add("B", {Sample(2)});
    StoppingHost host;
    Dialog d(f, 2, QStringLiteral("AliasA"));
    host.form = &d.form;
    if (fromQuestion) {
      host.stop_at_question = true;
      host.answers = {nv::mrYes};
    } else {
      // Stops at the first time the run lets events through, which is during the first record.
      host.stop_at_process = 1;
    }
    d.Choose("DestBDEItemsGrid", QStringLiteral("AliasB"));
    d.Select({"T1", "T2", "T3", "T4"});
    d.Start();
    // Stopped at the first record's events, or at the question about T2, which is still copied.
    EXPECT_EQ(Names(f.Rows("B")).mid(1), fromQuestion ? QStringList({"T1", "T2"}) : QStringList({"T1"}));
    EXPECT_TRUE(d.Button("StartButton")->isEnabled());
    EXPECT_FALSE(d.Button("StopButton")->isEnabled());
    EXPECT_TRUE(d.form.KeepCopying);
  }
}

// Start is enabled in these cases; the refusal comes as a warning after the click, and neither
// database changes.
TEST(ImportExportForm, RefusedStartsCopyNothing) {
  struct Case {
    const char* label;
    const char* source;
    const char* dest;
    bool select;
    std::string warning;
  };
  // AliasA2 has another name but leads to A's directory, so comparing alias names alone would not
  // pass the second case.
  const Case cases[] = {
      {"same alias", "AliasA", "AliasA", true, "Source and Destination Databases must be different."},
      {"one directory", "AliasA", "AliasA2", true, "Source and Destination Databases must be different."},
      {"nothing selected", "AliasA", "AliasB", false, "Select at least one record in the source grid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CopyFixture f;
    f.Add("A", {Sample(1), Sample(2)});
    nvtest::RecordingHost host;
    Dialog d(f, 0, QString::fromLatin1(c.source));
    d.Choose("DestBDEItemsGrid", QString::fromLatin1(c.dest));
    ASSERT_TRUE(d.Button("StartButton")->isEnabled());
    if (c.select) d.Select({"T1"});
    d.Start();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.warning);
    EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kWarning);
    EXPECT_EQ(host.boxes[0].buttons, nv::bbYes);
    EXPECT_EQ(f.Rows("A").size(), 2u);
    EXPECT_TRUE(f.Rows("B").empty());
    EXPECT_TRUE(d.Button("StartButton")->isEnabled());
  }
}

TEST(ImportExportForm, ADestinationWithoutTheTableStaysClosed) {
  CopyFixture f;
  f.Add("A", {Sample(1)});
  nvtest::RecordingHost host;
  Dialog d(f, 2, QStringLiteral("AliasA"));
  d.Choose("DestBDEItemsGrid", QStringLiteral("AliasB"));
  ASSERT_TRUE(d.Button("StartButton")->isEnabled());

  // Choosing a usable destination before this one shows that the table already open is closed
  // again and its rows leave the grid. A missing table is no error, so no box appears.
  d.Choose("DestBDEItemsGrid", QStringLiteral("Bare"));
  EXPECT_FALSE(d.form.tbDestDataSets->Active());
  EXPECT_EQ(d.Grid("DestDataSetsGrid")->Grid->model()->rowCount(), 0);
  EXPECT_FALSE(d.Button("StartButton")->isEnabled());
  EXPECT_TRUE(host.boxes.empty());

  // A directory without a database: the error is shown, nothing is made there.
  d.Choose("DestBDEItemsGrid", QStringLiteral("NoDb"));
  EXPECT_FALSE(d.form.tbDestDataSets->Active());
  EXPECT_FALSE(d.Button("StartButton")->isEnabled());
  EXPECT_FALSE(host.boxes.empty());
  // SQLite by default creates a missing file when it opens a database, so the dialog must not
  // leave one behind in the directory.
  EXPECT_FALSE(QFile::exists(nv::TDatabase::DatabaseFile(f.Dir("NoDb"))));
  EXPECT_TRUE(QDir(f.Dir("NoDb")).isEmpty());

  // Back on a usable destination, Start is offered again.
  d.Choose("DestBDEItemsGrid", QStringLiteral("AliasC"));
  EXPECT_TRUE(d.form.tbDestDataSets->Active());
  EXPECT_TRUE(d.Button("StartButton")->isEnabled());
}

TEST(ImportExportForm, ARefusedRecordIsRolledBackAndReportedAtTheEnd) {
  CopyFixture f;
  f.Add("A", {Sample(1), Sample(2), Sample(3)});
  // The trigger is stored in the database, so it also acts on the dialog's connection. It refuses
  // T2 and lets the other names in.
  f.Open("C")->Execute(
      QStringLiteral("CREATE TRIGGER RefuseT2 BEFORE INSERT ON Templates WHEN NEW.Name = 'T2' "
                     "BEGIN SELECT RAISE(ABORT, 'T2 is refused here'); END"));
  nvtest::RecordingHost host;
  Dialog d(f, 2, QStringLiteral("AliasA"));
  d.Choose("DestBDEItemsGrid", QStringLiteral("AliasC"));
  d.Select({"T1", "T2", "T3"});
  d.Start();
  // T3 comes after the refused record and is still copied.
  EXPECT_EQ(Names(f.Rows("C")), QStringList({"T1", "T3"}));
  EXPECT_EQ(d.form.LastRunStats().copied, 2);
  EXPECT_EQ(d.form.LastRunStats().failed, 1);
  // One box for the whole run, with the number of failures and the database's own message.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kWarning);
  EXPECT_NE(host.boxes[0].text.find("1 record(s) could not be copied"), std::string::npos)
      << host.boxes[0].text;
  EXPECT_NE(host.boxes[0].text.find("T2 is refused here"), std::string::npos) << host.boxes[0].text;
  auto c = f.Open("C");
  EXPECT_FALSE(c->InTransaction());
}

// The copy dialog with a copy that writes a second row after each record's own.
class TwoRowCopyForm : public TQuillonImportExportForm {
 public:
  // Names of the records the copy is to refuse or break on. They are handed over in MakeCopy, so
  // they must be set before the copy is made.
  QString refused, broken;

 protected:
  std::unique_ptr<nv::TTemplateCopy> MakeCopy(nv::TAnalysisRepository& source,
                                              nv::TAnalysisRepository& dest) override {
    auto copy = std::make_unique<nvtest::TwoRowTemplateCopy>(source, dest);
    copy->refused = refused;
    copy->broken = broken;
    return copy;
  }
};

// Tests of this suite run once for each engine, with the server database as well as with the
// folder one.
class ImportExportOnBoth : public ::testing::TestWithParam<nvtest::Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, ImportExportOnBoth, nvtest::BothEngines(), nvtest::EngineName);

// Records are committed together, yet each stays whole or absent: one refused
// in the middle of a run is undone alone, a failure of another kind ends the
// run keeping what was copied before it, and so does Stop.
TEST_P(ImportExportOnBoth, EveryRecordIsWholeOrAbsentAndWhatWasCopiedStays) {
  struct Case {
    const char* label;
    const char* refused;
    const char* broken;
    int stopAt;
    QStringList copied;
    int failed;
    const char* box;
  };
  // Refused: T3 disappears with its second row, counts as failed, and T4 and T5 follow. Broken:
  // the run ends at T3, T1 and T2 stay, and the failure count stays 0. Stopped: the second call
  // for events falls in T2, which is finished as the last one, and no box appears.
  const Case cases[] = {
      {"refused", "T3", "", -1, {"T1", "T2", "T4", "T5"}, 1, "1 record(s) could not be copied"},
      {"broken", "", "T3", -1, {"T1", "T2"}, 0, "the copy broke"},
      {"stopped", "", "", 2, {"T1", "T2"}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CopyFixture f(GetParam());
    f.Add("A", {Sample(1), Sample(2), Sample(3), Sample(4), Sample(5)});
    StoppingHost host;
    DialogOf<TwoRowCopyForm> d(f, 2, QStringLiteral("AliasA"));
    host.form = &d.form;
    host.stop_at_process = c.stopAt;
    d.form.refused = QLatin1String(c.refused);
    d.form.broken = QLatin1String(c.broken);
    d.Choose("DestBDEItemsGrid", QStringLiteral("AliasB"));
    d.Select({"T1", "T2", "T3", "T4", "T5"});
    d.Start();

    // Each copied name must come with its second row, so a half-copied record shows up as a
    // missing or extra name. Sorting makes the comparison independent of the key order: "T1", "T1
    // second", "T2".
    QStringList expected;
    for (const QString& name : c.copied) expected << name << name + QStringLiteral(" second");
    QStringList names = Names(f.Rows("B"));
    names.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(d.form.LastRunStats().failed, c.failed);
    if (c.box) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_NE(host.boxes[0].text.find(c.box), std::string::npos) << host.boxes[0].text;
    } else {
      EXPECT_TRUE(host.boxes.empty());
    }
    EXPECT_FALSE(d.form.Running());
    EXPECT_TRUE(d.Button("StartButton")->isEnabled());
  }
}

// The records copied before a question are committed before it is asked:
// another connection sees them, and nothing holds the destination while the
// user thinks.
TEST_P(ImportExportOnBoth, WhatWasCopiedIsCommittedBeforeAQuestion) {
  CopyFixture f(GetParam());
  f.Add("A", {Sample(1), Sample(2), Sample(3)});
  // B already has T3, so the question comes at the third record, when T1 and T2 have been copied.
  f.Add("B", {Sample(3)});
  StoppingHost host;
  host.answers = {nv::mrYes};
  QStringList seen;
  bool touched = false;
  // Runs inside the question, while the dialog's run waits for the answer.
  host.at_question = [&] {
    seen = Names(f.Rows("B"));
    try {
      nv::TDatabase other;
      // A short wait, so that a lock still held on the destination fails quickly instead of
      // stalling the test.
      other.SetBusyTimeout(100);
      other.SetDirectory(f.Dir("B"));
      other.Open();
      // Execute gives the number of changed rows, and exactly one T1 must be there to change.
      touched = other.Execute(
                    QStringLiteral("UPDATE Templates SET Description = 'touched' WHERE Name = 'T1'")) == 1;
    } catch (const std::exception& e) {
      // Reported here, so that the exception does not pass through the dialog's run and get
      // handled there.
      ADD_FAILURE() << e.what();
    }
  };
  Dialog d(f, 2, QStringLiteral("AliasA"));
  host.form = &d.form;
  d.Choose("DestBDEItemsGrid", QStringLiteral("AliasB"));
  d.Select({"T1", "T2", "T3"});
  d.Start();
  EXPECT_EQ(seen, QStringList({"T3", "T1", "T2"}));
  EXPECT_TRUE(touched);
  // The last T3 is the one appended after the answer Yes.
  EXPECT_EQ(Names(f.Rows("B")), QStringList({"T3", "T1", "T2", "T3"}));
  // Row 1 is T1 and column 4 its description: the other connection's change must outlive the rest
  // of the run.
  EXPECT_EQ(f.Rows("B")[1][4].toString(), QStringLiteral("touched"));
}

TEST(ImportExportForm, ImportAndExportFixTheCallersDatabase) {
  CopyFixture f;
  f.Add("A", {Sample(1)});
  f.Add("B", {Sample(2), Sample(3)});
  nvtest::RecordingHost host;
  {
    Dialog d(f, 1, QStringLiteral("aliasb"));  // the caller's name in another letter case
    // The controls are found by object name, so the unusual spelling has to be the same as in the
    // dialog.
    EXPECT_TRUE(d.Items("SourcreBDEItemsGrid")->isEnabled());
    EXPECT_FALSE(d.Items("DestBDEItemsGrid")->isEnabled());
    // The alias is found regardless of letter case and shown as the alias file spells it.
    EXPECT_EQ(d.Items("DestBDEItemsGrid")->currentIndex().data().toString(), QStringLiteral("AliasB"));
    // The fixed side is open without a choice by the user.
    EXPECT_EQ(d.form.tbDestDataSets->RecordCount(), 2);
    d.Choose("SourcreBDEItemsGrid", QStringLiteral("AliasA"));
    EXPECT_TRUE(d.Button("StartButton")->isEnabled());
    d.Select({"T1"});
    d.Start();
    EXPECT_EQ(Names(f.Rows("B")), QStringList({"T2", "T3", "T1"}));
  }
  {
    // The first dialog is gone by the end of its block. With mode 2 the sides change places: B is
    // now the fixed source, with the three rows it has after the import.
    Dialog d(f, 2, QStringLiteral("AliasB"));
    EXPECT_FALSE(d.Items("SourcreBDEItemsGrid")->isEnabled());
    EXPECT_TRUE(d.Items("DestBDEItemsGrid")->isEnabled());
    EXPECT_EQ(d.Items("SourcreBDEItemsGrid")->currentIndex().data().toString(), QStringLiteral("AliasB"));
    EXPECT_EQ(d.form.tbSourceDataSets->RecordCount(), 3);
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST(ImportExportForm, ListsTheAliasesInTheFilesOrder) {
  CopyFixture f;
  nvtest::RecordingHost host;
  Dialog d(f, 0, QString());
  // An empty name from the caller is replaced by this one. No alias is called that, and the first
  // row is the current one, as checked below.
  EXPECT_EQ(d.form.CurrentDatabaseName, QStringLiteral("CurrentDatabase"));
  auto* items = static_cast<nv::quillon::TBDEItems*>(d.Items("SourcreBDEItemsGrid")->model());
  QStringList names;
  for (int row = 0; row < items->rowCount(); ++row) {
    names << items->Value(row, QStringLiteral("NAME"));
    EXPECT_EQ(items->Value(row, QStringLiteral("DBTYPE")), QStringLiteral("STANDARD"));
  }
  // The order in which the fixture set the aliases, not the alphabet: AliasA2 comes after AliasC.
  EXPECT_EQ(names, QStringList({"AliasA", "AliasB", "AliasC", "AliasA2", "Bare", "NoDb"}));
  EXPECT_EQ(items->Value(1, QStringLiteral("PHYNAME")), f.Dir("B"));
  EXPECT_EQ(d.Items("SourcreBDEItemsGrid")->currentIndex().row(), 0);
  EXPECT_EQ(d.form.windowTitle(), QStringLiteral("Import/Export"));
  // The title is compared to the letter, with its spelling and the spaces at both ends.
  EXPECT_EQ(d.form.template findChild<QGroupBox*>(QStringLiteral("GroupBox1"))->title(),
            QStringLiteral(" Source Teplate "));
}

TEST(ImportExportForm, ScreenshotAfterAnExport) {
  CopyFixture f;
  f.Add("A", {Sample(1), Sample(2), Sample(3)});
  f.Add("B", {Sample(7)});
  nvtest::RecordingHost host;
  Dialog d(f, 2, QStringLiteral("AliasA"));
  d.Choose("DestBDEItemsGrid", QStringLiteral("AliasB"));
  d.Select({"T1", "T3"});
  d.Start();
  ASSERT_EQ(f.Rows("B").size(), 3u);
  // The source selection survives the run: T1 and T3 are rows 0 and 2.
  EXPECT_EQ(d.Grid("SourceDataSetsGrid")->SelectedRows(), std::vector<int>({0, 2}));
  // Lets waiting paint and layout events run before the picture is taken.
  QApplication::processEvents();
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  // save reports false when the picture cannot be written, which fails the test; the directory is
  // made just before for that reason.
  EXPECT_TRUE(d.form.grab().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "quillon_importexport.png").string())));
}

}  // namespace
