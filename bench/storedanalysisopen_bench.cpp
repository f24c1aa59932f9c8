// Opening a stored global anisotropy analysis of 100 data sets of 4096 channels
// in an experiment window (under Xvfb, or offscreen unless QT_QPA_PLATFORM says
// otherwise), through the plug-in libraries of <build>/Lib.
//
// "total_ms" is one TExperimentWindow::LoadStoredAnalysis into a new window
// that is on screen, until the window has painted what it shows (wall time;
// "total_cpu_ms" the process CPU time of the same); its parts, timed apart on
// the same analysis: "load_ms" the reading of the stored analysis with its
// measurements (OpenTables, ReadStoredExperiment, CloseTables),
// "experiment_ms" and "experiment_cpu_ms" TExperiment::Load of the stored
// analysis, "refresh_ms" the rest of the open (the first RefreshAllViews with
// the status passes and the stored values); "again_ms" a second
// RefreshAllViews of the opened window, for comparison. "peak_MB" is the peak
// resident memory of the process while the window opens (the peak started
// afresh before), "before_MB" the resident memory before (libraries, the
// benchmark's databases).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "bench/benchmeasure.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "corvina/startup.h"
#include "corvina/storedanalysisload.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace {

constexpr int kDataSets = 100;
constexpr int kChannels = 4096;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Curve(double scale, int phase) {
  std::string text;
  for (int i = 0; i < kChannels; ++i)
    text += nv::FloatToStrWithPoint(
                std::fabs(scale * std::exp(-i / 900.0) * (1 + 0.1 * std::sin(0.37 * i + phase)))) +
            " ";
  return text;
}

// The node the real anisotropy model saves when it fits kDataSets polarised
// data sets: its property lines and its parameters, as the tables hold them.
void SaveModel(nv::TDBInfoNode& node) {
  nv::TExperiment e;
  e.SetCriterion("Quadra");
  e.SetAnalysisType(2);
  nv::TTheoreticalModel* model = e.AddModel("fit", "Anisotropy");
  model->SetFluorParametersEnabled(true);
  model->SetAnisParametersEnabled(true);
  model->SetAnisotropyAnalysis(true);
  for (int k = 0; k < kDataSets; ++k) {
    auto* d = new nv::TFluorDataSet;
    d->Name = "set " + std::to_string(k + 1);
    d->SetPolarization(true);
    d->SetConvolution(true);
    d->SetPointsCount(kChannels);
    d->SetEndAnalysisChannel(kChannels - 1);
    e.AddDataSet(d);
    model->AddDataSet(d);
  }
  model->SaveToDataBase(&node);
}

int Flag(const QString& text) { return text == "1" || text == "True" ? 1 : 0; }
std::string Key(const std::string& line) { return line.substr(0, line.find('=')); }
QString Value(const std::string& line) {
  const auto eq = line.find('=');
  return QString::fromStdString(eq == std::string::npos ? std::string() : line.substr(eq + 1));
}

// Both databases behind aliases, made once for the run: the measurements rows
// 1..100 and the analysis of one anisotropy model over the 100 data sets,
// stored up to date (the load brings the members up to date).
struct Stored {
  QTemporaryDir dir;
  nv::TAliasFile aliases{dir.filePath("user.conf"), dir.filePath("machine.conf")};
  int analysisId = 0;

  Stored() {
    QDir().mkpath(dir.filePath("a"));
    QDir().mkpath(dir.filePath("m"));
    aliases.SetAlias("Analyses", dir.filePath("a"));
    aliases.SetAlias("Measurements", dir.filePath("m"));
    nv::CreateAnalysisDatabase(dir.filePath("a"));
    nv::CreateMeasurementsDatabase(dir.filePath("m"));

    nv::TDatabase m;
    m.SetDirectory(dir.filePath("m"));
    m.Open();
    {
      nv::TTransaction t(m);
      for (int k = 1; k <= kDataSets; ++k) {
        m.Execute(
            "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, "
            "IsBackground, IsMultiExcitation, TimeStep, GFactorSam, RefLifeTime, Dimension) VALUES "
            "(?, ?, 1, 1, 0, 0, 0, 0.0125, 1.04, 0, 2)",
            {k, QString("set %1").arg(k)});
        const char* kinds[][2] = {{"Sample", "Parallel"},
                                  {"Sample", "Perpendicular"},
                                  {"Scatter", "Parallel"},
                                  {"Scatter", "Perpendicular"}};
        for (int o = 0; o < 4; ++o) {
          const int id = k * 10 + o;
          m.Execute(
              "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) "
              "VALUES (?, 'f.phd', ?, ?, ?, ?)",
              {id, kinds[o][0], kinds[o][1], kChannels, QString::fromStdString(Curve(1000, o))});
          m.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)", {k, id});
        }
      }
      t.Commit();
    }

