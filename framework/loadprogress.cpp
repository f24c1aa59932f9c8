/*
 * Gives the abstract progress interface its out-of-line destructor.
 */
#include "framework/loadprogress.h"

namespace nv {

TLoadProgress::~TLoadProgress() = default;

}  // namespace nv
