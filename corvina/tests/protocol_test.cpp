// The main window's side of the messages of the other programs, each sent by
// the bus peer as a separate process standing in for the sending program.
#include "corvina/programprotocol.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <set>

#include "corvina/corvinaprogram.h"
#include "corvina/mainform.h"
#include "corvina/mdichild.h"
#include "corvina/peerprograms.h"
#include "corvina/startup.h"
#include "engine/programloader.h"
#include "platform/applications.h"
#include "platform/localeformat.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

QString BusPeerProgram() {
  return QString::fromStdString((nvtest::BuildDir() / "tests/fixtures/buspeer").string());
}

void ServeEvents(int milliseconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The platform tests' bus peer as a child process; collects its report lines.
class BusPeer {
 public:
  explicit BusPeer(const QStringList& arguments) {
    process_.setProgram(BusPeerProgram());
    process_.setArguments(arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~BusPeer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool WaitFor(const QString& line) {
    QElapsedTimer t;
    t.start();
    while (!Lines().contains(line)) {
      if (t.elapsed() > 15000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      process_.waitForReadyRead(5);
    }
    return true;
  }
  bool Saw(const QString& line) { return Lines().contains(line); }
  const QStringList& Lines() {
    while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    return lines_;
  }

 private:
  QProcess process_;
  QStringList lines_;
};

// The configuration dialog as the main window sees it.
class FakeConfigDialog : public nv::TConfigDialogLink {
 public:
  FakeConfigDialog() { nv::SetConfigDialogLink(this); }
  ~FakeConfigDialog() override { nv::SetConfigDialogLink(nullptr); }
  bool IsShown() const override { return shown; }
  QString MeasurementsAlias() const override { return alias; }
  void OKBtnClick() override { ++oks; }
  void CancelBtnClick() override { ++cancels; }
  void HideDialog() override { shown = false; }
  void AddDataSetByID(int id) override { added.push_back(id); }
  void DataSetsChanged() override { ++dataSetChanges; }
  void ObservationsChanged() override {}
  void Show(const QString& onAlias) {
    shown = true;
    alias = onAlias;
    nv::ConfigDialogShown();
  }

  bool shown = false;
  QString alias;
  int oks = 0, cancels = 0, dataSetChanges = 0;
  std::vector<int> added;
};

// A stored-records dialog whose filter hides some rows.
class FakeRecordDialog : public nv::TRecordDialogLink {
 public:
  QString Alias() const override { return alias; }
  void SwitchAlias(const QString& to) override {
    alias = to;
    captions << "Alias: " + to;
  }
  bool Locate(int id) override {
    if (!rows.count(id) || (filtered && hidden.count(id))) return false;
    current = id;
    return true;
  }
  bool Filtered() const override { return filtered; }
  void ClearFilter() override {
    filtered = false;
    ++filterClears;
  }
  QString alias;
  QStringList captions;
  std::set<int> rows, hidden;
  bool filtered = false;
  int current = 0, filterClears = 0;
};

FakeConfigDialog* g_dialog = nullptr;

// An experiment window whose configuration button shows the fake dialog on
// the window's measurements alias.
class ConfigChild : public nv::TStubExperimentChild {
 public:
  void ConfigurationBtnClick() override {
    TStubExperimentChild::ConfigurationBtnClick();
    if (g_dialog != nullptr) g_dialog->Show(Alias);
  }
};

// A host whose questions take their time: the user thinks longer than the
// bus's take timeout.
class SlowHost : public nvtest::RecordingHost {
 public:
  int ShowBox(const nv::TBoxRequest& request) override {
    QThread::msleep(thinkMs);
    return RecordingHost::ShowBox(request);
  }
  unsigned long thinkMs = 0;
};

QString MeasurementsTitle() { return nv::kMeasurementsProgram.Title; }

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR"}) {
      const QString folder = QString::fromStdString(dir.str()) + "/" + name;
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      saved.append({name, qgetenv(name)});
      qputenv(name, folder.toUtf8());
    }
    nv::SetBusTakeTimeout(5000);
    nv::TAliasFile aliases;
    for (const char* name : {"MeasA", "MeasurePrivateAlias", "MeasB", "AnaA", "AnaB"})
      aliases.SetAlias(name, QString::fromStdString(dir.str()) + "/db");
    qputenv(nv::kPluginRootVariable,
            QByteArray::fromStdString((nvtest::BuildDir() / "testfixtures/engine/").string()));
    nv::CreateRequiredTableLists();
    nv::InstallCorvinaHooks();
    nv::SetExperimentWindowFactory([] { return new ConfigChild(); });
    g_dialog = &dialog;
    endpoint = std::make_unique<nv::TProgramEndpoint>(nv::CorvinaMessages());
    ASSERT_TRUE(endpoint->Open(nv::kCorvinaTitle));
    form = std::make_unique<nv::TMainForm>(endpoint.get());
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(!form->FirstPaintPending());
    ASSERT_EQ(form->Children().size(), 1);
    host.boxes.clear();
  }
  void TearDown() override {
    peers.clear();
    form.reset();
    endpoint.reset();
    g_dialog = nullptr;
    nv::SetOpenDialogLink(nullptr);
    nv::SetTemplateDialogLink(nullptr);
    nv::SetExperimentWindowFactory({});
    nv::TTheoreticalModel::ConstraintsEditorHook = nullptr;
    nv::FreeRequiredTableLists();
    qunsetenv(nv::kPluginRootVariable);
    nv::SetBusTakeTimeout(5000);
    for (const auto& [name, value] : saved) qputenv(name, value);
  }

  BusPeer& Peer(const QString& title, const QStringList& arguments) {
    peers.push_back(std::make_unique<BusPeer>(QStringList{"--title", title} + arguments));
    EXPECT_TRUE(peers.back()->WaitFor("ready"));
    return *peers.back();
  }
  // The fake measurements program's send loop: message 3 on alias, then the
  // data sets unless it was told to stop.
  BusPeer& SendDataSets(const QString& alias, const QStringList& extra = {}) {
    return Peer(
        MeasurementsTitle(),
        QStringList{"--register",
                    "Corvina_PrepareToAddDataEvent,Corvina_AddDataSetEvent,Corvina_StopSendingDataEvent",
                    "--start",
                    QString("send:Corvina_PrepareToAddDataEvent,0,%1,%2;stopif:Corvina_StopSendingDataEvent;"
                            "send:Corvina_AddDataSetEvent,11,0;send:Corvina_AddDataSetEvent,12,0;"
                            "send:Corvina_AddDataSetEvent,13,0;send:Done,0,0")
                        .arg(nv::CorvinaAliasIndex(alias))
                        .arg(alias)} +
            extra);
  }
  ConfigChild* Child(int i) { return static_cast<ConfigChild*>(form->Children().at(i)); }
  // Serves events until the peer reported count lines starting with prefix
  // (by default: its last send returned).
  static bool Reported(BusPeer& peer, const QString& prefix, int count = 1) {
    for (int waited = 0; waited < 20000; waited += 10) {
      if (peer.Lines().filter(QRegularExpression("^" + QRegularExpression::escape(prefix))).size() >= count)
        return true;
      ServeEvents(10);
    }
    return false;
  }
  void Finish(BusPeer& peer, const QString& prefix = "sent Done ") {
    ASSERT_TRUE(Reported(peer, prefix)) << peer.Lines().join('\n').toStdString();
    ServeEvents(50);
  }

  nvtest::TempDir dir;
  QList<QPair<const char*, QByteArray>> saved;
  SlowHost host;
  FakeConfigDialog dialog;
  std::unique_ptr<nv::TProgramEndpoint> endpoint;
  std::unique_ptr<nv::TMainForm> form;
  std::vector<std::unique_ptr<BusPeer>> peers;
};

TEST(CorvinaAliasIndex, LeavesOutThePrivateConnectionNames) {
  nvtest::TempDir dir;
  const QString folder = QString::fromStdString(dir.str());
  struct Case {
    QStringList aliases;
    QString alias;
    int index;
  };
  const Case cases[] = {
      {{"A", "MeasurePrivateAlias", "B", "ExperimPrivateAlias", "C"}, "c", 2},
      {{"A", "MeasurePrivateAlias", "B", "ExperimPrivateAlias", "C"}, "MeasurePrivateAlias", -1},
      {{"A", "B", "C"}, "c", 2},
      {{"A", "B", "C"}, "Unknown", -1},
      {{"A", "measureprivatealias", "C"}, "C", 2},  // only the exact spellings are left out
  };
  int n = 0;
  for (const Case& c : cases) {
    nv::TAliasFile file(folder + QString("/%1.conf").arg(++n), QString());
    for (const QString& alias : c.aliases) file.SetAlias(alias, folder);
    EXPECT_EQ(nv::CorvinaAliasIndex(c.alias, file), c.index) << c.alias.toStdString();
    if (c.index >= 0) {
      EXPECT_EQ(nv::CorvinaAliasName(c.index, file).toLower(), c.alias.toLower());
    }
    const int count = int(nv::CorvinaAliasList(file).size());
    EXPECT_EQ(nv::CorvinaAliasName(count, file), "");
    EXPECT_EQ(nv::CorvinaAliasName(-1, file), "");
  }
}

TEST_F(ProtocolTest, DataSetsWithoutADialogOpenItOnceAndArriveInOrder) {
  BusPeer& peer = SendDataSets("MeasA");
  Finish(peer);
  QTRY_COMPARE(dialog.added.size(), 3u);
  EXPECT_EQ(dialog.added, (std::vector<int>{11, 12, 13}));
  EXPECT_EQ(form->Children().size(), 1);
  EXPECT_EQ(Child(0)->ConfigurationClicks, 1);
  EXPECT_EQ(Child(0)->Alias, "MeasA");
  EXPECT_TRUE(dialog.shown);
  EXPECT_TRUE(form->Protocol()->PendingDataSets().empty());
  EXPECT_FALSE(peer.Saw("got Corvina_StopSendingDataEvent 0 0 -"));
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ProtocolTest, CancelWhileTheDialogShowsAnotherAliasStopsTheSenderInItsBroadcast) {
  host.thinkMs = 800;  // longer than the sender's take timeout
  dialog.Show("MeasB");
  host.answers = {nv::mrCancel};
  BusPeer& peer = SendDataSets("MeasA", {"--timeout", "300"});
  Finish(peer, "sent Corvina_PrepareToAddDataEvent ");
  const QStringList lines = peer.Lines();
  const int stop = lines.indexOf("got Corvina_StopSendingDataEvent 0 0 -");
  ASSERT_GE(stop, 0) << lines.join('\n').toStdString();
  EXPECT_LT(stop, lines.indexOf("sent Corvina_PrepareToAddDataEvent 1"));
  EXPECT_FALSE(lines.contains("sent Corvina_AddDataSetEvent 1"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kQuestion);
  EXPECT_EQ(host.boxes[0].buttons, unsigned(nv::bbYes | nv::bbNo | nv::bbCancel));
  EXPECT_TRUE(dialog.shown);
  EXPECT_EQ(dialog.oks + dialog.cancels, 0);
  EXPECT_TRUE(dialog.added.empty());
}

TEST_F(ProtocolTest, YesAppliesTheDialogAndANewWindowTakesDataOfAnotherAlias) {
  Child(0)->Alias = "MeasB";
  dialog.Show("MeasB");
  host.answers = {nv::mrYes};
  BusPeer& peer = SendDataSets("MeasA");
  Finish(peer);
  QTRY_COMPARE(dialog.added.size(), 3u);
  EXPECT_EQ(dialog.oks, 1);
  EXPECT_EQ(dialog.added, (std::vector<int>{11, 12, 13}));
  ASSERT_EQ(form->Children().size(), 2);
  EXPECT_EQ(Child(1)->Alias, "MeasA");
  EXPECT_EQ(Child(1)->ConfigurationClicks, 1);
  EXPECT_EQ(Child(0)->ConfigurationClicks, 0);
}

TEST_F(ProtocolTest, ARunningWindowAsksWhetherANewWindowTakesTheData) {
  Child(0)->StopButton()->setEnabled(true);
  host.answers = {nv::mrNo};
  BusPeer& refused = SendDataSets("MeasA");
  Finish(refused, "sent Corvina_PrepareToAddDataEvent ");
  EXPECT_TRUE(refused.Saw("got Corvina_StopSendingDataEvent 0 0 -"));
  EXPECT_FALSE(refused.Saw("sent Corvina_AddDataSetEvent 1"));
  EXPECT_EQ(form->Children().size(), 1);
  EXPECT_EQ(Child(0)->ConfigurationClicks, 0);
  peers.clear();

  host.answers = {nv::mrYes};
  BusPeer& accepted = SendDataSets("MeasA");
  Finish(accepted);
  QTRY_COMPARE(dialog.added.size(), 3u);
  ASSERT_EQ(form->Children().size(), 2);
  EXPECT_EQ(Child(1)->ConfigurationClicks, 1);
  EXPECT_EQ(Child(1)->Alias, "MeasA");
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].buttons, unsigned(nv::bbYes | nv::bbNo));
  Child(0)->StopButton()->setEnabled(false);
}

