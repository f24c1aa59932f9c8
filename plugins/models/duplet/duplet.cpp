// The Duplet model library: the two-compartment kinetic model.
#include "framework/pluginlibrary.h"
#include "framework/thmodel.h"
#include "plugins/models/common/modelloaders.h"
#include "plugins/models/duplet/dupletmodel.h"

NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TTheoreticalModel, nv::TDupletModel, TModelLoaders, GetTheorModelPtr,
                               FreeTheorModelPtr)
