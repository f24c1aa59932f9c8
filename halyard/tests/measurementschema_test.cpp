/*
 * Builds the measurements database and checks it from outside with SQL: tables, fields, indexes,
 * links, id numbering, value rules and defaults. The parameterized tests run once per engine on a
 * database filled by the fixture's creating function, so SQLite and the server must give the same
 * answers, down to the shared nv::ec codes. Statements that may fail go through Refusal(), which
 * yields 0 when the database accepts them, while Insert() hands back the id of the new row. The
 * last test does without that fixture, because creating and opening are themselves what it checks.
 */
#include "halyard/measuredb/measurementschema.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>

#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/databasefixture.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TFieldType;

// The schema made by the new-database command, on SQLite and on the test server.
struct MeasurementSchema : nvtest::DatabaseFixture, ::testing::WithParamInterface<nvtest::Engine> {
  // The fixture is handed the creating function, so the code under test builds the tables on
  // either engine. GetParam() is static in GoogleTest and may therefore be called before the
  // WithParamInterface base is constructed.
  MeasurementSchema()
      : DatabaseFixture([](const QString& directory) { nv::CreateMeasurementsDatabase(directory); },
                        GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(Engines, MeasurementSchema, nvtest::BothEngines(), nvtest::EngineName);

// One expected column; size is the declared length of a String and 0 for the other types.
struct Field {
  const char* name;
  TFieldType type;
  int size;
  // Narrower than "refuses null": Dimension is false here because a row may leave it out and take
  // the default, yet an explicit NULL is refused with ecRequiredField (see ValueRulesOfTheFields).
  bool required;
};

TEST_P(MeasurementSchema, NineTablesWithTheirFieldsInOrder) {
  const auto S = TFieldType::String;
  const auto M = TFieldType::Memo;
  const auto I = TFieldType::Integer;
  const auto A = TFieldType::AutoInc;
  const auto F = TFieldType::Float;
  const auto B = TFieldType::Boolean;
  const auto D = TFieldType::Date;
  const auto SI = TFieldType::SmallInt;
  // The order inside each vector is asserted, since fields are compared by position. The order of
  // the tables is not, as the map sorts its keys.
  const std::map<QString, std::vector<Field>> expected = {
      {"DataSets",
       {{"DataSetID", A, 0, false},     {"Name", S, 100, false},          {"GuestID", I, 0, false},
        {"SampleID", I, 0, false},      {"Type", S, 30, false},           {"GroupName", S, 50, false},
        {"ObservDate", D, 0, false},    {"IsPolarization", B, 0, false},  {"IsConvolution", B, 0, false},
        {"IsReference", B, 0, false},   {"IsBackground", B, 0, false},    {"IsMultiExcitation", B, 0, false},
        {"TimeStep", F, 0, true},       {"GFactorSam", F, 0, false},      {"GFactorScat", F, 0, false},
        {"ParBMFactor", F, 0, false},   {"PerpBMFactor", F, 0, false},    {"ParShift", F, 0, false},
        {"PerpShift", F, 0, false},     {"RefLifeTime", F, 0, false},     {"ParDarkNoise", F, 0, false},
        {"PerpDarkNoise", F, 0, false}, {"ParTUBackground", F, 0, false}, {"PerpTUBackground", F, 0, false},
        {"Dimension", SI, 0, false},    {"Description", M, 0, false},     {"StartChannel", SI, 0, false},
        {"EndChannel", SI, 0, false}}},
      {"Guests",
       {{"GuestID", A, 0, false},
        {"Guest", S, 100, false},
        {"Address", S, 255, false},
        {"Organization", S, 100, false},
        {"Tel", S, 30, false},
        {"Fax", S, 30, false}}},
      {"Samples", {{"SampleID", A, 0, false}, {"Sample", S, 100, false}, {"Description", M, 0, false}}},
      {"Relation", {{"DataSetID", I, 0, true}, {"ObservationID", I, 0, true}}},
      {"Observations",
       {{"ObservationID", A, 0, false},
        {"FileName", S, 50, true},
        {"Type", S, 30, false},
        {"Polarization", S, 15, false},
        {"FilesGroupName", S, 50, false},
        {"NumChannels", I, 0, false},
        {"StartTime", F, 0, false},
        {"DetectionRate", F, 0, false},
        {"Duration", F, 0, false},
        {"Range", S, 60, false},
        {"SamplePosX", F, 0, false},
        {"SamplePosY", F, 0, false},
        {"File", M, 0, false},
        {"ResField1", F, 0, false},
        {"ResField2", F, 0, false}}},
      {"Parameters",
       {{"ParameterID", A, 0, false},
        {"DataSetID", I, 0, false},
        {"Name", S, 50, false},
        {"Value", S, 100, false}}},
      {"ExtParameters",
       {{"ParameterID", A, 0, false},
        {"DataSetID", I, 0, false},
        {"Name", S, 50, false},
        {"Value", F, 0, false}}},
      {"PNames", {{"Name", S, 50, true}}},
      {"DefTemplates", {{"ID", A, 0, false}, {"Name", S, 50, false}, {"Template", M, 0, false}}},
  };
  QStringList names = nv::MeasurementTableNames();
  ASSERT_EQ(names.size(), 9);
  // TableNames() is expected in sorted order, so the schema's own list has to be sorted before the
  // two can be compared.
  names.sort();
  EXPECT_EQ(db.TableNames(), names);
  for (const auto& [table, fields] : expected) {
    SCOPED_TRACE(table.toStdString());
    const std::vector<nv::TFieldDef> defs = db.TableFields(table);
    // Fatal on purpose: the loop below indexes defs by the expected count and would run past its
    // end if a column were absent.
    ASSERT_EQ(defs.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(fields[i].name);
      EXPECT_EQ(defs[i].name, fields[i].name);
      EXPECT_EQ(defs[i].type, fields[i].type);
      EXPECT_EQ(defs[i].size, fields[i].size);
      EXPECT_EQ(defs[i].required, fields[i].required);
    }
  }
}

TEST_P(MeasurementSchema, IndexNamesAreUniqueAndCarryTheirTable) {
  // Both queries leave out the indexes that the engine makes for its keys. The server names those
  // with a "_pkey" ending, where the escape keeps "_" from matching any character; SQLite stores
  // no SQL text for them.
  QSqlQuery q = db.Run(
      IsServer() ? "SELECT indexname, tablename FROM pg_indexes WHERE schemaname = 'public' AND "
                   "indexname NOT LIKE '%\\_pkey' ESCAPE '\\'"
                 : "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
  QSet<QString> names;
  while (q.next()) {
    const QString name = q.value(0).toString();
    // Index names share one namespace across the tables of a schema, so the table prefix keeps
    // equal suffixes apart: DataSets_temp and Guests_temp could not both be called "temp".
    EXPECT_TRUE(name.startsWith(q.value(1).toString() + "_")) << name.toStdString();
    names.insert(name);
  }
  for (const char* name : {"DataSets_DescDataSetID", "Parameters_DescDataSetID", "Relation_DataSetID",
                           "Parameters_DataSetID", "ExtParameters_DataSetID", "DataSets_temp", "Guests_temp",
                           "DataSets_AscName", "ExtParameters_AscName", "Observations_DescPolarization"})
    EXPECT_TRUE(names.contains(name)) << name;
  // The names above are only a selection; the total also catches an index that was dropped or
  // added elsewhere.
  EXPECT_EQ(names.size(), 29);
}

// Each kind of refusal must come back as its own code, because a duplicate link, a master with
// details and a missing master call for different messages. The steps build on each other: the
// first accepted link is what makes the later statements fail.
TEST_P(MeasurementSchema, LinkedRowsAndDuplicateLinksAreRefusedApart) {
  const qlonglong ds = Insert("INSERT INTO DataSets (Name, TimeStep, Dimension) VALUES ('a', 0.016, 2)");
  const qlonglong obs =
      Insert("INSERT INTO Observations (FileName, File, NumChannels) VALUES ('f', '1 2 ', 2)");
  const QString link =
      QString("INSERT INTO Relation (DataSetID, ObservationID) VALUES (%1, %2)").arg(ds).arg(obs);
  int native = 0;
  EXPECT_EQ(Refusal(link), 0);
  // The same pair a second time breaks the key of Relation. The native code is checked for SQLite
  // only, as the server has its own error codes.
  EXPECT_EQ(Refusal(link, &native), nv::ecKeyViolation);
  if (!IsServer()) {
    EXPECT_EQ(native, 1555);  // PRIMARY KEY
  }
  EXPECT_EQ(Refusal(QString("DELETE FROM DataSets WHERE DataSetID = %1").arg(ds), &native),
            nv::ecMasterHasDetails);
  if (!IsServer()) {
    EXPECT_EQ(native, 1811);  // FOREIGN KEY, ON DELETE RESTRICT
  }
  EXPECT_EQ(Refusal(QString("DELETE FROM Observations WHERE ObservationID = %1").arg(obs)),
            nv::ecMasterHasDetails);
  // The data set exists but observation 999 does not, so the missing master is reported and not a
  // duplicate key.
  EXPECT_EQ(Refusal(QString("INSERT INTO Relation VALUES (%1, 999)").arg(ds)), nv::ecMasterRecordMissing);
  EXPECT_EQ(Refusal(QString("INSERT INTO Parameters (DataSetID, Name) VALUES (%1, 'T')").arg(ds)), 0);
  EXPECT_EQ(Refusal(QString("DELETE FROM DataSets WHERE DataSetID = %1").arg(ds)), nv::ecMasterHasDetails);

  // Unlinked and emptied of details, both rows go.
  EXPECT_EQ(Refusal("DELETE FROM Relation"), 0);
  EXPECT_EQ(Refusal("DELETE FROM Parameters"), 0);
  EXPECT_EQ(Refusal(QString("DELETE FROM DataSets WHERE DataSetID = %1").arg(ds)), 0);
  EXPECT_EQ(Refusal(QString("DELETE FROM Observations WHERE ObservationID = %1").arg(obs)), 0);
}

// GuestID and SampleID in DataSets are plain numbers without a foreign key. Sample 77 is never
// created, yet the row goes in, and a guest can be deleted while a data set still names it.
TEST_P(MeasurementSchema, GuestsAndSamplesAreNamedWithoutRule) {
  const qlonglong guest = Insert("INSERT INTO Guests (Guest) VALUES ('G')");
  Insert(QString("INSERT INTO DataSets (TimeStep, Dimension, GuestID, SampleID) VALUES (1, 3, %1, 77)")
             .arg(guest));
  EXPECT_EQ(Refusal("DELETE FROM Guests"), 0);
  // The old id must stay in the data set: the delete neither clears it nor takes the row along.
  EXPECT_EQ(db.ExecuteScalar("SELECT GuestID FROM DataSets").toLongLong(), guest);
}

// Covers the seven tables with an AutoInc id. After two inserts and a delete of all rows, the next
// id must go on counting: with ids 1 and 2 used, the third insert gets 3. A plain SQLite rowid
// would start again at 1 in the emptied table, and an old id kept elsewhere would then point to a
// new row.
TEST_P(MeasurementSchema, IdsAreNotReusedAfterADelete) {
  for (const char* table :
       {"DataSets", "Observations", "Guests", "Samples", "Parameters", "ExtParameters", "DefTemplates"}) {
    SCOPED_TRACE(table);
    // DataSets and Observations have a required field and need a value for it; the other tables
    // accept a row made of defaults alone.
    const QString insert =
        QString(table) == "DataSets"       ? "INSERT INTO DataSets (TimeStep, Dimension) VALUES (1, 2)"
        : QString(table) == "Observations" ? "INSERT INTO Observations (FileName) VALUES ('f')"
                                           : QString("INSERT INTO %1 DEFAULT VALUES").arg(table);
    Insert(insert);
    const qlonglong second = Insert(insert);
    db.Execute(QString("DELETE FROM %1").arg(table));
    EXPECT_EQ(Insert(insert), second + 1);
  }
}

TEST_P(MeasurementSchema, ValueRulesOfTheFields) {
  struct Case {
    const char* sql;
    int code;
  };
  // The cases run in order on one database and accepted rows stay in it, so a new case must not
  // clash with an earlier one. They fix Dimension to 2 or 3, flags to 0 or 1, dates to
  // year-month-day text, and keep certain names out of PNames.
  const Case cases[] = {
      {"INSERT INTO DataSets (TimeStep, Dimension) VALUES (1, 2)", 0},
      {"INSERT INTO DataSets (TimeStep, Dimension) VALUES (1, 4)", nv::ecValidityCheck},
      {"INSERT INTO DataSets (TimeStep, Dimension) VALUES (1, 1)", nv::ecValidityCheck},
      {"INSERT INTO DataSets (Dimension) VALUES (2)", nv::ecRequiredField},
      {"INSERT INTO DataSets (TimeStep) VALUES (1)", 0},  // Dimension takes its default
      {"INSERT INTO DataSets (TimeStep, Dimension) VALUES (1, NULL)", nv::ecRequiredField},
      {"INSERT INTO DataSets (TimeStep, Dimension, IsReference) VALUES (1, 2, 2)", nv::ecValidityCheck},
      {"INSERT INTO DataSets (TimeStep, Dimension, IsReference) VALUES (1, 2, 1)", 0},
      {"INSERT INTO DataSets (TimeStep, Dimension, ObservDate) VALUES (1, 2, '2005-07-03')", 0},
      {"INSERT INTO DataSets (TimeStep, Dimension, ObservDate) VALUES (1, 2, '03/07/05')",
       nv::ecValidityCheck},
      {"INSERT INTO DataSets (TimeStep, Dimension, ObservDate) VALUES (1, 2, 0)", nv::ecValidityCheck},
      {"INSERT INTO Observations (Type) VALUES ('Sample')", nv::ecRequiredField},
      {"INSERT INTO PNames (Name) VALUES ('Temperature')", 0},
      {"INSERT INTO PNames (Name) VALUES ('Duration')", nv::ecValidityCheck},
      {"INSERT INTO PNames (Name) VALUES ('OrderNumber')", nv::ecValidityCheck},
      {"INSERT INTO PNames (Name) VALUES (NULL)", nv::ecRequiredField},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.sql), c.code) << c.sql;
}

// A row given only its time step holds the defaults of the schema.
TEST_P(MeasurementSchema, NewRowsTakeTheDefaults) {
  db.Execute("INSERT INTO DataSets (TimeStep) VALUES (0.5)");
  QSqlQuery q = db.Run(
      "SELECT Dimension, ParDarkNoise, PerpDarkNoise, ParTUBackground, PerpTUBackground, GFactorSam "
      "FROM DataSets");
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 3);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_FALSE(q.value(i).isNull()) << i;
    EXPECT_EQ(q.value(i).toDouble(), 0.0) << i;
  }
  // GFactorSam has no default, so a factor nobody entered stays distinguishable from one entered
  // as 0.
  EXPECT_TRUE(q.value(5).isNull());
}

TEST(MeasurementsDatabase, CreatingIsExplicitAndNeverOverwrites) {
  nvtest::TempDir dir;
  const QString path = QString::fromStdString(dir.str());
  nv::TDatabase db;
  db.SetDirectory(path);
  // Opening a directory without a database must fail and leave no file behind; otherwise a
  // mistyped path would yield an empty database.
  EXPECT_THROW(db.Open(), nv::EDBEngineError);
  EXPECT_FALSE(QFileInfo::exists(nv::TDatabase::DatabaseFile(path)));

  nv::CreateMeasurementsDatabase(path);
  // The second call must throw, and the open and table count that follow show that the first
  // database is still usable.
  EXPECT_THROW(nv::CreateMeasurementsDatabase(path), nv::EDBEngineError);
  db.Open();
  EXPECT_EQ(db.TableNames().size(), 9);
  // SQLite enforces foreign keys per connection and by default leaves them off, so Open() has to
  // switch them on for the link rules to hold.
  EXPECT_EQ(db.ExecuteScalar("PRAGMA foreign_keys").toInt(), 1);

  EXPECT_THROW(nv::CreateMeasurementsDatabase(path + "/missing"), nv::EDBEngineError);
}

}  // namespace