TEST_F(ProtocolTest, BadFramesChangeNothing) {
  // An unknown alias (index -1, its name in the frame) stops the sender with a
  // message; identifiers that are not positive are ignored.
  BusPeer& peer = SendDataSets("Nope");
  Finish(peer, "sent Corvina_PrepareToAddDataEvent ");
  EXPECT_TRUE(peer.Saw("got Corvina_StopSendingDataEvent 0 0 -"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Unknown database alias \"Nope\".");
  EXPECT_EQ(form->Children().size(), 1);
  EXPECT_EQ(Child(0)->Alias, "");

  dialog.Show("MeasA");
  FakeRecordDialog open;
  open.alias = "AnaA";
  open.rows = {5};
  nv::SetOpenDialogLink(&open);
  BusPeer& bad = Peer(
      "Bad",
      {"--start",
       "send:Corvina_AddDataSetEvent,0,0;send:Corvina_AddDataSetEvent,-4,0;"
       "send:Corvina_AddDataSetEvent,4294967297,0;send:Corvina_OpenExperimentEvent,5,0,;"
       "send:Corvina_OpenExperimentEvent,-5,0,AnaB;send:Corvina_OpenExperimentEvent,5,99;send:Done,0,0"});
  Finish(bad);
  EXPECT_TRUE(dialog.added.empty());
  EXPECT_EQ(open.alias, "AnaA");
  EXPECT_EQ(open.current, 0);
  ASSERT_EQ(host.boxes.size(), 3u);  // the empty alias and the index past the end
  EXPECT_EQ(host.boxes[1].text, "Unknown database alias \"\".");
}

TEST_F(ProtocolTest, AStoredAnalysisIsLocatedInTheOpenDialogOrLoadedInANewWindow) {
  FakeRecordDialog open;
  open.alias = "AnaA";
  open.rows = {5, 7};
  open.hidden = {7};
  open.filtered = true;
  nv::SetOpenDialogLink(&open);
  const int b = nv::CorvinaAliasIndex("AnaB");
  BusPeer& peer =
      Peer("Bramwell", {"--start", QString("send:Corvina_OpenExperimentEvent,5,%1,AnaB;"
                                           "send:Corvina_OpenExperimentEvent,7,%1,AnaB;"
                                           "send:Corvina_OpenExperimentEvent,99,%1,AnaB;"
                                           "send:Corvina_OpenExperimentEvent,5,0,Nope;send:Done,0,0")
                                       .arg(b)});
  Finish(peer);
  EXPECT_EQ(open.captions, QStringList{"Alias: AnaB"});
  EXPECT_EQ(open.filterClears, 1);
  EXPECT_EQ(open.current, 7);
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Cannot find the specified experiment. ExperimentID = 99");
  EXPECT_TRUE(host.boxes[0].beep);
  EXPECT_EQ(host.boxes[1].text, "Unknown database alias \"Nope\".");
  EXPECT_EQ(open.alias, "AnaB");
  EXPECT_EQ(form->Children().size(), 1);

  // Without the dialog a new window loads it; with the configuration dialog
  // shown, Cancel keeps everything as it is.
  nv::SetOpenDialogLink(nullptr);
  dialog.Show("MeasA");
  host.answers = {nv::mrCancel, nv::mrNo};
  BusPeer& second =
      Peer("Bramwell2", {"--start", QString("send:Corvina_OpenExperimentEvent,8,%1,AnaB;"
                                            "send:Corvina_OpenExperimentEvent,9,%1,AnaB;send:Done,0,0")
                                        .arg(b)});
  Finish(second);
  ASSERT_EQ(form->Children().size(), 2);
  EXPECT_EQ(Child(1)->LoadedAnalysis, 9);
  EXPECT_EQ(Child(1)->LoadedAlias, "AnaB");
  EXPECT_EQ(dialog.cancels, 1);
  EXPECT_FALSE(dialog.shown);
}

TEST_F(ProtocolTest, TemplatesNeedAnOpenTemplatesDialog) {
  BusPeer& peer =
      Peer("Quillon", {"--register", "Quillon_SendTemplateEnableEvent", "--on",
                       "Go=send:Quillon_IsReadyEvent,0,0;send:Corvina_OpenTemplateEvent,99,0,AnaA"});
  const unsigned go = nv::RegisterMessage("Go");
  nv::BroadcastMessage(go);
  ASSERT_TRUE(peer.WaitFor("got Quillon_SendTemplateEnableEvent 0 0 -"));
  ASSERT_TRUE(peer.WaitFor("sent Corvina_OpenTemplateEvent 1"));
  EXPECT_TRUE(host.boxes.empty());

  FakeRecordDialog templates;
  templates.alias = "AnaA";
  templates.rows = {3};
  nv::SetTemplateDialogLink(&templates);
  nv::BroadcastMessage(go);
  ASSERT_TRUE(peer.WaitFor("got Quillon_SendTemplateEnableEvent 1 0 -"));
  QTRY_COMPARE(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot find the specified Template. TemplateID = 99");
  EXPECT_TRUE(templates.captions.isEmpty());
}

TEST_F(ProtocolTest, ALocaleChangeRefillsTheFormatAndRefreshesEachWindowOnce) {
  form->AddExperimentWindow();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QEvent change(QEvent::LocaleChange);
  QApplication::sendEvent(form.get(), &change);
  EXPECT_EQ(nv::FormatSettings.DecimalSeparator, ',');
  EXPECT_EQ(nv::FloatToStr(1.5), "1,5");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Child(i)->LocaleRefreshes, 1);
  QLocale::setDefault(QLocale::c());
  nv::FillFormatSettings(QLocale::c());
}

TEST_F(ProtocolTest, DataSetChangesReachTheDialogOnlyWhileItShows) {
  const QStringList send{"--start", "send:Halyard_DSChangeDataEvent,0,0;send:Done,0,0"};
  Finish(Peer(MeasurementsTitle(), send));
  EXPECT_EQ(dialog.dataSetChanges, 0);
  peers.clear();
  dialog.Show("MeasA");
  Finish(Peer(MeasurementsTitle(), send));
  EXPECT_EQ(dialog.dataSetChanges, 1);
}

// Find in database with the measurements program absent: it is started from
// the program's folder and gets the identifier once, on its ready message.
TEST_F(ProtocolTest, FindInDatabaseStartsTheMeasurementsProgramAndSendsOnReady) {
  nvtest::TempDir folder;
  const QString peerFile = QString::fromStdString(folder.str()) + "/halyard";
  ASSERT_TRUE(QFile::copy(BusPeerProgram(), peerFile));
  qputenv("NV_BUSPEER_ARGS",
          QStringList{"--title", MeasurementsTitle(), "--on", "Halyard_LocateDataEvent=reply:Seen;quit",
                      "--start", "delay:200;send:Halyard_IsReadyEvent,0,0"}
              .join('\n')
              .toUtf8());
  std::vector<std::pair<qint64, qint64>> seen;
  nv::RegisterMessage("Seen");
  endpoint->AddHandler("Seen", [&](const nv::TBusMessage& m) { seen.emplace_back(m.wParam, m.lParam); });
  QString alias = "MeasA";
  const QString from = QString::fromStdString(folder.str()) + "/";
  // A second Find before the program is ready replaces the first.
  EXPECT_TRUE(nv::FindInMeasurementsDatabase(
      41, [&] { return alias; }, from));
  EXPECT_TRUE(nv::FindInMeasurementsDatabase(
      42, [&] { return alias; }, from));
  qunsetenv("NV_BUSPEER_ARGS");
  alias = "MeasB";  // the alias is read when the request goes out
  QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1u, 20000);
  ServeEvents(300);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 42);
  EXPECT_EQ(seen[0].second, nv::CorvinaAliasIndex("MeasB"));
  EXPECT_TRUE(host.boxes.empty());
  QTRY_VERIFY_WITH_TIMEOUT(!nv::IsApplicationRunning(MeasurementsTitle()),
                           10000);  // it quits after answering
}

}  // namespace
