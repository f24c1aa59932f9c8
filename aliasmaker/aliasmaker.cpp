#include "aliasmaker/aliasmaker.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDir>
#include <QString>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/aliasfile.h"
#include "platform/serveraddress.h"

namespace {

const char kInitCaption[] = "BDE Initialization Error";
const char kEngineCaption[] = "BDE Error";

// An installer has no window: each message is one line on standard error. A
// control character from a name or an engine text is written as \xNN, so an
// installer reading line by line gets the whole message.
void Report(const char* caption, const std::string& text) {
  const QString line = nv::TAliasFile::PrintableText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  std::fprintf(stderr, "%s: %s\n", caption, line.toUtf8().constData());
  std::fflush(stderr);
}

void ReportEngineError(const std::string& text) { Report(kEngineCaption, "  ERROR " + text); }

// A failure to change the alias file: only when the file could not be read,
// locked or written does the message speak of access rights; a refusal of what
// was given says what is wrong with it.
void ReportAliasError(const nv::EAliasError& e, const QString& file, const char* task) {
  if (!e.Access()) {
    Report(kInitCaption, e.what());
    return;
  }
  Report(kInitCaption, "Can not modify " + file.toStdString() +
                           ". Please give the installer write access to this file and " + task +
                           " Reason: " + e.what());
}

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// One connection to an existing database, as every connection of the suite is
// set up: foreign keys on, a busy timeout. Errors are reported as engine errors.
class TConnection {
 public:
  ~TConnection() { sqlite3_close(db_); }

  bool Open(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return Fail();
    sqlite3_busy_timeout(db_, 5000);
    return Execute("PRAGMA foreign_keys = ON");
  }

  bool Execute(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Fail();
  }

  // Ends a failed transaction; there is nothing more to report.
  void Rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  // Runs a statement with text parameters; `row` receives the first column of each row.
  bool Query(const std::string& sql, const std::vector<std::string>& params,
             const std::function<void(sqlite3_stmt*)>& row = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return Fail();
    for (size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
      if (row) row(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || Fail();
  }

 private:
  bool Fail() {
    ReportEngineError(db_ ? sqlite3_errmsg(db_) : "Out of memory.");
    return false;
  }

  sqlite3* db_ = nullptr;
};

// A connection to a database on a server, reporting as TConnection does. The
// password comes from the user's password file, which the client library reads.
class TServerConnection {
 public:
  ~TServerConnection() { PQfinish(conn_); }

  bool Open(const nv::TServerAddress& a) {
    const QByteArray host = a.host.toUtf8(), port = a.port > 0 ? QByteArray::number(a.port) : QByteArray();
    const QByteArray db = a.database.toUtf8(), user = a.user.toUtf8(), ssl = a.sslmode.toUtf8();
    std::vector<const char*> keys{"dbname", "connect_timeout"}, values{db.constData(), "10"};
    const auto add = [&](const char* key, const QByteArray& value) {
      if (value.isEmpty()) return;
      keys.push_back(key);
      values.push_back(value.constData());
    };
    add("host", host);
    add("port", port);
    add("user", user);
    add("sslmode", ssl);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(conn_) != CONNECTION_OK) return Fail(nullptr);
    return Query("SELECT set_config('search_path', $1, false)", {'"' + a.Schema().toStdString() + '"'});
  }

  bool Query(const std::string& sql, const std::vector<std::string>& params,
             std::vector<std::vector<std::string>>* rows = nullptr) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return Fail(r);
    for (int i = 0; rows && i < PQntuples(r); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < PQnfields(r); ++c) row.emplace_back(PQgetvalue(r, i, c));
      rows->push_back(row);
    }
    PQclear(r);
    return true;
  }

 private:
  bool Fail(PGresult* r) {
    std::string text = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (r) PQclear(r);
    ReportEngineError(text);
    return false;
  }

  PGconn* conn_ = nullptr;
};

std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

struct TFieldValue {
  uint16_t field;
  const char* value;
};

std::string TableWithoutExtension(const char* table) {
  std::string wanted = table;
  if (wanted.size() > 3 && EqualNoCase(wanted.substr(wanted.size() - 3), ".DB"))
    wanted.resize(wanted.size() - 3);
  return wanted;
}

