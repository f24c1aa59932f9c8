/*
 * Opens fixture libraries with dlopen and checks how long the objects they make stay alive. A
 * library keeps track of the objects its factory returned: its free function deletes those and
 * leaves others alone, and unloading deletes the rest in creation order. Deletions are written to
 * a vector through DeleteLog, so that order can be read after dlclose. Further tests cover
 * libraries that load plug-ins of their own, and the symbols a library exports.
 */
#include "framework/pluginlibrary.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tests/loaderfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nvfx::IsLoaded;
using nvfx::PlaceFixture;
using Strings = std::vector<std::string>;
using Factory = nvfx::TFxObject* (*)();
using FreeFunction = void (*)(nvfx::TFxObject*);

// A library loaded by hand, as a loader does, with its two exports.
struct OpenLibrary {
  // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in the middle of a
  // test. RTLD_LOCAL keeps equally named exports of two libraries apart. If opening fails, both
  // function pointers stay null.
  explicit OpenLibrary(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    make = reinterpret_cast<Factory>(dlsym(handle, "GetFxObjectPtr"));
    free = reinterpret_cast<FreeFunction>(dlsym(handle, "FreeFxObjectPtr"));
  }
  // The log has to outlive the object, even when the object is deleted by unloading the library.
  nvfx::TFxObject* Make(int id, std::vector<int>* log) {
    nvfx::TFxObject* object = make();
    object->Id = id;
    object->DeleteLog = log;
    return object;
  }
  // Not closed by a destructor: the tests call dlclose themselves, since what happens then is what
  // they check.
  void* handle;
  Factory make = nullptr;
  FreeFunction free = nullptr;
};

TEST(PluginLibrary, DeletesObjectsLeftAtUnloadInCreationOrder) {
  nvtest::TempDir dir;
  const std::string path = PlaceFixture(dir.path(), "Objects", "fx_good", "good.so");
  OpenLibrary library(path);
  ASSERT_NE(library.handle, nullptr) << dlerror();
  ASSERT_NE(library.make, nullptr);
  ASSERT_NE(library.free, nullptr);

  std::vector<int> deleted;
  library.Make(1, &deleted);
  nvfx::TFxObject* second = library.Make(2, &deleted);
  library.Make(3, &deleted);
  library.Make(4, &deleted);
  library.free(second);
  library.free(nullptr);
  EXPECT_EQ(deleted, (std::vector<int>{2}));

  // 2 is in the log already; unloading adds the remaining 1, 3 and 4.
  EXPECT_EQ(dlclose(library.handle), 0);
  EXPECT_FALSE(IsLoaded(path));
  EXPECT_EQ(deleted, (std::vector<int>{2, 1, 3, 4}));
}

TEST(PluginLibrary, LeavesAloneObjectsItDidNotMake) {
  nvtest::TempDir dir;
  // The same fixture placed under two names gives two separate libraries, each with its own record
  // of objects.
  OpenLibrary one(PlaceFixture(dir.path(), "Objects", "fx_good", "one.so"));
  OpenLibrary two(PlaceFixture(dir.path(), "Objects", "fx_good", "two.so"));
  ASSERT_NE(one.handle, nullptr);
  ASSERT_NE(two.handle, nullptr);

  std::vector<int> deleted;
  nvfx::TFxObject* object = one.Make(1, &deleted);
  two.free(object);
  EXPECT_TRUE(deleted.empty());
  one.free(object);
  // Freed already: a second free changes nothing.
  one.free(object);
  EXPECT_EQ(deleted, (std::vector<int>{1}));
  dlclose(two.handle);
  dlclose(one.handle);
}

