#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>

#include "analysisdb/analysisschema.h"
#include "analysisdb/storedanalysiswriter.h"
#include "bramwell/aboutform.h"
#include "bramwell/experimreport.h"
#include "bramwell/mainform.h"
#include "dbcomponents/newdatabaseform.h"
#include "bramwell/reportoptionsform.h"
#include "bramwell/startup.h"
#include "platform/applications.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "analysisdb/newanalysisdb.h"
#include "bramwell/tests/bramwellfixture.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/linktablesform.h"
#include "testsupport/activatewindow.h"
#include "testsupport/databaseplace.h"
#include "testsupport/helpmenus.h"
#include "testsupport/menudriver.h"
#include "testsupport/tempdir.h"
#include "dbcomponents/bdetools.h"
#include "framework/dbinfonode.h"
#include "ui/bdesettingsform.h"

namespace {

using nvtest::BramwellFixture;

struct Sent {
  QString name;
  qint64 wParam, lParam;
  QString alias;
};

struct Window {
  // size: the window's size; an invalid one keeps the size it opens at.
  explicit Window(BramwellFixture& f, QSize size = {900, 700}) : module(f.MakeModule()), form(module) {
    form.OpenOnShow = false;
    form.BroadcastReady = [] {};
    form.Broadcast = [this](const QString& name, qint64 w, qint64 l, const std::optional<QString>& alias) {
      sent.push_back({name, w, l, alias.value_or(QString())});
    };
    form.PeerFolder = f.Root() + QStringLiteral("/empty/");
    if (size.isValid()) form.resize(size);
    form.show();
    EXPECT_TRUE(nvtest::ActivateWindow(&form));
    form.FormShow();
  }
  void Analysis(int id) {
    ASSERT_TRUE(module.tbExperims->Locate(QStringLiteral("AnalysisID"), id));
    QApplication::processEvents();
  }
  qlonglong Current() {
    return module.tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
  }
  nv::bramwell::TDBModule& module;
  nv::bramwell::TMainDBForm form;
  std::vector<Sent> sent;
};

TEST(BramwellPeersTest, PendingRequestsGoOutOnTheReadyMessages) {
  BramwellFixture f;
  Window w(f);
  w.Analysis(2);
  // No processor in the folder: the start fails, the request waits.
  w.form.SendtoCvx1Click();
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].text, "Cannot run application Corvina.");
  EXPECT_EQ(w.form.PendingAnalysisID, 2);
  EXPECT_TRUE(w.sent.empty());
  EXPECT_TRUE(w.form.CorvinaIsReady());
  EXPECT_FALSE(w.form.CorvinaIsReady());
  ASSERT_EQ(w.sent.size(), 1u);
  EXPECT_EQ(w.sent[0].name, QStringLiteral("Corvina_OpenExperimentEvent"));
  EXPECT_EQ(w.sent[0].wParam, 2);
  EXPECT_EQ(w.sent[0].alias, QStringLiteral("Analyses"));

  // Data Set Properties: the data set remembered, the alias of the analysis
  // current when the measurements program is ready (blank CDBAlias: the user's
  // measurements alias).
  w.Analysis(1);
  const qlonglong dataSet =
      w.module.FilesModelsQuery->FieldByName(QStringLiteral("DataSetID"))->Value().toLongLong();
  w.form.DataSetProperties1Click();
  EXPECT_EQ(f.host.boxes.back().text, "Cannot run application Halyard.");
  EXPECT_EQ(w.form.PendingDataSetID, dataSet);
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET CDBAlias = '' WHERE AnalysisID = 3"));
  w.module.tbExperims->Refresh();
  w.Analysis(3);
  EXPECT_TRUE(w.form.HalyardIsReady());
  ASSERT_EQ(w.sent.size(), 2u);
  EXPECT_EQ(w.sent[1].name, QStringLiteral("Halyard_LocateDataEvent"));
  EXPECT_EQ(w.sent[1].wParam, dataSet);
  EXPECT_EQ(w.sent[1].alias, QStringLiteral("Measurements"));
  EXPECT_FALSE(w.form.HalyardIsReady());
}

