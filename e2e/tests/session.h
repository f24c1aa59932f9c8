#pragma once
// One user's desktop session for the acceptance runs: home, settings, data
// and bus folders of its own under one temporary folder, a shell that starts
// programs for the session (as a desktop does), and the guard that keeps the
// test process from writing there, so that every settings and database file
// is the programs' own work.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "testsupport/tempdir.h"

namespace e2e {

// A path of the build tree.
QString Build(const QString& relative);
// A word of a shell command line.
QString Quoted(const QString& text);
QByteArray ReadAll(const QString& path);

class Session {
 public:
  // shots: the folder of the screenshots below the build tree; prefix: what
  // their names start with (whose session took them).
  explicit Session(const QString& shots = QStringLiteral("screenshots/e2e"), const QString& prefix = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Gives the session a screen of its own of that size (a virtual X server),
  // on which the programs started from then on show their windows; false
  // (and why, printed) when none could be started.
  bool OwnScreen(int width, int height);

  QString Path(const QString& relative) const;
  // Runs a command line in the session's shell, in the background.
  void Start(const QString& line);
  // Runs a program to its end; its exit code, or -1 when it runs on past ms.
  int Run(const QString& program, const QStringList& arguments, int ms = 120000);
  // The sanitizer reports the session's processes left, one file each.
  QStringList SanitizerReports() const;

  // From here on this process writes nothing below the home folders, the
  // example data and the bus folders of the sessions (a write that still goes
  // through fails the test); false (and why, printed) when the kernel offers
  // no guard.
  static bool Guard(std::initializer_list<const Session*> sessions);

  QProcessEnvironment env;

 private:
  nvtest::TempDir dir_;
  QProcess shell_;
  QProcess screen_;
  QString display_;  // the session's own screen (":12"), empty for the test's
  int runs_ = 0;
};

}  // namespace e2e
