#pragma once
// The example data of the suite: a quenching series of two-exponential decays
// with their instrument responses, made with a fixed seed so that every run
// writes the same files, and an analysis database of stored analyses: fits of
// the series by the plug-ins of the build (<build>/Lib, next to the folder of
// the running program). The first-session guide and the acceptance run both
// work on it.
#include <QString>
#include <functional>
#include <array>
#include <vector>

namespace nvexamples {

inline constexpr int kChannels = 1024;
inline constexpr double kTimeStep = 0.02;            // ns a channel, the histogram resolution
inline constexpr double kLifetimes[2] = {0.8, 4.0};  // ns, shared by the whole series
inline constexpr unsigned kSeed = 20061;

// One concentration of the quencher: the amplitudes of the two terms.
struct TQuencherLevel {
  const char* name;      // the file name stem
  double concentration;  // mM
  double fast;           // amplitude of the short lifetime
  double slow;           // amplitude of the long lifetime
};
inline constexpr std::array<TQuencherLevel, 3> kSeries = {{
    {"q000", 0.0, 0.3, 0.7},
    {"q050", 50.0, 0.5, 0.5},
    {"q100", 100.0, 0.7, 0.3},
}};

// The names of what WriteExamples writes below its folder.
inline const QString kDecayFile = QStringLiteral("quenching.phd");          // the three decays
inline const QString kResponseFile = QStringLiteral("response.phd");        // their instrument responses
inline const QString kTextFolder = QStringLiteral("text");                  // <stem>.txt, <stem>_irf.txt
inline const QString kAnalysisFolder = QStringLiteral("analyses");          // an analysis database
inline const QString kMeasurementsFolder = QStringLiteral("measurements");  // its data sets
// The aliases under which the two example databases are entered in the user's alias file.
inline const QString kAnalysisAlias = QStringLiteral("ExampleAnalyses");
inline const QString kMeasurementsAlias = QStringLiteral("ExampleMeasurements");
// The stored template of the analysis database.
inline const QString kTemplateName = QStringLiteral("Quenching");

// The counted curves of one level: the decay and its instrument response.
struct TExampleCurves {
  std::vector<unsigned> decay;
  std::vector<unsigned> response;
};
// The three levels in order, the same numbers at every call.
std::vector<TExampleCurves> MakeSeries();

// Writes the PHD files, the text files and both databases into folder (made
// when missing; its example files are replaced) and enters the aliases in the
// user's alias file. Throws std::runtime_error when a file cannot be written
// or the plug-ins the fits need are missing. progress hears each step as it
// starts, in a line.
void WriteExamples(const QString& folder, const std::function<void(const QString& step)>& progress = {});

}  // namespace nvexamples
