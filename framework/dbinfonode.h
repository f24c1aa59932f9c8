#pragma once
#include <string>
#include <vector>

#include "framework/typedlists.h"

namespace nv {

// Persistence node: the stored form of every analysis object. A node holds field
// lines "Key=Value" in the order they were written and an ordered list of
// sub-nodes, which are identified by position only. Keys are looked up without
// regard to letter case; the value is everything after the first "=" and may
// itself contain "=". Only texts are stored: numbers use "." as decimal
// separator, flags are "True"/"False" or "0"/"1" as each class decides.
class TDBInfoNode {
 public:
  TDBInfoNode();
  ~TDBInfoNode();
  TDBInfoNode(const TDBInfoNode&) = delete;
  TDBInfoNode& operator=(const TDBInfoNode&) = delete;

  // Field lines, "Key=Value", in writing order.
  std::vector<std::string> Fields;

  TDBInfoNode* Parent() const { return parent_; }
  // 0 for a root, the parent's level plus 1 for a sub-node.
  int Level() const { return level_; }
  // Position among the parent's sub-nodes when the node was added; never
  // renumbered when an earlier sibling is deleted. 0 for a root.
  int Index() const { return index_; }

  // Appends the line key + "=" + value. The key must not contain "=".
  void AddField(const std::string& key, const std::string& value);
  // The value of the first line whose key equals key ignoring letter case;
  // empty text when no line has that key. Lines without "=" are never found.
  std::string Values(const std::string& key) const;
  // True when some line has this key (same comparison as Values).
  bool HasField(const std::string& key) const;
  // The value of a line a loader needs: raises std::runtime_error "The stored
  // <what> has no "<key>" line" when the node has none.
  std::string RequiredValue(const std::string& key, const std::string& what) const;
  // Replaces the first line with this key (same comparison as Values) by
  // key + "=" + value, or appends that line when no line has the key.
  void SetValue(const std::string& key, const std::string& value);

  // Creates, appends and returns a new empty sub-node.
  TDBInfoNode* Add();
  // The sub-node at index, or null when the index is outside the sub-nodes.
  TDBInfoNode* SubNode(int index) const;
  // Position of node among the sub-nodes, -1 when it is not one.
  int SubNodeIndex(const TDBInfoNode* node) const;
  int GetSubNodesCount() const { return sub_nodes_.Count(); }
  // Removes a sub-node from the list and deletes it (it must be a sub-node).
  void Delete(TDBInfoNode* node);
  // Deletes the sub-node at index and removes it from the list.
  void Delete(int index);
  // Empties the field lines and deletes all sub-nodes, first to last.
  void Clear();
  // Empties the field lines of this node and of every node below it, keeping the tree.
  void ClearFields();

 private:
  TDBInfoNode* parent_ = nullptr;
  int level_ = 0;
  int index_ = 0;
  TOwnedList<TDBInfoNode> sub_nodes_;
};

}  // namespace nv