TEST(BramwellPeersTest, LocateExperimentSwitchesAliasOrRefuses) {
  BramwellFixture f;
  // A second analysis database under the alias "Second".
  QDir(f.Root()).mkdir(QStringLiteral("second"));
  nvtest::MakeFixtureAnalysisDatabase(f.Root() + QStringLiteral("/second"), 2);
  f.aliases.SetAlias(QStringLiteral("Second"), f.Root() + QStringLiteral("/second"));
  Window w(f);
  w.Analysis(2);
  // The open alias, an id hidden by the filter: the row stays.
  w.module.tbExperims->SetFilter(QStringLiteral("AnalysisID <> 3"));
  w.module.tbExperims->SetFiltered(true);
  w.Analysis(2);
  w.form.LocateExperiment(3, 0, QStringLiteral("Analyses"));
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].text, "Record not found.");
  EXPECT_EQ(f.host.boxes[0].caption, "Warning");
  EXPECT_EQ(w.Current(), 2);
  w.module.tbExperims->SetFiltered(false);

  // An alias not known here is refused.
  w.form.LocateExperiment(1, 0, QStringLiteral("Nope"));
  EXPECT_EQ(f.host.boxes.size(), 2u);
  EXPECT_EQ(w.module.CurrentDatabase->AliasName(), QStringLiteral("Analyses"));

  // During a modal window the request waits for it to close.
  QDialog modal(&w.form);
  modal.setModal(true);
  modal.show();
  QApplication::processEvents();
  w.form.LocateExperiment(2, 0, QStringLiteral("Second"));
  EXPECT_EQ(w.module.CurrentDatabase->AliasName(), QStringLiteral("Analyses"));
  modal.accept();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(w.module.CurrentDatabase->AliasName(), QStringLiteral("Second"));
  EXPECT_EQ(w.form.StatusPanel1->text(), QStringLiteral("Alias: Second"));
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey,
                              QStringLiteral("CurrentAnalysisAlias"), QString()),
            QStringLiteral("Second"));
  EXPECT_EQ(w.Current(), 2);
}

TEST(BramwellMaintenanceTest, PackEmptyAndOptions) {
  BramwellFixture f;
  f.direct.Execute(QStringLiteral("INSERT INTO Templates (Name) VALUES ('Kept')"));
  Window w(f);
  // Pack with no database open packs the stored alias and reopens it.
  w.module.CloseTables();
  w.module.CurrentDatabase->Close();
  w.form.PackTables1Click();
  EXPECT_TRUE(w.module.tbExperims->Active());
  ASSERT_FALSE(f.host.boxes.empty());
  EXPECT_EQ(f.host.boxes.back().text, "Successful Pack");

  // Empty answered No changes nothing; an injected failure empties nothing.
  f.host.boxes.clear();
  f.host.answers = {nv::mrNo};
  w.form.EmptyTables1Click();
  EXPECT_EQ(f.Count(QStringLiteral("Analysis")), 3);
  f.direct.Execute(QStringLiteral(
      "CREATE TRIGGER refuse BEFORE DELETE ON Groups BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  f.host.answers = {nv::mrYes};
  w.form.EmptyTables1Click();
  EXPECT_EQ(f.Count(QStringLiteral("Analysis")), 3);
  EXPECT_GT(f.Count(QStringLiteral("Groups")), 0);
  EXPECT_EQ(f.host.boxes.size(), 3u);  // two questions and the error
  f.direct.Execute(QStringLiteral("DROP TRIGGER refuse"));
  f.host.answers = {nv::mrYes};
  w.form.EmptyTables1Click();
  for (const QString& table : w.module.AnalysisTables) EXPECT_EQ(f.Count(table), 0) << table.toStdString();
  EXPECT_EQ(f.Count(QStringLiteral("Templates")), 1);
  EXPECT_TRUE(w.module.tbExperims->Active());

  // Options: unchanged writes nothing; a changed folder writes both and reopens.
  w.form.ExecuteOptions = [](nv::TBDESettingsForm&) { return true; };
  w.form.Options1Click();
  EXPECT_FALSE(
      nv::RegValueExists(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey, QStringLiteral("NetFileDir")));
  w.form.ExecuteOptions = [](nv::TBDESettingsForm& d) {
    d.NetworkDirEdit->setText(QStringLiteral("/tmp/net"));
    return true;
  };
  w.form.Options1Click();
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey, QStringLiteral("NetFileDir"),
                              QString()),
            QStringLiteral("/tmp/net"));
  EXPECT_TRUE(
      nv::RegValueExists(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey, QStringLiteral("PrivateDir")));
  EXPECT_TRUE(w.module.tbExperims->Active());
}

