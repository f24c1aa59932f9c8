/*
 * Checks how the program settles on its measurements and analysis databases at start: whether the
 * user's stored alias leads to the required tables, when the machine's alias takes its place, and
 * how databases are created where none exist. One fixture runs the alias check against prepared
 * complete, damaged or altered databases; the other runs preparation and check together on fresh
 * settings. Message boxes go to a recording host, which takes its answers from a queue and keeps
 * the boxes for comparison. The required table lists are global, so both fixtures create them
 * before a test and free them after it.
 */
#include "corvina/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <optional>

#include "analysisdb/newanalysisdb.h"
#include "corvina/tests/corvinatestenv.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/registry.h"
#include "testsupport/databaseplace.h"
#include "testsupport/recordinghost.h"

namespace {

using corvinatest::TempSettings;
using nv::TRegRoot;

// These two locate the current measurements alias; the analysis alias lies under the same key with
// another value name.
const QString kKey = nv::kProgramKey;
const QString kValue = nv::kCurrentAliasValue;

// A measurements database under the alias, changed by sql (may be empty).
void MakeDatabase(TempSettings& s, const QString& alias, const QString& sql = QString()) {
  const QString folder = s.Path("db/" + alias);
  QDir().mkpath(folder);
  nv::CreateMeasurementsDatabase(folder);
  if (!sql.isEmpty()) {
    nv::TDatabase db;
    db.SetDirectory(folder);
    db.Open();
    // The split is purely textual, so a statement must not contain a semicolon of its own. The sql
    // for CaseDiffers yields two statements, run in order.
    for (const QString& statement : sql.split(';', Qt::SkipEmptyParts)) db.Execute(statement);
  }
  s.aliases.SetAlias(alias, folder);
}

class CheckDatabaseAliasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nv::CreateRequiredTableLists();
    // Both keys are made once here; the tests then write and delete only the values below them.
    nv::CreateRegKey(TRegRoot::CurrentUser, kKey);
    nv::CreateRegKey(TRegRoot::LocalMachine, kKey);
    MakeDatabase(s, "Complete");
    MakeDatabase(s, "Incomplete", "DROP TABLE Samples");
    MakeDatabase(s, "OtherIncomplete", "DROP TABLE PNames");
    // The rename goes through Tmp because SQLite compares table names without regard to case and
    // would take sAMPLES for the existing Samples.
    MakeDatabase(s, "CaseDiffers", "ALTER TABLE Samples RENAME TO Tmp; ALTER TABLE Tmp RENAME TO sAMPLES");
    MakeDatabase(s, "Extra", "CREATE TABLE Extra (ID INTEGER)");
    QDir().mkpath(s.Path("db/NotADb"));
    // The file carries the database's name but holds 4096 letters x, which is no SQLite header, so
    // its presence alone must not pass for a database.
    QFile junk(s.Path("db/NotADb/database.sqlite"));
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk before a check can look at the file.
    junk.close();
    s.aliases.SetAlias("NotADb", s.Path("db/NotADb"));
  }
  void TearDown() override { nv::FreeRequiredTableLists(); }

  TempSettings s;
};

QString DefaultFailed(const QString& alias) {
  return "Connection to default database (Alias: " + alias +
         ") has failed.\nThe tables are missing or incorrect!";
}
QString Question(const QString& alias) {
  return "Connection to current database (Alias: " + alias +
         ") has failed.\nThe tables are missing or incorrect!\nDo you want to switch to default database?";
}

