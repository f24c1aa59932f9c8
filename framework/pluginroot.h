#pragma once
#include <string>

namespace nv {

// The plug-in root: the folder Lib beside the folder of the running program, so a
// program in D/bin loads its plug-ins from D/Lib/<Kind>/. The program and every
// plug-in library compute it alike.

// Environment variable that, when set and not empty, names the plug-in root in
// place of the computed one (tests point it at folders of fixture plug-ins).
inline constexpr const char* kPluginRootVariable = "NV_PLUGIN_ROOT";

// The plug-in root for a program file: its path cut after the separator in front
// of the program's folder, followed by "Lib/". Throws std::runtime_error for a
// path with fewer than two '/' (a program without a parent folder).
std::string PluginRootOf(const std::string& programFile);
// Full path of the running program's file (inside a plug-in: the program that
// loaded it). Throws std::runtime_error when the system does not tell.
std::string ProgramFileName();
// The plug-in root in force, ending in '/': the environment override when set,
// else PluginRootOf(ProgramFileName()).
std::string LibFolder();

}  // namespace nv
