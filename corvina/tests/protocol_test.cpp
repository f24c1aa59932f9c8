// The main window's side of the messages of the other programs, each sent by
// the bus peer as a separate process standing in for the sending program.
#include "testsupport/buspeers.h"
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
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <set>

#include "analysisdb/tests/support/analysisfixtures.h"
#include "corvina/corvinaprogram.h"
#include "corvina/exosdlg.h"
#include "corvina/experimmodule.h"
#include "corvina/experimentconfigdlg.h"
#include "engine/experimentsession.h"
#include "corvina/experimentwindow.h"
#include "corvina/mainform.h"
#include "corvina/mdichild.h"
#include "corvina/peerprograms.h"
#include "corvina/startup.h"
#include "corvina/tests/experimentfixture.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/dataset.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "dbcomponents/brillstringgrid.h"
#include "platform/applications.h"
#include "platform/localeformat.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nvtest::BusPeer;
using nvtest::BusPeerProgram;
using nvtest::ServeEvents;

// The configuration dialog as the main window sees it.
class FakeConfigDialog : public nv::TConfigDialogLink {
 public:
  // Registers itself on construction, and the destructor sets the link to nullptr. Two instances
  // alive at once would therefore disturb each other.
  FakeConfigDialog() { nv::SetConfigDialogLink(this); }
  ~FakeConfigDialog() override { nv::SetConfigDialogLink(nullptr); }
  bool IsShown() const override { return shown; }
  QString MeasurementsAlias() const override { return alias; }
  // OK and Cancel are only counted and leave shown as it is. A test that finds shown false
  // therefore knows that HideDialog was called.
  void OKBtnClick() override { ++oks; }
  void CancelBtnClick() override { ++cancels; }
  void HideDialog() override { shown = false; }
  void AddDataSetByID(int id) override { added.push_back(id); }
  void DataSetsChanged() override { ++dataSetChanges; }
  void ObservationsChanged() override {}
  // The state is set before the notification, so code that asks for IsShown or MeasurementsAlias
  // while handling it gets the new values.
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
  // Each switch leaves a caption behind, so a test can tell one switch from several even when the
  // alias ends up the same.
  void SwitchAlias(const QString& to) override {
    alias = to;
    captions << "Alias: " + to;
  }
  // A failed search keeps the current row. With rows {5, 7}, 7 hidden and the filter on, Locate(7)
  // fails, and after ClearFilter it succeeds; Locate(99) fails either way.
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

// The window factory makes a ConfigChild without arguments, so the window finds the fixture's
// dialog through this pointer. SetUp sets it and TearDown clears it.
FakeConfigDialog* g_dialog = nullptr;

// An experiment window whose configuration button shows the fake dialog on
// the window's measurements alias.
class ConfigChild : public nv::TStubExperimentChild {
 public:
  void ConfigurationBtnClick() override {
    // The base class goes first; then the dialog opens on the window's alias. Alias must be set
    // before the click, or the dialog would show the old one.
    TStubExperimentChild::ConfigurationBtnClick();
    if (g_dialog != nullptr) g_dialog->Show(Alias);
  }
};

// A host whose questions take their time: the user thinks longer than the
// bus's take timeout.
class SlowHost : public nvtest::RecordingHost {
 public:
  int ShowBox(const nv::TBoxRequest& request) override {
    // Sleeps on the calling thread before the answer is taken, so no events are served meanwhile.
    // With thinkMs at 0 the host answers like a plain RecordingHost.
    QThread::msleep(thinkMs);
    return RecordingHost::ShowBox(request);
  }
  unsigned long thinkMs = 0;
};

QString MeasurementsTitle() { return nv::kMeasurementsProgram.Title; }

// Runs a real main window on a real bus endpoint, with stub experiment windows, a fake
// configuration dialog and scripted answers to message boxes. The senders are separate processes,
// so a test has to serve events while it waits for them; Reported and the QTRY macros do so.
class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders are redirected before the alias file, the endpoint and the form are made, so
    // that those work in the temporary directory. The peer processes started later inherit the
    // same variables and so meet the test on the same bus.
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
    // The factory has to be in place before the form shows, because showing it makes the first
    // experiment window.
    nv::SetExperimentWindowFactory([] { return new ConfigChild(); });
    g_dialog = &dialog;
    endpoint = std::make_unique<nv::TProgramEndpoint>(nv::CorvinaMessages());
    ASSERT_TRUE(endpoint->Open(nv::kCorvinaTitle));
    form = std::make_unique<nv::TMainForm>(endpoint.get());
    // Called between construction and show, the last moment at which a derived fixture can put in
    // another window factory.
    FormMade();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The first window belongs to the first paint, so the count of children is checked after that
    // has passed.
    QTRY_VERIFY(!form->FirstPaintPending());
    ASSERT_EQ(form->Children().size(), 1);
    // Drops whatever was shown during startup; the tests count boxes from zero.
    host.boxes.clear();
  }
  void TearDown() override {
    // The peers end first, while the form can still take their messages. The form goes before the
    // endpoint, whose pointer it was given.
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

  // Runs before the main window shows (and makes its first window).
  virtual void FormMade() {}

  // Waits for the peer's "ready" line before returning, so a test can count on the process being
  // up. The reference stays valid when the vector grows, as the peers are held by pointer, but not
  // after peers.clear().
  BusPeer& Peer(const QString& title, const QStringList& arguments) {
    peers.push_back(std::make_unique<BusPeer>(QStringList{"--title", title} + arguments));
    EXPECT_TRUE(peers.back()->WaitFor("ready"));
    return *peers.back();
  }
  // The fake measurements program's send loop: message 3 on alias, then the
  // data sets unless it was told to stop.
  BusPeer& SendDataSets(const QString& alias, const QStringList& extra = {}) {
    return Peer(MeasurementsTitle(), SendDataSetsArguments(alias) + extra);
  }
  static QStringList SendDataSetsArguments(const QString& alias) {
    // The second number of the first frame is the alias index, and the name follows as text. A
    // stop message that has come in by the stopif step ends the script, so "sent Done" is reported
    // just for a sender that went through all its steps.
    return QStringList{
        "--register", "Corvina_PrepareToAddDataEvent,Corvina_AddDataSetEvent,Corvina_StopSendingDataEvent",
        "--start",
        QString("send:Corvina_PrepareToAddDataEvent,0,%1,%2;stopif:Corvina_StopSendingDataEvent;"
                "send:Corvina_AddDataSetEvent,11,0;send:Corvina_AddDataSetEvent,12,0;"
                "send:Corvina_AddDataSetEvent,13,0;send:Done,0,0")
            .arg(nv::CorvinaAliasIndex(alias))
            .arg(alias)};
  }
  // The cast holds for the windows of this fixture's factory. A fixture that installs the real
  // factory must not use it.
  ConfigChild* Child(int i) { return static_cast<ConfigChild*>(form->Children().at(i)); }
  // Serves events until the peer reported count lines starting with prefix
  // (by default: its last send returned).
  static bool Reported(BusPeer& peer, const QString& prefix, int count = 1) {
    // Polls in slices of 10 ms up to about 20 seconds. Serving events in each slice is essential:
    // the main window lives in this thread, and a sender waiting for it would otherwise get no
    // reply.
    for (int waited = 0; waited < 20000; waited += 10) {
      // The prefix is escaped and anchored to the start of the line, so it matches as plain text.
      // A default such as "sent Done " keeps its trailing space and so cannot match a longer
      // message name.
      if (peer.Lines().filter(QRegularExpression("^" + QRegularExpression::escape(prefix))).size() >= count)
        return true;
      ServeEvents(10);
    }
    return false;
  }
  void Finish(BusPeer& peer, const QString& prefix = "sent Done ") {
    // A failure here leaves this helper but not the test that called it; the peer's lines are
    // printed to show how far it came.
    ASSERT_TRUE(Reported(peer, prefix)) << peer.Lines().join('\n').toStdString();
    // The sender's last send may return before work it queued in the main window has run, so
    // events are served a little longer.
    ServeEvents(50);
  }

  // Declared first and so destroyed last, after the members that may still use files in it.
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
  // In the first case the two private names drop out and leave A, B, C, so "c" gets index 2
  // although it is fifth in the file; the search ignores case. In the last case the lower-case
  // name counts as an ordinary alias, and C is again at 2.
  const Case cases[] = {
      {{"A", "MeasurePrivateAlias", "B", "ExperimPrivateAlias", "C"}, "c", 2},
      {{"A", "MeasurePrivateAlias", "B", "ExperimPrivateAlias", "C"}, "MeasurePrivateAlias", -1},
      {{"A", "B", "C"}, "c", 2},
      {{"A", "B", "C"}, "Unknown", -1},
      {{"A", "measureprivatealias", "C"}, "C", 2},  // only the exact spellings are left out
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new file for each case, so that aliases of an earlier case cannot shift the indices.
    nv::TAliasFile file(folder + QString("/%1.conf").arg(++n), QString());
    for (const QString& alias : c.aliases) file.SetAlias(alias, folder);
    EXPECT_EQ(nv::CorvinaAliasIndex(c.alias, file), c.index) << c.alias.toStdString();
    if (c.index >= 0) {
      // Compared in lower case because the name comes back as the file spells it: looking up "c"
      // returns "C".
      EXPECT_EQ(nv::CorvinaAliasName(c.index, file).toLower(), c.alias.toLower());
    }
    const int count = int(nv::CorvinaAliasList(file).size());
    // The count is the first index past the end. It and -1 both give an empty name.
    EXPECT_EQ(nv::CorvinaAliasName(count, file), "");
    EXPECT_EQ(nv::CorvinaAliasName(-1, file), "");
  }
}

