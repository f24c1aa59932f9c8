// Saving a fitted global analysis of 100 data sets of 1024 channels (two
// lifetimes linked across them) over its stored analysis, as Save does, and
// reopening it: the tables read into a persistence tree and a new experiment
// rebuilt from it. Each on SQLite (argument 0) and on a PostgreSQL server
// (argument 1, a throw-away one the benchmark starts).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysiswriter.h"
#include "bench/benchmeasure.h"
#include "corvina/experimmodule.h"
#include "corvina/storedanalysisload.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/criterion.h"
#include "framework/dbinfonode.h"
#include "framework/pluginroot.h"
#include "framework/thmodel.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/serveraddress.h"
#include "syslib/hostservices.h"
#include "testsupport/experimentsetup.h"
#include "testsupport/pgserver.h"

namespace {

constexpr int kDataSets = 100;
constexpr int kChannels = 1024;
constexpr double kStep = 0.02;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class TBenchHost : public nv::THostServices {
 public:
  TBenchHost() { nv::SetHost(this); }
  ~TBenchHost() override { nv::SetHost(nullptr); }
  int ShowBox(const nv::TBoxRequest& request) override {
    boxes.push_back(request.text);
    return nv::mrOk;
  }
  void ProcessMessages() override {}
  void ShowHelp(const std::string&, int) override {}
  std::string ApplicationTitle() const override { return "storedanalysissave_bench"; }
  std::vector<std::string> boxes;
};

// The aliases of the two databases on each engine.
const QString kAnalyses[] = {QStringLiteral("Analyses"), QStringLiteral("ServerAnalyses")};
const QString kMeasurements[] = {QStringLiteral("Measurements"), QStringLiteral("ServerMeasurements")};

// Both databases behind aliases on each engine, the same measurements rows in
// each, and the fitted global experiment over them, stored once on each.
struct Stored {
  QTemporaryDir dir;
  nv::TAliasFile aliases{dir.filePath("user.conf"), dir.filePath("machine.conf")};
  std::unique_ptr<nv::TExperiment> experiment;
  nv::TSavedAnalysis saved[2];

  Stored() {
    for (const char* folder : {"a", "m"}) QDir().mkpath(dir.filePath(folder));
    nv::TServerAddress server = nvtest::PgTestServer::Instance().NewDatabase();
    const auto schema = [&server](const char* name) {
      server.schema = QLatin1String(name);
      return server.Text();
    };
    aliases.SetAlias(kAnalyses[0], dir.filePath("a"));
    aliases.SetAlias(kMeasurements[0], dir.filePath("m"));
    aliases.SetAlias(kAnalyses[1], schema("analyses"));
    aliases.SetAlias(kMeasurements[1], schema("measurements"));
    std::mt19937 random(20061);
    std::vector<std::pair<std::string, std::string>> curves;
    for (int k = 1; k <= kDataSets; ++k)
      curves.emplace_back(nvbench::Counts(random, 0.2 + 0.6 * k / kDataSets, false, kChannels, kStep),
                          nvbench::Counts(random, 0, true, kChannels, kStep));
    for (int engine = 0; engine < 2; ++engine) {
      nv::CreateAnalysisDatabase(aliases.Path(kAnalyses[engine]));
      nv::CreateMeasurementsDatabase(aliases.Path(kMeasurements[engine]));
      nv::TDatabase m;
      m.SetDirectory(aliases.Path(kMeasurements[engine]));
      m.Open();
      nv::TTransaction t(m);
      for (int k = 1; k <= kDataSets; ++k) {
        m.Execute(
            "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, "
            "IsBackground, IsMultiExcitation, TimeStep, Dimension) VALUES (?, ?, 0, 1, 0, 0, 0, ?, 2)",
            {k, QString("set %1").arg(k), kStep});
        for (int o = 0; o < 2; ++o) {
          m.Execute(
              "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) "
              "VALUES (?, 'f.phd', ?, 'Not Polarized', ?, ?)",
              {2 * k + o, o == 0 ? "Sample" : "Scatter", kChannels,
               QString::fromStdString(o == 0 ? curves[k - 1].first : curves[k - 1].second)});
          m.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)", {k, 2 * k + o});
        }
      }
      t.Commit();
    }

    experiment = std::make_unique<nv::TExperiment>();
    nv::TExperiment& e = *experiment;
    e.Name = "Global series";
    e.MeasureAlias = "Measurements";
    e.SetCriterion("Quadra");
    std::vector<nv::TTheoreticalModel*> models;
    for (int k = 1; k <= kDataSets; ++k) {
      nvtest::TMeasuredSet set;
      set.id = k;
      set.name = "set " + std::to_string(k);
      set.channels = kChannels;
      set.timeStep = kStep;
      set.curves = {{nvtest::TCurveGroup::Sample, 2 * k, curves[k - 1].first},
                    {nvtest::TCurveGroup::Response, 2 * k + 1, curves[k - 1].second}};
      nv::TTheoreticalModel* model = nvtest::AddModelOver(e, "M_set " + std::to_string(k), "Exponential",
                                                          nvtest::AddMeasuredDataSet(e, set));
      nvtest::StartTwoExponentials(model);
      models.push_back(model);
    }
    nvtest::LinkAcross(e, models, {"tau1", "tau2"});
    e.RunAnalysis();
  }
};

