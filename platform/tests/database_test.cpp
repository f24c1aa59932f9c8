#include "platform/database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <QSqlError>
#include <QSqlQuery>

#include "platform/dataset.h"
#include "platform/tests/fixtures/dbfixture.h"
#include "testsupport/childprocess.h"
#include "testsupport/tempdir.h"

namespace {

QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A connection to a database file of its own, outside the layer under test
// (another program's).
class TRawConnection {
 public:
  explicit TRawConnection(const QString& file) : name_(QStringLiteral("raw%1").arg(++count_)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file);
    EXPECT_TRUE(db.open()) << file.toStdString();
  }
  ~TRawConnection() {
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
  }
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;

  // Runs a statement; gives the first column of its first row (null without one).
  QVariant Run(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!q.exec(sql)) {
      ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
      return {};
    }
    return q.next() ? q.value(0) : QVariant();
  }

 private:
  static inline int count_ = 0;
  QString name_;
};

int OpenErrorCode(nv::TDatabase& db) {
  try {
    db.Open();
  } catch (const nv::EDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace

// Each case runs on SQLite and on the test server.
class DatabaseOnBoth : public ::testing::TestWithParam<nvtest::Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseOnBoth, nvtest::BothEngines(), nvtest::EngineName);

TEST(Database, OpeningNeverCreatesAMissingDatabase) {
  nvtest::TempDir dir;
  nv::TDatabase db;
  db.SetDirectory(Str(dir.path()));
  EXPECT_EQ(OpenErrorCode(db), nv::ecTablesMissing);
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(QFile::exists(nv::TDatabase::DatabaseFile(Str(dir.path()))));

  // An empty file and a file that is not a database are refused the same way,
  // and stay as they were.
  for (const std::string& content :
       {std::string(), std::string("this is not a database, just some text\n")}) {
    SCOPED_TRACE(content.empty() ? "empty file" : "text file");
    dir.WriteFile("database.sqlite", content);
    EXPECT_EQ(OpenErrorCode(db), nv::ecTablesMissing);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(QFileInfo(nv::TDatabase::DatabaseFile(Str(dir.path()))).size(), qint64(content.size()));
  }
}

// A database file or folder the user may not write opens for reading and says
// so; writes are refused as read-only. In a read-only folder the database is
// read without making its log files; a log that still holds changes is read
// through. The superuser writes anything: each open runs as an ordinary user.
TEST(Database, AReadOnlyFileOrFolderOpensForReading) {
  struct Case {
    const char* what;
    bool fileWritable;
    bool folderWritable;
    bool logWithChanges;  // another connection keeps changes in the log
    int value;            // what the reader sees
  };
  const Case cases[] = {
      {"both writable", true, true, false, 7},
      {"read-only file", false, true, false, 7},
      {"read-only file in a read-only folder", false, false, false, 7},
      {"writable file in a read-only folder", true, false, false, 7},
      {"read-only folder, changes in the log", true, false, true, 8},
  };
  const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                  QFile::ReadOther | QFile::WriteOther;
  const auto ro = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  const auto x = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvtest::TempDir dir;
    const QString directory = Str(dir.path());
    const QString file = nv::TDatabase::DatabaseFile(directory);
    nv::TDatabase::CreateDatabase(directory, [](nv::TDatabase& db) {
      db.Execute("CREATE TABLE T (A INTEGER)");
      db.Execute("INSERT INTO T VALUES (7)");
      db.Execute("CREATE TABLE Scratch (A INTEGER)");
    });
    {
      // Once opened it is a shared (WAL) database, as every database in use.
      nv::TDatabase db;
      db.SetDirectory(directory);
      db.Open();
      EXPECT_FALSE(db.ReadOnly());
    }
    nv::TDatabase writer;
    if (c.logWithChanges) {
      writer.SetDirectory(directory);
      writer.Open();
      writer.Execute("PRAGMA wal_autocheckpoint = 0");
      writer.Execute("UPDATE T SET A = 8");
      ASSERT_GT(QFileInfo(file + "-wal").size(), 0);
    }
    for (const QString& f : {file, file + "-wal", file + "-shm"})
      if (QFile::exists(f)) ASSERT_TRUE(QFile::setPermissions(f, c.fileWritable ? rw : ro));
    ASSERT_TRUE(QFile::setPermissions(directory, (c.folderWritable ? rw : ro) | x));
    const int result = nvtest::RunInChildProcess([&] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
      const bool readOnly = !c.fileWritable || !c.folderWritable;
      nv::TDatabase db;
      db.SetDirectory(directory);
      try {
        db.Open();
      } catch (const nv::EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 11;
      }
      if (db.ReadOnly() != readOnly) return 12;
      if (db.ExecuteScalar("SELECT A FROM T").toInt() != c.value) return 13;
      if (!c.folderWritable && !c.logWithChanges && QFile::exists(file + "-shm")) return 14;
      // Its tables say so to the controls bound to them.
      nv::TTable table;
      table.SetDatabase(&db);
      table.SetTableName("T");
      table.Open();
      if (table.CanModify() == readOnly) return 17;
      if (db.Caption("Program") != (readOnly ? directory + " (read-only) \u2014 Program" : "Program"))
        return 18;
      // A temporary table of the connection, in place of the database's own of
      // that name, stays writable: a program's scratch list.
      db.Execute("CREATE TEMP TABLE Scratch (A INTEGER)");
      nv::TTable scratch;
      scratch.SetDatabase(&db);
      scratch.SetTableName("Scratch");
      scratch.Open();
      if (!scratch.CanModify()) return 19;
      scratch.Append();
      scratch.FieldByName("A")->SetAsInteger(5);
      scratch.Post();
      if (db.ExecuteScalar("SELECT A FROM Scratch").toInt() != 5) return 20;
      if (!readOnly) return 0;
      try {
        db.Execute("INSERT INTO T VALUES (9)");
      } catch (const nv::EDBEngineError& e) {
        return e.Message().contains("read-only", Qt::CaseInsensitive) ? 0 : 15;
      }
      return 16;
    });
    EXPECT_EQ(result, 0);
    QFile::setPermissions(directory, rw | x);
  }
}

