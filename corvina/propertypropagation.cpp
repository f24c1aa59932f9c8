/*
 * Copies one property's value, as text, to the matching property of the other tree nodes at the
 * same depth. The host supplies the property list of each node, and a target must pass tests on
 * kind, classes, name and read-only state before SetValue is tried. The change flags found on a
 * target after that are consumed here: they become subtree rebuilds and the returned result.
 */
#include "corvina/propertypropagation.h"

#include <string>
#include <typeinfo>
#include <vector>

#include "framework/baseobject.h"
#include "framework/infodescriptor.h"
#include "framework/property.h"

namespace nv {

bool ApplyToSimilarNodes(TPropertyPropagationHost& host, TInfoDescriptorNode& root,
                         TInfoDescriptorNode& current, int row) {
  if (current.Object == nullptr) return false;
  TOwnedList<TProperty>* own = host.PropagationProperties(&current);
  if (own == nullptr || row < 1 || row > own->Count()) return false;
  TProperty* source = own->Get(row - 1);
  const std::string value = source->GetValue();
  const std::string name = source->GetName();
  const std::type_info& objectClass = typeid(*current.Object);
  const std::type_info& propertyClass = typeid(*source);

  std::vector<TInfoDescriptorNode*> nodes;
  // Collected before the loop; rebuilds only touch what lies below this level, so the node
  // pointers stay usable.
  root.CreateListOfNodesAtLevel(nodes, current.Level());
  bool parametersChanged = false;
  for (TInfoDescriptorNode* node : nodes) {
    if (node == &current || node->Object == nullptr) continue;
    if (node->Kind != current.Kind || typeid(*node->Object) != objectClass) continue;
    TOwnedList<TProperty>* list = host.PropagationProperties(node);
    if (list == nullptr || row > list->Count()) continue;
    TProperty* target = list->Get(row - 1);
    // Objects of one class can list different properties, so an equal row number alone does not
    // prove a match.
    if (target->GetName() != name || typeid(*target) != propertyClass || target->IsReadOnly()) continue;
    // A value this object refuses leaves it as it was; the others still change.
    if (!target->SetValue(value)) continue;
    if (target->ParametersChanged) {
      parametersChanged = true;
      target->ParametersChanged = false;
    }
    // A change of structure rebuilds the object's part of the tree (below this level).
    if (target->ChangesStructure && target->StructureChanged) {
      host.RebuildPropagatedSubtree(node);
      parametersChanged = true;
      target->StructureChanged = false;
      target->PropertiesChanged = false;
    }
  }
  return parametersChanged;
}

}  // namespace nv
