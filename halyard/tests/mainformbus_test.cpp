// Halyard and the data processor as two processes: the bus peer program stands
// for the data processor and reports the frames it receives.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <memory>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbgrid.h"
#include "halyard/dbdswizardform.h"
#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "measurementdb/measurementschema.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/tests/support/modaldriver.h"
#include "platform/aliasfile.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"

namespace {

const QString kProcessor = QStringLiteral("Norv Data Processor Advanced");

QString PeerProgram() {
  return QString::fromStdString((nvtest::BuildDir() / "tests" / "fixtures" / "buspeer").string());
}

// Serves this process's events until the test holds or the time is up.
bool ServeUntil(const std::function<bool()>& done, int milliseconds = 8000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The peer as a child of the test; its report lines are collected.
class Peer {
 public:
  explicit Peer(const QStringList& arguments) {
    process_.setProgram(PeerProgram());
    process_.setArguments(QStringList{"--title", kProcessor} + arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~Peer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool WaitFor(const QString& line) {
    return ServeUntil([&] {
      process_.waitForReadyRead(5);
      return Lines().contains(line);
    });
  }
  // The frames received, "NAME WPARAM LPARAM ALIAS", in order.
  QStringList Got() {
    QStringList got;
    for (const QString& line : Lines())
      if (line.startsWith("got ")) got << line.mid(4);
    return got;
  }
  const QStringList& Lines() {
    while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    return lines_;
  }

 private:
  QProcess process_;
  QStringList lines_;
};

class BusSending : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    // A bus and an alias file of its own.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
      saved_.emplace_back(name, qgetenv(name));
      std::filesystem::create_directories(dir.path() / name);
      qputenv(name, QByteArray::fromStdString((dir.path() / name).string()));
    }
    // MeasB: a second copy of the fixture; Broken: a folder without a database.
    const QString second = QString::fromStdString((dir.path() / "second").string());
    std::filesystem::create_directories(dir.path() / "second");
    std::filesystem::create_directories(dir.path() / "broken");
    nv::CreateMeasurementsDatabase(second);
    {
      nv::TDatabase db;
      db.SetDirectory(second);
      db.Open();
      nvtest::FillMeasurements(db);
      db.Execute("UPDATE DataSets SET Name = 'B' || Name");
    }
    nv::TAliasFile aliases;
    aliases.SetAlias("MeasB", second);
    aliases.SetAlias("MeasA", Dir());
    aliases.SetAlias("Broken", QString::fromStdString((dir.path() / "broken").string()));
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, QLatin1String(nv::halyard::HalyardRegistryKey));
    nv::SetBusTakeTimeout(5000);

    MeasurementsFixture::SetUp();
    M().CurrentDatabase->Close();
    ASSERT_TRUE(nv::OpenDatabase(M().CurrentDatabase, "MeasA", [this] { M().OpenTables(); }));
    form = std::make_unique<nv::halyard::TMainDBForm>(M());
    form->OpenOnShow = false;
    endpoint = std::make_unique<nv::TProgramEndpoint>(nv::halyard::HalyardMessages());
    ASSERT_TRUE(endpoint->Open(QLatin1String(nv::halyard::HalyardTitle)));
    form->InstallMessageHandlers(*endpoint);
  }
  void TearDown() override {
    form.reset();
    endpoint.reset();
    for (const auto& [name, value] : saved_) qputenv(name, value);
  }
  nv::TDBGrid* Grid() { return form->Find<nv::TDBGrid>("DataSetGrid"); }
  QString CurrentAlias() {
    return nv::ReadRegString(nv::TRegRoot::CurrentUser, QLatin1String(nv::halyard::HalyardRegistryKey),
                             "CurrentAlias", "<none>");
  }
  int CurrentId() { return M().DataSets->FieldByName("DataSetID")->AsInteger(); }
  // Asks the peer to run the steps of one of its handlers.
  void Trigger(const QString& name) { nv::BroadcastMessage(nv::RegisterMessage(name), 0, 0); }