// The assignments of the values that name a column (1-based); false when a
// refused field of `required` ends the call or no field is left.
bool Assignments(const std::vector<std::string>& columns, const std::string& table,
                 const std::vector<TFieldValue>& values, bool required, bool numbered,
                 std::string* assignments, std::vector<std::string>* params) {
  for (const TFieldValue& v : values) {
    const bool inTable = v.field >= 1 && v.field <= columns.size();
    if (!inTable || !v.value) {
      ReportEngineError(inTable
                            ? "No value given for field " + std::to_string(v.field) + " (" +
                                  columns[v.field - 1] + ") of table " + table + "."
                            : "Invalid field number " + std::to_string(v.field) + " of table " + table + ".");
      if (required) return false;
      continue;
    }
    *assignments += (assignments->empty() ? "" : ", ") + QuoteIdentifier(columns[v.field - 1]) +
                    (numbered ? " = $" + std::to_string(params->size() + 1) : std::string(" = ?"));
    params->push_back(v.value);
  }
  if (assignments->empty()) {
    ReportEngineError("No field of table " + table + " was written.");
    return false;
  }
  return true;
}

// SetFirstRecord on a server: the row with the lowest key (or the first row the
// table holds when it has no one-column key), changed in one transaction.
bool SetServerFirstRecord(const QString& location, const char* table, const std::vector<TFieldValue>& values,
                          bool required) {
  nv::TServerAddress address;
  QString reason;
  if (!nv::TServerAddress::Parse(location, &address, &reason)) {
    ReportEngineError(reason.toStdString());
    return false;
  }
  TServerConnection db;
  if (!db.Open(address)) return false;
  const std::string wanted = TableWithoutExtension(table);
  std::vector<std::vector<std::string>> tables;
  if (!db.Query("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "WHERE n.nspname = current_schema() AND c.relkind = 'r' ORDER BY c.relname",
                {}, &tables))
    return false;
  std::optional<std::string> tableName;
  for (const auto& row : tables)
    if (!tableName && EqualNoCase(row[0], wanted)) tableName = row[0];
  if (!tableName) {
    ReportEngineError(std::string("Table does not exist: ") + table);
    return false;
  }
  const std::string quoted = QuoteIdentifier(*tableName);
  std::vector<std::vector<std::string>> columns, keys;
  if (!db.Query("SELECT attname FROM pg_attribute WHERE attrelid = CAST($1 AS regclass) AND attnum > 0 "
                "AND NOT attisdropped ORDER BY attnum",
                {quoted}, &columns) ||
      !db.Query("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND "
                "a.attnum = ANY (CAST(i.indkey AS int2[])) WHERE i.indrelid = CAST($1 AS regclass) AND "
                "i.indisprimary",
                {quoted}, &keys))
    return false;
  std::vector<std::string> names;
  for (const auto& row : columns) names.push_back(row[0]);
  std::string assignments;
  std::vector<std::string> params;
  if (!Assignments(names, *tableName, values, required, true, &assignments, &params)) return false;
  const std::string order = keys.size() == 1 ? QuoteIdentifier(keys[0][0]) : "ctid";
  if (!db.Query("BEGIN", {})) return false;
  std::vector<std::vector<std::string>> first;
  bool ok = db.Query(
      "SELECT CAST(ctid AS text) FROM " + quoted + " ORDER BY " + order + " LIMIT 1 FOR UPDATE", {}, &first);
  if (ok && first.empty()) {
    ReportEngineError("At end of table " + *tableName + ".");
    ok = false;
  }
  if (ok) {
    params.push_back(first[0][0]);
    ok = db.Query("UPDATE " + quoted + " SET " + assignments + " WHERE ctid = CAST($" +
                      std::to_string(params.size()) + " AS tid)",
                  params);
  }
  ok = ok && db.Query("COMMIT", {});
  if (!ok) db.Query("ROLLBACK", {});
  return ok;
}

