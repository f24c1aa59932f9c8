#pragma once
#include <QString>
#include <QStringList>

namespace nv {

class TDatabase;

// The upkeep of a database file, without any box: what the programs'
// maintenance commands and the database libraries share.

// Rewrites the database without its free space (VACUUM). Throws
// EDBEngineError: ecTableBusy ("Table is busy.") when another connection
// holds the database, the engine's error otherwise.
void VacuumDatabase(TDatabase& database);

// Deletes every row of the tables (names as stored, without ".DB") in one
// transaction, foreign keys checked at its end, so the order of the list does
// not matter. Throws EDBEngineError, ecTableNotFound for a table that is not
// there; either way every table stays as it was.
void DeleteAllRows(TDatabase& database, const QStringList& tableNames);

// Checks the database file (integrity_check), rebuilds every index (REINDEX) and
// checks again. problems receives the findings of the first check and of the
// foreign-key check ("ok" results are left out). True when the final check
// passes. Opens a closed database first. Throws EDBEngineError.
bool RepairDatabase(TDatabase* database, QStringList* problems = nullptr);

}  // namespace nv
