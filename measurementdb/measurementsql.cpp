/*
 * Holds the measurements schema as data and turns it into the SQL statements that build it. Table
 * texts carry "@Column" marks, which are filled from the same defaults list that callers can read,
 * so a default is written in one place. Index statements are put together from short rows of
 * table, name and columns. The lists given out by reference are built once and never change, while
 * the statements are made afresh on each call, tables before indexes.
 */
#include "measurementdb/measurementsql.h"

#include <iterator>

namespace nv {
namespace {

// Booleans hold 0 or 1; dates are ISO texts ("yyyy-MM-dd"). "@Column" stands for
// the column's default from the table of defaults below.
const char* const TableStatements[] = {
    R"(CREATE TABLE "DataSets" (
  "DataSetID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(100),
  "GuestID" INTEGER,
  "SampleID" INTEGER,
  "Type" VARCHAR(30),
  "GroupName" VARCHAR(50),
  "ObservDate" DATE CHECK ("ObservDate" IS NULL OR date("ObservDate") IS "ObservDate"),
  "IsPolarization" BOOLEAN CHECK ("IsPolarization" IN (0, 1)),
  "IsConvolution" BOOLEAN CHECK ("IsConvolution" IN (0, 1)),
  "IsReference" BOOLEAN CHECK ("IsReference" IN (0, 1)),
  "IsBackground" BOOLEAN CHECK ("IsBackground" IN (0, 1)),
  "IsMultiExcitation" BOOLEAN CHECK ("IsMultiExcitation" IN (0, 1)),
  "TimeStep" FLOAT NOT NULL,
  "GFactorSam" FLOAT,
  "GFactorScat" FLOAT,
  "ParBMFactor" FLOAT,
  "PerpBMFactor" FLOAT,
  "ParShift" FLOAT,
  "PerpShift" FLOAT,
  "RefLifeTime" FLOAT,
  "ParDarkNoise" FLOAT DEFAULT @ParDarkNoise,
  "PerpDarkNoise" FLOAT DEFAULT @PerpDarkNoise,
  "ParTUBackground" FLOAT DEFAULT @ParTUBackground,
  "PerpTUBackground" FLOAT DEFAULT @PerpTUBackground,
  "Dimension" SMALLINT NOT NULL DEFAULT @Dimension CHECK ("Dimension" BETWEEN 2 AND 3),
  "Description" TEXT,
  "StartChannel" SMALLINT,
  "EndChannel" SMALLINT))",

    R"(CREATE TABLE "Guests" (
  "GuestID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Guest" VARCHAR(100),
  "Address" VARCHAR(255),
  "Organization" VARCHAR(100),
  "Tel" VARCHAR(30),
  "Fax" VARCHAR(30)))",

    R"(CREATE TABLE "Samples" (
  "SampleID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Sample" VARCHAR(100),
  "Description" TEXT))",

    R"(CREATE TABLE "Observations" (
  "ObservationID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "FileName" VARCHAR(50) NOT NULL,
  "Type" VARCHAR(30),
  "Polarization" VARCHAR(15),
  "FilesGroupName" VARCHAR(50),
  "NumChannels" INTEGER,
  "StartTime" FLOAT,
  "DetectionRate" FLOAT,
  "Duration" FLOAT,
  "Range" VARCHAR(60),
  "SamplePosX" FLOAT,
  "SamplePosY" FLOAT,
  "File" TEXT,
  "ResField1" FLOAT,
  "ResField2" FLOAT))",

    R"(CREATE TABLE "Relation" (
  "DataSetID" INTEGER NOT NULL REFERENCES "DataSets" ("DataSetID") ON DELETE RESTRICT,
  "ObservationID" INTEGER NOT NULL REFERENCES "Observations" ("ObservationID") ON DELETE RESTRICT,
  PRIMARY KEY ("DataSetID", "ObservationID")))",

    R"(CREATE TABLE "Parameters" (
  "ParameterID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "DataSetID" INTEGER REFERENCES "DataSets" ("DataSetID") ON DELETE RESTRICT,
  "Name" VARCHAR(50),
  "Value" VARCHAR(100)))",

    R"(CREATE TABLE "ExtParameters" (
  "ParameterID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "DataSetID" INTEGER REFERENCES "DataSets" ("DataSetID") ON DELETE RESTRICT,
  "Name" VARCHAR(50),
  "Value" FLOAT))",

    R"(CREATE TABLE "PNames" (
  "Name" VARCHAR(50) NOT NULL CONSTRAINT "ReservedWord"
    CHECK ("Name" NOT IN ('OrderNumber', 'NRepeat', 'SamplePosX', 'SamplePosY', 'Duration'))))",

    R"(CREATE TABLE "DefTemplates" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(50),
  "Template" TEXT))",
};

