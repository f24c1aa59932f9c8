// The program start-up services, seen through a small program made like the
// suite's programs (tests/fixtures/programprobe).
#include "platform/programapplication.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <unistd.h>

#include "platform/messagebus.h"
#include "testsupport/buspeers.h"
#include "platform/tests/fixtures/programprobe/probe.h"

namespace {

QString ProbeProgram() {
  return QString::fromStdString((nvtest::BuildDir() / "tests" / "fixtures" / "programprobe").string());
}

// The probe as a child process whose boxes are written to its stderr.
class Probe {
 public:
  explicit Probe(const QStringList& arguments, const QString& locale = "en_US.UTF-8") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NV_PROBE_BOXES", "stderr");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", locale);
    env.insert("LANG", locale);
    process_.setProcessEnvironment(env);
    process_.start(ProbeProgram(), arguments);
  }
  ~Probe() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool WaitFor(const QString& line, int milliseconds = 15000) {
    QElapsedTimer t;
    t.start();
    while (!Out().contains(line)) {
      if (t.elapsed() > milliseconds) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      process_.waitForReadyRead(5);
    }
    return true;
  }
  // Waits for the end; the exit code, -1 for a crash or a hang.
  int Finish() {
    if (!process_.waitForFinished(30000) || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }
  const QStringList& Out() {
    Collect();
    return out_;
  }
  QStringList Boxes() {
    Collect();
    QStringList boxes;
    for (const QString& line : err_) {
      if (line.startsWith("box ")) boxes << line.mid(4);
    }
    return boxes;
  }

 private:
  void Collect() {
    for (const QString& line :
         QString::fromUtf8(process_.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
      out_ << line;
    }
    for (const QString& line :
         QString::fromUtf8(process_.readAllStandardError()).split('\n', Qt::SkipEmptyParts)) {
      err_ << line;
    }
  }
  QProcess process_;
  QStringList out_, err_;
};

using ProgramStart = nvtest::BusFixture;

TEST_F(ProgramStart, StartsWithTitleOrganisationAndTheUsersFormats) {
  Probe probe({}, "de_DE.UTF-8");
  EXPECT_EQ(probe.Finish(), 0);
  EXPECT_EQ(probe.Out(), QStringList{"start Norv Program Probe|Zentrik|,|.|.|dd.mm.yy"});
}

TEST_F(ProgramStart, EscapedExceptionsAreShownOnceAndTheProgramEndsWithZero) {
  struct Case {
    QStringList arguments;
    QStringList boxes;
    bool loopWentOn;
  };
  const QString box = "error|Norv Program Probe|";
  const Case cases[] = {
      {{"--throw-start", "std"}, {box + "start-up failed"}, false},
      {{"--throw-start", "unknown"}, {box + "Unknown exception"}, false},
      {{"--throw-start", "abort"}, {}, false},
      {{"--throw-slot", "std"}, {box + "slot failed"}, true},
      {{"--throw-slot", "unknown"}, {box + "Unknown exception"}, true},
      {{"--throw-slot", "abort"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    Probe probe(c.arguments);
    EXPECT_EQ(probe.Finish(), 0);
    EXPECT_EQ(probe.Boxes(), c.boxes);
    EXPECT_EQ(probe.Out().contains("loop goes on"), c.loopWentOn);
  }
}

TEST_F(ProgramStart, SecondCopyActivatesTheFirstAndEndsWithoutWindow) {
  Probe first({"--serve"});
  ASSERT_TRUE(first.WaitFor("ready"));
  Probe second({"--serve"});
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_TRUE(second.Out().contains("second copy"));
  EXPECT_FALSE(second.Out().contains("window shown"));
  EXPECT_TRUE(first.WaitFor("activate"));
  EXPECT_TRUE(second.Boxes().isEmpty());
}

// With a runtime folder too long for a socket path a program still starts, and
// a second copy still finds it; when the bus cannot be used at all the program
// says so in a box and ends with a status that is not 0.
TEST_F(ProgramStart, ALongRuntimeFolderStartsTheProgramOrIsReported) {
  for (const int bytes : {107, 200}) {
    SCOPED_TRACE(bytes);
    UseRuntimeFolderOfLength(bytes);
    Probe first({"--serve"});
    ASSERT_TRUE(first.WaitFor("ready"));
    Probe second({"--serve"});
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_TRUE(second.Out().contains("second copy"));
    EXPECT_TRUE(first.WaitFor("activate"));
    EXPECT_TRUE(first.Boxes().isEmpty());
  }

  const QString temp = UseRuntimeFolderOfLength(150);
  nvtest::TempDir elsewhere;
  std::filesystem::create_directory_symlink(
      elsewhere.path(), temp.toStdString() + "/zentrik-norv-bus-" + std::to_string(getuid()));
  Probe refused({"--serve"});
  EXPECT_EQ(refused.Finish(), 1);
  EXPECT_FALSE(refused.Out().contains("window shown"));
  const QStringList boxes = refused.Boxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("error|Norv Program Probe|Norv Program Probe cannot start: "))
      << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith("is a symbolic link.")) << boxes[0].toStdString();
}

TEST_F(ProgramStart, FramesGoToTheirHandlersInOrderAndEveryFrameIsAnswered) {
  Probe probe({"--serve"});
  ASSERT_TRUE(probe.WaitFor("ready"));
  for (const QString& name : probe::kMessages) nv::RegisterMessage(name);

  EXPECT_EQ(nv::BroadcastMessage(nv::RegisteredMessageId("Probe_PingEvent"), 5, 7), 1);
  ASSERT_TRUE(probe.WaitFor("then Probe_PingEvent"));
  const QStringList& out = probe.Out();
  EXPECT_EQ(out.indexOf("got Probe_PingEvent 5 7") + 1, out.indexOf("then Probe_PingEvent"));
  EXPECT_FALSE(out.contains("stale handler"));

  // Without a handler, and with one that raises, the frame is still answered.
  EXPECT_EQ(nv::BroadcastMessage(nv::RegisteredMessageId("Probe_QuietEvent")), 1);
  EXPECT_EQ(nv::BroadcastMessage(nv::RegisteredMessageId("Probe_FailEvent")), 1);
  EXPECT_EQ(probe.Boxes(), QStringList{"error|Norv Program Probe|handler failed"});

  EXPECT_EQ(nv::BroadcastMessage(nv::RegisteredMessageId("Probe_QuitEvent")), 1);
  EXPECT_EQ(probe.Finish(), 0);
}

}  // namespace
