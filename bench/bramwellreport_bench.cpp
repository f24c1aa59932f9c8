// The analysis report: 200 stored analyses, each with two data sets of stored
// curves, a model with parameters and a constraint, and text and graphic
// fit-quality results, printed to PDF with every section and the curve charts,
// with the page count and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "analysisdb/analysisschema.h"
#include "bramwell/dbmodule.h"
#include "bramwell/experimreport.h"
#include "bramwell/reportoptionsform.h"
#include "dbcomponents/bdetools.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/registry.h"

namespace {

// Times the building and printing of one report over a database that WriteAnalyses fills
// beforehand. The benchmark points an alias at that database, opens it in a TDBModule, ticks the
// sections in the options form and hands both to the report. The module and the form stay the same
// for the whole run, while the report object is made anew inside the timed loop. The page count
// serves both as a reported counter and as the check that the analyses were really printed.
constexpr int kAnalyses = 200;

// With decay set, gives an exponential with a constant of 40 points: for scale 1000 it starts at
// 1000 and is about 368 at i = 40. Otherwise it gives scattered values between -scale and scale: i
// = 0 gives -1 for scale 1, and i = 1 gives 7919 % 2001 = 1916, so 0.916. The same arguments
// always give the same text.
QString Curve(int n, double scale, bool decay) {
  QString text;
  for (int i = 0; i < n; ++i)
    text +=
        QString::number(decay ? scale * std::exp(-i / 40.0) : scale * ((i * 7919) % 2001 - 1000) / 1000.0) +
        QLatin1Char(' ');
  return text;
}

// Valid only right after the insert it is meant for and on the same connection, as any later
// insert changes the answer.
qlonglong LastId(nv::TDatabase& db) {
  return db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
}

// Creates the database in directory and stores count analyses with two data sets each. Parents are
// inserted before their children, because each child row needs the id that its parent was given.
void WriteAnalyses(const QString& directory, int count) {
  nv::TDatabase::CreateDatabase(directory, [](nv::TDatabase& db) { nv::CreateAnalysisTables(db); });
  nv::TDatabase db;
  db.SetDirectory(directory);
  db.Open();
  // Made once and stored in every data-set row; 200 points match the analysis range 100 to 299
  // written below.
  const QString theory = Curve(200, 1000, true), residuals = Curve(200, 1, false);
  nv::TTransaction tx(db);
  for (int n = 1; n <= count; ++n) {
    db.Execute(
        QStringLiteral("INSERT INTO Analysis (Name, AnalysisDate, Description) VALUES (?, '2006-01-01', "
                       "'Stored for the report benchmark')"),
        {QStringLiteral("Analysis %1").arg(n)});
    const qlonglong a = LastId(db);
    db.Execute(QStringLiteral("INSERT INTO ExpObjects (AnalysisID, Type) VALUES (?, 'Experiment')"), {a});
    const qlonglong object = LastId(db);
    // One statement adds both properties, so the object's id is passed twice.
    db.Execute(
        QStringLiteral("INSERT INTO ExpObjProps (ObjectID, Name, \"Value\") VALUES (?, 'AnalysisType', "
                       "'Fluorescence'), (?, 'Name', 'Experiment')"),
        {object, object});
    for (int d = 0; d < 2; ++d) {
      db.Execute(
          QStringLiteral("INSERT INTO Models (Name, Type, Class) VALUES ('Model', 'Exponential', 'Model')"));
      const qlonglong m = LastId(db);
      // The value 2 for Components agrees with the two pairs A1, T1 and A2, T2 inserted next.
      db.Execute(QStringLiteral("INSERT INTO OwnModPars (ModelID, Name, \"Value\") VALUES (?, 'Modified', "
                                "'False'), (?, 'Components', '2')"),
                 {m, m});
      for (const char* p : {"A1", "T1", "A2", "T2"})
        db.Execute(QStringLiteral("INSERT INTO ModParams (ModelID, Name, \"Value\", Fixed, Minimum, Maximum, "
                                  "Type) VALUES (?, ?, 0.5, 0, 0, 100, 'Fluorescence')"),
                   {m, QString::fromLatin1(p)});
      db.Execute(QStringLiteral("INSERT INTO Constraints (ModelID, Name, Type, AnalysisType) VALUES (?, '', "
                                "'Sum', 'Fluorescence')"),
                 {m});
      // Channels 100 to 299 inclusive are 299 - 100 + 1 = 200, the length of the two stored
      // curves. The convolution start, 90, lies before this range and the criterion start, 110,
      // inside it.
      db.Execute(
          QStringLiteral("INSERT INTO ExpDSMod (AnalysisID, ModelID, DataSetID, DSName, DataSetType, "
                         "Binning, StartAnalysisAt, EndAnalysisAt, StartConvolutionAt, StartCriterionAt, "
                         "ParTheorData, ParResiduals) VALUES (?, ?, ?, 'Data set', 'Experimental', 1, "
                         "100, 299, 90, 110, ?, ?)"),
          {a, m, d + 1, theory, residuals});
      // Both criteria below refer to this row, and the first of them already changes what LastId
      // returns.
      const qlonglong row = LastId(db);
      db.Execute(QStringLiteral("INSERT INTO Criterion (ExpDSModID, Name, Type) VALUES (?, 'Durbin-Watson', "
                                "'Text')"),
                 {row});
      db.Execute(
          QStringLiteral("INSERT INTO CriteriaProps (CriteriaID, Name, \"Value\", Type) VALUES (?, 'DW', "
                         "'1.95', 'Total')"),
          {LastId(db)});
      db.Execute(
          QStringLiteral("INSERT INTO Criterion (ExpDSModID, Name, Type) VALUES (?, 'Autocorrelation', "
                         "'Graphic')"),
          {row});
      // The arguments are evaluated before the insert runs, so LastId still gives the graphic
      // criterion added just above. The Extension text is the prefix followed by 100 values
      // between -1 and 1.
      db.Execute(
          QStringLiteral("INSERT INTO CriteriaProps (CriteriaID, Type, Extension) VALUES (?, 'Total', ?)"),
          {LastId(db), QStringLiteral("Total;255;") + Curve(100, 1, false)});
    }
  }
  tx.Commit();
}

// The highest resident size since the process started, in kB on Linux. It never falls, so it also
// covers the writing of the database and not just the printing.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ReportOf200Analyses(benchmark::State& state) {
  // Declared first and so destroyed last, after the module and the alias file that use paths
  // inside it.
  QTemporaryDir dir;
  QDir(dir.path()).mkdir(QStringLiteral("analyses"));
  QDir(dir.path()).mkdir(QStringLiteral("settings"));
  nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, dir.path() + QStringLiteral("/settings"));
  nv::TAliasFile aliases(dir.path() + QStringLiteral("/aliases.conf"), QString());
  aliases.SetAlias(QStringLiteral("Analyses"), dir.path() + QStringLiteral("/analyses"));
  // No measurements database: the stored curves alone are drawn.
  WriteAnalyses(dir.path() + QStringLiteral("/analyses"), kAnalyses);
  nv::bramwell::TDBModule module;
  module.BroadcastChange = [] {};
  module.CurrentDatabase->SetAliasFile(aliases);
  // The tables are opened by the callback. If the database does not open, the benchmark ends here
  // with an error, since the form and the report need the module's data.
  if (!nv::OpenDatabase(module.CurrentDatabase, QStringLiteral("Analyses"), [&] { module.OpenTables(); })) {
    state.SkipWithError("the analysis database did not open");
    return;
  }
  nv::bramwell::TReportOptionsForm options(module);
  // Turns on all five of these options, so the time covers the optional sections too.
  for (QCheckBox* c : {options.FilesCheckBox, options.ModPropCheckBox, options.GraphCheckBox,
                       options.LinksCheckBox, options.FQCriterionCheckBox})
    c->setChecked(true);
  int pages = 0;
  for (auto _ : state) {
    // Construction of the report counts in the measured time along with the printing.
    nv::bramwell::TFullExperimDBReport report(module, options);
    pages = report.QuickRep1.PrintToPdf(dir.path() + QStringLiteral("/report.pdf"));
  }
  state.counters["pages"] = pages;
  state.counters["peak_MB"] = PeakKilobytes() / 1024.0;
  // With 200 analyses fewer than 200 pages means that some were left out, so the time would not be
  // that of the full report.
  if (pages < kAnalyses) state.SkipWithError("the report is shorter than one page an analysis");
}
// A single iteration, so the peak memory is that of one printed report and not of several in a
// row.
BENCHMARK(BM_ReportOf200Analyses)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
