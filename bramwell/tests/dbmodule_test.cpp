/*
 * Tests the data module on real databases: cascading deletes, the join with the measurements,
 * property lists, alias switching, the model hierarchy, stored curves and saved filters, with the
 * chart scales as plain arithmetic. The database cases run on both engines. The fixture's direct
 * connection prepares and counts rows, f.Open() supplies the module under test, and the host's
 * boxes and the broadcast counter record what the module told the outside. Keys to be rearranged
 * and settings to be restored are written before Open. Most module calls work on the current row
 * of tbExperims, so an analysis is selected before its lists are opened.
 */
#include "bramwell/dbmodule.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTreeWidget>
#include <map>

#include "analysisdb/analysisschema.h"
#include "bramwell/tests/bramwellfixture.h"

namespace {

using nvtest::BramwellFixture;

// Takes the row count of each table in the analysis schema. Two such maps compared whole reveal a
// row lost or left behind in a table the test does not name.
std::map<QString, int> Counts(BramwellFixture& f) {
  std::map<QString, int> counts;
  for (const QString& table : nv::AnalysisDatabaseTableNames()) counts[table] = f.Count(table);
  return counts;
}

qlonglong Scalar(nv::TDatabase& db, const QString& sql) { return db.ExecuteScalar(sql).toLongLong(); }

// Moves the cursor that Delete and OpenDataSetList work from; false means that no such analysis is
// in the table.
bool SelectAnalysis(nv::bramwell::TDBModule& m, int id) {
  return m.tbExperims->Locate(QStringLiteral("AnalysisID"), id);
}

// Makes the delete of a row of a table fail with "injected failure": a trigger
// on SQLite; on the server a foreign key of that name from a table of its own
// to the row (`row` selects its key).
void InjectFailure(nv::TDatabase& db, const QString& table, const QString& key, const QString& row) {
  // The trigger refuses the delete of whichever row comes first, so key and row go unused on this
  // branch. RAISE(ABORT) undoes the running statement but leaves the transaction open for the
  // caller to roll back.
  if (!db.IsServer()) {
    db.Execute(QStringLiteral("CREATE TRIGGER Injected BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, "
                              "'injected failure'); END")
                   .arg(table));
    return;
  }
  // A reference without a cascade rule makes the server refuse the delete of the row it points to.
  // The constraint's name appears in the server's error, so one search for "injected failure"
  // serves both engines.
  db.Execute(QStringLiteral("CREATE TABLE Blocker (Ref INTEGER CONSTRAINT \"injected failure\" REFERENCES "
                            "%1 (%2))")
                 .arg(table, key));
  db.Execute(QStringLiteral("INSERT INTO Blocker (Ref) ") + row);
}

// Must run before a delete is expected to succeed. Dropping Blocker takes its foreign key along.
void RemoveFailure(nv::TDatabase& db) {
  db.Execute(db.IsServer() ? QStringLiteral("DROP TABLE Blocker") : QStringLiteral("DROP TRIGGER Injected"));
}

// The module's cases on SQLite and on the test server.
class BramwellModuleTest : public ::testing::TestWithParam<nvtest::Engine> {};
// Each TEST_P of the suite runs once per engine, and EngineName supplies the suffix that tells the
// runs apart.
INSTANTIATE_TEST_SUITE_P(Engines, BramwellModuleTest, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(BramwellModuleTest, CascadeDeleteRemovesOneAnalysisWholeInOneTransaction) {
  // Two analyses: the fluorescence one and the global one (simulated data set,
  // Links, a sub-model). The fluorescence model and the global sub-model are
  // given keys after every other model, so the two analyses interleave in key
  // order.
  BramwellFixture f(2, GetParam());
  nv::TDatabase& db = f.direct;
  const qlonglong top = Scalar(db, QStringLiteral("SELECT MAX(ModelID) FROM Models"));
  const qlonglong fluorescenceModel =
      Scalar(db, QStringLiteral("SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 1"));
  const qlonglong subModel = Scalar(
      db,
      QStringLiteral(
          "SELECT ModelID FROM Models WHERE Link IN (SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 2)"));
  // Without a sub-model and a link the cascade would have nothing special to remove, and the test
  // would pass without proving much.
  ASSERT_GT(subModel, 0);
  ASSERT_GT(f.Count(QStringLiteral("Links")), 0);
  // If the highest key is 10, the fluorescence model becomes 11 and the global sub-model 12, while
  // the global model stays at 10 or below. A delete that took a range of keys would then hit the
  // wrong analysis or miss a row.
  db.Execute(QStringLiteral("UPDATE Models SET ModelID = ? WHERE ModelID = ?"), {top + 1, fluorescenceModel});
  db.Execute(QStringLiteral("UPDATE Models SET ModelID = ? WHERE ModelID = ?"), {top + 2, subModel});
  // Children of the sub-model name it through Link, so they are pointed at its new key as well.
  db.Execute(QStringLiteral("UPDATE Models SET Link = ? WHERE Link = ?"), {top + 2, subModel});

  // The counts of a database holding the fluorescence analysis alone.
  nvtest::TempDir single;
  // A database made with the first analysis only is the measure for the result: after analysis 2
  // is deleted, the counts of the tables must equal those found here.
  nvtest::MakeFixtureAnalysisDatabase(QString::fromStdString(single.str()), 1);
  nv::TDatabase expected;
  expected.SetDirectory(QString::fromStdString(single.str()));
  expected.Open();
  std::map<QString, int> alone;
  for (const QString& table : nv::AnalysisDatabaseTableNames())
    alone[table] = expected.ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
  const qlonglong fluorescenceParams =
      Scalar(db, QStringLiteral("SELECT COUNT(*) FROM ModParams WHERE ModelID = %1").arg(top + 1));

  // A failure inside the cascade leaves everything and broadcasts nothing.
  nv::bramwell::TDBModule& m = f.Open();
  // Taken after Open, so that a write made by the opening itself would not be mistaken for an
  // effect of the delete.
  const auto before = Counts(f);
  InjectFailure(db, QStringLiteral("ExpDSMod"), QStringLiteral("ID"),
                QStringLiteral("SELECT ID FROM ExpDSMod WHERE AnalysisID = 2 LIMIT 1"));
  ASSERT_TRUE(SelectAnalysis(m, 2));
  // The failure is both shown in a box and passed on as an exception. By then the cascade must
  // have been rolled back: same counts, no broadcast and no transaction left open.
  EXPECT_THROW(m.tbExperims->Delete(), nv::EDatabaseError);
  EXPECT_EQ(Counts(f), before);
  EXPECT_EQ(f.broadcasts, 0);
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_NE(f.host.boxes[0].text.find("injected failure"), std::string::npos);
  EXPECT_FALSE(m.CurrentDatabase->InTransaction());

  RemoveFailure(db);
  ASSERT_TRUE(SelectAnalysis(m, 2));
  m.tbExperims->Delete();
  EXPECT_EQ(Counts(f), alone);
  EXPECT_EQ(f.broadcasts, 1);
  // The broadcast has to come after the commit, so that a receiver reading the database at once
  // finds the analysis gone.
  EXPECT_FALSE(f.broadcastInTransaction);
  EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM ModParams WHERE ModelID = %1").arg(top + 1)),
            fluorescenceParams);
  EXPECT_EQ(m.tbExperims->RecordCount(), 1);
  EXPECT_TRUE(SelectAnalysis(m, 1));
}

TEST_P(BramwellModuleTest, CascadeOfManyDataSetsIsAllOrNothing) {
  BramwellFixture f(1, GetParam());
  nv::TDatabase& db = f.direct;
  // The recursion yields i from 1 to 149, since the row with i = 148 still adds one and the row
  // with 149 does not. With the original data set that makes 150, all sharing one model.
  db.Execute(QStringLiteral(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 149) "
      "INSERT INTO ExpDSMod (DataSetID, ModelID, AnalysisID, DSName, DataSetType) "
      "SELECT 1, (SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 1), 1, 'Copy', 'Experimental' FROM n"));
  ASSERT_EQ(f.Count(QStringLiteral("ExpDSMod")), 150);
  nv::bramwell::TDBModule& m = f.Open();
  const auto before = Counts(f);
  // The obstacle sits on the one model that the 150 data set rows refer to, so a cascade that
  // committed in portions could lose data sets before meeting it.
  InjectFailure(db, QStringLiteral("Models"), QStringLiteral("ModelID"),
                QStringLiteral("SELECT ModelID FROM Models LIMIT 1"));
  ASSERT_TRUE(SelectAnalysis(m, 1));
  EXPECT_THROW(m.tbExperims->Delete(), nv::EDatabaseError);
  EXPECT_EQ(Counts(f), before);

