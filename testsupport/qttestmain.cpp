#include <QApplication>
#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <gtest/gtest.h>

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
  }
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
