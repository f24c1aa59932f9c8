// The scratch file through which the fuzz targets hand an input to readers that
// read files; shared by the test driver and the libFuzzer build.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testsupport/fuzzdriver.h"

namespace {

std::string ScratchPath() {
  // Memory-backed when the system has it: every input passes through this file.
  static const std::filesystem::path dir =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  static const std::string path = (dir / ("nvfuzz-" + std::to_string(getpid()) + ".dat")).string();
  return path;
}

}  // namespace

std::string FuzzScratchFile(const uint8_t* data, size_t size) {
  const std::string path = ScratchPath();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

void FuzzRemoveScratchFile() { std::filesystem::remove(ScratchPath()); }
