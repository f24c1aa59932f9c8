/*
 * Runs programs in a temporary folder tree with its own home, settings and, if asked for, screen,
 * and collects what they leave behind. The constructor makes the folders and environment, then
 * starts one long-lived shell; Start and Run only write lines to that shell, so programs are its
 * children and not the test's. Because the shell is already running when Guard is called, the ban
 * on writes binds the test while the programs can still write. OwnScreen has to come before the
 * first Start that needs the screen.
 */
#include "e2e/tests/session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <cstdio>

#include "e2e/tests/writeguard.h"

namespace e2e {

QString Build(const QString& relative) {
  return QString::fromStdString((nvtest::BuildDir() / relative.toStdString()).string());
}

// Inside single quotes the shell treats nothing as special, so a quote in the text closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QString Quoted(const QString& text) { return QLatin1Char('\'') + QString(text).replace("'", "'\\''") + "'"; }

// An unreadable file and an empty one both give an empty array.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Session::Session(const QString& shots, const QString& prefix) {
  for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "home/xdg", "run", "control",
                             "work", "logs", "examples"})
    QDir().mkpath(Path(folder));
  // An XDG runtime folder must be accessible to its owner alone, mode 0700.
  for (const char* folder : {"run", "control"})
    QFile::setPermissions(Path(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", Path("home"));
  env.insert("XDG_CONFIG_HOME", Path("home/.config"));
  env.insert("XDG_CONFIG_DIRS", Path("home/xdg"));
  env.insert("XDG_DATA_HOME", Path("home/.local/share"));
  env.insert("XDG_CACHE_HOME", Path("home/.cache"));
  env.insert("XDG_RUNTIME_DIR", Path("run"));
  env.insert("NV_PLUGIN_ROOT", Build("Lib/"));
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("NV_E2E_CONTROL", Path("control"));
  env.insert("NV_E2E_DATA", Path("examples"));
  env.insert("NV_E2E_WORK", Path("work"));
  env.insert("NV_E2E_SHOTS", Build(shots));
  env.insert("NV_E2E_SHOT_PREFIX", prefix);
  // Each process writes its own sanitizer log beside the session.
  env.insert("ASAN_OPTIONS", "log_path=" + Path("logs/sanitizer") + ":detect_leaks=1:halt_on_error=1");
  env.insert("UBSAN_OPTIONS", "log_path=" + Path("logs/sanitizer") + ":halt_on_error=1:print_stacktrace=1");
  // The session's desktop: runs each line it reads in the background.
  shell_.setProcessEnvironment(env);
  shell_.setProcessChannelMode(QProcess::ForwardedChannels);
  // IFS= and -r keep blanks and backslashes as sent. The final wait holds the shell open after its
  // input closes until its background jobs end.
  shell_.start("/bin/bash", {"-c", "while IFS= read -r line; do eval \"$line\" & done; wait"});
  shell_.waitForStarted(10000);
}

bool Session::OwnScreen(int width, int height) {
  // -displayfd: the server takes the first free display and writes its number.
  screen_.setProcessChannelMode(QProcess::SeparateChannels);
  screen_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                         QStringLiteral("%1x%2x24").arg(width).arg(height)});
  QByteArray number;
  QElapsedTimer timer;
  timer.start();
  // The number may arrive in pieces; only the newline shows it is complete. The loop also ends if
  // the server exits early.
  while (!number.contains('\n') && timer.elapsed() < 20000 && screen_.state() != QProcess::NotRunning) {
    screen_.waitForReadyRead(200);
    number += screen_.readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    std::printf("no screen of its own for the session: %s\n", screen_.readAllStandardError().constData());
    return false;
  }
  const QString display = ":" + QString::fromLatin1(number.trimmed());
  // The shell already has its copy of the environment, so this alone does not reach it; display_
  // lets Start export the value with each line.
  env.insert("DISPLAY", display);
  display_ = display;
  return true;
}

Session::~Session() {
  // What this process may not remove, the shell removes.
  Start("rm -rf " + Quoted(Path("home")) + " " + Quoted(Path("examples")) + " " + Quoted(Path("run")));
  // End of input ends the shell's read loop, so this must follow the last Start.
  shell_.closeWriteChannel();
  shell_.waitForFinished(30000);
  if (screen_.state() != QProcess::NotRunning) {
    screen_.terminate();
    screen_.waitForFinished(10000);
  }
}

QString Session::Path(const QString& relative) const {
  return QString::fromStdString(dir_.str()) + "/" + relative;
}

void Session::Start(const QString& line) {
  // Each line runs in a shell of its own, which takes the session's screen.
  const QString run = display_.isEmpty() ? line : "export DISPLAY=" + display_ + "; " + line;
  // The newline ends the command for read, so the line itself must contain none.
  shell_.write(run.toUtf8() + '\n');
  shell_.waitForBytesWritten(5000);
}

// Returns the program's exit status, passed back through a file, or -1 if none appears within ms;
// a program that overruns is left running.
int Session::Run(const QString& program, const QStringList& arguments, int ms) {
  // A new number for each run keeps an earlier status from being taken for this one.
  const QString rc = Path(QStringLiteral("work/rc-%1").arg(++runs_));
  QString line = Quoted(program);
  for (const QString& a : arguments) line += " " + Quoted(a);
  Start("( " + line + "; echo $? > " + Quoted(rc) + " )");
  QElapsedTimer timer;
  timer.start();
  while (!QFile::exists(rc) && timer.elapsed() < ms) QTest::qWait(100);
  // The redirection creates the file before echo fills it, and an empty file would read as 0.
  QTest::qWait(50);
  return QFile::exists(rc) ? ReadAll(rc).trimmed().toInt() : -1;
}

// Do all direct writing to these folders first. The work and control folders stay writable. False
// means the test runs unguarded, which is printed but fails nothing.
bool Session::Guard(std::initializer_list<const Session*> sessions) {
  QStringList keepOut;
  for (const Session* s : sessions) keepOut << s->Path("home") << s->Path("examples") << s->Path("run");
  QString reason;
  const bool guarded = ForbidWritesBelow(keepOut, &reason);
  if (!guarded) std::printf("this test's own writes are not guarded: %s\n", qPrintable(reason));
  if (guarded)
    for (const Session* s : sessions) {
      // Tries a real write, so a guard that reports success without effect fails the test.
      QFile probe(s->Path("home/.config/probe"));
      EXPECT_FALSE(probe.open(QIODevice::WriteOnly)) << "the guard lets this test write settings";
    }
  return guarded;
}

QStringList Session::SanitizerReports() const {
  QStringList reports;
  // The sanitizers append the process id to log_path, hence the wildcard.
  for (const QString& f : QDir(Path("logs")).entryList({"sanitizer*"}, QDir::Files)) {
    const QString text = QString::fromUtf8(ReadAll(Path("logs/" + f)).left(20000));
    // The leak checker's own tracer can fail on a loaded machine while the
    // program's threads end ("Tracer caught signal"); that is no finding
    // about the program, and the program's other reports still count.
    if (text.contains("Tracer caught signal") && !text.contains("ERROR: ") && !text.contains("runtime error"))
      continue;
    reports << f + ":\n" + text;
  }
  return reports;
}

}  // namespace e2e