// Loads the plug-ins, makes the data once and points a module at it.
struct TRig {
  nv::TDllLoader loader{nv::LibFolder(), nullptr};
  TBenchHost host;
  nv::TExperimDBModule module;
  TRig() {
    nv::SetProgramLoader(&loader);
    module.ExperimDatabase.SetAliasFile(Data().aliases);
    module.MeasurementsDatabase.SetAliasFile(Data().aliases);
  }
  // Points the module and the experiment at one engine's databases.
  void Use(int engine) {
    module.ReadAnalysisAlias = [engine] { return kAnalyses[engine]; };
    Data().experiment->MeasureAlias = kMeasurements[engine].toStdString();
  }
  ~TRig() { nv::SetProgramLoader(nullptr); }
  static Stored& Data() {
    static Stored stored;
    return stored;
  }
};

TRig& Rig() {
  static TRig rig;
  return rig;
}

// The experiment's stored analysis, dated as a save dates it.
nv::TStoredAnalysis Dated(nv::TExperiment& experiment) {
  nv::TStoredAnalysis stored = experiment.Stored();
  stored.date = "2006-03-14";
  return stored;
}

// Save over the stored analysis: the experiment's stored analysis, then one
// transaction that replaces every row of the analysis.
void BM_SaveGlobalAnalysis(benchmark::State& state) {
  const int engine = static_cast<int>(state.range(0));
  TRig& rig = Rig();
  rig.Use(engine);
  Stored& data = TRig::Data();
  nv::TSavedAnalysis& saved = data.saved[engine];
  nv::TAnalysisTarget target{kAnalyses[engine], 0, std::nullopt};
  saved = rig.module.SaveAnalysis(target, Dated(*data.experiment));
  double stored = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const nv::TStoredAnalysis analysis = Dated(*data.experiment);
    stored += Seconds(start);
    target.analysisId = saved.analysisId;
    target.expected = saved.fingerprint;
    saved = rig.module.SaveAnalysis(target, analysis);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["stored_ms"] = 1000 * stored / runs;
  state.counters["data_sets"] = kDataSets;
  state.SetLabel(engine == 0 ? "SQLite" : "server");
}
BENCHMARK(BM_SaveGlobalAnalysis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Reopening: the analysis read with its measurements, then a new experiment from it.
void BM_ReopenGlobalAnalysis(benchmark::State& state) {
  const int engine = static_cast<int>(state.range(0));
  TRig& rig = Rig();
  rig.Use(engine);
  Stored& data = TRig::Data();
  nv::TSavedAnalysis& saved = data.saved[engine];
  if (saved.analysisId == 0)
    saved = rig.module.SaveAnalysis({kAnalyses[engine], 0, std::nullopt}, Dated(*data.experiment));
  double read = 0, cpu = 0;
  for (auto _ : state) {
    const double cpuStart = nvbench::CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    if (!rig.module.OpenTables()) state.SkipWithError("the tables do not open");
    std::uint64_t fingerprint = 0;
    nv::TStoredAnalysis analysis = nv::ReadStoredExperiment(rig.module, saved.analysisId, {}, fingerprint);
    rig.module.CloseTables();
    read += Seconds(start);
    {
      nv::TExperiment reopened;
      reopened.Load(std::move(analysis));
      benchmark::DoNotOptimize(reopened.DataSetsCount());
      cpu += nvbench::CpuSeconds() - cpuStart;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["read_ms"] = 1000 * read / runs;
  // The program's CPU time of the reopening (the server's own work is not in it).
  state.counters["cpu_ms"] = 1000 * cpu / runs;
  state.counters["data_sets"] = kDataSets;
  state.SetLabel(engine == 0 ? "SQLite" : "server");
}
BENCHMARK(BM_ReopenGlobalAnalysis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a window's Save button costs after each command: whether the fitted
// experiment holds anything not stored (its persistence node's digest).
void BM_UnsavedResultsCheck(benchmark::State& state) {
  Stored& data = TRig::Data();
  Rig();
  data.experiment->MarkStored();
  for (auto _ : state) benchmark::DoNotOptimize(data.experiment->HasUnsavedResults());
  state.counters["data_sets"] = kDataSets;
}
BENCHMARK(BM_UnsavedResultsCheck)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
