// Stored analyses both ways: replacing one in place, the rows that belong to
// an analysis, their fingerprint, and the typed reader's checks of what it reads.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QSqlQuery>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysisdb/analysisschema.h"
#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysisreader.h"
#include "analysisdb/storedanalysiswriter.h"
#include "analysisdb/tests/support/analysisfixtures.h"
#include "framework/dbinfonode.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/childprocess.h"
#include "testsupport/databaseplace.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TDBInfoNode;

// A fixed date, so that what the tests store does not depend on the day they run.
const QDate kDate(2006, 3, 14);

// Two analyses, the global fixture and the anisotropy fixture, on SQLite and on
// the test server.
struct StoredAnalyses : ::testing::TestWithParam<nvtest::Engine> {
  // The database has to exist before the connection opens it. The names are set because the
  // refusals quote them ("Global"), and the global analysis is written first because several tests
  // address it as ID 1 in their SQL.
  StoredAnalyses() {
    const QString root = place.Location();
    nv::CreateAnalysisDatabase(root);
    db.SetDirectory(root);
    db.Open();
    nvtest::BuildGlobalAnalysis(global);
    global.SetValue("Name", "Global");
    nvtest::BuildAnisotropyAnalysis(anisotropy);
    anisotropy.SetValue("Name", "Anisotropy");
    nv::TStoredAnalysisWriter writer(db);
    // Only this analysis gets a description; the test of Replace checks that it outlives a
    // replacement that brings none.
    first = writer.Write(nvtest::StoredFixture(global, kDate, "the series"));
    second = writer.Write(nvtest::StoredFixture(anisotropy, kDate));
  }
  // Counts the rows of all tables together, so a row left behind raises the sum even when no link
  // leads to it any more.
  int Rows() {
    int rows = 0;
    for (const QString& table : nv::AnalysisDatabaseTableNames())
      rows += db.ExecuteScalar("SELECT count(*) FROM " + table).toInt();
    return rows;
  }

  // Declared before db: members are destroyed in reverse order, so the connection goes before the
  // place it points to.
  nvtest::DatabasePlace place{GetParam()};
  nv::TDatabase db;
  TDBInfoNode global, anisotropy;
  qlonglong first = 0, second = 0;
};

// Runs each TEST_P of this fixture once for each engine.
INSTANTIATE_TEST_SUITE_P(Engines, StoredAnalyses, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(StoredAnalyses, ReplaceKeepsTheAnalysisAndLeavesNoRowOfTheOldVersion) {
  const int rows = Rows();
  const std::uint64_t other = nv::StoredAnalysisFingerprint(db, second);
  const std::uint64_t before = nv::StoredAnalysisFingerprint(db, first);
  // 0 is the fingerprint of an analysis that does not exist, as checked further down, so a stored
  // one must not have it.
  ASSERT_NE(before, 0u);
  // Reading twice without a change between must give the same number, or Replace would refuse for
  // no reason.
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, first), before);

  nv::TStoredAnalysisWriter writer(db);
  global.SetValue("Name", "Global, again");
  // The fingerprint passed still matches, so the analysis is written again under its old ID. The
  // new name and the next day's date make sure that the contents differ.
  EXPECT_EQ(writer.Replace(first, nvtest::StoredFixture(global, kDate.addDays(1)), before), first);
  // The same fixture gives the same number of rows; old rows left beside the new ones would raise
  // it.
  EXPECT_EQ(Rows(), rows);
  // The replacement was given no description, so this text can only be the one stored at the
  // start.
  EXPECT_EQ(db.ExecuteScalar("SELECT Description FROM Analysis WHERE AnalysisID = ?", {first}).toString(),
            "the series");
  EXPECT_EQ(db.ExecuteScalar("SELECT Name FROM Analysis WHERE AnalysisID = ?", {first}).toString(),
            "Global, again");
  EXPECT_EQ(nv::ReadStoredAnalysis(db, first).dataSets.size(), 3u);
  const std::uint64_t after = nv::StoredAnalysisFingerprint(db, first);
  EXPECT_NE(after, before);
  // The neighbour in the same tables is untouched by the replacement.
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, second), other);

  // A fingerprint that no longer holds: nothing is written.
  EXPECT_THROW(writer.Replace(first, nvtest::StoredFixture(global, kDate), before),
               nv::EStoredAnalysisChanged);
  // Compared with the state after the first replacement: the refused one must not have deleted the
  // old rows before it noticed the mismatch.
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, first), after);
  EXPECT_EQ(Rows(), rows);

  // An analysis that is gone is stored as a new one.
  nv::DeleteAnalysisDetails(db, first);
  // The details went first and the Analysis row they refer to goes after them.
  db.Execute("DELETE FROM Analysis WHERE AnalysisID = ?", {first});
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, first), 0u);
  // No fingerprint is passed here, so there is none to compare. With IDs 1 and 2 given out, the
  // new one must be 3 or higher: the freed ID is not used again.
  EXPECT_GT(writer.Replace(first, nvtest::StoredFixture(global, kDate)), second);
  EXPECT_EQ(Rows(), rows);
}

