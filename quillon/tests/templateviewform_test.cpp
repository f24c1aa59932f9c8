/*
 * Drives the real template window against small databases in a temporary folder and checks what
 * the user and other programs would notice. Fixture prepares folders, settings, aliases and rows,
 * and its host records message boxes and supplies the answers to questions. Window then shows the
 * form and collects what it broadcasts. The Fixture must be complete before the Window is made,
 * because the form opens its table from those settings while it is being shown. Tests call the
 * click handlers or work the widgets, then compare the form's table, the recorded boxes and
 * messages, and often the database read through a second connection.
 */
#include "quillon/templateviewform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <filesystem>

#include "analysisdb/newanalysisdb.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/linktablesform.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/messagebus.h"
#include "platform/registry.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbactivegrid.h"
#include "quillon/quillonimportexportform.h"
#include "quillon/quillonprogram.h"
#include "quillon/templateviews.h"
#include "testsupport/helpmenus.h"
#include "testsupport/menudriver.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TRegRoot;
using nv::quillon::TTemplateViewForm;

// Builds a template text with the given number of models. Tpl(2) holds "Model 1" and "Model 2",
// and its structure part reads "0;1;". Both places marked %1 in a model get the same number,
// counted from one, while the structure counts from zero.
QString Tpl(int models) {
  QString models_text, structure;
  for (int i = 0; i < models; ++i) {
    models_text +=
        QStringLiteral("OneExp{Model %1;Submodels{}Properties{}Parameters{A{Fluorescence;0;9;%1;0;-1;}}}")
            .arg(i + 1);
    structure += QStringLiteral("%1;").arg(i);
  }
  return "Groups{}Models{" + models_text + "}Structure{" + structure + "}";
}

// Settings folders, an alias file and analysis databases: Main (three
// templates), Other (two), Bare (a database without tables) and the built-in
// fallback alias.
struct Fixture {
  // Declared before aliases, whose initialiser already asks it for its path. The order of these
  // members must stay.
  nvtest::TempDir dir;
  nv::TAliasFile aliases;
  nvtest::RecordingHost host;

  Fixture()
      : aliases(QString::fromStdString((dir.path() / "aliases.conf").string()),
                QString::fromStdString((dir.path() / "machine.conf").string())) {
    nv::SetRegistryFolder(TRegRoot::CurrentUser, Path("user"));
    nv::SetRegistryFolder(TRegRoot::LocalMachine, Path("machine"));
    nv::CreateRegKey(TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey);
    nv::CreateRegKey(TRegRoot::LocalMachine, nv::quillon::kQuillonProgramKey);
    // These databases all get a Templates table. The last one receives no rows below, so it also
    // serves as the empty table in later tests.
    for (const char* name : {"Main", "Other", "NorvAnalysisDatabaseAdv"}) {
      nv::CreateAnalysisDatabase(MakeDir(name));
      aliases.SetAlias(QLatin1String(name), Path(name));
    }
    // Opening this database works but it has no Templates table, which is a different failure from
    // an alias that does not exist.
    nv::TDatabase::CreateDatabase(MakeDir("Bare"));
    aliases.SetAlias(QStringLiteral("Bare"), Path("Bare"));
    // The order matters: the database numbers the rows itself, so beta, alpha and gamma get
    // TemplateID 1, 2 and 3. Sorting by name and sorting by number therefore start with different
    // rows, and the model counts 2, 1 and 3 tell the rows apart.
    Add("Main", {{"beta", Tpl(2)}, {"alpha", Tpl(1)}, {"gamma", Tpl(3)}});
    Add("Other", {{"other one", Tpl(1)}, {"other two", Tpl(2)}});
    SetUserAlias("Main");
    // The machine setting differs from the user's on purpose, so a test can see from the opened
    // alias which of the two was used.
    nv::WriteRegString(TRegRoot::LocalMachine, nv::quillon::kQuillonProgramKey,
                       nv::quillon::kCurrentAnalysisAliasValue, QStringLiteral("Other"));
  }
  // Drops the folder overrides while the temporary folder still exists, so that nothing later in
  // this process reads settings from a deleted place.
  ~Fixture() {
    nv::SetRegistryFolder(TRegRoot::CurrentUser, {});
    nv::SetRegistryFolder(TRegRoot::LocalMachine, {});
  }

