#pragma once
#include <string>
#include <vector>

namespace nv {

// The measurements database schema as SQLite statements, in plain C++ so that
// code without Qt (the alias utility over the SQLite C library) creates the
// same tables as the programs. See measurementschema.h for the rules it keeps.

// The nine table names, in creation order.
const std::vector<std::string>& MeasurementTables();
// CREATE TABLE statements in that order, then CREATE INDEX statements; run them
// in one transaction on a database with foreign keys on.
std::vector<std::string> MeasurementSchemaStatements();

}  // namespace nv
