#pragma once
// Where a test makes its databases, for tests that run against both engines
// as a fixture parameter: temporary folders for SQLite, or a fresh database on
// the test run's PostgreSQL server (see pgserver.h).
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "testsupport/tempdir.h"

namespace nvtest {

enum class Engine { Sqlite, Server };

// The engines as a test parameter, and their names in test names.
inline auto BothEngines() { return ::testing::Values(Engine::Sqlite, Engine::Server); }
inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::Sqlite ? "Sqlite" : "Server";
}

// A place for the databases of one test: a temporary folder, or one database
// on the test server (dropped when the place goes). Location(name) is the place
// of one database in it, given as a directory or a server address wherever the
// layer takes either: a sub-folder made for SQLite, a schema of that name on the
// server (so the databases of one place can be read together, as one server
// database's schemas are).
class DatabasePlace {
 public:
  // user: the server user the addresses name (the test superuser when empty).
  explicit DatabasePlace(Engine engine, const std::string& user = {});
  ~DatabasePlace();
  DatabasePlace(const DatabasePlace&) = delete;
  DatabasePlace& operator=(const DatabasePlace&) = delete;

  Engine engine() const { return engine_; }
  bool IsServer() const { return engine_ == Engine::Server; }
  // The place of the database itself (the folder, the "public" schema).
  QString Location() const;
  QString Location(const QString& name) const;
  // The same place as another server user sees it (SQLite: the same folder).
  QString LocationAs(const QString& name, const std::string& user) const;
  // A temporary folder for the test's other files.
  const TempDir& Dir() const { return dir_; }

 private:
  Engine engine_;
  TempDir dir_;
  std::string database_;
  std::string user_;
};

}  // namespace nvtest