  QString Path(const char* name) const { return QString::fromStdString((dir.path() / name).string()); }
  QString MakeDir(const char* name) const {
    std::filesystem::create_directories(dir.path() / name);
    return Path(name);
  }
  void SetUserAlias(const QString& alias) {
    nv::WriteRegString(TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey,
                       nv::quillon::kCurrentAnalysisAliasValue, alias);
  }
  // Gives a connection separate from the form's, so a check sees what is stored in the database
  // and not what the form holds in memory. The caller owns it, and it goes away with the pointer.
  std::unique_ptr<nv::TDatabase> Open(const char* name) const {
    auto db = std::make_unique<nv::TDatabase>();
    db->SetDirectory(Path(name));
    db->Open();
    return db;
  }
  // Leaves TemplateID out of the insert so that the database assigns it in the order of the list.
  // Values are bound as parameters, so the braces and semicolons of a template need no quoting.
  void Add(const char* database, const std::vector<std::pair<QString, QString>>& templates) const {
    auto db = Open(database);
    for (const auto& [name, text] : templates)
      db->Execute(
          QStringLiteral("INSERT INTO Templates (Name, Type, Template, Description) VALUES (?, ?, ?, ?)"),
          {name, QStringLiteral("Fluorescence"), text, name + QStringLiteral(" description")});
  }
  // Opens a fresh connection for each count. The temporary pointer lives until the end of the
  // statement, long enough for the query.
  int Count(const char* database) const {
    return Open(database)->ExecuteScalar(QStringLiteral("SELECT count(*) FROM Templates")).toInt();
  }
};

struct Sent {
  QString name;
  qint64 wParam, lParam;
  // Without a value the message carried no alias at all, which is kept apart from an alias that is
  // present.
  std::optional<QString> alias;
};

struct Window {
  TTemplateViewForm form;
  std::vector<Sent> sent;
  // The alias file and the Broadcast hook have to be in place before show(), because the table
  // opens and the ready message goes out during this constructor. Set later, the hook would miss
  // that message.
  explicit Window(const Fixture& f) {
    form.SetAliasFile(f.aliases);
    form.Broadcast = [this](const QString& name, qint64 w, qint64 l, const std::optional<QString>& alias) {
      sent.push_back({name, w, l, alias});
    };
    form.show();
    // Keyboard focus works only in the active window, and the search and sort commands follow the
    // focus.
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
  }
  int Count(const QString& name) const {
    int n = 0;
    for (const Sent& s : sent) n += s.name == name ? 1 : 0;
    return n;
  }
  QString Name() { return form.tbTemplates->FieldByName(QStringLiteral("Name"))->AsString(); }
  // Runs the events after moving the focus, so that the form has updated its commands before the
  // caller checks them.
  void Focus(QWidget* w) {
    w->setFocus();
    QApplication::processEvents();
  }
};

TEST(QuillonStartup, RegistryCheckCopiesMissingUserValues) {
  struct Case {
    const char* label;
    QString machineAlias, machineAnalysis;
    bool userHasValues;
    bool result;
    std::string message;
  };
  // Either the user has both values and the machine's are not needed, or both are copied from the
  // machine. A copied value that turns out empty fails the check with one box that names it.
  const Case cases[] = {
      {"user values present", "", "", true, true, ""},
      {"copied from the machine", "M", "A", false, true, ""},
      {"machine analysis alias empty", "M", "", false, false,
       "The Value 'CurrentAnalysisAlias' is not accessible"},
      {"machine alias empty", "", "A", false, false, "The Value 'CurrentAlias' is not accessible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    const QString key = nv::quillon::kQuillonProgramKey;
    // The Fixture has already written this user value. Without the deletion the cases that start
    // with no user values would not be what their labels say.
    nv::DeleteRegValue(TRegRoot::CurrentUser, key, nv::quillon::kCurrentAnalysisAliasValue);
    if (c.userHasValues) {
      nv::WriteRegString(TRegRoot::CurrentUser, key, nv::quillon::kCurrentAliasValue, "U");
      nv::WriteRegString(TRegRoot::CurrentUser, key, nv::quillon::kCurrentAnalysisAliasValue, "UA");
    }
    nv::WriteRegString(TRegRoot::LocalMachine, key, nv::quillon::kCurrentAliasValue, c.machineAlias);
    nv::WriteRegString(TRegRoot::LocalMachine, key, nv::quillon::kCurrentAnalysisAliasValue,
                       c.machineAnalysis);
    EXPECT_EQ(nv::quillon::CheckRegistryAliases(), c.result);
    if (c.message.empty()) {
      EXPECT_TRUE(f.host.boxes.empty());
    } else {
      ASSERT_EQ(f.host.boxes.size(), 1u);
      EXPECT_EQ(f.host.boxes[0].caption, "Registry Error");
      EXPECT_NE(f.host.boxes[0].text.find(c.message), std::string::npos) << f.host.boxes[0].text;
    }
    // The copy is expected in the failing cases as well: the user key receives the machine's
    // values even when the check then rejects one.
    if (!c.userHasValues) {
      EXPECT_TRUE(nv::RegValueExists(TRegRoot::CurrentUser, key, nv::quillon::kCurrentAliasValue));
      EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, key, nv::quillon::kCurrentAnalysisAliasValue, "x"),
                c.machineAnalysis);
    }
  }
}

