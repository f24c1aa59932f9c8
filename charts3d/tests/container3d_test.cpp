/*
 * Checks how a container lists, owns, deletes and measures its children. Probe objects count their
 * connects, write their id to a shared list when destroyed and report fixed corner points, so each
 * effect of the container can be read afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "charts3d/container3d.h"

namespace nv {
namespace {

// Records connects and its own deletion; reports fixed reference points.
class TProbe : public TDX8_Object3D {
 public:
  TProbe(std::vector<int>* deleted = nullptr, int id = 0, TDX8_XYZ lo = {}, TDX8_XYZ hi = {})
      : FDeleted(deleted), FId(id), FLo(lo), FHi(hi) {}
  ~TProbe() override {
    // The list is optional and belongs to the test; it has to outlive every probe that writes to
    // it.
    if (FDeleted) {
      FDeleted->push_back(FId);
    }
  }
  void ConnectToDX3D() override {
    ++Connects;
    TDX8_Object3D::ConnectToDX3D();
  }
  void GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) override {
    // Above the asked level both corners stay untouched, so a caller cannot take them as set.
    if (GetResizeType() <= level) {
      *min = FLo;
      *max = FHi;
    }
  }
  int Connects = 0;

 private:
  std::vector<int>* FDeleted;
  int FId;
  TDX8_XYZ FLo, FHi;
};

TEST(Container3D, AddingTwiceListsOnceAndConnectsOnce) {
  TDX8_Container3D c;
  auto* o = new TProbe;
  c.AddObject3D(o);
  c.AddObject3D(o);
  c.AddObject3D(nullptr);
  EXPECT_EQ(c.GetObject3DCount(), 1);
  EXPECT_EQ(o->Connects, 1);
  EXPECT_EQ(o->GetOwner3D(), &c);
  // Indices outside the list give null and remove nothing; with one child, 1 is already too large.
  EXPECT_EQ(c.RemoveObject3D(-1), nullptr);
  EXPECT_EQ(c.RemoveObject3D(1), nullptr);
  EXPECT_EQ(c.GetObject3DCount(), 1);
}

TEST(Container3D, SetOwnerMovesBetweenContainersAndToTheEnd) {
  TDX8_Container3D a, b;
  auto* first = new TProbe;
  auto* second = new TProbe;
  first->SetOwner3D(&a);
  second->SetOwner3D(&a);
  // Setting the same owner again moves the object to the end: first, second becomes second, first.
  first->SetOwner3D(&a);
  EXPECT_EQ(a.IndexOfObject3D(first), 1);
  first->SetOwner3D(&b);
  EXPECT_EQ(a.IndexOfObject3D(first), -1);
  EXPECT_EQ(b.IndexOfObject3D(first), 0);
  EXPECT_EQ(a.IndexOfObject3D(nullptr), -1);
}

TEST(Container3D, DeletesOwnedChildrenLastFirstAndDetachesTheOthers) {
  std::vector<int> deleted;
  TProbe kept(&deleted, 99);
  {
    TDX8_Container3D c;
    for (int i = 0; i < 3; ++i) {
      c.AddObject3D(new TProbe(&deleted, i));
    }
    // The probe lives on the stack, so the container must not delete it.
    kept.SetOwned(false);
    c.AddObject3D(&kept);
  }
  // The id 99 is absent because the unowned probe is still alive; it has only lost its owner.
  EXPECT_EQ(deleted, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(kept.GetOwner3D(), nullptr);
}

TEST(Container3D, RefPointsStartFromTheFirstChildOfTheLevel) {
  TDX8_Container3D c;
  auto* frame = new TProbe(nullptr, 0, {-100, -100, -100}, {100, 100, 100});
  frame->SetVisibleResizeType(rzFrame);
  c.AddObject3D(frame);
  c.AddObject3D(new TProbe(nullptr, 1, {1, 2, 3}, {4, 5, 6}));
  c.AddObject3D(new TProbe(nullptr, 2, {0, 3, 3}, {4, 9, 5}));
  // The starting value 7 must be replaced, not merged: a merged maximum would give 7 for x instead
  // of 4.
  TDX8_XYZ lo(7), hi(7);
  c.GetRefPoints(&lo, &hi, rzData);
  EXPECT_EQ(lo, TDX8_XYZ(0, 2, 3));
  EXPECT_EQ(hi, TDX8_XYZ(4, 9, 6));
  // At the wider level the frame object counts as well, and its corners enclose the others.
  c.GetRefPoints(&lo, &hi, rzFrame);
  EXPECT_EQ(lo, TDX8_XYZ(-100, -100, -100));
}

TEST(Container3D, InvisibleObjectsLeaveLayoutsAndEmptyContainersNeedNoRoom) {
  TDX8_Container3D c;
  EXPECT_EQ(c.Get25Size(rzFrame), TDX8_XYZ());
  TProbe o;
  o.SetVisible(false);
  EXPECT_EQ(o.GetResizeType(), rzNone);
  o.Paint(rzData);  // no window: nothing happens
}

}  // namespace
}  // namespace nv