TEST_P(StoredAnalyses, DeletingDetailsTakesExactlyTheAnalysisRows) {
  // What the second analysis holds alone, in a database of its own.
  nvtest::DatabasePlace alone(GetParam());
  // A database that never held the first analysis shows what the tables should look like once it
  // is deleted from the shared one.
  nv::CreateAnalysisDatabase(alone.Location());
  nv::TDatabase only;
  only.SetDirectory(alone.Location());
  only.Open();
  nv::TStoredAnalysisWriter(only).Write(nvtest::StoredFixture(anisotropy, kDate));

  const std::uint64_t other = nv::StoredAnalysisFingerprint(db, second);
  nv::DeleteAnalysisDetails(db, first);
  db.Execute("DELETE FROM Analysis WHERE AnalysisID = ?", {first});
  for (const QString& table : nv::AnalysisDatabaseTableNames()) {
    SCOPED_TRACE(table.toStdString());
    // Compared table by table, so a row too many in one table cannot be offset by a row too few in
    // another.
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM " + table).toInt(),
              only.ExecuteScalar("SELECT count(*) FROM " + table).toInt());
  }
  // Equal counts could still hide a changed or swapped row; the fingerprint covers the contents.
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, second), other);
  EXPECT_NO_THROW(nv::ReadStoredAnalysis(db, second));
}

TEST_P(StoredAnalyses, AChangeToAnyRowOfTheAnalysisChangesItsFingerprint) {
  // The rows lie at different distances from Analysis: ExpDSMod carries its AnalysisID, ModParams
  // is reached through a data set's ModelID, and CriteriaProps through Criterion and then
  // ExpDSMod. The OwnModPars row belongs to a sub-model, one link further than the model itself.
  const char* const changes[] = {
      "UPDATE Analysis SET Description = 'edited' WHERE AnalysisID = 1",
      "UPDATE ExpObjProps SET \"Value\" = 'x' WHERE ParamID = (SELECT min(ParamID) FROM ExpObjProps)",
      "UPDATE Groups SET Fixed = 1 WHERE AnalysisID = 1",
      "UPDATE ModParams SET \"Value\" = \"Value\" * 2 WHERE ModelID IN (SELECT ModelID FROM ExpDSMod WHERE "
      "AnalysisID = 1)",
      "UPDATE OwnModPars SET \"Value\" = 'y' WHERE ModelID IN (SELECT ModelID FROM Models WHERE Link IN "
      "(SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 1))",
      "UPDATE ExpDSMod SET ParResiduals = '0 ' WHERE AnalysisID = 1",
      "UPDATE CriteriaProps SET Extension = 'none;0;' WHERE CriteriaID IN (SELECT CriteriaID FROM Criterion "
      "WHERE ExpDSModID IN (SELECT ID FROM ExpDSMod WHERE AnalysisID = 1))",
      "DELETE FROM Links WHERE ExpDSModID IN (SELECT ID FROM ExpDSMod WHERE AnalysisID = 1)",
  };
  // The statements above have the ID written into them, so the test means nothing with another
  // one.
  ASSERT_EQ(first, 1);
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    // Taken anew in each round because the changes are not rolled back: each one is applied on top
    // of those before it.
    const std::uint64_t before = nv::StoredAnalysisFingerprint(db, first);
    const std::uint64_t other = nv::StoredAnalysisFingerprint(db, second);
    db.Execute(change);
    EXPECT_NE(nv::StoredAnalysisFingerprint(db, first), before);
    // Catches a fingerprint that takes in rows of the neighbouring analysis.
    EXPECT_EQ(nv::StoredAnalysisFingerprint(db, second), other);
  }
}

