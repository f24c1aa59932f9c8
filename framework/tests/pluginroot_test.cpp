/*
 * Checks how the folder for loadable libraries is derived from the path of the running program,
 * and how an override replaces it.
 */
#include "framework/pluginroot.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "framework/tests/loaderfixtures.h"
#include "testsupport/tempdir.h"

namespace {

// The last two parts of the path are cut and "Lib/" is appended: "/D/bin/corvina" leaves "/D/",
// giving "/D/Lib/".
TEST(PluginRoot, IsLibBesideTheProgramsFolder) {
  const struct {
    const char* program;
    const char* root;
  } cases[] = {
      {"/D/bin/corvina", "/D/Lib/"},
      {"/One/Two/Three/x", "/One/Two/Lib/"},
      {"/bin/corvina", "/Lib/"},
      // A trailing separator is cut like any other character.
      {"/One/Two/Three/", "/One/Lib/"},
  };
  for (const auto& c : cases) EXPECT_EQ(nv::PluginRootOf(c.program), c.root) << c.program;
}

TEST(PluginRoot, ProgramWithoutParentFolderIsAnError) {
  // None of these has a folder above the program's own: "/x" holds a single separator, and in
  // "bin/" nothing stands before "bin".
  for (const char* program : {"", "x", "/x", "bin/"}) {
    EXPECT_THROW(nv::PluginRootOf(program), std::runtime_error) << program;
  }
}

TEST(PluginRoot, ComesFromTheRunningProgramUnlessOverridden) {
  // The tests run from <build>/tests, beside <build>/Lib.
  const auto expected = std::filesystem::weakly_canonical(nvtest::BuildDir()).string() + "/Lib/";
  {
    // An empty override counts as no override.
    nvfx::ScopedPluginRoot root("");
    EXPECT_EQ(nv::LibFolder(), expected);
  }
  nvfx::ScopedPluginRoot root("/opt/fixtures");
  EXPECT_EQ(nv::LibFolder(), "/opt/fixtures/");
}

}  // namespace
