// The open-experiment dialog over 10000 stored analyses: the time to open it
// (table opened, first name copied) and the time of one keystroke in the name
// edit (one case-insensitive prefix locate). Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>

#include "analysisdb/newanalysisdb.h"
#include "corvina/exosdlg.h"
#include "corvina/experimmodule.h"
#include "platform/aliasfile.h"
#include "platform/database.h"

namespace {

constexpr int kAnalyses = 10000;

// The analysis database behind "Analyses", made once for the run.
struct Stored {
  QTemporaryDir dir;
  nv::TAliasFile aliases{dir.filePath("user.conf"), dir.filePath("machine.conf")};

  Stored() {
    QDir().mkpath(dir.filePath("a"));
    aliases.SetAlias("Analyses", dir.filePath("a"));
    nv::CreateAnalysisDatabase(dir.filePath("a"));
    nv::TDatabase db;
    db.SetDirectory(dir.filePath("a"));
    db.Open();
    nv::TTransaction t(db);
    for (int k = 1; k <= kAnalyses; ++k)
      db.Execute("INSERT INTO Analysis (Name, CDBAlias) VALUES (?, 'Measurements')",
                 {QString("Decay series %1").arg(k, 5, 10, QChar('0'))});
    t.Commit();
  }
  void Point(nv::TExperimDBModule& module) {
    module.ExperimDatabase.SetAliasFile(aliases);
    module.ReadAnalysisAlias = [] { return QStringLiteral("Analyses"); };
  }
};

Stored& Data() {
  static Stored stored;
  return stored;
}

void BM_OpenDialog(benchmark::State& state) {
  nv::TExperimDBModule module;
  Data().Point(module);
  for (auto _ : state) {
    nv::TDBOpenSaveDlg dialog(module);
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.NameEdit->text());
    dialog.reject();
  }
}
BENCHMARK(BM_OpenDialog)->Unit(benchmark::kMillisecond);

// Types "decay series 09876" letter by letter; one iteration is one keystroke.
void BM_TypePrefixKeystroke(benchmark::State& state) {
  nv::TExperimDBModule module;
  Data().Point(module);
  nv::TDBOpenSaveDlg dialog(module);
  dialog.show();
  QApplication::processEvents();
  const QString name = "decay series 09876";
  int typed = 0;
  for (auto _ : state) {
    typed = typed % name.size() + 1;
    dialog.NameEdit->setText(name.left(typed));
  }
  dialog.reject();
}
BENCHMARK(BM_TypePrefixKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
