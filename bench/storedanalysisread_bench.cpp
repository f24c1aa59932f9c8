// Reading a stored analysis whose model has n parameters, each linked into a
// group of its own (n groups): the typed reader alone, from an SQLite analysis
// database. Its time should grow linearly with n (per-row time about constant
// from 10,000 to 100,000 rows).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysisreader.h"
#include "platform/database.h"

namespace {

// One database a size, made once for the run.
struct Stored {
  QTemporaryDir dir;
  nv::TDatabase db;

  explicit Stored(int n) {
    nv::CreateAnalysisDatabase(dir.path());
    db.SetDirectory(dir.path());
    db.Open();
    nv::TTransaction t(db);
    const QString rows =
        QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %1) ")
            .arg(n);
    db.Execute("INSERT INTO Analysis (AnalysisID, Name, CDBAlias) VALUES (1, 'Large', 'Measurements')");
    db.Execute("INSERT INTO ExpObjects (AnalysisID, Type) VALUES (1, 'Experiment')");
    db.Execute(
        "INSERT INTO Models (ModelID, Name, Type, Class) VALUES (1, 'fit', 'Exponential', 'Estimation "
        "Model')");
    db.Execute(
        "INSERT INTO ExpDSMod (DataSetID, ModelID, AnalysisID, DSName, DataSetType, Binning, "
        "StartAnalysisAt, "
        "EndAnalysisAt, StartConvolutionAt, StartCriterionAt) VALUES (1, 1, 1, 'set', 'Experimental', 1, 0, "
        "1023, "
        "0, 10)");
    db.Execute(
        rows +
        "INSERT INTO Groups (GroupID, AnalysisID, Name, Value, Fixed, Minimum, Maximum, CILeft, CIRight, "
        "CIAnalysis, GlobalIndex, Modified) SELECT n, 1, 'g' || n, 1.5 + n, 0, '0', '1000000', '-', '-', "
        "0, n, 0 FROM c");
    db.Execute(
        rows +
        "INSERT INTO ModParams (ModelID, Name, Value, Fixed, Minimum, Maximum, CILeft, CIRight, CIAnalysis, "
        "Type, GlobalIndex, GroupID, Modified) SELECT 1, 'T' || n, 1.5 + n, 0, '0', '1000000', "
        "'1.25', '1.75', 1, 'Fluorescence', n, n, 0 FROM c");
    t.Commit();
  }
};

std::map<int, std::unique_ptr<Stored>>& Made() {
  static std::map<int, std::unique_ptr<Stored>> made;
  return made;
}

Stored& Data(int n) {
  auto& stored = Made()[n];
  if (!stored) stored = std::make_unique<Stored>(n);
  return *stored;
}

void BM_ReadGroupsAndParameters(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Stored& data = Data(n);
  for (auto _ : state) {
    const nv::TStoredAnalysis analysis = nv::ReadStoredAnalysis(data.db, 1);
    if (analysis.groups.size() != static_cast<std::size_t>(n) ||
        analysis.models.at(0).parameters.size() != static_cast<std::size_t>(n))
      state.SkipWithError("the analysis was not read whole");
  }
  state.SetComplexityN(n);
  // Seconds a row (a group or a parameter), shown with an SI prefix.
  state.counters["per_row"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadGroupsAndParameters)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The databases close while the application's SQL drivers are there.
  Made().clear();
  return 0;
}
