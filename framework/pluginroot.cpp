/*
 * Builds the plug-in root path from text alone, without checking that the folder exists. A
 * non-empty environment override wins; otherwise the target of the /proc/self/exe link is cut at
 * its second separator from the end.
 */
#include "framework/pluginroot.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace nv {

std::string PluginRootOf(const std::string& programFile) {
  // The scan starts before the last character, so a path ending in '/' is cut
  // like any other.
  const std::size_t last =
      programFile.size() < 2 ? std::string::npos : programFile.find_last_of('/', programFile.size() - 2);
  // For "/opt/nv/bin/app", last is 11 and before is 7, which gives "/opt/nv/Lib/". Without the
  // test for 0, last - 1 would wrap round and "/app" would pass as "/Lib/".
  const std::size_t before =
      (last == std::string::npos || last == 0) ? std::string::npos : programFile.find_last_of('/', last - 1);
  if (before == std::string::npos) {
    throw std::runtime_error("Cannot find the plug-in folder for the program \"" + programFile + "\"");
  }
  return programFile.substr(0, before + 1) + "Lib/";
}

std::string ProgramFileName() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) throw std::runtime_error("Cannot find the file of the running program");
  return exe.string();
}

std::string LibFolder() {
  const char* overridden = std::getenv(kPluginRootVariable);
  if (overridden != nullptr && *overridden != '\0') {
    std::string root = overridden;
    if (root.back() != '/') root += '/';
    return root;
  }
  return PluginRootOf(ProgramFileName());
}

}  // namespace nv