TEST(Database, DirectoriesOfEveryAbsoluteFormOpen) {
  // "//x" names the same folder as "/x"; in a URI it must not become an authority.
  nvtest::TempDir dir;
  const QString doubled = QStringLiteral("/") + Str(dir.path());
  nv::TDatabase::CreateDatabase(doubled);
  nv::TDatabase db;
  db.SetDirectory(doubled);
  EXPECT_EQ(OpenErrorCode(db), 0);
  EXPECT_TRUE(db.Connected());
}

TEST(Database, ResolvesAliasesThroughTheAliasFile) {
  nvtest::TempDir dir;
  nv::TAliasFile aliases(Str(dir.path() / "aliases.conf"), QString());
  nv::TDatabase db;
  db.SetAliasFile(aliases);
  db.SetAliasName(QStringLiteral("NoSuchAlias"));
  EXPECT_EQ(OpenErrorCode(db), nv::ecUnknownAlias);

  std::filesystem::create_directories(dir.path() / "data");
  aliases.SetAlias(QStringLiteral("Measurements"), Str(dir.path() / "data"));
  db.SetAliasName(QStringLiteral("MEASUREMENTS"));
  EXPECT_EQ(OpenErrorCode(db), nv::ecTablesMissing);

  nv::TDatabase::CreateDatabase(Str(dir.path() / "data"));
  EXPECT_THROW(nv::TDatabase::CreateDatabase(Str(dir.path() / "data")), nv::EDBEngineError);
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.FileName(), nv::TDatabase::DatabaseFile(Str(dir.path() / "data")));
}

TEST_P(DatabaseOnBoth, ConnectionSettingsAndTables) {
  nvtest::TestDatabase t(GetParam());
  if (GetParam() == nvtest::Engine::Sqlite) {
    EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
  }
  // SQLite's own sqlite_sequence is not a table of ours.
  EXPECT_EQ(t.db.TableNames(), (QStringList{"DataSets", "Guests", "Parameters", "Samples"}));
  EXPECT_EQ(t.db.FindTable(QStringLiteral("samples")), QStringLiteral("Samples"));

  const auto fields = t.db.TableFields(QStringLiteral("DataSets"));
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields[0].type, nv::TFieldType::AutoInc);
  EXPECT_EQ(fields[1].type, nv::TFieldType::String);
  EXPECT_EQ(fields[1].size, 100);
  EXPECT_EQ(fields[4].type, nv::TFieldType::Date);
  EXPECT_EQ(fields[5].type, nv::TFieldType::Boolean);
  EXPECT_EQ(fields[6].type, nv::TFieldType::Float);
  EXPECT_TRUE(fields[6].required);
  EXPECT_EQ(fields[7].type, nv::TFieldType::SmallInt);
  EXPECT_EQ(fields[8].type, nv::TFieldType::Memo);

  const auto columns = t.db.StatementFields(
      QStringLiteral("SELECT d.DataSetID, d.Name, g.Guest, 1 + 1 AS Two FROM DataSets d JOIN Guests g "
                     "ON g.GuestID = d.GuestID"));
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].type, nv::TFieldType::AutoInc);
  EXPECT_EQ(columns[2].originTable, QStringLiteral("Guests"));
  EXPECT_EQ(columns[3].type, nv::TFieldType::Unknown);
}