// Writes the values into the first record of the table. A refused field of
// `required` ends the call with 0; the others are reported and left out, and the
// record is still written (the update gives the result). When every field is
// refused nothing is written, and that is a failure, not a success.
bool SetFirstRecord(const char* database, const char* table, const std::vector<TFieldValue>& values,
                    bool required) {
  if (!database || !table) {
    ReportEngineError("No database or table name.");
    return false;
  }
  const QString directory = nv::TAliasFile().Path(QString::fromUtf8(database));
  if (directory.isEmpty()) {
    ReportEngineError(std::string("Unknown database: ") + database);
    return false;
  }
  if (nv::TServerAddress::IsServerText(directory))
    return SetServerFirstRecord(directory, table, values, required);
  TConnection db;
  if (!db.Open(QDir(directory).filePath(QStringLiteral("database.sqlite")).toStdString())) return false;

  const std::string wanted = TableWithoutExtension(table);
  std::optional<std::string> tableName;
  if (!db.Query(
          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
          {}, [&](sqlite3_stmt* s) {
            if (!tableName && EqualNoCase(Text(s, 0), wanted)) tableName = Text(s, 0);
          }))
    return false;
  if (!tableName) {
    ReportEngineError(std::string("Table does not exist: ") + table);
    return false;
  }
  std::vector<std::string> columns;
  if (!db.Query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {*tableName},
                [&](sqlite3_stmt* s) { columns.push_back(Text(s, 0)); }))
    return false;

  std::string assignments;
  std::vector<std::string> params;
  if (!Assignments(columns, *tableName, values, required, false, &assignments, &params)) return false;

  if (!db.Execute("BEGIN IMMEDIATE")) return false;
  std::optional<std::string> rowid;
  bool ok = db.Query("SELECT rowid FROM " + QuoteIdentifier(*tableName) + " ORDER BY rowid LIMIT 1", {},
                     [&](sqlite3_stmt* s) { rowid = Text(s, 0); });
  if (ok && !rowid) {
    ReportEngineError("At end of table " + *tableName + ".");
    ok = false;
  }
  if (ok) {
    params.push_back(*rowid);
    ok = db.Query("UPDATE " + QuoteIdentifier(*tableName) + " SET " + assignments + " WHERE rowid = ?",
                  params);
  }
  ok = ok && db.Execute("COMMIT");
  if (!ok) db.Rollback();
  return ok;
}

}  // namespace

extern "C" {

unsigned char CheckBDEInstalled() {
  sqlite3* db = nullptr;
  const bool ok =
      sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok ? 1 : 0;
}

unsigned char AddAlias(const char* name, const char* directory) {
  return AddAliasOfKind(name, "SQLITE", directory);
}

unsigned char AddAliasOfKind(const char* name, const char* kind, const char* location) {
  nv::TAliasFile aliases;
  try {
    if (!name || !kind || !location)
      throw nv::EAliasError(QStringLiteral("No alias name, kind or location."));
    const QString text = QString::fromUtf8(location);
    const QString kindName = QString::fromUtf8(kind);
    const bool server = nv::TServerAddress::IsServerText(text);
    if (kindName.compare(QLatin1String("SQLITE"), Qt::CaseInsensitive) == 0) {
      if (server)
        throw nv::EAliasError(QStringLiteral("A SQLite alias names a directory, not the server address %1.")
                                  .arg(nv::TAliasFile::PrintableText(text)));
    } else if (kindName.compare(QLatin1String("POSTGRESQL"), Qt::CaseInsensitive) == 0) {
      QString reason;
      if (!nv::TServerAddress::Parse(text, nullptr, &reason))
        throw nv::EAliasError(QStringLiteral("Invalid server address: ") + reason);
    } else {
      throw nv::EAliasError(QStringLiteral("Unknown alias kind '%1' (SQLITE or POSTGRESQL).")
                                .arg(nv::TAliasFile::PrintableText(kindName)));
    }
    aliases.SetAlias(QString::fromUtf8(name), text, nv::TAliasScope::Machine);
    return 1;
  } catch (const nv::EAliasError& e) {
    ReportAliasError(e, aliases.MachineFile(), "set the database aliases manually.");
    return 0;
  }
}

unsigned char SetFieldValue(const char* database, const char* table, uint16_t field, const char* value) {
  return SetFirstRecord(database, table, {{field, value}}, true) ? 1 : 0;
}

unsigned char SetFieldsValues(const char* database, const char* table, uint16_t field1, const char* value1,
                              uint16_t field2, const char* value2) {
  return SetFirstRecord(database, table, {{field1, value1}, {field2, value2}}, false) ? 1 : 0;
}

unsigned char SetNormalAndBlobFieldValues(const char* database, const char* table, uint16_t field,
                                          const char* value, uint16_t blobField, const char* text) {
  return SetFirstRecord(database, table, {{field, value}, {blobField, text}}, false) ? 1 : 0;
}

unsigned char SetNETDIR(const char* folder, const char* networkDirectory) {
  const QString file = QDir(QString::fromUtf8(folder ? folder : "")).filePath(QStringLiteral("aliases.conf"));
  try {
    if (!folder || !networkDirectory)
      throw nv::EAliasError(QStringLiteral("No folder or network directory."));
    nv::TAliasFile(QString(), file)
        .SetNetworkDirectory(QString::fromUtf8(networkDirectory), nv::TAliasScope::Machine);
  } catch (const nv::EAliasError& e) {
    ReportAliasError(e, file, "set the network directory to the directory where the program is installed.");
  }
  return 0;
}

}  // extern "C"