  RemoveFailure(db);
  // The analysis is not selected again: the failed delete must have left the cursor on it.
  m.tbExperims->Delete();
  // It was the only analysis, so a row remaining in one of the tables would be an orphan.
  for (const auto& [table, count] : Counts(f)) EXPECT_EQ(count, 0) << table.toStdString();
  EXPECT_EQ(f.broadcasts, 1);
}

TEST_P(BramwellModuleTest, DataSetListJoinsTheMeasurementsOfTheAnalysisOrShowsBlankColumns) {
  BramwellFixture f(1, GetParam());
  nv::bramwell::TDBModule& m = f.Open();
  // Stores the alias directly, refreshes the table so that the module sees it, then reopens the
  // list and returns the name shown. The update needs no condition because the fixture holds one
  // analysis.
  const auto analysis = [&](const QString& alias) {
    f.direct.Execute(QStringLiteral("UPDATE Analysis SET CDBAlias = ?"), {alias});
    m.tbExperims->Refresh();
    m.OpenDataSetList();
    return m.FilesModelsQuery->FieldByName(QStringLiteral("Name"))->AsString();
  };
  const QString emptyDatabase = f.Root() + QStringLiteral("/empty/database.sqlite");
  // An alias is free text. The quote and the statement behind it must be handled as an unknown
  // name, which the table and row counts after the loop confirm.
  const QString injected = QStringLiteral("x'; DROP TABLE Analysis; --");
  struct Case {
    QString alias;
    bool joined;
    QString name;
  } cases[] = {
      {QStringLiteral("Measurements"), true, QStringLiteral("Data set 1")},
      {QStringLiteral("Unknown"), false, QString()},
      {QStringLiteral("Empty"), false, QString()},                  // alias of a folder without a database
      {QStringLiteral("   "), true, QStringLiteral("Data set 1")},  // blank: the user's CurrentAlias
      {injected, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias.toStdString());
    EXPECT_EQ(analysis(c.alias), c.name);
    EXPECT_EQ(m.MeasurementsJoined, c.joined);
    EXPECT_EQ(m.DataSetFound, c.joined);
    // The analysis keeps its one row whether or not the measurements can be joined, and both
    // columns exist even when they are blank, so code that reads them by name needs no special
    // case.
    EXPECT_EQ(m.FilesModelsQuery->RecordCount(), 1);
    EXPECT_NE(m.FilesModelsQuery->FindField(QStringLiteral("TimeStep")), nullptr);
    EXPECT_NE(m.FilesModelsQuery->FindField(QStringLiteral("ParTheorData")), nullptr);
  }
  // The attempt to use the alias Empty must not create a database in its folder.
  EXPECT_FALSE(QFileInfo::exists(emptyDatabase));
  EXPECT_EQ(f.direct.TableNames().size(), 15);
  EXPECT_EQ(f.Count(QStringLiteral("Analysis")), 1);

  // A data set deleted from the measurements database is listed without a name.
  nv::TDatabase measurements;
  measurements.SetDirectory(f.MeasurementsDir());
  measurements.Open();
  // Relation rows carry the DataSetID, so they go before the data set they name.
  measurements.Execute(QStringLiteral("DELETE FROM Relation WHERE DataSetID = 1"));
  measurements.Execute(QStringLiteral("DELETE FROM DataSets WHERE DataSetID = 1"));
  measurements.Close();
  EXPECT_EQ(analysis(QStringLiteral("Measurements")), QString());
  // Tells the two flags apart: the measurements database was reached, but it holds no matching
  // data set. In the cases above both flags had the same value.
  EXPECT_TRUE(m.MeasurementsJoined);
  EXPECT_FALSE(m.DataSetFound);
  EXPECT_EQ(m.FilesModelsQuery->RecordCount(), 1);
}

