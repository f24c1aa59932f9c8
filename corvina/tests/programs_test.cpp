// The main program as a process, and the database entries towards running peers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "corvina/corvinaprogram.h"
#include "corvina/peerprograms.h"
#include "platform/applications.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

QString Build(const QString& relative) {
  return QString::fromStdString((nvtest::BuildDir() / relative.toStdString()).string());
}

// A temporary home for settings, data, aliases and the bus, shared by the
// processes a test starts and by the test itself.
class ProcessEnvironment {
 public:
  ProcessEnvironment() {
    env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const QString folder = QString::fromStdString(dir.str()) + "/" + name;
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      env.insert(name, folder);
      saved.append({name, qgetenv(name)});
      qputenv(name, folder.toUtf8());
    }
    env.insert("NV_PLUGIN_ROOT", Build("testfixtures/engine/"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
  }
  ~ProcessEnvironment() {
    for (const auto& [name, value] : saved) qputenv(name, value);
  }
  nvtest::TempDir dir;
  QProcessEnvironment env;
  QList<QPair<const char*, QByteArray>> saved;
};

void StopProcess(QProcess& process) {
  process.terminate();
  if (!process.waitForFinished(10000)) process.kill();
  process.waitForFinished(5000);
}

TEST(CorvinaProcess, ASecondStartRaisesTheFirstAndEndsWithoutAWindow) {
  ProcessEnvironment env;
  QProcess first;
  first.setProcessEnvironment(env.env);
  first.start(Build("bin/corvina"), {});
  ASSERT_TRUE(first.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(nv::IsApplicationRunning(nv::kCorvinaTitle), 60000);

  QProcess second;
  second.setProcessEnvironment(env.env);
  second.start(Build("bin/corvina"), {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  StopProcess(first);
}

TEST(DatabaseEntries, ARunningPeerIsRaisedAndAMissingOneReported) {
  ProcessEnvironment env;
  // The bus peer under the measurements program's title, started from a folder
  // that holds it under that program's executable name.
  nvtest::TempDir folder;
  const QString peerFile = QString::fromStdString(folder.str()) + "/halyard";
  ASSERT_TRUE(QFile::copy(Build("tests/fixtures/buspeer"), peerFile));
  QProcess peer;
  peer.setProcessEnvironment(env.env);
  peer.start(peerFile, {"--title", nv::kMeasurementsProgram.Title});
  ASSERT_TRUE(peer.waitForReadyRead(30000));
  EXPECT_EQ(peer.readLine().trimmed(), "ready");

  nvtest::RecordingHost host;
  bool ready = false;
  EXPECT_TRUE(nv::RunDatabaseProgram(
      nv::kMeasurementsProgram, [&] { ready = true; }, QString::fromStdString(folder.str()) + "/"));
  EXPECT_TRUE(ready);  // a running peer gets the request at once
  QTRY_VERIFY_WITH_TIMEOUT(peer.canReadLine(), 10000);
  EXPECT_EQ(peer.readLine().trimmed(), "activate");
  EXPECT_TRUE(host.boxes.empty());

  // The templates program is neither running nor in the folder.
  EXPECT_FALSE(nv::RunDatabaseProgram(nv::kTemplatesProgram, {}, QString::fromStdString(folder.str()) + "/"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot run application Quillon.exe.");
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kError);
  StopProcess(peer);
}

}  // namespace
