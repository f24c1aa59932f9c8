/*
 * Gives the sink interface's virtual destructor its one out-of-line definition.
 */
#include "readers/measurementsink.h"

namespace nv {

TMeasurementSink::~TMeasurementSink() = default;

}  // namespace nv
