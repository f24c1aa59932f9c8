#include "syslib/pointerset.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// Random inserts and erases over a pool of objects, checked against std::set
// after every step: growth, backward-shift erasure and probing across the end
// of the table must never lose or invent a member.
TEST(PointerSet, AgreesWithAnOrderedSetUnderRandomInsertsAndErases) {
  std::vector<int> pool(3000);
  nv::TPointerSet<int> set;
  std::set<const int*> reference;
  std::mt19937 random(83);
  for (int step = 0; step < 40000; ++step) {
    const int* item = &pool[random() % pool.size()];
    // Phases that mostly add, then mostly take out, so the table grows and empties.
    const bool add = (step / 5000) % 2 == 0 ? random() % 4 != 0 : random() % 4 == 0;
    if (add) {
      ASSERT_EQ(set.Insert(item), reference.insert(item).second) << step;
    } else {
      ASSERT_EQ(set.Erase(item), reference.erase(item) == 1) << step;
    }
    ASSERT_EQ(set.Size(), reference.size()) << step;
    const int* probe = &pool[random() % pool.size()];
    ASSERT_EQ(set.Contains(probe), reference.count(probe) == 1) << step;
  }
  for (const int& item : pool) EXPECT_EQ(set.Contains(&item), reference.count(&item) == 1);
}

TEST(PointerSet, NullIsNeverAMember) {
  nv::TPointerSet<int> set;
  EXPECT_FALSE(set.Contains(nullptr));
  EXPECT_FALSE(set.Insert(nullptr));
  EXPECT_FALSE(set.Erase(nullptr));
  int a = 0;
  EXPECT_TRUE(set.Insert(&a));
  EXPECT_FALSE(set.Insert(&a));
  set.Clear();
  EXPECT_FALSE(set.Contains(&a));
  EXPECT_EQ(set.Size(), 0u);
}

}  // namespace
