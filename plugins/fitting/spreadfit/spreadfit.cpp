// The heteroscedasticity fit-quality library.
#include "framework/pluginlibrary.h"
#include "plugins/fitting/spreadfit/heteroscedasticity.h"

// Registers the heteroscedasticity criterion with the plugin macro under the two given function
// names.
NV_PLUGIN_LIBRARY(nv::TBaseFQCriterion, nv::THeteroscedasticityFQCriterion, GetFQCriterionPtr,
                  FreeFQCriterionPtr)
