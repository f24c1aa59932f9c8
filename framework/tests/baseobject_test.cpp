/*
 * Exercises TBaseObject through a small subclass that logs each Invalidate and Update call before
 * passing it on. After a->AddDependant(b), invalidation travels from a to b and updating travels
 * from b back to a. Both walks stop at an object whose Modified flag already has the wanted value,
 * and the logged order shows how far they got. The later tests cover saving and loading that flag,
 * property lookup by name, and the two-way binding between an object and its descriptor nodes.
 */
#include "framework/baseobject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/property.h"

namespace {

using nv::TBaseObject;
using nv::TDBInfoNode;
using nv::TInfoDescriptorNode;

// Records every Invalidate and Update call that reaches it, in order.
class TTraced : public TBaseObject {
 public:
  TTraced(std::string name, std::vector<std::string>* trace) : trace_(trace) { Name = std::move(name); }
  std::string GetCaption() override { return Name; }
  void Invalidate() override {
    // Logged before the base call, so an object precedes those it reaches, and a call that finds
    // nothing to do still leaves an entry.
    trace_->push_back("I:" + Name);
    TBaseObject::Invalidate();
  }
  void Update() override {
    trace_->push_back("U:" + Name);
    TBaseObject::Update();
  }

 private:
  // Not owned: the vector has to outlive any Invalidate or Update call on this object.
  std::vector<std::string>* trace_;
};

// The objects keep the address of trace, so a Graph must not be moved once Make has run. Members
// are destroyed in reverse order, which lets trace outlive them.
struct Graph {
  std::vector<std::string> trace;
  std::vector<std::unique_ptr<TTraced>> objects;
  // Sets Modified directly, so the setup adds nothing to the trace. The returned pointer stays
  // owned by the graph and remains valid when the vector grows, since only the unique_ptrs move.
  TTraced* Make(const std::string& name, bool modified) {
    objects.push_back(std::make_unique<TTraced>(name, &trace));
    objects.back()->Modified = modified;
    return objects.back().get();
  }
};

TEST(BaseObject, NewObjectIsModifiedAndInvalidateStopsThere) {
  Graph g;
  TTraced* a = g.Make("a", true);
  TTraced* b = g.Make("b", false);
  a->AddDependant(b);
  a->Invalidate();
  EXPECT_EQ(g.trace, (std::vector<std::string>{"I:a"}));
  EXPECT_FALSE(b->Modified);
}

TEST(BaseObject, UpdateOfNewObjectReachesDependencies) {
  Graph g;
  TTraced* dep = g.Make("dep", true);
  TTraced* a = g.Make("a", true);
  dep->AddDependant(a);
  a->Update();
  EXPECT_EQ(g.trace, (std::vector<std::string>{"U:a", "U:dep"}));
  EXPECT_FALSE(a->Modified);
  EXPECT_FALSE(dep->Modified);
}

TEST(BaseObject, InvalidateOfModifiedObjectDoesNotReachUpdatedDependant) {
  Graph g;
  TTraced* a = g.Make("a", true);
  TTraced* b = g.Make("b", true);
  b->Update();  // b up to date, then linked to a still modified a
  // Linking before b->Update() would have updated a as well, and this mix of a modified a with a
  // current dependant would not arise.
  a->AddDependant(b);
  EXPECT_TRUE(a->Modified);
  g.trace.clear();
  a->Invalidate();
  EXPECT_EQ(g.trace, (std::vector<std::string>{"I:a"}));
  EXPECT_FALSE(b->Modified);
}

TEST(BaseObject, TwoObjectCycleEndsBothWays) {
  Graph g;
  TTraced* a = g.Make("a", false);
  TTraced* b = g.Make("b", false);
  a->AddDependant(b);
  b->AddDependant(a);
  a->Invalidate();
  // The closing "I:a" is b calling back into a, which is already modified and goes no further. The
  // flag therefore has to be set before dependants are called, or the recursion would not end.
  EXPECT_EQ(g.trace, (std::vector<std::string>{"I:a", "I:b", "I:a"}));
  EXPECT_TRUE(a->Modified);
  EXPECT_TRUE(b->Modified);
  g.trace.clear();
  b->Update();
  EXPECT_EQ(g.trace, (std::vector<std::string>{"U:b", "U:a", "U:b"}));
  EXPECT_FALSE(a->Modified);
  EXPECT_FALSE(b->Modified);
}

TEST(BaseObject, PropagationIsDepthFirstInLinkOrder) {
  // root -> x -> x1, root -> y; a diamond end d reached through x1 and y is visited once.
  Graph g;
  TTraced* root = g.Make("root", false);
  TTraced* x = g.Make("x", false);
  TTraced* x1 = g.Make("x1", false);
  TTraced* y = g.Make("y", false);
  TTraced* d = g.Make("d", false);
  root->AddDependant(x);
  root->AddDependant(y);
  x->AddDependant(x1);
  x1->AddDependant(d);
  y->AddDependant(d);
  root->Invalidate();
  EXPECT_EQ(g.trace, (std::vector<std::string>{"I:root", "I:x", "I:x1", "I:d", "I:y", "I:d"}));
  for (auto& o : g.objects) EXPECT_TRUE(o->Modified) << o->Name;

  g.trace.clear();
  d->Update();
  // x1 comes before y because it was linked to d first. The second "U:root" arrives through y and
  // finds root already up to date.
  EXPECT_EQ(g.trace, (std::vector<std::string>{"U:d", "U:x1", "U:x", "U:root", "U:y", "U:root"}));
  for (auto& o : g.objects) EXPECT_FALSE(o->Modified) << o->Name;
}

TEST(BaseObject, LinksAreMadeOnBothSidesOnceAndRemoved) {
  Graph g;
  TTraced* a = g.Make("a", true);
  TTraced* b = g.Make("b", true);
  a->AddDependant(b);
  a->AddDependant(b);
  EXPECT_EQ(a->Dependants.Count(), 1);
  EXPECT_EQ(b->Dependencies.Count(), 1);
  a->RemoveDependant(b);
  EXPECT_EQ(a->Dependants.Count(), 0);
  EXPECT_EQ(b->Dependencies.Count(), 0);
}

TEST(BaseObject, SaveWritesModifiedAsFirstLine) {
  std::vector<std::string> trace;
  // Built without Graph::Make, so Modified keeps the value the constructor gave it.
  TTraced a("a", &trace);
  TDBInfoNode node;
  a.SaveToDataBase(&node);
  EXPECT_EQ(node.Fields, (std::vector<std::string>{"Modified=True"}));
  a.Update();
  TDBInfoNode node2;
  a.SaveToDataBase(&node2);
  EXPECT_EQ(node2.Fields, (std::vector<std::string>{"Modified=False"}));
}

TEST(BaseObject, LoadReadsModifiedCaseSensitively) {
  struct Case {
    std::vector<std::string> fields;
    bool modified;
  };
  // The last row puts the key second, so it must be found by name and not by position.
  const Case cases[] = {
      {{"Modified=True"}, true},   {{"modified=True"}, true},  // the key ignores case
      {{"Modified=true"}, false},  {{}, false},                // the value does not
      {{"Modified=False"}, false}, {{"Name=x", "Modified=True"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> trace;
    TTraced a("a", &trace);
    // Starting from the opposite value makes a load that leaves the flag untouched fail, including
    // the row with no fields, where true must become false.
    a.Modified = !c.modified;
    TDBInfoNode node;
    node.Fields = c.fields;
    a.LoadFromDataBase(&node);
    EXPECT_EQ(a.Modified, c.modified) << (c.fields.empty() ? "(none)" : c.fields.back());
  }
}

TEST(BaseObject, PropertyWithNameIsExactAndFirst) {
  std::vector<std::string> trace;
  TTraced a("a", &trace);
  auto* first = new nv::TIntProperty;
  first->SetName("Time Step");
  auto* second = new nv::TIntProperty;
  second->SetName("Time Step");
  auto* param = new nv::TDoubleProperty;
  param->SetName("tau1");
  a.Properties.Add(first);
  a.Properties.Add(second);
  a.ParameterProperties.Add(param);
  EXPECT_EQ(a.PropertyWithName("Time Step"), first);
  EXPECT_EQ(a.PropertyWithName("time step"), nullptr);
  // The two property lists are searched separately: a name held in one is not found through the
  // other.
  EXPECT_EQ(a.PropertyWithName("tau1"), nullptr);
  EXPECT_EQ(a.ParameterPropertyWithName("tau1"), param);
  EXPECT_EQ(a.ParameterPropertyWithName("Time Step"), nullptr);
}

TEST(BaseObject, InfoDescriptorBindingAndUnbinding) {
  std::vector<std::string> trace;
  TTraced a("a", &trace);
  // Declared after a, so the tree is destroyed while the object its nodes may point to still
  // exists.
  TInfoDescriptorNode root;
  TInfoDescriptorNode* node = root.Add();
  a.BuildInfoDescriptor(node);
  a.BuildInfoDescriptor(node);
  EXPECT_EQ(a.InfoDescriptors.Count(), 1);
  EXPECT_EQ(node->Object, &a);
  EXPECT_EQ(a.InfoDescriptor(0), node);
  EXPECT_EQ(a.InfoDescriptor(1), nullptr);
  EXPECT_EQ(a.InfoDescriptor(-1), nullptr);

  // A node that is not bound is left alone.
  TInfoDescriptorNode stranger;
  // Gives the unbound node a child, so that wrongly clearing it would show in the count.
  stranger.Add();
  a.InfoDescriptorDestroying(&stranger);
  EXPECT_EQ(stranger.GetSubNodesCount(), 1);

  // Deleting the node unbinds it from the object.
  root.Delete(node);
  EXPECT_EQ(a.InfoDescriptors.Count(), 0);
}

TEST(BaseObject, DeletedObjectLeavesItsNodeEmptyInTheTree) {
  std::vector<std::string> trace;
  // Held by pointer so that the object can be destroyed before the tree, the reverse of the
  // previous test.
  auto a = std::make_unique<TTraced>("a", &trace);
  auto b = std::make_unique<TTraced>("b", &trace);
  TInfoDescriptorNode root;
  TInfoDescriptorNode* node = root.Add();
  a->BuildInfoDescriptor(node);
  TInfoDescriptorNode* child = node->Add();
  b->BuildInfoDescriptor(child);
  a.reset();
  // Fatal on failure, because the next checks read the node through root. The child pointer is
  // dangling from here on and must not be used.
  ASSERT_EQ(root.GetSubNodesCount(), 1);
  EXPECT_EQ(root.SubNode(0), node);
  EXPECT_EQ(node->Object, nullptr);
  EXPECT_EQ(node->GetSubNodesCount(), 0);
  // The child node died with its parent's sub-nodes and unbound itself from b.
  EXPECT_EQ(b->InfoDescriptors.Count(), 0);
}

}  // namespace