TEST_P(BramwellModuleTest, ObjectPropertiesByKindAndTab) {
  BramwellFixture f(3, GetParam());
  nv::bramwell::TDBModule& m = f.Open();
  // The analysis has to be selected before its list is opened, and its type is read here because
  // the parameter lists depend on it. A failed ASSERT leaves the lambda, not the test.
  const auto open = [&](int analysisId) {
    ASSERT_TRUE(SelectAnalysis(m, analysisId));
    m.OpenDataSetList();
    m.ReadAnalysisType(analysisId);
  };
  const auto names = [&] {
    QStringList list;
    // Walks the list from its first row and leaves the cursor at the end, so a test that needs a
    // certain row has to locate it afterwards.
    for (m.tbOwnModPars->First(); !m.tbOwnModPars->Eof(); m.tbOwnModPars->Next())
      list << m.tbOwnModPars->FieldByName(QStringLiteral("Name"))->AsString();
    return list;
  };
  open(1);
  const qlonglong row = m.FilesModelsQuery->FieldByName(QStringLiteral("ID"))->Value().toLongLong();
  const qlonglong model = m.FilesModelsQuery->FieldByName(QStringLiteral("ModelID"))->Value().toLongLong();
  const qlonglong constraint =
      Scalar(f.direct, QStringLiteral("SELECT ConstraintID FROM Constraints WHERE ModelID = %1").arg(model));

  // The kinds are the same numbers as the images in the configuration tree: 0 for a data set, 1
  // for a source, 2 for a model, 7 for a constraint. Tab 0 lists properties and tab 1 parameters.
  // Key 0 with kind 2, as on a "Not found" node, must give an open but empty list rather than an
  // error.
  struct Case {
    qlonglong id;
    int kind, tab;
    int rows;  // -1: some
  } cases[] = {
      {0, 2, 0, 0},     {row, 0, 1, 0},         {constraint, 7, 1, 0}, {model, 1, 0, 0},
      {model, 2, 1, 5}, {constraint, 7, 0, -1}, {row, 0, 0, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.tab));
    m.ShowObjectProperties(c.id, c.kind, c.tab);
    ASSERT_TRUE(m.tbOwnModPars->Active());
    if (c.rows >= 0)
      EXPECT_EQ(m.tbOwnModPars->RecordCount(), c.rows);
    else
      EXPECT_GT(m.tbOwnModPars->RecordCount(), 0);
  }
  // Model properties leave out the bookkeeping rows.
  m.ShowObjectProperties(model, 2, 0);
  EXPECT_FALSE(names().contains(QStringLiteral("Modified")));
  EXPECT_FALSE(names().contains(QStringLiteral("CIAnalysis")));
  EXPECT_GT(m.tbOwnModPars->RecordCount(), 0);
  // Data-set settings: the row's settings in order, numbers with three digits.
  m.ShowObjectProperties(row, 0, 0);
  EXPECT_EQ(names().first(), QStringLiteral("DataSetID"));
  EXPECT_EQ(names().last(), QStringLiteral("TimeStep"));
  // Reading the names has moved the cursor to the end, hence the search. The stored number 1 must
  // come out as "1.000".
  ASSERT_TRUE(m.tbOwnModPars->Locate(QStringLiteral("Name"), QStringLiteral("GFactorSam")));
  EXPECT_EQ(m.tbOwnModPars->FieldByName(QStringLiteral("Value"))->AsString(), QStringLiteral("1.000"));

  // Anisotropy parameters are shown only in an anisotropy analysis.
  open(3);
  const qlonglong anisotropyModel =
      m.FilesModelsQuery->FieldByName(QStringLiteral("ModelID"))->Value().toLongLong();
  const int all = static_cast<int>(Scalar(
      f.direct, QStringLiteral("SELECT COUNT(*) FROM ModParams WHERE ModelID = %1").arg(anisotropyModel)));
  // In SQL a comparison with NULL is not true, so a parameter without a Type is not counted here.
  const int fluorescence = static_cast<int>(Scalar(
      f.direct, QStringLiteral("SELECT COUNT(*) FROM ModParams WHERE ModelID = %1 AND Type <> 'Anisotropy'")
                    .arg(anisotropyModel)));
  // If the model had no anisotropy parameters, both lists would have the same length and the check
  // below would prove nothing.
  ASSERT_LT(fluorescence, all);
  m.ShowObjectProperties(anisotropyModel, 2, 1);
  EXPECT_EQ(m.tbOwnModPars->RecordCount(), all);
  f.direct.Execute(QStringLiteral("UPDATE ExpObjProps SET \"Value\" = 'Mixed' WHERE Name = 'AnalysisType'"));
  // The type is read again before the list is opened, so that the module works with the changed
  // value.
  m.ReadAnalysisType(3);
  m.ShowObjectProperties(anisotropyModel, 2, 1);
  EXPECT_EQ(m.tbOwnModPars->RecordCount(), fluorescence);
}

