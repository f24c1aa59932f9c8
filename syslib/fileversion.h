#pragma once
#include <string>

namespace nv {

// Parts of the file version of an executable of the suite (major, minor,
// release), compiled in from the build: the running program's own file and
// every file that carries the build's version mark (the core library) answer
// with the suite's version; any other file, or one that cannot be read, gives -1.
int GetFileMajorVersion(const std::string& path);
int GetFileMinorVersion(const std::string& path);
int GetFileReleaseVersion(const std::string& path);

}  // namespace nv
