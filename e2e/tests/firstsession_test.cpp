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
#include "e2e/tests/session.h"
#include "testsupport/tempdir.h"

namespace {

using e2e::Build;
using e2e::Quoted;
using e2e::ReadAll;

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
  e2e::Session session;
  // A laptop's screen: every window the steps show must fit it.
  ASSERT_TRUE(session.OwnScreen(1280, 800));
  // This run's pictures (the lab run keeps its own in a folder below).
  for (const QString& folder : {Build("screenshots/e2e"), Build("screenshots/e2e/small")})
    for (const QString& f : QDir(folder).entryList({"*.png"}, QDir::Files)) QFile::remove(folder + "/" + f);
  const QString examples = session.Path("examples");
  const QString work = session.Path("work");

  // The example data, as the README's scripts/make-examples writes it.
  ASSERT_EQ(session.Run(Build("tests/makeexamples"), {examples}), 0);
  ASSERT_TRUE(QFile::exists(examples + "/" + nvexamples::kDecayFile));
  e2e::Session::Guard({&session});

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
