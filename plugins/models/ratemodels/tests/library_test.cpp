// The four built libraries: their type names through the host's loader, and
// exactly the two exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "framework/objectsloader.h"
#include "framework/pluginkinds.h"
#include "framework/thmodel.h"
#include "plugins/models/common/modelloaders.h"
#include "testsupport/tempdir.h"

// The model sources compiled into this test take their constraints loader from here.
TModelLoaders& PluginLoaders() {
  static TModelLoaders loaders;
  return loaders;
}

namespace {

struct TLibrary {
  const char* file;
  const char* type;
};
constexpr TLibrary kLibraries[] = {{"libtavel.so", "Gauss distribution"},
                                   {"librusk.so", "Poisson distribution"},
                                   {"libternion.so", "Three compartmental"},
                                   {"libduplet.so", "Two compartmental"}};

std::filesystem::path ModelsFolder() { return nvtest::BuildDir() / "Lib" / "Models"; }

// Names of the dynamic symbols the library defines.
std::set<std::string> ExportedNames(const std::filesystem::path& library) {
  // The single quotes keep a path with spaces as one shell argument.
  const std::string command = "nm -D --defined-only '" + library.string() + "'";
  // With pclose as deleter the pipe is closed on every return path, and unique_ptr does not call
  // it when popen gave null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> names;
  // An empty set cannot equal the expected pair, so a failed popen shows up as a failed
  // comparison.
  if (!pipe) return names;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    std::istringstream fields(line.data());
    std::string address, kind, name;
    // A line such as "0000000000001139 T GetTheorModelPtr" yields its third field; a line with
    // fewer than three fields is skipped.
    if (fields >> address >> kind >> name) names.insert(name);
  }
  return names;
}

}  // namespace

TEST(RateModelLibraries, ExportOnlyTheirTwoFunctions) {
  for (const TLibrary& library : kLibraries) {
    SCOPED_TRACE(library.file);
    const std::filesystem::path path = ModelsFolder() / library.file;
    ASSERT_TRUE(std::filesystem::exists(path));
    // Set equality catches a missing function as well as an extra exported symbol.
    EXPECT_EQ(ExportedNames(path), (std::set<std::string>{"GetTheorModelPtr", "FreeTheorModelPtr"}));
  }
}

TEST(RateModelLibraries, LoaderMakesEachModelByItsType) {
  nv::TModelsLoader loader;
  loader.SetFolder(ModelsFolder().string() + "/");
  for (const TLibrary& library : kLibraries) {
    SCOPED_TRACE(library.type);
    // A type the loader does not list ends the test here, before CreateObject is asked for it.
    ASSERT_NE(std::find(loader.Names().begin(), loader.Names().end(), library.type), loader.Names().end());
    nv::TTheoreticalModel* model = loader.CreateObject(library.type);
    ASSERT_NE(model, nullptr);
    model->SetFluorParametersEnabled(true);
    model->SetAnisParametersEnabled(true);
    EXPECT_EQ(model->GetType(), library.type);
    EXPECT_GT(model->GetFluorParametersCount(), 0);
    // The test attaches no constraints loader itself, so the model must have received one on its
    // way here.
    EXPECT_NE(model->ConstraintsLoader, nullptr);
    loader.FreeObject(model);
    // FreeObject must reset the caller's own pointer, not just release the object behind it.
    EXPECT_EQ(model, nullptr);
  }
}