TEST_P(BramwellModuleTest, SwitchAliasKeepsTheSameAliasAndRestoresTheOldOneOnFailure) {
  BramwellFixture f(1, GetParam());
  nv::bramwell::TDBModule& m = f.Open();
  nv::TTable* before = m.tbExperims;
  // The spelling differs from the open alias in case alone, so it counts as the same one: the
  // table stays active, no box appears and the name keeps its old form.
  EXPECT_TRUE(m.SwitchAlias(QStringLiteral("ANALYSES")));
  EXPECT_EQ(m.CurrentDatabase->AliasName(), QStringLiteral("Analyses"));
  EXPECT_TRUE(before->Active());
  EXPECT_TRUE(f.host.boxes.empty());

  // The folder behind Empty has no database. The switch reports one box, returns false and must
  // leave the old alias connected with its analyses readable.
  EXPECT_FALSE(m.SwitchAlias(QStringLiteral("Empty")));
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].caption, "Database Error");
  EXPECT_NE(f.host.boxes[0].text.find("The application will restore old connection."), std::string::npos);
  EXPECT_EQ(m.CurrentDatabase->AliasName(), QStringLiteral("Analyses"));
  EXPECT_TRUE(m.CurrentDatabase->Connected());
  EXPECT_TRUE(m.tbExperims->Active());
  EXPECT_EQ(m.tbExperims->RecordCount(), 1);
  EXPECT_FALSE(QFileInfo::exists(f.Root() + QStringLiteral("/empty/database.sqlite")));
}

