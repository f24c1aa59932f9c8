/*
 * Tests the making of an analysis database, with nv::NewAnalysisDatabase for directory, tables and
 * alias together and nv::CreateAnalysisDatabase for the database file alone. The tests work below
 * a temporary directory, make the call and judge the result from outside: by the directory's
 * entries, by the aliases read back and by reopening the database. Failures are provoked by a
 * callback that runs while the tables are made, by a plain file in the way of a directory and by a
 * file-size limit set in a child process. After a failure the tests look for leftovers as well as
 * for the error.
 */
#include "analysisdb/newanalysisdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include <signal.h>
#include <sys/resource.h>

#include "analysisdb/analysisschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/childprocess.h"
#include "testsupport/databaseplace.h"
#include "testsupport/tempdir.h"

namespace {

// GoogleTest builds a new fixture for each test, so aliases and directories made by one test are
// not there for the next.
struct NewAnalysisDatabase : ::testing::Test {
  QString Root() const { return QString::fromStdString(dir.str()); }
  QString Path(const char* relative) const { return QDir(Root()).filePath(relative); }

  // Builds a new object over the same two files at each call, so a check does not lean on the
  // state of the object that was handed to the code under test.
  nv::TAliasFile AliasFile() const {
    return nv::TAliasFile(Path("user-aliases.conf"), Path("machine-aliases.conf"));
  }