TEST(QuillonStartup, TheTableOpensOnTheConfiguredAliasOrFallsBack) {
  struct Case {
    const char* label;
    QString userAlias;
    bool withFallback;
    QString opened;  // empty: nothing opened
    // One entry for each expected box, in the order of appearance. Each entry is a part of the
    // text, not the whole.
    std::vector<std::string> messages;
  };
  // The fallback depends on the kind of failure. "Bare" exists but lacks the table, so the
  // machine's "Other" is opened after one box. "Ghost" is unknown, so after two boxes the built-in
  // alias is opened instead, and when that is missing too a third box follows and nothing opens.
  const Case cases[] = {
      {"configured alias", "Main", true, "Main", {}},
      {"alias without Templates", "Bare", true, "Other", {"common connection settings ('Other' alias)"}},
      {"unknown alias", "Ghost", true, "NorvAnalysisDatabaseAdv", {"", "Ghost"}},
      {"built-in alias fails too", "Ghost", false, "", {"", "Ghost", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // Has to happen before the Window is made, since its constructor hands the alias file to the
    // form and opens the table.
    if (!c.withFallback) f.aliases.RemoveAlias(QStringLiteral("NorvAnalysisDatabaseAdv"));
    f.SetUserAlias(c.userAlias);
    Window w(f);
    // Stops here on a mismatch, because the loop below indexes the boxes by the expected count.
    ASSERT_EQ(f.host.boxes.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_NE(f.host.boxes[i].text.find(c.messages[i]), std::string::npos) << f.host.boxes[i].text;
    // With no open table both page controls are disabled, and no ready message may be sent, as
    // other programs would take it for a usable window.
    if (c.opened.isEmpty()) {
      EXPECT_FALSE(w.form.tbTemplates->Active());
      EXPECT_FALSE(w.form.PageControl2->isEnabled());
      EXPECT_FALSE(w.form.Views->PageControl1->isEnabled());
      EXPECT_EQ(w.Count(nv::quillon::kQuillonIsReady), 0);
    } else {
      ASSERT_TRUE(w.form.tbTemplates->Active());
      EXPECT_EQ(w.form.tbTemplates->Database()->AliasName(), c.opened);
      EXPECT_EQ(w.Count(nv::quillon::kQuillonIsReady), 1);
      EXPECT_EQ(w.form.StatusPanel1->text(), " Alias: " + c.opened);
    }
  }
}

TEST(QuillonWindow, EditPostAndCancelFollowTheCursorState) {
  Fixture f;
  Window w(f);
  nv::TTable* t = w.form.tbTemplates;
  // The four flags are, in order, Edit, Post, Cancel and whether the grid has an open editor.
  auto state = [&] {
    return std::vector<bool>{w.form.Edit1->isEnabled(), w.form.Post1->isEnabled(),
                             w.form.Cancel1->isEnabled(), w.form.TemplatesGrid->Editing()};
  };
  EXPECT_EQ(state(), std::vector<bool>({true, false, false, false}));
  w.form.Edit1Click();
  EXPECT_EQ(state(), std::vector<bool>({false, true, true, true}));
  w.form.Cancel1Click();
  EXPECT_EQ(state(), std::vector<bool>({true, false, false, false}));
  // Inserting through the table puts the cursor in an editing state without the Edit command, so
  // Post and Cancel are enabled while the grid's own editor stays closed.
  t->Insert();
  EXPECT_EQ(state(), std::vector<bool>({false, true, true, false}));
  t->Cancel();
  // A closed table allows none of the commands, not even Edit.
  t->Close();
  EXPECT_EQ(state(), std::vector<bool>({false, false, false, false}));
}

TEST(QuillonWindow, SearchCommandsFollowTheFocusAndSortTheFocusedField) {
  Fixture f;
  Window w(f);
  // Without an active window the focus checks below would fail for a reason that has nothing to do
  // with the form.
  ASSERT_TRUE(w.form.isActiveWindow());
  // The description memo offers neither search nor sort, while the name field offers both.
  w.Focus(w.form.MemoDescription);
  EXPECT_FALSE(w.form.FindSBtn->isEnabled());
  w.Focus(w.form.EditName);
  EXPECT_TRUE(w.form.FindSBtn->isEnabled());
  EXPECT_TRUE(w.form.Sort2->menuAction()->isEnabled());
  w.form.AscSortSBtnClick();
  // The checks read the current row, so the cursor is moved to the top to see which row the sort
  // put first: alpha when ascending, gamma when descending.
  w.form.tbTemplates->First();
  EXPECT_EQ(w.Name(), QStringLiteral("alpha"));
  w.form.DescSortSBtnClick();
  w.form.tbTemplates->First();
  EXPECT_EQ(w.Name(), QStringLiteral("gamma"));
  w.Focus(w.form.MemoDescription);
  EXPECT_FALSE(w.form.AscSortSBtn->isEnabled());

  // The datasheet: the grid's selected column.
  w.form.TableViewBtnClick();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), w.form.TemplatesGrid);
  EXPECT_TRUE(w.form.FindSBtn->isEnabled());
  // The result tells which column was sorted: by TemplateID beta comes first, as it was inserted
  // first, while by name it would be alpha.
  w.form.TemplatesGrid->SetSelectedField(QStringLiteral("TemplateID"));
  w.form.AscSortSBtnClick();
  w.form.tbTemplates->First();
  EXPECT_EQ(w.Name(), QStringLiteral("beta"));
}

TEST(QuillonWindow, ARowChangeShowsItsTemplate) {
  Fixture f;
  Window w(f);
  QTreeWidget* structure = w.form.Views->StructureTreeView;
  // The rows come in insertion order here, with 2, 1 and 3 models. Neighbouring rows differ in
  // their count, so a tree left over from the previous row would show.
  w.form.tbTemplates->First();
  EXPECT_EQ(structure->topLevelItemCount(), 2);  // beta: two models
  w.form.tbTemplates->Next();
  EXPECT_EQ(structure->topLevelItemCount(), 1);
  w.form.tbTemplates->Last();
  EXPECT_EQ(structure->topLevelItemCount(), 3);
}

TEST(QuillonWindow, DeleteAsksAndBroadcastsOncePostingDoesNot) {
  Fixture f;
  Window w(f);
  // The answer is set again before each question. No must leave all three rows in place.
  f.host.answers = {nv::mrNo};
  w.form.Delete1Click();
  EXPECT_EQ(w.form.tbTemplates->RecordCount(), 3);
  EXPECT_EQ(f.host.boxes.back().text, "Delete Record?");
  f.host.answers = {nv::mrYes};
  w.form.Delete1Click();
  // Read through a second connection, so the row is gone from the database and not merely from the
  // form.
  EXPECT_EQ(f.Count("Main"), 2);
  EXPECT_EQ(w.Count(nv::quillon::kQuillonTemplatesDataChange), 1);
  // Editing a name and posting it leaves the count at 1, so the data change message belongs to
  // deleting and not to every write.
  w.form.Edit1Click();
  w.form.tbTemplates->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("renamed"));
  w.form.Post1Click();
  EXPECT_EQ(w.Count(nv::quillon::kQuillonTemplatesDataChange), 1);
}

