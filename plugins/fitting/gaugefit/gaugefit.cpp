// The normal-probability fit-quality library.
#include "framework/pluginlibrary.h"
#include "plugins/fitting/gaugefit/npdfcriterion.h"

// Binds the NPDF criterion to the plug-in base type and two entry function names.
NV_PLUGIN_LIBRARY(nv::TBaseFQCriterion, nv::TGaugefitFQCriterion, GetFQCriterionPtr, FreeFQCriterionPtr)
