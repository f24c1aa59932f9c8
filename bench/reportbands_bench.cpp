/*
 * Measures printing a master-detail report to PDF at two sizes and reports pages, time per page
 * and peak memory. A temporary database, filled once on first use, is shared by both sizes, and a
 * filter on the master table picks how many analyses are printed. Each run links the line table to
 * the master, builds nested bands over the two tables and then times only the printing. The tables
 * and the chart must outlive the report, which refers to them through pointers and callbacks.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>

#include <QApplication>
#include <QTemporaryDir>

#include "platform/database.h"
#include "platform/dataset.h"
#include "ui/chartadapter.h"
#include "ui/reportbands.h"

namespace {

constexpr int kRows = 20000;

// 20000 analyses with three lines each.
struct ReportDb {
  // Declared before db so that the database object is destroyed first and the directory is removed
  // after it.
  QTemporaryDir dir;
  nv::TDatabase db;
  ReportDb() {
    nv::TDatabase::CreateDatabase(dir.path());
    db.SetDirectory(dir.path());
    db.Open();
    db.Execute(QStringLiteral("CREATE TABLE Masters (MasterID INTEGER PRIMARY KEY, Name VARCHAR(40))"));
    db.Execute(QStringLiteral(
        "CREATE TABLE Lines (LineID INTEGER PRIMARY KEY, MasterID INTEGER, Text VARCHAR(60), Value REAL)"));
    // Lines are looked up by MasterID for each master printed; without the index a lookup could
    // have to scan all 60000 rows.
    db.Execute(QStringLiteral("CREATE INDEX LinesMaster ON Lines (MasterID)"));
    nv::TTransaction t(db);
    for (int i = 1; i <= kRows; ++i) {
      // MasterID is given explicitly as 1 to 20000, so a filter of MasterID <= 2000 selects
      // exactly 2000 analyses.
      db.Execute(QStringLiteral("INSERT INTO Masters VALUES (?, ?)"),
                 {i, QStringLiteral("Analysis %1").arg(i)});
      for (int k = 0; k < 3; ++k)
        db.Execute(QStringLiteral("INSERT INTO Lines (MasterID, Text, Value) VALUES (?, ?, ?)"),
                   {i, QStringLiteral("line %1 of %2").arg(k + 1).arg(i), i * 0.5 + k});
    }
    t.Commit();
  }
};

// The fill happens on the first call, ahead of the timed loop, and later runs reuse the same rows.
ReportDb& Db() {
  static ReportDb db;
  return db;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The report of the first `rows` analyses to PDF: a detail row, a three-row
// sub-detail with a group footer, and a chart picture every 20 rows.
void BM_ReportToPdf(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  nv::TTable masters, lines;
  masters.SetDatabase(&Db().db);
  masters.SetTableName(QStringLiteral("Masters"));
  masters.SetFilter(QStringLiteral("MasterID <= %1").arg(rows));
  masters.SetFiltered(true);
  masters.Open();
  lines.SetDatabase(&Db().db);
  lines.SetTableName(QStringLiteral("Lines"));
  lines.Open();
  // From here the lines follow the current master record, so the sub-detail prints just the three
  // lines of that analysis.
  lines.SetMasterSource(&masters, QStringLiteral("MasterID"), QStringLiteral("MasterID"));

  nv::TChart chart;
  chart.addGraph();
  QVector<double> x, y;
  // A decay over 200 points, from 1000 down to about 6.9. The axes are rescaled afterwards because
  // the range depends on this data.
  for (int i = 0; i < 200; ++i) x << i, y << std::exp(-i / 40.0) * 1000;
  chart.graph(0)->setData(x, y);
  chart.rescaleAxes();

  nv::TReport report;
  report.SetTitle(QStringLiteral("Title"), 12)->AddLabel(QStringLiteral("Analysis Report"), 0, 0, 185, 8);
  nv::TReportBand* detail = report.SetDetail(QStringLiteral("Detail"), 4, &masters);
  detail->AddDataText(&masters, QStringLiteral("Name"), 0, 0, 80, 4);
  // The nesting sets the print order: the lines come under their analysis, the footer closes that
  // group, and the graph band follows the footer.
  nv::TReportBand* sub = detail->AddSubDetail(QStringLiteral("Lines"), 2.5, &lines);
  sub->AddDataText(&lines, QStringLiteral("Text"), 10, 0, 80, 2.5);
  sub->AddDataText(&lines, QStringLiteral("Value"), 100, 0, 40, 2.5);
  nv::TReportBand* footer = sub->AddGroupFooter(QStringLiteral("LinesFooter"), 0.5);
  footer->AddRule(0, 0, 185, 0.2);
  nv::TReportBand* graphs = footer->AddChild(QStringLiteral("Graphs"), 40);
  // The chart is captured by reference and rendered at the size the report asks for, each time the
  // picture is drawn.
  graphs->AddPicture([&](const QSize& size) { return chart.toPixmap(size.width(), size.height()).toImage(); },
                     0, 0, 120, 38);
  graphs->BeforePrint = [&](nv::TReportBand& band, bool& print) {
    // Only every twentieth master record gets a picture: records 20, 40 and so on, which makes 100
    // pictures for 2000 analyses.
    print = masters.RecNo() % 20 == 0;
    band.Height = 40;
  };
  nv::TReportBand* pageFooter = report.SetPageFooter(QStringLiteral("PageFooter"), 8);
  pageFooter->AddPrintDate(QStringLiteral("Printed "), 0, 0, 80, 5);
  pageFooter->AddPageNumber(QString(), 100, 0, 85, 5);

  const QString path = Db().dir.filePath(QStringLiteral("bench.pdf"));
  int pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    // The time is also taken by hand because the per-page counter needs the total in seconds
    // inside this function.
    const auto start = std::chrono::steady_clock::now();
    pages = report.PrintToPdf(path);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pages"] = pages;
  // Total seconds are divided by iterations and then by pages: 2 s for one iteration of 400 pages
  // gives 5 ms. A report without pages yields 0 instead of a division by zero.
  state.counters["ms_per_page"] =
      pages > 0 ? 1000.0 * seconds / static_cast<double>(state.iterations()) / pages : 0.0;
  state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024.0;
}
// The small report first: the peak of the process only grows.
BENCHMARK(BM_ReportToPdf)->Arg(kRows / 10)->Arg(kRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