TEST_F(ProtocolTest, DataSetsWithoutADialogOpenItOnceAndArriveInOrder) {
  BusPeer& peer = SendDataSets("MeasA");
  Finish(peer);
  // The data sets can reach the dialog later than the sender's last send returns, so the count is
  // waited for.
  QTRY_COMPARE(dialog.added.size(), 3u);
  EXPECT_EQ(dialog.added, (std::vector<int>{11, 12, 13}));
  EXPECT_EQ(form->Children().size(), 1);
  // Three data sets, one click: those that follow the first must not open the dialog again.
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
  // A stopped sender does not get to Done, so the test waits for the return of its first broadcast
  // instead.
  Finish(peer, "sent Corvina_PrepareToAddDataEvent ");
  const QStringList lines = peer.Lines();
  const int stop = lines.indexOf("got Corvina_StopSendingDataEvent 0 0 -");
  ASSERT_GE(stop, 0) << lines.join('\n').toStdString();
  // The stop has to be logged before the broadcast is logged as returned; arriving later it would
  // be too late to hold back the first data set. A missing "sent" line fails as well, since
  // indexOf then gives -1.
  EXPECT_LT(stop, lines.indexOf("sent Corvina_PrepareToAddDataEvent 1"));
  EXPECT_FALSE(lines.contains("sent Corvina_AddDataSetEvent 1"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kQuestion);
  EXPECT_EQ(host.boxes[0].buttons, unsigned(nv::bbYes | nv::bbNo | nv::bbCancel));
  EXPECT_TRUE(dialog.shown);
  // Cancel touches neither button of the dialog, which stays open with its user's work.
  EXPECT_EQ(dialog.oks + dialog.cancels, 0);
  EXPECT_TRUE(dialog.added.empty());
}

TEST_F(ProtocolTest, YesAppliesTheDialogAndANewWindowTakesDataOfAnotherAlias) {
  // The existing window is tied to MeasB, so data from MeasA cannot go into it even after the
  // dialog has been applied.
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
  // The new window's button is clicked and the old one's is not, which shows where the dialog was
  // opened for the incoming data.
  EXPECT_EQ(Child(1)->ConfigurationClicks, 1);
  EXPECT_EQ(Child(0)->ConfigurationClicks, 0);
}

TEST_F(ProtocolTest, ARunningWindowAsksWhetherANewWindowTakesTheData) {
  // An enabled Stop button is what makes the window count as running here.
  Child(0)->StopButton()->setEnabled(true);
  host.answers = {nv::mrNo};
  BusPeer& refused = SendDataSets("MeasA");
  Finish(refused, "sent Corvina_PrepareToAddDataEvent ");
  EXPECT_TRUE(refused.Saw("got Corvina_StopSendingDataEvent 0 0 -"));
  EXPECT_FALSE(refused.Saw("sent Corvina_AddDataSetEvent 1"));
  EXPECT_EQ(form->Children().size(), 1);
  EXPECT_EQ(Child(0)->ConfigurationClicks, 0);
  // Ends the first sender before another starts under the same title. The reference refused is
  // dead from here on.
  peers.clear();

  host.answers = {nv::mrYes};
  BusPeer& accepted = SendDataSets("MeasA");
  Finish(accepted);
  QTRY_COMPARE(dialog.added.size(), 3u);
  ASSERT_EQ(form->Children().size(), 2);
  EXPECT_EQ(Child(1)->ConfigurationClicks, 1);
  EXPECT_EQ(Child(1)->Alias, "MeasA");
  // The boxes of both halves add up, so the second question is at index 1. It offers Yes and No
  // without Cancel, unlike the question asked while the configuration dialog is open.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].buttons, unsigned(nv::bbYes | nv::bbNo));
  // Back to idle, so that TearDown does not destroy a window that counts as running.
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

  // With the dialog open on MeasA an accepted identifier would go straight into dialog.added, so
  // the empty list below shows that each one was refused.
  dialog.Show("MeasA");
  FakeRecordDialog open;
  open.alias = "AnaA";
  open.rows = {5};
  nv::SetOpenDialogLink(&open);
  // 4294967297 is 2 to the power of 32 plus 1 and would become 1, a valid identifier, if cut to 32
  // bits before the check. The analysis frames try an empty name, a negative identifier with a
  // valid name, and an index of 99 with no name.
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
  // One box is left from "Nope" and two are new. The frame with identifier -5 adds none, although
  // it names a known alias.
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
  // The first frame moves the dialog from AnaA to AnaB; the next two find it there already, so
  // there is one caption. The last frame carries the valid index 0 but the name "Nope", and the
  // name decides.
  EXPECT_EQ(open.captions, QStringList{"Alias: AnaB"});
  // Row 5 is found with the filter on. Row 7 is hidden, so the filter is cleared once and the
  // search repeated; for 99 the filter is already off.
  EXPECT_EQ(open.filterClears, 1);
  // The failed search for 99 leaves the selection on 7.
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
  // Cancel answers the frame for analysis 8 and No the one for 9.
  host.answers = {nv::mrCancel, nv::mrNo};
  BusPeer& second =
      Peer("Bramwell2", {"--start", QString("send:Corvina_OpenExperimentEvent,8,%1,AnaB;"
                                            "send:Corvina_OpenExperimentEvent,9,%1,AnaB;send:Done,0,0")
                                        .arg(b)});
  Finish(second);
  ASSERT_EQ(form->Children().size(), 2);
  // Analysis 8 was given up, so the second window is the one made for 9. No cancels the
  // configuration dialog and hides it first, as the next checks show.
  EXPECT_EQ(Child(1)->LoadedAnalysis, 9);
  EXPECT_EQ(Child(1)->LoadedAlias, "AnaB");
  EXPECT_EQ(dialog.cancels, 1);
  EXPECT_FALSE(dialog.shown);
}

TEST_F(ProtocolTest, TemplatesNeedAnOpenTemplatesDialog) {
  // The sends hang on the message "Go", so the test can have the same peer ask twice, first
  // without and then with a templates dialog.
  BusPeer& peer =
      Peer("Quillon", {"--register", "Quillon_SendTemplateEnableEvent", "--on",
                       "Go=send:Quillon_IsReadyEvent,0,0;send:Corvina_OpenTemplateEvent,99,0,AnaA"});
  const unsigned go = nv::RegisterMessage("Go");
  nv::BroadcastMessage(go);
  // The first number is the answer to the peer's ready message: 0 while there is no templates
  // dialog, 1 once there is one.
  ASSERT_TRUE(peer.WaitFor("got Quillon_SendTemplateEnableEvent 0 0 -"));
  ASSERT_TRUE(peer.WaitFor("sent Corvina_OpenTemplateEvent 1"));
  // A template sent while no dialog can take it is dropped without a message.
  EXPECT_TRUE(host.boxes.empty());

  FakeRecordDialog templates;
  templates.alias = "AnaA";
  templates.rows = {3};
  nv::SetTemplateDialogLink(&templates);
  nv::BroadcastMessage(go);
  ASSERT_TRUE(peer.WaitFor("got Quillon_SendTemplateEnableEvent 1 0 -"));
  // Template 99 is not among the rows {3}, and with a dialog open that is reported. The alias is
  // the dialog's own, so no switch is recorded.
  QTRY_COMPARE(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot find the specified Template. TemplateID = 99");
  EXPECT_TRUE(templates.captions.isEmpty());
}

TEST_F(ProtocolTest, ALocaleChangeRefillsTheFormatAndRefreshesEachWindowOnce) {
  form->AddExperimentWindow();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QEvent change(QEvent::LocaleChange);
  // sendEvent delivers before it returns, so the results can be checked without waiting.
  QApplication::sendEvent(form.get(), &change);
  EXPECT_EQ(nv::FormatSettings.DecimalSeparator, ',');
  EXPECT_EQ(nv::FloatToStr(1.5), "1,5");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Child(i)->LocaleRefreshes, 1);
  // The default locale and the format settings belong to the whole process. Left German, they
  // would make later tests write 1,5 for 1.5.
  QLocale::setDefault(QLocale::c());
  nv::FillFormatSettings(QLocale::c());
}

TEST_F(ProtocolTest, DataSetChangesReachTheDialogOnlyWhileItShows) {
  const QStringList send{"--start", "send:Halyard_DSChangeDataEvent,0,0;send:Done,0,0"};
  Finish(Peer(MeasurementsTitle(), send));
  EXPECT_EQ(dialog.dataSetChanges, 0);
  // Ends the first peer before the same title is used again.
  peers.clear();
  dialog.Show("MeasA");
  Finish(Peer(MeasurementsTitle(), send));
  EXPECT_EQ(dialog.dataSetChanges, 1);
}

// The real configuration dialog and experiment windows over two measurements
// databases, MeasA and MeasB, each with the data sets 11, 12 (group "G") and
// 13 (group "H") named after their alias ("A11", "B11", ...).
class RealDialogTest : public ProtocolTest {
 protected:
  void SetUp() override {
    // The base class redirects the settings and builds the form first. MeasA and MeasB, which it
    // pointed at one common folder, then get a folder and a database each.
    ProtocolTest::SetUp();
    nv::TAliasFile aliases;
    for (const QString alias : {"MeasA", "MeasB"}) {
      const QString folder = QString::fromStdString(dir.str()) + "/" + alias;
      QDir().mkpath(folder);
      nv::CreateMeasurementsDatabase(folder);
      // The alias must point at the new folder before AddDataSet runs, because that opens the
      // database by alias name.
      aliases.SetAlias(alias, folder);
      for (int id : {11, 12, 13}) AddDataSet(alias, id, id == 13 ? "H" : "G");
    }
    config = std::make_unique<nv::TExperimentConfigDlg>(form.get());
  }
  void TearDown() override {
    // The dialog was built on the form and therefore goes before the base class destroys the form.
    config.reset();
    ProtocolTest::TearDown();
  }
  // Puts the real windows in place of the stubs before the first one is made. Child() does not fit
  // these windows; WindowExperiment does.
  void FormMade() override { nv::InstallExperimentWindowFactory(*form); }

  // Writes one data set, one observation and the relation between them, all under the same id. The
  // name is the alias's last letter and the id: "MeasB" with 12 gives "B12". Channels 1 to 6 are
  // used out of the 8 values of the curve.
  void AddDataSet(const QString& alias, int id, const QString& group) {
    nv::TDatabase db;
    db.SetAliasName(alias);
    db.Open();
    db.Execute(QString("INSERT INTO DataSets (DataSetID, Name, GroupName, IsPolarization, IsConvolution, "
                       "IsReference, IsBackground, IsMultiExcitation, TimeStep, GFactorSam, GFactorScat, "
                       "ParBMFactor, PerpBMFactor, ParShift, PerpShift, RefLifeTime, ParDarkNoise, "
                       "PerpDarkNoise, ParTUBackground, PerpTUBackground, Dimension, StartChannel, "
                       "EndChannel) VALUES "
                       "(%1, '%2', '%3', 0, 0, 0, 0, 1, 0.25, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 6)")
                   .arg(QString::number(id), alias.right(1) + QString::number(id), group));
    db.Execute(
        QString("INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, "
                "File) VALUES (%1, 'curve', 'Sample', 'Not Polarized', 8, '100 90 80 70 60 50 40 30 ')")
            .arg(id));
    db.Execute(QString("INSERT INTO Relation (DataSetID, ObservationID) VALUES (%1, %1)").arg(id));
  }
  nv::TExperiment& WindowExperiment(int i) {
    return *static_cast<nv::TExperimentWindow*>(form->Children().at(i))->Experiment;
  }
  // The alias the dialog shows and the names of its analysis rows.
  QStringList DialogRows() const {
    QStringList rows{config->Database->AliasName()};
    // Row 0 of the grid is its header, so the data rows run from 1 to DataRowCount inclusive.
    for (int row = 1; row <= config->DataRowCount(); ++row) rows << config->DataGrid->Cells(0, row);
    return rows;
  }

  std::unique_ptr<nv::TExperimentConfigDlg> config;
};

TEST_F(RealDialogTest, DataSetsOpenTheWindowsDialogAndYesHandsTheNextAliasToANewWindow) {
  // The dialogs run modally: a timer looks at each showing and acts in it.
  std::vector<QStringList> shown;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    // The timer also fires before a dialog shows and while its rows are still arriving; it acts
    // once all three are there.
    if (!config->isVisible() || config->DataRowCount() < 3) return;
    if (shown.empty()) {
      shown.push_back(DialogRows());
      corvinatest::Screenshot(*config, "corvina_configdlg_received.png");
      // Data of another alias while the dialog is open: Yes applies it.
      host.answers = {nv::mrYes};
      // Made directly and not through Peer(), which would wait for "ready" inside this timer
      // callback.
      peers.push_back(
          std::make_unique<BusPeer>(QStringList{"--title", "Sender B"} + SendDataSetsArguments("MeasB")));
    } else if (shown.size() == 1 && config->Database->AliasName() == "MeasB") {
      shown.push_back(DialogRows());
      // Cancelling the second dialog lets its modal loop end, and its three rows must not reach
      // the new window's experiment.
      config->CancelBtnClick();
    }
  });
  driver.start();
  SendDataSets("MeasA");
  QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2u, 20000);
  ServeEvents(100);

  EXPECT_EQ(shown[0], (QStringList{"MeasA", "A11", "A12", "A13"}));
  EXPECT_EQ(shown[1], (QStringList{"MeasB", "B11", "B12", "B13"}));
  ASSERT_EQ(form->Children().size(), 2);
  nv::TExperiment& first = WindowExperiment(0);
  EXPECT_EQ(first.MeasureAlias, "MeasA");
  // Yes applied the first dialog, so its rows became data sets of the first window. The second
  // window keeps the alias MeasB but has no data sets, as its dialog was cancelled.
  ASSERT_EQ(first.DataSetsCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.GetDataSet(i)->Name, "A1" + std::to_string(i + 1));
  EXPECT_EQ(WindowExperiment(1).MeasureAlias, "MeasB");
  EXPECT_EQ(WindowExperiment(1).DataSetsCount(), 0);
  ASSERT_EQ(host.boxes.size(), 1u) << host.boxes.back().text;
  // rfind with position 0 compares at the start alone, so this checks how the text begins and
  // leaves the rest open.
  EXPECT_EQ(host.boxes[0].text.rfind("The data came from data base to be added to the experiment.", 0), 0u);
  for (auto& peer : peers) EXPECT_FALSE(peer->Saw("got Corvina_StopSendingDataEvent 0 0 -"));
}

