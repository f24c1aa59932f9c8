// The Anisotropy model library: the anisotropy model, built on the multi-exponential model.
#include "framework/pluginlibrary.h"
#include "framework/thmodel.h"
#include "plugins/models/anisotropy/anisomodel.h"
#include "plugins/models/common/modelloaders.h"

NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TTheoreticalModel, nv::TAnisotropyModel, TModelLoaders, GetTheorModelPtr,
                               FreeTheorModelPtr)
