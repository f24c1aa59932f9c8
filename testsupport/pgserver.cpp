/*
 * Runs a throwaway PostgreSQL server for tests by calling the installed server programs as child
 * processes. Start creates the server in a new folder under /tmp and records that path in a small
 * file in the caller's folder; Stop, Pause, Resume and ExecuteIn find the server through this
 * record. Instance reuses a server named by the environment or starts its own, which the
 * destructor removes. SQL goes through TConnection over the Unix socket in the server's folder.
 */
#include "testsupport/pgserver.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nvtest {

const char* PgTestServer::OtherUsers[2] = {"alice", "bob"};

namespace {

const char kSocketFile[] = "socket";

// initdb and the server refuse to run as root, hence the switch of user in Run.
bool AsRoot() { return geteuid() == 0; }

// The newest installed server's programs (Debian keeps each version apart).
std::string BinDir() {
  glob_t found{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0) {
    int bestVersion = -1;
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string path = found.gl_pathv[i];
      // atoi stops at the slash, so "16/bin/pg_ctl" gives 16. Comparing numbers ranks 10 above 9,
      // which the sorted paths would not.
      const int version = std::atoi(path.c_str() + std::string("/usr/lib/postgresql/").size());
      if (version > bestVersion) {
        bestVersion = version;
        best = std::filesystem::path(path).parent_path().string();
      }
    }
  }
  globfree(&found);
  return best;
}

// Runs a program (as the server's user when we are root) and waits for it;
// its output goes to *output.
int Run(std::vector<std::string> argv, std::string* output) {
  if (AsRoot()) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // The server's programs run from a folder every user may enter.
    if (chdir("/") != 0) _exit(126);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails; _exit keeps the child from running the parent's exit handlers.
    _exit(127);
  }
  // While the parent holds the write end, read never reports the end of the output. The pipe is
  // drained before waitpid, because a child that fills it would block.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    if (output) output->append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives an empty string when there is no record, which the callers take as no server.
std::string ReadSocketDir(const std::string& folder) {
  std::ifstream in(folder + "/" + kSocketFile);
  std::string dir;
  std::getline(in, dir);
  return dir;
}

// The server's settings: a socket in its folder only, durability off.
std::string ServerOptions(const std::string& dir) {
  // Command-line settings are not stored in the data folder, so Resume has to pass the same ones
  // as Start.
  return "-k " + dir +
         " -c listen_addresses='' -c fsync=off -c full_page_writes=off"
         " -c synchronous_commit=off -c max_connections=400";
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A failed connection shows up in Execute, not in the constructor; PQfinish is due in both cases.
struct TConnection {
  PGconn* conn;
  explicit TConnection(const std::string& socketDir, const std::string& database) {
    const char* keys[] = {"host", "dbname", "user", nullptr};
    const char* values[] = {socketDir.c_str(), database.c_str(), PgTestServer::Superuser(), nullptr};
    conn = PQconnectdbParams(keys, values, 0);
  }
  ~TConnection() { PQfinish(conn); }
  void Execute(const std::string& sql) {
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
    PGresult* r = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    // Copied before PQclear, which frees the text it points to.
    const std::string message = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(sql + ": " + message);
  }
};

}  // namespace

