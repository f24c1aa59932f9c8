/*
 * Checks the binding that turns sampled values into plot coordinates and tells its views about
 * changes. Values arrive as a scaled array, as a source read in place or as a function run on
 * demand, and the tests read coordinates back through the same accessors in each case. A view that
 * logs its notifications is attached in most tests, and comparing the whole log also proves which
 * calls stay silent.
 */
#include "framework/graphicsinfo.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/tolerance.h"

namespace {

// Turns each notification into one short text. The destructor logs as well, which makes the moment
// a view is destroyed visible to the ownership test.
class RecordingView : public nv::TGraphicsView {
 public:
  explicit RecordingView(std::vector<std::string>* log) : log_(log) {}
  ~RecordingView() override { log_->push_back("gone"); }
  void DataChanged(nv::TGraphicsInfo& info) override {
    log_->push_back("data " + std::to_string(info.Count()));
  }
  void Log2DChanged(nv::TGraphicsInfo&) override { log_->push_back("log2d"); }
  void Log3DChanged(nv::TGraphicsInfo&) override { log_->push_back("log3d"); }
  void VisibilityChanged(nv::TGraphicsInfo& info) override {
    log_->push_back(std::string("visible ") + (info.Visible2D() ? "2" : "-") +
                    (info.Visible3D() ? "3" : "-"));
  }

 private:
  std::vector<std::string>* log_;
};

TEST(GraphicsInfo, SetDataStoresScaledSamples) {
  std::vector<std::string> log;  // outlives the binding, whose views write to it when they go
  nv::TGraphicsInfo g;
  g.AttachView(std::make_unique<RecordingView>(&log));
  const double values[] = {1, 2, 4};
  // X is start plus index times step, so X(2) = 0.5 + 2 * 0.25 = 1.0; Y is the value times the
  // scale, 4 * 10 = 40.
  g.SetData(values, 3, 0.5, 0.25, 10.0, 2.0);
  ASSERT_EQ(g.Count(), 3);
  EXPECT_EQ(g.X(2), 1.0);
  EXPECT_EQ(g.Y(2), 40.0);
  EXPECT_EQ(g.Depth, 2.0);
  double x, y, z;
  // In 3D the depth takes the middle axis and the scaled value the third: sample 1 stands at
  // (0.75, 2, 20).
  g.Position3D(1, x, y, z);
  EXPECT_EQ(x, 0.75);
  EXPECT_EQ(y, 2.0);
  EXPECT_EQ(z, 20.0);
  // A null array with count 0 empties the binding and still notifies the views.
  g.SetData(nullptr, 0, 0, 1, 1, 0);
  EXPECT_EQ(g.Count(), 0);
  EXPECT_FALSE(g.HoldsValues());
  EXPECT_EQ(log, (std::vector<std::string>{"data 3", "data 0"}));
}

// A source curve is read where it lives, a computed one made once when first
// asked for; KeepValues copies either before its owner changes the arrays.
TEST(GraphicsInfo, SourceAndComputedCurvesHoldNothingUntilKept) {
  std::vector<std::string> log;
  nv::TGraphicsInfo g;
  g.AttachView(std::make_unique<RecordingView>(&log));
  std::vector<double> array{5, 1, 2, 4};
  double* live = array.data();
  // The binding gets the address of the pointer, and sample 0 is array[1]. The samples are thus 1,
  // 2 and 4, and the last argument makes the first one read as 0.
  g.SetSource(&live, 1, 3, 0.5, 0.25, 10.0, 2.0, true);
  EXPECT_FALSE(g.HoldsValues());
  EXPECT_EQ(g.Y(0), 0.0);  // the first value shown as 0
  EXPECT_EQ(g.Y(2), 40.0);
  EXPECT_EQ(g.X(2), 1.0);
  // With the offset of 1 this is sample 2: 8 * 10 = 80 without another call to the binding.
  array[3] = 8;  // read where it lives
  EXPECT_EQ(g.Y(2), 80.0);
  g.KeepValues();
  // After KeepValues the source may vanish; the values now come from the copy.
  live = nullptr;
  EXPECT_TRUE(g.HoldsValues());
  EXPECT_EQ(g.Y(2), 80.0);

  double* gone = nullptr;
  g.SetSource(&gone, 0, 3, 0, 1, 1, 0);
  EXPECT_EQ(g.Y(1), 0.0);  // no array: 0

  int made = 0;
  // The function runs at the first read and its results serve all later ones, so the counter stays
  // at 1 even after KeepValues.
  g.SetComputed([&made](double* out) { ++made, out[0] = 3, out[1] = 6; }, 2, 0, 1, 0);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(g.Y(1), 6.0);
  EXPECT_EQ(g.Y(0), 3.0);
  EXPECT_EQ(made, 1);
  g.KeepValues();
  EXPECT_EQ(g.Y(1), 6.0);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"data 3", "data 3", "data 2"}));
}

