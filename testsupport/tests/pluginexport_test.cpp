/*
 * Checks the built fixture plug-in from outside, as a host program meets it: one test loads it and
 * calls its two functions by name, the others read its symbol table through command-line tools run
 * by RunCommand.
 */
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/tempdir.h"

namespace {

std::string FixturePath() {
  return (nvtest::BuildDir() / "testfixtures/Lib/Fixture/libfixtureplugin.so").string();
}

std::string RunCommand(const std::string& cmd) {
  std::string out;
  // The deleter closes the pipe on each return path, and unique_ptr does not call it for a null
  // pipe.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 512> buf{};
  while (fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
  return out;
}

TEST(PluginBuild, FactoryAndFreeAreFoundByName) {
  void* h = dlopen(FixturePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto get = reinterpret_cast<void* (*)()>(dlsym(h, "GetFixturePtr"));
  auto free_fn = reinterpret_cast<void (*)(void*)>(dlsym(h, "FreeFixturePtr"));
  ASSERT_NE(get, nullptr);
  ASSERT_NE(free_fn, nullptr);
  void* obj = get();
  EXPECT_NE(obj, nullptr);
  // The object goes back through the library's own function, and before dlclose, because its code
  // may be unmapped after that.
  free_fn(obj);
  EXPECT_EQ(dlclose(h), 0);
}

TEST(PluginBuild, ExportsOnlyItsTwoFunctions) {
  // Every defined dynamic symbol counts, mangled C++ names included; only the
  // linker's own section markers are left out.
  const std::string out = RunCommand("nm -D --defined-only " + FixturePath());
  // Empty output means that nm gave nothing to compare.
  ASSERT_FALSE(out.empty());
  std::set<std::string> own;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line of nm has three fields, such as "0000000000001139 T GetFixturePtr"; a line with fewer
    // leaves name empty and is skipped.
    std::istringstream fields(line);
    std::string addr, type, name;
    fields >> addr >> type >> name;
    static const std::set<std::string> kLinkerMarkers{"_init", "_fini", "_edata", "_end", "__bss_start"};
    if (name.empty() || kLinkerMarkers.count(name) != 0) continue;
    own.insert(name);
  }
  EXPECT_EQ(own, (std::set<std::string>{"FreeFixturePtr", "GetFixturePtr"}));
}

// The GNU loader keeps a library with unique symbols in memory after dlclose, so a plug-in that
// defines one could not really be unloaded.
TEST(PluginBuild, DefinesNoUniqueSymbols) {
  const std::string out = RunCommand("readelf -Ws --dyn-syms " + FixturePath());
  EXPECT_EQ(out.find("UNIQUE"), std::string::npos) << out;
}

}  // namespace
