#include <QApplication>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A virtual X display that many test processes reach at once now and then drops
// a new connection. Qt then ends the process before any test ran; the test
// starts itself again instead, a bounded number of times.
constexpr const char* kRetriesVariable = "NV_DISPLAY_RETRIES";
constexpr int kMaxRetries = 20;
std::vector<char*> startArguments;
QtMessageHandler previousHandler = nullptr;

void RestartWhenTheDisplayRefuses(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && message.contains("no Qt platform plugin could be initialized")) {
    const char* value = std::getenv(kRetriesVariable);
    const int retries = value != nullptr ? std::atoi(value) : 0;
    if (retries < kMaxRetries) {
      setenv(kRetriesVariable, std::to_string(retries + 1).c_str(), 1);
      usleep(200 * 1000);
      execv("/proc/self/exe", startArguments.data());
    }
  }
  if (previousHandler != nullptr) {
    previousHandler(type, context, message);
  }
}

}  // namespace

// Widget tests share one QApplication for the whole process, on the platform the
// test executable was built for (offscreen, or the X display for OpenGL).
// Listing the tests (ctest's discovery) needs no display, so it makes none.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
      ::testing::InitGoogleTest(&argc, argv);
      return RUN_ALL_TESTS();
    }
  }
  startArguments.assign(argv, argv + argc);
  startArguments.push_back(nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", NV_QT_PLATFORM, 1);
  if (std::strcmp(NV_QT_PLATFORM, "xcb") == 0) {
    // Mesa unloads its software driver when the display closes; a leak of the driver
    // then shows as an unknown module that no suppression can name. Keeping the driver
    // loaded for the life of the process lets the suppression list match it.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
      if (dlopen(driver, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr) {
        break;
      }
    }
    previousHandler = qInstallMessageHandler(RestartWhenTheDisplayRefuses);
  }
  QApplication app(argc, argv);
  if (std::strcmp(NV_QT_PLATFORM, "xcb") == 0) {
    qInstallMessageHandler(previousHandler);
  }
  return RUN_ALL_TESTS();
}
