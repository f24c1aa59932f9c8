#pragma once
#include <string>
#include <vector>

namespace nv {

// The few operations on shared libraries and folders that the plug-in loaders
// use. Every load is counted: a library stays in memory until each successful
// LoadDynamicLibrary has been matched by one FreeDynamicLibrary.

// Opaque handle of a loaded library; null means none.
using TLibraryHandle = void*;

// Loads the library at path (binding every symbol now, keeping its symbols out of
// the global scope); null when the file is missing or is no loadable library.
TLibraryHandle LoadDynamicLibrary(const std::string& path);
// Address of the export with this plain (unmangled) name; null when absent.
void* DynamicLibraryExport(TLibraryHandle library, const std::string& name);
// Gives back one load of the library; a null handle does nothing.
void FreeDynamicLibrary(TLibraryHandle library);
// True while the library at path is in memory; does not load it and leaves its
// load count as it was.
bool IsDynamicLibraryLoaded(const std::string& path);

// Names (not paths) of the regular files in folder whose names match the shell
// pattern, sorted by byte order so that every machine lists them alike. A missing
// or unreadable folder gives none.
std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& pattern);
// Full path of the library or program that holds the code or data at address;
// empty when unknown.
std::string ModuleFileName(const void* address);
// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace nv
