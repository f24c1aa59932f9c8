/*
 * Finds the suite's version in a file by searching its bytes for a text mark. The public functions
 * go through VersionPart to GetFileVersion, which answers for the running program from the
 * compiled-in numbers and otherwise reads the file and hands what follows a mark to ParseMark.
 * Nothing is cached, so asking for two parts of another file reads it twice.
 */
#include "syslib/fileversion.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "nvversion.h"

namespace nv {

namespace {

// Two steps, so that a version macro is replaced by its number before # turns it into text.
#define NV_STR2(x) #x
#define NV_STR(x) NV_STR2(x)

// The version mark the core library carries, found by GetFileVersion in any
// file that links it statically or is the library itself.
constexpr char kMarkPrefix[] = "NV-FILE-VERSION:";
[[gnu::used]] constexpr char kVersionMark[] = "NV-FILE-VERSION:" NV_STR(NV_VERSION_MAJOR) "." NV_STR(
    NV_VERSION_MINOR) "." NV_STR(NV_VERSION_PATCH) "." NV_STR(NV_VERSION_BUILD);

constexpr std::uintmax_t kLargestFileSearched = 512u * 1024 * 1024;

// Major, minor, release, build; empty on failure.
bool ParseMark(std::string_view text, std::array<int, 4>& parts) {
  std::size_t i = 0;
  for (int k = 0; k < 4; ++k) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    // The bound on v keeps it from overflowing: of "1234567" in one of the first three parts six
    // digits are read, and the 7 then fails the test for a point.
    int v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 65536) v = v * 10 + (text[i++] - '0');
    parts[k] = v;
    if (k < 3) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return true;
}

bool GetFileVersion(const std::string& path, std::array<int, 4>& parts) {
  std::error_code ec;
  if (std::filesystem::equivalent(path, "/proc/self/exe", ec) && !ec) {
    parts = {NV_VERSION_MAJOR, NV_VERSION_MINOR, NV_VERSION_PATCH, NV_VERSION_BUILD};
    return true;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kLargestFileSearched) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string_view view(data);
  // Goes on after a mark that does not parse: kMarkPrefix itself may lie in the file, followed by
  // a zero byte instead of a number.
  for (std::size_t at = view.find(kMarkPrefix); at != std::string_view::npos;
       at = view.find(kMarkPrefix, at + 1)) {
    if (ParseMark(view.substr(at + sizeof kMarkPrefix - 1, 32), parts)) return true;
  }
  return false;
}

int VersionPart(const std::string& path, int index) {
  std::array<int, 4> parts{};
  return GetFileVersion(path, parts) ? parts[index] : -1;
}

}  // namespace

int GetFileMajorVersion(const std::string& path) { return VersionPart(path, 0); }
int GetFileMinorVersion(const std::string& path) { return VersionPart(path, 1); }
int GetFileReleaseVersion(const std::string& path) { return VersionPart(path, 2); }

}  // namespace nv