// Each row sets the two aliases and the answer, then expects the result, the boxes in order and
// the user alias left behind. In "yes, default incomplete" the alias Incomplete fails and the
// question is answered with yes; the user value becomes OtherIncomplete, which fails too. That
// gives a second box and the result false, yet the new alias stays stored.
TEST_F(CheckDatabaseAliasTest, DecisionTable) {
  struct Case {
    const char* name;
    std::optional<QString> user;  // nullopt: no user value
    QString machine;
    // Without a value no answer is queued, which fits the rows that expect no question.
    std::optional<int> answer;
    bool result;
    QStringList boxes;  // texts, in order
    QString userAfter;
  };
  const Case cases[] = {
      {"first start copies", std::nullopt, "Complete", std::nullopt, true, {}, "Complete"},
      {"yes, default complete",
       "Incomplete",
       "Complete",
       nv::mrYes,
       true,
       {Question("Incomplete")},
       "Complete"},
      {"yes, default incomplete",
       "Incomplete",
       "OtherIncomplete",
       nv::mrYes,
       false,
       {Question("Incomplete"), DefaultFailed("OtherIncomplete")},
       "OtherIncomplete"},
      {"no",
       "Incomplete",
       "Complete",
       nv::mrNo,
       false,
       {Question("Incomplete"), "Cannot connect to database (Alias: Incomplete)."},
       "Incomplete"},
      {"user equals default",
       "Incomplete",
       "Incomplete",
       std::nullopt,
       false,
       {DefaultFailed("Incomplete")},
       "Incomplete"},
      {"table differs in case", "CaseDiffers", "Complete", std::nullopt, true, {}, "CaseDiffers"},
      {"extra tables", "Extra", "Complete", std::nullopt, true, {}, "Extra"},
      {"unknown alias",
       "Unknown",
       "Complete",
       nv::mrNo,
       false,
       {Question("Unknown"), "Cannot connect to database (Alias: Unknown)."},
       "Unknown"},
      {"no database file",
       "NotADb",
       "Complete",
       nv::mrNo,
       false,
       {Question("NotADb"), "Cannot connect to database (Alias: NotADb)."},
       "NotADb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the row before left behind; otherwise a row without a user value would not
    // start without one.
    nv::DeleteRegValue(TRegRoot::CurrentUser, kKey, kValue);
    if (c.user) nv::WriteRegString(TRegRoot::CurrentUser, kKey, kValue, *c.user);
    nv::WriteRegString(TRegRoot::LocalMachine, kKey, kValue, c.machine);
    // A new host for each row keeps boxes and unused answers from leaking into the next.
    nvtest::RecordingHost host;
    if (c.answer) host.answers.push_back(*c.answer);
    EXPECT_EQ(nv::CheckDatabaseAlias(kKey, kValue, *nv::MeasurementTables, s.aliases), c.result);
    QStringList texts;
    for (const auto& box : host.boxes) texts << QString::fromStdString(box.text);
    // Comparing the whole list checks number, order and wording of the boxes at once.
    EXPECT_EQ(texts, c.boxes);
    for (std::size_t i = 0; i < host.boxes.size(); ++i) {
      // The ending of the text tells the two kinds of box apart: only the texts from Question end
      // this way, and the rest must be plain errors.
      const bool question = texts[static_cast<int>(i)].endsWith("switch to default database?");
      EXPECT_EQ(host.boxes[i].icon, question ? nv::TBoxIcon::kQuestion : nv::TBoxIcon::kError);
      EXPECT_EQ(host.boxes[i].caption, "");
      if (question) {
        EXPECT_EQ(host.boxes[i].buttons, nv::bbYes | nv::bbNo);
      }
    }
    // The fallback "?" is no alias used here, so a value that is missing afterwards cannot pass
    // for an expected one.
    EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, kValue, "?"), c.userAfter);
  }
}

TEST_F(CheckDatabaseAliasTest, ReadCurrentAliasReportsAnEmptyValue) {
  nvtest::RecordingHost host;
  nv::WriteRegString(TRegRoot::CurrentUser, kKey, kValue, "Complete");
  EXPECT_EQ(nv::ReadCurrentAlias(kKey, kValue), "Complete");
  EXPECT_TRUE(host.boxes.empty());
  // A missing value reads as an empty alias and raises one box, whereas the stored alias above
  // came back without any.
  nv::DeleteRegValue(TRegRoot::CurrentUser, kKey, kValue);
  EXPECT_EQ(nv::ReadCurrentAlias(kKey, kValue), "");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Connection to the DataBase has failed.\nThe tables location is missing or incorrect!");
}

class FirstStartTest : public ::testing::Test {
 protected:
  void SetUp() override { nv::CreateRequiredTableLists(); }
  void TearDown() override { nv::FreeRequiredTableLists(); }
  // The order matters: preparation provides the aliases and databases that the check then
  // examines, and if it fails the check is not run.
  bool Start() { return nv::PrepareDefaultDatabases(s.aliases) && nv::CheckStartupDatabases(s.aliases); }
  TempSettings s;
};

TEST_F(FirstStartTest, EmptySettingsCreateBothDatabasesAndTheNextStartReusesThem) {
  nvtest::RecordingHost host;
  ASSERT_TRUE(Start());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, kValue, ""), nv::kDefaultMeasurementsAlias);
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, nv::kCurrentAnalysisAliasValue, ""),
            nv::kDefaultAnalysisAlias);
  const QString measurements = s.aliases.Path(nv::kDefaultMeasurementsAlias);
  EXPECT_EQ(measurements, nv::DefaultDatabaseFolder(nv::TDatabaseKind::Measurements));
  // The default folder has to lie inside the temporary settings, which keeps the test out of the
  // real data folder.
  EXPECT_TRUE(measurements.startsWith(s.Path("data/")));
  EXPECT_TRUE(nv::AliasHasTables(kKey, nv::kDefaultAnalysisAlias, *nv::AnalysisTables, s.aliases));

  // A row written between the starts survives the second one.
  {
    nv::TDatabase db;
    db.SetDirectory(measurements);
    db.Open();
    // Marker is not part of the created schema, so it would be gone if the second start built the
    // database anew.
    db.Execute("CREATE TABLE Marker (ID INTEGER)");
  }
  ASSERT_TRUE(Start());
  EXPECT_TRUE(host.boxes.empty());
  nv::TDatabase db;
  db.SetDirectory(measurements);
  db.Open();
  EXPECT_FALSE(db.FindTable("Marker").isEmpty());
}

