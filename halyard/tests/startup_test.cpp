/*
 * Checks how the program picks its database at startup, from the alias check through the main
 * form's connection to a second copy of the program. A test lays out databases, alias entries and
 * registry values first, since CheckCurrentAlias() and Show() work from what they find there.
 * Failure falls from the user's alias to the machine's and then to the built-in one, and the
 * outcome is read from the recorded boxes, the status text, the enabled commands and the user's
 * stored alias. The last test runs the built program itself as two processes.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <memory>

#include "halyard/dbmodule.h"
#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "measurementdb/measurementschema.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/aliasfile.h"
#include "platform/applications.h"
#include "platform/database.h"
#include "platform/registry.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TRegRoot;

// Settings, alias files and the bus of a test live in its own folders.
class Startup : public ::testing::Test {
 protected:
  // The old values are saved before anything is overwritten, in the order in which the destructor
  // puts them back.
  Startup() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR"})
      saved_ << qgetenv(name);
    for (const char* sub : {"user", "machine", "run"}) QDir().mkpath(Path(sub));
    // Qt expects the runtime directory to be accessible to its owner only, which mkpath alone does
    // not ensure.
    QFile::setPermissions(Path("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", Path("user").toUtf8());
    qputenv("XDG_CONFIG_DIRS", Path("machine").toUtf8());
    qputenv("XDG_RUNTIME_DIR", Path("run").toUtf8());
    nv::SetRegistryFolder(TRegRoot::CurrentUser, {});
    nv::SetRegistryFolder(TRegRoot::LocalMachine, {});
  }
  // The form was built on the module, so it goes first. Both go before the environment is
  // restored, while the test's own folders are still in force.
  ~Startup() override {
    form.reset();
    module.reset();
    const char* names[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR"};
    for (int i = 0; i < 3; ++i) qputenv(names[i], saved_[i]);
  }

  QString Path(const QString& sub) const { return QString::fromStdString(dir.str()) + "/" + sub; }
  QString Key() const { return QLatin1String(nv::halyard::HalyardRegistryKey); }

  // A measurements database with the fixture's rows under an alias of the user's file.
  void MakeDatabase(const QString& alias, bool tenthTable = false) {
    // The folder is named after the alias, so one test can hold several databases side by side.
    // The alias is registered last, when the database is complete.
    const QString folder = Path("db/" + alias);
    QDir().mkpath(folder);
    nv::CreateMeasurementsDatabase(folder);
    nv::TDatabase db;
    db.SetDirectory(folder);
    db.Open();
    nvtest::FillMeasurements(db);
    if (tenthTable) db.Execute("CREATE TABLE Extra (x INTEGER)");
    nv::TAliasFile().SetAlias(alias, folder);
  }
  // The alias resolves to an existing folder with no database in it, so it is the opening that
  // fails, not the lookup.
  void AliasToEmptyFolder(const QString& alias) {
    QDir().mkpath(Path("db/" + alias));
    nv::TAliasFile().SetAlias(alias, Path("db/" + alias));
  }
  void SetAlias(TRegRoot root, const QString& alias) {
    nv::CreateRegKey(root, Key());
    nv::WriteRegString(root, Key(), "CurrentAlias", alias);
  }
  // The default tells an absent value from an empty one: "<missing>" means never written, "" means
  // written without an alias.
  QString UserAlias() { return nv::ReadRegString(TRegRoot::CurrentUser, Key(), "CurrentAlias", "<missing>"); }

  void Show() {
    // The sender is replaced before the form exists, so nothing is broadcast during startup.
    // FormShow() is called directly and connects within the call, so boxes and tables can be
    // checked as soon as Show() returns.
    module = std::make_unique<nv::halyard::TDBModule>();
    module->SendChangeMessage = [] {};
    form = std::make_unique<nv::halyard::TMainDBForm>(*module);
    form->FormShow();
  }
  QString Status() { return form->Find<QLabel>("AliasPanel")->text(); }
  bool Enabled(const char* name) {
    // A menu has its enabled state on its menuAction(), so menus are tried first and other names
    // are looked up as actions. The name must exist as one of the two.
    if (auto* menu = form->Find<QMenu>(name)) return menu->menuAction()->isEnabled();
    return form->Find<QAction>(name)->isEnabled();
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& box : host.boxes) texts.push_back(box.text);
    return texts;
  }

  nvtest::TempDir dir;
  nvtest::RecordingHost host;
  std::unique_ptr<nv::halyard::TDBModule> module;
  std::unique_ptr<nv::halyard::TMainDBForm> form;
  QList<QByteArray> saved_;
};

TEST_F(Startup, UsersAliasOpens) {
  MakeDatabase("UserDb");
  SetAlias(TRegRoot::CurrentUser, "UserDb");
  ASSERT_TRUE(nv::halyard::CheckCurrentAlias());
  Show();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(module->DataSets->Active());
  EXPECT_EQ(UserAlias(), "UserDb");
  EXPECT_EQ(Status(), " Alias: UserDb");
  EXPECT_TRUE(Enabled("SaveAllChanges1"));
  EXPECT_TRUE(Enabled("Tables1"));
  EXPECT_TRUE(Enabled("New1"));
  EXPECT_FALSE(Enabled("Import1"));
}

// The form of the first start shows a time step read as a file's single-precision
// 0.02 at its field's six digits, as the grids do.
TEST_F(Startup, TheFirstFormShowsNumbersAtTheirFieldsPrecision) {
  MakeDatabase("UserDb");
  {
    nv::TDatabase db;
    db.SetDirectory(Path("db/UserDb"));
    db.Open();
    // 0.02f widened to double is about 0.01999999955. Seventeen significant digits carry that
    // double through the SQL text unchanged; fewer could already round it to 0.02 and leave
    // nothing to test.
    db.Execute(
        QStringLiteral("UPDATE DataSets SET TimeStep = %1").arg(static_cast<double>(0.02f), 0, 'g', 17));
  }
  SetAlias(TRegRoot::CurrentUser, "UserDb");
  ASSERT_TRUE(nv::halyard::CheckCurrentAlias());
  Show();
  auto* step = form->Find<QLineEdit>("EditTimeStep");
  ASSERT_NE(step, nullptr);
  EXPECT_FALSE(step->hasFocus());
  EXPECT_EQ(step->text(), "0.02");
  // Rounding is for display only: the field keeps the full value.
  EXPECT_EQ(module->DataSets->FieldByName("TimeStep")->AsFloat(), static_cast<double>(0.02f));
}

TEST_F(Startup, ATenthTableFallsBackToTheMachineAlias) {
  MakeDatabase("TenthDb", true);
  MakeDatabase("MachineDb");
  SetAlias(TRegRoot::CurrentUser, "TenthDb");
  SetAlias(TRegRoot::LocalMachine, "MachineDb");
  Show();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Database Error");
  EXPECT_EQ(
      host.boxes[0].text,
      "The table information is missing or incorrect.\nThe application will try to use common connection "
      "settings ('MachineDb' alias).");
  // The fallback is also stored, replacing TenthDb as the user's alias.
  EXPECT_EQ(UserAlias(), "MachineDb");
  EXPECT_EQ(Status(), " Alias: MachineDb");
}

TEST_F(Startup, AMissingDatabaseFallsToTheBuiltInAliasAndCreatesNothing) {
  AliasToEmptyFolder("LostDb");
  MakeDatabase(nv::halyard::HalyardBuiltInAlias);
  SetAlias(TRegRoot::CurrentUser, "LostDb");
  SetAlias(TRegRoot::LocalMachine, "LostDb");
  Show();
  ASSERT_FALSE(host.boxes.empty());
  // Only the last box is checked, since the earlier failed attempts may report too.
  EXPECT_NE(host.boxes.back().text.find("\nThe application will try to connect with default tables "
                                        "('NorvMeasurementsDataBaseAdv' alias)."),
            std::string::npos);
  EXPECT_TRUE(module->DataSets->Active());
  EXPECT_EQ(UserAlias(), nv::halyard::HalyardBuiltInAlias);
  EXPECT_EQ(Status(), QStringLiteral(" Alias: ") + nv::halyard::HalyardBuiltInAlias);
  // SQLite creates a missing file on a plain open, so a failed attempt could leave an empty
  // database behind.
  EXPECT_FALSE(QFile::exists(nv::TDatabase::DatabaseFile(Path("db/LostDb"))));
}

TEST_F(Startup, WhenEveryAliasFailsOnlyTheMaintenanceCommandsStay) {
  AliasToEmptyFolder("LostDb");
  SetAlias(TRegRoot::CurrentUser, "LostDb");
  Show();
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_NE(host.boxes.back().text.find("\n\n.Use 'Pack and Repair tables' menu item"), std::string::npos);
  EXPECT_FALSE(module->DataSets->Active());
  EXPECT_EQ(UserAlias(), "LostDb");
  // The status names the last alias tried, while the registry keeps the user's own choice.
  EXPECT_EQ(Status(), QStringLiteral(" Alias: ") + nv::halyard::HalyardBuiltInAlias);
  for (const char* name : {"PackAndRepair", "CheckandRepairtables1", "Options1"})
    EXPECT_TRUE(Enabled(name)) << name;
  for (const char* name : {"SaveAllChanges1", "Tables1", "Filter1", "Sort1", "Wizards1", "PreviewGraphs1"})
    EXPECT_FALSE(Enabled(name)) << name;
  form->FormClose();
  EXPECT_EQ(UserAlias(), "LostDb");  // not connected: the value stays
}

TEST_F(Startup, FirstStartCopiesTheMachineAlias) {
  MakeDatabase("MachineDb");
  SetAlias(TRegRoot::LocalMachine, "MachineDb");
  EXPECT_TRUE(nv::halyard::CheckCurrentAlias());
  EXPECT_TRUE(host.boxes.empty());
  // The copy is made by the check itself, before any form exists.
  EXPECT_EQ(UserAlias(), "MachineDb");
  Show();
  EXPECT_EQ(Status(), " Alias: MachineDb");
  EXPECT_TRUE(module->DataSets->Active());
}

TEST_F(Startup, WithoutAnyAliasTheFirstStartEndsAndTheSecondReachesTheWindow) {
  MakeDatabase(nv::halyard::HalyardBuiltInAlias);
  EXPECT_FALSE(nv::halyard::CheckCurrentAlias());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Registry Error");
  EXPECT_EQ(host.boxes[0].text, std::string("Registry Error. Check the key 'HKEY_LOCAL_MACHINE\\") +
                                    nv::halyard::HalyardRegistryKey +
                                    "'.\nThe Value 'CurrentAlias' is not accessible");
  // The failed check leaves an empty value rather than none. With it in place the second check
  // passes without a box, and the form then falls through to the built-in alias.
  EXPECT_EQ(UserAlias(), "");
  host.boxes.clear();
  EXPECT_TRUE(nv::halyard::CheckCurrentAlias());
  EXPECT_TRUE(host.boxes.empty());
  Show();
  EXPECT_TRUE(module->DataSets->Active());
  EXPECT_EQ(UserAlias(), nv::halyard::HalyardBuiltInAlias);
}

TEST_F(Startup, ASecondProgramActivatesTheFirstAndEnds) {
  MakeDatabase("UserDb");
  SetAlias(TRegRoot::CurrentUser, "UserDb");
  const QString program = QString::fromStdString((nvtest::BuildDir() / "bin" / "halyard").string());
  // This copy includes the XDG folders set by the constructor, so both processes share the test's
  // settings and can find each other.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess first;
  first.setProcessEnvironment(env);
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(program, {});
  QElapsedTimer timer;
  timer.start();
  while (!nv::IsApplicationRunning(nv::halyard::HalyardTitle) && timer.elapsed() < 30000)
    first.waitForFinished(50);
  ASSERT_TRUE(nv::IsApplicationRunning(nv::halyard::HalyardTitle));
  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(program, {});
  EXPECT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  // The first program would run on, so it is ended and reaped before its folders are removed.
  first.kill();
  first.waitForFinished(5000);
}

}  // namespace