  // The entries of the directory other than the alias files of the test.
  QStringList Entries(const QString& directory) const {
    // Nothing is filtered by name. The alias files stay out of the list because they lie in Root()
    // while the tests pass directories below it. Hidden entries are listed so that a leftover
    // whose name starts with a dot shows too.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  nvtest::TempDir dir;
};

TEST_F(NewAnalysisDatabase, MakesTheDirectoryTheTablesAndTheAlias) {
  // Neither "new" nor "new/analyses" exists yet, so the parent has to be made as well.
  const QString target = Path("new/analyses");
  nv::NewAnalysisDatabase(AliasFile(), target, "Analyses 2006", true);

  // The alias was made as "Analyses 2006" and is looked up in lower case: names match whatever
  // their case, and the path is kept in absolute form.
  EXPECT_EQ(AliasFile().Path("analyses 2006"), QDir(target).absolutePath());
  // Only the database file: the scratch folder it was built in is gone.
  EXPECT_EQ(Entries(target), QStringList{"database.sqlite"});

  // Opened through the alias and not by its directory, so this also proves that the alias leads to
  // the new tables.
  nv::TDatabase db;
  db.SetAliasFile(AliasFile());
  db.SetAliasName("Analyses 2006");
  db.Open();
  EXPECT_TRUE(nv::HoldsAnalysisTables(db));
  // The number of tables in the schema; a table added to it or dropped from it changes this line.
  EXPECT_EQ(db.TableNames().size(), 15);
  EXPECT_EQ(db.ExecuteScalar("PRAGMA journal_mode").toString(), "wal");
}

TEST_F(NewAnalysisDatabase, AliasOnlyPointsAtExistingTablesAndChangesNothing) {
  const QString target = Path("shared");
  nv::NewAnalysisDatabase(AliasFile(), target, "First", true);
  // The lambda closes the file before the next call runs, and the bytes it returns are the state
  // to compare with.
  const QByteArray before = [&] {
    QFile f(nv::TDatabase::DatabaseFile(target));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();

  // The last argument asks for the alias alone; two aliases may name one directory.
  nv::NewAnalysisDatabase(AliasFile(), target, "Second", false);
  EXPECT_EQ(AliasFile().Path("Second"), QDir(target).absolutePath());
  QFile f(nv::TDatabase::DatabaseFile(target));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Comparing all bytes is stricter than comparing tables: a rewrite that kept the same contents
  // in another layout would show as well.
  EXPECT_EQ(f.readAll(), before);

  // An alias only on an empty new directory makes the directory and no database.
  nv::NewAnalysisDatabase(AliasFile(), Path("empty"), "Third", false);
  EXPECT_TRUE(QFileInfo(Path("empty")).isDir());
  EXPECT_TRUE(Entries(Path("empty")).isEmpty());
}

TEST_F(NewAnalysisDatabase, RefusalsMakeNothing) {
  // Serves two cases below: "TAKEN" meets its alias, and the last case meets its database.
  nv::NewAnalysisDatabase(AliasFile(), Path("taken"), "Taken", true);
  QFile blocker(Path("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  using R = nv::TNewDatabaseRefusal;
  // A case without a message (nullptr) has only its refusal code compared.
  struct Case {
    const char* what;
    QString directory;
    QString alias;
    R refusal;
    const char* message;
  };
  const Case cases[] = {
      {"empty alias", Path("a"), "", R::InvalidAlias,
       "Null or invalid alias name. Invalid characters include a colon ':' and backslash ''."},
      {"colon", Path("a"), "C:data", R::InvalidAlias, nullptr},
      {"backslash", Path("a"), "data\\x", R::InvalidAlias, nullptr},
      {"same name, other case", Path("a"), "TAKEN", R::AliasExists,
       "Another alias with the same name already exists."},
      {"directory below a file", Path("file/sub"), "Other", R::DirectoryNotCreated,
       "Directory is not created."},
      {"directory with a database", Path("taken"), "Other", R::DatabaseExists, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      nv::NewAnalysisDatabase(AliasFile(), c.directory, c.alias, true);
      ADD_FAILURE() << "not refused";
    } catch (const nv::ENewDatabaseError& e) {
      // Only ENewDatabaseError is caught. An exception of another type leaves the loop and fails
      // the test.
      EXPECT_EQ(e.Refusal(), c.refusal);
      if (c.message) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
  // Six refusals later the one alias is still the one made at the start.
  EXPECT_EQ(AliasFile().AliasNames(), QStringList{"Taken"});
  // Four cases were given this directory with a bad or used alias, so the alias must be judged
  // before the directory is made.
  EXPECT_FALSE(QFileInfo::exists(Path("a")));
}

TEST_F(NewAnalysisDatabase, AFailureWhileMakingTablesRemovesTablesAndAlias) {
  const QString target = Path("failing");
  // Fails after the seventh table, inside the creation.
  int created = 0;
  auto failAfterSeven = [&](const QString&) {
    // The callback is called for each table with its name, which is not needed here. The seventh
    // call throws, from within the creation.
    if (++created == 7) throw nv::EDatabaseError("injected failure");
  };
  EXPECT_THROW(nv::NewAnalysisDatabase(AliasFile(), target, "Failing", true, failAfterSeven),
               nv::EDatabaseError);
  // An eighth call would have made this 8, so the creation stopped at the exception.
  EXPECT_EQ(created, 7);
  EXPECT_FALSE(AliasFile().Exists("Failing"));
  EXPECT_FALSE(nv::DirectoryHoldsDatabase(target));
  // The list is also empty for a directory that does not exist, so this does not tell whether the
  // directory itself stays.
  EXPECT_TRUE(Entries(target).isEmpty());

  // The same directory and alias then succeed.
  nv::NewAnalysisDatabase(AliasFile(), target, "Failing", true);
  EXPECT_TRUE(AliasFile().Exists("Failing"));
  EXPECT_TRUE(nv::DirectoryHoldsDatabase(target));
}

TEST_F(NewAnalysisDatabase, ADatabaseMadeMeanwhileIsKeptAndTheAliasRemoved) {
  const QString target = Path("raced");
  // Another program makes a database in the directory while the tables are made.
  auto otherProgram = [&](const QString& table) {
    // Acts at one table only, when the creation is already under way. The text is no SQLite
    // database, so any change to it is easy to see.
    if (table == "Templates") dir.WriteFile("raced/database.sqlite", "theirs");
  };
  // The directory held no database when the call began, so the error expected is the engine's and
  // not an ENewDatabaseError.
  EXPECT_THROW(nv::NewAnalysisDatabase(AliasFile(), target, "Raced", true, otherProgram), nv::EDBEngineError);
  EXPECT_FALSE(AliasFile().Exists("Raced"));
  EXPECT_EQ(Entries(target), QStringList{"database.sqlite"});
  QFile theirs(nv::TDatabase::DatabaseFile(target));
  ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
  // The cleanup after the failure must not take the other program's file for its own.
  EXPECT_EQ(theirs.readAll(), "theirs");
}

// A disk that fills up during the creation, at several points: each creation
// either gives a whole database or reports the failure and leaves nothing.
TEST(AnalysisDatabaseFile, AFullDiskGivesAWholeDatabaseOrNone) {
  int failed = 0;
  int made = 0;
  // The limits are in bytes: 8 << 10 is 8192 and 16 << 20 is 16 MiB. With 0 not a single byte can
  // be written.
  for (const rlim_t limit : {rlim_t(0), rlim_t(8) << 10, rlim_t(48) << 10, rlim_t(96) << 10,
                             rlim_t(160) << 10, rlim_t(256) << 10, rlim_t(320) << 10, rlim_t(16) << 20}) {
    SCOPED_TRACE(limit);
    nvtest::TempDir dir;
    const QString path = QString::fromStdString(dir.str());
    // Writes past the limit fail with EFBIG, as on a full disk.
    const int result = nvtest::RunInChildProcess([&] {
      // By default this signal ends the process. Ignored, it lets the write return its error,
      // which the code under test then has to handle.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit size{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 10;
      try {
        nv::CreateAnalysisDatabase(path);
      } catch (const nv::EDBEngineError& e) {
        // The codes: 1 for the expected report, 11 for another message, 10 when the limit could
        // not be set, 0 for a database made.
        return e.Message().startsWith("Cannot create the database") ? 1 : 11;
      }
      return 0;
    });
    const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (result == 1) {
      ++failed;
      EXPECT_TRUE(entries.isEmpty()) << entries.join(' ').toStdString();
      continue;
    }
    ASSERT_EQ(result, 0);
    ++made;
    // The entries were listed before the connection below is opened, since opening may add files
    // of its own.
    EXPECT_EQ(entries, QStringList{"database.sqlite"});
    nv::TDatabase db;
    db.SetDirectory(path);
    db.Open();
    EXPECT_EQ(db.ExecuteScalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_TRUE(nv::HoldsAnalysisTables(db));
  }
  // The limits reach both outcomes.
  EXPECT_GT(failed, 0);
  EXPECT_GT(made, 0);
}

TEST(AnalysisDatabaseFile, CreatingNeverOverwritesAndNeedsTheDirectory) {
  nvtest::TempDir dir;
  const QString path = QString::fromStdString(dir.str());
  nv::CreateAnalysisDatabase(path);
  EXPECT_THROW(nv::CreateAnalysisDatabase(path), nv::EDBEngineError);
  EXPECT_THROW(nv::CreateAnalysisDatabase(path + "/missing"), nv::EDBEngineError);
  // Unlike NewAnalysisDatabase, this function does not make the directory it is given.
  EXPECT_FALSE(QFileInfo::exists(path + "/missing"));
}

}  // namespace

// "New Tables..." given a server address: the tables go into the address's
// schema of the server database, with the alias naming the address; a schema
// that holds tables is refused, and a failure while making the tables leaves
// neither tables nor alias.
TEST_F(NewAnalysisDatabase, OnAServerTheTablesGoIntoTheSchema) {
  nvtest::DatabasePlace server(nvtest::Engine::Server);
  const QString target = server.Location("analyses");
  nv::NewAnalysisDatabase(AliasFile(), target, "Lab analyses", true);
  // The address is kept as it was given, whereas a directory is stored as an absolute path.
  EXPECT_EQ(AliasFile().Path("Lab analyses"), target);
  EXPECT_TRUE(nv::DirectoryHoldsDatabase(target));
  nv::TDatabase db;
  db.SetAliasFile(AliasFile());
  db.SetAliasName("Lab analyses");
  db.Open();
  EXPECT_TRUE(db.IsServer());
  EXPECT_TRUE(nv::HoldsAnalysisTables(db));
  db.Close();

  try {
    nv::NewAnalysisDatabase(AliasFile(), target, "Again", true);
    FAIL() << "a schema with tables was built into";
  } catch (const nv::ENewDatabaseError& e) {
    EXPECT_EQ(e.Refusal(), nv::TNewDatabaseRefusal::DatabaseExists);
  }
  EXPECT_FALSE(AliasFile().Exists("Again"));

  // A second schema without tables, so that the call gets past the check for an existing database
  // and fails only in the callback.
  const QString other = server.Location("other");
  EXPECT_THROW(nv::NewAnalysisDatabase(AliasFile(), other, "Broken", true,
                                       [](const QString& table) {
                                         // Not one of the database exceptions: the cleanup must
                                         // work whatever type is thrown.
                                         if (table == "Groups") throw std::runtime_error("stop");
                                       }),
               std::runtime_error);
  EXPECT_FALSE(AliasFile().Exists("Broken"));
  EXPECT_FALSE(nv::DirectoryHoldsDatabase(other));
}
