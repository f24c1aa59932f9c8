/*
 * Exercises the pointer lists and the pair list: where an insertion lands for an index inside or
 * outside the range, which list deletes its items and when, and how repeated keys and pairs are
 * treated. Each test keeps working on one list, so later expectations rest on the order that
 * earlier calls left.
 */
#include "framework/typedlists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nv::TPairList;
using nv::TTypifiedList;

// Counts its destructions into a shared log.
struct Tracked {
  Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
  ~Tracked() { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

TEST(TypifiedList, InsertOutsideAppends) {
  int a = 1, b = 2, c = 3, d = 4;
  TTypifiedList<int> list;
  EXPECT_EQ(list.Insert(&a, -1), 0);
  EXPECT_EQ(list.Insert(&b, 5), 1);
  EXPECT_EQ(list.Insert(&c, 0), 0);
  // Before this call the order is c, a, b; index 2 puts d in front of b.
  EXPECT_EQ(list.Insert(&d, 2), 2);
  std::vector<int> values;
  for (int* p : list) values.push_back(*p);
  EXPECT_EQ(values, (std::vector<int>{3, 1, 4, 2}));
  EXPECT_EQ(list.IndexOf(&b), 3);
  list.Move(3, 0);
  EXPECT_EQ(list[0], &b);
  EXPECT_EQ(list.Remove(&a), 2);
  EXPECT_EQ(list.Remove(&a), -1);
  EXPECT_EQ(list.Count(), 3);
}

TEST(TypifiedList, OwningListDeletesFirstToLast) {
  std::vector<int> log;
  {
    nv::TOwnedList<Tracked> list;
    for (int i = 0; i < 4; ++i) list.Add(new Tracked(i, &log));
    // Extract hands the item over undeleted, so the log shows just the 0 from Delete, and the test
    // has to delete kept itself.
    Tracked* kept = list.Extract(1);
    list.Delete(0);
    EXPECT_EQ(log, (std::vector<int>{0}));
    delete kept;
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<int>{2, 3}));

  log.clear();
  Tracked t(9, &log);
  {
    // t lives on the stack; a deletion by this list would log 9.
    TTypifiedList<Tracked> refs;
    refs.Add(&t);
    refs.Clear();
  }
  EXPECT_TRUE(log.empty());
}

TEST(PairList, AddKeepsPairsUniqueAndInsertsInRange) {
  int x = 0, y = 0;
  TPairList<std::string, int*> list;
  EXPECT_EQ(list.Add("a", &x), 0);
  EXPECT_EQ(list.Add("b", &y), 1);
  EXPECT_EQ(list.Add("a", &x), 0);     // the same pair again: nothing
  EXPECT_EQ(list.Add("a", &y, 0), 0);  // same key, other value: a new pair
  EXPECT_EQ(list.Add("b", &x, 10), 3);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetKey(0), "a");
  EXPECT_EQ(list.GetValue(0), &y);
  EXPECT_EQ(list.IndexOf("a", &x), 1);
  EXPECT_EQ(list.IndexOf("A", &x), -1);
  EXPECT_EQ(list.ValueOf("a"), &y);
  EXPECT_EQ(list.ValueOf("z"), nullptr);
  // Changes the first pair with key "b", at index 2, and leaves the one at 3.
  EXPECT_TRUE(list.SetValueOf("b", &x));
  EXPECT_EQ(list.GetValue(2), &x);
  EXPECT_FALSE(list.SetValueOf("z", &x));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