TEST(QuillonWindow, MessagesSendLocateAndEnable) {
  Fixture f;
  Window w(f);
  // Send-enable acts only while the table has rows.
  w.form.SendTemplateEnable({0, nv::quillon::kQuillonSendTemplateEnable, 1, 0, std::nullopt});
  EXPECT_TRUE(w.form.OpenTemplateBtn->isEnabled());
  EXPECT_TRUE(w.form.OpenTemplate1->isEnabled());
  w.form.tbTemplates->First();
  const int id = w.form.tbTemplates->FieldByName(QStringLiteral("TemplateID"))->AsInteger();
  w.form.OpenTemplateBtnClick();
  ASSERT_EQ(w.Count(nv::quillon::kCorvinaOpenTemplate), 1);
  // The receiver gets the row's number and the alias it belongs to, as the number alone is not
  // unique: Main and Other both have a template 1.
  EXPECT_EQ(w.sent.back().wParam, id);
  EXPECT_EQ(w.sent.back().alias, std::optional<QString>(QStringLiteral("Main")));
  EXPECT_EQ(w.sent.back().lParam, 0);

  // Locate on another alias, then id 0, then an id the filter hides.
  w.form.LocateTemplate({0, nv::quillon::kQuillonLocateTemplate, 2, 0, QStringLiteral("Other")});
  EXPECT_EQ(w.form.tbTemplates->Database()->AliasName(), QStringLiteral("Other"));
  EXPECT_EQ(w.Name(), QStringLiteral("other two"));
  EXPECT_TRUE(f.host.boxes.empty());
  // Number 0 matches no template and is no error: the database is changed, the cursor is on the
  // first row and no box appears.
  w.form.LocateTemplate({0, nv::quillon::kQuillonLocateTemplate, 0, 0, QStringLiteral("Main")});
  EXPECT_EQ(w.form.tbTemplates->RecNo(), 1);
  w.form.tbTemplates->SetFilter(QStringLiteral("Name = 'alpha'"));
  w.form.tbTemplates->SetFiltered(true);
  // Template 3 is gamma, which exists in Main but is hidden by the filter that admits alpha alone,
  // so it is reported as not found.
  w.form.LocateTemplate({0, nv::quillon::kQuillonLocateTemplate, 3, 0, QStringLiteral("Main")});
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].text, "Record not found.");
  // An alias the alias file lacks is named and changes nothing.
  w.form.LocateTemplate({0, nv::quillon::kQuillonLocateTemplate, 1, 0, QStringLiteral("Nowhere")});
  ASSERT_EQ(f.host.boxes.size(), 2u);
  EXPECT_NE(f.host.boxes[1].text.find("'Nowhere'"), std::string::npos);
  EXPECT_TRUE(w.form.tbTemplates->Active());
  EXPECT_EQ(w.form.tbTemplates->Database()->AliasName(), QStringLiteral("Main"));

  // An empty table keeps the send command as it is.
  w.form.LocateTemplate(
      {0, nv::quillon::kQuillonLocateTemplate, 0, 0, QStringLiteral("NorvAnalysisDatabaseAdv")});
  // wParam 0 would switch the command off, but this database has the table and no rows, so the
  // message has no effect and the button stays enabled from before.
  w.form.SendTemplateEnable({0, nv::quillon::kQuillonSendTemplateEnable, 0, 0, std::nullopt});
  EXPECT_TRUE(w.form.OpenTemplateBtn->isEnabled());
}