// A value that does not fit its field is named with its table, column and
// row; empty optional numbers are read as empty.
TEST_P(StoredAnalyses, TheReaderNamesADamagedFieldAndTakesEmptyOptionalNumbers) {
  struct Case {
    const char* spoil;
    const char* message;
  };
  // The messages are fragments to search for, so a case states only the part that matters to it:
  // the column, the row or the value found.
  const Case cases[] = {
      {"UPDATE ModParams SET \"Value\" = 'abc' WHERE Name = 'T2'",
       "ModParams.Value of the parameter \"T2\" of the model"},
      {"UPDATE ModParams SET \"Value\" = NULL WHERE Name = 'T2'", "holds '', but a number is required"},
      {"UPDATE ModParams SET Minimum = 'low' WHERE Name = 'T2'", "ModParams.Minimum of the parameter \"T2\""},
      {"UPDATE ModParams SET CIRight = '1,2,3' WHERE Name = 'T2'", "ModParams.CIRight"},
      {"UPDATE Groups SET GlobalIndex = 'first'", "Groups.GlobalIndex of the group"},
      {"UPDATE ExpDSMod SET StartAnalysisAt = '1st'", "ExpDSMod.StartAnalysisAt of the data set"},
      {"UPDATE ExpDSMod SET EndAnalysisAt = NULL", "ExpDSMod.EndAnalysisAt"},
      {"UPDATE ExpDSMod SET CompoundShift = 'left'", "ExpDSMod.CompoundShift"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoil);
    // Rolled back at the end of each round, so the reader meets one damaged field at a time.
    db.StartTransaction();
    // The server refuses a text in a number column itself; what it takes, the
    // reader must name.
    if (place.IsServer()) {
      try {
        db.Execute(c.spoil);
      } catch (const nv::EDBEngineError&) {
        // The refused statement leaves its transaction open, so it has to be ended before the next
        // case starts one.
        db.Rollback();
        continue;
      }
    } else {
      // SQLite keeps a text that is no number even in a number column. An exception here is
      // therefore not expected and fails the test.
      db.Execute(c.spoil);
    }
    try {
      nv::ReadStoredAnalysis(db, first);
      ADD_FAILURE() << "read";
    } catch (const nv::EStoredAnalysisError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find("The analysis \"Global\" (ID = 1): "), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    db.Rollback();
  }

  // An empty text where the server's number column holds none.
  db.Execute(
      QStringLiteral("UPDATE ExpDSMod SET GFactorSam = NULL, ParDarkNoise = %1, StartCriterionAt = NULL, "
                     "Binning = NULL WHERE AnalysisID = 1")
          .arg(place.IsServer() ? QStringLiteral("NULL") : QStringLiteral("''")));
  // The undamaged rows are back after the last rollback, so only the fields emptied by the update
  // above differ from the fixture.
  const nv::TStoredAnalysis a = nv::ReadStoredAnalysis(db, first);
  // An empty field takes the value that changes nothing.
  for (const nv::TStoredDataSet& ds : a.dataSets) {
    EXPECT_EQ(ds.sampleGFactor, 1.0);
    EXPECT_EQ(ds.mainDarkNoise, 0.0);
    // This default is no constant but comes from the same data set: the criterion starts where the
    // analysed range starts.
    EXPECT_EQ(ds.startCriterionAt, ds.startAnalysisAt);
    EXPECT_EQ(ds.binning, 1);
  }
}

}  // namespace

