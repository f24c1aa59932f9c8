// The multi-data-set import for a file of 200 names and 4096 channel rows:
// loading and checking the file, then Finish (200 data sets, 200 observations).
// The peak memory of the process is reported as peak_MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <string>

#include "halyard/dbmodule.h"
#include "measurementdb/measurementschema.h"
#include "halyard/ndswizard.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace {

constexpr int kNames = 200;
constexpr int kRows = 4096;

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Builds the whole text in memory and writes it at once: a format line, the names D1000 to D1199,
// one temperature each, a Type row without values, then the channel rows. The file is closed when
// f goes out of scope, before the wizard reads it.
void WriteFile(const QString& path) {
  std::string text = "Norv_IC_1.0\nDataset name";
  for (int c = 0; c < kNames; ++c) text += "\tD" + std::to_string(1000 + c);
  text += "\nTemperature";
  for (int c = 0; c < kNames; ++c) text += "\t" + std::to_string(20 + c % 10);
  text += "\nType\nData:\n";
  for (int r = 0; r < kRows; ++r) {
    text += std::to_string(r) + ".5";
    // Counts stay below 7000 and differ between neighbouring columns: row 600 starts with 7800 %
    // 7000 = 800, then 801.
    for (int c = 0; c < kNames; ++c) text += "\t" + std::to_string((r * 13 + c) % 7000);
    text += "\n";
  }
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text.data(), static_cast<qint64>(text.size()));
}

void BM_ImportNDS(benchmark::State& state) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir(QStringLiteral("db"));
  nv::CreateMeasurementsDatabase(dir.path() + QStringLiteral("/db"));
  WriteFile(dir.path() + QStringLiteral("/file.txt"));
  nv::halyard::TDBModule module;
  module.SendChangeMessage = [] {};
  module.CurrentDatabase->SetDirectory(dir.path() + QStringLiteral("/db"));
  module.OpenTables();
  for (auto _ : state) {
    nv::halyard::TFormNDSWizard wizard(module);
    wizard.show();
    wizard.FormActivate();
    // The directory comes first, since the file is then selected by its bare name.
    wizard.SetDirectory(dir.path());
    wizard.SelectFile(QStringLiteral("file.txt"));  // loads and checks the file
    wizard.MainPageControl->setCurrentIndex(nv::halyard::TFormNDSWizard::pgFiles);
    wizard.NextClick();
    nv::TDataSet* d = module.DataSets;
    d->FieldByName(QStringLiteral("Dimension"))->SetAsInteger(2);
    wizard.MainPageControl->setCurrentIndex(nv::halyard::TFormNDSWizard::pgParameters);
    wizard.NextClick();
    state.PauseTiming();
    const int n =
        module.CurrentDatabase->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM DataSets")).toInt();
    state.ResumeTiming();
    // Each import adds 200 rows to the same database, so the count is 200 after the first and 400
    // after the second. Hence the test for a multiple, and a separate one for zero, because 0 %
    // 200 is 0 too.
    if (n % kNames != 0 || n == 0) {
      state.SkipWithError("the data sets were not written");
      break;
    }
  }
  // The peak covers the process from its start, including the building of the file text.
  state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024.0;
}
BENCHMARK(BM_ImportNDS)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Keeps a platform already chosen in the environment. It must come before QApplication, which
  // reads the variable when constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
