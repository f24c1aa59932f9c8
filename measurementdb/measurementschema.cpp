/*
 * Passes the schema's plain C++ strings to the database layer as QStrings; a new database gets its
 * tables through a callback run while it is being created.
 */
#include "measurementdb/measurementschema.h"

#include "measurementdb/measurementsql.h"
#include "platform/database.h"
#include "platform/dberror.h"

namespace nv {
QStringList MeasurementTableNames() {
  QStringList names;
  for (const std::string& name : MeasurementTables()) names << QString::fromStdString(name);
  return names;
}

void CreateMeasurementTables(TDatabase& database) {
  TTransaction transaction(database);
  // Commit is reached only when every statement has run.
  for (const std::string& statement : MeasurementSchemaStatements())
    database.Execute(QString::fromStdString(statement));
  transaction.Commit();
}

void CreateMeasurementsDatabase(const QString& directory) {
  TDatabase::CreateDatabase(directory, [](TDatabase& database) { CreateMeasurementTables(database); });
}

}  // namespace nv