// Find in database with the measurements program absent: it is started from
// the given folder; the last Find's identifier goes out once, on its ready
// message, also after the dialog has closed.
TEST_F(RealDialogTest, FindInDatabaseStartsTheProgramAndSendsTheLastIdOnceOnReady) {
  nvtest::TempDir folder;
  const QString from = QString::fromStdString(folder.str()) + "/";
  // The bus peer is copied under the file name by which the dialog looks for the measurements
  // program, so the dialog starts it in that program's place.
  ASSERT_TRUE(QFile::copy(BusPeerProgram(), from + nv::ProgramExecutableName("Halyard.exe")));
  // The dialog starts the process itself, so the test passes the script through the environment.
  // The peer waits 400 ms, reports ready twice 300 ms apart and quits, which leaves time for both
  // Find commands before the first report.
  qputenv("NV_BUSPEER_ARGS",
          QStringList{"--title", MeasurementsTitle(), "--on", "Halyard_LocateDataEvent=reply:Seen", "--start",
                      "delay:400;send:Halyard_IsReadyEvent,0,0;delay:300;send:Halyard_IsReadyEvent,0,0;"
                      "delay:300;quit"}
              .join('\n')
              .toUtf8());
  std::vector<std::pair<qint64, qint64>> seen;
  nv::RegisterMessage("Seen");
  // The peer answers the locate message with "Seen" and the numbers it received, which is how the
  // test learns what was sent.
  endpoint->AddHandler("Seen", [&](const nv::TBusMessage& m) { seen.emplace_back(m.wParam, m.lParam); });

  nv::TExperimentSession session;
  nv::TExperiment& experiment = session.Experiment();
  experiment.MeasureAlias = "MeasB";
  config->ProgramFolder = from;
  int pendingFirst = 0, pendingSecond = 0;
  // Queued first because ExecuteFor does not return before the dialog closes; the steps run inside
  // its modal loop.
  QTimer::singleShot(0, config.get(), [&] {
    config->AddDataSetByID(12);
    config->DataGrid->setCurrentCell(1, 0);
    config->DataGridPopupMenuPopup();
    EXPECT_TRUE(config->DGFindInDataBaseItem->isVisible());
    EXPECT_TRUE(config->DGFindInDataBaseItem->isEnabled());
    config->DGFindInDataBaseItem->trigger();
    pendingFirst = config->PendingLocateID;
    ASSERT_TRUE(config->DSNamesTable->Locate("DataSetID", 13));
    config->DBDSGFindInDatabaseAction->trigger();
    // The second Find replaces the waiting identifier: 12 becomes 13, and 12 is not sent.
    pendingSecond = config->PendingLocateID;
    config->CancelBtnClick();
  });
  config->ExecuteFor(session);
  qunsetenv("NV_BUSPEER_ARGS");
  EXPECT_EQ(pendingFirst, 12);
  EXPECT_EQ(pendingSecond, 13);

  QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1u, 15000);
  // The peer quits after its second ready message, so once it is gone a repeated locate message
  // would have been sent, and the count below is final.
  QTRY_VERIFY_WITH_TIMEOUT(!nv::IsApplicationRunning(MeasurementsTitle()), 10000);
  ASSERT_EQ(seen.size(), 1u);  // the second ready message finds nothing pending
  EXPECT_EQ(seen[0], (std::pair<qint64, qint64>{13, nv::CorvinaAliasIndex("MeasB")}));
  EXPECT_EQ(config->PendingLocateID, 0);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(RealDialogTest, ADataSetChangeWhileShownKeepsTheChosenGroupAndTheFilter) {
  nv::TExperimentSession session;
  nv::TExperiment& experiment = session.Experiment();
  experiment.MeasureAlias = "MeasA";
  QStringList names;
  QTimer::singleShot(0, config.get(), [&] {
    config->DSGroupComboBox->setCurrentText("G");
    // Setting the text is followed by a direct call of the change handler, so the group is applied
    // before the filter is set.
    config->DSGroupComboBoxChange();
    config->DSNamesTable->SetFilter("DataSetID <> 12");
    config->DSNamesTable->SetFiltered(true);
    // Added behind the dialog's back: 14 belongs to the chosen group and 15 does not. The dialog
    // learns of them through the peer's change message.
    AddDataSet("MeasA", 14, "G");
    AddDataSet("MeasA", 15, "H");
    Finish(Peer(MeasurementsTitle(), {"--start", "send:Halyard_DSChangeDataEvent,0,0;send:Done,0,0"}));
    EXPECT_EQ(config->DSGroupComboBox->currentText(), "G");
    EXPECT_TRUE(config->DSNamesTable->Filtered());
    const int column = config->DSNamesTable->FieldByName("Name")->Index();
    for (int row = 0; row < config->DSNamesTable->RecordCount(); ++row)
      names << config->DSNamesTable->ValueAt(row, column).toString();
    config->CancelBtnClick();
  });
  config->ExecuteFor(session);
  // 12 is held back by the filter, 13 and 15 by the group. A14 can only appear if the table was
  // read again with both still in force.
  EXPECT_EQ(names, (QStringList{"A11", "A14"}));
}

