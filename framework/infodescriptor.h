#pragma once
#include <string>
#include <vector>

#include "framework/typedlists.h"

namespace nv {

class TBaseObject;

// Node of the tree by which analysis objects describe themselves to the
// program's views (the experiment window's configuration tree). A node knows the
// object it describes; the object lists the nodes bound to it, and whichever of
// the two dies first unbinds the other. Sub-nodes are owned by their parent.
class TInfoDescriptorNode {
 public:
  TInfoDescriptorNode();
  // Unbinds the node from its object (which deletes the sub-nodes), then deletes
  // any remaining sub-nodes.
  ~TInfoDescriptorNode();
  TInfoDescriptorNode(const TInfoDescriptorNode&) = delete;
  TInfoDescriptorNode& operator=(const TInfoDescriptorNode&) = delete;

  // What the node describes: "Experiment", "DataSet", "DataSource", "Noise",
  // "Reference", "Background", "Scatter", "Model", "Criterion", "Weight",
  // "FCCriterion"; empty for a fit parameter. Set by BuildInfoDescriptor.
  std::string Kind;
  // The described object, null when none. Not owned.
  TBaseObject* Object = nullptr;

  TInfoDescriptorNode* Parent() const { return parent_; }
  // 0 for a root, the parent's level plus 1 for a sub-node.
  int Level() const { return level_; }
  // Position among the parent's sub-nodes when the node was added; never
  // renumbered. 0 for a root.
  int Index() const { return index_; }

  // Creates, appends and returns a new sub-node.
  TInfoDescriptorNode* Add();
  // The sub-node at index (the index must be valid).
  TInfoDescriptorNode* SubNode(int index) const;
  // Position of node among the sub-nodes, -1 when it is not one.
  int SubNodeIndex(const TInfoDescriptorNode* node) const;
  int GetSubNodesCount() const { return sub_nodes_.Count(); }
  // Removes a sub-node from the list and deletes it (it must be a sub-node).
  void Delete(TInfoDescriptorNode* node);
  // Deletes the sub-node at index and removes it from the list.
  void Delete(int index);
  // Deletes all sub-nodes, first to last.
  void Clear();

  // Replaces path by the node's path: the Index of every node from the root down
  // to this one, as decimal texts; element 0 is the root's index.
  void GetPositionOfNode(std::vector<std::string>& path) const;
  // Walks a path made by GetPositionOfNode down from this node, reading the path
  // by absolute level (element Level()+1 chooses the sub-node by position). Returns
  // this node when the path holds no element below its level; null when an element
  // is not a decimal integer or names no sub-node (a stale path).
  TInfoDescriptorNode* GetNodeAtPosition(const std::vector<std::string>& path);
  // Appends to list every node of this subtree at the given level, depth-first;
  // the sub-nodes of a node at that level are not visited.
  void CreateListOfNodesAtLevel(std::vector<TInfoDescriptorNode*>& list, int level);

 private:
  TInfoDescriptorNode* parent_ = nullptr;
  int level_ = 0;
  int index_ = 0;
  TOwnedList<TInfoDescriptorNode> sub_nodes_;
};

}  // namespace nv
