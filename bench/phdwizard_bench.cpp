// Finish of the PHD import wizard for one file of 64 curves of 65536 channels
// ("Original", one data set): 64 observations linked in one transaction. The
// peak memory of the process is reported as peak_MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

#include "halyard/cfdwizard.h"
#include "halyard/dbmodule.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace {

// Answers every box without showing it and keeps the last text for the report.
class TQuietHost : public nv::THostServices {
 public:
  // Returning the escape result at once keeps a message box from blocking the unattended run; the
  // stored text ends up in the error message of the benchmark.
  int ShowBox(const nv::TBoxRequest& request) override {
    last = request.text;
    return nv::BoxEscapeResult(request);
  }
  void ProcessMessages() override {}
  void ShowHelp(const std::string&, int) override {}
  std::string ApplicationTitle() const override { return "bench"; }
  std::string last;
};

constexpr int kCurves = 64;
constexpr int kChannels = 65536;

long PeakKilobytes() {
  // On Linux ru_maxrss is in kilobytes and is a high-water mark: it does not fall when memory is
  // freed, so building the input file counts too.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes the value lowest byte first, whatever the byte order of the machine: 65536 becomes the
// bytes 0, 0, 1, 0. The string must already reach at + 4, since operator[] does not grow it.
void PutInt(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PHD file (format 2.0) of one board with the given curves of counts.
std::string BuildFile(const std::vector<std::vector<uint32_t>>& curves) {
  // Only the headers are allocated here: 692 fixed bytes plus 172 per curve, 11700 for 64 curves.
  // The zero fill gives every field not written below the value 0, and the counts are appended
  // later.
  std::string b(328 + 208 + 156 + 172 * curves.size(), '\0');
  // The terminator is not copied; the zero fill behind the text ends it.
  const auto text = [&b](size_t at, const char* t) { std::memcpy(b.data() + at, t, std::strlen(t)); };
  text(0, "TCSPC Board 3");
  text(16, "2.0");
  text(52, "03/07/05 14:22:10");
  const size_t bin = 328;
  PutInt(b, bin + 0, static_cast<uint32_t>(curves.size()));
  PutInt(b, bin + 4, 32);
  PutInt(b, bin + 8, 4);
  PutInt(b, bin + 12, 1);
  PutInt(b, bin + 36, 5000);
  // The float goes in as its raw bit pattern, taken with memcpy because PutInt would otherwise
  // convert it to an integer.
  const float resolution = 0.016f;
  uint32_t bits;
  std::memcpy(&bits, &resolution, 4);
  PutInt(b, bin + 208 + 48, bits);
  // pos walks the curve headers, from 692 in steps of 172, while the counts grow at the end of the
  // buffer.
  size_t pos = bin + 208 + 156;
  for (const std::vector<uint32_t>& counts : curves) {
    PutInt(b, pos + 4, 1000);
    PutInt(b, pos + 36, 8);
    PutInt(b, pos + 96, static_cast<uint32_t>(counts.size()));
    PutInt(b, pos + 100, 5000);
    PutInt(b, pos + 120, 1200);
    // The current size is the offset at which this curve's counts will start, so it must be
    // recorded before the resize. With 64 curves of 65536 channels the first offset is 11700 and
    // the second 273844.
    PutInt(b, pos + 136, static_cast<uint32_t>(b.size()));
    const size_t at = b.size();
    b.resize(at + 4 * counts.size());
    for (size_t k = 0; k < counts.size(); ++k) PutInt(b, at + 4 * k, counts[k]);
    pos += 172;
  }
  return b;
}

void BM_FinishPHD(benchmark::State& state) {
  QTemporaryDir dir;
  nv::CreateMeasurementsDatabase(dir.path());
  {
    std::vector<std::vector<uint32_t>> curves(kCurves, std::vector<uint32_t>(kChannels));
    // The counts form a sawtooth below 9000 that is shifted by the curve number: channel 300 of
    // curve 1 holds 9301 % 9000 = 301.
    for (int c = 0; c < kCurves; ++c)
      for (int k = 0; k < kChannels; ++k)
        curves[static_cast<size_t>(c)][static_cast<size_t>(k)] = static_cast<uint32_t>((k * 31 + c) % 9000);
    const std::string bytes = BuildFile(curves);
    // The file object ends with this block, which flushes and closes the file before the wizard
    // reads it; the large buffers are released there as well.
    QFile f(dir.path() + QStringLiteral("/curves.phd"));
    f.open(QIODevice::WriteOnly);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  TQuietHost host;
  // The global host pointer refers to a local object, so it is reset after the loop, before that
  // object goes out of scope.
  nv::SetHost(&host);
  nv::halyard::TDBModule module;
  module.SendChangeMessage = [] {};
  module.CurrentDatabase->SetDirectory(dir.path());
  module.OpenTables();
  for (auto _ : state) {
    // Each iteration drives a fresh wizard up to its parameters page off the clock, so the timed
    // part is mainly NextClick. The wizard's destructor runs after the last ResumeTiming and is
    // therefore included.
    state.PauseTiming();
    nv::halyard::TCFDWizard wizard(module);
    wizard.SetWizardMode();
    wizard.show();
    wizard.FormActivate();
    wizard.SetDirectory(dir.path());
    // Every item is set explicitly, so anything else listed from the directory, which also holds
    // the database, is deselected.
    for (int i = 0; i < wizard.FilesListBox->count(); ++i)
      wizard.FilesListBox->item(i)->setSelected(wizard.FilesListBox->item(i)->text() ==
                                                QLatin1String("curves.phd"));
    wizard.DropSelectedFiles(wizard.SMainListBox);
    nv::TDataSet* d = module.DataSets;
    d->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Bench"));
    d->FieldByName(QStringLiteral("Dimension"))->SetAsInteger(2);
    d->FieldByName(QStringLiteral("ParDarkNoise"))->SetAsFloat(0);
    d->FieldByName(QStringLiteral("ParTUBackground"))->SetAsFloat(0);
    wizard.MainPageControl->setCurrentIndex(nv::halyard::TDBDSWizardForm::pgParameters);
    state.ResumeTiming();
    wizard.NextClick();
    state.PauseTiming();
    const int id = wizard.StoredDataSetID();
    // Counting by the ID just stored keeps the links of earlier iterations, which stay in the same
    // database, out of the check.
    const int links =
        module.CurrentDatabase
            ->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM Relation WHERE DataSetID = ?"), {id})
            .toInt();
    state.ResumeTiming();
    if (links != kCurves) {
      state.SkipWithError(("the curves were not linked: " + host.last).c_str());
      break;
    }
  }
  nv::SetHost(nullptr);
  state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024.0;
}
// The iteration count is fixed because each pass stores another 64 curves of 65536 channels.
BENCHMARK(BM_FinishPHD)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // A platform already chosen in the environment is kept; offscreen is only the fallback. It has
  // to be set before QApplication reads it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