TEST_P(DatabaseOnBoth, ForeignKeysAreEnforced) {
  nvtest::TestDatabase t(GetParam());
  try {
    t.db.Execute(QStringLiteral("DELETE FROM DataSets WHERE DataSetID = 1"));
    FAIL() << "the delete was not refused";
  } catch (const nv::EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), nv::ecMasterHasDetails);
  }
  try {
    t.db.Execute(QStringLiteral("INSERT INTO Parameters (DataSetID, Name) VALUES (99, 'x')"));
    FAIL() << "the insert was not refused";
  } catch (const nv::EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), nv::ecMasterRecordMissing);
  }
}

TEST_P(DatabaseOnBoth, TransactionsRollBackUnlessCommitted) {
  nvtest::TestDatabase t(GetParam());
  {
    nv::TTransaction tr(t.db);
    t.db.Execute(QStringLiteral("DELETE FROM Samples"));
  }
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Samples")).toInt(), 8);
  {
    nv::TTransaction outer(t.db);
    t.db.Execute(QStringLiteral("DELETE FROM Samples WHERE SampleID = 1"));
    {
      nv::TTransaction inner(t.db);  // a savepoint inside the transaction
      t.db.Execute(QStringLiteral("DELETE FROM Samples"));
    }
    outer.Commit();
  }
  EXPECT_FALSE(t.db.InTransaction());
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Samples")).toInt(), 7);
}

TEST(Database, ALockedDatabaseIsReportedAsLocked) {
  nvtest::TestDatabase t;
  const QString file = t.db.FileName();
  t.db.Close();
  TRawConnection holder(file);
  holder.Run(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
  holder.Run(QStringLiteral("BEGIN EXCLUSIVE"));
  holder.Run(QStringLiteral("INSERT INTO Guests (Guest) VALUES ('lock')"));
  nv::TDatabase db;
  db.SetDirectory(QString::fromStdString(t.dir.str()));
  db.SetBusyTimeout(50);
  EXPECT_EQ(OpenErrorCode(db), nv::ecDatabaseLocked);
  EXPECT_FALSE(db.Connected());
  holder.Run(QStringLiteral("ROLLBACK"));
}

namespace {

// Runs statements on a database file through a connection of its own; gives
// the first column of the last statement's first row.
QVariant Raw(const QString& file, const QStringList& statements) {
  TRawConnection raw(file);
  QVariant result;
  for (const QString& sql : statements) result = raw.Run(sql);
  return result;
}

QByteArray Bytes(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A file is looked at read-only before anything is written to it: a SQLite
// file that is not one of the suite's (an alias pointing at the wrong folder)
// is refused and stays byte for byte as it was, in its own journal mode.
TEST(Database, AFileThatIsNotTheSuitesIsRefusedUnchanged) {
  struct Case {
    const char* what;
    QStringList make;
    const char* message;
  };
  const Case cases[] = {
      {"another program's database",
       {"CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)", "INSERT INTO notes (text) VALUES ('mine')"},
       "is not a database of this suite: it holds none of its tables"},
      {"an empty database", {"PRAGMA user_version = 3"}, "is not a database of this suite"},
      {"the suite's tables in a file another program marked",
       {"PRAGMA application_id = 1234", "CREATE TABLE Analysis (AnalysisID INTEGER)",
        "CREATE TABLE ExpDSMod (ID INTEGER)", "CREATE TABLE ExpObjects (ObjectID INTEGER)",
        "CREATE TABLE Models (ModelID INTEGER)"},
       "is the database of another program (its application id is 1234)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvtest::TempDir dir;
    const QString file = nv::TDatabase::DatabaseFile(Str(dir.path()));
    Raw(file, c.make);
    const QByteArray before = Bytes(file);
    ASSERT_FALSE(before.isEmpty());
    nv::TDatabase db;
    db.SetDirectory(Str(dir.path()));
    try {
      db.Open();
      ADD_FAILURE() << "opened";
    } catch (const nv::EDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), nv::ecTablesMissing);
      EXPECT_TRUE(e.Message().contains(c.message)) << e.Message().toStdString();
    }
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(Bytes(file), before);
    EXPECT_FALSE(QFile::exists(file + "-wal"));
    EXPECT_EQ(Raw(file, {"PRAGMA journal_mode"}).toString(), "delete");
  }
}

// Every database the suite makes carries its application id. One it made
// before (no id) is known by its tables: it opens, and gets the id when the
// connection may write and no other connection is writing; read-only, or
// while another connection writes, it opens as it is and gets the id later.
TEST(Database, TheSuitesDatabasesCarryItsMarkOldOnesGetIt) {
  nvtest::TempDir dir;
  const QString directory = Str(dir.path());
  const QString file = nv::TDatabase::DatabaseFile(directory);
  nv::TDatabase::CreateDatabase(directory);
  EXPECT_EQ(Raw(file, {"PRAGMA application_id"}).toInt(), nv::kApplicationId);
  QFile::remove(file);
  QFile::remove(file + "-wal");
  QFile::remove(file + "-shm");

  // A measurements database of an earlier version, shared (WAL) already.
  Raw(file, {"PRAGMA journal_mode = WAL", "CREATE TABLE DataSets (DataSetID INTEGER PRIMARY KEY)",
             "CREATE TABLE Observations (ObservationID INTEGER PRIMARY KEY)",
             "CREATE TABLE Relation (DataSetID INTEGER, ObservationID INTEGER)",
             "CREATE TABLE Samples (SampleID INTEGER PRIMARY KEY)"});
  ASSERT_EQ(Raw(file, {"PRAGMA application_id"}).toInt(), 0);

  // Read-only: opened as it is. (The superuser writes anything: the open runs
  // as an ordinary user, to whom the folder is open.)
  QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther);
  const int readOnly = nvtest::RunInChildProcess([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
    nv::TDatabase db;
    db.SetDirectory(directory);
    db.Open();
    return db.ReadOnly() && db.TableNames().size() == 4 ? 0 : 11;
  });
  EXPECT_EQ(readOnly, 0);
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  EXPECT_EQ(Raw(file, {"PRAGMA application_id"}).toInt(), 0);

  // Another connection writing: opened without waiting for it, not marked.
  {
    TRawConnection holder(file);
    holder.Run(QStringLiteral("BEGIN IMMEDIATE"));
    holder.Run(QStringLiteral("INSERT INTO Samples DEFAULT VALUES"));
    nv::TDatabase db;
    db.SetDirectory(directory);
    db.Open();
    EXPECT_FALSE(db.ReadOnly());
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("PRAGMA application_id")).toInt(), 0);
    holder.Run(QStringLiteral("ROLLBACK"));
  }

  nv::TDatabase db;
  db.SetDirectory(directory);
  db.Open();
  EXPECT_EQ(db.ExecuteScalar(QStringLiteral("PRAGMA application_id")).toInt(), nv::kApplicationId);
  db.Close();
  EXPECT_EQ(Raw(file, {"PRAGMA application_id"}).toInt(), nv::kApplicationId);
}

