/*
 * Holds the program-wide table of simulated-source hooks and the defaults a data source inherits:
 * each curve ID is 0, and PreparePolarizedCurves raises std::logic_error.
 */
#include "engine/datasource.h"

#include <stdexcept>

namespace nv {

// One shared object: TExperiment's constructor calls InstallSimulatedSourceHooks when Create is
// still empty here.
TSimulatedSourceHooks SimulatedSourceHooks;

TFluorDataSource::TFluorDataSource() = default;
TFluorDataSource::~TFluorDataSource() = default;
void TFluorDataSource::Invalidate() { TBaseObject::Invalidate(); }
std::int32_t TFluorDataSource::GetCompoundMainID() { return 0; }
std::int32_t TFluorDataSource::GetCompoundAddID() { return 0; }
std::int32_t TFluorDataSource::GetInstrumentalMainID() { return 0; }
std::int32_t TFluorDataSource::GetInstrumentalAddID() { return 0; }
std::int32_t TFluorDataSource::GetBackgroundMainID() { return 0; }
std::int32_t TFluorDataSource::GetBackgroundAddID() { return 0; }
void TFluorDataSource::PreparePolarizedCurves() { throw std::logic_error("not yet built"); }

}  // namespace nv