    nv::TDBInfoNode saved;
    SaveModel(saved);
    nv::TDatabase a;
    a.SetDirectory(dir.filePath("a"));
    a.Open();
    nv::TTransaction t(a);
    a.Execute("INSERT INTO Analysis (Name, CDBAlias) VALUES ('Global anisotropy', 'Measurements')");
    analysisId = a.ExecuteScalar("SELECT max(AnalysisID) FROM Analysis").toInt();
    a.Execute("INSERT INTO ExpObjects (AnalysisID, Type) VALUES (?, 'Experiment')", {analysisId});
    const qlonglong object = a.ExecuteScalar("SELECT max(ObjectID) FROM ExpObjects").toLongLong();
    for (const char* line : {"AnalysisType=Anisotropy", "CIAnalysis=False", "Modified=False"})
      a.Execute("INSERT INTO ExpObjProps (ObjectID, Name, Value) VALUES (?, ?, ?)",
                {object, QString::fromStdString(Key(line)), Value(line)});
    // The target criterion with its stored values.
    a.Execute("INSERT INTO ExpObjects (AnalysisID, Link, Type) VALUES (?, ?, 'Criterion')",
              {analysisId, object});
    const qlonglong criterion = a.ExecuteScalar("SELECT max(ObjectID) FROM ExpObjects").toLongLong();
    for (const char* line : {"Modified=False", "CIProbability=0.67", "Quadra=1.1", "QuadraParallel=1.2",
                             "QuadraPerpendicular=0.9", "Type=Quadra"})
      a.Execute("INSERT INTO ExpObjProps (ObjectID, Name, Value) VALUES (?, ?, ?)",
                {criterion, QString::fromStdString(Key(line)), Value(line)});
    a.Execute("INSERT INTO Models (Name, Type, Class) VALUES ('fit', 'Anisotropy', 'Estimation Model')");
    const qlonglong model = a.ExecuteScalar("SELECT max(ModelID) FROM Models").toLongLong();
    for (const std::string& line : saved.Fields)
      a.Execute("INSERT INTO OwnModPars (ModelID, Name, Value) VALUES (?, ?, ?)",
                {model, QString::fromStdString(Key(line)), Value(line)});
    const nv::TDBInfoNode& parameters = *saved.SubNode(1);
    for (int i = 0; i < parameters.GetSubNodesCount(); ++i) {
      const nv::TDBInfoNode& p = *parameters.SubNode(i);
      const auto field = [&p](const char* key) { return QString::fromStdString(p.Values(key)); };
      a.Execute(
          "INSERT INTO ModParams (ModelID, Name, Value, Fixed, Minimum, Maximum, CILeft, CIRight, "
          "CIAnalysis, "
          "Type, Modified) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
          {model, field("Name"), field("Value").toDouble(), Flag(field("Fixed")), field("LeftMargin"),
           field("RightMargin"), field("LeftDeviation"), field("RightDeviation"),
           Flag(field("NeedsCIAnalysis")), field("AnalysisType")});
    }
    const QString theory = QString::fromStdString(Curve(5000, 0));
    const QString residuals = QString::fromStdString(Curve(1, 1));
    for (int k = 1; k <= kDataSets; ++k) {
      a.Execute(
          "INSERT INTO ExpDSMod (DataSetID, ModelID, AnalysisID, DSName, DataSetType, Binning, "
          "StartAnalysisAt, EndAnalysisAt, StartConvolutionAt, StartCriterionAt, CompoundShift, GFactorSam, "
          "GFactorScat, ParBMFactor, PerpBMFactor, ParShift, PerpShift, ParDarkNoise, PerpDarkNoise, "
          "ParTUBackground, PerpTUBackground, ParIrfContrib, PerpIrfContrib, ParTheorData, ParResiduals, "
          "PerpTheorData, PerpResiduals, TotalResiduals, AnisResiduals) VALUES "
          "(?, ?, ?, ?, 'Experimental', 1, 0, ?, 0, 10, 0, 1.04, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, ?, ?, ?, "
          "?, "
          "?, ?)",
          {k, model, analysisId, QString("set %1").arg(k), kChannels - 1, theory, residuals, theory,
           residuals, residuals, residuals});
      const qlonglong row = a.ExecuteScalar("SELECT max(ID) FROM ExpDSMod").toLongLong();
      a.Execute("INSERT INTO Criterion (ExpDSModID, Name, Type) VALUES (?, 'Quadra', 'Text')", {row});
      const qlonglong values = a.ExecuteScalar("SELECT max(CriteriaID) FROM Criterion").toLongLong();
      for (const char* component : {"Total", "Par", "Perp"})
        a.Execute(
            "INSERT INTO CriteriaProps (CriteriaID, Name, Value, Type) VALUES (?, ?, '1.1', ?)",
            {values, QString("Quadra") + (component == std::string("Total") ? "" : component), component});
    }
    t.Commit();
  }
};