  std::unique_ptr<nv::halyard::TMainDBForm> form;
  std::unique_ptr<nv::TProgramEndpoint> endpoint;
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(BusSending, TheSelectionReachesTheDataProcessorInOrder) {
  Peer peer({"--register", "Corvina_PrepareToAddDataEvent,Corvina_AddDataSetEvent"});
  ASSERT_TRUE(peer.WaitFor("ready"));
  Grid()->SetMultiSelect(true);
  for (int id : {nvtest::kPlain3, nvtest::kEmpty4, nvtest::kSample1}) {
    ASSERT_TRUE(GoTo(id));
    Grid()->SelectCurrentRow();
  }
  form->SendDStoCvxBtnClick();
  ASSERT_TRUE(ServeUntil([&] { return peer.Got().size() == 3; }));
  // Prepare names the open alias by index (MeasB comes first) and by name.
  EXPECT_EQ(peer.Got(), (QStringList{"Corvina_PrepareToAddDataEvent 0 1 MeasA",
                                     "Corvina_AddDataSetEvent 1 0 -", "Corvina_AddDataSetEvent 3 0 -"}));
  EXPECT_TRUE(peer.Lines().contains("activate"));
  EXPECT_TRUE(form->PendingSelection.isEmpty());

  // Nothing selected: the current data set alone.
  Grid()->ClearSelectedRows();
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  form->SendDStoCvxBtnClick();
  ASSERT_TRUE(ServeUntil([&] { return peer.Got().size() == 5; }));
  EXPECT_EQ(peer.Got().mid(3),
            (QStringList{"Corvina_PrepareToAddDataEvent 0 1 MeasA", "Corvina_AddDataSetEvent 2 0 -"}));
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(BusSending, StopDuringABatchEndsItAfterTheAnsweredAdd) {
  Exec("INSERT INTO DataSets (Name, TimeStep, Dimension) VALUES ('Fifth', 0.1, 2)");
  // The peer answers the second Add with StopSendingData, while Halyard waits for it.
  Peer peer({"--register", "Corvina_PrepareToAddDataEvent,Corvina_StopSendingDataEvent", "--on",
             "Corvina_AddDataSetEvent=nth:2;reply:Corvina_StopSendingDataEvent"});
  ASSERT_TRUE(peer.WaitFor("ready"));
  const QString five = "DataSetID=1 Or DataSetID=2 Or DataSetID=3 Or DataSetID=4 Or DataSetID=5";
  form->PendingSelection = five;
  form->CorvinaIsReady();
  ASSERT_TRUE(peer.WaitFor("replied Corvina_StopSendingDataEvent 1"));
  QTest::qWait(100);
  EXPECT_EQ(peer.Got(), (QStringList{"Corvina_PrepareToAddDataEvent 0 1 MeasA",
                                     "Corvina_AddDataSetEvent 1 0 -", "Corvina_AddDataSetEvent 2 0 -"}));
  // The next command sends its whole list.
  Grid()->SetMultiSelect(true);
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(GoTo(id));
    Grid()->SelectCurrentRow();
  }
  form->SendDStoCvxBtnClick();
  ASSERT_TRUE(ServeUntil([&] { return peer.Got().size() == 7; }));
  EXPECT_EQ(peer.Got().mid(3),
            (QStringList{"Corvina_PrepareToAddDataEvent 0 1 MeasA", "Corvina_AddDataSetEvent 1 0 -",
                         "Corvina_AddDataSetEvent 2 0 -", "Corvina_AddDataSetEvent 3 0 -"}));
}

TEST_F(BusSending, AnAbsentDataProcessorIsStartedFromTheFolderAndServedOnItsReady) {
  // A copy of the peer named as the data processor's executable, in a folder
  // of its own; it reads its command line from the environment, says it is
  // ready twice and ends.
  const std::filesystem::path folder = dir.path() / "programs";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(QFile::copy(PeerProgram(), QString::fromStdString((folder / "corvina").string())));
  const QString log = QString::fromStdString((dir.path() / "peer.log").string());
  qputenv("NV_BUSPEER_ARGS",
          QStringList{"--title", kProcessor, "--log", log, "--register",
                      "Corvina_PrepareToAddDataEvent,Corvina_AddDataSetEvent,Corvina_IsReadyEvent", "--start",
                      "delay:200;send:Corvina_IsReadyEvent,0,0;delay:300;send:Corvina_IsReadyEvent,0,0;quit"}
              .join('\n')
              .toUtf8());
  const auto lines = [&] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                       : QStringList();
  };
  form->ProcessorFolder = QString::fromStdString(folder.string());
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  form->SendSingleDStoCvxBtnClick();
  EXPECT_EQ(form->PendingDataSetID, nvtest::kRef2);  // kept until the processor is ready
  const bool twice = ServeUntil([&] { return lines().count("sent Corvina_IsReadyEvent 1") == 2; });
  qunsetenv("NV_BUSPEER_ARGS");
  ASSERT_TRUE(twice) << lines().join(" | ").toStdString();
  EXPECT_EQ(lines().first(), "ready");
  EXPECT_EQ(lines().filter("got "), (QStringList{"got Corvina_PrepareToAddDataEvent 0 1 MeasA",
                                                 "got Corvina_AddDataSetEvent 2 0 -"}));
  EXPECT_EQ(form->PendingDataSetID, 0);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(BusSending, LocateDataAcrossAliases) {
  // Each trigger makes the peer send one request to Halyard.
  const QStringList requests = {
      "Same=send:Halyard_LocateDataEvent,3,0",          "Other=send:Halyard_LocateDataEvent,2,0,MeasB",
      "Absent=send:Halyard_LocateDataEvent,99,0,MeasB", "Broken=send:Halyard_LocateDataEvent,1,0,Broken",
      "Unknown=send:Halyard_LocateDataEvent,1,0,Nope",  "Later=send:Halyard_LocateDataEvent,4,0,MeasA"};
  QStringList arguments{"--register", "Halyard_LocateDataEvent"};
  for (const QString& r : requests) arguments << "--on" << r;
  Peer peer(arguments);
  ASSERT_TRUE(peer.WaitFor("ready"));
  auto* aliasPanel = form->Find<QLabel>("AliasPanel");

  // No alias: the one open.
  Trigger("Same");
  EXPECT_EQ(CurrentId(), nvtest::kPlain3);
  EXPECT_EQ(M().CurrentDatabase->AliasName(), "MeasA");
  EXPECT_EQ(aliasPanel->text(), "Alias: MeasA");
  EXPECT_EQ(CurrentAlias(), "MeasA");
  // Another alias switches the tables to it.
  Trigger("Other");
  EXPECT_EQ(M().CurrentDatabase->AliasName(), "MeasB");
  EXPECT_EQ(aliasPanel->text(), "Alias: MeasB");
  EXPECT_EQ(CurrentAlias(), "MeasB");
  EXPECT_EQ(CurrentId(), nvtest::kRef2);
  EXPECT_EQ(M().DataSets->FieldByName("Name")->AsString(), "BRef2");
  EXPECT_TRUE(host.boxes.empty());
  // An id the database lacks.
  Trigger("Absent");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Record not found.");
  // An alias that fails to open: the old one is reopened and written.
  host.boxes.clear();
  Trigger("Broken");
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_NE(host.boxes[0].text.find("The application will restore old connection."), std::string::npos);
  EXPECT_EQ(M().CurrentDatabase->AliasName(), "MeasB");
  EXPECT_EQ(CurrentAlias(), "MeasB");
  EXPECT_EQ(CurrentId(), nvtest::kSample1);
  // An alias Halyard does not know: refused, nothing moved.
  host.boxes.clear();
  Trigger("Unknown");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The database alias 'Nope' is not known.");
  EXPECT_EQ(CurrentAlias(), "MeasB");

  // A request that arrives while the wizard holds its new data set waits until
  // the wizard has closed: the switch would close the table under it.
  host.boxes.clear();
  auto* wizard = nvtest::WhileModal<nv::halyard::TDBDSWizardForm>(
      [&] { form->AddDataSetWizard1Click(); },
      [&](nv::halyard::TDBDSWizardForm* w) {
        nv::TDataSet* d = M().DataSets;
        w->FormActivate();  // starts its new data set
        ASSERT_EQ(d->State(), nv::TDataSetState::Insert);
        d->FieldByName("Name")->SetAsString("Wizard new");
        Trigger("Later");
        QTest::qWait(250);
        EXPECT_EQ(M().CurrentDatabase->AliasName(), "MeasB");
        EXPECT_EQ(d->State(), nv::TDataSetState::Insert);
        EXPECT_EQ(d->FieldByName("Name")->AsString(), "Wizard new");
        host.answers.push_back(nv::mrYes);
        w->reject();
      });
  ASSERT_TRUE(wizard);
  ASSERT_TRUE(ServeUntil([&] { return M().CurrentDatabase->AliasName() == "MeasA"; }));
  EXPECT_EQ(CurrentId(), nvtest::kEmpty4);
  // The only box is the wizard's own question on leaving.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Are you sure you want to exit wizard?");
}

TEST_F(BusSending, LocateOpensTheDatabaseAfterAStartWithoutOne) {
  Peer peer(
      {"--register", "Halyard_LocateDataEvent", "--on", "Later=send:Halyard_LocateDataEvent,4,0,MeasA"});
  ASSERT_TRUE(peer.WaitFor("ready"));
  // The start found no database under the stored alias.
  M().CurrentDatabase->Close();
  M().CurrentDatabase->SetAliasName("Broken");
  form->DisableDatabaseCommands();
  ASSERT_FALSE(form->Find<QAction>("SaveAllChanges1")->isEnabled());
  Trigger("Later");
  EXPECT_TRUE(M().CurrentDatabase->Connected());
  EXPECT_EQ(M().CurrentDatabase->AliasName(), "MeasA");
  EXPECT_EQ(CurrentId(), nvtest::kEmpty4);
  EXPECT_EQ(CurrentAlias(), "MeasA");
  EXPECT_TRUE(form->Find<QAction>("SaveAllChanges1")->isEnabled());
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
