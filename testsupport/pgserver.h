#pragma once
// A throw-away PostgreSQL server for the tests: a cluster in a temporary folder,
// run by an unprivileged user (the "postgres" user when the tests run as root,
// else the current user), reachable only through a socket in that folder, with
// durability switched off for speed. One server serves a whole test run: the
// ctest fixture "pgserver" starts it (the pgtestserver tool) and names its
// folder in NV_TEST_PGSERVER; a test executable run by hand starts one of its
// own on first use and stops it when it ends.
#include <string>

#include "platform/serveraddress.h"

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

}  // namespace nvtest