TEST(BramwellMaintenanceTest, GenerateReportCoversTheCurrentAnalysisAndRestoresTheFilter) {
  BramwellFixture f;
  Window w(f);
  w.module.tbExperims->SetFilter(QStringLiteral("AnalysisID >= 2"));
  w.module.tbExperims->SetFiltered(true);
  w.Analysis(3);
  std::vector<qlonglong> printed;
  w.form.ExecuteReportOptions = [](nv::bramwell::TReportOptionsForm& o) {
    EXPECT_FALSE(o.FilterBtn->isVisible() && o.isVisible());
    return true;
  };
  w.form.ShowReport = [&](nv::bramwell::TFullExperimDBReport& report) {
    report.QuickRep1.Layout();
    for (const nv::TPrintedBand& b : report.QuickRep1.Printed())
      if (b.Band == QLatin1String("DetailBand")) printed.push_back(b.Texts.value(2).toLongLong());
  };
  w.form.GenerateReport1Click();
  EXPECT_EQ(printed, std::vector<qlonglong>{3});
  EXPECT_EQ(w.module.tbExperims->Filter(), QStringLiteral("AnalysisID >= 2"));
  EXPECT_TRUE(w.module.tbExperims->Filtered());
  EXPECT_EQ(w.Current(), 3);
}

TEST(BramwellNewDatabaseTest, DialogChecksAndNewTables) {
  BramwellFixture f;
  Window w(f);
  nv::TAliasFile& aliases = f.aliases;
  {
    nv::TNewDatabaseForm d(aliases, &w.form);
    d.show();
    EXPECT_FALSE(d.OKBtn->isEnabled());
    d.PathEdit->setText(f.Root() + QStringLiteral("/new/db"));
    EXPECT_FALSE(d.OKBtn->isEnabled());
    d.AliasEdit->setText(QStringLiteral("NewOne"));
    EXPECT_TRUE(d.OKBtn->isEnabled());
    std::filesystem::create_directories(nvtest::ScreenshotDir());
    d.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "bramwell_new_database.png").string()));
    // A missing directory answered No: nothing made.
    f.host.answers = {nv::mrNo};
    EXPECT_FALSE(d.OKBtnClick());
    EXPECT_FALSE(QDir(f.Root() + QStringLiteral("/new/db")).exists());
    // Refused names and a duplicate keep the dialog with the focus on the alias.
    for (const char* name : {"a:b", "a\\b", "a/b", "a=b", "[a]", "#a", " a", "analyses"}) {
      d.AliasEdit->setText(QString::fromLatin1(name));
      f.host.answers = {nv::mrYes};
      EXPECT_FALSE(d.OKBtnClick()) << name;
      EXPECT_TRUE(d.AliasEdit->hasFocus() || !d.isActiveWindow()) << name;
    }
    EXPECT_FALSE(aliases.Exists(QStringLiteral("a:b")));
    // A directory holding a database gets the warning when tables are to be made.
    d.PathEdit->setText(f.AnalysisDir());
    d.AliasEdit->setText(QStringLiteral("Again"));
    const std::size_t before = f.host.boxes.size();
    EXPECT_FALSE(d.OKBtnClick());
    EXPECT_EQ(f.host.boxes.size(), before + 1);
    EXPECT_EQ(f.host.boxes.back().caption, "Warning");
    EXPECT_FALSE(aliases.Exists(QStringLiteral("Again")));
    // Alias only: the alias is added, the path ends with "/".
    d.CreateAliasRadioButton->setChecked(true);
    EXPECT_TRUE(d.OKBtnClick());
    EXPECT_TRUE(aliases.Exists(QStringLiteral("Again")));
    EXPECT_FALSE(d.GenerateTables);
    EXPECT_TRUE(d.GetPath().endsWith(QLatin1Char('/')));
  }

  // New Tables: a database that passes the analysis check.
  const QString target = f.Root() + QStringLiteral("/made");
  w.form.ExecuteNewDatabase = [&](nv::TNewDatabaseForm& d) {
    d.PathEdit->setText(target);
    d.AliasEdit->setText(QStringLiteral("Made"));
    f.host.answers = {nv::mrYes};
    return d.OKBtnClick();
  };
  w.form.NewTables1Click();
  ASSERT_TRUE(aliases.Exists(QStringLiteral("Made")));
  {
    nv::TDatabase made;
    made.SetDirectory(target);
    made.Open();
    EXPECT_TRUE(nv::HoldsAnalysisTables(made));
  }
  // A server address: the tables made in that schema of the server database,
  // no folder made and no box shown.
  nvtest::DatabasePlace server(nvtest::Engine::Server);
  const QString address = server.Location(QStringLiteral("lab"));
  const std::size_t boxes = f.host.boxes.size();
  w.form.ExecuteNewDatabase = [&](nv::TNewDatabaseForm& d) {
    d.PathEdit->setText(address);
    d.AliasEdit->setText(QStringLiteral("LabAnalyses"));
    return d.OKBtnClick();
  };
  w.form.NewTables1Click();
  EXPECT_EQ(f.host.boxes.size(), boxes);
  EXPECT_EQ(aliases.Path(QStringLiteral("LabAnalyses")), address);
  EXPECT_FALSE(QDir(QStringLiteral("postgresql:")).exists());
  {
    nv::TDatabase made;
    made.SetDirectory(address);
    made.Open();
    EXPECT_TRUE(nv::HoldsAnalysisTables(made));
  }

  // A failure while the tables are made leaves no database and no alias.
  const QString failing = f.Root() + QStringLiteral("/failing");
  w.form.ExecuteNewDatabase = [&](nv::TNewDatabaseForm& d) {
    d.PathEdit->setText(failing);
    d.AliasEdit->setText(QStringLiteral("Failing"));
    f.host.answers = {nv::mrYes};
    return d.OKBtnClick();
  };
  w.form.NewTableCreated = [](const QString& table) {
    if (table == QLatin1String("Models")) throw std::runtime_error("injected");
  };
  w.form.NewTables1Click();
  EXPECT_FALSE(aliases.Exists(QStringLiteral("Failing")));
  EXPECT_FALSE(nv::DirectoryHoldsDatabase(failing));
  EXPECT_FALSE(QFile::exists(nv::TDatabase::DatabaseFile(failing)));
}

}  // namespace

