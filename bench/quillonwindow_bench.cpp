// The templates program's main window over a table of 10000 templates: opening
// the table, and one row change to a template of 100 models (re-parsed, the
// views refilled).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "analysisdb/newanalysisdb.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "quillon/quillonprogram.h"
#include "quillon/templateviewform.h"

namespace {

constexpr int kTemplates = 10000;

// Collects the model blocks and the structure list side by side, then joins them. Model names
// count from 1 but structure entries from 0: two models give "Model 1" and "Model 2" with
// Structure{0;1;}.
QString TemplateOf(int models) {
  QString text = QStringLiteral("Groups{amps;}Models{");
  QString structure;
  for (int i = 0; i < models; ++i) {
    text +=
        QStringLiteral(
            "Exponential{Model %1;Submodels{}Properties{FluorExponentsCount>2;Fluor IG type>None;}Parameters{"
            "Shift{Fluorescence;-10;10;0.5;0;-1;}a1{Fluorescence;0;1;0.5;0;0;}tau1{Fluorescence;0;100;2.5;0;-"
            "1;}"
            "a2{Fluorescence;0;1;0.5;0;-1;}tau2{Fluorescence;0;100;7.5;1;-1;}}}")
            .arg(i + 1);
    structure += QStringLiteral("%1;").arg(i);
  }
  return text + "}Structure{" + structure + "}";
}

// The directory is the first member, so it outlives the alias file object and is removed last.
struct Rig {
  QTemporaryDir dir;
  std::unique_ptr<nv::TAliasFile> aliases;
  Rig() {
    // Both registry roots are redirected before the first key is written, so the benchmark leaves
    // the real settings of the user and machine alone.
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, dir.filePath(QStringLiteral("user")));
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, dir.filePath(QStringLiteral("machine")));
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey);
    // The name written here must be the alias set below, since that alias is what leads to the
    // database folder.
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::quillon::kQuillonProgramKey,
                       nv::quillon::kCurrentAnalysisAliasValue, QStringLiteral("Bench"));
    const QString folder = dir.filePath(QStringLiteral("db"));
    QDir().mkpath(folder);
    nv::CreateAnalysisDatabase(folder);
    aliases = std::make_unique<nv::TAliasFile>(dir.filePath(QStringLiteral("aliases.conf")), QString());
    aliases->SetAlias(QStringLiteral("Bench"), folder);
    nv::TDatabase db;
    db.SetDirectory(folder);
    db.Open();
    // A single transaction spares a commit for each of the 10000 inserts.
    nv::TTransaction t(db);
    // The small text is built once and shared by 9999 rows; only the last row, i = 9999, gets the
    // template of 100 models.
    const QString small = TemplateOf(2);
    for (int i = 0; i < kTemplates; ++i)
      db.Execute(
          QStringLiteral("INSERT INTO Templates (Name, Type, Template, Description) VALUES (?, ?, ?, ?)"),
          {QStringLiteral("Template %1").arg(i), QStringLiteral("Fluorescence"),
           i == kTemplates - 1 ? TemplateOf(100) : small, QStringLiteral("benchmark")});
    t.Commit();
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_OpenTemplatesTable(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    // The form is created and destroyed inside the loop, so both are timed along with opening the
    // table.
    nv::quillon::TTemplateViewForm form;
    // The alias file has to be set before the table is opened, because the database is reached by
    // alias.
    form.SetAliasFile(*rig.aliases);
    form.OpenTemplatesTable();
    benchmark::DoNotOptimize(form.tbTemplates->RecordCount());
  }
}
BENCHMARK(BM_OpenTemplatesTable)->Unit(benchmark::kMillisecond);

void BM_RowChangeTo100Models(benchmark::State& state) {
  Rig& rig = TheRig();
  nv::quillon::TTemplateViewForm form;
  form.SetAliasFile(*rig.aliases);
  form.OpenTemplatesTable();
  for (auto _ : state) {
    // This reaches the large template only while the table's order keeps the last inserted row at
    // the end.
    form.tbTemplates->Last();  // the template of 100 models
    state.PauseTiming();
    // Going back to the first row off the clock makes the next Last() a real row change; without
    // it the cursor would already be there.
    form.tbTemplates->First();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RowChangeTo100Models)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Used only when the environment names no platform, and set before QApplication is constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
