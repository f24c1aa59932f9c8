// Reading a stored global anisotropy analysis of 100 data sets of 4096 channels
// with its measurements, as the main program opens one, and the share of that
// time the residual autocorrelations take (four curves a data set).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedcurves.h"
#include "corvina/experimmodule.h"
#include "corvina/storedanalysisload.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "syslib/curvememo.h"
#include "syslib/numtext.h"

namespace {

constexpr int kDataSets = 100;
constexpr int kChannels = 4096;

// Produces a damped sine as 4096 numbers, each followed by a space. The phase shifts the start:
// Curve(1, 1) begins near 0.84, while phase 0 begins at 0.
std::string Curve(double scale, int phase) {
  std::string text;
  for (int i = 0; i < kChannels; ++i)
    text += nv::FloatToStrWithPoint(scale * std::sin(0.37 * i + phase) * std::exp(-i / 900.0)) + " ";
  return text;
}

// Both databases behind aliases, made once for the run.
struct Stored {
  QTemporaryDir dir;
  // The initialiser uses dir, so dir must stay declared above it.
  nv::TAliasFile aliases{dir.filePath("user.conf"), dir.filePath("machine.conf")};
  qlonglong analysisId = 0;

  Stored() {
    // The two folders are made first, since the aliases and both databases are then placed in
    // them.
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
      // The inner block ends this transaction before the analysis database is filled. It holds 100
      // data sets with four observations each.
      nv::TTransaction t(m);
      for (int k = 1; k <= kDataSets; ++k) {
        // The ID is set explicitly to k because the analysis rows written later refer to the same
        // data sets by that number.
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
          // Room for ten IDs per data set keeps them unique with o from 0 to 3: data set 7 owns 70
          // to 73.
          const int id = k * 10 + o;
          m.Execute(
              "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) "
              "VALUES (?, 'f.phd', ?, ?, ?, ?)",
              {id, kinds[o][0], kinds[o][1], kChannels, QString::fromStdString(Curve(1000, o))});
          // This row ties the observation to its data set; neither of the two rows names the
          // other.
          m.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)", {k, id});
        }
      }
      t.Commit();
    }

    nv::TDatabase a;
    a.SetDirectory(dir.filePath("a"));
    a.Open();
    nv::TTransaction t(a);
    // The CDBAlias text has to equal the alias set above, as it is the link from the analysis to
    // its measurements.
    a.Execute("INSERT INTO Analysis (Name, CDBAlias) VALUES ('Global anisotropy', 'Measurements')");
    // The highest ID is the row just inserted, since nothing else writes to this new database. The
    // object and model IDs are found the same way.
    analysisId = a.ExecuteScalar("SELECT max(AnalysisID) FROM Analysis").toLongLong();
    a.Execute("INSERT INTO ExpObjects (AnalysisID, Type) VALUES (?, 'Experiment')", {analysisId});
    const qlonglong object = a.ExecuteScalar("SELECT max(ObjectID) FROM ExpObjects").toLongLong();
    a.Execute("INSERT INTO ExpObjProps (ObjectID, Name, Value) VALUES (?, 'AnalysisType', 'Anisotropy')",
              {object});
    a.Execute("INSERT INTO Models (Name, Type, Class) VALUES ('fit', 'Anisotropy', 'Estimation Model')");
    const qlonglong model = a.ExecuteScalar("SELECT max(ModelID) FROM Models").toLongLong();
    // Both texts are formatted once and bound to all 100 rows, which saves repeating the costly
    // number formatting.
    const QString theory = QString::fromStdString(Curve(5000, 0));
    const QString residuals = QString::fromStdString(Curve(1, 1));
    // All rows share one model and one analysis, and the names match those in the measurement
    // database. The residual text fills four columns: parallel, perpendicular, total and
    // anisotropy. The analysis range runs from channel 0 to 4095, with the criterion starting at
    // 10.
    for (int k = 1; k <= kDataSets; ++k)
      a.Execute(
          "INSERT INTO ExpDSMod (DataSetID, ModelID, AnalysisID, DSName, DataSetType, Binning, "
          "StartAnalysisAt, EndAnalysisAt, StartConvolutionAt, StartCriterionAt, ParTheorData, "
          "ParResiduals, PerpTheorData, PerpResiduals, TotalResiduals, AnisResiduals) VALUES "
          "(?, ?, ?, ?, 'Experimental', 1, 0, ?, 0, 10, ?, ?, ?, ?, ?, ?)",
          {k, model, analysisId, QString("set %1").arg(k), kChannels - 1, theory, residuals, theory,
           residuals, residuals, residuals});
    t.Commit();
  }
};

// Built on the first call, so creating the databases stays outside the timed loop.
Stored& Data() {
  static Stored stored;
  return stored;
}

void BM_LoadGlobalAnisotropyAnalysis(benchmark::State& state) {
  Stored& data = Data();
  nv::TExperimDBModule module;
  // Both databases get the alias file, and the module gets its analysis alias, before OpenTables
  // has to resolve them.
  module.ExperimDatabase.SetAliasFile(data.aliases);
  module.MeasurementsDatabase.SetAliasFile(data.aliases);
  module.ReadAnalysisAlias = [] { return QStringLiteral("Analyses"); };
  for (auto _ : state) {
    if (!module.OpenTables()) state.SkipWithError("the tables do not open");
    std::uint64_t fingerprint = 0;
    const nv::TStoredAnalysis analysis = nv::ReadStoredExperiment(module, data.analysisId, {}, fingerprint);
    // Closing here makes the next pass open the tables again, so opening and closing are part of
    // each measured load.
    module.CloseTables();
    benchmark::DoNotOptimize(analysis.dataSets.size());
  }
  // The autocorrelations of one load, timed on their own.
  const std::vector<double> residuals = nv::ReadCurveMemo(Curve(1, 1));
  // This part runs after the state loop has ended, so it does not add to the benchmark's own time.
  const auto start = std::chrono::steady_clock::now();
  // Four curves for each of 100 data sets make 400 calls, all on the same residuals. The bounds 10
  // and 4095 repeat the criterion start and analysis end stored in the rows.
  for (int k = 0; k < 4 * kDataSets; ++k)
    benchmark::DoNotOptimize(nv::StoredResidualAutocorrelation(residuals, 0, 10, kChannels - 1, true));
  const double autocorrelation =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["autocorrelation_s"] = autocorrelation;
  // kIsRate divides the iterations by the measured time and kInvert turns the result over, giving
  // seconds per load: 3 iterations in 6 s are 0.5 per second, shown as 2 s. That makes it
  // comparable with autocorrelation_s, which covers one load.
  state.counters["load_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Three fixed iterations bound the run time, as each one reads the full analysis with its
// measurements.
BENCHMARK(BM_LoadGlobalAnisotropyAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Only the core application object is created, so this program needs no display platform, but it
  // cannot create widgets either.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
