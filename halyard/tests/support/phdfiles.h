#pragma once
// The PHD file builder of the readers' tests, for other folders' tests and
// fixtures that write PHD files.
#include "halyard/tests/fixtures/phdbuilder.h"
