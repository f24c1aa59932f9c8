// makeexamples DIR: writes the example data of the suite into DIR and enters
// its two databases in the user's alias file.
#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "e2e/tests/examples/exampledata.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: makeexamples DIR\n");
    return 2;
  }
  try {
    nvexamples::WriteExamples(QString::fromLocal8Bit(argv[1]), [](const QString& step) {
      std::printf("%s...\n", qPrintable(step));
      std::fflush(stdout);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makeexamples: %s\n", e.what());
    return 1;
  }
  std::printf("Example data written to %s; aliases %s and %s added.\n", argv[1],
              qPrintable(nvexamples::kAnalysisAlias), qPrintable(nvexamples::kMeasurementsAlias));
  return 0;
}
