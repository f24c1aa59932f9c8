/*
 * Tests how programs find, activate and start one another, and how the main window of the own
 * process is found. The bus cases run peer programs under given titles and wait for what those
 * report, such as "ready" or "activate". Failures come back through LibErrorCode and
 * LibErrorRoutine rather than exceptions, so these are checked right after the call they belong
 * to.
 */
#include "platform/applications.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "platform/messagebus.h"
#include "testsupport/buspeers.h"
#include "syslib/liberror.h"

namespace {

class Applications : public nvtest::BusFixture {};

// The suite's names lose ".exe" in either case and become lower case. "Other.exe" loses only the
// extension and keeps its capital, so lower case is not applied to every name.
TEST(ProgramExecutableName, MapsTheSuitesWindowsNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Halyard.exe", "halyard"}, {"Corvina", "corvina"}, {"Bramwell.EXE", "bramwell"},
      {"Quillon.exe", "quillon"}, {"buspeer", "buspeer"}, {"Other.exe", "Other"},
  };
  for (const auto& [windows, ours] : cases) {
    EXPECT_EQ(nv::ProgramExecutableName(windows), ours) << windows;
  }
}

TEST(ProcessRootWindow, IsTheVisibleTopWindowAndComesBackFromMinimised) {
  QWidget hidden;
  hidden.resize(100, 100);
  EXPECT_EQ(nv::GetProcessRootWindow(), nullptr);

  QWidget main;
  main.resize(300, 200);
  main.show();
  // Having main as its parent, the dialog must not be taken for the root window, even when it is
  // the active one.
  QDialog dialog(&main);
  dialog.show();
  dialog.activateWindow();
  EXPECT_EQ(nv::GetProcessRootWindow(), &main);

  dialog.hide();
  // Qt still counts a minimised window as visible, so the lookup can find it and restore it.
  main.showMinimized();
  nv::RaiseProcessRootWindow();
  EXPECT_FALSE(main.isMinimized());
}

TEST_F(Applications, FindsAndActivatesARunningProgramByItsExactTitle) {
  auto& peer = StartPeer({"--title", "Norv Measurements Database Advanced"});
  EXPECT_TRUE(nv::IsApplicationRunning("Norv Measurements Database Advanced"));
  EXPECT_FALSE(nv::IsApplicationRunning("norv measurements database advanced"));
  EXPECT_FALSE(nv::IsApplicationRunning("Norv Analysis Database Advanced"));

  nv::ActivateApplication("Norv Measurements Database Advanced");
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_EQ(nv::LibErrorRoutine, "ActivateApplication");
  EXPECT_TRUE(peer.WaitFor("activate"));

  nv::ActivateApplication("Norv Analysis Database Advanced");
  EXPECT_EQ(nv::LibErrorCode, 101);
  EXPECT_EQ(nv::GetLibErrorMessage(false, true), "Undefined error.");
}

TEST_F(Applications, ProgramThatEndedIsNoLongerRunning) {
  {
    nvtest::BusPeer peer({"--title", "Short Lived", "--on", "Quit=quit"});
    ASSERT_TRUE(peer.WaitFor("ready"));
    ASSERT_TRUE(nv::IsApplicationRunning("Short Lived"));
    // The peer was started with "Quit=quit", so this message ends it; Finished is awaited so that
    // the title is looked up only after the process has gone.
    nv::BroadcastMessage(nv::RegisterMessage("Quit"));
    ASSERT_TRUE(peer.Finished());
  }
  EXPECT_FALSE(nv::IsApplicationRunning("Short Lived"));
  nv::ActivateApplication("Short Lived");
  EXPECT_EQ(nv::LibErrorCode, 101);
}

TEST_F(Applications, SecondCopyFindsTheFirstAndBringsItForward) {
  auto& first = StartPeer({"--title", "Norv Templates Database Advanced"});
  nvtest::BusPeer second({"--title", "Norv Templates Database Advanced", "--single-instance"});
  EXPECT_TRUE(second.WaitFor("found-first 0"));
  EXPECT_TRUE(first.WaitFor("activate"));
  // Checked after "found-first" has arrived: a missing "ready" would prove nothing before the
  // second copy had looked for the first.
  EXPECT_FALSE(second.Saw("ready"));
}

TEST_F(Applications, RunningAMissingProgramReportsCode100) {
  nv::RunApplication(QString::fromStdString(dir_.str()) + "/", "Halyard.exe");
  EXPECT_EQ(nv::LibErrorCode, 100);
  EXPECT_EQ(nv::LibErrorRoutine, "RunApplication");
  // The text names the program as the caller gave it, not the mapped "halyard".
  EXPECT_EQ(nv::GetLibErrorMessage(false, true), "Cannot run application Halyard.exe.");

  // A name that leads out of the folder is not run either.
  nv::RunApplication(QString::fromStdString(dir_.str()) + "/", "../buspeer");
  EXPECT_EQ(nv::LibErrorCode, 100);
}

// A folder with blanks and an argument with blanks reach the program intact.
TEST_F(Applications, RunsTheProgramFromAFolderWithBlanks) {
  const QString folder = QString::fromStdString(dir_.str()) + "/Program Files/Norv Cv/";
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::copy(nvtest::BusPeerProgram(), folder + "buspeer"));
  QFile::setPermissions(folder + "buspeer", QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);

  nv::RunApplication(folder, "buspeer", {"--title", "Started Peer", "--on", "Quit=quit"});
  ASSERT_EQ(nv::LibErrorCode, 0) << nv::GetLibErrorMessage(true, true);
  // Code 0 tells only that the program was started. Its title appears on the bus later, so the
  // loop looks again for up to 15 seconds and serves events in between.
  QElapsedTimer t;
  t.start();
  while (!nv::IsApplicationRunning("Started Peer") && t.elapsed() < 15000) nvtest::ServeEvents(20);
  EXPECT_TRUE(nv::IsApplicationRunning("Started Peer"));
  // No BusPeer object holds this process, so the message is what ends it.
  nv::BroadcastMessage(nv::RegisterMessage("Quit"));
}

}  // namespace
