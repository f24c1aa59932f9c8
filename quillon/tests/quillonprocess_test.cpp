// The quillon program as a child process beside a stand-in main program on the
// bus: the ready message after the table opened, and a second copy that raises
// the first and ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "platform/aliasfile.h"
#include "platform/messagebus.h"
#include "platform/registry.h"
#include "quillon/quillonprogram.h"
#include "testsupport/tempdir.h"

namespace {

// The path points into the build tree, so the program has to be built before this test can start
// it.
QString QuillonProgram() { return QString::fromStdString((nvtest::BuildDir() / "bin" / "quillon").string()); }

// Settings, aliases and the bus of the child and of this process in one
// temporary folder.
struct Environment {
  nvtest::TempDir dir;
  // qgetenv returns a null array when the variable was not set, and the destructor uses that to
  // choose between removing it and restoring it.
  QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  Environment() {
    const QString user = Path("user"), machine = Path("machine"), run = Path("run");
    for (const QString& folder : {user, machine, run}) QDir().mkpath(folder);
    // The XDG convention wants the runtime folder open to its owner alone, hence read, write and
    // search for the owner and nothing for others.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_CONFIG_HOME", user);
    env.insert("XDG_CONFIG_DIRS", machine);
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The entries in env reach the child only. This process has to change its own variable too,
    // and before its endpoint opens, or the two would look for the bus in different folders.
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, user);
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, machine);
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey,
                       nv::quillon::kCurrentAliasValue, "Measurements");
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey,
                       nv::quillon::kCurrentAnalysisAliasValue, "Main");
    const QString db = Path("Main");
    QDir().mkpath(db);
    nv::CreateAnalysisDatabase(db);
    // The child finds its database through this file: the registry value names the alias "Main",
    // and the alias leads to the folder created just above.
    nv::TAliasFile(QDir(user).filePath("Zentrik/aliases.conf"), QString()).SetAlias("Main", db);
  }
  ~Environment() {
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, {});
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, {});
    if (oldRuntime.isNull())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", oldRuntime);
  }
  QString Path(const char* name) const { return QString::fromStdString((dir.path() / name).string()); }
};

struct Child {
  QProcess process;
  // start() returns before the program is up, so a test has to wait for a sign of life from the
  // child before it checks anything.
  Child(const Environment& e) {
    process.setProcessEnvironment(e.env);
    process.start(QuillonProgram(), {});
  }
  // Ends a child that is still running, even when an assertion left the test early. As a Child is
  // declared after the Environment, it is gone before the temporary folder is removed.
  ~Child() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
};

// Polls the condition and runs the event loop between polls, since bus messages reach this process
// only through its events. The condition is tested before the clock, so one that already holds
// succeeds at once.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(QuillonProcess, AnnouncesItselfOnceAndASecondCopyRaisesTheFirst) {
  Environment e;
  for (const QString& name : nv::quillon::QuillonMessages()) nv::RegisterMessage(name);
  nv::TBusEndpoint corvina;
  ASSERT_TRUE(corvina.Open(QStringLiteral("Stand-in main program")));
  std::vector<nv::TBusMessage> received;
  // Connected before the first child starts, so its ready message cannot arrive unheard.
  QObject::connect(&corvina, &nv::TBusEndpoint::MessageReceived,
                   [&received](const nv::TBusMessage& m) { received.push_back(m); });

  Child first(e);
  ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }))
      << first.process.readAllStandardError().toStdString();
  EXPECT_EQ(received[0].name, nv::quillon::kQuillonIsReady);
  EXPECT_EQ(received[0].wParam, 0);
  EXPECT_EQ(received[0].lParam, 0);

  // The second copy finds the first, asks it to the front and ends at once.
  Child second(e);
  // This wait does not run the event loop here, but the first copy is a process of its own and can
  // still answer the second.
  ASSERT_TRUE(second.process.waitForFinished(20000));
  EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_EQ(first.process.state(), QProcess::Running);
  // Delivers whatever arrived during the wait. The count must still be 1: a ready message from the
  // second copy would make it 2.
  QCoreApplication::processEvents();
  EXPECT_EQ(received.size(), 1u);
}

}  // namespace