TEST(GraphicsInfo, LogarithmicDisplay) {
  std::vector<std::string> log;  // outlives the binding, whose views write to it when they go
  nv::TGraphicsInfo g;
  g.AttachView(std::make_unique<RecordingView>(&log));
  // Zero and negative values have no logarithm and are shown as 0; 100 gives 2.
  const double values[] = {0, -5, 100, 0.01};
  g.SetData(values, 4, 0, 10, 1, 0);
  g.SetLogY2D(true);
  g.SetLogY2D(true);  // unchanged: no notification
  EXPECT_EQ(g.GetYValue(0), 0.0);
  EXPECT_EQ(g.GetYValue(1), 0.0);
  EXPECT_EQ(g.GetYValue(2), 2.0);
  g.LogYMin = 100;
  EXPECT_EQ(g.GetYValue(2), 0.0);  // not above LogYMin
  g.LogX2D = true;
  EXPECT_EQ(g.GetXValue(0), 0.0);
  EXPECT_EQ(g.GetXValue(2), std::log10(20.0));
  g.SetLogY3D(true);
  double x, y, z;
  // LogYMin is still 100 but does not limit the 3D axis: 0.01 gives about -2, not 0.
  g.Position3D(3, x, y, z);
  EXPECT_REL_NEAR(z, -2.0, 1e-12);
  EXPECT_EQ(log, (std::vector<std::string>{"data 4", "log2d", "log3d"}));
}

TEST(GraphicsInfo, ViewsShowOnlyWhenEnabledAndSwitchedOn) {
  std::vector<std::string> log;  // outlives the binding, whose views write to it when they go
  nv::TGraphicsInfo g;
  g.AttachView(std::make_unique<RecordingView>(&log));
  g.Show3D(true);  // not enabled: stays hidden
  EXPECT_FALSE(g.Visible3D());
  g.SetEnabled(true);  // enabling alone shows nothing
  // The request made before enabling is not remembered; Show3D has to be called again.
  EXPECT_FALSE(g.Visible3D());
  g.Show3D(true);
  g.Show2D(true);
  EXPECT_TRUE(g.SeriesActive());
  // Both views are hidden with a single notification, the last entry of the log.
  g.SetEnabled(false);
  EXPECT_FALSE(g.Visible2D());
  EXPECT_FALSE(g.Visible3D());
  EXPECT_EQ(log, (std::vector<std::string>{"visible -3", "visible 23", "visible --"}));
}

TEST(GraphicsInfo, DoubleClickReachesTheOwnerHandlerOnlyWhenSet) {
  nv::TGraphicsInfo g;
  g.DblClick();  // no handler: nothing
  int calls = 0;
  // The handler only compares this pointer, so the address of an int can serve as the object.
  nv::TBaseObject* sender = reinterpret_cast<nv::TBaseObject*>(&calls);
  g.Owner = sender;
  g.OnDblClick = [&](nv::TBaseObject* s) {
    EXPECT_EQ(s, sender);
    ++calls;
  };
  g.DblClick();
  EXPECT_EQ(calls, 1);
}

TEST(GraphicsInfo, ViewsAreOwnedUnlessDetached) {
  std::vector<std::string> log;
  std::unique_ptr<nv::TGraphicsView> kept;
  {
    nv::TGraphicsInfo g;
    nv::TGraphicsView* a = g.AttachView(std::make_unique<RecordingView>(&log));
    g.AttachView(std::make_unique<RecordingView>(&log));
    // Detaching hands the ownership back to the caller. A second attempt finds no such view and
    // gives null.
    kept = g.DetachView(a);
    EXPECT_EQ(g.ViewCount(), 1);
    EXPECT_EQ(g.DetachView(a), nullptr);
  }
  // Only the view still attached dies with the binding; the detached one lives until kept is
  // reset.
  EXPECT_EQ(log, (std::vector<std::string>{"gone"}));
  kept.reset();
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