TEST_P(BramwellModuleTest, ModelsAndParametersFollowLinkNotKeyOrder) {
  BramwellFixture f(2, GetParam());
  nv::TDatabase& db = f.direct;
  const qlonglong top = Scalar(db, QStringLiteral("SELECT MAX(ModelID) FROM Models"));
  // The key is taken from the Link of a child, so the global model found here is certain to have a
  // sub-model.
  const qlonglong globalModel = Scalar(
      db, QStringLiteral(
              "SELECT Link FROM Models WHERE Link IN (SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 2)"));
  const qlonglong subModel =
      Scalar(db, QStringLiteral("SELECT ModelID FROM Models WHERE Link = %1").arg(globalModel));
  // A fluorescence-analysis model row between the global model and its sub-model.
  const qlonglong fluorescenceModel =
      Scalar(db, QStringLiteral("SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 1"));
  // With a highest key of 10 the fluorescence model moves to 11 and the global sub-model to 12.
  // Reading on in key order from 11 would wrongly take 12 for its child.
  db.Execute(QStringLiteral("UPDATE Models SET ModelID = ? WHERE ModelID = ?"), {top + 1, fluorescenceModel});
  db.Execute(QStringLiteral("UPDATE Models SET ModelID = ? WHERE ModelID = ?"), {top + 2, subModel});

  nv::bramwell::TDBModule& m = f.Open();
  // The global model, its sub-model and its empty sub-model slot.
  const std::vector<qlonglong> rows = m.ModelRows(globalModel);
  EXPECT_EQ(rows.size(), 3u);
  // The order of the rows is left open, so the moved sub-model is searched for instead of being
  // expected at a position.
  EXPECT_NE(std::find(rows.begin(), rows.end(), top + 2), rows.end());
  // A model without children yields just itself, although the next higher key belongs to a
  // sub-model of the other analysis.
  EXPECT_EQ(m.ModelRows(top + 1), std::vector<qlonglong>{top + 1});

  // Climbs from the sub-model through Link and leaves tbModels on the top model, passing over the
  // fluorescence model whose key lies in between.
  ASSERT_TRUE(m.FindTopModel(top + 2));
  EXPECT_EQ(m.tbModels->FieldByName(QStringLiteral("ModelID"))->Value().toLongLong(), globalModel);

  ASSERT_TRUE(SelectAnalysis(m, 1));
  m.OpenDataSetList();
  m.OpenParameterList();
  // The parameter list holds those without a group, here counted independently of the module's own
  // query.
  const qlonglong ungrouped = Scalar(
      db,
      QStringLiteral("SELECT COUNT(*) FROM ModParams WHERE GroupID IS NULL AND ModelID = %1").arg(top + 1));
  EXPECT_EQ(m.ModParsQuery->RecordCount(), ungrouped);
  EXPECT_TRUE(m.ModParsQuery->FieldByName(QStringLiteral("Owner"))
                  ->AsString()
                  .endsWith(QStringLiteral("(Exponential)")));

  // The global analysis: its groups with their linked parameters.
  ASSERT_TRUE(SelectAnalysis(m, 2));
  m.OpenDataSetList();
  QTreeWidget tree;
  // Top-level nodes are the groups, with image 0, one for each row of tbGroups; the parameters
  // linked to a group are its children, with image 2 and further text in brackets after the name.
  m.FillGroupTree(&tree);
  ASSERT_EQ(tree.topLevelItemCount(), m.tbGroups->RecordCount());
  ASSERT_GT(tree.topLevelItemCount(), 0);
  QTreeWidgetItem* group = tree.topLevelItem(0);
  EXPECT_EQ(group->data(0, nv::bramwell::kNodeImageRole).toInt(), 0);
  ASSERT_GT(group->childCount(), 0);
  EXPECT_TRUE(group->child(0)->text(0).contains(QStringLiteral(" (")));
  EXPECT_EQ(group->child(0)->data(0, nv::bramwell::kNodeImageRole).toInt(), 2);
}

