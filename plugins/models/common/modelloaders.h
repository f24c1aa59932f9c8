#pragma once
#include "framework/constraint.h"
#include "framework/pluginkinds.h"
#include "framework/pluginroot.h"

// The plug-in loaders a model library holds for its models: the constraint
// libraries of the plug-in root's "Constraints/" folder, loaded with the library.
struct TModelLoaders {
  nv::TConstraintsLoader Constraints;
  TModelLoaders() { Constraints.SetFolder(nv::LibFolder() + nv::TPluginKind<nv::TBaseConstraint>::Folder); }
};

// Defined by the library's entry file (NV_PLUGIN_LIBRARY_WITH_LOADERS).
TModelLoaders& PluginLoaders();
