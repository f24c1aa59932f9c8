#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/aliasfile.h"
#include "platform/databaseupkeep.h"

namespace nv {

class TDatabase;
class TTable;

// Table and alias helpers of the database programs. Table names may be given with
// or without ".DB"; names compare without regard to case. Failures of the engine
// that the functions report themselves go through CheckBDEResult (the "BDE Error"
// box); OpenDatabase, SortTables and EmptyTables report through the library error
// state instead and show nothing.

// True when the database of the alias holds every required table, none of the
// excluded ones and, with exactCount, exactly as many tables as the required and
// optional lists name together (the optional names themselves are not looked for).
// SQLite's own tables do not count. When the database cannot be opened, the error
// is shown and the result is true: the open that follows reports the fault.
bool CheckDatabaseTables(const QString& alias, const QStringList& required, bool exactCount,
                         const QStringList& optional = {}, const QStringList& excluded = {},
                         const TAliasFile& aliases = TAliasFile());

// The alias index that messages carry: the 0-based position of the alias (any
// letter case) in the alias list, leaving out entries spelled exactly like
// ownName. An alias that is not in the list gives -1, never the index of another
// database.
int GetAliasIndex(const QString& alias, const QString& ownName, const TAliasFile& aliases = TAliasFile());
// The alias at an index of the same list, as the list spells it; empty for an
// index outside the list.
QString GetAliasName(int index, const QString& ownName, const TAliasFile& aliases = TAliasFile());

// Gives the database the alias, connects it and runs the open procedure (the
// program's table opening). State routine "OpenDatabase": code 0 and true on
// success; false with code 144 (database locked; argument: the text from the
// colon of "User:" in the engine's message, empty when it names no user), 142
// (no database file where the alias points), 143 (unknown alias; argument: the
// alias) or 140 (any other failure; argument: its message). The database is left
// as the failure left it.
bool OpenDatabase(TDatabase* database, const QString& alias, const std::function<void()>& openProcedure);

// Orders an open table by one field (direction 0 ascending, 1 descending, case
// ignored) and stays on the record that was current (by its first field). State
// routine "SortTables": code 0 on success, 140 with the message when the field is
// refused; an empty field name changes nothing and leaves code 1.
void SortTables(TTable* table, const QString& fieldName, int direction);

// Packs a table of an open database: the database file is rewritten without its
// free space (VACUUM) once the table is known to be there. Returns the engine
// code, 0 for success (a failure is shown through CheckBDEResult); ecTableBusy
// when another connection holds the database.
int PackParadoxTable(const QString& tableName, TDatabase* database);
// Packs the tables in order; a busy database ends the walk at once with false,
// any other failure makes the result false and the walk goes on. The database
// file is rewritten once for the whole list.
bool PackTables(TDatabase* database, const QStringList& tableNames);

// The number of tables of the database of an alias (isAlias) or of a directory:
// 0 for a directory without a database file, -1 when the alias is unknown, the
// directory is missing or the database cannot be read (shown through
// CheckBDEResult, except a missing directory given as a path, which is silent).
// A server address counts the tables of its schema (0 while the schema is not
// there); a server that cannot be reached gives -1 (shown).
int GetTablesCount(const QString& aliasOrPath, bool isAlias, const TAliasFile& aliases = TAliasFile());

// Deletes every row of the tables, all in one transaction (foreign keys checked at
// its end, so the order of the list does not matter). State routine
// "EmptyTables": code 0 and true, or 140 with the message and false, leaving
// every table as it was.
bool EmptyTables(TDatabase* database, const QStringList& tableNames);

// RepairDatabase: platform/databaseupkeep.h.

}  // namespace nv
