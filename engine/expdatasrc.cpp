/*
 * Represents measured data as a source with a fixed caption and a descriptor built by the base
 * class, while updating, persistence and group IDs raise std::logic_error.
 */
#include "engine/expdatasrc.h"

#include <stdexcept>

namespace nv {

TExperimentalDataSource::TExperimentalDataSource() : FileGroups(GroupsCount) {}
TExperimentalDataSource::~TExperimentalDataSource() = default;
void TExperimentalDataSource::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
}
std::string TExperimentalDataSource::GetCaption() { return "Source: measured data"; }
void TExperimentalDataSource::Update() { throw std::logic_error("not yet built"); }
void TExperimentalDataSource::SaveToDataBase(TDBInfoNode*) { throw std::logic_error("not yet built"); }
void TExperimentalDataSource::LoadFromDataBase(TDBInfoNode*) { throw std::logic_error("not yet built"); }
// Raises for any index, unlike the curve ID defaults of TFluorDataSource, which return 0.
std::int32_t TExperimentalDataSource::GroupID(int) const { throw std::logic_error("not yet built"); }

}  // namespace nv
