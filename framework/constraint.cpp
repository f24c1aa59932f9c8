/*
 * Stores a constraint's name in its own node and the base object's state in sub-node 0.
 */
#include "framework/constraint.h"

#include "framework/dbinfonode.h"

namespace nv {

TBaseConstraint::TBaseConstraint() = default;
TBaseConstraint::~TBaseConstraint() = default;

std::string TBaseConstraint::GetCaption() { return GetType(); }

void TBaseConstraint::SaveToDataBase(TDBInfoNode* node) {
  node->AddField("Name", Name);
  if (TDBInfoNode* base = node->SubNode(0)) TBaseObject::SaveToDataBase(base);
}

void TBaseConstraint::LoadFromDataBase(TDBInfoNode* node) {
  Name = node->Values("Name");
  // Without sub-node 0 Modified keeps its present value, true for a new object.
  if (TDBInfoNode* base = node->SubNode(0)) TBaseObject::LoadFromDataBase(base);
}

}  // namespace nv
