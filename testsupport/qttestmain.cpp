#include <QApplication>
#include <cstdlib>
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
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
