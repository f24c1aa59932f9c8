// A first session with the suite, as a scientist has it: the four programs,
// each in its own process driven through its windows, on example data made
// afresh, the steps checked on the screen and in the databases.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "e2e/tests/examples/exampledata.h"
#include "testsupport/tempdir.h"

namespace {

QString Build(const QString& relative) {
  return QString::fromStdString((nvtest::BuildDir() / relative.toStdString()).string());
}

// Settings, data, aliases and the bus of the session, under one temporary
// folder, for the programs and for this process alike.
class Session {
 public:
  Session() {
    env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const QString folder = Path(name);
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      env.insert(name, folder);
      saved.append({name, qgetenv(name)});
      qputenv(name, folder.toUtf8());
    }
    env.insert("NV_PLUGIN_ROOT", Build("Lib/"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("NV_E2E_DATA", Path("examples"));
    env.insert("NV_E2E_SHOTS", Build("screenshots/e2e"));
    // Each process writes its own sanitizer log beside the session.
    env.insert("ASAN_OPTIONS", "log_path=" + Path("sanitizer") + ":detect_leaks=1:halt_on_error=1");
    env.insert("UBSAN_OPTIONS", "log_path=" + Path("sanitizer") + ":halt_on_error=1:print_stacktrace=1");
  }
  ~Session() {
    for (const auto& [name, value] : saved) qputenv(name, value);
  }
  QString Path(const QString& relative) const { return QString::fromStdString(dir.str()) + "/" + relative; }
  // The sanitizer reports the processes left, one file each.
  QStringList SanitizerReports() const {
    QStringList reports;
    for (const QString& f : QDir(QString::fromStdString(dir.str())).entryList({"sanitizer*"}, QDir::Files)) {
      QFile file(Path(f));
      if (file.open(QIODevice::ReadOnly))
        reports << f + ":\n" + QString::fromUtf8(file.readAll().left(20000));
    }
    return reports;
  }

  nvtest::TempDir dir;
  QProcessEnvironment env;
  QList<QPair<const char*, QByteArray>> saved;
};

// One program under its driver: commands in, answers out.
class Driver {
 public:
  Driver(const Session& session, const QString& program) : name_(program) {
    process_.setProcessEnvironment(session.env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(Build("tests/e2e_" + program), {});
    started_ = process_.waitForStarted(30000);
    EXPECT_TRUE(started_) << program.toStdString();
    if (started_) {
      EXPECT_EQ(Await("ready"), "ready") << program.toStdString();
    }
  }
  ~Driver() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  // Runs a command; its result text, or a failure of the test with the driver's reason.
  QString Do(const QString& command, int ms = 60000) {
    const QString name = command.section(' ', 0, 0);
    QString answer;
    for (int tries = 0; tries < 100; ++tries) {
      process_.write(command.toUtf8() + '\n');
      answer = Await(name, ms);
      if (!answer.startsWith("busy ")) break;
      QTest::qWait(200);
    }
    if (answer.startsWith("ok " + name)) return answer.mid(4 + name.size()).trimmed();
    ADD_FAILURE() << name_.toStdString() << ": " << command.toStdString() << ": " << answer.toStdString();
    return QString();
  }
  // Closes the program with its window; it ends on its own with exit code 0.
  void Quit() {
    Do("quit");
    ASSERT_TRUE(process_.waitForFinished(60000)) << name_.toStdString() << " did not end";
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit) << name_.toStdString();
    EXPECT_EQ(process_.exitCode(), 0) << name_.toStdString();
  }
  bool Running() const { return process_.state() == QProcess::Running; }

 private:
  // The next answer line "e2e <word> ..." whose word is ready, ok or fail.
  QString Await(const QString& name, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (!line.startsWith("e2e ")) continue;  // the program's own output
        const QString answer = line.mid(4);
        if (answer == "ready" || answer.startsWith("ok " + name) || answer.startsWith("fail " + name) ||
            answer.startsWith("busy " + name))
          return answer;
      }
      if (process_.state() == QProcess::NotRunning) return "ended during " + name;
      if (timer.elapsed() > ms) return "no answer to " + name;
      process_.waitForReadyRead(200);
    }
  }

  QString name_;
  QProcess process_;
  bool started_ = false;
};

