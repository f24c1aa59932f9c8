// The Ratio constraint library.
#include "framework/constraint.h"
#include "framework/pluginlibrary.h"
#include "plugins/fitting/ratio/ratioconstraint.h"

// Registers the Ratio constraint class with the plugin macro under the two given function names.
NV_PLUGIN_LIBRARY(nv::TBaseConstraint, nv::TRatioConstraint, GetConstraintPtr, FreeConstraintPtr)