bool PgTestServer::Start(const std::string& folder, std::string* error, bool otherUsers) {
  std::filesystem::create_directories(folder);
  std::string ignored;
  Stop(folder, &ignored);
  const std::string bin = BinDir();
  if (bin.empty()) return Fail(error, "No PostgreSQL server is installed (Debian package postgresql).");
  // A Unix socket path is limited to about a hundred bytes; this folder stays short however deep
  // the caller's folder lies.
  char pattern[] = "/tmp/nvpg-XXXXXX";
  if (!mkdtemp(pattern)) return Fail(error, "Cannot make a temporary folder for the test server.");
  const std::string dir = pattern;
  // The programs run as postgres from here on and could not write to a folder owned by root.
  if (AsRoot()) {
    const passwd* user = getpwnam("postgres");
    if (!user) return Fail(error, "The user 'postgres' is missing (Debian package postgresql makes it).");
    if (chown(dir.c_str(), user->pw_uid, user->pw_gid) != 0)
      return Fail(error, "Cannot give the test server's folder to the user 'postgres'.");
  }
  chmod(dir.c_str(), 0700);
  std::string output;
  if (Run({bin + "/initdb", "-D", dir + "/data", "-A", "trust", "-U", Superuser(), "-E", "UTF8",
           "--locale=C.UTF-8", "--no-sync"},
          &output) != 0)
    return Fail(error, "initdb failed: " + output);
  // The server outlives pg_ctl. With -l it writes to the log instead of holding Run's pipe open,
  // which would keep the read loop waiting. With -w the call returns once the server is up.
  if (Run({bin + "/pg_ctl", "-D", dir + "/data", "-l", dir + "/log", "-w", "-t", "120", "-o",
           ServerOptions(dir), "start"},
          &output) != 0)
    return Fail(error, "pg_ctl start failed: " + output);
  try {
    TConnection admin(dir, "postgres");
    if (otherUsers)
      for (const char* user : OtherUsers)
        admin.Execute(std::string("CREATE ROLE ") + user + " LOGIN SUPERUSER");
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
  // Written last, so the folder names no server until the start has succeeded.
  std::ofstream(folder + "/" + kSocketFile) << dir << "\n";
  return true;
}

bool PgTestServer::Stop(const std::string& folder, std::string* error) {
  const std::string dir = ReadSocketDir(folder);
  if (dir.empty()) return Fail(error, "No test server is recorded in " + folder + ".");
  std::string output;
  // A paused server has no pid file, so its folder is removed without calling pg_ctl. Fast mode
  // disconnects clients instead of waiting for them.
  if (std::filesystem::exists(dir + "/data/postmaster.pid"))
    Run({BinDir() + "/pg_ctl", "-D", dir + "/data", "-m", "fast", "-w", "stop"}, &output);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::remove(folder + "/" + kSocketFile, ignored);
  return true;
}

// Keeps the data and the record, so Resume brings back the same databases at the same socket path.
bool PgTestServer::Pause(const std::string& folder, std::string* error) {
  const std::string dir = ReadSocketDir(folder);
  if (dir.empty()) return Fail(error, "No test server is recorded in " + folder + ".");
  std::string output;
  if (Run({BinDir() + "/pg_ctl", "-D", dir + "/data", "-m", "fast", "-w", "stop"}, &output) != 0)
    return Fail(error, "pg_ctl stop failed: " + output);
  return true;
}

bool PgTestServer::Resume(const std::string& folder, std::string* error) {
  const std::string dir = ReadSocketDir(folder);
  if (dir.empty()) return Fail(error, "No test server is recorded in " + folder + ".");
  std::string output;
  if (Run({BinDir() + "/pg_ctl", "-D", dir + "/data", "-l", dir + "/log", "-w", "-t", "120", "-o",
           ServerOptions(dir), "start"},
          &output) != 0)
    return Fail(error, "pg_ctl start failed: " + output);
  return true;
}

PgTestServer& PgTestServer::Instance() {
  static PgTestServer server;
  if (!server.socket_dir_.empty()) return server;
  if (const char* folder = std::getenv("NV_TEST_PGSERVER")) {
    const std::string dir = ReadSocketDir(folder);
    // The socket file is missing while a server is paused or gone; a server is then started here
    // instead.
    if (!dir.empty() && std::filesystem::exists(dir + "/.s.PGSQL.5432")) {
      server.socket_dir_ = dir;
      return server;
    }
  }
  char pattern[] = "/tmp/nvpgown-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("Cannot make a folder for the test server.");
  std::string error;
  if (!Start(pattern, &error)) throw std::runtime_error(error);
  // Marks the server as ours. It stays empty for a reused one, which the destructor therefore
  // leaves running.
  server.own_folder_ = pattern;
  server.socket_dir_ = ReadSocketDir(pattern);
  return server;
}

PgTestServer::~PgTestServer() {
  if (own_folder_.empty()) return;
  std::string ignored;
  Stop(own_folder_, &ignored);
  std::error_code ec;
  std::filesystem::remove_all(own_folder_, ec);
}

void PgTestServer::Execute(const std::string& sql, const std::string& database) {
  // The temporary connection closes when the statement ends, even on an exception, so session
  // settings and temporary tables do not reach the next call.
  TConnection(socket_dir_, database).Execute(sql);
}

void PgTestServer::ExecuteIn(const std::string& folder, const std::string& sql, const std::string& database) {
  TConnection(ReadSocketDir(folder), database).Execute(sql);
}

std::string PgTestServer::SocketDirIn(const std::string& folder) { return ReadSocketDir(folder); }

nv::TServerAddress PgTestServer::NewDatabase(const std::string& user) {
  // The process id separates test processes that share a server, the counter the databases within
  // one: nvt_4711_1, then nvt_4711_2.
  const std::string name = "nvt_" + std::to_string(getpid()) + "_" + std::to_string(++counter_);
  Execute("CREATE DATABASE " + name);
  nv::TServerAddress address;
  address.host = QString::fromStdString(socket_dir_);
  address.database = QString::fromStdString(name);
  address.user = QString::fromLatin1(user.empty() ? Superuser() : user.c_str());
  return address;
}

void PgTestServer::DropDatabase(const std::string& name) {
  // FORCE ends sessions still connected to the database, which would otherwise make the drop fail.
  Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace nvtest