TEST(Database, AttachesAnotherAliasReadOnly) {
  nvtest::TestDatabase measurements;
  nvtest::TestDatabase analysis;
  nv::TAliasFile aliases(QString::fromStdString((analysis.dir.path() / "aliases.conf").string()), QString());
  aliases.SetAlias(QStringLiteral("Meas"), QString::fromStdString(measurements.dir.str()));
  analysis.db.SetAliasFile(aliases);
  analysis.db.AttachAlias(QStringLiteral("Meas"), QStringLiteral("meas"));
  EXPECT_EQ(
      analysis.db.ExecuteScalar(QStringLiteral("SELECT Name FROM meas.DataSets WHERE DataSetID = ?"), {2})
          .toString(),
      QStringLiteral("beta"));
  EXPECT_THROW(analysis.db.Execute(QStringLiteral("DELETE FROM meas.Guests")), nv::EDBEngineError);
  EXPECT_THROW(analysis.db.AttachAlias(QStringLiteral("Meas"), QStringLiteral("x; DROP TABLE Samples")),
               nv::EDatabaseError);
  analysis.db.DetachAlias(QStringLiteral("meas"));
}

// A row written with a key of its own: the next generated key follows it, on
// the server as on SQLite (through statements and through a data set).
TEST_P(DatabaseOnBoth, GeneratedKeysFollowKeysGivenByHand) {
  nvtest::TestDatabase t(GetParam());
  t.db.Execute(QStringLiteral("INSERT INTO Guests (GuestID, Guest) VALUES (50, 'given')"));
  t.db.Execute(QStringLiteral("INSERT INTO Guests (Guest) VALUES ('next')"));
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT GuestID FROM Guests WHERE Guest = 'next'")).toInt(),
            51);
  t.db.Execute(QStringLiteral("UPDATE Guests SET GuestID = 70 WHERE Guest = 'next'"));
  nv::TTable guests;
  guests.SetDatabase(&t.db);
  guests.SetTableName(QStringLiteral("Guests"));
  guests.Open();
  guests.Append();
  guests.FieldByName(QStringLiteral("Guest"))->SetAsString(QStringLiteral("appended"));
  guests.Post();
  EXPECT_EQ(guests.FieldByName(QStringLiteral("GuestID"))->AsInteger(), 71);
  guests.Append();
  guests.FieldByName(QStringLiteral("GuestID"))->SetAsInteger(90);
  guests.Post();
  t.db.Execute(QStringLiteral("INSERT INTO Guests (Guest) VALUES ('last')"));
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT max(GuestID) FROM Guests")).toInt(), 91);
}
