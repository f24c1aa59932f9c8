// The chi-square criterion library.
#include "framework/method.h"
#include "framework/pluginlibrary.h"
#include "framework/weight.h"
#include "plugins/fitting/quadra/quadracriterion.h"

namespace nv {

// The paths are joined by plain concatenation, so LibFolder() and the Folder constants must supply
// any separator between them.
TQuadraLoaders::TQuadraLoaders() {
  Weights.SetFolder(LibFolder() + TPluginKind<TBaseWeight>::Folder);
  Methods.SetFilter("Quadra");
  Methods.SetFolder(LibFolder() + TPluginKind<TBaseMethod>::Folder);
}

}  // namespace nv

// The loaders are part of the library because the criterion's constructor already calls
// PluginLoaders().
NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TBaseCriterion, nv::TQuadraCriterion, nv::TQuadraLoaders, GetCriterionPtr,
                               FreeCriterionPtr)
