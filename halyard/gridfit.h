#pragma once
// The grids' column fitting lives with the grids.
#include "dbcomponents/gridfit.h"
