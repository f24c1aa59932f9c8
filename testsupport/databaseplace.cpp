/*
 * Turns a choice of engine into locations a test can open: the constructor makes a server database
 * for the server engine, both Location overloads end in LocationAs, and the destructor drops that
 * database.
 */
#include "testsupport/databaseplace.h"

#include <QDir>

#include "platform/serveraddress.h"
#include "testsupport/pgserver.h"

namespace nvtest {

DatabasePlace::DatabasePlace(Engine engine, const std::string& user) : engine_(engine), user_(user) {
  if (engine_ == Engine::Server)
    database_ = PgTestServer::Instance().NewDatabase(user).database.toStdString();
}

DatabasePlace::~DatabasePlace() {
  // The name stays empty for SQLite, so such a place does not ask for the server instance here.
  if (database_.empty()) return;
  try {
    PgTestServer::Instance().DropDatabase(database_);
  } catch (const std::exception&) {
    // The server goes with its run; a database left over goes with it.
  }
}

QString DatabasePlace::Location() const { return Location(QString()); }

QString DatabasePlace::Location(const QString& name) const { return LocationAs(name, user_); }

QString DatabasePlace::LocationAs(const QString& name, const std::string& user) const {
  if (engine_ == Engine::Sqlite) {
    if (name.isEmpty()) return QString::fromStdString(dir_.str());
    const QString path = QDir(QString::fromStdString(dir_.str())).filePath(name);
    // An existing folder is no error for mkpath, so asking twice for one name gives the same
    // folder.
    QDir().mkpath(path);
    return path;
  }
  nv::TServerAddress address;
  address.host = QString::fromStdString(PgTestServer::Instance().SocketDir());
  address.database = QString::fromStdString(database_);
  address.user = QString::fromStdString(user.empty() ? PgTestServer::Superuser() : user);
  address.schema = name;
  return address.Text();
}

}  // namespace nvtest
