// The Rusk model library: the Poisson distribution of decay rates.
#include "framework/pluginlibrary.h"
#include "framework/thmodel.h"
#include "plugins/models/common/modelloaders.h"
#include "plugins/models/rusk/poissonmodel.h"

NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TTheoreticalModel, nv::TPoissonDistributionModel, TModelLoaders,
                               GetTheorModelPtr, FreeTheorModelPtr)