TEST(QuillonWindow, ALocateOnADatabaseThatFailsEmptiesTheViewsSilently) {
  Fixture f;
  f.aliases.SetAlias(QStringLiteral("Broken"), f.MakeDir("Broken"));  // a folder without a database
  Window w(f);
  // Makes sure the tree had content, otherwise the zero counts below would prove nothing.
  ASSERT_GT(w.form.Views->StructureTreeView->topLevelItemCount(), 0);
  w.form.LocateTemplate({0, nv::quillon::kQuillonLocateTemplate, 1, 0, QStringLiteral("Broken")});
  // Unlike an alias missing from the alias file, which is reported and leaves the open table
  // alone, a known alias whose database fails closes the table, clears the views and shows no box.
  EXPECT_TRUE(f.host.boxes.empty());
  EXPECT_FALSE(w.form.tbTemplates->Active());
  EXPECT_EQ(w.form.Views->StructureTreeView->topLevelItemCount(), 0);
  EXPECT_EQ(w.form.Views->ParametersTreeView->topLevelItemCount(), 0);
  EXPECT_TRUE(w.form.Views->ParametersGrid->Cells(0, 1).isEmpty());
  EXPECT_FALSE(w.form.PageControl2->isEnabled());
  EXPECT_FALSE(w.form.FindSBtn->isEnabled());
}

