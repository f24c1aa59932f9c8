// The alias utility as an installer uses it: loaded with dlopen, each export
// looked up by name, its messages read from standard error.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "analysisdb/newanalysisdb.h"
#include "measurementdb/measurementsql.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "testsupport/databaseplace.h"
#include "testsupport/tempdir.h"

namespace {

using CheckFn = unsigned char (*)();
using AddAliasFn = unsigned char (*)(const char*, const char*);
using AddAliasOfKindFn = unsigned char (*)(const char*, const char*, const char*);
using SetFieldFn = unsigned char (*)(const char*, const char*, uint16_t, const char*);
using SetFieldsFn = unsigned char (*)(const char*, const char*, uint16_t, const char*, uint16_t, const char*);
using SetNetDirFn = unsigned char (*)(const char*, const char*);

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs one statement on a database through the SQLite C library; returns its
// first column of the first row as text.
std::string Sql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  std::string result;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int, char** values, char**) {
        if (static_cast<std::string*>(out)->empty() && values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
      },
      &result, nullptr);
  sqlite3_close(db);
  return result;
}

class AliasMaker : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.str() + "/home"));
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(dir.str() + "/machine"));
    lib = dlopen((nvtest::BuildDir() / "lib/libaliasmaker.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    check = reinterpret_cast<CheckFn>(dlsym(lib, "CheckBDEInstalled"));
    addAlias = reinterpret_cast<AddAliasFn>(dlsym(lib, "AddAlias"));
    setField = reinterpret_cast<SetFieldFn>(dlsym(lib, "SetFieldValue"));
    setFields = reinterpret_cast<SetFieldsFn>(dlsym(lib, "SetFieldsValues"));
    setBlob = reinterpret_cast<SetFieldsFn>(dlsym(lib, "SetNormalAndBlobFieldValues"));
    setNetDir = reinterpret_cast<SetNetDirFn>(dlsym(lib, "SetNETDIR"));
    addAliasOfKind = reinterpret_cast<AddAliasOfKindFn>(dlsym(lib, "AddAliasOfKind"));
    ASSERT_TRUE(check && addAlias && setField && setFields && setBlob && setNetDir && addAliasOfKind);
  }
  void TearDown() override {
    if (lib) dlclose(lib);
  }

  // Calls an export with standard error caught; gives the result and the text.
  template <typename F>
  std::pair<int, std::string> Call(F&& f) {
    const std::string errFile = dir.str() + "/stderr.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* out = std::fopen(errFile.c_str(), "w");
    dup2(fileno(out), 2);
    const int result = f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(out);
    return {result, ReadAll(errFile)};
  }

  std::string MachineFile() const { return dir.str() + "/machine/Zentrik/aliases.conf"; }

  // A measurements database with two Samples rows and one DataSets row, under an alias.
  std::string MakeMeasurements(const std::string& alias) {
    const std::string folder = dir.str() + "/" + alias;
    QDir().mkpath(QString::fromStdString(folder));
    const std::string file = folder + "/database.sqlite";
    std::string script = "PRAGMA foreign_keys = ON; BEGIN;";
    for (const std::string& s : nv::MeasurementSchemaStatements()) script += s + ";";
    script +=
        "INSERT INTO Samples (Sample) VALUES ('first'), ('second');"
        "INSERT INTO DataSets (Name, IsPolarization, TimeStep, Dimension) VALUES ('ds', 0, 0.05, 2); COMMIT;";
    Sql(file, script);
    EXPECT_EQ(addAlias(alias.c_str(), folder.c_str()), 1);
    return file;
  }

  nvtest::TempDir dir;
  void* lib = nullptr;
  CheckFn check = nullptr;
  AddAliasFn addAlias = nullptr;
  AddAliasOfKindFn addAliasOfKind = nullptr;
  SetFieldFn setField = nullptr;
  SetFieldsFn setFields = nullptr;
  SetFieldsFn setBlob = nullptr;
  SetNetDirFn setNetDir = nullptr;
};

