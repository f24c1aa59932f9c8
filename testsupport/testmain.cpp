#include <dlfcn.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Plug-ins with dialogs bring Qt, and Qt brings the OpenMP runtime, which
  // leaks its start-up block when a test without Qt of its own unloads such a
  // plug-in again. The programs always hold Qt; these tests hold that runtime.
  dlopen("libgomp.so.1", RTLD_NOW | RTLD_NODELETE);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
