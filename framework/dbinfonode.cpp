/*
 * Keeps a tree of text lines and owned child nodes, finding a line by scanning from the front.
 * Lookup, presence test and replacement share one key comparison, so they agree on the line a key
 * names, and the first match wins when keys repeat. A child belongs to its parent's list, so a
 * pointer to it is valid only until the child is deleted or a node above it is cleared or
 * destroyed.
 */
#include "framework/dbinfonode.h"

#include <cassert>
#include <cctype>
#include <stdexcept>

namespace nv {

namespace {

// Key of a field line equal to key, ignoring ASCII letter case.
bool LineHasKey(const std::string& line, const std::string& key) {
  const std::size_t eq = line.find('=');
  // Equal lengths keep the loop inside key and stop "Tau=1" from matching the key "T".
  if (eq == std::string::npos || eq != key.size()) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    // The casts are needed because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(key[i])))
      return false;
  }
  return true;
}

}  // namespace

TDBInfoNode::TDBInfoNode() = default;

TDBInfoNode::~TDBInfoNode() { Clear(); }

std::string TDBInfoNode::RequiredValue(const std::string& key, const std::string& what) const {
  // Tests presence, not content: a line "Key=" passes and gives an empty text.
  if (!HasField(key)) throw std::runtime_error("The stored " + what + " has no \"" + key + "\" line");
  return Values(key);
}

void TDBInfoNode::AddField(const std::string& key, const std::string& value) {
  assert(key.find('=') == std::string::npos);
  Fields.push_back(key + "=" + value);
}

std::string TDBInfoNode::Values(const std::string& key) const {
  for (const std::string& line : Fields)
    if (LineHasKey(line, key)) return line.substr(key.size() + 1);
  return std::string();
}

bool TDBInfoNode::HasField(const std::string& key) const {
  for (const std::string& line : Fields)
    if (LineHasKey(line, key)) return true;
  return false;
}

void TDBInfoNode::SetValue(const std::string& key, const std::string& value) {
  for (std::string& line : Fields) {
    if (LineHasKey(line, key)) {
      // The line takes the caller's spelling of the key; later lines with the same key stay.
      line = key + "=" + value;
      return;
    }
  }
  AddField(key, value);
}

TDBInfoNode* TDBInfoNode::Add() {
  auto* node = new TDBInfoNode;
  node->parent_ = this;
  node->level_ = level_ + 1;
  // Read before the append, so the first child gets 0.
  node->index_ = sub_nodes_.Count();
  sub_nodes_.Add(node);
  return node;
}

TDBInfoNode* TDBInfoNode::SubNode(int index) const {
  if (index < 0 || index >= sub_nodes_.Count()) return nullptr;
  return sub_nodes_.Get(index);
}

int TDBInfoNode::SubNodeIndex(const TDBInfoNode* node) const { return sub_nodes_.IndexOf(node); }

void TDBInfoNode::Delete(TDBInfoNode* node) {
  const int index = sub_nodes_.IndexOf(node);
  assert(index >= 0);
  if (index >= 0) sub_nodes_.Delete(index);
}

void TDBInfoNode::Delete(int index) { sub_nodes_.Delete(index); }

void TDBInfoNode::Clear() {
  Fields.clear();
  sub_nodes_.Clear();
}

void TDBInfoNode::ClearFields() {
  Fields.clear();
  for (TDBInfoNode* node : sub_nodes_) node->ClearFields();
}

}  // namespace nv
