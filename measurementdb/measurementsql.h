#pragma once
#include <string>
#include <vector>

namespace nv {

// The measurements database schema as SQLite statements, in plain C++ so that
// code without Qt (the alias utility over the SQLite C library) creates the
// same tables as the programs. See measurementschema.h for the rules it keeps.

// The nine table names, in creation order.
const std::vector<std::string>& MeasurementTables();
// What a column of a new row holds when its writer gives nothing: the SQL
// literal of the table's DEFAULT clause. The programs start their new rows
// from the same values.
struct TColumnDefault {
  const char* table;
  const char* column;
  const char* value;
};
const std::vector<TColumnDefault>& MeasurementDefaults();

// The significant digits a Float column is shown with (storage keeps every digit).
struct TColumnDisplay {
  const char* table;
  const char* column;
  int digits;
};
const std::vector<TColumnDisplay>& MeasurementDisplayDigits();

// CREATE TABLE statements in that order, then CREATE INDEX statements; run them
// in one transaction on a database with foreign keys on.
std::vector<std::string> MeasurementSchemaStatements();

}  // namespace nv
