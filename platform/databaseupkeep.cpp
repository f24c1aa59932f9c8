/*
 * Runs the upkeep statements of a database through TDatabase: compacting it, emptying listed
 * tables, and checking it around an index rebuild. Failures leave as EDBEngineError for the caller
 * to present. Emptying is one transaction, while the repair runs its statements one after another
 * without one.
 */
#include "platform/databaseupkeep.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "platform/database.h"
#include "platform/dberror.h"

namespace nv {

void VacuumDatabase(TDatabase& database) {
  try {
    database.Execute(QStringLiteral("VACUUM"));
  } catch (const EDBEngineError& e) {
    // Only the lock error is reworded as ecTableBusy; other engine errors pass on as they came.
    if (e.ErrorCode() != ecDatabaseLocked) throw;
    throw MakeEngineError(ecTableBusy, QStringLiteral("Table is busy."), {QStringLiteral("VACUUM")});
  }
}

void DeleteAllRows(TDatabase& database, const QStringList& tableNames) {
  if (!database.Connected()) database.Open();
  // A throw below leaves this scope without Commit, so an unknown third name also brings back the
  // rows of the first two tables.
  TTransaction transaction(database);
  // Has to follow the start of the transaction: SQLite drops this setting at each commit or
  // rollback.
  database.Execute(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
  for (const QString& name : tableNames) {
    const QString table = database.FindTable(name);
    if (table.isEmpty())
      throw MakeEngineError(ecTableNotFound, QStringLiteral("Table '%1' does not exist.").arg(name));
    database.Execute(QStringLiteral("DELETE FROM ") + TDatabase::QuoteIdentifier(table));
  }
  transaction.Commit();
}

bool RepairDatabase(TDatabase* database, QStringList* problems) {
  // A sound database answers integrity_check with the row "ok" and foreign_key_check with no row,
  // so both count as passed.
  auto check = [database](const QString& pragma, QStringList* out) {
    QSqlQuery q = database->Run(pragma);
    bool ok = true;
    while (q.next()) {
      QStringList row;
      for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
      const QString line = row.join(QLatin1Char(' '));
      if (line == QLatin1String("ok")) continue;
      ok = false;
      if (out) *out << line;
    }
    q.finish();
    return ok;
  };
  if (!database->Connected()) database->Open();
  check(QStringLiteral("PRAGMA integrity_check"), problems);
  check(QStringLiteral("PRAGMA foreign_key_check"), problems);
  if (database->IsServer()) {
    database->Execute(QStringLiteral("REINDEX"));
  } else {
    // A bare REINDEX would rebuild the indexes of every attached database too,
    // and the databases read beside this one are attached read-only.
    QStringList tables;
    // The underscore is a LIKE wildcard, hence the escape.
    QSqlQuery q =
        database->Run(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT "
                                     "LIKE 'sqlite\\_%' ESCAPE '\\'"));
    while (q.next()) tables << q.value(0).toString();
    q.finish();
    for (const QString& table : tables)
      database->Execute(QStringLiteral("REINDEX main.") + TDatabase::QuoteIdentifier(table));
  }
  return check(QStringLiteral("PRAGMA integrity_check"), nullptr);
}

}  // namespace nv