TEST_F(RealDialogTest, MaximisingStoresTheNormalBoundsForTheNextStart) {
  config->setGeometry(120, 90, 700, 520);
  config->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(config.get()));
  // Read after the window is exposed, so that it holds the bounds the window system really gave.
  const QRect normal = config->geometry();
  config->showMaximized();
  QTRY_VERIFY(config->isMaximized());
  config->hide();
  // The dialog is destroyed before the settings are read, so that its last write has been made.
  config.reset();
  const QString section = nv::kProgramKey + "\\CfgWindow";
  auto value = [&](const char* name) {
    return nv::ReadRegString(nv::TRegRoot::CurrentUser, section, name, QString()).toInt();
  };
  EXPECT_EQ(value("WindowState"), 2);
  EXPECT_EQ(QRect(value("Left"), value("Top"), value("Width"), value("Height")), normal);
  config = std::make_unique<nv::TExperimentConfigDlg>(form.get());
  EXPECT_TRUE(config->windowState() & Qt::WindowMaximized);
  // The new dialog has not been shown yet, so its geometry is still the restored normal one
  // although its state is already maximised.
  EXPECT_EQ(config->geometry(), normal);
}

TEST_F(RealDialogTest, ALocaleChangeRewritesTheNumbersInEveryWindowsGrid) {
  form->AddExperimentWindow();
  // Searches by label, so the test does not depend on the row's position. An absent row gives an
  // empty text, which the check for a decimal point then fails.
  auto ciCell = [&](int i) {
    auto* window = static_cast<nv::TExperimentWindow*>(form->Children().at(i));
    for (int row = 1; row < window->Configuration->PropertiesGrid->RowCount(); ++row)
      if (window->Configuration->PropertiesGrid->Cells(0, row) == "CI Probability")
        return window->Configuration->PropertiesGrid->Cells(1, row);
    return QString();
  };
  for (int i = 0; i < 2; ++i) {
    auto* window = static_cast<nv::TExperimentWindow*>(form->Children().at(i));
    // Selecting the root item brings up the properties that include the probability row.
    window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem());
    ASSERT_TRUE(ciCell(i).contains('.')) << ciCell(i).toStdString();
  }
  const QString before = ciCell(0);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QEvent change(QEvent::LocaleChange);
  QApplication::sendEvent(form.get(), &change);
  for (int i = 0; i < 2; ++i) {
    const QString after = ciCell(i);
    EXPECT_TRUE(after.contains(',') && !after.contains('.')) << after.toStdString();
    // Each text is read in its own locale and must give the same number, so the separator may
    // change but not the value.
    EXPECT_EQ(QLocale(QLocale::German).toDouble(after), QLocale::c().toDouble(before));
  }
  QLocale::setDefault(QLocale::c());
  nv::FillFormatSettings(QLocale::c());
}