// The secondary indexes; the primary ones are the tables' keys. Texts compare
// without letter case. The scratch index "temp" that sorting replaces is made on
// the field it names where the table has it (not in Observations).
struct TIndex {
  // Must name a table created above, since the index statements run after all the table
  // statements.
  const char* table;
  // Only the part after the table's name: "DataSets" and "AscName" give "DataSets_AscName". That
  // is why "temp" can stand here for both DataSets and Guests; the pair of table and name must not
  // repeat.
  const char* name;
  // Goes between the parentheses of CREATE INDEX as it stands, so it brings its own quotes,
  // COLLATE and DESC.
  const char* columns;
  // Adds UNIQUE to the statement. The rows that set it index a primary key, so they refuse nothing
  // that the key would not refuse already.
  bool unique;
};

// SQLite uses an index for ordering or comparing text only when the collations agree, so a query
// has to ask for NOCASE to profit from the text indexes here.
const TIndex Indexes[] = {
    {"DataSets", "DescDataSetID", "\"DataSetID\" DESC", false},
    {"DataSets", "AscName", "\"Name\" COLLATE NOCASE", false},
    {"DataSets", "DescName", "\"Name\" COLLATE NOCASE DESC", false},
    {"DataSets", "AscObservDate", "\"ObservDate\"", false},
    {"DataSets", "DescObservDate", "\"ObservDate\" DESC", false},
    {"DataSets", "temp", "\"TimeStep\" DESC", false},
    {"DataSets", "SampleID", "\"SampleID\"", false},
    {"DataSets", "GuestID", "\"GuestID\"", false},
    {"Guests", "DescGuest", "\"Guest\" COLLATE NOCASE DESC", false},
    {"Guests", "AscGuest", "\"Guest\" COLLATE NOCASE", false},
    {"Guests", "temp", "\"Tel\" COLLATE NOCASE DESC", false},
    {"Guests", "DescGuestID", "\"GuestID\" DESC", true},
    {"Samples", "AscSample", "\"Sample\" COLLATE NOCASE", false},
    {"Samples", "DescSampleID", "\"SampleID\" DESC", false},
    {"Samples", "DescSample", "\"Sample\" COLLATE NOCASE DESC", false},
    {"Relation", "ObservationID", "\"ObservationID\"", false},
    {"Relation", "DataSetID", "\"DataSetID\"", false},
    {"Observations", "DescObservationID", "\"ObservationID\" DESC", true},
    {"Observations", "AscPolarization", "\"Polarization\" COLLATE NOCASE", false},
    {"Observations", "AscType", "\"Type\" COLLATE NOCASE", false},
    {"Observations", "AscFileName", "\"FileName\" COLLATE NOCASE", false},
    {"Observations", "DescFileName", "\"FileName\" COLLATE NOCASE DESC", false},
    {"Observations", "DescType", "\"Type\" COLLATE NOCASE DESC", false},
    {"Observations", "DescPolarization", "\"Polarization\" COLLATE NOCASE DESC", false},
    {"Parameters", "DescDataSetID", "\"DataSetID\" DESC", false},
    {"Parameters", "DataSetID", "\"DataSetID\"", false},
    {"ExtParameters", "DescName", "\"Name\" COLLATE NOCASE DESC", false},
    {"ExtParameters", "AscName", "\"Name\" COLLATE NOCASE", false},
    {"ExtParameters", "DataSetID", "\"DataSetID\"", false},
};

