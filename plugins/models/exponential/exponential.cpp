// The Exponential model library: the multi-exponential model.
#include "framework/pluginlibrary.h"
#include "framework/thmodel.h"
#include "plugins/models/common/expmodel.h"
#include "plugins/models/common/modelloaders.h"

NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TTheoreticalModel, nv::TExponentialModel, TModelLoaders, GetTheorModelPtr,
                               FreeTheorModelPtr)