Stored& Data() {
  static Stored stored;
  return stored;
}

// The host of the run: events are processed as the program does, but a box is
// not shown: its text is kept, so that a failed open ends the run with its
// message instead of waiting for a click.
class TBenchHost : public nv::THostServices {
 public:
  TBenchHost() { nv::SetHost(this); }
  ~TBenchHost() override { nv::SetHost(nullptr); }
  int ShowBox(const nv::TBoxRequest& request) override {
    boxes.push_back(request.text);
    return nv::mrOk;
  }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  void ShowHelp(const std::string&, int) override {}
  std::string ApplicationTitle() const override { return "storedanalysisopen_bench"; }
  std::vector<std::string> boxes;
};

void BM_OpenStoredAnalysis(benchmark::State& state) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::SetProgramLoader(&loader);
  {
    TBenchHost host;
    Stored& data = Data();
    nv::TExperimDBModule module;
    module.ExperimDatabase.SetAliasFile(data.aliases);
    module.MeasurementsDatabase.SetAliasFile(data.aliases);
    module.ReadAnalysisAlias = [] { return QStringLiteral("Analyses"); };
    nv::SetExperimDBModule(&module);
    double total = 0, totalCpu = 0, load = 0, experiment = 0, experimentCpu = 0, again = 0;
    double peak = 0, before = 0;
    for (auto _ : state) {
      {
        nv::TExperimentWindow window(1);
        window.resize(1200, 760);
        window.show();
        QCoreApplication::processEvents();
        before = std::max(before, nvbench::ResidentMegabytes());
        nvbench::ResetPeakMemory();
        auto start = std::chrono::steady_clock::now();
        const double cpu = nvbench::CpuSeconds();
        window.LoadStoredAnalysis({QString(), data.analysisId});
        QCoreApplication::processEvents();
        totalCpu += nvbench::CpuSeconds() - cpu;
        total += Seconds(start);
        peak = std::max(peak, nvbench::PeakMegabytes());
        if (!host.boxes.empty()) {
          state.SkipWithError(host.boxes.front().c_str());
          break;
        }
        start = std::chrono::steady_clock::now();
        window.RefreshAllViews();
        again += Seconds(start);
      }
      auto start = std::chrono::steady_clock::now();
      if (!module.OpenTables()) state.SkipWithError("the tables do not open");
      std::uint64_t fingerprint = 0;
      nv::TStoredAnalysis stored = nv::ReadStoredExperiment(module, data.analysisId, {}, fingerprint);
      module.CloseTables();
      load += Seconds(start);
      nv::TExperiment fresh;
      start = std::chrono::steady_clock::now();
      const double cpu = nvbench::CpuSeconds();
      fresh.Load(std::move(stored));
      experimentCpu += nvbench::CpuSeconds() - cpu;
      experiment += Seconds(start);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["total_ms"] = 1000 * total / runs;
    state.counters["total_cpu_ms"] = 1000 * totalCpu / runs;
    state.counters["load_ms"] = 1000 * load / runs;
    state.counters["experiment_ms"] = 1000 * experiment / runs;
    state.counters["experiment_cpu_ms"] = 1000 * experimentCpu / runs;
    state.counters["refresh_ms"] = 1000 * (total - load - experiment) / runs;
    state.counters["again_ms"] = 1000 * again / runs;
    state.counters["peak_MB"] = peak;
    state.counters["before_MB"] = before;
    nv::SetExperimDBModule(nullptr);
  }
  nv::SetProgramLoader(nullptr);
}
BENCHMARK(BM_OpenStoredAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The heap as Corvina sets it at start.
  nv::KeepFreedMemoryForCurves();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