TEST(QuillonWindow, ImportCopiesIntoTheCurrentDatabaseAndRefreshes) {
  Fixture f;
  Window w(f);
  ASSERT_EQ(w.form.tbTemplates->RecordCount(), 3);
  // Works the modal copy dialog: source Other, every row, Start, Close.
  QTimer::singleShot(0, [&w] {
    nv::quillon::TQuillonImportExportForm* dialog = w.form.CopyDialog.get();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode, 1);
    EXPECT_EQ(dialog->CurrentDatabaseName, QStringLiteral("Main"));
    auto* items = static_cast<nv::quillon::TBDEItems*>(dialog->SourcreBDEItemsGrid->model());
    // The source is found by its alias and made current through the selection model, as a user's
    // click on the row would do.
    dialog->SourcreBDEItemsGrid->selectionModel()->setCurrentIndex(
        items->index(items->Locate(QStringLiteral("Other")), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialog->SourceDataSetsGrid->DBFGSelectAllActionExecute();
    dialog->StartButton->click();
    // Closing the dialog is what lets Import1Click return; without it the test would hang.
    dialog->CancelButton->click();
  });
  w.form.Import1Click();
  // Main's three rows and the two from Other make five. The second check shows that the form's own
  // open table was refreshed too.
  EXPECT_EQ(f.Count("Main"), 5);
  EXPECT_EQ(w.form.tbTemplates->RecordCount(), 5);
}

TEST(QuillonWindow, PackEmptyCheckAndRepair) {
  Fixture f;
  Window w(f);
  w.form.PackTable1Click();
  ASSERT_FALSE(f.host.boxes.empty());
  EXPECT_EQ(f.host.boxes.back().text, "Successful Pack");
  EXPECT_EQ(w.form.tbTemplates->RecordCount(), 3);

  // A damaged index: its stored definition no longer matches its entries.
  {
    // The index is filled from Name, then its stored definition is changed to Description through
    // SQLite's writable_schema switch. The entries now contradict the definition, which an
    // integrity check reports. The block closes this connection before the form opens the file
    // again.
    auto db = f.Open("Main");
    db->Execute(QStringLiteral("CREATE INDEX TplCheck ON Templates(Name)"));
    db->Execute(QStringLiteral("PRAGMA writable_schema = ON"));
    db->Execute(
        QStringLiteral("UPDATE sqlite_schema SET sql = 'CREATE INDEX TplCheck ON Templates(Description)' "
                       "WHERE name = 'TplCheck'"));
  }
  // SQLite keeps the schema in memory for each connection, so the form has to close and reopen its
  // database to pick up the altered definition.
  w.form.tbTemplates->Close();
  w.form.tbTemplates->Database()->Close();
  w.form.tbTemplates->Open();
  f.host.boxes.clear();
  w.form.CheckTable1Click();
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_NE(f.host.boxes[0].text.find("has errors"), std::string::npos) << f.host.boxes[0].text;
  // Checking again after the repair shows that the index itself was mended, not just that the
  // command ran.
  w.form.RepairTable1Click();
  w.form.CheckTable1Click();
  EXPECT_EQ(f.host.boxes.back().text, "Templates.DB: no errors found.");

  // Empty: No keeps the rows; an injected failure empties nothing; Yes empties.
  f.host.answers = {nv::mrNo};
  w.form.EmptyTable1Click();
  EXPECT_EQ(f.Count("Main"), 3);
  // The trigger aborts each delete on the table, so emptying fails inside the database. The rows
  // must survive, and the trigger's word "kept" must reach the user in the box.
  f.Open("Main")->Execute(QStringLiteral(
      "CREATE TRIGGER KeepRows BEFORE DELETE ON Templates BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  f.host.answers = {nv::mrYes};
  w.form.EmptyTable1Click();
  EXPECT_EQ(f.Count("Main"), 3);
  EXPECT_NE(f.host.boxes.back().text.find("kept"), std::string::npos) << f.host.boxes.back().text;
  f.Open("Main")->Execute(QStringLiteral("DROP TRIGGER KeepRows"));
  f.host.answers = {nv::mrYes};
  w.form.EmptyTable1Click();
  EXPECT_EQ(f.Count("Main"), 0);
  // Emptying must leave the table open for further work, not just remove its rows.
  EXPECT_TRUE(w.form.tbTemplates->Active());
  EXPECT_EQ(w.form.tbTemplates->RecordCount(), 0);
}

// File > Link Tables... offers the databases that hold the templates table,
// with their folders; the one chosen by clicking shows its templates and stays
// the user's choice.
TEST(QuillonWindow, LinkTablesOpensTheChosenDatabase) {
  Fixture f;
  // Starts on the database without rows, so the two rows seen later can only come from the one
  // chosen in the dialog.
  f.SetUserAlias(QStringLiteral("NorvAnalysisDatabaseAdv"));
  Window w(f);
  ASSERT_TRUE(w.form.tbTemplates->Active());
  EXPECT_EQ(w.form.tbTemplates->RecordCount(), 0);
  QStringList listed;
  QString folder;
  // Set up before the menu item is chosen, because the dialog is modal and holds up the test until
  // it is closed.
  nvtest::WhenModal<nv::TLinkTablesForm>([&](nv::TLinkTablesForm* d) {
    QTableWidget* grid = d->AliasesGrid;
    for (int row = 0; row < grid->rowCount(); ++row) listed << grid->item(row, 0)->text();
    const int row = static_cast<int>(listed.indexOf(QStringLiteral("Other")));
    if (row < 0) return;
    folder = grid->item(row, 1)->text();
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // grid itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, 0)).center());
    QTest::mouseClick(d->OKButton, Qt::LeftButton);
  });
  QMenu* file = w.form.menuBar()->actions().first()->menu();
  ASSERT_TRUE(nvtest::ChooseMenuItem(w.form.menuBar(), file, w.form.LinkTables1));
  // A database without the templates table is not offered.
  EXPECT_EQ(listed, (QStringList{"Main", "Other", "NorvAnalysisDatabaseAdv"}));
  EXPECT_EQ(folder, f.Path("Other"));
  EXPECT_EQ(w.form.tbTemplates->RecordCount(), 2);
  EXPECT_EQ(w.form.StatusPanel1->text().toStdString(), " Alias: Other");
  // The choice has to be written to the user's settings as well, so that the next start opens the
  // same database.
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey,
                              nv::quillon::kCurrentAnalysisAliasValue, QString())
                .toStdString(),
            "Other");
  EXPECT_FALSE(w.form.Views->StructureTreeView->topLevelItemCount() == 0);
  EXPECT_TRUE(f.host.boxes.empty());
}

// The menus against the main window's page of the manual: a command the page
// describes works, or the page says it is not available.
TEST(HelpBooks, QuillonMenusAgreeWithItsMainWindowPage) {
  Fixture f;
  Window w(f);
  const nvtest::THelpMenuCheck check = nvtest::CheckMenuBarAgainstHelp(
      nvtest::InstalledHelpFolder() + "/quillon/mainwindow.html", "menus", w.form.menuBar());
  // Adds one failure for each problem and goes on, so a single run lists every disagreement
  // between menus and page.
  for (const std::string& problem : check.problems) ADD_FAILURE() << problem;
  // Guards against an empty success: if no commands were read from the page there would be little
  // to disagree with, so four known ones must be among those described.
  for (const char* command :
       {"Import from Database...", "Export to Database...", "Send to Norv Cv", "Pack Table"})
    EXPECT_TRUE(check.described.contains(command)) << command << " is not found on the page";
}

TEST(QuillonWindow, Screenshots) {
  Fixture f;
  Window w(f);
  w.form.resize(900, 700);
  // Moves to gamma, whose three models fill the views more than the other templates do.
  w.form.tbTemplates->Last();
  QApplication::processEvents();
  // Saving an image does not create missing folders.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  EXPECT_TRUE(
      w.form.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "quillon_form.png").string())));
  w.form.TableViewBtnClick();
  w.form.Views->PageControl1->setCurrentIndex(1);
  // Lets the switch to the datasheet and to the second page take effect before the picture is
  // taken.
  QApplication::processEvents();
  EXPECT_TRUE(w.form.grab().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "quillon_datasheet.png").string())));
}

}  // namespace
