// Finish of the add-data-set wizard for an N-column "Data" file of 500 columns
// and 4096 rows: 500 data sets and 500 observations in one transaction. The
// peak memory of the process is reported as peak_MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QCheckBox>
#include <QRadioButton>
#include <memory>

#include "halyard/dbdswizardform.h"
#include "halyard/dbmodule.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace {

constexpr int kColumns = 500;
constexpr int kRows = 4096;

// The peak resident size of the whole process so far, which Linux gives in kilobytes. It never
// falls, so it also covers the set-up and earlier runs.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes values from 1000 to 5999, so each takes four digits and a separator: a row is 2500 bytes
// and the file about 10 MB. Row 1, column 2 holds 1000 + 7 + 2 = 1009.
void WriteColumns(const QString& path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  QByteArray line;
  for (int r = 0; r < kRows; ++r) {
    line.clear();
    for (int c = 0; c < kColumns; ++c) {
      line += QByteArray::number(1000 + (r * 7 + c) % 5000);
      line += c + 1 < kColumns ? ' ' : '\n';
    }
    f.write(line);
  }
}

void BM_FinishNColumn(benchmark::State& state) {
  QTemporaryDir dir;
  nv::CreateMeasurementsDatabase(dir.path());
  nv::halyard::TDBModule module;
  module.SendChangeMessage = [] {};
  module.CurrentDatabase->SetDirectory(dir.path());
  module.OpenTables();
  nv::halyard::TDBDSWizardForm wizard(module);
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new name for each run, because the files of earlier runs stay in the folder.
    const QString name = QStringLiteral("columns%1.txt").arg(run++);
    WriteColumns(dir.path() + QLatin1Char('/') + name);
    wizard.SetWizardMode();
    wizard.show();
    wizard.FormActivate();
    wizard.SetDirectory(dir.path());
    // Qt's setChecked does not emit clicked, so the click handlers are called by hand after each
    // button is set.
    wizard.NColumnDataCheckBox->setChecked(true);
    wizard.NColumnClick();
    wizard.UniformFilesTypeRadioButton->setChecked(true);
    wizard.FileTypeClick();
    // Sets the selection of every item, so that only this run's file is dropped into the list, not
    // those of earlier runs.
    for (int i = 0; i < wizard.FilesListBox->count(); ++i)
      wizard.FilesListBox->item(i)->setSelected(wizard.FilesListBox->item(i)->text() == name);
    wizard.DropSelectedFiles(wizard.SMainListBox);
    nv::TDataSet* d = module.DataSets;
    d->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Bench"));
    d->FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(0.05);
    d->FieldByName(QStringLiteral("Dimension"))->SetAsInteger(2);
    d->FieldByName(QStringLiteral("ParDarkNoise"))->SetAsFloat(0);
    d->FieldByName(QStringLiteral("ParTUBackground"))->SetAsFloat(0);
    wizard.MainPageControl->setCurrentIndex(nv::halyard::TDBDSWizardForm::pgParameters);
    // The database is kept between runs: the count is 0 before the first and 500 before the
    // second, so the check uses the difference.
    const int before =
        module.CurrentDatabase->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM DataSets")).toInt();
    state.ResumeTiming();
    // The only timed step: Next on the parameters page, which has to write all the column data
    // sets.
    wizard.NextClick();
    state.PauseTiming();
    const int after =
        module.CurrentDatabase->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM DataSets")).toInt();
    state.ResumeTiming();
    if (after - before != kColumns) {
      // SkipWithError only records the failure, so the break is needed to leave the loop.
      state.SkipWithError("the column data sets were not written");
      break;
    }
  }
  state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024.0;
}
BENCHMARK(BM_FinishNColumn)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // A platform chosen by the user is kept. The variable has to be set before QApplication reads
  // it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