TEST_P(BramwellModuleTest, StoredDataSetIsRebuiltFromTheRowAndTheMeasurementFiles) {
  BramwellFixture f(1, GetParam());
  nv::bramwell::TDBModule& m = f.Open();
  ASSERT_TRUE(SelectAnalysis(m, 1));
  m.OpenDataSetList();
  m.ReadAnalysisType(1);
  m.OpenDataSetFiles();
  ASSERT_TRUE(m.FilesQuery->Active());
  EXPECT_EQ(m.FilesQuery->RecordCount(), 2);

  const qlonglong model = m.FilesModelsQuery->FieldByName(QStringLiteral("ModelID"))->Value().toLongLong();
  // BuildStoredDataSet fills this pointer and is called on it twice, so the second call also shows
  // that an earlier data set is properly replaced.
  std::unique_ptr<nv::bramwell::TDS> ds;
  m.BuildStoredDataSet(ds, model);
  ASSERT_TRUE(ds);
  EXPECT_TRUE(f.host.boxes.empty());
  EXPECT_EQ(ds->ChannelCount(), 300);
  ASSERT_EQ(ds->TotalMeasured.size(), 300u);
  EXPECT_EQ(ds->TotalMeasured[8], 101);
  ASSERT_EQ(ds->TotalIrf.size(), 300u);
  // The theoretical curve covers the 200 channels of the fit, fewer than the 300 that were
  // measured, so the two vectors cannot be walked with one shared index.
  EXPECT_EQ(ds->TotalTheory.size(), 200u);
  EXPECT_EQ(ds->TotalAutocorr.size(), 200u);
  EXPECT_EQ(ds->TotalAutocorr[10], 1);  // the criterion starts 10 channels into the range

  // A model changed after its fit keeps only the measured curves.
  f.direct.Execute(QStringLiteral("UPDATE OwnModPars SET \"Value\" = 'True' WHERE Name = 'Modified'"));
  // The flag was set after the first build, so the data set is built again to take it into
  // account.
  m.BuildStoredDataSet(ds, model);
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->TotalMeasured.size(), 300u);
  EXPECT_TRUE(ds->TotalTheory.empty());

  // The parameter is read from the model (bound, any text).
  f.direct.Execute(QStringLiteral("INSERT INTO ModParams (ModelID, Name, \"Value\") VALUES (?, ?, 0.5)"),
                   {model, QStringLiteral("b' OR '1'='1")});
  // The quotes in the name belong to the name: the value 0.5 comes back only if the text is
  // compared as a whole.
  EXPECT_EQ(ds->GetStoredParameter("b' OR '1'='1", "ParDarkNoise"), 0.5);
  // No parameter is called Nothing, so the result is 1, the number the settings list shows for
  // GFactorSam in the properties test.
  EXPECT_EQ(ds->GetStoredParameter("Nothing", "GFactorSam"), 1);
}

