/*
 * Runs the database tools against real SQLite files in a temporary directory. The Databases
 * fixture makes a folder, a database and an alias for each name a test needs. Outcomes are read in
 * three places: the return value, the global LibErrorCode with its routine and argument, and the
 * message boxes caught by a RecordingHost. The error globals are shared by successive calls, so
 * they are checked right after the call they belong to, and a host must exist before a call that
 * may show a box.
 */
#include "dbcomponents/bdetools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>

#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/liberror.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Databases in folders of a temporary directory, each reached through an alias of
// a private alias file.
struct Databases {
  // Declared before aliases, whose initialiser already uses its path. Destruction runs the other
  // way round, so the directory goes last.
  nvtest::TempDir dir;
  nv::TAliasFile aliases{Str(dir.path() / "aliases.conf"), QString()};

  // Creates a database with the tables (Master and Detail, when named, are linked
  // by a foreign key refusing the deletion of a master with details).
  QString Make(const QString& alias, const QStringList& tables) {
    // The alias doubles as the folder name. The folder is returned as well, for tests that connect
    // by directory and do without the alias.
    const auto folder = dir.path() / alias.toStdString();
    std::filesystem::create_directories(folder);
    nv::TDatabase::CreateDatabase(Str(folder));
    // A local connection used for creating the tables; it ends with this function, so the test
    // starts with no connection of the fixture's left open.
    nv::TDatabase db;
    db.SetDirectory(Str(folder));
    db.Open();
    for (const QString& t : tables) {
      if (t == QLatin1String("Detail"))
        db.Execute(
            QStringLiteral("CREATE TABLE Detail (ID INTEGER PRIMARY KEY, MasterID INTEGER REFERENCES "
                           "Master(ID) ON DELETE RESTRICT, Name VARCHAR(20))"));
      else
        db.Execute(QStringLiteral("CREATE TABLE %1 (ID INTEGER PRIMARY KEY, Name VARCHAR(20))")
                       .arg(nv::TDatabase::QuoteIdentifier(t)));
    }
    aliases.SetAlias(alias, Str(folder));
    return Str(folder);
  }
};

// The names carry an extension while Make creates the tables without one, so the checks below also
// cover that the extension is ignored.
const QStringList kRequired{"DataSets.DB", "Guests.DB", "Samples.DB"};

}  // namespace

TEST(BdeTools, AliasIndexRoundTripAndUnknownAlias) {
  Databases d;
  // The order of these names matters: indexes follow the order of registration, not the alphabet.
  // With no own name Analysis is 2, and leaving out CurrentNorvDataBase, which stands before it,
  // makes it 1.
  for (const char* name : {"Measurements", "CurrentNorvDataBase", "Analysis", "Templates"})
    d.aliases.SetAlias(QString::fromUtf8(name), QStringLiteral("/nowhere"));
  const QString own = QStringLiteral("CurrentNorvDataBase");
  EXPECT_EQ(nv::GetAliasIndex(QStringLiteral("Measurements"), own, d.aliases), 0);
  EXPECT_EQ(nv::GetAliasIndex(QStringLiteral("Analysis"), own, d.aliases), 1);  // the own name takes no place
  EXPECT_EQ(nv::GetAliasIndex(QStringLiteral("ANALYSIS"), own, d.aliases), 1);
  EXPECT_EQ(nv::GetAliasIndex(QStringLiteral("Analysis"), QString(), d.aliases), 2);
  // Four aliases less the own one leave indexes 0 to 2, which makes 3 the first index past the end
  // in the last check.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(nv::GetAliasIndex(nv::GetAliasName(i, own, d.aliases), own, d.aliases), i);
  EXPECT_EQ(nv::GetAliasName(1, own, d.aliases), QStringLiteral("Analysis"));
  // An unknown alias is not mistaken for the first database.
  EXPECT_EQ(nv::GetAliasIndex(QStringLiteral("Unknown"), own, d.aliases), -1);
  EXPECT_TRUE(nv::GetAliasName(-1, own, d.aliases).isEmpty());
  EXPECT_TRUE(nv::GetAliasName(3, own, d.aliases).isEmpty());
}

