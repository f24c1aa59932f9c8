/*
 * Checks, opens, sorts, packs, counts and empties the tables of a database, turning exceptions of
 * the database layer into return values. One group of functions hands engine codes to
 * CheckBDEResult; the other enters a routine name in the library error state and sets a code there
 * on the way out. PlainName strips the ".DB" ending before names reach the database, and
 * CountedAliases gives both alias lookups the same list. Packing checks the tables first and then
 * rewrites the whole file once.
 */
#include "dbcomponents/bdetools.h"

#include <QDir>
#include <QFileInfo>

#include "platform/database.h"
#include "platform/databaseupkeep.h"
#include "platform/dataset.h"
#include "platform/querysort.h"
#include "syslib/liberror.h"

namespace nv {

namespace {

// Trims first, so that the ending is found behind trailing blanks too: " Orders.db " becomes
// "Orders".
QString PlainName(QString name) {
  name = name.trimmed();
  if (name.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive)) name.chop(3);
  return name;
}

// Strips the ending from the name looked for but not from the list entries, so the list has to
// hold names without ".DB", in whatever letter case.
bool Contains(const QStringList& names, const QString& name) {
  const QString plain = PlainName(name);
  return std::any_of(names.begin(), names.end(),
                     [&](const QString& n) { return n.compare(plain, Qt::CaseInsensitive) == 0; });
}

// The alias list without the entries spelled like the caller's own database name.
QStringList CountedAliases(const QString& ownName, const TAliasFile& aliases) {
  // The comparison with ownName respects letter case, unlike the alias lookup: with ownName
  // "Main", an entry "MAIN" stays in the list and takes up an index.
  QStringList names;
  for (const QString& name : aliases.AliasNames())
    if (ownName.isEmpty() || name != ownName) names << name;
  return names;
}

std::string Std(const QString& s) { return s.toStdString(); }

}  // namespace

bool CheckDatabaseTables(const QString& alias, const QStringList& required, bool exactCount,
                         const QStringList& optional, const QStringList& excluded,
                         const TAliasFile& aliases) {
  QStringList tables;
  try {
    // A connection of its own, local to this block; just the list of names outlives it.
    TDatabase db;
    db.SetAliasFile(aliases);
    db.SetAliasName(alias);
    db.Open();
    tables = db.TableNames();
  } catch (const EDBEngineError& e) {
    CheckBDEResult(e.ErrorCode());
    return true;
  }
  for (const QString& name : excluded)
    if (Contains(tables, name)) return false;
  // Only the sum is compared: five required and two optional names demand exactly seven tables, so
  // a missing optional table fails the check unless another table makes up the number.
  if (exactCount && required.size() + optional.size() != tables.size()) return false;
  for (const QString& name : required)
    if (!Contains(tables, name)) return false;
  return true;
}

