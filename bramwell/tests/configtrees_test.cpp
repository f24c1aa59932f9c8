/*
 * Drives the main form and the data set dialog as live widgets and checks what their trees, grids
 * and labels show and which database rows they write. TreeFixture adds further models, constraints
 * and links through the fixture's direct connection before the form exists; Window then builds the
 * form on the fixture's module, shows it and opens it by hand. A test next positions the analysis
 * table, lets the event loop run and reads the widgets back, with Nodes flattening a tree into a
 * list that can be compared at once. Message boxes are answered from a prepared list and the modal
 * dialog is replaced by a callback, so nothing waits for a user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>

#include "bramwell/locatedatasetform.h"
#include "bramwell/mainform.h"
#include "bramwell/tests/bramwellfixture.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/filterdialog.h"
#include "platform/datasetmodel.h"
#include "testsupport/activatewindow.h"

namespace {

using nvtest::BramwellFixture;

// Existing folders are accepted by create_directories, so callers need no preparation. The picture
// is not compared with anything.
void Screenshot(QWidget& w, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  w.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

// QVariant turns a null or non-numeric result into 0, so callers that need a real key have to
// check for it.
qlonglong Scalar(nv::TDatabase& db, const QString& sql, const QVariantList& params = {}) {
  return db.ExecuteScalar(sql, params).toLongLong();
}

// SQLite keeps last_insert_rowid per connection, so the key must be asked for on the same db
// object that ran the insert, before another insert on it.
qlonglong Insert(nv::TDatabase& db, const QString& sql, const QVariantList& params) {
  db.Execute(sql, params);
  return Scalar(db, QStringLiteral("SELECT last_insert_rowid()"));
}

// Comparing depth, text and image together lets a flat list pin down the shape of a tree as well
// as its labels.
struct Node {
  int depth;
  QString text;
  int image;
  bool operator==(const Node&) const = default;
};

// gtest prints nodes with this when a comparison fails, for example "1 Model 1 (Exponential) [2]".
// It has to stay in the namespace of Node to be found.
std::ostream& operator<<(std::ostream& os, const Node& n) {
  return os << n.depth << " " << n.text.toStdString() << " [" << n.image << "]";
}

// The iterator visits a parent before its children and siblings from top to bottom, so the list
// reads like the fully expanded tree, whatever is collapsed on screen.
std::vector<Node> Nodes(QTreeWidget* tree) {
  std::vector<Node> nodes;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = 0;
    // Depth is the number of steps up to a top-level item, whose parent is null and whose depth is
    // therefore 0.
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    nodes.push_back({depth, (*it)->text(0), (*it)->data(0, nv::bramwell::kNodeImageRole).toInt()});
  }
  return nodes;
}

// Gives the first match from the top, or nullptr. When two nodes share a text, the later one
// cannot be reached this way.
QTreeWidgetItem* FindNode(QTreeWidget* tree, const QString& text) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->text(0) == text) return *it;
  return nullptr;
}

// The analyses of the writer's fixtures, with an anisotropy shell under the
// fluorescence model, a noise part and a link to a missing model in the
// simulated data set.
struct TreeFixture : BramwellFixture {
  qlonglong shell = 0, fluorescence = 0, anisotropy = 0, constraint = 0;

  // The additions belong to analyses 1 and 2, so the base fixture must have created both before
  // this body runs.
  TreeFixture() : BramwellFixture(3) {
    nv::TDatabase& db = direct;
    const qlonglong model = Scalar(db, QStringLiteral("SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 1"));
    const QString insertModel =
        QStringLiteral("INSERT INTO Models (Link, Name, Type, Class) VALUES (?, ?, ?, ?)");
    // Link holds the key of the parent model. The shell hangs under the model of analysis 1, and F
    // and A hang under the shell, which puts them at depths 2 and 3 of the configuration tree.
    shell = Insert(db, insertModel,
                   {model, QStringLiteral("Anisotropy shell"), QStringLiteral("Anisotropy"),
                    QStringLiteral("Submodel")});
    fluorescence = Insert(db, insertModel,
                          {shell, QStringLiteral("F"), QStringLiteral("(None)"), QStringLiteral("Submodel")});
    anisotropy =
        Insert(db, insertModel,
               {shell, QStringLiteral("A"), QStringLiteral("Exponential"), QStringLiteral("Submodel")});
    // Both sub-models get a constraint that the tree must leave out. The expected list of the
    // first test has a single "Sum (Fluorescence)" node, the one of the top model, so a leak would
    // show as an extra node.
    for (qlonglong m : {fluorescence, anisotropy})
      db.Execute(
          QStringLiteral("INSERT INTO Constraints (ModelID, Name, Type, AnalysisType) VALUES (?, 'Hidden', "
                         "'Sum', 'Fluorescence')"),
          {m});
    constraint =
        Scalar(db, QStringLiteral("SELECT ConstraintID FROM Constraints WHERE ModelID = ?"), {model});
    // A list value of a ratio constraint: lines joined by CR LF.
    db.Execute(
        QStringLiteral("INSERT INTO ConstraintProps (ConstraintID, Name, \"Value\") VALUES (?, 'Ratios', ?)"),
        {constraint, QStringLiteral("A1;A2\r\nT1;T2")});

    const qlonglong simulated = Scalar(
        db, QStringLiteral("SELECT ID FROM ExpDSMod WHERE AnalysisID = 2 AND DataSetType = 'Simulated'"));
    const qlonglong noise = Insert(
        db, QStringLiteral("INSERT INTO Models (Name, Type, Class) VALUES ('Noise 1', 'Poisson', 'Noise')"),
        {});
    // The order of these two links matters: the tree test takes the noise part as the second to
    // last child of the source and the missing model as the last.
    db.Execute(QStringLiteral("INSERT INTO Links (ExpDSModID, ModelID) VALUES (?, ?)"), {simulated, noise});
    db.Execute(QStringLiteral("INSERT INTO Links (ExpDSModID, ModelID) VALUES (?, 999999)"), {simulated});
  }
};

// Holds a reference obtained from the fixture, so the fixture must be declared first and outlive
// the window.
struct Window {
  explicit Window(BramwellFixture& f) : module(f.MakeModule()), form(module) {
    // With OpenOnShow off the opening step is left to the explicit FormShow below, which runs once
    // the window is active.
    form.OpenOnShow = false;
    form.BroadcastReady = [] {};
    form.resize(1000, 760);
    form.show();
    EXPECT_TRUE(nvtest::ActivateWindow(&form));
    form.FormShow();
  }
  // A failed ASSERT leaves this function but not the calling test. The event loop runs at the end
  // so that updates queued by the move are done before the trees are read.
  void Analysis(int id) {
    form.MainPageControl->setCurrentWidget(form.ExperimTabSheet);
    ASSERT_TRUE(module.tbExperims->Locate(QStringLiteral("AnalysisID"), id));
    QApplication::processEvents();
  }
  void Select(const QString& text, int tab) {
    QTreeWidgetItem* node = FindNode(form.ExperimTreeView, text);
    ASSERT_NE(node, nullptr) << text.toStdString();
    form.ExperimTreeView->setCurrentItem(node);
    // QTabBar sends no change signal when the index stays the same, so the handler is called
    // directly; otherwise a new node on the same tab could leave the old list in place.
    form.ModParsTabBar->setCurrentIndex(tab);
    form.ModParsTabControlChange(false);
  }
  // Members are initialised in the order of declaration, and form is built from module, so module
  // has to come first.
  nv::bramwell::TDBModule& module;
  nv::bramwell::TMainDBForm form;
};

TEST(BramwellTreesTest, ConfigurationTreeShowsDataSetsSourcesModelsAndConstraints) {
  TreeFixture f;
  Window w(f);
  w.Analysis(1);
  // Within model 1 the constraint, image 7, comes before the sub-model, image 2. The type of F
  // already carries brackets in the database and is shown as "F (None)", while the type
  // Exponential of A gets its brackets from the tree.
  const std::vector<Node> expected = {
      {0, QStringLiteral("Data set 1"), 0},
      {1, QStringLiteral("Source: Measured data"), 1},
      {1, QStringLiteral("Model 1 (Exponential)"), 2},
      {2, QStringLiteral("Sum (Fluorescence)"), 7},
      {2, QStringLiteral("Model: Anisotropy shell (Anisotropy)"), 2},
      {3, QStringLiteral("Fluorescence model: F (None)"), 2},
      {3, QStringLiteral("Anisotropy model: A (Exponential)"), 2},
  };
  EXPECT_EQ(Nodes(w.form.ExperimTreeView), expected);
  EXPECT_EQ(w.form.ExperimTreeView->currentItem(), w.form.ExperimTreeView->topLevelItem(0));
  EXPECT_TRUE(w.form.ExperimTreeView->topLevelItem(0)->isExpanded());
  // The analysis-properties tree: the experiment object and below it.
  ASSERT_GT(w.form.ExpObjectsTreeView->topLevelItemCount(), 0);
  EXPECT_EQ(w.form.ExpObjectsTreeView->topLevelItem(0)->text(0), QStringLiteral("Experiment"));
  EXPECT_GT(w.module.tbExpObjProps->RecordCount(), 0);
  Screenshot(w.form, "bramwell_analysis_trees.png");

  // The simulated data set: its generating parts with their images; a link to
  // a missing model reads "Not found".
  w.Analysis(2);
  QTreeWidgetItem* source = FindNode(w.form.ExperimTreeView, QStringLiteral("Source: Simulated data"));
  ASSERT_NE(source, nullptr);
  // The images are gathered first because the test asks for the presence of 3 and 6, not for their
  // position among the children.
  std::vector<int> images;
  for (int i = 0; i < source->childCount(); ++i)
    images.push_back(source->child(i)->data(0, nv::bramwell::kNodeImageRole).toInt());
  EXPECT_NE(std::find(images.begin(), images.end(), 3), images.end());
  EXPECT_NE(std::find(images.begin(), images.end(), 6), images.end());
  QTreeWidgetItem* noise = source->child(source->childCount() - 2);
  EXPECT_EQ(noise->text(0), QStringLiteral("Noise: Poisson"));
  QTreeWidgetItem* missing = source->child(source->childCount() - 1);
  EXPECT_EQ(missing->text(0), QStringLiteral("Not found"));
  EXPECT_EQ(missing->data(0, nv::bramwell::kNodeImageRole).toInt(), 2);
  // The placeholder keeps the image of a model but carries 0 in place of a key, so code that reads
  // the node's data finds no model key there.
  EXPECT_EQ(missing->data(0, nv::bramwell::kNodeDataRole).toLongLong(), 0);

  // An unreachable measurements database.
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET CDBAlias = 'Unknown' WHERE AnalysisID = 1"));
  // The alias was changed behind the module's back through the direct connection; without the
  // refresh the table could still hold the old alias when analysis 1 is selected again.
  w.module.tbExperims->Refresh();
  w.Analysis(1);
  QTreeWidgetItem* dataSet = w.form.ExperimTreeView->topLevelItem(0);
  ASSERT_NE(dataSet, nullptr);
  EXPECT_EQ(dataSet->text(0),
            QStringLiteral("Not Found (Connection to the Measurements Database has failed)"));
  w.form.ExperimTreeView->setCurrentItem(dataSet);
  // Calling the popup handler sets which actions are visible without opening a menu that would
  // wait for input. On the unreachable data set the properties action goes and the locate action
  // stays.
  w.form.ConfigPopupMenuPopup();
  EXPECT_FALSE(w.form.DataSetProperties2->isVisible());
  EXPECT_TRUE(w.form.LocateDataSet1->isVisible());
  // In the tree of analysis 1 child 0 is the source and child 1 the model; locating a data set is
  // not offered on the model.
  w.form.ExperimTreeView->setCurrentItem(dataSet->child(1));
  w.form.ConfigPopupMenuPopup();
  EXPECT_FALSE(w.form.LocateDataSet1->isVisible());
}

TEST(BramwellTreesTest, PropertyPaneTitlesAndEmptyLists) {
  TreeFixture f;
  Window w(f);
  w.Analysis(1);
  struct Case {
    QString node;
    int tab;
    QString title;
    QString empty;  // the label shown, or empty when the grid shows
  } cases[] = {
      {QStringLiteral("Data set 1"), 0, QStringLiteral("Filter (DataSet Properties)"), QString()},
      {QStringLiteral("Data set 1"), 1, QStringLiteral("Filter (DataSet Parameters)"),
       QStringLiteral("No Parameters")},
      {QStringLiteral("Source: Measured data"), 0, QStringLiteral("Filter (Model Properties)"),
       QStringLiteral("No Properties")},
      {QStringLiteral("Model 1 (Exponential)"), 0, QStringLiteral("Filter (Model Properties)"), QString()},
      {QStringLiteral("Model 1 (Exponential)"), 1, QStringLiteral("Filter (Model Parameters)"), QString()},
      {QStringLiteral("Sum (Fluorescence)"), 1, QStringLiteral("Filter (Constraint Parameters)"),
       QStringLiteral("No Parameters")},
      {QStringLiteral("Sum (Fluorescence)"), 0, QStringLiteral("Filter (Constraint Properties)"), QString()},
  };
  // Property names are shown whole: the name column is as wide as the longest name.
  const auto nameFits = [&w] {
    nv::TDBGrid* grid = w.form.OwnModParsGrid;
    const QAbstractItemModel* model = grid->model();
    for (int c = 0; c < model->columnCount(); ++c) {
      // The column is found by its header, so the check does not depend on the order of columns.
      if (model->headerData(c, Qt::Horizontal).toString() != QLatin1String("Name")) continue;
      for (int r = 0; r < model->rowCount(); ++r) {
        const QString name = model->index(r, c).data().toString();
        // Returning the name instead of a flag makes the failed comparison with "" print which
        // name is cut. A name exactly as wide as the column passes.
        if (grid->fontMetrics().horizontalAdvance(name) > grid->columnWidth(c)) return name;
      }
    }
    return QString();
  };
  // The constraint's properties must stay the last case: the code after the loop looks for Ratios
  // in the list which that case leaves open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node.toStdString() + " " + std::to_string(c.tab));
    w.Select(c.node, c.tab);
    EXPECT_EQ(nameFits().toStdString(), "") << "a name cut";
    EXPECT_EQ(w.form.OwnModParsFilterDlg->Title(), c.title);
    // Label and grid panel replace each other. For the data set, tab 0 expects the panel alone and
    // tab 1 the label "No Parameters" alone.
    EXPECT_EQ(w.form.NoParamsLabel->isVisible(), !c.empty.isEmpty());
    EXPECT_EQ(w.form.ModParamsPanel->isVisible(), c.empty.isEmpty());
    if (!c.empty.isEmpty()) {
      EXPECT_EQ(w.form.NoParamsLabel->text(), c.empty);
    }
  }
  // The constraint's list value shows both its lines.
  ASSERT_TRUE(w.module.tbOwnModPars->Locate(QStringLiteral("Name"), QStringLiteral("Ratios")));
  // The table's current row serves as the row index in the grid's model, so it is read right after
  // the record is located.
  const int row = w.module.tbOwnModPars->CurrentRow();
  QApplication::processEvents();
  nv::TDBGrid* grid = w.form.OwnModParsGrid;
  // Stays -1 when no visible column is headed "Value", which the assertion below turns into a
  // clear failure instead of a bad index.
  int valueColumn = -1;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (!grid->isColumnHidden(c) &&
        grid->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Value"))
      valueColumn = c;
  ASSERT_GE(valueColumn, 0);
  const QString shown = grid->model()->index(row, valueColumn).data().toString();
  EXPECT_TRUE(shown.contains(QStringLiteral("A1;A2")) && shown.contains(QStringLiteral("T1;T2")))
      << shown.toStdString();
  // Two lines of text need at least twice the font height; a row of the usual single-line height
  // would hide "T1;T2".
  EXPECT_GE(grid->rowHeight(row), 2 * grid->fontMetrics().height());
}

TEST(BramwellTreesTest, ParametersPageIsRebuiltOnlyForAnotherAnalysis) {
  TreeFixture f;
  Window w(f);
  nv::bramwell::TMainDBForm& form = w.form;
  w.Analysis(2);
  form.MainPageControl->setCurrentWidget(form.ParamTabSheet);
  ASSERT_GT(form.TreeParametersView->topLevelItemCount(), 0);
  EXPECT_TRUE(form.GroupParsGroupBox->isVisible());
  EXPECT_EQ(form.ModParsGroupBox->title(), QStringLiteral("Free &Parameters"));
  EXPECT_EQ(form.CurrentExperimentLabel->text(), QStringLiteral("2"));
  // New items would not carry this flag, so reading it back tells a kept tree from a rebuilt one
  // even when both show the same texts.
  const int marker = Qt::UserRole + 7;
  form.TreeParametersView->topLevelItem(0)->setData(0, marker, true);

  // Back to the same analysis: the links tree is kept.
  form.MainPageControl->setCurrentWidget(form.ExperimTabSheet);
  form.MainPageControl->setCurrentWidget(form.ParamTabSheet);
  EXPECT_TRUE(form.TreeParametersView->topLevelItem(0)->data(0, marker).toBool());

  // An analysis without groups.
  w.Analysis(1);
  form.MainPageControl->setCurrentWidget(form.ParamTabSheet);
  EXPECT_FALSE(form.GroupParsGroupBox->isVisible());
  EXPECT_EQ(form.ModParsGroupBox->title(), QStringLiteral("&Parameters"));
  EXPECT_EQ(form.CurrentExperimentLabel->text(), QStringLiteral("0"));

  // Another analysis: rebuilt.
  w.Analysis(2);
  // The stop at analysis 1 is what forces the rebuild; going straight back to analysis 2 would
  // keep the tree, as checked above.
  form.MainPageControl->setCurrentWidget(form.ParamTabSheet);
  ASSERT_GT(form.TreeParametersView->topLevelItemCount(), 0);
  EXPECT_FALSE(form.TreeParametersView->topLevelItem(0)->data(0, marker).toBool());

  // Choosing a group in the links tree moves the groups grid.
  form.TreeParametersView->setFocus();
  QApplication::processEvents();
  // The last group is taken because the grid may already stand on the first, where a missing move
  // would go unnoticed if there are several groups.
  QTreeWidgetItem* last =
      form.TreeParametersView->topLevelItem(form.TreeParametersView->topLevelItemCount() - 1);
  form.TreeParametersView->setCurrentItem(last);
  EXPECT_EQ(w.module.tbGroups->FieldByName(QStringLiteral("GroupID"))->Value().toLongLong(),
            last->data(0, nv::bramwell::kNodeDataRole).toLongLong());

  // Locate Owner Model: the model node of the free parameter on the Analysis page.
  ASSERT_FALSE(w.module.ModParsQuery->IsEmpty());
  w.module.ModParsQuery->Last();
  // The key is noted before the click, which changes the page and the current node.
  const qlonglong model = w.module.ModParsQuery->FieldByName(QStringLiteral("ModelID"))->Value().toLongLong();
  form.LocateOwnerModelClick();
  EXPECT_EQ(form.MainPageControl->currentWidget(), form.ExperimTabSheet);
  QTreeWidgetItem* node = form.ExperimTreeView->currentItem();
  ASSERT_NE(node, nullptr);
  // Keys of different tables can coincide, so the image is checked too: 2 shows that the node is a
  // model.
  EXPECT_EQ(node->data(0, nv::bramwell::kNodeImageRole).toInt(), 2);
  EXPECT_EQ(node->data(0, nv::bramwell::kNodeDataRole).toLongLong(), model);
}

// Measurements databases of several shapes under aliases of their own.
void AddDatabases(BramwellFixture& f) {
  QDir root(f.Root());
  // The folder takes the name of the alias. The change, if there is one, runs on a connection that
  // ends with its block, before the alias is registered.
  const auto make = [&](const QString& name, const QString& change) {
    root.mkdir(name);
    const QString dir = f.Root() + QLatin1Char('/') + name;
    nvtest::MakeMeasurementsDatabase(dir);
    if (!change.isEmpty()) {
      nv::TDatabase db;
      db.SetDirectory(dir);
      db.Open();
      db.Execute(change);
    }
    f.aliases.SetAlias(name, dir);
  };
  make(QStringLiteral("Nine"), QString());
  make(QStringLiteral("Ten"), QStringLiteral("CREATE TABLE Extra (ID INTEGER)"));
  make(QStringLiteral("Eight"), QStringLiteral("DROP TABLE PNames"));
  // This folder is left without a database file, unlike the three above.
  root.mkdir(QStringLiteral("missing"));
  f.aliases.SetAlias(QStringLiteral("Missing"), f.Root() + QStringLiteral("/missing"));
}

TEST(BramwellLocateTest, OkOnlyForADatabaseOfTheNineMeasurementTables) {
  BramwellFixture f(1);
  AddDatabases(f);
  nv::bramwell::TLocateDataSetForm form(nullptr, f.aliases);
  // Ten has one table too many, Eight one too few, and Analyses is a database of another kind.
  // These are refused without a message; Missing, which cannot be opened, is the one that raises a
  // box.
  struct Case {
    QString alias;
    bool ok;
    size_t boxes;
  } cases[] = {
      {QStringLiteral("Nine"), true, 0},      {QStringLiteral("Ten"), false, 0},
      {QStringLiteral("Eight"), false, 0},    {QStringLiteral("Missing"), false, 1},
      {QStringLiteral("Analyses"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias.toStdString());
    // The host collects boxes across calls, so the list is emptied to count those of this case
    // alone.
    f.host.boxes.clear();
    form.SelectAlias(c.alias);
    EXPECT_EQ(form.SelectedAlias(), c.alias);
    EXPECT_EQ(form.OKButton->isEnabled(), c.ok);
    EXPECT_EQ(form.tbDataSets->Active(), c.ok);
    EXPECT_EQ(f.host.boxes.size(), c.boxes);
  }
  // SQLite can create a file on opening, so the failed attempt on Missing must be shown to leave
  // none behind.
  EXPECT_FALSE(QFileInfo::exists(f.Root() + QStringLiteral("/missing/database.sqlite")));
  // Every alias is listed with its directory; an unknown one leaves the first.
  EXPECT_EQ(form.SourcreBDEItemsGrid->rowCount(), static_cast<int>(f.aliases.Aliases().size()));
  EXPECT_EQ(form.SourcreBDEItemsGrid->item(0, 1)->text(), QStringLiteral("STANDARD"));
  form.SelectAlias(QStringLiteral("Nine"));
  ASSERT_TRUE(form.tbDataSets->Locate(QStringLiteral("DataSetID"), 4));
  EXPECT_EQ(form.tbFiles->RecordCount(), 4);  // a polarised data set: two components, two kinds
  EXPECT_EQ(form.SelectedDataSetName(), QStringLiteral("Data set 4"));
  form.show();
  QApplication::processEvents();
  Screenshot(form, "bramwell_locate_dataset.png");
  form.SelectAlias(QStringLiteral("Nowhere"));
  EXPECT_EQ(form.SourcreBDEItemsGrid->currentRow(), 0);
}

TEST(BramwellLocateTest, LocateDataSetWritesTheLinkTogetherOrNotAtAll) {
  BramwellFixture f(1);
  AddDatabases(f);
  Window w(f);
  w.Analysis(1);
  nv::bramwell::TMainDBForm& form = w.form;
  // Reads the three fields through the fixture's connection, not the form's tables. The fixture
  // holds one analysis, so the queries need no condition.
  const auto link = [&] {
    return std::tuple{f.direct.ExecuteScalar(QStringLiteral("SELECT CDBAlias FROM Analysis")).toString(),
                      f.direct.ExecuteScalar(QStringLiteral("SELECT DataSetID FROM ExpDSMod")).toInt(),
                      f.direct.ExecuteScalar(QStringLiteral("SELECT DSName FROM ExpDSMod")).toString()};
  };
  const auto before = link();
  bool accept = false;
  // Stands in for the modal dialog. It captures accept by reference, so the same callback cancels
  // first and confirms once accept is set to true further down.
  form.ExecuteLocateDialog = [&](nv::bramwell::TLocateDataSetForm& dialog) {
    dialog.SelectAlias(QStringLiteral("Nine"));
    dialog.tbDataSets->Locate(QStringLiteral("DataSetID"), 3);
    return accept;
  };
  form.ExperimTreeView->setCurrentItem(form.ExperimTreeView->topLevelItem(0));

  // Cancel, and another alias not confirmed: nothing changes.
  form.LocateDataSet1Click();
  EXPECT_EQ(link(), before);
  EXPECT_TRUE(f.host.boxes.empty());
  accept = true;
  f.host.answers = {nv::mrNo};
  form.LocateDataSet1Click();
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_NE(f.host.boxes[0].text.find("Replace the database to the selected one?"), std::string::npos);
  EXPECT_EQ(link(), before);

  // A failure while writing leaves all three fields.
  f.direct.Execute(
      QStringLiteral("CREATE TRIGGER Injected BEFORE UPDATE ON ExpDSMod BEGIN SELECT RAISE(ABORT, "
                     "'injected failure'); END"));
  // The trigger blocks the update of ExpDSMod, while the alias lies in Analysis. With Yes
  // answered, an unchanged alias shows that the two tables are written as a unit.
  f.host.answers = {nv::mrYes};
  form.LocateDataSet1Click();
  EXPECT_EQ(link(), before);
  f.direct.Execute(QStringLiteral("DROP TRIGGER Injected"));

  // Yes writes the alias, the data set and its name.
  f.host.answers = {nv::mrYes};
  form.LocateDataSet1Click();
  EXPECT_EQ(link(), std::tuple(QStringLiteral("Nine"), 3, QStringLiteral("Data set 3")));
  // No refresh is called here: the tree and the module's table must have picked up the new link
  // through the click itself.
  EXPECT_EQ(form.ExperimTreeView->topLevelItem(0)->text(0), QStringLiteral("Data set 3"));
  EXPECT_EQ(w.module.tbExperims->FieldByName(QStringLiteral("CDBAlias"))->AsString(), QStringLiteral("Nine"));
}

}  // namespace