// Makes an SQL identifier. A quote inside the name is not doubled, so names must not contain one.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The statement with each "@Column" of its table replaced by that column's default.
std::string WithDefaults(std::string statement) {
  // Each default is tried against the one statement passed in; those of other tables are skipped.
  for (const TColumnDefault& d : MeasurementDefaults()) {
    // The word DEFAULT is part of the mark, so that the column's own definition and its CHECK
    // clause never match. The mark has no end sign: a defaulted column's name must not be the
    // beginning of another one's in the same table.
    const std::string mark = "DEFAULT @" + std::string(d.column);
    const std::string table = "CREATE TABLE " + Quoted(d.table) + " (";
    // With position 0, rfind tests only the start of the text. The statement must therefore open
    // exactly like this, with one space before the parenthesis, or its marks stay unfilled.
    if (statement.rfind(table, 0) != 0) continue;
    const size_t at = statement.find(mark);
    // For Dimension, "DEFAULT @Dimension" becomes "DEFAULT 3". Only the first match is replaced,
    // which suffices as a column is defined once. A default without a mark changes nothing, and a
    // mark without a default stays in the SQL.
    if (at != std::string::npos) statement.replace(at, mark.size(), "DEFAULT " + std::string(d.value));
  }
  return statement;
}

}  // namespace

const std::vector<std::string>& MeasurementTables() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<std::string> names = {"DataSets",      "Guests",       "Samples",
                                                 "Relation",      "Observations", "Parameters",
                                                 "ExtParameters", "PNames",       "DefTemplates"};
  return names;
}

const std::vector<TColumnDefault>& MeasurementDefaults() {
  // The values are pasted into the SQL unquoted; a text default would have to include its own
  // single quotes. A new entry also needs its "@Column" mark in the table's statement to reach the
  // database.
  static const std::vector<TColumnDefault> defaults = {
      {"DataSets", "Dimension", "3"},        {"DataSets", "ParDarkNoise", "0"},
      {"DataSets", "PerpDarkNoise", "0"},    {"DataSets", "ParTUBackground", "0"},
      {"DataSets", "PerpTUBackground", "0"},
  };
  return defaults;
}

const std::vector<TColumnDisplay>& MeasurementDisplayDigits() {
  // Has no effect on the statements. Some FLOAT columns have no entry (ResField1, ResField2 and
  // ExtParameters.Value), so a lookup must allow for finding nothing.
  static const std::vector<TColumnDisplay> digits = {
      {"DataSets", "TimeStep", 6},        {"DataSets", "GFactorSam", 4},
      {"DataSets", "GFactorScat", 4},     {"DataSets", "ParBMFactor", 4},
      {"DataSets", "PerpBMFactor", 4},    {"DataSets", "ParShift", 4},
      {"DataSets", "PerpShift", 4},       {"DataSets", "RefLifeTime", 6},
      {"DataSets", "ParDarkNoise", 4},    {"DataSets", "PerpDarkNoise", 4},
      {"DataSets", "ParTUBackground", 4}, {"DataSets", "PerpTUBackground", 4},
      {"Observations", "StartTime", 4},   {"Observations", "DetectionRate", 4},
      {"Observations", "Duration", 4},    {"Observations", "SamplePosX", 4},
      {"Observations", "SamplePosY", 4},
  };
  return digits;
}

std::vector<std::string> MeasurementSchemaStatements() {
  std::vector<std::string> statements;
  // Tables come first because CREATE INDEX fails on a table that does not exist yet.
  for (const char* table : TableStatements) statements.push_back(WithDefaults(table));
  // The row for DescGuestID gives: CREATE UNIQUE INDEX "Guests_DescGuestID" ON "Guests" ("GuestID"
  // DESC).
  for (const TIndex& index : Indexes)
    statements.push_back(std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                         Quoted(std::string(index.table) + "_" + index.name) + " ON " + Quoted(index.table) +
                         " (" + index.columns + ")");
  return statements;
}

}  // namespace nv