int GetAliasIndex(const QString& alias, const QString& ownName, const TAliasFile& aliases) {
  // Counts over the same filtered list as GetAliasName, so an index from here leads back to the
  // alias as long as ownName and the alias file stay the same.
  const QStringList names = CountedAliases(ownName, aliases);
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(alias, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString GetAliasName(int index, const QString& ownName, const TAliasFile& aliases) {
  const QStringList names = CountedAliases(ownName, aliases);
  return index >= 0 && index < names.size() ? names[index] : QString();
}

bool OpenDatabase(TDatabase* database, const QString& alias, const std::function<void()>& openProcedure) {
  const char* routine = "OpenDatabase";
  LibErrorEnter(routine);
  try {
    database->SetAliasName(alias);
    database->Open();
    // Runs inside the try block, so a database error raised while the program opens its tables is
    // mapped to the same codes as a failed connection.
    if (openProcedure) openProcedure();
    LibErrorSet(0, routine);
    return true;
  } catch (const EDBEngineError& e) {
    switch (e.ErrorCode()) {
      case ecDatabaseLocked: {
        const QString message = e.Message();
        // The offset 4 skips "User" and keeps the colon: "Locked. User: ann" yields ": ann" as the
        // argument.
        const qsizetype user = message.indexOf(QLatin1String("User:"));
        LibErrorSet(144, routine, user >= 0 ? Std(message.mid(user + 4)) : std::string());
        break;
      }
      case ecTablesMissing:
        LibErrorSet(142, routine);
        break;
      case ecUnknownAlias:
        LibErrorSet(143, routine, Std(alias));
        break;
      default:
        LibErrorSet(140, routine, Std(e.Message()));
        break;
    }
  } catch (const EDatabaseError& e) {
    LibErrorSet(140, routine, Std(e.Message()));
  }
  return false;
}

void SortTables(TTable* table, const QString& fieldName, int direction) {
  const char* routine = "SortTables";
  LibErrorEnter(routine);
  if (fieldName.isEmpty()) return;
  QString firstField;
  QVariant remembered;
  // The value of the first field identifies the current record across the reordering. A closed or
  // empty table leaves firstField empty, which switches off the search below.
  if (table->Active() && !table->IsEmpty() && table->FieldCount() > 0) {
    firstField = table->Fields()[0]->FieldName();
    remembered = table->Fields()[0]->Value();
  }
  // Attached controls stay quiet while the order and the position change; the success path and the
  // caught error both reach EnableControls at the end.
  table->DisableControls();
  try {
    const TField* field = table->FieldByName(fieldName);
    // Only direction 1 sorts descending; any other value sorts ascending.
    table->SetSortOrder({field->FieldName()}, direction == 1, true);
    LibErrorSet(0, routine);
    if (!firstField.isEmpty() && !table->IsEmpty() && table->FieldByName(firstField)->Value() != remembered)
      table->Locate(firstField, remembered);
  } catch (const EDatabaseError& e) {
    LibErrorSet(140, routine, Std(e.Message()));
  }
  table->EnableControls();
}

namespace {

// Runs VACUUM; a lock held by another connection is the table-busy code.
int Vacuum(TDatabase* database) {
  try {
    VacuumDatabase(*database);
    return 0;
  } catch (const EDBEngineError& e) {
    return e.ErrorCode();
  }
}

// Connects a closed database first, then looks the table up by its plain name. Returns an engine
// code instead of throwing, so the callers can pass it straight to CheckBDEResult.
int TableCheck(const QString& tableName, TDatabase* database) {
  try {
    if (!database->Connected()) database->Open();
    if (database->FindTable(PlainName(tableName)).isEmpty()) {
      MakeEngineError(ecTableNotFound, QStringLiteral("Table '%1' does not exist.").arg(PlainName(tableName)),
                      {QStringLiteral("Table: ") + tableName});
      return ecTableNotFound;
    }
    return 0;
  } catch (const EDBEngineError& e) {
    return e.ErrorCode();
  }
}

}  // namespace

int PackParadoxTable(const QString& tableName, TDatabase* database) {
  int result = TableCheck(tableName, database);
  if (result == 0) result = Vacuum(database);
  return CheckBDEResult(result);
}

bool PackTables(TDatabase* database, const QStringList& tableNames) {
  bool ok = true;
  for (const QString& name : tableNames) {
    // Each failure is shown as it occurs. A missing table is remembered in ok and the rewrite
    // below still runs, while a busy or locked database returns before it.
    const int result = CheckBDEResult(TableCheck(name, database));
    if (result == ecTableBusy || result == ecDatabaseLocked) return false;
    ok = ok && result == 0;
  }
  const int result = CheckBDEResult(Vacuum(database));
  return ok && result == 0;
}

int GetTablesCount(const QString& aliasOrPath, bool isAlias, const TAliasFile& aliases) {
  QString directory = aliasOrPath;
  if (isAlias) {
    directory = aliases.Path(aliasOrPath);
    if (directory.isEmpty()) {
      MakeEngineError(ecUnknownAlias, QStringLiteral("Unknown database alias '%1'.").arg(aliasOrPath));
      CheckBDEResult(ecUnknownAlias);
      return -1;
    }
  }
  // Comes before the directory test because a server address is no folder and would end there as
  // missing.
  if (TDatabase::IsServerLocation(directory)) {
    try {
      return TDatabase::ServerTableCount(directory);
    } catch (const EDBEngineError& e) {
      CheckBDEResult(e.ErrorCode());
      return -1;
    }
  }
  if (!QFileInfo(directory).isDir()) {
    if (isAlias) {
      MakeEngineError(ecTablesMissing, QStringLiteral("The directory %1 does not exist.").arg(directory));
      CheckBDEResult(ecTablesMissing);
    }
    return -1;
  }
  // A folder without a database file counts as zero tables without opening a connection.
  if (!QFileInfo::exists(TDatabase::DatabaseFile(directory))) return 0;
  try {
    TDatabase db;
    db.SetDirectory(directory);
    db.Open();
    return static_cast<int>(db.TableNames().size());
  } catch (const EDBEngineError& e) {
    CheckBDEResult(e.ErrorCode());
    return -1;
  }
}

bool EmptyTables(TDatabase* database, const QStringList& tableNames) {
  const char* routine = "EmptyTables";
  LibErrorEnter(routine);
  try {
    QStringList plain;
    for (const QString& name : tableNames) plain << PlainName(name);
    DeleteAllRows(*database, plain);
    LibErrorSet(0, routine);
    return true;
  } catch (const EDatabaseError& e) {
    LibErrorSet(140, routine, Std(e.Message()));
    return false;
  }
}

}  // namespace nv
