#pragma once
// "Apply to all similar objects" of the properties grid: the selected property's
// value goes to the same property of every object of the same kind and class at
// the selected node's level of the configuration tree.
#include "framework/typedlists.h"

namespace nv {

class TInfoDescriptorNode;
class TProperty;

// What the propagation needs of the window whose tree it walks.
class TPropertyPropagationHost {
 public:
  // The properties the grid shows for a node; null when it has none.
  virtual TOwnedList<TProperty>* PropagationProperties(TInfoDescriptorNode* node) const = 0;
  // A property changed the node's structure: its part of the tree is rebuilt.
  virtual void RebuildPropagatedSubtree(TInfoDescriptorNode* node) = 0;

 protected:
  ~TPropertyPropagationHost() = default;
};

// Sets the value of property row `row` (1-based) of `current` on every similar
// node under `root`. A value an object refuses leaves that object as it was.
// True when parameters or structure changed, so the parameter grids need a
// rebuild.
bool ApplyToSimilarNodes(TPropertyPropagationHost& host, TInfoDescriptorNode& root,
                         TInfoDescriptorNode& current, int row);

}  // namespace nv
