/*
 * Checks a tree of descriptor nodes and the text paths that lead to them. A node turns its place
 * into a list of numbers, one per level with "0" for the root, and any node above it can walk that
 * list down again. The index of a node is set when it is added and is not renumbered by deletions,
 * while the walk goes by current position, so a path can go stale.
 */
#include "framework/infodescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nv::TInfoDescriptorNode;
using Path = std::vector<std::string>;

TEST(InfoDescriptor, NewNodeIsEmptyRoot) {
  TInfoDescriptorNode n;
  EXPECT_EQ(n.Kind, "");
  EXPECT_EQ(n.Object, nullptr);
  EXPECT_EQ(n.Parent(), nullptr);
  EXPECT_EQ(n.Level(), 0);
  EXPECT_EQ(n.Index(), 0);
  EXPECT_EQ(n.GetSubNodesCount(), 0);
}

TEST(InfoDescriptor, PathRoundTrip) {
  TInfoDescriptorNode root;
  root.Add();
  TInfoDescriptorNode* parent = root.Add();
  parent->Add();
  parent->Add();
  TInfoDescriptorNode* node = parent->Add();
  EXPECT_EQ(node->Level(), 2);

  Path path{"stale", "content"};
  node->GetPositionOfNode(path);
  EXPECT_EQ(path, (Path{"0", "1", "2"}));
  EXPECT_EQ(root.GetNodeAtPosition(path), node);

  Path rootPath;
  root.GetPositionOfNode(rootPath);
  EXPECT_EQ(rootPath, (Path{"0"}));
  EXPECT_EQ(root.GetNodeAtPosition(rootPath), &root);
  EXPECT_EQ(root.GetNodeAtPosition(Path{}), &root);
  // Element 0 never chooses a node; the walk reads by absolute level.
  EXPECT_EQ(root.GetNodeAtPosition(Path{"7", "1"}), parent);
  // The walk from a node of level 1 begins at element 2, so a path made from the root works here
  // unchanged.
  EXPECT_EQ(parent->GetNodeAtPosition(path), node);
}

TEST(InfoDescriptor, StaleOrMalformedPathGivesNoNode) {
  TInfoDescriptorNode root;
  TInfoDescriptorNode* a = root.Add();
  TInfoDescriptorNode* b = root.Add();
  Path path;
  b->GetPositionOfNode(path);
  // The path is {"0", "1"}, and with one child left position 1 no longer exists.
  root.Delete(a);  // b now stands at position 0 but keeps Index 1
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(root.GetNodeAtPosition(path), nullptr);

  // In turn: a letter, nothing, a negative number, trailing text, one level deeper than the tree
  // goes, and a number too large for an int.
  const Path bad[] = {{"0", "x"}, {"0", ""}, {"0", "-1"}, {"0", "1x"}, {"0", "0", "0"}, {"0", "99999999999"}};
  for (const Path& p : bad) EXPECT_EQ(root.GetNodeAtPosition(p), nullptr) << p[1];
  EXPECT_EQ(root.GetNodeAtPosition(Path{"0", "0"}), b);
}

TEST(InfoDescriptor, ListOfNodesAtLevel) {
  TInfoDescriptorNode root;
  TInfoDescriptorNode* a = root.Add();
  TInfoDescriptorNode* a0 = a->Add();
  TInfoDescriptorNode* a1 = a->Add();
  TInfoDescriptorNode* b = root.Add();
  TInfoDescriptorNode* b0 = b->Add();
  // A node at level 3, which must not show up in the list of level 2.
  a0->Add();

  std::vector<TInfoDescriptorNode*> list;
  root.CreateListOfNodesAtLevel(list, 0);
  EXPECT_EQ(list, (std::vector<TInfoDescriptorNode*>{&root}));
  list.clear();
  root.CreateListOfNodesAtLevel(list, 2);
  EXPECT_EQ(list, (std::vector<TInfoDescriptorNode*>{a0, a1, b0}));
  list.clear();
  root.CreateListOfNodesAtLevel(list, 5);
  EXPECT_TRUE(list.empty());
}

TEST(InfoDescriptor, IndexesAndClear) {
  TInfoDescriptorNode root;
  TInfoDescriptorNode* a = root.Add();
  TInfoDescriptorNode* b = root.Add();
  TInfoDescriptorNode* c = root.Add();
  EXPECT_EQ(c->Index(), 2);
  EXPECT_EQ(c->Level(), 1);
  EXPECT_EQ(c->Parent(), &root);
  root.Delete(0);
  EXPECT_EQ(root.SubNode(0), b);
  // Deleting the first child moves b to position 0 but leaves its index at 1.
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(root.SubNodeIndex(a), -1);
  root.Clear();
  EXPECT_EQ(root.GetSubNodesCount(), 0);
}

}  // namespace