// Halyard or Bramwell started first on an empty home store empty aliases; Corvina's
// first start still makes its databases.
TEST_F(FirstStartTest, EmptyAliasesLeftByAnotherProgramAreTakenAsNone) {
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey);
  // The values exist but are empty, unlike in the test before, where they are absent; both cases
  // must end in the default aliases.
  nv::WriteRegString(TRegRoot::CurrentUser, kKey, kValue, "");
  nv::WriteRegString(TRegRoot::CurrentUser, kKey, nv::kCurrentAnalysisAliasValue, "");
  nvtest::RecordingHost host;
  ASSERT_TRUE(Start());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, kValue, ""), nv::kDefaultMeasurementsAlias);
  EXPECT_TRUE(nv::AliasHasTables(kKey, nv::kDefaultAnalysisAlias, *nv::AnalysisTables, s.aliases));
}

TEST_F(FirstStartTest, AnUnwritableDataFolderEndsWithTheMessageAndNoAlias) {
  // A folder cannot be created below a plain file, whatever rights the user has, so preparing the
  // data folder fails reliably. The variable must be set before the call that looks the folder up.
  const auto file = s.dir.WriteFile("plainfile", "x");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(file.string()) + "/data");
  nvtest::RecordingHost host;
  EXPECT_FALSE(nv::PrepareDefaultDatabases(s.aliases));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kError);
  EXPECT_FALSE(host.boxes[0].text.empty());
  // A failed preparation must leave neither an alias nor a user value, or a later start would find
  // settings that lead to no database.
  EXPECT_TRUE(s.aliases.AliasNames().isEmpty());
  EXPECT_FALSE(nv::RegValueExists(TRegRoot::CurrentUser, kKey, kValue));
}

TEST_F(FirstStartTest, AMachineAliasNamingAnEmptyFolderGetsItsDatabase) {
  // Installed defaults: aliases in the machine file, their folders empty or missing.
  s.aliases.SetAlias("InstalledMeasurements", s.Path("installed/m"), nv::TAliasScope::Machine);
  s.aliases.SetAlias("InstalledAnalysis", s.Path("installed/a"), nv::TAliasScope::Machine);
  // Only the measurements folder is made; the one for analysis stays missing, so both states are
  // covered.
  QDir().mkpath(s.Path("installed/m"));
  nv::CreateRegKey(TRegRoot::LocalMachine, kKey);
  nv::WriteRegString(TRegRoot::LocalMachine, kKey, kValue, "InstalledMeasurements");
  nv::WriteRegString(TRegRoot::LocalMachine, kKey, nv::kCurrentAnalysisAliasValue, "InstalledAnalysis");
  nvtest::RecordingHost host;
  ASSERT_TRUE(Start());
  EXPECT_TRUE(host.boxes.empty());
  // The user gets the machine's alias name here, not the built-in default.
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, kValue, ""), "InstalledMeasurements");
  EXPECT_TRUE(nv::DirectoryHoldsDatabase(s.Path("installed/a")));
}

// A lab's installation: the machine aliases name schemas of a server database
// that holds no tables yet; the first start makes them there.
TEST_F(FirstStartTest, MachineAliasesOnAServerGetTheirTablesAtTheFirstStart) {
  nvtest::DatabasePlace server(nvtest::Engine::Server);
  s.aliases.SetAlias("LabMeasurements", server.Location("measurements"), nv::TAliasScope::Machine);
  s.aliases.SetAlias("LabAnalyses", server.Location("analyses"), nv::TAliasScope::Machine);
  nv::CreateRegKey(TRegRoot::LocalMachine, kKey);
  nv::WriteRegString(TRegRoot::LocalMachine, kKey, kValue, "LabMeasurements");
  nv::WriteRegString(TRegRoot::LocalMachine, kKey, nv::kCurrentAnalysisAliasValue, "LabAnalyses");
  nvtest::RecordingHost host;
  ASSERT_TRUE(Start());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(nv::AliasHasTables(kKey, "LabMeasurements", *nv::MeasurementTables, s.aliases));
  EXPECT_TRUE(nv::AliasHasTables(kKey, "LabAnalyses", *nv::AnalysisTables, s.aliases));
  // A server location is no path. Treated as one, it would leave a folder of this name in the
  // working directory.
  EXPECT_FALSE(QDir(QStringLiteral("postgresql:")).exists());
}

TEST_F(FirstStartTest, AFileThatIsNoDatabaseIsLeftUntouched) {
  QDir().mkpath(s.Path("junk"));
  const auto junk = s.dir.WriteFile("junk/database.sqlite", "not a database");
  s.aliases.SetAlias("Junk", s.Path("junk"));
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey);
  nv::WriteRegString(TRegRoot::CurrentUser, kKey, kValue, "Junk");
  nvtest::RecordingHost host;
  // One answer is enough: the first box is the question, and the second only reports the refusal.
  host.answers = {nv::mrNo};
  EXPECT_FALSE(Start());
  QFile file(QString::fromStdString(junk.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The bytes are read back from disk to show that neither preparation nor check wrote a database
  // over a file already there.
  EXPECT_EQ(file.readAll(), QByteArray("not a database"));
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(QString::fromStdString(host.boxes[1].text), "Cannot connect to database (Alias: Junk).");
}

}  // namespace