namespace {

// A processor stand-in: the suite's bus peer program under the processor's title.
TEST(BramwellPeersTest, RunningProcessorGetsTheRequestAtOnce) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  nvtest::TempDir bus;
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(bus.str()));
  {
    BramwellFixture f;
    QProcess peer;
    peer.setProgram(QString::fromStdString((nvtest::BuildDir() / "tests" / "fixtures" / "buspeer").string()));
    peer.setArguments({"--title", "Norv Data Processor Advanced", "--register",
                       "Corvina_OpenExperimentEvent,Corvina_IsReadyEvent"});
    peer.start();
    QStringList lines;
    const auto waitFor = [&](const QString& line) {
      QElapsedTimer t;
      t.start();
      while (!lines.contains(line) && t.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peer.waitForReadyRead(5);
        while (peer.canReadLine()) lines << QString::fromUtf8(peer.readLine()).trimmed();
      }
      return lines.contains(line);
    };
    ASSERT_TRUE(waitFor(QStringLiteral("ready")));
    {
      nv::bramwell::TDBModule& module = f.MakeModule();
      nv::bramwell::TMainDBForm form(module);
      form.OpenOnShow = false;
      form.BroadcastReady = [] {};
      form.FormShow();
      ASSERT_TRUE(module.tbExperims->Locate(QStringLiteral("AnalysisID"), 2));
      form.SendtoCvx1Click();
      EXPECT_EQ(form.PendingAnalysisID, 0);
      EXPECT_TRUE(f.host.boxes.empty());
      const int index = nv::GetAliasIndex(QStringLiteral("Analyses"), QStringLiteral("CurrentNorvBrwAlias"),
                                          module.CurrentDatabase->AliasFile());
      EXPECT_TRUE(waitFor(QStringLiteral("got Corvina_OpenExperimentEvent 2 %1 Analyses").arg(index)))
          << lines.join('|').toStdString();
      // A later ready message sends nothing.
      EXPECT_FALSE(form.CorvinaIsReady());
    }
    peer.kill();
    peer.waitForFinished(5000);
  }
  qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace

