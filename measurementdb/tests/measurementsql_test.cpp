/*
 * Runs the schema statements on a fresh SQLite file inside one transaction, compares the number of
 * tables with the declared list, then inserts linked rows to show that the keys are enforced.
 */
#include "measurementdb/measurementsql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testsupport/tempdir.h"

namespace {

// The plain statements build the schema through the SQLite C library alone, as
// code without Qt does.
TEST(MeasurementSql, BuildsTheSchemaWithoutQt) {
  nvtest::TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "database.sqlite").string().c_str(), &db), SQLITE_OK);
  auto run = [db](const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  };
  ASSERT_EQ(run("PRAGMA foreign_keys = ON; BEGIN"), SQLITE_OK);
  for (const std::string& statement : nv::MeasurementSchemaStatements())
    ASSERT_EQ(run(statement), SQLITE_OK) << statement << ": " << sqlite3_errmsg(db);
  ASSERT_EQ(run("COMMIT"), SQLITE_OK);

  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(
                db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // The query leaves out SQLite's internal tables, which the declared list does not count.
  EXPECT_EQ(sqlite3_column_int(q, 0), static_cast<int>(nv::MeasurementTables().size()));
  sqlite3_finalize(q);

  // The tables are empty, so both new rows get key 1, which the Relation row refers to.
  ASSERT_EQ(run("INSERT INTO DataSets (TimeStep, Dimension) VALUES (1, 2);"
                "INSERT INTO Observations (FileName) VALUES ('f');"
                "INSERT INTO Relation VALUES (1, 1)"),
            SQLITE_OK);
  EXPECT_NE(run("INSERT INTO Relation VALUES (1, 1)"), SQLITE_OK);
  EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_NE(run("DELETE FROM Observations"), SQLITE_OK);
  // ON DELETE RESTRICT refuses at once, with the code of a trigger refusal.
  EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_CONSTRAINT_TRIGGER);
  sqlite3_close(db);
}

}  // namespace