namespace {

// What a read of the first analysis (the global fixture) refuses with; empty
// when it reads.
std::string Refusal(nv::TDatabase& db, qlonglong id) {
  // Only the reader's own error becomes a text. An EDBEngineError passes through and fails the
  // calling test, so a query that failed cannot be mistaken for an analysis that reads.
  try {
    nv::ReadStoredAnalysis(db, id);
  } catch (const nv::EStoredAnalysisError& error) {
    return error.what();
  }
  return {};
}

// The global fixture alone in an SQLite analysis database.
struct TOneAnalysis {
  // The members are initialized before this body runs, so root already names the temporary
  // directory.
  TOneAnalysis() {
    nv::CreateAnalysisDatabase(root);
    db.SetDirectory(root);
    db.Open();
    TDBInfoNode global;
    nvtest::BuildGlobalAnalysis(global);
    global.SetValue("Name", "Global");
    id = nv::TStoredAnalysisWriter(db).Write(nvtest::StoredFixture(global, kDate));
  }
  // The order of the members matters: root is computed from dir, and db, declared after both, is
  // destroyed before the directory.
  nvtest::TempDir dir;
  const QString root = QString::fromStdString(dir.str());
  nv::TDatabase db;
  qlonglong id = 0;
};

}  // namespace

// Links that do not hold: a cycle, a row that names nothing, a row of another
// analysis. Each is refused, naming the analysis, the table and the row; none
// is read over or dropped without a word.
TEST_P(StoredAnalyses, TheReaderRefusesLinksThatDoNotHold) {
  // The statements below write IDs 1 and 2 out, for the analyses as well as for the experiment
  // object and its child.
  ASSERT_EQ(first, 1);
  const qlonglong ownModel =
      db.ExecuteScalar("SELECT min(ModelID) FROM ExpDSMod WHERE AnalysisID = 1").toLongLong();
  const qlonglong otherModel =
      db.ExecuteScalar("SELECT min(ModelID) FROM ExpDSMod WHERE AnalysisID = 2").toLongLong();
  const qlonglong otherObject =
      db.ExecuteScalar("SELECT min(ObjectID) FROM ExpObjects WHERE AnalysisID = 2").toLongLong();
  // A sub-model's Link holds the ID of its parent, so this picks a model of the analysis that has
  // at least one sub-model. The case of a model linked to its own sub-model needs one.
  const qlonglong parentModel =
      db.ExecuteScalar(
            "SELECT min(Link) FROM Models WHERE Link IN (SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 1)")
          .toLongLong();
  const QString own = QString::number(ownModel), other = QString::number(otherModel);
  const QString parent = QString::number(parentModel);
  // A case may need several statements, such as two rows that refer to each other, and its message
  // is a std::string because it contains IDs read from the database.
  struct Case {
    const char* what;
    QStringList spoil;
    std::string message;
  };
  // The cycles differ in where they lie. Linking object 1 to its child 2 leaves the experiment
  // itself inside a loop. Objects 100 and 101 link only to each other, so a walk down from the
  // experiment would never meet them, and they must still be refused.
  const Case cases[] = {
      {"the experiment links to its own child",
       {"UPDATE ExpObjects SET Link = 2 WHERE ObjectID = 1"},
       "ExpObjects.Link: the object with ID = 1 links to itself."},
      {"two objects link to each other, away from the experiment",
       {"INSERT INTO ExpObjects (ObjectID, AnalysisID, Link, Type) VALUES (100, 1, 101, 'X')",
        "INSERT INTO ExpObjects (ObjectID, AnalysisID, Link, Type) VALUES (101, 1, 100, 'X')"},
       "links to itself."},
      {"an object links to no row",
       {"UPDATE ExpObjects SET Link = 999 WHERE ObjectID = 2"},
       "ExpObjects.Link: the object with ID = 2 links to the object with ID = 999, which does not exist."},
      {"an object links into another analysis",
       {QString("UPDATE ExpObjects SET Link = %1 WHERE ObjectID = 2").arg(otherObject)},
       "ExpObjects.Link: the object with ID = 2 links to the object with ID = " +
           std::to_string(otherObject) + " of the analysis with ID = 2, not of this one."},
      {"an object links to nothing",
       {"UPDATE ExpObjects SET Link = NULL WHERE ObjectID = 2"},
       "ExpObjects.Link: the object with ID = 2 is linked to no object"},
      {"a model links to itself",
       {"UPDATE Models SET Link = ModelID WHERE ModelID = " + own},
       "Models.Link: the model with ID = " + own.toStdString() + " links to itself."},
      {"a model links to its own sub-model",
       {"UPDATE Models SET Link = (SELECT max(ModelID) FROM Models WHERE Link = " + parent +
        ") WHERE ModelID = " + parent},
       "Models.Link: the model with ID = " + parent.toStdString() + " links to itself."},
      {"a model of the analysis is a sub-model of another analysis's model",
       {"UPDATE Models SET Link = " + other + " WHERE ModelID = " + own},
       "is a sub-model of the model with ID = " + other.toStdString() +
           ", which is no model of this analysis."},
      {"a data-set row names another analysis's model",
       {"UPDATE ExpDSMod SET ModelID = " + other + " WHERE AnalysisID = 1"},
       "ExpDSMod.ModelID: the model with ID = " + other.toStdString() +
           " of this analysis is also named by the analysis with ID = 2."},
      {"a simulated data set names a model that is not there",
       {"UPDATE Links SET ModelID = 9999"},
       "Model with ID = 9999 of data set \"Simulated decay\" is not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.StartTransaction();
    for (const QString& sql : c.spoil) db.Execute(sql);
    const std::string refusal = Refusal(db, first);
    // Two checks: the refusal must name the analysis that was read, and then the broken link.
    EXPECT_NE(refusal.find("The analysis \"Global\" (ID = 1): "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
    db.Rollback();
  }
  // Both analyses read again once the cases are rolled back, so the refusals came from the damage
  // and not from the fixtures.
  EXPECT_EQ(Refusal(db, first), "");
  EXPECT_EQ(Refusal(db, second), "");
}

// NaN, an infinity or a number beyond a double in any number column of the
// groups, the parameters and the data-set rows is refused with its table and
// column (on the server a column of numbers takes "nan" and "inf" but refuses
// 1e400 itself).
TEST_P(StoredAnalyses, TheReaderRefusesNumbersThatAreNotFinite) {
  // Ends up with 23 columns: five for each of the two tables, and thirteen of ExpDSMod.
  std::vector<std::pair<QString, QString>> columns;
  for (const char* table : {"Groups", "ModParams"})
    for (const char* column : {"Value", "Minimum", "Maximum", "CILeft", "CIRight"})
      columns.emplace_back(table, column);
  for (const char* column : {"CompoundShift", "GFactorSam", "GFactorScat", "ParBMFactor", "PerpBMFactor",
                             "ParShift", "PerpShift", "ParDarkNoise", "PerpDarkNoise", "ParTUBackground",
                             "PerpTUBackground", "ParIrfContrib", "PerpIrfContrib"})
    columns.emplace_back("ExpDSMod", column);
  int refused = 0;
  for (const auto& [table, column] : columns)
    for (const char* value : {"'nan'", "'inf'", "'-Infinity'", "1e400", "'1e400'"}) {
      // 1e400 is tried as a number and as a text, since the two reach the column in different
      // ways. The largest double is about 1.8e308, so neither fits.
      SCOPED_TRACE((table + "." + column + " = " + value).toStdString());
      db.StartTransaction();
      // ModParams hangs on a model and not directly on an analysis, so its update goes to all
      // rows; the first analysis is among them.
      const QString where = table == "ModParams" ? QString() : QStringLiteral(" WHERE AnalysisID = 1");
      try {
        db.Execute(QStringLiteral("UPDATE %1 SET %2 = %3")
                       .arg(table, nv::TDatabase::QuoteIdentifier(column), value) +
                   where);
      } catch (const nv::EDBEngineError&) {
        // Only the server may turn the value away itself. On SQLite a refused update means that
        // the reader was not put to the test.
        EXPECT_TRUE(place.IsServer());
        db.Rollback();
        continue;
      }
      const std::string refusal = Refusal(db, first);
      EXPECT_NE(
          refusal.find("The analysis \"Global\" (ID = 1): " + (table + "." + column).toStdString() + " of "),
          std::string::npos)
          << refusal;
      // The reason must be given too, so a refusal of the right column for another cause does not
      // count.
      EXPECT_NE(refusal.find("which is not a finite number."), std::string::npos) << refusal;
      refused += refusal.empty() ? 0 : 1;
      db.Rollback();
    }
  // Three of the five values must get as far as the reader for each column, 23 * 3 = 69 refusals
  // at least. This keeps the test from passing because the server refused everything.
  EXPECT_GE(refused, static_cast<int>(columns.size()) * 3);
}

// Object and model trees are walked without recursion. A tree deeper than the
// stated limit is refused; one at the limit reads. A chain of 100,000 rows
// overflowed the reader's stack before.
TEST(StoredAnalysisTrees, DeepTreesAreRefusedPastTheStatedDepth) {
  TOneAnalysis one;
  nv::TDatabase& db = one.db;
  const qlonglong id = one.id;
  // Both tops are looked up before a chain is added, while the tables hold the fixture's rows
  // only.
  const qlonglong experiment = db.ExecuteScalar("SELECT min(ObjectID) FROM ExpObjects").toLongLong();
  const qlonglong model = db.ExecuteScalar("SELECT min(ModelID) FROM ExpDSMod").toLongLong();
  // A chain of n rows under the experiment (the first level) or the model.
  const auto chain = [&](const char* table, qlonglong top, int n) {
    // The recursive query yields the numbers 1 to n, so one statement inserts the whole chain,
    // even one of 100,000 rows.
    const QString rows =
        QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %1) ")
            .arg(n);
    // Row n gets the ID 1000000 + n and links to 999999 + n, the row before it: row 3 is 1000003
    // and links to 1000002. Row 1 links to the given top. The high numbers keep clear of the
    // fixture's IDs.
    const QString link = QStringLiteral("CASE WHEN n = 1 THEN %1 ELSE 999999 + n END").arg(top);
    // The tables need separate statements: an object row carries the ID of its analysis, while a
    // model belongs to one only through its links.
    if (qstrcmp(table, "ExpObjects") == 0)
      db.Execute(rows + "INSERT INTO ExpObjects (ObjectID, AnalysisID, Link, Type) SELECT 1000000 + n, ?, " +
                     link + ", 'Chain' FROM c",
                 {id});
    else
      db.Execute(rows + "INSERT INTO Models (ModelID, Link, Name, Type, Class) SELECT 1000000 + n, " + link +
                 ", 'Sub', 'Exponential', 'Submodel' FROM c");
  };
  struct Case {
    const char* table;
    int rows;
    bool reads;
  };
  // The top is level 1 itself, so a chain one row shorter than the limit fills it exactly and one
  // more row goes past it. The chains of 100,000 rows show that the refusal comes without the
  // stack running out first.
  const Case cases[] = {
      {"ExpObjects", nv::kMaxStoredTreeDepth - 1, true},
      {"ExpObjects", nv::kMaxStoredTreeDepth, false},
      {"ExpObjects", 100000, false},
      {"Models", nv::kMaxStoredTreeDepth - 1, true},
      {"Models", nv::kMaxStoredTreeDepth, false},
      {"Models", 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.rows));
    db.StartTransaction();
    chain(c.table, qstrcmp(c.table, "ExpObjects") == 0 ? experiment : model, c.rows);
    const std::string refusal = Refusal(db, id);
    if (c.reads) {
      EXPECT_EQ(refusal, "");
    } else {
      // The refusal names the table whose links are nested and states the limit, so the texts
      // follow kMaxStoredTreeDepth when it changes.
      EXPECT_NE(refusal.find(std::string(c.table) + ".Link: the "), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("nested deeper than " + std::to_string(nv::kMaxStoredTreeDepth) + " levels"),
                std::string::npos)
          << refusal;
    }
    db.Rollback();
  }
  // At the limit the deepest row is read where it lies.
  db.StartTransaction();
  chain("ExpObjects", experiment, nv::kMaxStoredTreeDepth - 1);
  const nv::TStoredAnalysis read = nv::ReadStoredAnalysis(db, id);
  // Follows the last child at each level. That leads into the chain only if the chain's first row
  // comes after the experiment's own children.
  const nv::TStoredObject* deepest = &read.experiment;
  // Starts at 1 because the experiment counts as a level.
  int levels = 1;
  while (!deepest->children.empty()) {
    deepest = &deepest->children.back();
    ++levels;
  }
  EXPECT_EQ(levels, nv::kMaxStoredTreeDepth);
  // The type exists only in the inserted rows, so the walk did end in the chain and not in a
  // branch of the fixture.
  EXPECT_EQ(deepest->type, "Chain");
  db.Rollback();
}

// A column the table lacks is named as missing, not read as an empty or a
// default value.
TEST(StoredAnalysisColumns, AMissingColumnIsNamedAsMissing) {
  TOneAnalysis one;
  nv::TDatabase& db = one.db;
  const qlonglong id = one.id;
  // One column from each of seven tables, numbers and texts, among them some that may be empty in
  // a stored analysis: a missing column must not pass for an empty one.
  for (const char* column : {"Groups.CIRight", "ModParams.Minimum", "ExpDSMod.GFactorSam", "Models.Class",
                             "ExpObjects.Type", "Analysis.Description", "CriteriaProps.Extension"}) {
    SCOPED_TRACE(column);
    const QStringList parts = QString(column).split('.');
    // SQLite undoes changes to the schema as well, so the rollback brings the dropped column back
    // with its values.
    db.StartTransaction();
    db.Execute(QString("ALTER TABLE %1 DROP COLUMN %2").arg(parts[0], parts[1]));
    const std::string refusal = Refusal(db, id);
    EXPECT_NE(refusal.find(std::string("The column ") + column + " is missing"), std::string::npos)
        << refusal;
    db.Rollback();
  }
  // Shows that the columns are back and that the fixture reads by itself.
  EXPECT_EQ(Refusal(db, id), "");
}

// A save that meets a full disk (here: files that may not grow past a limit,
// which the system reports as it reports a full disk) says that the disk is
// full, not that an I/O error happened; nothing of it stays.
TEST(StoredAnalysisWriterDisk, AFullDiskIsReportedAsAFullDisk) {
  nvtest::TempDir dir;
  const QString root = QString::fromStdString(dir.str());
  // Made here, without a limit, so that it is the save which runs out of room and not the creation
  // of the tables.
  nv::CreateAnalysisDatabase(root);
  {
    nv::TDatabase db;
    db.SetDirectory(root);
    db.Open();
  }
  // Limits of 8, 16 and 40 KiB, given in bytes: 40 << 10 is 40960. The three saves go to the same
  // database one after the other.
  for (const rlim_t limit : {rlim_t(8) << 10, rlim_t(16) << 10, rlim_t(40) << 10}) {
    SCOPED_TRACE(limit);
    // The limit and the ignored signal hold for a whole process, so they are set in a child and
    // end with it.
    const int result = nvtest::RunInChildProcess([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit size{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 10;
      try {
        // The connection is opened in the child because an SQLite connection must not be carried
        // over into another process. It lies inside the try, so a failure while opening is judged
        // like one while writing.
        nv::TDatabase db;
        db.SetDirectory(root);
        db.Open();
        TDBInfoNode global;
        nvtest::BuildGlobalAnalysis(global);
        nv::TStoredAnalysisWriter(db).Write(nvtest::StoredFixture(global, kDate));
      } catch (const nv::EDBEngineError& e) {
        // Printed because the parent sees only the number returned; a 20 alone would not tell
        // which error came instead.
        std::fprintf(stderr, "%s (%d)\n", e.what(), e.NativeCode());
        // SQLite keeps the primary code in the low byte and details above it, so the mask makes
        // extended codes comparable. 13 is "database or disk is full". A write error such as 778
        // gives 778 & 0xff = 10, the I/O error, and ends in 20.
        return (e.NativeCode() & 0xff) == 13 && e.Message().contains("database or disk is full") ? 1 : 20;
      }
      return 0;
    });
    // Any other number fails: 0 means that the save went through, 10 that the limit could not be
    // set, 20 that another error was reported.
    EXPECT_EQ(result, 1);
  }
  nv::TDatabase db;
  db.SetDirectory(root);
  db.Open();
  // Checked once after all three attempts, from a process without a limit: not even the first row
  // of a save may stay.
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM Analysis").toInt(), 0);
  EXPECT_EQ(db.ExecuteScalar("PRAGMA integrity_check").toString(), "ok");
}