namespace {

// The processor started by the command: a script named "corvina" in the peer
// folder runs the bus peer under the processor's title and logs what it gets;
// a second peer answers "Ping" with the processor's ready message.
TEST(BramwellPeersTest, StartedProcessorGetsThePendingRequestOnItsReadyMessage) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  nvtest::TempDir bus;
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(bus.str()));
  {
    BramwellFixture f;
    const QString peerProgram =
        QString::fromStdString((nvtest::BuildDir() / "tests" / "fixtures" / "buspeer").string());
    const QString folder = f.Root() + QStringLiteral("/programs/");
    QDir().mkpath(folder);
    const QString log = f.Root() + QStringLiteral("/corvina.log");
    QFile script(folder + QStringLiteral("corvina"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nexec '" + peerProgram +
                  "' --title 'Norv Data Processor Advanced' --register Corvina_OpenExperimentEvent --on "
                  "Quit=quit > '" +
                  log + "'\n")
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    nv::TProgramEndpoint endpoint(nv::bramwell::BramwellMessages());
    ASSERT_TRUE(endpoint.Open(QString::fromLatin1(nv::bramwell::kBramwellTitle)));
    QProcess pinger;
    pinger.setProgram(peerProgram);
    pinger.setArguments({"--title", "Pinger", "--on", "Ping=reply:Corvina_IsReadyEvent"});
    pinger.start();
    const auto serve = [](const std::function<bool()>& done, int milliseconds = 15000) {
      QElapsedTimer t;
      t.start();
      while (!done() && t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return done();
    };
    ASSERT_TRUE(serve([] { return nv::IsApplicationRunning(QStringLiteral("Pinger")); }));
    const auto logText = [&] {
      QFile file(log);
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    {
      nv::bramwell::TDBModule& module = f.MakeModule();
      nv::bramwell::TMainDBForm form(module);
      form.OpenOnShow = false;
      form.BroadcastReady = [] {};
      form.PeerFolder = folder;
      form.AttachEndpoint(endpoint);
      form.FormShow();
      ASSERT_TRUE(module.tbExperims->Locate(QStringLiteral("AnalysisID"), 3));
      form.SendtoCvx1Click();
      EXPECT_TRUE(f.host.boxes.empty());
      EXPECT_EQ(form.PendingAnalysisID, 3);
      ASSERT_TRUE(serve([&] { return logText().contains(QStringLiteral("ready")); }));
      // The ready message sends the request once; a second sends nothing.
      nv::BroadcastMessage(nv::RegisterMessage(QStringLiteral("Ping")));
      ASSERT_TRUE(serve([&] {
        return logText().contains(QStringLiteral("got Corvina_OpenExperimentEvent 3"));
      })) << logText().toStdString();
      EXPECT_EQ(form.PendingAnalysisID, 0);
      nv::BroadcastMessage(nv::RegisterMessage(QStringLiteral("Ping")));
      serve([] { return false; }, 500);
      EXPECT_EQ(logText().count(QStringLiteral("got Corvina_OpenExperimentEvent")), 1);
    }
    pinger.kill();
    pinger.waitForFinished(5000);
    // The started processor is asked to end.
    nv::BroadcastMessage(nv::RegisterMessage(QStringLiteral("Quit")));
  }
  qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace

namespace {

// The main program saved over an analysis (one transaction of the library's
// writer) and told the others: the list reads the analysis again, its data
// sets and objects (the run log among them) are those just written, and a
// change on another alias is ignored.
TEST(BramwellPeersTest, AnAnalysisSavedElsewhereIsShownAfterTheChangeMessage) {
  BramwellFixture f;
  Window w(f);
  w.Analysis(2);
  const int dataSets = w.module.FilesModelsQuery->RecordCount();
  nv::TDBInfoNode node;
  nvtest::BuildFluorescenceAnalysis(node);
  node.SetValue("Name", "Saved again");
  nv::TDBInfoNode* log = node.SubNode(0)->Add();
  log->AddField("Class", "RunLog");
  log->AddField("Line 1", "Final Quadra criterion value:");
  nv::TStoredAnalysisWriter(f.direct).Replace(2, nvtest::StoredFixture(node, QDate(2007, 1, 2)),
                                              nv::StoredAnalysisFingerprint(f.direct, 2));

  w.form.AnalysesChanged(QStringLiteral("Elsewhere"));
  EXPECT_EQ(w.module.tbExperims->FieldByName(QStringLiteral("Name"))->AsString(),
            QStringLiteral("Analysis 2"));
  w.form.AnalysesChanged(QStringLiteral("Analyses"));
  EXPECT_EQ(w.Current(), 2);
  EXPECT_EQ(w.module.tbExperims->FieldByName(QStringLiteral("Name"))->AsString(),
            QStringLiteral("Saved again"));
  EXPECT_EQ(w.module.FilesModelsQuery->RecordCount(), 1);
  EXPECT_NE(dataSets, 1);
  QStringList objects;
  for (QTreeWidgetItemIterator it(w.form.ExpObjectsTreeView); *it != nullptr; ++it) objects << (*it)->text(0);
  EXPECT_TRUE(objects.contains(QStringLiteral("RunLog"))) << objects.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(f.host.boxes.empty());
}

// A user starts the program on its own empty database and points it at the
// analyses through File > Link Tables...: the list offers the databases that
// hold the analysis tables, with their folders, and the chosen one opens.
TEST(BramwellLinkTablesTest, ChoosingADatabaseByClickingOpensItsAnalyses) {
  BramwellFixture f;
  QDir(f.Root()).mkdir(QStringLiteral("own"));
  nv::CreateAnalysisDatabase(f.Root() + QStringLiteral("/own"));
  f.aliases.SetAlias(QStringLiteral("Own"), f.Root() + QStringLiteral("/own"));
  nv::WriteRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey, QStringLiteral("CurrentAnalysisAlias"),
                     QStringLiteral("Own"));
  nv::bramwell::TDBModule module;
  module.BroadcastChange = [] {};
  module.CurrentDatabase->SetAliasFile(f.aliases);
  nv::bramwell::TMainDBForm form(module);
  form.BroadcastReady = [] {};
  form.resize(900, 700);
  form.show();
  ASSERT_TRUE(nvtest::ActivateWindow(&form));
  QApplication::processEvents();
  ASSERT_EQ(module.CurrentDatabase->AliasName(), QStringLiteral("Own"));
  EXPECT_EQ(module.tbExperims->RecordCount(), 0);

  // Cancel changes nothing.
  nvtest::WhenModal<nv::TLinkTablesForm>(
      [](nv::TLinkTablesForm* d) { QTest::mouseClick(d->CancelButton, Qt::LeftButton); });
  ASSERT_TRUE(nvtest::ChooseMenuItem(form.menuBar(), form.FileMenu, form.LinkTables1));
  EXPECT_EQ(module.CurrentDatabase->AliasName(), QStringLiteral("Own"));

  QStringList listed, folders;
  nvtest::WhenModal<nv::TLinkTablesForm>([&](nv::TLinkTablesForm* d) {
    for (int row = 0; row < d->AliasesGrid->rowCount(); ++row) {
      listed << d->AliasesGrid->item(row, 0)->text();
      folders << d->AliasesGrid->item(row, 1)->text();
    }
    // The database in use is chosen at the start.
    EXPECT_EQ(d->SelectedAlias(), QStringLiteral("Own"));
    const int row = static_cast<int>(listed.indexOf(QStringLiteral("Analyses")));
    if (row < 0) return;
    QTableWidget* grid = d->AliasesGrid;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, 0)).center());
    QTest::mouseClick(d->OKButton, Qt::LeftButton);
  });
  ASSERT_TRUE(nvtest::ChooseMenuItem(form.menuBar(), form.FileMenu, form.LinkTables1));
  // The measurements database and an alias without a database are not offered.
  EXPECT_EQ(listed, (QStringList{"Analyses", "Own"}));
  EXPECT_EQ(folders.value(0), f.AnalysisDir());

  EXPECT_EQ(module.CurrentDatabase->AliasName().toStdString(), "Analyses");
  EXPECT_EQ(form.ExperimsGrid->model()->rowCount(), 3);
  EXPECT_EQ(form.StatusPanel1->text().toStdString(), "Alias: Analyses");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey,
                              QStringLiteral("CurrentAnalysisAlias"), QString())
                .toStdString(),
            "Analyses");
  // The analyses are browsed as any others: their commands and trees are there.
  EXPECT_TRUE(form.PreviewSBtn->isEnabled());
  EXPECT_TRUE(form.FindMenu->menuAction()->isEnabled());
  EXPECT_GT(form.ExperimTreeView->topLevelItemCount(), 0);
  EXPECT_TRUE(f.host.boxes.empty());
}

