#pragma once
// Helpers of the loader tests: the fixture plug-ins built under
// <build>/testfixtures/loaders/<Kind>/, copied into test folders under chosen
// file names, and the plug-in root override.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/dynamiclibrary.h"
#include "framework/pluginroot.h"
#include "framework/tests/fixtures/fixturekinds.h"
#include "testsupport/tempdir.h"

namespace nvfx {

// The built fixture library lib<name>.so of the kind folder.
inline std::filesystem::path FixtureLibrary(const std::string& kind, const std::string& name) {
  return nvtest::BuildDir() / "testfixtures/loaders" / kind / ("lib" + name + ".so");
}

// Copies a fixture library to folder/fileName (creating folder) and returns the
// copy's path. Each copy is a library of its own for the dynamic loader.
inline std::string PlaceFixture(const std::filesystem::path& folder, const std::string& kind,
                                const std::string& fixture, const std::string& fileName) {
  std::filesystem::create_directories(folder);
  const auto target = folder / fileName;
  std::filesystem::copy_file(FixtureLibrary(kind, fixture), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target.string();
}

inline bool IsLoaded(const std::string& path) { return nv::IsDynamicLibraryLoaded(path); }

// Points the plug-in root at a folder for the lifetime of the object.
class ScopedPluginRoot {
 public:
  explicit ScopedPluginRoot(const std::string& root) {
    if (const char* old = std::getenv(nv::kPluginRootVariable)) old_ = old;
    setenv(nv::kPluginRootVariable, root.c_str(), 1);
  }
  ~ScopedPluginRoot() {
    if (old_)
      setenv(nv::kPluginRootVariable, old_->c_str(), 1);
    else
      unsetenv(nv::kPluginRootVariable);
  }
  ScopedPluginRoot(const ScopedPluginRoot&) = delete;
  ScopedPluginRoot& operator=(const ScopedPluginRoot&) = delete;

 private:
  std::optional<std::string> old_;
};

// Object loader and methods loader of the stand-in kinds.
using TFxObjectsLoader = nv::TKindLoader<TFxObject>;
using TFxMethodsLoader = nv::TFilteredMethodsLoader<TFxMethod>;

}  // namespace nvfx
