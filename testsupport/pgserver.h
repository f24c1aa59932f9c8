#pragma once
// A throw-away PostgreSQL server for the tests: a cluster in a temporary folder,
// run by an unprivileged user (the "postgres" user when the tests run as root,
// else the current user), reachable only through a socket in that folder, with
// durability switched off for speed. One server serves a whole test run: the
// ctest fixture "pgserver" starts it (the pgtestserver tool) and names its
// folder in NV_TEST_PGSERVER; a test executable run by hand starts one of its
// own on first use and stops it when it ends.
#include <gtest/gtest.h>

#include <string>

#include "platform/serveraddress.h"
#include "testsupport/tempdir.h"

namespace nvtest {

class PgTestServer {
 public:
  // The server of this run. Fails the calling test (GTest assertion in a fatal
  // failure, via an exception) when no server can be started.
  static PgTestServer& Instance();

  // The folder that holds the server's socket (the host of an address).
  const std::string& SocketDir() const { return socket_dir_; }
  // The server's superuser, which the tests connect as unless told otherwise.
  static const char* Superuser() { return "nvtest"; }
  // Two further users with all rights, for tests of several clients.
  static const char* OtherUsers[2];

  // A new, empty database; the address names it, this server and the user
  // (the superuser when empty).
  nv::TServerAddress NewDatabase(const std::string& user = {});
  void DropDatabase(const std::string& name);
  // Runs a statement as the superuser in a database; throws std::runtime_error.
  void Execute(const std::string& sql, const std::string& database = "postgres");
  // The same on the server that Start recorded in folder, and its socket folder.
  static void ExecuteIn(const std::string& folder, const std::string& sql,
                        const std::string& database = "postgres");
  static std::string SocketDirIn(const std::string& folder);

  // The tool's work: starts a server whose socket folder is written to
  // <folder>/socket (a server left running there is stopped first), or stops it.
  // otherUsers: whether the server gets the two further users (OtherUsers).
  static bool Start(const std::string& folder, std::string* error, bool otherUsers = true);
  static bool Stop(const std::string& folder, std::string* error);
  // Stops the server recorded in folder and keeps its data; Resume starts it
  // again on the same socket (a server that goes away and comes back).
  static bool Pause(const std::string& folder, std::string* error);
  static bool Resume(const std::string& folder, std::string* error);

  ~PgTestServer();

 private:
  PgTestServer() = default;
  std::string socket_dir_;
  std::string own_folder_;  // a server this process started, stopped at its end
  int counter_ = 0;
};

// A server of one test's own (not the run's), which the test may stop and
// start again; stopped and removed with the object. otherUsers: the two
// further users with all rights (PgTestServer::OtherUsers).
class OwnPgServer {
 public:
  explicit OwnPgServer(bool otherUsers = true) {
    std::string error;
    started_ = PgTestServer::Start(folder_.str(), &error, otherUsers);
    EXPECT_TRUE(started_) << error;
  }
  ~OwnPgServer() {
    std::string ignored;
    if (started_) PgTestServer::Stop(folder_.str(), &ignored);
  }
  OwnPgServer(const OwnPgServer&) = delete;
  OwnPgServer& operator=(const OwnPgServer&) = delete;
  bool Started() const { return started_; }
  // Runs a statement as the superuser; throws std::runtime_error.
  void Execute(const std::string& sql, const std::string& database = "postgres") const {
    PgTestServer::ExecuteIn(folder_.str(), sql, database);
  }
  std::string SocketDir() const { return PgTestServer::SocketDirIn(folder_.str()); }
  // The server goes away (a fast shutdown: its clients' connections are cut)
  // and comes back with its data.
  void Stop() const {
    std::string error;
    EXPECT_TRUE(PgTestServer::Pause(folder_.str(), &error)) << error;
  }
  void Start() const {
    std::string error;
    EXPECT_TRUE(PgTestServer::Resume(folder_.str(), &error)) << error;
  }

 private:
  TempDir folder_;
  bool started_ = false;
};

}  // namespace nvtest
