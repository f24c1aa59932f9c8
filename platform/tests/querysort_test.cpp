#include "platform/querysort.h"

#include <gtest/gtest.h>

#include "platform/tests/fixtures/dbfixture.h"
#include "platform/dataset.h"
#include "syslib/liberror.h"
#include "testsupport/recordinghost.h"

namespace {

struct SortCase {
  const char* sql;
  const char* field;
  const char* table;
  bool descending;
  const char* expected;
};

}  // namespace

// Each case runs on SQLite and on the test server.
class SortQueries : public ::testing::TestWithParam<nvtest::Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, SortQueries, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(SortQueries, RewritesTheOrderByClause) {
  nvtest::TestDatabase t(GetParam());
  t.db.Execute(
      QStringLiteral("CREATE TABLE ExtParameters (ParameterID INTEGER PRIMARY KEY, DataSetID INTEGER, "
                     "Name VARCHAR(50), Value REAL)"));
  t.db.Execute(
      QStringLiteral("INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (1, 'b', 2.5), "
                     "(1, 'a', 1.5), (2, 'c', 0.5)"));
  const SortCase cases[] = {
      {"SELECT * FROM Samples", "Sample", "", true, "SELECT * FROM Samples ORDER BY \"Sample\" DESC"},
      {"SELECT * FROM Samples ORDER BY SampleID", "sample", "", false,
       "SELECT * FROM Samples ORDER BY \"Sample\""},
      {"SELECT ParameterID, Value FROM ExtParameters ORDER BY ParameterID", "Value", "", false,
       "SELECT ParameterID, Value FROM ExtParameters ORDER BY \"ExtParameters\".\"Value\""},
      {"  SELECT * FROM ExtParameters WHERE DataSetID = 1 ORDER BY Name DESC  ", "Value", "extparameters",
       true, "SELECT * FROM ExtParameters WHERE DataSetID = 1 ORDER BY \"ExtParameters\".\"Value\" DESC"},
  };
  for (const SortCase& c : cases) {
    nv::TQuery q;
    q.SetDatabase(&t.db);
    q.SetSQL(QString::fromUtf8(c.sql));
    q.Open();
    nv::SortQueries(&q, QString::fromUtf8(c.field), QString::fromUtf8(c.table), c.descending);
    EXPECT_EQ(nv::LibErrorCode, 0) << nv::LibErrorArgument;
    EXPECT_EQ(q.SQL(), QString::fromUtf8(c.expected));
    EXPECT_TRUE(q.Active());
  }
}

TEST_P(SortQueries, ReturnsToTheSameRecord) {
  nvtest::TestDatabase t(GetParam());
  nv::TQuery q;
  q.SetDatabase(&t.db);
  q.SetSQL(QStringLiteral("SELECT DataSetID, Name FROM DataSets"));
  q.Open();
  q.Locate(QStringLiteral("Name"), QStringLiteral("beta"));
  nv::SortQueries(&q, QStringLiteral("Name"), QString(), true);
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("beta"));
  EXPECT_EQ(q.RecNo(), 2);  // delta, beta, Gamma, Alpha
}

TEST_P(SortQueries, RefusedFieldsAndFailuresKeepThePreviousStatement) {
  nvtest::TestDatabase t(GetParam());
  nv::TQuery q;
  q.SetDatabase(&t.db);
  const QString sql = QStringLiteral("SELECT SampleID, Sample FROM Samples ORDER BY SampleID");
  q.SetSQL(sql);
  q.Open();
  q.Next();
  struct Refused {
    const char* field;
    const char* table;
  };
  const Refused refused[] = {
      {"Sample; DROP TABLE Samples", ""},
      {"Nope", ""},
      {"Value", "Samples; DROP TABLE Samples"},
      {"Value", "Samples"},  // no column Value there
  };
  for (const Refused& r : refused) {
    nv::SortQueries(&q, QString::fromUtf8(r.field), QString::fromUtf8(r.table), false);
    EXPECT_EQ(nv::LibErrorCode, 140) << r.field;
    EXPECT_EQ(nv::LibErrorRoutine, "SortQueries");
    EXPECT_EQ(q.SQL(), sql);
    EXPECT_EQ(q.RecNo(), 2);
  }
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Samples")).toInt(), 8);

  // A statement that then fails to open: the previous one is reopened.
  nv::TQuery grouped;
  grouped.SetDatabase(&t.db);
  const QString g = QStringLiteral("SELECT Name, count(*) AS N FROM Parameters GROUP BY Name ORDER BY Name");
  grouped.SetSQL(g);
  grouped.Open();
  t.db.Execute(QStringLiteral("ALTER TABLE Parameters RENAME COLUMN Name TO Title"));
  nv::SortQueries(&grouped, QStringLiteral("N"), QString(), false);
  EXPECT_EQ(nv::LibErrorCode, 140);
  EXPECT_EQ(grouped.SQL(), g);

  // A statement without "SELECT " is left alone with the state at 1.
  nv::TQuery other;
  other.SetDatabase(&t.db);
  other.SetSQL(QStringLiteral("select * from Samples"));
  other.Open();
  nv::SortQueries(&other, QStringLiteral("Sample"), QString(), false);
  EXPECT_EQ(nv::LibErrorCode, 1);
  EXPECT_EQ(other.SQL(), QStringLiteral("select * from Samples"));
}

TEST(CheckBDEResult, ShowsTheEngineErrorWithItsContext) {
  nvtest::RecordingHost host;
  EXPECT_EQ(nv::CheckBDEResult(0), 0);
  EXPECT_TRUE(host.boxes.empty());

  nvtest::TestDatabase t;
  int code = 0;
  try {
    t.db.Execute(QStringLiteral("DELETE FROM DataSets"));
  } catch (const nv::EDBEngineError& e) {
    code = e.ErrorCode();
  }
  ASSERT_EQ(code, nv::ecMasterHasDetails);
  EXPECT_EQ(nv::CheckBDEResult(code), code);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "BDE Error");
  EXPECT_EQ(host.boxes[0].kind, nv::mkWarning);
  EXPECT_EQ(host.boxes[0].text, "  ERROR FOREIGN KEY constraint failed\r\n    DELETE FROM DataSets");

  EXPECT_EQ(nv::CheckBDEResult(nv::ecTableBusy), nv::ecTableBusy);
  EXPECT_EQ(host.boxes.back().text, "  ERROR Table is busy.");
}
