// The measurements repository on a real database of each engine: typed rows
// in and out, transactions, and failures returned rather than thrown.
#include "measurementdb/measurementrepository.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QSqlQuery>

#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "readers/measurementsink.h"
#include "testsupport/databasefixture.h"

namespace {

using nv::TFieldValues;

// Fixture behind each TEST_P here. The base class gets a callback that creates the measurements
// database in a directory, and the engine from GetParam(), so every such test runs once per engine
// of BothEngines(). The base is built before repo and destroyed after it, so the repository lives
// wholly within the lifetime of the database fixture.
struct Repository : nvtest::DatabaseFixture, ::testing::WithParamInterface<nvtest::Engine> {
  Repository()
      : DatabaseFixture([](const QString& directory) { nv::CreateMeasurementsDatabase(directory); },
                        GetParam()) {
    // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
    // used in a constructor. A failed open is recorded and the test body still runs.
    EXPECT_TRUE(repo.OpenAt(Dir()).Ok());
  }
  // Reads through the repository's own connection with plain SQL, so a stored value is checked
  // without going through the repository's typed readers.
  QVariant Scalar(const QString& sql, const QVariantList& params = {}) {
    return repo.Database().ExecuteScalar(sql, params);
  }
  // A table name cannot be bound as a parameter, so it is joined to the text; pass literals only.
  int Rows(const char* table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
  int NewDataSet(const char* name) {
    // The result is dereferenced without asking Ok(), so use this only where the insert is
    // expected to succeed.
    return *repo.AppendDataSet({{"Name", name}, {"TimeStep", 0.1}, {"Dimension", 2}});
  }

  nv::TMeasurementRepository repo;
};
INSTANTIATE_TEST_SUITE_P(Engines, Repository, nvtest::BothEngines(), nvtest::EngineName);

// Takes the first field whose name matches in any case. A missing name is recorded as a failure
// and gives an invalid QVariant, so the test goes on to its remaining checks.
QVariant Field(const TFieldValues& fields, const char* name) {
  for (const nv::TFieldValue& f : fields)
    if (f.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return f.Value;
  ADD_FAILURE() << "no field " << name;
  return {};
}

TEST_P(Repository, DataSetRowsInAndOut) {
  // Values as given, texts converted by the column's type, the last of a name given twice.
  const nv::TDbResult<int> id = repo.AppendDataSet({{"Name", "first"},
                                                    {"name", "Stored"},
                                                    {"TimeStep", "0.025", true},
                                                    {"IsPolarization", true},
                                                    {"Dimension", 3},
                                                    {"ObservDate", QDate(2020, 1, 1)},
                                                    {"StartChannel", "", true}});
  ASSERT_TRUE(id.Ok()) << id.Failure().message.toStdString();
  const nv::TMeasuredDataSet row = repo.DataSet(*id).Take();
  // "Name" and "name" count as one column, so "Stored" wins over "first".
  EXPECT_EQ(row.name, "Stored");
  // An exact comparison holds here: the text "0.025" and the literal convert to the same double.
  EXPECT_EQ(row.timeStep, 0.025);
  EXPECT_TRUE(row.polarization);
  // An empty text marked for conversion is stored as no value, not as 0.
  EXPECT_FALSE(row.startChannel.has_value());
  EXPECT_EQ(Scalar("SELECT ObservDate FROM DataSets WHERE DataSetID = ?", {*id}).toString(), "2020-01-01");

  // Every column but the key comes out; an update changes only what it names.
  ASSERT_TRUE(repo.UpdateDataSet(*id, {{"Description", "updated"}, {"TimeStep", 0.05}}).Ok());
  const TFieldValues fields = repo.DataSetFields(*id).Take();
  for (const nv::TFieldValue& f : fields) EXPECT_NE(f.Name.toLower(), "datasetid");
  EXPECT_EQ(Field(fields, "Description").toString(), "updated");
  EXPECT_EQ(Field(fields, "TimeStep").toDouble(), 0.05);
  // The update did not name Dimension, so it still holds the 3 of the insert.
  EXPECT_EQ(Field(fields, "Dimension").toInt(), 3);

  // Failures are values naming what is wrong, and write nothing.
  const int before = Rows("DataSets");
  // The four calls run while this array is initialised, so the row count must be taken above it
  // and compared only after the loop.
  const struct {
    const char* what;
    nv::TDbFailure failure;
    const char* message;
    int code;
  } failures[] = {
      {"a field the table lacks", repo.AppendDataSet({{"Name", "x"}, {"NoSuchField", 1}}).Failure(),
       "NoSuchField", 0},
      {"a text that is no number", repo.AppendDataSet({{"TimeStep", "fast", true}}).Failure(), "fast", 0},
      {"a missing row", repo.UpdateDataSet(999, {{"Name", "x"}}).Failure(), "ID = 999", nv::ecRecordNotFound},
      {"a missing row read", repo.DataSetFields(999).Failure(), "ID = 999", nv::ecRecordNotFound},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    EXPECT_TRUE(f.failure.message.contains(QLatin1String(f.message))) << f.failure.message.toStdString();
    // Code 0 marks the two refusals that carry no engine code; a missing row has its own code.
    EXPECT_EQ(f.failure.code, f.code);
    EXPECT_TRUE(f.failure.cause);
  }
  EXPECT_EQ(Rows("DataSets"), before);
  EXPECT_FALSE(repo.DataSet(999).Ok());
}

TEST_P(Repository, FilesLinksAndParameters) {
  const int a = NewDataSet("A");
  const int b = NewDataSet("B");
  nv::TObservationRecord record;
  record.FileName = "imported";
  record.Type = "Sample";
  record.Polarization = "Not Polarized";
  record.NumChannels = 3;
  record.File = "1 2 3 ";
  record.Duration = 12.5;
  const int file = repo.AppendObservation(record).Take();
  EXPECT_EQ(Scalar("SELECT Duration FROM Observations WHERE ObservationID = ?", {file}).toDouble(), 12.5);
  // StartTime was never set in the record, so the column is null rather than a default time.
  EXPECT_TRUE(Scalar("SELECT StartTime FROM Observations WHERE ObservationID = ?", {file}).isNull());
  // Same name as the first file but another type, so a lookup by name alone could not tell the two
  // apart.
  const int scatter = repo.AppendFile({{"FileName", "imported"}, {"Type", "Scatter"}, {"File", "1 "}}).Take();

  // A stored file is found by its exact name and type.
  EXPECT_EQ(*repo.FindStoredFile("imported", "Sample"), file);
  EXPECT_EQ(*repo.FindStoredFile("imported", "Scatter"), scatter);
  // A mere prefix does not match. Finding nothing is a successful result holding 0, not a failure.
  EXPECT_EQ(*repo.FindStoredFile("import", "Sample"), 0);

  ASSERT_TRUE(repo.Link(a, file).Ok());
  EXPECT_TRUE(*repo.IsLinked(a, file));
  EXPECT_FALSE(*repo.IsLinked(b, file));
  const nv::TDbStatus twice = repo.Link(a, file);
  ASSERT_FALSE(twice.Ok());
  EXPECT_EQ(twice.Failure().code, nv::ecKeyViolation);
  // Take() on a failed status turns the returned failure back into an exception, for callers that
  // prefer to throw.
  EXPECT_THROW(twice.Take(), nv::EDBEngineError);
  const std::vector<std::pair<int, QString>> types = {{file, "Sample"}, {scatter, "Scatter"}};
  // Asked for as scatter, 999, file, the answer comes in key order, and the unknown 999 is left
  // out without a failure.
  EXPECT_EQ(*repo.FileTypes({scatter, 999, file}), types);

  // Numbers are external parameters whose names join the pick list once; texts experimental ones.
  EXPECT_FALSE(*repo.HasParameters(a));
  // The empty third member makes this a text parameter; the calls below give a number there.
  ASSERT_TRUE(repo.AddParameter(a, {"Colour", "red", {}}).Ok());
  ASSERT_TRUE(repo.AddParameter(a, {"Angle", "0.5", 0.5}).Ok());
  ASSERT_TRUE(repo.AddParameter(b, {"Angle", "1", 1.0}).Ok());
  EXPECT_TRUE(*repo.HasParameters(a));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PNames WHERE Name = 'Angle'").toInt(), 1);
  // The name Duration is refused even with a valid number beside it.
  EXPECT_EQ(repo.AddParameter(a, {"Duration", "1", 1.0}).Failure().code, nv::ecValidityCheck);
  ASSERT_TRUE(repo.CopyParameters(a, b).Ok());
  EXPECT_EQ(Scalar("SELECT Value FROM Parameters WHERE DataSetID = ?", {b}).toString(), "red");
  // The copy adds to what b has: its own Angle of 1.0 stays beside the 0.5 from a, giving 1.5.
  // Replacing would give 0.5.
  EXPECT_EQ(Scalar("SELECT SUM(Value) FROM ExtParameters WHERE DataSetID = ?", {b}).toDouble(), 1.5);
}

TEST_P(Repository, TransactionsTakeBackWhatWasNotCommitted) {
  {
    const auto outer = repo.Begin();
    NewDataSet("kept");
    {
      // Leaving this block without Commit() takes back only the inner work; the outer transaction
      // can still commit "kept".
      const auto inner = repo.Begin();
      NewDataSet("dropped");
    }
    outer->Commit();
  }
  {
    // The guard is destroyed without Commit(), so its insert is undone.
    const auto uncommitted = repo.Begin();
    NewDataSet("never");
  }
  QStringList names;
  QSqlQuery q = repo.Database().Run("SELECT Name FROM DataSets ORDER BY DataSetID");
  while (q.next()) names << q.value(0).toString();
  EXPECT_EQ(names, QStringList{"kept"});
}

TEST_P(Repository, WhatADeleteSplitAndJoinOfDataSetsUse) {
  const int a = NewDataSet("A");
  const int b = NewDataSet("B");
  const int c = NewDataSet("C");
  const int shared = repo.AppendFile({{"FileName", "shared"}, {"Type", "Sample"}, {"File", "1 2 "}}).Take();
  const int own = repo.AppendFile({{"FileName", "own"},
                                   {"Type", "Scatter"},
                                   {"Polarization", "Parallel"},
                                   {"NumChannels", 2},
                                   {"File", "3 4 "}})
                      .Take();
  // Only the first pair names its type; the other braces take it from there. Data set a gets both
  // files, b only the shared one and c none, which the later steps rely on.
  for (const auto& [dataSet, file] : {std::pair{a, shared}, {a, own}, {b, shared}})
    ASSERT_TRUE(repo.Link(dataSet, file).Ok());
  ASSERT_TRUE(repo.AddParameter(a, {"Colour", "red", {}}).Ok());
  ASSERT_TRUE(repo.AddParameter(a, {"Angle", "0.5", 0.5}).Ok());

  // Selections of the filter grammar, in key order (a long one is bound as one list, each
  // engine its own way); a text that is no selection is a failure.
  EXPECT_EQ(*repo.DataSetIDsOf(QStringLiteral("DataSetID=%1 Or DataSetID=%2").arg(c).arg(a)),
            (std::vector<int>{a, c}));
  const nv::TDbResult<std::vector<int>> many = repo.DataSetIDsOf(
      QStringLiteral("DataSetID=%1 Or DataSetID=998 Or DataSetID=%2 Or DataSetID=999").arg(c).arg(a));
  ASSERT_TRUE(many.Ok()) << many.Failure().message.toStdString();
  EXPECT_EQ(*many, (std::vector<int>{a, c}));
  EXPECT_FALSE(repo.DataSetIDsOf(QStringLiteral("DataSetID=1; DROP TABLE DataSets")).Ok());
  // The rejected text ran no part of itself: the table still exists with its three rows.
  EXPECT_EQ(Rows("DataSets"), 3);

  // Links read both ways; a file's rows come with every column but the key.
  EXPECT_EQ(*repo.LinkedFileIDs(a), (std::vector<int>{shared, own}));
  EXPECT_TRUE(*repo.HasFiles(b));
  EXPECT_FALSE(*repo.HasFiles(c));
  // Both a and b link this file; the lower key is returned. With no link at all the answer is 0.
  EXPECT_EQ(*repo.FirstDataSetOf(shared), a);
  EXPECT_EQ(*repo.FirstDataSetOf(999), 0);
  const std::vector<TFieldValues> files = repo.LinkedFiles(a).Take();
  // Fatal, because files[1] is indexed below; it is "own", the second file in key order.
  ASSERT_EQ(files.size(), 2u);
  for (const nv::TFieldValue& f : files[1]) EXPECT_NE(f.Name.toLower(), "observationid");
  EXPECT_EQ(Field(files[1], "FileName").toString(), "own");
  EXPECT_EQ(Field(files[1], "NumChannels").toInt(), 2);
  // A file's row written back as read makes a copy of it.
  const int copy = repo.AppendFile(files[1]).Take();
  EXPECT_EQ(Scalar("SELECT File FROM Observations WHERE ObservationID = ?", {copy}).toString(), "3 4 ");

  // A file some data set links is kept; one nobody links goes.
  const nv::TDbStatus refused = repo.DeleteFile(shared);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Failure().code, nv::ecMasterHasDetails);
  // The link from a remains, so the shared file still cannot be deleted until a is detached below.
  ASSERT_TRUE(repo.Unlink(b, shared).Ok());
  EXPECT_FALSE(*repo.HasFiles(b));
  EXPECT_TRUE(repo.DeleteFile(copy).Ok());

  // Detaching takes the parameters and links, not the row or the files.
  ASSERT_TRUE(repo.DetachDataSet(a).Ok());
  EXPECT_FALSE(*repo.HasParameters(a));
  EXPECT_FALSE(*repo.HasFiles(a));
  EXPECT_TRUE(repo.DeleteFile(shared).Ok());
  EXPECT_EQ(Rows("DataSets"), 3);
  // Of the three files, the copy and the shared one are deleted, which leaves "own", now linked by
  // nobody.
  EXPECT_EQ(Rows("Observations"), 1);

  // An external parameter is changed where it exists, else added, and removed by name.
  const auto angle = [&](int dataSet) {
    return Scalar("SELECT Value FROM ExtParameters WHERE DataSetID = ? AND Name = 'Polarization angle'",
                  {dataSet});
  };
  ASSERT_TRUE(repo.SetExternalParameter(b, "Polarization angle", 90).Ok());
  // The second call changes 90 to 45 in the same row, so the count below stays at 1.
  ASSERT_TRUE(repo.SetExternalParameter(b, "Polarization angle", 45).Ok());
  EXPECT_EQ(angle(b).toDouble(), 45);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ExtParameters WHERE DataSetID = ?", {b}).toInt(), 1);
  // Its name is one of the pick list's, which the grids show it by, once.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PNames WHERE Name = 'Polarization angle'").toInt(), 1);
  // Detaching removed the parameters of a, so this adds a new row, while the name is already in
  // the pick list.
  ASSERT_TRUE(repo.SetExternalParameter(a, "Polarization angle", 0).Ok());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PNames WHERE Name = 'Polarization angle'").toInt(), 1);
  ASSERT_TRUE(repo.RemoveExternalParameter(b, "Polarization angle").Ok());
  // With the row gone the scalar is null, which is distinct from a stored 0.
  EXPECT_TRUE(angle(b).isNull());
}

TEST_P(Repository, TheDataSetLists) {
  // The names sort opposite to the keys, so ordering by name and by key give different lists.
  const int a = NewDataSet("b-second");
  const int b = NewDataSet("a-first");
  ASSERT_TRUE(repo.AddParameter(a, {"Angle", "2", 2.0}).Ok());
  ASSERT_TRUE(repo.AddParameter(b, {"Angle", "1", 1.0}).Ok());
  const auto names = [&](const QString& sql, const QString& parameter = QString()) {
    nv::TQuery query;
    query.SetDatabase(&repo.Database());
    query.SetSQL(sql);
    // PName is bound only for the statement that has it; a null QString means no parameter.
    if (!parameter.isNull()) query.SetParamValue(QStringLiteral("PName"), parameter);
    query.Open();
    QStringList out;
    for (query.First(); !query.Eof(); query.Next()) out << query.FieldByName("Name")->AsString();
    return out;
  };
  using Repo = nv::TMeasurementRepository;
  EXPECT_EQ(names(Repo::DataSetListSql("DataSets.Name", false)), (QStringList{"a-first", "b-second"}));
  EXPECT_EQ(names(Repo::DataSetListSql("Name", true)), (QStringList{"b-second", "a-first"}));
  EXPECT_EQ(names(Repo::DataSetListByParameterSql(true, true), "Angle"),
            (QStringList{"b-second", "a-first"}));
  // A key picks that one data set, while 0 lists them all in key order.
  EXPECT_EQ(names(Repo::DataSetListByKeySql(b)), QStringList{"a-first"});
  EXPECT_EQ(names(Repo::DataSetListByKeySql(0)), (QStringList{"b-second", "a-first"}));
  // The lists to pick from: one kind of data set, with what the list shows of it.
  ASSERT_TRUE(repo.UpdateDataSet(a, {{"IsPolarization", true},
                                     {"ObservDate", QDate(2021, 3, 4)},
                                     {"GroupName", "g"},
                                     {"Type", "t"}})
                  .Ok());
  ASSERT_TRUE(repo.UpdateDataSet(b, {{"IsPolarization", false}}).Ok());
  const std::vector<nv::TDataSetSummary> polarized = repo.DataSetSummaries(true).Take();
  ASSERT_EQ(polarized.size(), 1u);
  EXPECT_EQ(polarized[0].DataSetID, a);
  EXPECT_EQ(polarized[0].Name, "b-second");
  EXPECT_EQ(polarized[0].ObservDate, QDate(2021, 3, 4));
  EXPECT_TRUE(polarized[0].IsPolarization);
  EXPECT_EQ(polarized[0].GroupName, "g");
  EXPECT_EQ(polarized[0].Type, "t");
  const std::vector<nv::TDataSetSummary> plain = repo.DataSetSummaries(false).Take();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].DataSetID, b);
  // No date was ever stored for b, which reads as an invalid QDate.
  EXPECT_FALSE(plain[0].ObservDate.isValid());
  EXPECT_FALSE(plain[0].IsPolarization);

  // An order that is no column name never reaches the statement.
  for (const char* order : {"Name; DROP TABLE DataSets", "Name DESC, (SELECT 1)", "1", "a.b.c"})
    EXPECT_TRUE(Repo::DataSetListSql(order, false).isEmpty()) << order;
}

// A plain TEST, as no database fixture is needed. The failed open must also leave the connection
// closed.
TEST(RepositoryOpen, AMissingDatabaseIsAFailureNotAnException) {
  nv::TMeasurementRepository repo;
  const nv::TDbStatus opened = repo.OpenAt(QStringLiteral("/nonexistent/measurements"));
  ASSERT_FALSE(opened.Ok());
  EXPECT_EQ(opened.Failure().code, nv::ecTablesMissing);
  EXPECT_FALSE(repo.Database().Connected());
}

}  // namespace
