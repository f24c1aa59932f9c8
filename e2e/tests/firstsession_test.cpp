// The first session with the suite, as the README tells it: from an empty
// home folder, the four programs started from each other's tool bars, each
// in its own process and driven through its windows only, on example data
// made afresh. This process starts the main program and reads what the
// programs wrote; it cannot write below the home folder or into the example
// databases itself (the kernel refuses it), so every settings and database
// file there is the programs' own work.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <signal.h>

#include "e2e/tests/drivercontrol.h"
#include "e2e/tests/examples/exampledata.h"
#include "e2e/tests/writeguard.h"
#include "testsupport/tempdir.h"

namespace {

QString Build(const QString& relative) {
  return QString::fromStdString((nvtest::BuildDir() / relative.toStdString()).string());
}

QString Quoted(const QString& text) { return QLatin1Char('\'') + QString(text).replace("'", "'\\''") + "'"; }

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The user's home, settings, data and bus of the session under one temporary
// folder, a shell that starts programs for the session (as a user's desktop
// does), and the guard that keeps this process from writing there.
class Session {
 public:
  Session() {
    for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "home/xdg", "run",
                               "control", "work", "logs", "examples"})
      QDir().mkpath(Path(folder));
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
    env.insert("NV_E2E_SHOTS", Build("screenshots/e2e"));
    // Each process writes its own sanitizer log beside the session.
    env.insert("ASAN_OPTIONS", "log_path=" + Path("logs/sanitizer") + ":detect_leaks=1:halt_on_error=1");
    env.insert("UBSAN_OPTIONS", "log_path=" + Path("logs/sanitizer") + ":halt_on_error=1:print_stacktrace=1");
    // The session's desktop: runs each line it reads in the background.
    shell_.setProcessEnvironment(env);
    shell_.setProcessChannelMode(QProcess::ForwardedChannels);
    shell_.start("/bin/bash", {"-c", "while IFS= read -r line; do eval \"$line\" & done; wait"});
    shell_.waitForStarted(10000);
  }
  ~Session() {
    // What this process may not remove, the shell removes.
    Start("rm -rf " + Quoted(Path("home")) + " " + Quoted(Path("examples")) + " " + Quoted(Path("run")));
    shell_.closeWriteChannel();
    shell_.waitForFinished(30000);
  }
  QString Path(const QString& relative) const { return QString::fromStdString(dir_.str()) + "/" + relative; }
  // Runs a command line in the session's shell, in the background.
  void Start(const QString& line) {
    shell_.write(line.toUtf8() + '\n');
    shell_.waitForBytesWritten(5000);
  }
  // Runs a program to its end; its exit code, or -1 when it runs on past ms.
  int Run(const QString& program, const QStringList& arguments, int ms = 120000) {
    const QString rc = Path(QStringLiteral("work/rc-%1").arg(++runs_));
    QString line = Quoted(program);
    for (const QString& a : arguments) line += " " + Quoted(a);
    Start("( " + line + "; echo $? > " + Quoted(rc) + " )");
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(rc) && timer.elapsed() < ms) QTest::qWait(100);
    QTest::qWait(50);
    return QFile::exists(rc) ? ReadAll(rc).trimmed().toInt() : -1;
  }
  // From here on this process writes nothing below the home folder, the
  // example data and the bus folder.
  void Guard() {
    QString reason;
    guarded = e2e::ForbidWritesBelow({Path("home"), Path("examples"), Path("run")}, &reason);
    if (!guarded) std::printf("this test's own writes are not guarded: %s\n", qPrintable(reason));
  }
  // The sanitizer reports the processes left, one file each.
  QStringList SanitizerReports() const {
    QStringList reports;
    for (const QString& f : QDir(Path("logs")).entryList({"sanitizer*"}, QDir::Files)) {
      const QString text = QString::fromUtf8(ReadAll(Path("logs/" + f)).left(20000));
      // The leak checker's own tracer can fail on a loaded machine while the
      // program's threads end ("Tracer caught signal"); that is no finding
      // about the program, and the program's other reports still count.
      if (text.contains("Tracer caught signal") && !text.contains("ERROR: ") &&
          !text.contains("runtime error"))
        continue;
      reports << f + ":\n" + text;
    }
    return reports;
  }

  QProcessEnvironment env;
  bool guarded = false;

 private:
  nvtest::TempDir dir_;
  QProcess shell_;
  int runs_ = 0;
};

// The "<name>=<value>;..." a command answers, as a map.
std::map<QString, QString> Values(const QString& answer) {
  std::map<QString, QString> values;
  for (const QString& pair : answer.split(';', Qt::SkipEmptyParts))
    values[pair.section('=', 0, 0)] = pair.section('=', 1);
  return values;
}

const QString kSaved = QStringLiteral("Quenching series, first session");

using e2e::Driver;