// A second start of a program's own executable hands over to the running copy and ends.
void ExpectSecondCopyEnds(const Session& session, const QString& program) {
  QProcess second;
  second.setProcessEnvironment(session.env);
  second.start(Build("bin/" + program), {});
  ASSERT_TRUE(second.waitForFinished(60000)) << program.toStdString() << ": the second copy stays";
  EXPECT_EQ(second.exitCode(), 0) << program.toStdString();
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FirstSession, TheFourProgramsWorkTogetherOnTheExampleData) {
  Session session;
  QDir(Build("screenshots/e2e")).removeRecursively();
  const QString data = session.Path("examples");

  // The example data, and a PHD file cut short in its counts.
  QProcess make;
  make.setProcessEnvironment(session.env);
  make.start(Build("tests/makeexamples"), {data});
  ASSERT_TRUE(make.waitForFinished(60000));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  QByteArray phd = ReadAll(data + "/" + nvexamples::kDecayFile);
  ASSERT_GT(phd.size(), 4096);
  phd.chop(4096);
  QFile damaged(data + "/damaged.phd");
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(phd);
  damaged.close();

  // 1. The main program's first start makes both databases and their aliases.
  Driver corvina(session, "corvina");
  corvina.Do("first-start");
  ExpectSecondCopyEnds(session, "corvina");
  EXPECT_TRUE(corvina.Running());

  // 2. The measurements program refuses the damaged file, then imports the series.
  Driver halyard(session, "halyard");
  halyard.Do("import-damaged damaged.phd");
  const QString ids = halyard.Do("import-phd " + nvexamples::kDecayFile + " " + nvexamples::kResponseFile);
  ASSERT_EQ(ids.split(' ', Qt::SkipEmptyParts).size(), 3) << ids.toStdString();
  ExpectSecondCopyEnds(session, "halyard");

  // 3. The three data sets go to the main program, which opens an experiment with them.
  halyard.Do("send");
  corvina.Do("expect-experiment " + ids);
  corvina.Do("experiment 3");

  // 4. Two exponential terms, lifetimes linked across the data sets, a chi-square fit.
  corvina.Do("model");
  const QString fitted =
      corvina.Do(QString("fit %1 %2").arg(nvexamples::kLifetimes[0]).arg(nvexamples::kLifetimes[1]));

  std::printf("fitted: %s\n", qPrintable(fitted));
  // The log scale and the 3D views of the fitted series.
  corvina.Do("graphs");

  // 5. The fitted curves and parameters as text, read back.
  const QString exported = session.Path("fit.txt");
  corvina.Do("export " + exported);
  {
    // The fit answered "<group>=<value>+-<error>;..."; the file holds each group's line.
    const QStringList lines = QString::fromUtf8(ReadAll(exported)).split('\n');
    EXPECT_GE(lines.size(), nvexamples::kChannels) << exported.toStdString();
    for (const QString& result : fitted.split(';', Qt::SkipEmptyParts)) {
      const QString group = result.section('=', 0, 0);
      const double value = result.section('=', 1).section("+-", 0, 0).toDouble();
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const QString& l) { return l.startsWith(group + "\t"); });
      ASSERT_NE(line, lines.end()) << "no line of " << group.toStdString();
      EXPECT_NEAR(line->section('\t', 1, 1).toDouble(), value, 1e-3 * value) << line->toStdString();
    }
  }

  // Closing the main program during a fit asks to stop it first.
  EXPECT_TRUE(corvina.Do("close-while-running").contains("interrupt the analysis"))
      << "no request to stop first";

  // 6. The analysis program, pointed at the example analyses through its
  // window: a stored analysis, its preview, its report as PDF.
  {
    Driver bramwell(session, "bramwell");
    bramwell.Do("link-tables " + nvexamples::kAnalysisAlias);
    bramwell.Do("preview 1");
    const QString pdf = session.Path("report.pdf");
    bramwell.Do("report " + pdf);
    ExpectSecondCopyEnds(session, "bramwell");
    bramwell.Quit();
    // The pages as pictures, and the report's words on them.
    QProcess render;
    render.start("pdftoppm", {"-r", "40", "-png", "-f", "1", "-l", "2", pdf, session.Path("page")});
    ASSERT_TRUE(render.waitForFinished(60000)) << "pdftoppm";
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_FALSE(QDir(QString::fromStdString(session.dir.str())).entryList({"page-*.png"}).isEmpty());
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* expected :
         {"Quenching 0 mM", "Quenching 50 mM", "Quenching series, lifetimes linked", "Exponential"})
      EXPECT_TRUE(words.contains(expected)) << expected;
  }

  // 7. The templates program shows the stored template of the database the
  // analysis program was pointed at.
  {
    Driver quillon(session, "quillon");
    quillon.Do("show-template " + nvexamples::kTemplateName + " 1");
    ExpectSecondCopyEnds(session, "quillon");
    quillon.Quit();
  }

  // 8. The others close cleanly too, and no process left a sanitizer report.
  halyard.Quit();
  corvina.Quit();
  const QStringList reports = session.SanitizerReports();
  EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
}

}  // namespace
