// The Poisson maximum-likelihood criterion library.
#include "framework/method.h"
#include "framework/pluginlibrary.h"
#include "plugins/fitting/verisim/verisimcriterion.h"

namespace nv {

// Sets the library's method loader to the filter "Verisim_p" and the method folder under
// LibFolder(); the criterion's constructor passes this loader to its base class.
TVerisimLoaders::TVerisimLoaders() {
  Methods.SetFilter("Verisim_p");
  Methods.SetFolder(LibFolder() + TPluginKind<TBaseMethod>::Folder);
}

}  // namespace nv

NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TBaseCriterion, nv::TVerisimPoissonianCriterion, nv::TVerisimLoaders,
                               GetCriterionPtr, FreeCriterionPtr)
