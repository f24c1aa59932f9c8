#pragma once
#include <QString>
#include <functional>

#include "platform/newdatabase.h"

namespace nv {

class TAliasFile;

// Creates the analysis database file with its fifteen tables in an existing
// directory that holds no database. The file is built aside in a scratch folder
// of the directory and moved in place only when complete, so no program ever
// opens a half-made database and a failure leaves nothing behind.
// `tableCreated` as for CreateAnalysisTables. Throws EDBEngineError.
void CreateAnalysisDatabase(const QString& directory,
                            const std::function<void(const QString& table)>& tableCreated = {});

// A new analysis database: makes the directory when it is missing (a server
// address names a database that must exist on the server), refuses a
// directory that already holds a database (only when generating tables), adds
// the alias (user scope) naming the directory and, with generateTables, creates
// the database with its tables. When creating the database fails, the alias is
// removed again and the error passed on. Throws ENewDatabaseError for a refusal
// (nothing made), EAliasError when the alias file cannot be written,
// EDBEngineError when the database cannot be created.
void NewAnalysisDatabase(const TAliasFile& aliases, const QString& directory, const QString& alias,
                         bool generateTables,
                         const std::function<void(const QString& table)>& tableCreated = {});

}  // namespace nv