TEST_F(RealDialogTest, AMissingMeasurementsProgramIsReportedAndNothingWaits) {
  nvtest::TempDir empty;
  config->ProgramFolder = QString::fromStdString(empty.str()) + "/";
  nv::TExperimentSession session;
  nv::TExperiment& experiment = session.Experiment();
  experiment.MeasureAlias = "MeasA";
  QTimer::singleShot(0, config.get(), [&] {
    // Two ways to the same program: the database button and the Find action. Each must report the
    // failed start, which makes two boxes.
    QTest::mouseClick(config->DataBaseBtn, Qt::LeftButton);
    config->DBDSGFindInDatabaseActionExecute();
    // With the program not started no ready message will come, so no identifier may be left
    // waiting.
    EXPECT_EQ(config->PendingLocateID, 0);
    config->CancelBtnClick();
  });
  config->ExecuteFor(session);
  ASSERT_EQ(host.boxes.size(), 2u);
  for (const auto& box : host.boxes) {
    EXPECT_EQ(box.text, "Cannot run application Halyard.exe.");
    EXPECT_EQ(box.icon, nv::TBoxIcon::kError);
  }
}

// Message 6 while the open dialog shows the user's analysis alias: the dialog
// moves to the alias the frame names and selects the analysis there.
TEST_F(RealDialogTest, AStoredAnalysisIsSelectedInTheOpenDialogOnTheAliasItNames) {
  nv::TAliasFile aliases;
  for (const char* alias : {"AnaA", "AnaB"}) {
    const QString folder = QString::fromStdString(dir.str()) + "/" + alias;
    QDir().mkpath(folder);
    nvtest::MakeFixtureAnalysisDatabase(folder, 4);
    aliases.SetAlias(alias, folder);
  }
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
  // Makes AnaA the current alias, so that the dialog opens there and the move to AnaB is a real
  // one.
  nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, nv::kCurrentAnalysisAliasValue, "AnaA");
  form->ExperimModule()->CheckAnalysisAlias = [] { return true; };  // the shell's table check is not at issue
  nv::TDatabase db;
  db.SetAliasName("AnaB");
  db.Open();
  // Looked up by name, so the test does not rely on the numbering in the fixture database.
  const int id = db.ExecuteScalar("SELECT AnalysisID FROM Analysis WHERE Name = 'Analysis 3'").toInt();
  db.Close();
  QString before, after, name;
  QTimer::singleShot(0, form.get(), [&] {
    nv::TDBOpenSaveDlg* open = form->DBOpenSaveDlg;
    ASSERT_NE(open, nullptr);
    before = open->AliasPanel->text();
    // Finish serves events inside the modal loop, so the frame is handled while the dialog is
    // still open and the texts are read afterwards.
    Finish(Peer("Bramwell", {"--start", QString("send:Corvina_OpenExperimentEvent,%1,%2,AnaB;send:Done,0,0")
                                            .arg(id)
                                            .arg(nv::CorvinaAliasIndex("AnaB"))}));
    after = open->AliasPanel->text();
    name = open->NameEdit->text();
    // Closes the dialog; FileOpenItemClick returns after that and the checks can run.
    open->CancelBtnClick();
  });
  form->FileOpenItemClick();
  EXPECT_EQ(before, "Alias: AnaA");
  EXPECT_EQ(after, "Alias: AnaB");
  EXPECT_EQ(name, "Analysis 3");
  // The open dialog took the request, so no window was added for it.
  EXPECT_EQ(form->Children().size(), 1);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
}

}  // namespace
