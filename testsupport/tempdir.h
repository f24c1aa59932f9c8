#pragma once
#include <filesystem>
#include <string>

namespace nvtest {

// A fresh folder under the system temp folder, removed with everything in it
// when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file below the folder and returns its full path.
  std::filesystem::path WriteFile(const std::string& name, const std::string& contents) const;

 private:
  std::filesystem::path path_;
};

// The build folder (NV_BUILD_DIR overrides the one compiled in) and the folder
// screenshots go to (NV_SCREENSHOT_DIR, else <build>/screenshots).
std::filesystem::path BuildDir();
std::filesystem::path ScreenshotDir();
// The checkout the tests were built from (its fixtures and sources).
std::filesystem::path SourceDir();

}  // namespace nvtest
