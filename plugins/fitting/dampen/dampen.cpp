// The damped least-squares method library.
#include "framework/pluginlibrary.h"
#include "plugins/fitting/dampen/dampenmethod.h"

NV_PLUGIN_LIBRARY(nv::TBaseMethod, nv::TDampenMethod, GetMethodPtr, FreeMethodPtr)
