#pragma once
#include <QString>
#include <QStringList>

namespace nv {

class TDatabase;

// The measurements database: the tables DataSets, Guests, Samples, Relation,
// Observations, Parameters, ExtParameters, PNames and DefTemplates.
//
// Declared types carry the field kinds of the database layer: VARCHAR(n) texts of
// at most n characters, TEXT memos, INTEGER, SMALLINT, FLOAT, BOOLEAN (0 or 1)
// and DATE ("yyyy-MM-dd"). Keys are AUTOINCREMENT, so an id is never handed out
// twice, even after a delete. Relation rows refer to DataSets and Observations,
// Parameters and ExtParameters rows to DataSets; a delete of a referred row is
// refused (ON DELETE RESTRICT: engine code ecMasterHasDetails), a second
// Relation row with the same pair too (ecKeyViolation). DataSets.GuestID and
// SampleID refer to their tables without a rule. Index names are unique in the
// database: "<table>_<index>", e.g. "DataSets_AscName".

// The names of the nine tables, in creation order.
QStringList MeasurementTableNames();

// Creates the tables and their indexes in an open database that has none of
// them, in one transaction. Throws EDBEngineError.
void CreateMeasurementTables(TDatabase& database);

// Creates the empty measurements database (database.sqlite) in an existing
// directory. Throws EDBEngineError when the file exists already or cannot be
// made; a database left half made is removed.
void CreateMeasurementsDatabase(const QString& directory);

}  // namespace nv
