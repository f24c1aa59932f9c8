/*
 * Builds and walks a tree whose parents own their sub-nodes, and turns a node into a path of
 * decimal texts and back. Level and index are fixed when a node is added; writing a path climbs
 * the parent links, while reading one descends by current list position. A path from the root
 * leads back to its node as long as no sub-node along the way was deleted.
 */
#include "framework/infodescriptor.h"

#include <cassert>
#include <charconv>

#include "framework/baseobject.h"

namespace nv {

TInfoDescriptorNode::TInfoDescriptorNode() = default;

TInfoDescriptorNode::~TInfoDescriptorNode() {
  if (Object != nullptr) Object->InfoDescriptorDestroying(this);
  sub_nodes_.Clear();
}

TInfoDescriptorNode* TInfoDescriptorNode::Add() {
  auto* node = new TInfoDescriptorNode;
  node->parent_ = this;
  node->level_ = level_ + 1;
  // Taken before the append, so the first sub-node gets 0.
  node->index_ = sub_nodes_.Count();
  sub_nodes_.Add(node);
  return node;
}

TInfoDescriptorNode* TInfoDescriptorNode::SubNode(int index) const { return sub_nodes_.Get(index); }

int TInfoDescriptorNode::SubNodeIndex(const TInfoDescriptorNode* node) const {
  return sub_nodes_.IndexOf(node);
}

void TInfoDescriptorNode::Delete(TInfoDescriptorNode* node) {
  const int index = sub_nodes_.IndexOf(node);
  assert(index >= 0);
  if (index >= 0) sub_nodes_.Delete(index);
}

void TInfoDescriptorNode::Delete(int index) { sub_nodes_.Delete(index); }

void TInfoDescriptorNode::Clear() { sub_nodes_.Clear(); }

void TInfoDescriptorNode::GetPositionOfNode(std::vector<std::string>& path) const {
  // Sized up front because the climb fills it from the back: a node at level 2 with index 1, under
  // a parent with index 2, gives {"0", "2", "1"}.
  path.assign(static_cast<std::size_t>(level_) + 1, std::string());
  for (const TInfoDescriptorNode* n = this; n != nullptr; n = n->parent_)
    path[static_cast<std::size_t>(n->level_)] = std::to_string(n->index_);
}

TInfoDescriptorNode* TInfoDescriptorNode::GetNodeAtPosition(const std::vector<std::string>& path) {
  TInfoDescriptorNode* node = this;
  while (static_cast<std::size_t>(node->level_) + 1 < path.size()) {
    const std::string& text = path[static_cast<std::size_t>(node->level_) + 1];
    int i = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
    // from_chars stops at the first character that is no digit, so "2x" parses as 2 and only the
    // end check rejects it.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return nullptr;
    if (i < 0 || i >= node->sub_nodes_.Count()) return nullptr;
    node = node->sub_nodes_.Get(i);
  }
  return node;
}

void TInfoDescriptorNode::CreateListOfNodesAtLevel(std::vector<TInfoDescriptorNode*>& list, int level) {
  if (level_ == level) {
    list.push_back(this);
    return;
  }
  for (TInfoDescriptorNode* node : sub_nodes_) node->CreateListOfNodesAtLevel(list, level);
}

}  // namespace nv