TEST(BramwellMainFormTest, TheListShowsWholeAnalysisNames) {
  BramwellFixture f;
  const QString name = QStringLiteral("Quenching series, lifetimes linked, second try");
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET Name = '%1' WHERE AnalysisID = 2").arg(name));
  Window w(f);
  nv::TDBGrid* grid = w.form.ExperimsGrid;
  int column = -1;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (grid->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Name")) column = c;
  ASSERT_GE(column, 0);
  EXPECT_GE(grid->columnWidth(column), grid->fontMetrics().horizontalAdvance(name));
}

// The menus against the main window's page of the manual: a command the page
// describes works, or the page says it is not available.
TEST(HelpBooks, BramwellMenusAgreeWithItsMainWindowPage) {
  BramwellFixture f;
  Window w(f);
  w.Analysis(1);
  const nvtest::THelpMenuCheck check = nvtest::CheckMenuBarAgainstHelp(
      nvtest::InstalledHelpFolder() + "/bramwell/mainwindow.html", "menus", w.form.menuBar());
  for (const std::string& problem : check.problems) ADD_FAILURE() << problem;
  for (const char* command : {"Export to ASCII...", "Import from Database...", "Export to Database...",
                              "Link Tables...", "Preview Graphs", "Analysis Report..."})
    EXPECT_TRUE(check.described.contains(command)) << command << " is not found on the page";
  // The list's menu offers no export either.
  EXPECT_FALSE(w.form.ExportData2->isEnabled());
}

// The analysis properties at the size the window opens at and as the user
// makes it larger: each object the tree lists, clicked, has its name whole in
// the tree, and the names and values of its properties whole in the grid, in
// sight without scrolling.
TEST(BramwellMainFormTest, AnalysisPropertiesShowWholeNamesAndValues) {
  BramwellFixture f;
  // A fitted analysis as the main program stores it: intervals by exhaustive
  // search, the criterion with its weight, the run log.
  nv::TDBInfoNode node;
  nvtest::BuildFluorescenceAnalysis(node);
  node.AddField("CIAnalysisType", "Exhaustive Search");
  nv::TDBInfoNode* weight = node.SubNode(0)->SubNode(0)->Add()->Add();
  weight->AddField("Class", "Weight");
  weight->AddField("Type", "Counts");
  nv::TDBInfoNode* log = node.SubNode(0)->Add();
  log->AddField("Class", "RunLog");
  log->AddField("Line 1",
                "Final Quadra criterion value: 1.04213 after 12 iterations of damped least squares");
  nv::TStoredAnalysisWriter(f.direct).Replace(1, nvtest::StoredFixture(node, QDate(2007, 1, 2)),
                                              nv::StoredAnalysisFingerprint(f.direct, 1));
  Window w(f, QSize());
  QTreeWidget* tree = w.form.ExpObjectsTreeView;
  nv::TDBGrid* grid = w.form.ExpObjPropsGrid;
  // The room a view item gives its text: the cell less the style's text margins.
  const auto textRoom = [](const QWidget* view, int width) {
    return width - 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  };
  const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
  for (const QSize size : {QSize(), QSize(1280, 770), QSize(1600, 1170)}) {
    if (size.isValid()) w.form.resize(size);
    QApplication::processEvents();
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(w.form.width()).arg(w.form.height()).toStdString());
    ASSERT_GT(tree->topLevelItemCount(), 0);
    int objects = 0;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it, ++objects) {
      QTreeWidgetItem* item = *it;
      SCOPED_TRACE(item->text(0).toStdString());
      const QRect cell = tree->visualItemRect(item);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
      QApplication::processEvents();
      ASSERT_EQ(tree->currentItem(), item);
      EXPECT_LE(cell.right(), tree->viewport()->width());
      EXPECT_GE(textRoom(tree, cell.width()) - icon, tree->fontMetrics().horizontalAdvance(item->text(0)));
      const QAbstractItemModel* model = grid->model();
      ASSERT_GT(model->rowCount(), 0);
      // A run log's lines are read by scrolling: their column is as wide as they are.
      const bool inSight = item->text(0) != QLatin1String("RunLog");
      for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
          if (grid->isColumnHidden(column)) continue;
          const QString text = model->index(row, column).data().toString();
          EXPECT_GE(textRoom(grid, grid->columnWidth(column)), grid->fontMetrics().horizontalAdvance(text))
              << text.toStdString();
          if (!inSight) continue;
          const int left = grid->columnViewportPosition(column);
          EXPECT_GE(left, 0) << text.toStdString();
          EXPECT_LE(left + grid->columnWidth(column), grid->viewport()->width()) << text.toStdString();
        }
    }
    EXPECT_EQ(objects, 4);
    if (!size.isValid())
      w.form.grab().save(
          QString::fromStdString((nvtest::ScreenshotDir() / "bramwell_properties.png").string()));
  }
}

