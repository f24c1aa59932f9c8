#pragma once
// Test fixture of a database made in a temporary folder and left open (for Qt
// tests that link the database layer).
#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/databaseplace.h"
#include "testsupport/tempdir.h"

namespace nvtest {

class DatabaseFixture : public ::testing::Test {
 protected:
  // create makes the database in the folder (or at the server address) it is given.
  explicit DatabaseFixture(const std::function<void(const QString& directory)>& create,
                           Engine engine = Engine::Sqlite)
      : place(engine) {
    create(Dir());
    db.SetDirectory(Dir());
    db.Open();
  }

  QString Dir() const { return place.Location(); }
  bool IsServer() const { return place.IsServer(); }

  // The engine code of a refused statement; 0 when it runs. `native` gets the
  // SQLite extended result code.
  int Refusal(const QString& sql, int* native = nullptr) {
    try {
      db.Execute(sql);
      return 0;
    } catch (const nv::EDBEngineError& e) {
      if (native) *native = e.NativeCode();
      return e.ErrorCode();
    }
  }

  // Runs an insert and returns the new row's id.
  qlonglong Insert(const QString& sql) {
    db.Execute(sql);
    return db.ExecuteScalar("SELECT last_insert_rowid()").toLongLong();
  }

  DatabasePlace place;
  const TempDir& dir = place.Dir();
  nv::TDatabase db;
};

}  // namespace nvtest