TEST_P(BramwellModuleTest, SavedFiltersAreRestoredAndAnUnparsableOneIsDropped) {
  BramwellFixture f(1, GetParam());
  const QString key = nvtest::kSettingsKey + QStringLiteral("\\Filters");
  // The key is created before its values are written, and the values are in place before Open,
  // which restores the filters.
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, key);
  // Text after the condition makes this unusable as a filter. It must be dropped with a message,
  // and Analysis must keep its row, as the last check shows.
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, QStringLiteral("ModParsQuery Filter"),
                     QStringLiteral("Name = 'x'; DROP TABLE Analysis"));
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, QStringLiteral("ModParsQuery Filtered"),
                     QStringLiteral("1"));
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, QStringLiteral("tbExperims Filter"),
                     QStringLiteral("Name = 'Analysis 1'"));
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, QStringLiteral("tbExperims Filtered"),
                     QStringLiteral("1"));
  // Here the condition is well formed, but the flag next to it is "yes" where the others have "1".
  // That alone is enough for the filter to be dropped and reported.
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, QStringLiteral("tbGroups Filter"),
                     QStringLiteral("Name = 'g'"));
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, QStringLiteral("tbGroups Filtered"),
                     QStringLiteral("yes"));
  nv::bramwell::TDBModule& m = f.Open();
  EXPECT_EQ(m.tbExperims->Filter(), QStringLiteral("Name = 'Analysis 1'"));
  EXPECT_TRUE(m.tbExperims->Filtered());
  EXPECT_EQ(m.tbExperims->RecordCount(), 1);
  EXPECT_TRUE(m.ModParsQuery->Filter().isEmpty());
  EXPECT_TRUE(m.tbGroups->Filter().isEmpty());
  // One box for each dropped filter, ModParsQuery before tbGroups; the valid filter of tbExperims
  // causes none.
  ASSERT_EQ(f.host.boxes.size(), 2u);
  EXPECT_NE(f.host.boxes[0].text.find("ModParsQuery"), std::string::npos);
  EXPECT_NE(f.host.boxes[1].text.find("tbGroups"), std::string::npos);
  EXPECT_EQ(f.Count(QStringLiteral("Analysis")), 1);
}

// Mode 0 passes a value through. Mode 1 turns a channel into time, 8 × 0.5 = 4, and a height into
// its decimal logarithm, 100 to 2. Zero and negative heights have no logarithm and are drawn at 0.
TEST(BramwellModule, ChartScales) {
  EXPECT_EQ(nv::bramwell::TDBModule::ChannelToX(8, 0, 0.5), 8);
  EXPECT_EQ(nv::bramwell::TDBModule::ChannelToX(8, 1, 0.5), 4);
  EXPECT_EQ(nv::bramwell::TDBModule::ScaleY(0, -3), -3);
  EXPECT_EQ(nv::bramwell::TDBModule::ScaleY(1, 100), 2);
  EXPECT_EQ(nv::bramwell::TDBModule::ScaleY(1, 0), 0);
  EXPECT_EQ(nv::bramwell::TDBModule::ScaleY(1, -5), 0);
}

}  // namespace
