/*
 * Turns the schema statements of measurementsql.h into tables of an open database, or of a new one
 * made in a directory, where a failure after creation deletes the files and passes the exception
 * on.
 */
#include "halyard/measuredb/measurementschema.h"

#include <QFile>

#include "halyard/measuredb/measurementsql.h"
#include "platform/database.h"
#include "platform/dberror.h"

namespace nv {
namespace {

// SQLite can leave a write-ahead log, a shared-memory file or a rollback journal beside the main
// file, so these go with it.
void RemoveDatabaseFiles(const QString& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(file + QLatin1String(suffix));
}

}  // namespace

QStringList MeasurementTableNames() {
  QStringList names;
  for (const std::string& name : MeasurementTables()) names << QString::fromStdString(name);
  return names;
}

void CreateMeasurementTables(TDatabase& database) {
  TTransaction transaction(database);
  for (const std::string& statement : MeasurementSchemaStatements())
    database.Execute(QString::fromStdString(statement));
  transaction.Commit();
}

void CreateMeasurementsDatabase(const QString& directory) {
  // Stays outside the try block: when the creation itself fails, no file is removed.
  TDatabase::CreateDatabase(directory);
  const QString file = TDatabase::DatabaseFile(directory);
  try {
    TDatabase database;
    database.SetDirectory(directory);
    database.Open();
    CreateMeasurementTables(database);
    database.Close();
  } catch (...) {
    RemoveDatabaseFiles(file);
    throw;
  }
}

}  // namespace nv