TEST(BdeTools, CheckDatabaseTables) {
  nvtest::RecordingHost host;
  Databases d;
  d.Make(QStringLiteral("Complete"), {"DataSets", "Guests", "Samples"});
  d.Make(QStringLiteral("Incomplete"), {"DataSets", "Samples"});
  d.Make(QStringLiteral("Extra"), {"DataSets", "Guests", "Samples", "Templates"});
  d.Make(QStringLiteral("Excluded"), {"DataSets", "Guests", "Samples", "Files"});
  struct Case {
    const char* alias;
    bool exact;
    QStringList optional;
    QStringList excluded;
    bool result;
  };
  // An exact check compares counts. Extra holds 4 tables against 3 required ones, so it fails
  // alone, and one optional name makes 3 + 1 = 4 and passes. Without exactness surplus tables are
  // accepted, but a missing one (Guests in Incomplete) or an excluded one still fails. The
  // lower-case "complete" and "files.db" show that case is ignored for aliases and tables.
  const Case cases[] = {
      {"Complete", true, {}, {}, true},
      {"complete", false, {}, {"Files.DB"}, true},
      {"Incomplete", false, {}, {}, false},
      {"Extra", false, {}, {}, true},
      {"Extra", true, {}, {}, false},
      {"Extra", true, {"Templates.DB"}, {}, true},
      {"Extra", true, {"Anything.DB"}, {}, true},  // optional names are only counted
      {"Excluded", false, {}, {"files.db"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nv::CheckDatabaseTables(QString::fromUtf8(c.alias), kRequired, c.exact, c.optional, c.excluded,
                                      d.aliases),
              c.result)
        << c.alias;
  // A negative verdict is returned silently; the box is kept for a database that could not be
  // examined.
  EXPECT_TRUE(host.boxes.empty());
  // A database that cannot be opened: shown, and left to the open that follows.
  EXPECT_TRUE(nv::CheckDatabaseTables(QStringLiteral("Missing"), kRequired, true, {}, {}, d.aliases));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "BDE Error");
}

// One connection object goes through all the attempts in turn, so each call also shows that the
// outcome before it does not get in the way. Code 0 is success, 142 an alias whose folder has no
// database, 143 an unknown alias, 144 a lock and 140 another engine error.
TEST(BdeTools, OpenDatabaseMapsItsFailures) {
  Databases d;
  d.Make(QStringLiteral("Complete"), {"DataSets", "Guests", "Samples"});
  std::filesystem::create_directories(d.dir.path() / "empty");
  d.aliases.SetAlias(QStringLiteral("NoFile"), Str(d.dir.path() / "empty"));

  nv::TDatabase db;
  db.SetAliasFile(d.aliases);
  nv::TTable samples;
  samples.SetDatabase(&db);
  samples.SetTableName(QStringLiteral("Samples.DB"));
  // Passed as the step that opens the tables once the connection stands, so an error in it is
  // mapped to a code just like one from connecting.
  auto openTables = [&] { samples.Open(); };

  EXPECT_TRUE(nv::OpenDatabase(&db, QStringLiteral("Complete"), openTables));
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_TRUE(samples.Active());

  EXPECT_FALSE(nv::OpenDatabase(&db, QStringLiteral("NoFile"), openTables));
  EXPECT_EQ(nv::LibErrorCode, 142);
  EXPECT_EQ(nv::LibErrorRoutine, "OpenDatabase");
  // SQLite by default creates a missing file when it opens one, so this makes sure that a failed
  // attempt leaves no empty database behind.
  EXPECT_FALSE(QFile::exists(nv::TDatabase::DatabaseFile(Str(d.dir.path() / "empty"))));

  EXPECT_FALSE(nv::OpenDatabase(&db, QStringLiteral("Gone"), openTables));
  EXPECT_EQ(nv::LibErrorCode, 143);
  EXPECT_EQ(
      nv::GetLibErrorMessage(false, true),
      "Connection to the Database has failed.\nBDE Alias is missing or incorrect.\nRun 'BDE Administrator' "
      "(bdeadmin.exe) and check configuration of the alias 'Gone'.");

  // Throwing from the callback produces a lock error without a second connection. The argument
  // kept is what follows the word "User", with the colon and the space.
  EXPECT_FALSE(nv::OpenDatabase(&db, QStringLiteral("Complete"), [&] {
    throw nv::MakeEngineError(nv::ecDatabaseLocked, QStringLiteral("Table is locked. User: anna"));
  }));
  EXPECT_EQ(nv::LibErrorCode, 144);
  EXPECT_EQ(nv::LibErrorArgument, ": anna");

  // Here the connection itself succeeds and the callback fails on the absent table, which gives
  // the general code with the engine's own text as argument.
  d.Make(QStringLiteral("Other"), {"Guests"});
  EXPECT_FALSE(nv::OpenDatabase(&db, QStringLiteral("Other"), openTables));  // no Samples table there
  EXPECT_EQ(nv::LibErrorCode, 140);
  EXPECT_EQ(nv::LibErrorArgument, "Table 'Samples' does not exist");
}

// The lock is held by a plain Qt connection to the same file, independent of the classes under
// test. It first takes a write lock and then an exclusive one.
TEST(BdeTools, ALockHeldByAnotherConnection) {
  Databases d;
  const QString folder = d.Make(QStringLiteral("Busy"), {"Samples"});
  nv::TDatabase packer;
  packer.SetDirectory(folder);
  // A short wait, so that the expected failure comes quickly and the test does not sit out the
  // default timeout.
  packer.SetBusyTimeout(50);
  packer.Open();
  QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
  holder.setDatabaseName(nv::TDatabase::DatabaseFile(folder));
  ASSERT_TRUE(holder.open());
  {
    // The query has to be gone before removeDatabase is called below, hence the block around it.
    QSqlQuery q(holder);
    // A writer elsewhere: packing stops as for a busy table.
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Samples (Name) VALUES ('y')")));
    {
      nvtest::RecordingHost host;
      EXPECT_FALSE(nv::PackTables(&packer, {"Samples.DB"}));
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, "  ERROR Table is busy.\r\n    VACUUM");
    }
    ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    // Closed so that the holder is the sole connection when it asks for exclusive locking.
    packer.Close();

    // A connection holding the database exclusively: opening reports it busy.
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
    // Unlike BEGIN IMMEDIATE above, this keeps readers out too, so even looking into the database
    // fails.
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Samples (Name) VALUES ('x')")));
    nv::TDatabase db;
    db.SetAliasFile(d.aliases);
    db.SetBusyTimeout(50);
    // No callback is given, so the lock is met by the opening itself. The user is unknown in this
    // case, which leaves nothing between "user" and the full stop in the message.
    EXPECT_FALSE(nv::OpenDatabase(&db, QStringLiteral("Busy"), nullptr));
    EXPECT_EQ(nv::LibErrorCode, 144);
    EXPECT_EQ(nv::GetLibErrorMessage(false, true), "Database is busy.\r\nIt is locked by user .");
    // The table check cannot look: it shows why and leaves the verdict to the open.
    nvtest::RecordingHost host;
    // CheckDatabaseTables takes an alias and no connection, so its wait is shortened through the
    // static default. The old value is put back because the default is shared with the rest of the
    // process.
    const int timeout = nv::TDatabase::DefaultBusyTimeout();
    nv::TDatabase::SetDefaultBusyTimeout(50);
    // Other.DB does not exist in this database, so a check that could read the tables would return
    // false. True therefore shows that no verdict was reached.
    EXPECT_TRUE(
        nv::CheckDatabaseTables(QStringLiteral("Busy"), {"Samples.DB", "Other.DB"}, true, {}, {}, d.aliases));
    nv::TDatabase::SetDefaultBusyTimeout(timeout);
    ASSERT_EQ(host.boxes.size(), 1u);
    // A result of 0 from rfind with start 0 means that the text begins with these words.
    EXPECT_EQ(host.boxes[0].text.rfind("  ERROR database is locked", 0), 0u);
    q.exec(QStringLiteral("ROLLBACK"));
  }
  holder.close();
  // Qt wants no handle to a connection left when it is removed, so the variable is emptied first.
  holder = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

TEST(BdeTools, SortTablesKeepsTheRecord) {
  Databases d;
  const QString folder = d.Make(QStringLiteral("Sort"), {"Master", "Detail"});
  nv::TDatabase db;
  db.SetDirectory(folder);
  db.Open();
  db.Execute(QStringLiteral("INSERT INTO Master (Name) VALUES ('one'), ('two')"));
  db.Execute(
      QStringLiteral("INSERT INTO Detail (MasterID, Name) VALUES (1, 'b'), (1, 'C'), (1, 'a'), (2, 'z')"));
  nv::TTable master, detail;
  master.SetDatabase(&db);
  master.SetTableName(QStringLiteral("Master"));
  detail.SetDatabase(&db);
  detail.SetTableName(QStringLiteral("Detail"));
  // The link limits detail to the rows of the current master record. With master on record 1 these
  // are b, C and a, and z stays out.
  detail.SetMasterSource(&master, QStringLiteral("ID"), QStringLiteral("MasterID"));
  master.Open();
  detail.Open();
  // Puts the cursor on a record other than the first, so the check after sorting can tell a kept
  // position from a reset one.
  detail.Locate(QStringLiteral("Name"), QStringLiteral("C"));

  nv::SortTables(&detail, QStringLiteral("Name"), 1);
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_EQ(detail.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("C"));
  QStringList order;
  for (detail.First(); !detail.Eof(); detail.Next())
    order << detail.FieldByName(QStringLiteral("Name"))->AsString();
  // A comparison by character code would give b, a, C in descending order, as capitals come before
  // small letters there.
  EXPECT_EQ(order, (QStringList{"C", "b", "a"}));  // case ignored, within the master's rows

  nv::SortTables(&detail, QString(), 0);
  EXPECT_EQ(nv::LibErrorCode, 1);
  // The whole text is taken as a field name and not run: the call ends in an error and both tables
  // are still there.
  nv::SortTables(&detail, QStringLiteral("Name; DROP TABLE Master"), 0);
  EXPECT_EQ(nv::LibErrorCode, 140);
  EXPECT_EQ(db.TableNames().size(), 2);
}

// The steps build on one another's rows: one master and one detail record exist until EmptyTables
// succeeds, and the orphan is added to the emptied tables.
TEST(BdeTools, PackCountEmptyAndRepair) {
  nvtest::RecordingHost host;
  Databases d;
  const QString folder = d.Make(QStringLiteral("Tools"), {"Master", "Detail", "Other"});
  nv::TDatabase db;
  db.SetDirectory(folder);
  db.Open();
  db.Execute(QStringLiteral("INSERT INTO Master (Name) VALUES ('one')"));
  db.Execute(QStringLiteral("INSERT INTO Detail (MasterID, Name) VALUES (1, 'a')"));

  EXPECT_TRUE(nv::PackTables(&db, {"Master.DB", "Detail.DB"}));
  EXPECT_EQ(nv::PackParadoxTable(QStringLiteral("Other"), &db), 0);
  EXPECT_TRUE(host.boxes.empty());
  // A missing table is reported and the walk goes on.
  EXPECT_FALSE(nv::PackTables(&db, {"Master.DB", "Nope.DB", "Detail.DB"}));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "  ERROR Table 'Nope' does not exist.\r\n    Table: Nope.DB");

  // The flag tells whether the first argument is an alias or a path. A folder without a database
  // counts 0 tables, and one that does not exist gives -1.
  EXPECT_EQ(nv::GetTablesCount(QStringLiteral("Tools"), true, d.aliases), 3);
  EXPECT_EQ(nv::GetTablesCount(folder, false, d.aliases), 3);
  std::filesystem::create_directories(d.dir.path() / "new");
  EXPECT_EQ(nv::GetTablesCount(Str(d.dir.path() / "new"), false, d.aliases), 0);
  EXPECT_EQ(nv::GetTablesCount(Str(d.dir.path() / "absent"), false, d.aliases), -1);
  EXPECT_EQ(host.boxes.size(), 1u);  // a missing directory given as a path is silent
  // An unknown alias gives -1 as well but does show a box, which takes the count from 1 to 2.
  EXPECT_EQ(nv::GetTablesCount(QStringLiteral("Unknown"), true, d.aliases), -1);
  EXPECT_EQ(host.boxes.size(), 2u);

  // Emptying: a missing table leaves every table as it was.
  EXPECT_FALSE(nv::EmptyTables(&db, {"Detail.DB", "Nope.DB"}));
  EXPECT_EQ(nv::LibErrorCode, 140);
  // Detail came first in the list and still has its row, so the failure on the second name left
  // the first table alone.
  EXPECT_EQ(db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Detail")).toInt(), 1);
  // Masters before details: the foreign keys are checked when all are empty.
  EXPECT_TRUE(nv::EmptyTables(&db, {"Master.DB", "Detail.DB"}));
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_EQ(db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Master")).toInt(), 0);

  QStringList problems;
  EXPECT_TRUE(nv::RepairDatabase(&db, &problems));
  EXPECT_TRUE(problems.isEmpty());
  // A detail row pointing nowhere is named by the check.
  db.Execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
  db.Execute(QStringLiteral("INSERT INTO Detail (MasterID, Name) VALUES (7, 'orphan')"));
  db.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
  // The result stays true although a problem was found, so a caller has to look at the list as
  // well.
  EXPECT_TRUE(nv::RepairDatabase(&db, &problems));
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Detail ")));

  // Another database read beside this one (attached read-only) is left alone.
  const QString other = Str(d.dir.path() / "other.db");
  // Attached as writable first to create a table with an index, then again with mode=ro. A write
  // to that index would now fail, so a true result shows that the repair kept to the main
  // database.
  db.Execute(QStringLiteral("ATTACH DATABASE ? AS w"), {other});
  db.Execute(QStringLiteral("CREATE TABLE w.Items (Name TEXT)"));
  db.Execute(QStringLiteral("CREATE INDEX w.ItemsByName ON Items (Name)"));
  db.Execute(QStringLiteral("DETACH DATABASE w"));
  db.Execute(QStringLiteral("ATTACH DATABASE ? AS beside"),
             {QUrl::fromLocalFile(other).toString() + "?mode=ro"});
  problems.clear();
  EXPECT_TRUE(nv::RepairDatabase(&db, &problems)) << problems.join('\n').toStdString();
  db.Execute(QStringLiteral("DETACH DATABASE beside"));
}