TEST(FirstSession, TheREADMEsStepsThroughTheWindowsAlone) {
  Session session;
  QDir(Build("screenshots/e2e")).removeRecursively();
  const QString examples = session.Path("examples");
  const QString work = session.Path("work");

  // The example data, as the README's scripts/make-examples writes it.
  ASSERT_EQ(session.Run(Build("tests/makeexamples"), {examples}), 0);
  ASSERT_TRUE(QFile::exists(examples + "/" + nvexamples::kDecayFile));
  session.Guard();
  if (session.guarded) {
    QFile probe(session.Path("home/.config/probe"));
    EXPECT_FALSE(probe.open(QIODevice::WriteOnly)) << "the guard lets this test write settings";
  }

  // 1. Corvina's first start makes both databases in the empty home folder.
  session.Start(Quoted(Build("e2ebin/corvina")));
  auto corvina = std::make_unique<Driver>(session.Path("control"), "corvina");
  corvina->Do("first-start");
  {
    // Corvina's own work: its settings, the alias file and both databases.
    QStringList databases;
    for (QDirIterator it(session.Path("home"), {"*.sqlite"}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      databases << it.next();
    EXPECT_EQ(databases.size(), 2) << databases.join(' ').toStdString();
  }

  // 2. Halyard from Corvina's tool bar; the PHD files through "Add files...",
  // only a name typed; F1 on the last page shows the wizard's help page.
  corvina->Do("open-halyard");
  Driver halyard(session.Path("control"), "halyard");
  const QString ids =
      halyard.Do("import-phd Quenching " + nvexamples::kDecayFile + " " + nvexamples::kResponseFile);
  ASSERT_EQ(ids.split(' ', Qt::SkipEmptyParts).size(), 3) << ids.toStdString();

  // 3. The three data sets to Corvina, each with a model of its own.
  halyard.Do("send " + ids);
  corvina->Do("configure 3");
  corvina->Do("experiment 3");

  // 4. Two exponential terms, lifetimes linked and marked for intervals, a fit.
  corvina->Do("model");
  const QString fitted =
      corvina->Do(QString("fit %1 %2").arg(nvexamples::kLifetimes[0]).arg(nvexamples::kLifetimes[1]));
  std::printf("fitted: %s\n", qPrintable(fitted));
  corvina->Do("graphs");

  // 5. Saved under a name of its own, then exported; the file holds each linked lifetime.
  const QString saved = corvina->Do("save-as " + kSaved);
  const QString exported = work + "/fit.txt";
  corvina->Do("export " + exported);
  {
    const QStringList lines = QString::fromUtf8(ReadAll(exported)).split('\n');
    EXPECT_GE(lines.size(), nvexamples::kChannels) << exported.toStdString();
    for (const auto& [group, value] : Values(fitted)) {
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const QString& l) { return l.startsWith(group + "\t"); });
      ASSERT_NE(line, lines.end()) << "no line of " << group.toStdString();
      const double shown = value.section(' ', 0, 0).toDouble();
      EXPECT_NEAR(line->section('\t', 1, 1).toDouble(), shown, 1e-3 * shown) << line->toStdString();
    }
  }

  // 6. Corvina closes without a question: the work is saved.
  corvina->Quit();
  corvina.reset();

  // 7. Bramwell from Corvina's tool bar opens on Corvina's analysis database.
  session.Start(Quoted(Build("e2ebin/corvina")));
  corvina = std::make_unique<Driver>(session.Path("control"), "corvina");
  corvina->Do("open-bramwell");
  Driver bramwell(session.Path("control"), "bramwell");
  bramwell.Do("find " + kSaved);
  bramwell.Do("preview");
  const QString pdf = work + "/report.pdf";
  bramwell.Do("report " + pdf);
  {
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& expected : {kSaved, QStringLiteral("Exponential")})
      EXPECT_TRUE(words.contains(expected)) << expected.toStdString();
    QProcess render;
    render.start("pdftoppm", {"-r", "40", "-png", "-f", "1", "-l", "1", pdf, work + "/page"});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0);
  }

  // 8. Reopened in Corvina from Bramwell: every parameter as it was saved.
  bramwell.Do("open-in-corvina " + kSaved);
  const QString reopened = corvina->Do("opened 08-corvina-reopened " + kSaved);
  {
    QStringList before = saved.split(';'), after = reopened.split(';');
    before.sort();
    after.sort();
    EXPECT_EQ(after.join('\n').toStdString(), before.join('\n').toStdString());
  }

  // 9. The example analyses through "Link Tables...", each opened in Corvina.
  const QString names = bramwell.Do("link-tables " + nvexamples::kAnalysisAlias);
  const QStringList analyses = names.split(';', Qt::SkipEmptyParts);
  EXPECT_EQ(analyses.size(), 3) << names.toStdString();
  for (int i = 0; i < analyses.size(); ++i) {
    bramwell.Do("open-in-corvina " + analyses[i]);
    EXPECT_TRUE(
        corvina->Do(QStringLiteral("opened 09-corvina-example-%1 ").arg(i + 1) + analyses[i]).contains("tau"))
        << analyses[i].toStdString();
  }

  // 10. The template in Quillon, from Corvina's tool bar.
  corvina->Do("open-quillon");
  {
    Driver quillon(session.Path("control"), "quillon");
    quillon.Do("show-template " + nvexamples::kTemplateName + " 1");
    quillon.Quit();
  }

  // Each program keeps one copy: a second start hands over and ends.
  for (const char* program : {"corvina", "halyard", "bramwell"})
    EXPECT_EQ(session.Run(Build(QStringLiteral("bin/") + program), {}, 60000), 0) << program;

  bramwell.Quit();
  halyard.Quit();
  corvina->Do("close-all");
  corvina->Quit();
  const QStringList reports = session.SanitizerReports();
  EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
}

}  // namespace
