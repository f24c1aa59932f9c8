/*
 * Gives tests a private folder that lives as long as its object, and finds the build, screenshot
 * and source folders from environment variables or compiled-in paths.
 */
#include "testsupport/tempdir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace nvtest {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so afterwards templ holds the name of the
  // folder it created.
  std::string templ = (std::filesystem::temp_directory_path() / "nvtest-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = templ;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing; an exception leaving a
  // destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::WriteFile(const std::string& name, const std::string& contents) const {
  const auto p = path_ / name;
  // Lets name contain subfolders, as in "a/b.txt".
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << contents;
  if (!out) {
    throw std::runtime_error("cannot write " + p.string());
  }
  return p;
}

std::filesystem::path BuildDir() {
  const char* d = std::getenv("NV_BUILD_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::path(NV_DEFAULT_BUILD_DIR);
}

std::filesystem::path ScreenshotDir() {
  const char* d = std::getenv("NV_SCREENSHOT_DIR");
  std::filesystem::path p = d ? std::filesystem::path(d) : BuildDir() / "screenshots";
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path SourceDir() { return std::filesystem::path(NV_SOURCE_DIR); }

}  // namespace nvtest
