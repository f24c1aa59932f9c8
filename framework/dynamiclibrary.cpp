#include "framework/dynamiclibrary.h"

#include <dlfcn.h>
#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace nv {

TLibraryHandle LoadDynamicLibrary(const std::string& path) {
  // RTLD_LOCAL: two plug-ins of one kind export the same two names, and each
  // must be looked up in its own library only.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* DynamicLibraryExport(TLibraryHandle library, const std::string& name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name.c_str());
}

void FreeDynamicLibrary(TLibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

bool IsDynamicLibraryLoaded(const std::string& path) {
  // RTLD_NOLOAD never loads, but a successful call counts as one more load,
  // which is given back at once.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ModuleFileName(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace nv
