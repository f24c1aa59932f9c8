// The counting-statistics weight library.
#include "framework/pluginlibrary.h"
#include "plugins/fitting/countwt/mgaussianweight.h"

NV_PLUGIN_LIBRARY(nv::TBaseWeight, nv::TMGaussianWeight, GetWeightPtr, FreeWeightPtr)