TEST_F(AliasMaker, ExportsExactlyItsSevenFunctions) {
  QProcess nm;
  nm.start(QStringLiteral("nm"),
           {QStringLiteral("-D"), QStringLiteral("--defined-only"),
            QString::fromStdString((nvtest::BuildDir() / "lib/libaliasmaker.so").string())});
  ASSERT_TRUE(nm.waitForFinished());
  QStringList names;
  for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    names << line.section(' ', -1);
  names.sort();
  EXPECT_EQ(names, (QStringList{"AddAlias", "AddAliasOfKind", "CheckBDEInstalled", "SetFieldValue",
                                "SetFieldsValues", "SetNETDIR", "SetNormalAndBlobFieldValues"}));
  EXPECT_EQ(check(), 1);
}

TEST_F(AliasMaker, AddAliasAddsOrChangesOnlyTheNamedAlias) {
  EXPECT_EQ(Call([&] { return addAlias("Work", "/data/work"); }), std::make_pair(1, std::string()));
  EXPECT_EQ(addAlias("MyWork", "/data/Work"), 1);  // ends with the name; its path holds it
  const std::string longDir = "/data/" + std::string(5000, 'x');
  EXPECT_EQ(addAlias("Long", longDir.c_str()), 1);
  EXPECT_EQ(addAlias("WORK", "/data/work2"), 1);

  nv::TAliasFile file(QString(), QString::fromStdString(MachineFile()));
  EXPECT_EQ(file.AliasNames(), (QStringList{"Work", "MyWork", "Long"}));
  EXPECT_EQ(file.Path("work"), "/data/work2");
  EXPECT_EQ(file.Path("MyWork"), "/data/Work");
  EXPECT_EQ(file.Path("Long").toStdString(), longDir);

  const std::string before = ReadAll(MachineFile());
  // Each refusal is one line that says what is wrong with the name, a control
  // character of the name shown as \xNN; the file is writable, so nothing
  // speaks of access rights.
  struct Refused {
    const char* name;
    const char* shown;
    const char* why;
  };
  const Refused refused[] = {{"", "\"\"", "it is empty"},
                             {"a:b", "\"a:b\"", "it holds ':'"},
                             {"a=b", "\"a=b\"", "it holds '='"},
                             {"[a]", "\"[a]\"", "it holds '['"},
                             {"#a", "\"#a\"", "it begins with '#'"},
                             {" a", "\" a\"", "it begins or ends with a blank"},
                             {"a\x01z", "\"a\\x01z\"", "control character \\x01"},
                             {"line\nfeed", "\"line\\x0Afeed\"", "control character \\x0A"},
                             {"carriage\rreturn", "\"carriage\\x0Dreturn\"", "control character"},
                             {"tab\tname", "\"tab\\x09name\"", "control character"},
                             {"delete\x7f", "\"delete\\x7F\"", "control character"},
                             {"c1 \xc2\x85 control", "\"c1 \\x85 control\"", "control character"}};
  for (const Refused& r : refused) {
    auto [result, err] = Call([&] { return addAlias(r.name, "/data/x"); });
    EXPECT_EQ(result, 0) << r.shown;
    EXPECT_EQ(err.rfind(std::string("BDE Initialization Error: Invalid alias name ") + r.shown + ": ", 0), 0u)
        << err;
    EXPECT_NE(err.find(r.why), std::string::npos) << err;
    EXPECT_EQ(err.find("write access"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(ReadAll(MachineFile()), before);

  // A file that cannot be written is a matter of access rights: a machine
  // folder whose "Zentrik" is a file (so that root is refused too).
  const std::string blocked = dir.str() + "/blocked";
  QDir().mkpath(QString::fromStdString(blocked));
  std::ofstream(blocked + "/Zentrik") << "not a folder";
  qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(blocked));
  auto [result, err] = Call([&] { return addAlias("New", "/n"); });
  qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(dir.str() + "/machine"));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err.rfind("BDE Initialization Error: Can not modify " + blocked +
                          "/Zentrik/aliases.conf. Please "
                          "give the installer write access to this file",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find("Cannot lock the alias file"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(MachineFile()), before);
}

// An installer names the kind of database an alias points at: a folder for the
// embedded engine, a server address for a lab's server. AddAlias stays the
// folder kind.
TEST_F(AliasMaker, AddAliasOfKindTakesAFolderOrAServerAddress) {
  EXPECT_EQ(Call([&] { return addAliasOfKind("Local", "sqlite", "/data/local"); }),
            std::make_pair(1, std::string()));
  EXPECT_EQ(
      Call([&] { return addAliasOfKind("Lab", "POSTGRESQL", "postgresql://anna@lab:5433/lab?schema=m"); }),
      std::make_pair(1, std::string()));
  nv::TAliasFile file(QString(), QString::fromStdString(MachineFile()));
  EXPECT_EQ(file.Path("Local"), "/data/local");
  EXPECT_EQ(file.Path("Lab"), "postgresql://anna@lab:5433/lab?schema=m");

  const std::string before = ReadAll(MachineFile());
  struct Refused {
    const char* kind;
    const char* location;
    const char* reason;
  } refused[] = {
      {"POSTGRESQL", "postgresql://anna:secret@lab/lab", "password"},
      {"POSTGRESQL", "/data/local", "starts with postgresql://"},
      {"SQLITE", "postgresql://lab/lab", "not the server address"},
      {"ORACLE", "/data", "Unknown alias kind 'ORACLE'"},
  };
  for (const Refused& r : refused) {
    auto [result, err] = Call([&] { return addAliasOfKind("Lab", r.kind, r.location); });
    EXPECT_EQ(result, 0) << r.kind << " " << r.location;
    EXPECT_NE(err.find(r.reason), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(Call([&] { return addAlias("Lab", "postgresql://lab/lab"); }).first, 0);
  EXPECT_EQ(ReadAll(MachineFile()), before);
}

// The setters reach a server database through its alias; the password would
// come from the user's password file, which a trusted test server needs not.
TEST_F(AliasMaker, SettersWriteTheFirstRecordOfAServerDatabase) {
  nvtest::DatabasePlace server(nvtest::Engine::Server);
  nv::CreateMeasurementsDatabase(server.Location());
  nv::TDatabase db;
  db.SetDirectory(server.Location());
  db.Open();
  db.Execute("INSERT INTO Samples (SampleID, Sample) VALUES (7, 'second'), (3, 'first')");
  ASSERT_EQ(addAliasOfKind("LabMeas", "POSTGRESQL", server.Location().toUtf8().constData()), 1);

  EXPECT_EQ(Call([&] { return setFields("labmeas", "Samples.DB", 2, "one", 3, "described"); }),
            std::make_pair(1, std::string()));
  EXPECT_EQ(
      db.ExecuteScalar("SELECT Sample || '|' || Description FROM Samples WHERE SampleID = 3").toString(),
      "one|described");
  EXPECT_EQ(db.ExecuteScalar("SELECT Sample FROM Samples WHERE SampleID = 7").toString(), "second");

  auto [result, err] = Call([&] { return setField("LabMeas", "Samples", 9, "x"); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(err.find("Invalid field number 9 of table Samples."), std::string::npos) << err;
  EXPECT_EQ(Call([&] { return setField("LabMeas", "Nothing", 1, "x"); }).first, 0);
}

TEST_F(AliasMaker, SettersWriteTheFirstRecordOnly) {
  const std::string file = MakeMeasurements("Meas");
  EXPECT_EQ(Call([&] { return setField("meas", "Samples.DB", 2, "changed"); }),
            std::make_pair(1, std::string()));
  EXPECT_EQ(Sql(file, "SELECT group_concat(Sample, ',') FROM (SELECT Sample FROM Samples ORDER BY rowid)"),
            "changed,second");

  EXPECT_EQ(setFields("Meas", "samples", 2, "one", 3, "described"), 1);
  EXPECT_EQ(Sql(file, "SELECT Sample || '|' || Description FROM Samples ORDER BY rowid LIMIT 1"),
            "one|described");

  EXPECT_EQ(setBlob("Meas", "DataSets", 2, "named", 26, "a memo\nof two lines"), 1);
  EXPECT_EQ(Sql(file, "SELECT Name || '|' || Description || '|' || typeof(Description) FROM DataSets"),
            "named|a memo\nof two lines|text");

  // A refused second field is reported; the first is still written.
  auto [result, err] = Call([&] { return setFields("Meas", "Samples", 2, "again", 99, "x"); });
  EXPECT_EQ(result, 1);
  EXPECT_NE(err.find("BDE Error:   ERROR Invalid field number 99"), std::string::npos) << err;
  EXPECT_EQ(Sql(file, "SELECT Sample FROM Samples ORDER BY rowid LIMIT 1"), "again");

  // Both fields refused: nothing is written, and the call says so.
  for (SetFieldsFn both : {setFields, setBlob}) {
    auto [failed, why] = Call([&] { return both("Meas", "Samples", 0, "x", 99, "y"); });
    EXPECT_EQ(failed, 0);
    EXPECT_NE(why.find("Invalid field number 0"), std::string::npos) << why;
    EXPECT_NE(why.find("Invalid field number 99"), std::string::npos) << why;
    EXPECT_NE(why.find("BDE Error:   ERROR No field of table Samples was written."), std::string::npos)
        << why;
  }
  EXPECT_EQ(Sql(file, "SELECT Sample FROM Samples ORDER BY rowid LIMIT 1"), "again");
}

TEST_F(AliasMaker, SettersRefuseWhatTheyCannotWrite) {
  const std::string file = MakeMeasurements("Meas");
  QDir().mkpath(QString::fromStdString(dir.str() + "/nodb"));
  ASSERT_EQ(addAlias("NoDb", (dir.str() + "/nodb").c_str()), 1);
  Sql(file, "DELETE FROM Guests");
  struct Case {
    const char* database;
    const char* table;
    uint16_t field;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"Meas", "Guests", 2, "x", "At end of table"},
      {"Unknown", "Samples", 2, "x", "Unknown database: Unknown"},
      {"NoDb", "Samples", 2, "x", "unable to open database file"},
      {"Meas", "Nothing", 2, "x", "Table does not exist: Nothing"},
      {"Meas", "Samples", 0, "x", "Invalid field number 0"},
      {"Meas", "Samples", 4, "x", "Invalid field number 4"},
      {"Meas", "Samples", 2, nullptr, "No value given for field 2 (Sample) of table Samples."},
      {"Meas", "Samples; DROP TABLE DataSets", 2, "x", "Table does not exist"},
      {"Meas", "DataSets", 8, "7", "CHECK constraint failed"},  // a boolean given 7
  };
  for (const Case& c : cases) {
    auto [result, err] = Call([&] { return setField(c.database, c.table, c.field, c.value); });
    EXPECT_EQ(result, 0) << c.table;
    EXPECT_NE(err.find(std::string("BDE Error:   ERROR ") + c.message), std::string::npos) << err;
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.str() + "/nodb/database.sqlite")));
  EXPECT_EQ(Sql(file, "SELECT count(*) FROM sqlite_master WHERE name = 'DataSets'"), "1");
  EXPECT_EQ(Sql(file, "SELECT IsPolarization FROM DataSets"), "0");
  EXPECT_EQ(Sql(file, "SELECT Sample FROM Samples ORDER BY rowid LIMIT 1"), "first");
}

TEST_F(AliasMaker, SetterReachesTheTemplatesOfAnAnalysisDatabase) {
  const QString folder = QString::fromStdString(dir.str() + "/analysis");
  QDir().mkpath(folder);
  nv::CreateAnalysisDatabase(folder);
  const std::string file = (folder + "/database.sqlite").toStdString();
  Sql(file, "INSERT INTO Templates (Name) VALUES ('t1'), ('t2')");
  ASSERT_EQ(addAlias("Analysis", folder.toUtf8().constData()), 1);
  EXPECT_EQ(setBlob("Analysis", "Templates.DB", 2, "Default", 4, ""), 1);
  EXPECT_EQ(Sql(file, "SELECT Name || '|' || quote(Template) FROM Templates ORDER BY rowid LIMIT 1"),
            "Default|''");
}

TEST_F(AliasMaker, SetNetDirStoresTheDirectoryAndAlwaysGivesZero) {
  ASSERT_EQ(addAlias("Meas", "/data/m"), 1);
  const std::string folder = dir.str() + "/machine/Zentrik/";
  EXPECT_EQ(Call([&] { return setNetDir(folder.c_str(), "/shared/net"); }), std::make_pair(0, std::string()));
  EXPECT_EQ(addAlias("Other", "/data/o"), 1);
  nv::TAliasFile file(QString(), QString::fromStdString(MachineFile()));
  EXPECT_EQ(file.NetworkDirectory(nv::TAliasScope::Machine), "/shared/net");
  EXPECT_EQ(file.AliasNames(), (QStringList{"Meas", "Other"}));

  // A folder without an alias file: the message names the file that is not
  // there rather than asking for access rights.
  auto [result, err] = Call([&] { return setNetDir((dir.str() + "/none/").c_str(), "/shared/net"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err,
            "BDE Initialization Error: The alias file " + dir.str() + "/none/aliases.conf does not exist.\n");
}

// Sixteen installers adding fifty aliases each to one file at once: each call
// waits its turn for the file, none gives up, no alias is lost and the file
// stays readable. The run is bounded: a hang fails the test instead of the run.
TEST_F(AliasMaker, SixteenInstallersAtOnceLoseNoAlias) {
  constexpr int kInstallers = 16;
  constexpr int kAliases = 50;
  ASSERT_EQ(addAlias("First", "/data/first"), 1);
  const QString probe =
      QString::fromStdString((nvtest::BuildDir() / "tests/fixtures/aliasmakerprobe").string());
  std::vector<std::unique_ptr<QProcess>> installers;
  for (int i = 0; i < kInstallers; ++i) {
    installers.push_back(std::make_unique<QProcess>());
    installers.back()->start(probe, {"--many", QStringLiteral("Installer%1_").arg(i),
                                     QString::number(kAliases), QStringLiteral("/data/installer%1").arg(i)});
  }
  QElapsedTimer clock;
  clock.start();
  for (auto& p : installers) {
    const bool ended = p->waitForFinished(static_cast<int>(std::max<qint64>(0, 90000 - clock.elapsed())));
    if (!ended) p->kill();
    EXPECT_TRUE(ended) << "an installer did not end within 90 s";
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_EQ(p->readAllStandardOutput().trimmed(), "failed 0");
  }
  for (auto& p : installers) p->waitForFinished(5000);

  nv::TAliasFile file(QString(), QString::fromStdString(MachineFile()));
  const std::vector<nv::TAlias> aliases = file.Aliases();
  ASSERT_EQ(aliases.size(), size_t{kInstallers * kAliases + 1});
  EXPECT_EQ(aliases.front().name, "First");
  QHash<QString, QString> paths;
  for (const nv::TAlias& a : aliases) paths.insert(a.name, a.path);
  for (int i = 0; i < kInstallers; ++i)
    for (int k = 0; k < kAliases; ++k)
      EXPECT_EQ(paths.value(QStringLiteral("Installer%1_%2").arg(i).arg(k)),
                QStringLiteral("/data/installer%1").arg(i));
  // Every line of the file is the header, the section or an alias: nothing torn.
  const QStringList lines = QString::fromStdString(ReadAll(MachineFile())).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), kInstallers * kAliases + 3);
}

TEST_F(AliasMaker, WorksInAProgramWithQtCoreOnlyAndNoApplicationObject) {
  const std::string file = MakeMeasurements("Seed");
  QProcess probe;
  probe.start(QString::fromStdString((nvtest::BuildDir() / "tests/fixtures/aliasmakerprobe").string()),
              {"Probe", QString::fromStdString(dir.str() + "/Seed"), "Samples", "2", "from the probe"});
  ASSERT_TRUE(probe.waitForFinished(30000));
  EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
  EXPECT_EQ(Sql(file, "SELECT Sample FROM Samples ORDER BY rowid LIMIT 1"), "from the probe");
}

}  // namespace
