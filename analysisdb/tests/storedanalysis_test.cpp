// Stored analyses both ways: replacing one in place, the rows that belong to
// an analysis, their fingerprint, and the typed reader's checks of what it reads.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <stdexcept>
#include <string>

#include "analysisdb/analysisschema.h"
#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysisreader.h"
#include "analysisdb/storedanalysiswriter.h"
#include "analysisdb/tests/support/analysisfixtures.h"
#include "framework/dbinfonode.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/databaseplace.h"

namespace {

using nv::TDBInfoNode;

const QDate kDate(2006, 3, 14);

// Two analyses, the global fixture and the anisotropy fixture, on SQLite and on
// the test server.
struct StoredAnalyses : ::testing::TestWithParam<nvtest::Engine> {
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
    first = writer.Write(nvtest::StoredFixture(global, kDate, "the series"));
    second = writer.Write(nvtest::StoredFixture(anisotropy, kDate));
  }
  int Rows() {
    int rows = 0;
    for (const QString& table : nv::AnalysisDatabaseTableNames())
      rows += db.ExecuteScalar("SELECT count(*) FROM " + table).toInt();
    return rows;
  }

  nvtest::DatabasePlace place{GetParam()};
  nv::TDatabase db;
  TDBInfoNode global, anisotropy;
  qlonglong first = 0, second = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, StoredAnalyses, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(StoredAnalyses, ReplaceKeepsTheAnalysisAndLeavesNoRowOfTheOldVersion) {
  const int rows = Rows();
  const std::uint64_t other = nv::StoredAnalysisFingerprint(db, second);
  const std::uint64_t before = nv::StoredAnalysisFingerprint(db, first);
  ASSERT_NE(before, 0u);
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, first), before);

  nv::TStoredAnalysisWriter writer(db);
  global.SetValue("Name", "Global, again");
  EXPECT_EQ(writer.Replace(first, nvtest::StoredFixture(global, kDate.addDays(1)), before), first);
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(db.ExecuteScalar("SELECT Description FROM Analysis WHERE AnalysisID = ?", {first}).toString(),
            "the series");
  EXPECT_EQ(db.ExecuteScalar("SELECT Name FROM Analysis WHERE AnalysisID = ?", {first}).toString(),
            "Global, again");
  EXPECT_EQ(nv::ReadStoredAnalysis(db, first).dataSets.size(), 3u);
  const std::uint64_t after = nv::StoredAnalysisFingerprint(db, first);
  EXPECT_NE(after, before);
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, second), other);

  // A fingerprint that no longer holds: nothing is written.
  EXPECT_THROW(writer.Replace(first, nvtest::StoredFixture(global, kDate), before),
               nv::EStoredAnalysisChanged);
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, first), after);
  EXPECT_EQ(Rows(), rows);

  // An analysis that is gone is stored as a new one.
  nv::DeleteAnalysisDetails(db, first);
  db.Execute("DELETE FROM Analysis WHERE AnalysisID = ?", {first});
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, first), 0u);
  EXPECT_GT(writer.Replace(first, nvtest::StoredFixture(global, kDate)), second);
  EXPECT_EQ(Rows(), rows);
}

TEST_P(StoredAnalyses, DeletingDetailsTakesExactlyTheAnalysisRows) {
  // What the second analysis holds alone, in a database of its own.
  nvtest::DatabasePlace alone(GetParam());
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
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM " + table).toInt(),
              only.ExecuteScalar("SELECT count(*) FROM " + table).toInt());
  }
  EXPECT_EQ(nv::StoredAnalysisFingerprint(db, second), other);
  EXPECT_NO_THROW(nv::ReadStoredAnalysis(db, second));
}

TEST_P(StoredAnalyses, AChangeToAnyRowOfTheAnalysisChangesItsFingerprint) {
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
  ASSERT_EQ(first, 1);
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    const std::uint64_t before = nv::StoredAnalysisFingerprint(db, first);
    const std::uint64_t other = nv::StoredAnalysisFingerprint(db, second);
    db.Execute(change);
    EXPECT_NE(nv::StoredAnalysisFingerprint(db, first), before);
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
    db.StartTransaction();
    // The server refuses a text in a number column itself; what it takes, the
    // reader must name.
    if (place.IsServer()) {
      try {
        db.Execute(c.spoil);
      } catch (const nv::EDBEngineError&) {
        db.Rollback();
        continue;
      }
    } else {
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
  const nv::TStoredAnalysis a = nv::ReadStoredAnalysis(db, first);
  // An empty field takes the value that changes nothing.
  for (const nv::TStoredDataSet& ds : a.dataSets) {
    EXPECT_EQ(ds.sampleGFactor, 1.0);
    EXPECT_EQ(ds.mainDarkNoise, 0.0);
    EXPECT_EQ(ds.startCriterionAt, ds.startAnalysisAt);
    EXPECT_EQ(ds.binning, 1);
  }
}

}  // namespace
