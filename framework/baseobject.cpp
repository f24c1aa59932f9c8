/*
 * Links objects both ways, so that a change travels along Dependants as a mark and Update travels
 * along Dependencies clearing it. Both walks stop at an object already in the wanted state.
 * Information nodes are paired in a similar way: the object lists the node and the node points
 * back, so both ends have to change together.
 */
#include "framework/baseobject.h"

#include <cassert>

#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/property.h"

namespace nv {

TBaseObject::TBaseObject() = default;

TBaseObject::~TBaseObject() {
  Properties.Clear();
  ParameterProperties.Clear();
  // Nodes belong to the view that built them: they survive, emptied and unbound.
  while (!InfoDescriptors.IsEmpty()) {
    TInfoDescriptorNode* node = InfoDescriptors.Extract(0);
    node->Object = nullptr;
    node->Clear();
  }
}

void TBaseObject::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  node->Object = this;
  if (!InfoDescriptors.Contains(node)) InfoDescriptors.Add(node);
}

bool TBaseObject::ReadyForAnalysis(std::string& /*reason*/) { return true; }

void TBaseObject::Invalidate() {
  if (Modified) return;
  // Set before the walk, so a cycle ends and a shared dependant is marked once: with A feeding B
  // and C, and both feeding D, D is marked through B and C's call on it returns at once.
  Modified = true;
  // Index loop: a dependant may unlink itself while being invalidated.
  for (int i = 0; i < Dependants.Count(); ++i) Dependants[i]->Invalidate();
}

void TBaseObject::Update() {
  if (!Modified) return;
  Modified = false;
  for (int i = 0; i < Dependencies.Count(); ++i) Dependencies[i]->Update();
}

void TBaseObject::SaveToDataBase(TDBInfoNode* node) {
  node->AddField("Modified", Modified ? "True" : "False");
}

// Assigns the flag directly, so loading does not invalidate the dependants.
void TBaseObject::LoadFromDataBase(TDBInfoNode* node) { Modified = node->Values("Modified") == "True"; }

void TBaseObject::AddDependant(TBaseObject* dependant) {
  if (!Dependants.Contains(dependant)) Dependants.Add(dependant);
  if (!dependant->Dependencies.Contains(this)) dependant->Dependencies.Add(this);
}

void TBaseObject::AddNewDependant(TBaseObject* dependant) {
  assert(!Dependants.Contains(dependant) && !dependant->Dependencies.Contains(this));
  Dependants.Add(dependant);
  dependant->Dependencies.Add(this);
}

void TBaseObject::RemoveDependant(TBaseObject* dependant) {
  Dependants.Remove(dependant);
  dependant->Dependencies.Remove(this);
}

TInfoDescriptorNode* TBaseObject::InfoDescriptor(int index) const {
  if (index < 0 || index >= InfoDescriptors.Count()) return nullptr;
  return InfoDescriptors[index];
}

void TBaseObject::InfoDescriptorDestroying(TInfoDescriptorNode* node) {
  // A negative result means the node was not in this list, so a node bound elsewhere keeps its
  // object.
  if (InfoDescriptors.Remove(node) < 0) return;
  node->Clear();
  node->Object = nullptr;
}

TProperty* TBaseObject::PropertyWithName(const std::string& name) const {
  for (TProperty* p : Properties)
    if (p->GetName() == name) return p;
  return nullptr;
}

TProperty* TBaseObject::ParameterPropertyWithName(const std::string& name) const {
  for (TProperty* p : ParameterProperties)
    if (p->GetName() == name) return p;
  return nullptr;
}

}  // namespace nv