// Help > About... shows the program's About box with its name and version.
TEST(BramwellAboutTest, AboutShowsTheProgramsNameAndVersion) {
  BramwellFixture f;
  Window w(f);
  QString product, version;
  nvtest::WhenModal<nv::bramwell::TAboutDBForm>([&](nv::bramwell::TAboutDBForm* about) {
    product = about->ProductName->text();
    version = about->Version->text();
    QTest::mouseClick(about->OkBtn, Qt::LeftButton);
  });
  ASSERT_TRUE(nvtest::ChooseMenuItem(w.form.menuBar(), w.form.HelpMenu, w.form.About1));
  EXPECT_EQ(product, QStringLiteral("Norv Analysis Database Advanced"));
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^version \\d+\\.\\d+ \\(build \\d+\\)$")).match(version).hasMatch())
      << version.toStdString();
}

}  // namespace

namespace {

// The data processor's Open dialog asks for an analysis of its own alias: a
// process under the processor's title answers the program's ready message with
// the locate message, as the processor does for a request that waited for the
// program to start. The program, opened on its own empty database, switches to
// the alias the message names and selects the row, and what it opened stays.
TEST(BramwellPeersTest, LocateFromTheProcessorSwitchesAliasAndSelectsTheRow) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  nvtest::TempDir bus;
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(bus.str()));
  {
    BramwellFixture f;
    QDir(f.Root()).mkdir(QStringLiteral("own"));
    nv::CreateAnalysisDatabase(f.Root() + QStringLiteral("/own"));
    f.aliases.SetAlias(QStringLiteral("Own"), f.Root() + QStringLiteral("/own"));
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey,
                       QStringLiteral("CurrentAnalysisAlias"), QStringLiteral("Own"));
    // The index of the processor's alias, counted as the processor counts it.
    const int index =
        nv::GetAliasIndex(QStringLiteral("Analyses"), QStringLiteral("ExperimPrivateAlias"), f.aliases);
    QProcess processor;
    processor.setProgram(
        QString::fromStdString((nvtest::BuildDir() / "tests" / "fixtures" / "buspeer").string()));
    processor.setArguments(
        {"--title", "Norv Data Processor Advanced", "--register",
         "Bramwell_IsReadyEvent,Bramwell_LocateExperimentEvent", "--on",
         QStringLiteral("Bramwell_IsReadyEvent=send:Bramwell_LocateExperimentEvent,2,%1").arg(index)});
    processor.start();
    QElapsedTimer t;
    t.start();
    while (!nv::IsApplicationRunning(QStringLiteral("Norv Data Processor Advanced")) && t.elapsed() < 15000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(nv::IsApplicationRunning(QStringLiteral("Norv Data Processor Advanced")));

    nv::TProgramEndpoint endpoint(nv::bramwell::BramwellMessages());
    ASSERT_TRUE(endpoint.Open(QString::fromLatin1(nv::bramwell::kBramwellTitle)));
    {
      nv::bramwell::TDBModule module;
      module.BroadcastChange = [] {};
      module.CurrentDatabase->SetAliasFile(f.aliases);
      nv::bramwell::TMainDBForm form(module);
      form.AttachEndpoint(endpoint);
      form.resize(900, 700);
      form.show();  // opens the database and sends the ready message
      ASSERT_TRUE(nvtest::ActivateWindow(&form));
      t.restart();
      while (module.CurrentDatabase->AliasName() != QLatin1String("Analyses") && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QApplication::processEvents();
      EXPECT_EQ(module.CurrentDatabase->AliasName().toStdString(), "Analyses");
      EXPECT_EQ(module.tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong(), 2);
      EXPECT_EQ(form.ExperimsGrid->currentIndex().row(), 1);
      EXPECT_EQ(form.StatusPanel1->text().toStdString(), "Alias: Analyses");
      EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey,
                                  QStringLiteral("CurrentAnalysisAlias"), QString())
                    .toStdString(),
                "Analyses");
      EXPECT_TRUE(f.host.boxes.empty()) << (f.host.boxes.empty() ? "" : f.host.boxes[0].text);
    }
    processor.kill();
    processor.waitForFinished(5000);
  }
  qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace
