// The Tavel model library: the Gaussian distribution of decay rates.
#include "framework/pluginlibrary.h"
#include "framework/thmodel.h"
#include "plugins/models/common/modelloaders.h"
#include "plugins/models/tavel/gaussmodel.h"

NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TTheoreticalModel, nv::TGaussDistributionModel, TModelLoaders,
                               GetTheorModelPtr, FreeTheorModelPtr)
