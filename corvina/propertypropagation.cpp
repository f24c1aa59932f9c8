// "Apply to all similar objects" of the properties grid: the selected property's
// value goes to the same property of every object of the same kind and class at
// the selected node's level of the configuration tree.
#include <QTreeWidget>
#include <string>
#include <typeinfo>
#include <vector>

#include "corvina/experimentwindow.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/baseobject.h"
#include "framework/infodescriptor.h"
#include "framework/property.h"

namespace nv {

void TExperimentWindow::ApplyToAllSimilarObjects() {
  TInfoDescriptorNode* current = CurrentInfoNode;
  if (current == nullptr || current->Object == nullptr) return;
  const int row = PropertiesGrid->Row();
  TOwnedList<TProperty>* own = GetNodeProperties(current);
  if (own == nullptr || row < 1 || row > own->Count()) return;
  TProperty* source = own->Get(row - 1);
  const std::string value = source->GetValue();
  const std::string name = source->GetName();
  const std::type_info& objectClass = typeid(*current->Object);
  const std::type_info& propertyClass = typeid(*source);

  std::vector<TInfoDescriptorNode*> nodes;
  RootInfoNode->CreateListOfNodesAtLevel(nodes, current->Level());
  bool parametersChanged = false;
  for (TInfoDescriptorNode* node : nodes) {
    if (node == current || node->Object == nullptr) continue;
    if (node->Kind != current->Kind || typeid(*node->Object) != objectClass) continue;
    TOwnedList<TProperty>* list = GetNodeProperties(node);
    if (list == nullptr || row > list->Count()) continue;
    TProperty* target = list->Get(row - 1);
    if (target->GetName() != name || typeid(*target) != propertyClass || target->IsReadOnly()) continue;
    // A value this object refuses leaves it as it was; the others still change.
    if (!target->SetValue(value)) continue;
    if (target->ParametersChanged) {
      parametersChanged = true;
      target->ParametersChanged = false;
    }
    // A change of structure rebuilds the object's part of the tree (below this level).
    if (target->ChangesStructure && target->StructureChanged) {
      RebuildSubtree(node, ItemOfNode(node));
      parametersChanged = true;
      target->StructureChanged = false;
      target->PropertiesChanged = false;
    }
  }
  if (parametersChanged) FillParameterGrids(true);
  UpdateTreeStates(RootInfoNode.get(), RootItem());
  UpdateButtonsState();
  UpdateGraphs();
  UpdateFitQualityView();
}

}  // namespace nv
