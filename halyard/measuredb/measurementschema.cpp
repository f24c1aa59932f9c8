#include "halyard/measuredb/measurementschema.h"

#include <QDir>
#include <QFile>

#include "platform/database.h"
#include "platform/dberror.h"

namespace nv {
namespace {

// Booleans hold 0 or 1; dates are ISO texts.
#define NV_BOOL(f) "\"" f "\" BOOLEAN CHECK (\"" f "\" IN (0, 1))"
#define NV_DATE(f) "\"" f "\" DATE CHECK (\"" f "\" IS NULL OR date(\"" f "\") IS \"" f "\")"

const char* const TableStatements[] = {
    "CREATE TABLE \"DataSets\" ("
    "\"DataSetID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"Name\" VARCHAR(100), "
    "\"GuestID\" INTEGER, "
    "\"SampleID\" INTEGER, "
    "\"Type\" VARCHAR(30), "
    "\"GroupName\" VARCHAR(50), " NV_DATE("ObservDate") ", " NV_BOOL("IsPolarization") ", " NV_BOOL(
        "IsConvolution") ", " NV_BOOL("IsReference") ", " NV_BOOL("IsBackground") ", " NV_BOOL("IsMultiExcitation") ", "
    "\"TimeStep\" FLOAT NOT NULL, "
    "\"GFactorSam\" FLOAT, "
    "\"GFactorScat\" FLOAT, "
    "\"ParBMFactor\" FLOAT, "
    "\"PerpBMFactor\" FLOAT, "
    "\"ParShift\" FLOAT, "
    "\"PerpShift\" FLOAT, "
    "\"RefLifeTime\" FLOAT, "
    "\"ParDarkNoise\" FLOAT, "
    "\"PerpDarkNoise\" FLOAT, "
    "\"ParTUBackground\" FLOAT, "
    "\"PerpTUBackground\" FLOAT, "
    "\"Dimension\" SMALLINT NOT NULL CHECK (\"Dimension\" BETWEEN 2 AND 3), "
    "\"Description\" TEXT, "
    "\"StartChannel\" SMALLINT, "
    "\"EndChannel\" SMALLINT)",

    "CREATE TABLE \"Guests\" ("
    "\"GuestID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"Guest\" VARCHAR(100), "
    "\"Address\" VARCHAR(255), "
    "\"Organization\" VARCHAR(100), "
    "\"Tel\" VARCHAR(30), "
    "\"Fax\" VARCHAR(30))",

    "CREATE TABLE \"Samples\" ("
    "\"SampleID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"Sample\" VARCHAR(100), "
    "\"Description\" TEXT)",

    "CREATE TABLE \"Observations\" ("
    "\"ObservationID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"FileName\" VARCHAR(50) NOT NULL, "
    "\"Type\" VARCHAR(30), "
    "\"Polarization\" VARCHAR(15), "
    "\"FilesGroupName\" VARCHAR(50), "
    "\"NumChannels\" INTEGER, "
    "\"StartTime\" FLOAT, "
    "\"DetectionRate\" FLOAT, "
    "\"Duration\" FLOAT, "
    "\"Range\" VARCHAR(60), "
    "\"SamplePosX\" FLOAT, "
    "\"SamplePosY\" FLOAT, "
    "\"File\" TEXT, "
    "\"ResField1\" FLOAT, "
    "\"ResField2\" FLOAT)",

    "CREATE TABLE \"Relation\" ("
    "\"DataSetID\" INTEGER NOT NULL REFERENCES \"DataSets\" (\"DataSetID\") ON DELETE RESTRICT, "
    "\"ObservationID\" INTEGER NOT NULL REFERENCES \"Observations\" (\"ObservationID\") ON DELETE RESTRICT, "
    "PRIMARY KEY (\"DataSetID\", \"ObservationID\"))",

    "CREATE TABLE \"Parameters\" ("
    "\"ParameterID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"DataSetID\" INTEGER REFERENCES \"DataSets\" (\"DataSetID\") ON DELETE RESTRICT, "
    "\"Name\" VARCHAR(50), "
    "\"Value\" VARCHAR(100))",

    "CREATE TABLE \"ExtParameters\" ("
    "\"ParameterID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"DataSetID\" INTEGER REFERENCES \"DataSets\" (\"DataSetID\") ON DELETE RESTRICT, "
    "\"Name\" VARCHAR(50), "
    "\"Value\" FLOAT)",

    "CREATE TABLE \"PNames\" ("
    "\"Name\" VARCHAR(50) NOT NULL CONSTRAINT \"ReservedWord\" "
    "CHECK (\"Name\" NOT IN ('OrderNumber', 'NRepeat', 'SamplePosX', 'SamplePosY', 'Duration')))",

    "CREATE TABLE \"DefTemplates\" ("
    "\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"Name\" VARCHAR(50), "
    "\"Template\" TEXT)",
};

#undef NV_BOOL
#undef NV_DATE

// The secondary indexes; the primary ones are the tables' keys. Texts compare
// without letter case. The scratch index "temp" that sorting replaces is made on
// the field it names where the table has it (not in Observations).
struct TIndex {
  const char* table;
  const char* name;
  const char* columns;
  bool unique;
};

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

void RemoveDatabaseFiles(const QString& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(file + QLatin1String(suffix));
}

}  // namespace

QStringList MeasurementTableNames() {
  return {"DataSets",   "Guests",        "Samples", "Relation",    "Observations",
          "Parameters", "ExtParameters", "PNames",  "DefTemplates"};
}

void CreateMeasurementTables(TDatabase& database) {
  TTransaction transaction(database);
  for (const char* statement : TableStatements) database.Execute(QString::fromUtf8(statement));
  for (const TIndex& index : Indexes)
    database.Execute(
        QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
            .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                 TDatabase::QuoteIdentifier(QStringLiteral("%1_%2").arg(index.table, index.name)),
                 TDatabase::QuoteIdentifier(QString::fromUtf8(index.table)),
                 QString::fromUtf8(index.columns)));
  transaction.Commit();
}

void CreateMeasurementsDatabase(const QString& directory) {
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
