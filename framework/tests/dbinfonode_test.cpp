/*
 * Checks TDBInfoNode, which keeps "key=value" text lines in Fields and a tree of sub-nodes made by
 * Add. Lookups go through the lines in order and split each at its first "=", so order and
 * duplicates matter. In the tree a node's fixed Index has to be told apart from its current
 * position under the parent, which changes when a sibling is deleted.
 */
#include "framework/dbinfonode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nv::TDBInfoNode;

TEST(DBInfoNode, KeyLookup) {
  TDBInfoNode node;
  node.Fields = {"Modified=True", "Name=a=b", "Value=1.5", "Value=2.5", "NoEquals", "Empty=", "=orphan"};
  struct Case {
    const char* key;
    const char* value;
  } const cases[] = {
      {"modified", "True"},                                   // keys ignore letter case
      {"MODIFIED", "True"}, {"Name", "a=b"},                  // the value is everything after the first "="
      {"Value", "1.5"},                                       // the first of two lines wins
      {"Missing", ""},                                        // a missing key reads as empty text
      {"NoEquals", ""},                                       // a line without "=" is never found
      {"Empty", ""},        {"", "orphan"},  {"Name=a", ""},  // a key never spans the first "="
  };
  for (const Case& c : cases) EXPECT_EQ(node.Values(c.key), c.value) << c.key;
  // Values gives empty text both for "Empty=" and for a key that is absent; HasField tells the two
  // apart.
  EXPECT_TRUE(node.HasField("empty"));
  EXPECT_FALSE(node.HasField("NoEquals"));
}

TEST(DBInfoNode, AddFieldWritesKeyEqualsValue) {
  TDBInfoNode node;
  node.AddField("Modified", "False");
  node.AddField("Name", "x=y");
  EXPECT_EQ(node.Fields, (std::vector<std::string>{"Modified=False", "Name=x=y"}));
  EXPECT_EQ(node.Values("name"), "x=y");
}

// The first line whose key matches, ignoring case, is replaced whole, so "operation=Less=Than"
// also takes the new spelling of the key. The later duplicate stays as it was, hidden from Values
// by the first.
TEST(DBInfoNode, SetValueReplacesFirstLineOrAppends) {
  TDBInfoNode node;
  node.Fields = {"Modified=False", "operation=Less=Than", "Operation=Other"};
  node.SetValue("Operation", "MoreThan");
  node.SetValue("RightSideValue", "-1");
  EXPECT_EQ(node.Fields, (std::vector<std::string>{"Modified=False", "Operation=MoreThan", "Operation=Other",
                                                   "RightSideValue=-1"}));
}

TEST(DBInfoNode, IndexesAndLevelsSurviveDeletes) {
  TDBInfoNode root;
  EXPECT_EQ(root.Level(), 0);
  EXPECT_EQ(root.Index(), 0);
  EXPECT_EQ(root.Parent(), nullptr);
  TDBInfoNode* a = root.Add();
  TDBInfoNode* b = root.Add();
  TDBInfoNode* c = root.Add();
  TDBInfoNode* b0 = b->Add();
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(c->Index(), 2);
  EXPECT_EQ(a->Level(), 1);
  EXPECT_EQ(b0->Level(), 2);
  EXPECT_EQ(b0->Parent(), b);
  // A position outside the range gives null instead of failing.
  EXPECT_EQ(root.SubNode(3), nullptr);
  EXPECT_EQ(root.SubNode(-1), nullptr);

  root.Delete(a);
  ASSERT_EQ(root.GetSubNodesCount(), 2);
  EXPECT_EQ(root.SubNode(0), b);
  EXPECT_EQ(b->Index(), 1);  // never renumbered
  EXPECT_EQ(c->Index(), 2);
  EXPECT_EQ(root.SubNodeIndex(c), 1);
  // Only direct sub-nodes are searched: b0 sits one level deeper, under b, and is not found from
  // the root.
  EXPECT_EQ(root.SubNodeIndex(b0), -1);

  // Delete also takes a position, not an Index: position 0 now holds b, whose Index is still 1.
  root.Delete(0);
  EXPECT_EQ(root.GetSubNodesCount(), 1);
  EXPECT_EQ(root.SubNode(0), c);
}

// ClearFields empties the lines at every depth but keeps the nodes, so pointers to them stay
// usable. Clear removes the sub-nodes too, and s and ss must not be used after it.
TEST(DBInfoNode, ClearFieldsKeepsTreeAndClearDropsIt) {
  TDBInfoNode root;
  root.AddField("A", "1");
  TDBInfoNode* s = root.Add();
  s->AddField("B", "2");
  TDBInfoNode* ss = s->Add();
  ss->AddField("C", "3");
  root.ClearFields();
  EXPECT_TRUE(root.Fields.empty());
  EXPECT_TRUE(s->Fields.empty());
  EXPECT_TRUE(ss->Fields.empty());
  EXPECT_EQ(root.GetSubNodesCount(), 1);
  EXPECT_EQ(s->SubNode(0), ss);

  root.AddField("A", "1");
  root.Clear();
  EXPECT_TRUE(root.Fields.empty());
  EXPECT_EQ(root.GetSubNodesCount(), 0);
}

}  // namespace
