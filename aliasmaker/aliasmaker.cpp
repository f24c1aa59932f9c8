#include "aliasmaker/aliasmaker.h"

#include <sqlite3.h>

#include <QDir>
#include <QString>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/aliasfile.h"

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

std::string AliasFileMessage(const QString& file, const char* task, const std::string& reason) {
  return "Can not modify " + file.toStdString() +
         ". Please give the installer write access to this file and " + task + " Reason: " + reason;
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

std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

struct TFieldValue {
  uint16_t field;
  const char* value;
};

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
  TConnection db;
  if (!db.Open(QDir(directory).filePath(QStringLiteral("database.sqlite")).toStdString())) return false;

  std::string wanted = table;
  if (wanted.size() > 3 && EqualNoCase(wanted.substr(wanted.size() - 3), ".DB"))
    wanted.resize(wanted.size() - 3);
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
  for (const TFieldValue& v : values) {
    if (v.field < 1 || v.field > columns.size() || !v.value) {
      ReportEngineError("Invalid field number " + std::to_string(v.field) + " of table " + *tableName + ".");
      if (required) return false;
      continue;
    }
    assignments += (assignments.empty() ? "" : ", ") + QuoteIdentifier(columns[v.field - 1]) + " = ?";
    params.push_back(v.value);
  }
  if (assignments.empty()) {
    ReportEngineError("No field of table " + *tableName + " was written.");
    return false;
  }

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
  nv::TAliasFile aliases;
  try {
    if (!name || !directory) throw nv::EAliasError(QStringLiteral("No alias name or directory."));
    aliases.SetAlias(QString::fromUtf8(name), QString::fromUtf8(directory), nv::TAliasScope::Machine);
    return 1;
  } catch (const nv::EAliasError& e) {
    Report(kInitCaption,
           AliasFileMessage(aliases.MachineFile(), "set the database aliases manually.", e.what()));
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
    Report(kInitCaption,
           AliasFileMessage(
               file, "set the network directory to the directory where the program is installed.", e.what()));
  }
  return 0;
}

}  // extern "C"
