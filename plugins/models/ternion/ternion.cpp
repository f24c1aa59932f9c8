// The Ternion model library: the three-compartment kinetic model.
#include "framework/pluginlibrary.h"
#include "framework/thmodel.h"
#include "plugins/models/common/modelloaders.h"
#include "plugins/models/ternion/ternionmodel.h"

NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TTheoreticalModel, nv::TTernionModel, TModelLoaders, GetTheorModelPtr,
                               FreeTheorModelPtr)
