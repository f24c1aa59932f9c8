#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "framework/parameter.h"
#include "testsupport/recordinghost.h"

namespace {

using nv::TExperiment;
using nv::TParameter;
using nv::TParameterBase;
using nv::TParametersGroup;

// An experiment with the free parameters a, b, c, d (values 1..4, margins
// 0..10·value) in that order, and no models.
class ParameterLinks : public ::testing::Test {
 protected:
  ParameterLinks() {
    for (const char* name : {"a", "b", "c", "d"}) {
      owned_.push_back(std::make_unique<TParameter>());
      TParameter* p = owned_.back().get();
      p->Name = name;
      const double value = static_cast<double>(owned_.size());
      p->SetLeftMargin(0.0);
      p->SetRightMargin(10.0 * value);
      p->SetValue(value);
      e.Parameters.Add(p);
    }
  }
  TParameter* P(int i) { return owned_[static_cast<std::size_t>(i)].get(); }
  static std::vector<TParameter*> Members(const TParametersGroup* g) {
    return {g->Members.begin(), g->Members.end()};
  }
  std::vector<TParametersGroup*> Groups() const {
    return {e.ParametersGroups.begin(), e.ParametersGroups.end()};
  }

  nvtest::RecordingHost host_;
  std::vector<std::unique_ptr<TParameter>> owned_;
  TExperiment e;
};

TEST_F(ParameterLinks, LinkingMovesAParameterBetweenGroupsAndFreesIt) {
  TParametersGroup* g2 = e.NewGroup(0, "G2");
  TParametersGroup* g1 = e.NewGroup(0, "G1");
  ASSERT_EQ(Groups(), (std::vector<TParametersGroup*>{g1, g2}));

  // The first member gives the group its settings; later members take the group's.
  EXPECT_TRUE(e.LinkParameter(P(1), g1));
  EXPECT_TRUE(e.LinkParameter(P(3), g1));
  EXPECT_DOUBLE_EQ(g1->Value, 2.0);
  EXPECT_DOUBLE_EQ(P(3)->Value, 2.0);
  EXPECT_DOUBLE_EQ(P(3)->RightMargin, 20.0);
  EXPECT_TRUE(P(3)->Linked);
  EXPECT_EQ(nv::DeviationText(P(3)->LeftDeviation), "-");
  EXPECT_EQ(Members(g1), (std::vector<TParameter*>{P(1), P(3)}));
  EXPECT_EQ(e.GroupOf(P(3)), g1);
  EXPECT_EQ(e.FreeParameters(), (std::vector<TParameterBase*>{P(0), P(2)}));

  // Into another group: it leaves the first.
  EXPECT_TRUE(e.LinkParameter(P(1), g2));
  EXPECT_EQ(Members(g1), (std::vector<TParameter*>{P(3)}));
  EXPECT_EQ(Members(g2), (std::vector<TParameter*>{P(1)}));
  EXPECT_TRUE(P(1)->Linked);

  // Freed: it keeps the settings it had in the group and goes back among the
  // free parameters in the list order.
  EXPECT_TRUE(e.UnlinkParameter(P(3)));
  EXPECT_FALSE(P(3)->Linked);
  EXPECT_DOUBLE_EQ(P(3)->Value, 2.0);
  EXPECT_EQ(e.GroupOf(P(3)), nullptr);
  EXPECT_EQ(e.FreeParameters(), (std::vector<TParameterBase*>{P(0), P(2), P(3)}));
  EXPECT_TRUE(g1->Members.IsEmpty());
}

TEST_F(ParameterLinks, CallsThatWouldChangeNothingOrNameForeignObjectsAreRefused) {
  TParametersGroup* g = e.NewGroup(0, "G");
  ASSERT_TRUE(e.LinkParameter(P(0), g));
  TParameter stranger;
  TParametersGroup loose;
  struct Case {
    const char* what;
    bool result;
  };
  const Case cases[] = {
      {"again into its group", e.LinkParameter(P(0), g)},
      {"a free parameter freed", e.UnlinkParameter(P(1))},
      {"no parameter", e.LinkParameter(nullptr, g)},
      {"a parameter of no model of the experiment", e.LinkParameter(&stranger, g)},
      {"a group the experiment does not hold", e.LinkParameter(P(1), &loose)},
      {"a group merged into itself", e.MergeGroup(g, g)},
      {"a merge into a foreign group", e.MergeGroup(g, &loose)},
      {"a member moved to its own place", e.MoveGroupMember(g, 0, 0)},
      {"a member moved past the end", e.MoveGroupMember(g, 0, 1)},
      {"an empty group emptied", e.EmptyGroup(e.NewGroup(0, "Empty"))},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.result) << c.what;
  EXPECT_EQ(Members(g), (std::vector<TParameter*>{P(0)}));
  EXPECT_FALSE(stranger.Linked);
  EXPECT_TRUE(loose.Members.IsEmpty());
  // An index at or past the end of the list makes no group.
  EXPECT_EQ(e.NewGroup(2, "Late"), nullptr);
  EXPECT_EQ(e.ParametersGroups.Count(), 2);
}

TEST_F(ParameterLinks, RegroupingMergesEmptiesAndDeletesGroups) {
  TParametersGroup* last = e.NewGroup(0, "Last");
  TParametersGroup* target = e.NewGroup(0, "Target");
  TParametersGroup* source = e.NewGroup(0, "Source");
  e.LinkParameter(P(0), target);
  e.LinkParameter(P(2), source);
  e.LinkParameter(P(1), source);
  e.LinkParameter(P(3), last);

  // Members change places inside their group.
  EXPECT_TRUE(e.MoveGroupMember(source, 1, 0));
  EXPECT_EQ(Members(source), (std::vector<TParameter*>{P(1), P(2)}));

  // A merge appends the source's members in their order and deletes the source;
  // removing a group marks the experiment modified.
  e.Update();
  EXPECT_TRUE(e.MergeGroup(source, target));
  EXPECT_TRUE(e.Modified);
  EXPECT_EQ(Groups(), (std::vector<TParametersGroup*>{target, last}));
  EXPECT_EQ(Members(target), (std::vector<TParameter*>{P(0), P(1), P(2)}));
  EXPECT_DOUBLE_EQ(P(2)->Value, 1.0);

  // Emptying keeps the group; deleting frees the members and drops it.
  EXPECT_TRUE(e.EmptyGroup(target));
  EXPECT_EQ(Groups(), (std::vector<TParametersGroup*>{target, last}));
  EXPECT_EQ(e.FreeParameters(), (std::vector<TParameterBase*>{P(0), P(1), P(2)}));
  EXPECT_TRUE(e.DeleteGroup(last));
  EXPECT_FALSE(P(3)->Linked);
  EXPECT_EQ(Groups(), (std::vector<TParametersGroup*>{target}));

  e.ClearGroups();
  EXPECT_TRUE(e.ParametersGroups.IsEmpty());
}

}  // namespace