TEST(PluginLibrary, LoadsItsPluginsWhenLoadedAndDropsThemAfterItsObjects) {
  nvtest::RecordingHost host;
  nvtest::TempDir root;
  const std::string other = PlaceFixture(root.path() / "Methods", "Methods", "fx_othermethod", "a_other.so");
  const std::string quadra =
      PlaceFixture(root.path() / "Methods", "Methods", "fx_quadramethod", "b_quadra.so");
  const std::string criterion =
      PlaceFixture(root.path() / "Criter", "Criter", "fx_criterion", "criterion.so");
  // The root has to be set before a library is opened, because its own loaders look for plug-ins
  // while it loads.
  nvfx::ScopedPluginRoot plugin_root(root.str());

  // Made and freed through a loader: the object's method comes from the
  // library's own methods loader and goes with the object.
  nvfx::TFxObjectsLoader loader;
  loader.SetFolder((root.path() / "Criter").string());
  EXPECT_EQ(loader.Names(), (Strings{"FxCriterion"}));
  // Learning the type name made a sample of FxCriterion; neither library may stay in memory after
  // it.
  EXPECT_FALSE(IsLoaded(criterion));
  EXPECT_FALSE(IsLoaded(quadra));
  nvfx::TFxObject* object = loader.CreateObject("FxCriterion");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->LoadedNames(), (Strings{"FxQuadraMethod"}));
  EXPECT_TRUE(IsLoaded(quadra));
  EXPECT_FALSE(IsLoaded(other));
  loader.FreeObject(object);
  EXPECT_FALSE(IsLoaded(criterion));
  EXPECT_FALSE(IsLoaded(quadra));

  // Left alive when the library goes: deleted while its loaders still exist,
  // so it frees its method through them.
  OpenLibrary library(criterion);
  ASSERT_NE(library.handle, nullptr);
  std::vector<int> deleted;
  library.Make(7, &deleted);
  EXPECT_TRUE(IsLoaded(quadra));
  // No free was called, so unloading has to delete object 7 and release the method library as
  // well.
  EXPECT_EQ(dlclose(library.handle), 0);
  EXPECT_EQ(deleted, (std::vector<int>{7}));
  EXPECT_FALSE(IsLoaded(criterion));
  EXPECT_FALSE(IsLoaded(quadra));
  EXPECT_TRUE(host.boxes.empty());
}

TEST(PluginLibrary, NeverLoadsItselfFromItsOwnFolder) {
  nvtest::RecordingHost host;
  nvtest::TempDir root;
  PlaceFixture(root.path() / "Objects", "Objects", "fx_good", "a_good.so");
  const std::string self = PlaceFixture(root.path() / "Objects", "Objects", "fx_selfloader", "b_self.so");
  nvfx::ScopedPluginRoot plugin_root(root.str());

  OpenLibrary library(self);
  ASSERT_NE(library.handle, nullptr) << dlerror();
  nvfx::TFxObject* object = library.Make(1, nullptr);
  EXPECT_EQ(object->LoadedNames(), (Strings{"FxGood"}));
  library.free(object);
  EXPECT_EQ(dlclose(library.handle), 0);
  // If it had opened itself, the extra reference would keep it in memory after this dlclose.
  EXPECT_FALSE(IsLoaded(self));
}

// Returns the command's standard output, or an empty string if the pipe could not be opened. Lines
// longer than the buffer arrive in pieces and are joined by the appending.
std::string RunCommand(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  return out;
}

// Unique symbols would keep a library in memory after its last dlclose.
TEST(PluginLibrary, ExportsOnlyItsTwoFunctionsAndNoUniqueSymbols) {
  for (const char* fixture : {"fx_good", "fx_criterion"}) {
    const std::string kind = std::string(fixture) == "fx_good" ? "Objects" : "Criter";
    const std::string path = nvfx::FixtureLibrary(kind, fixture).string();
    SCOPED_TRACE(path);
    std::set<std::string> exported;
    std::istringstream lines(RunCommand("nm -D --defined-only " + path));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string address, type, name;
      fields >> address >> type >> name;
      // These names come from the linker and not from the library's source, so they are not
      // counted as exports.
      static const std::set<std::string> kLinkerMarkers{"_init", "_fini", "_edata", "_end", "__bss_start"};
      if (!name.empty() && kLinkerMarkers.count(name) == 0) exported.insert(name);
    }
    EXPECT_EQ(exported, (std::set<std::string>{"FreeFxObjectPtr", "GetFxObjectPtr"}));
    const std::string symbols = RunCommand("readelf -Ws --dyn-syms " + path);
    // Makes sure readelf gave output: with an empty string the search for UNIQUE below would pass
    // without checking anything.
    EXPECT_NE(symbols.find("GetFxObjectPtr"), std::string::npos);
    EXPECT_EQ(symbols.find("UNIQUE"), std::string::npos) << symbols;
  }
}

}  // namespace
