/*
 * Runs the main window's maintenance commands against a real database: pack and repair, options,
 * and making and linking measurement tables. A test calls the form's click handler directly and
 * then reads the traces it left: the message boxes collected in host, the state of the DataSets
 * table, and the values under HalyardRegistryKey. Where a command opens a dialog, the test first
 * assigns an Execute hook that fills in the controls and returns the outcome, so nothing waits for
 * a user. Both fixtures drop the form in TearDown, before the fixture object itself is destroyed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <filesystem>

#include "dbcomponents/linktablesform.h"
#include "dbcomponents/newdatabaseform.h"
#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/newdatabase.h"
#include "platform/registry.h"
#include "ui/bdesettingsform.h"

namespace {

class Maintenance : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    form = std::make_unique<nv::halyard::TMainDBForm>(M());
    form->OpenOnShow = false;
  }
  void TearDown() override { form.reset(); }
  QString Stored(const char* value) {
    return nv::ReadRegString(nv::TRegRoot::CurrentUser, QLatin1String(nv::halyard::HalyardRegistryKey),
                             QLatin1String(value), QStringLiteral("<none>"));
  }
  std::unique_ptr<nv::halyard::TMainDBForm> form;
};

TEST_F(Maintenance, PackKeepsRowsAndReopens) {
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  form->PackAndRepairClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Successful Pack");
  EXPECT_TRUE(M().DataSets->Active());
  EXPECT_EQ(M().DataSets->RecordCount(), 4);
  // Empty All Tables has no action: it is never offered.
  EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("EmptyAllTables1"))->isEnabled());
}

TEST_F(Maintenance, CheckAndRepairReportsFindings) {
  form->CheckandRepairtables1Click();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("No problems were found."), std::string::npos);

  // With enforcement on, SQLite would reject this link to observation 99, which has no row. The
  // link is the damage that the second check must report.
  Exec("PRAGMA foreign_keys = OFF");
  Exec("INSERT INTO Relation (DataSetID, ObservationID) VALUES (3, 99)");
  Exec("PRAGMA foreign_keys = ON");
  // Drops the box of the first run, so that the count of one below is the second run's alone.
  host.boxes.clear();
  form->CheckandRepairtables1Click();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text.find("No problems were found."), std::string::npos);
  EXPECT_NE(host.boxes[0].text.find("Relation"), std::string::npos) << host.boxes[0].text;
}

TEST_F(Maintenance, OptionsWriteOnlyOnChange) {
  nv::CreateRegKey(nv::TRegRoot::CurrentUser,
                   QLatin1String(nv::halyard::HalyardRegistryKey));  // made at start-up
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  // Returning true stands for OK in the dialog. With no field touched, neither value may be
  // written.
  form->ExecuteOptions = [](nv::TBDESettingsForm&) { return true; };
  form->Options1Click();
  EXPECT_EQ(Stored("PrivateDir"), "<none>");
  EXPECT_EQ(Stored("NetFileDir"), "<none>");

  form->ExecuteOptions = [](nv::TBDESettingsForm& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Options");
    dialog.PrivateDirEdit->setText("/tmp/private");
    return true;
  };
  form->Options1Click();
  EXPECT_EQ(Stored("PrivateDir"), "/tmp/private");
  // One changed field writes both values: NetFileDir was not touched, yet it goes from missing to
  // stored empty text.
  EXPECT_EQ(Stored("NetFileDir"), "");
  EXPECT_TRUE(M().DataSets->Active());
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kPlain3);
}

// Pack with no database open takes the stored alias and leaves the command set
// as it found it.
TEST_F(Maintenance, PackWithoutADatabaseUsesTheStoredAlias) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  std::filesystem::create_directories(dir.path() / "config");
  // Set before the first TAliasFile is built, so that the alias goes into the test's own folder
  // and not into the user's configuration.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir.path() / "config").string()));
  nv::TAliasFile().SetAlias("MeasA", Dir());
  M().CurrentDatabase->SetAliasFile(nv::TAliasFile());
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, QLatin1String(nv::halyard::HalyardRegistryKey));
  nv::WriteRegString(nv::TRegRoot::CurrentUser, QLatin1String(nv::halyard::HalyardRegistryKey),
                     "CurrentAlias", "MeasA");
  M().CurrentDatabase->Close();
  form->DisableDatabaseCommands();
  ASSERT_FALSE(M().DataSets->Active());

  form->PackAndRepairClick();
  // Restored ahead of the assertions, since a failing ASSERT leaves the test at once and later
  // tests would inherit the variable.
  qputenv("XDG_CONFIG_HOME", saved);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Successful Pack");
  EXPECT_EQ(M().CurrentDatabase->AliasName(), "MeasA");
  EXPECT_TRUE(M().DataSets->Active());
  EXPECT_EQ(M().DataSets->RecordCount(), 4);
  EXPECT_FALSE(form->Find<QAction>("SaveAllChanges1")->isEnabled());
  EXPECT_FALSE(form->Find<QAction>("PreviewGraphs1")->isEnabled());
}

// Another connection holding the write lock: nothing is packed and no success said.
TEST_F(Maintenance, PackUnderAWriteLockSaysNoSuccess) {
  nv::TDatabase other;
  other.SetDirectory(Dir());
  other.Open();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first write, and the update
  // stays uncommitted until the rollback.
  other.Execute("BEGIN IMMEDIATE");
  other.Execute("UPDATE Samples SET Sample = 'Locked' WHERE Sample = 'Water'");
  // Limits the wait for the lock to 200 milliseconds, so that the pack fails soon with a busy
  // error.
  Exec("PRAGMA busy_timeout = 200");
  form->PackAndRepairClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "BDE Error");
  EXPECT_NE(host.boxes[0].text.find("busy"), std::string::npos) << host.boxes[0].text;
  other.Execute("ROLLBACK");
  EXPECT_TRUE(M().DataSets->Active());
  EXPECT_EQ(M().DataSets->RecordCount(), 4);
  // One Water row is left: the rename to Locked was rolled back and the refused pack lost nothing.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Samples WHERE Sample = 'Water'").toInt(), 1);
}

// New Tables makes an empty measurements database where the alias points (a
// folder, or a schema of a server database), "Create new Alias only" names
// tables that exist; Link Tables lists the aliases whose database holds the
// tables and opens the chosen one, the measurements alias from then on.
class NewAndLinkTables : public nvtest::MeasurementsOnBoth {
 protected:
  void TearDown() override { form.reset(); }
  // Built inside the test and not in SetUp, because the alias file and alias name are set on the
  // database first.
  std::unique_ptr<nv::halyard::TMainDBForm> form;
};
INSTANTIATE_TEST_SUITE_P(Engines, NewAndLinkTables, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(NewAndLinkTables, MadeThenLinkedAndOpened) {
  const QString config = QString::fromStdString((dir.path() / "config").string());
  nv::TAliasFile aliases(config + "/aliases.conf", QString());
  aliases.SetAlias(QStringLiteral("Current"), Dir());
  M().CurrentDatabase->SetAliasFile(aliases);
  M().CurrentDatabase->SetAliasName(QStringLiteral("Current"));
  form = std::make_unique<nv::halyard::TMainDBForm>(M());
  form->OpenOnShow = false;
  const QString target = place.IsServer() ? place.Location(QStringLiteral("lab"))
                                          : QString::fromStdString((dir.path() / "lab").string());
  if (!place.IsServer()) QDir().mkpath(target);
  nv::CreateRegKey(nv::TRegRoot::CurrentUser,
                   QLatin1String(nv::halyard::HalyardRegistryKey));  // made at start-up
  // Each call replaces the dialog hook and runs the command once. The hook returns what OKBtnClick
  // returns, so a refusal by the dialog reaches the command unchanged.
  const auto newTables = [&](const char* alias, bool generate) {
    form->ExecuteNewDatabase = [&, alias, generate](nv::TNewDatabaseForm& d) {
      d.PathEdit->setText(target);
      d.AliasEdit->setText(QLatin1String(alias));
      (generate ? d.GenerateTablesRadioButton : d.CreateAliasRadioButton)->setChecked(true);
      // Assigning, not appending, drops any answer that an earlier call left unused.
      host.answers = {nv::mrYes};
      return d.OKBtnClick();
    };
    form->NewTables1Click();
  };
  newTables("Lab", true);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
  EXPECT_TRUE(nv::DirectoryHoldsDatabase(target));
  {
    nv::TDatabase made;
    made.SetDirectory(target);
    made.Open();
    for (const QString& table : nv::MeasurementTableNames())
      EXPECT_FALSE(made.FindTable(table).isEmpty()) << table.toStdString();
  }
  // Another user's alias names the same tables; making them again is refused.
  newTables("Lab of Bob", false);
  EXPECT_EQ(aliases.Path(QStringLiteral("Lab of Bob")), aliases.Path(QStringLiteral("Lab")));
  newTables("Lab again", true);
  EXPECT_FALSE(aliases.Exists(QStringLiteral("Lab again")));
  host.boxes.clear();

  QStringList offered;
  form->ExecuteLinkTables = [&](QDialog& dialog) {
    auto& link = static_cast<nv::TLinkTablesForm&>(dialog);
    for (int r = 0; r < link.AliasesGrid->rowCount(); ++r) offered << link.AliasesGrid->item(r, 0)->text();
    // The names were gathered in row order, so an index in offered is also a grid row: Lab is at
    // index 1 of Current, Lab, Lab of Bob.
    link.AliasesGrid->selectRow(offered.indexOf(QStringLiteral("Lab")));
    return true;
  };
  form->LinkTables1Click();
  EXPECT_EQ(offered.join(',').toStdString(), "Current,Lab,Lab of Bob");
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(M().CurrentDatabase->AliasName(), "Lab");
  EXPECT_TRUE(M().DataSets->Active());
  // Lab was made empty earlier in this test, so zero rows fit its tables being the open ones.
  EXPECT_EQ(M().DataSets->RecordCount(), 0);
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, QLatin1String(nv::halyard::HalyardRegistryKey),
                              QStringLiteral("CurrentAlias"), QString()),
            "Lab");
}

}  // namespace
