/*
 * Checks the frame around the curves: its edges, grids, labels, titles and how they follow the
 * data. Most tests build a scene without a window, attach a curve, call DoResize so that the
 * bounds are taken from the visible curves, and then read positions and texts. Two tests use a
 * whole chart, one to count repaints and one for the default settings. Tests that compare
 * formatted numbers set the C locale first.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

#include <string>
#include <vector>

#include "charts3d/Primitives/line3d.h"
#include "charts3d/chart3d.h"
#include "charts3d/coordinatescene3d.h"

namespace nv {
namespace {

// Tally of a scene's direct children; the visible counts are part of the totals beside them.
struct TSceneCensus {
  int axisLines = 0, visibleAxisLines = 0, gridLines = 0, visibleGridLines = 0, labels = 0, titles = 0;
  int emptyTitles = 0, containers = 0;
};

TSceneCensus Census(TDX8_CoordinateScene3D& scene) {
  TSceneCensus c;
  for (int i = 0; i < scene.GetObject3DCount(); ++i) {
    TDX8_Object3D* o = scene.GetObject3D(i);
    // Titles are texts too, so they have to be tested before TDX8_Text or they would be counted as
    // labels.
    if (auto* title = dynamic_cast<TCS3D_Title*>(o)) {
      ++c.titles;
      c.emptyTitles += title->GetText().empty();
    } else if (dynamic_cast<TDX8_Text*>(o)) {
      ++c.labels;
    } else if (auto* line = dynamic_cast<TDX8_Line3D*>(o)) {
      // Two vertices mark an axis edge. A grid with one line and one dash also has two, so the
      // tally suits only scenes with default grid counts.
      const bool axis = line->GetVerticesCount() == 2;
      (axis ? c.axisLines : c.gridLines)++;
      if (line->GetVisible()) {
        (axis ? c.visibleAxisLines : c.visibleGridLines)++;
      }
      if (!axis) {
        // Three grid lines of 20 dashes with two vertices each: 3 * 20 * 2 = 120.
        EXPECT_EQ(line->GetVerticesCount(), 120);
      }
    } else if (dynamic_cast<TDX8_Container3D*>(o)) {
      ++c.containers;
    }
  }
  return c;
}

TEST(CoordinateScene3D, NewSceneHasTheFullFrame) {
  TDX8_CoordinateScene3D scene;
  const TSceneCensus c = Census(scene);
  // The box has 12 edges, four for each direction; all exist from the start, although just three
  // are visible.
  EXPECT_EQ(c.axisLines, 12);
  EXPECT_EQ(c.visibleAxisLines, 3);
  EXPECT_EQ(c.gridLines, 12);
  EXPECT_EQ(c.visibleGridLines, 0);
  EXPECT_EQ(c.labels, 15);
  EXPECT_EQ(c.titles, 3);
  EXPECT_EQ(c.emptyTitles, 3);
  EXPECT_EQ(c.containers, 1);
  // Curves draw after the frame.
  EXPECT_EQ(scene.GetObject3D(scene.GetObject3DCount() - 1), scene.CurveContainer());
}

TEST(CoordinateScene3D, BoundsFollowTheVisibleCurves) {
  TDX8_CoordinateScene3D scene;
  // Without curves each coordinate runs from -1 to 1.
  scene.DoResize();
  EXPECT_EQ(scene.GetXmin(), -1);
  EXPECT_EQ(scene.GetZmax(), 1);

  auto* curve = new TDX8_Line3D;
  curve->SetLineType(ltLineStrip);
  curve->SetVerticesCount(3);
  curve->SetPosition(0, {0, 2, 5});
  curve->SetPosition(1, {4, 2, 5});
  curve->SetPosition(2, {8, 2, 5});
  curve->SetOwner3D(scene.CurveContainer());
  // The curve has x from 0 to 8 but constant y and z, so y = 2 widens to 1..3 and z = 5 to 4..6.
  scene.DoResize();
  EXPECT_EQ(scene.GetXmin(), 0);
  EXPECT_EQ(scene.GetXmax(), 8);
  EXPECT_EQ(scene.GetYmin(), 1);  // flat coordinates get two units
  EXPECT_EQ(scene.GetZmax(), 6);
  // The X edges run along the box, the X labels read the x values.
  EXPECT_EQ(scene.X()->GetRefDelta(), TDX8_XYZ(8, 0, 0));
  // Edge 2 of X starts at the smallest x and the largest y and z.
  EXPECT_EQ(scene.X()->GetRefPoint(2), TDX8_XYZ(0, 3, 6));
  EXPECT_EQ(scene.X()->Labels()->Label(4)->GetPosition(), TDX8_XYZ(8, 1, 4));
  // Label 2 is the middle one of five over 0..8, hence 4.
  EXPECT_EQ(scene.X()->Labels()->Label(2)->GetText(), "4");
  EXPECT_EQ(scene.X()->Title()->GetPosition(), TDX8_XYZ(4, 1, 4));

  scene.X()->SetTitleAxis(Axis1);
  scene.X()->SetTitlePosition(tpMax);
  // Axis1 moves the title to the edge at y = 3, and tpMax moves it from the middle, x = 4, to the
  // end, x = 8.
  EXPECT_EQ(scene.X()->Title()->GetPosition(), TDX8_XYZ(8, 3, 4));

  // A hidden curve no longer counts, so the scene falls back to -1..1.
  curve->SetVisible(false);
  scene.DoResize();
  EXPECT_EQ(scene.GetXmax(), 1);
}

TEST(CoordinateScene3D, GridCountSetsLabelCountAndDashes) {
  TDX8_CoordinateScene3D scene;
  TCS3D_Direction* x = scene.X();
  x->Grid()->SetCount(4);
  // Four inner grid lines cut the axis into five parts, which have six ends to label.
  EXPECT_EQ(x->Labels()->GetCount(), 6);
  EXPECT_EQ(x->Grid()->Line(0)->GetVerticesCount(), 4 * 2 * 20);
  // Fewer than two labels cannot mark both ends; such counts are ignored and the six stay.
  x->Labels()->SetCount(1);
  x->Labels()->SetCount(0);
  EXPECT_EQ(x->Labels()->GetCount(), 6);

  // One dash per grid line runs from edge to edge.
  x->Grid()->SetCount(1);
  x->Grid()->SetDashCount(1);
  // A single grid line stands halfway along the axis, hence the factor 0.5; its two vertices lie
  // on edges 0 and 1.
  EXPECT_EQ(x->Grid()->Line(0)->GetPosition(0), x->GetRefPoint(0) + x->GetRefDelta() * 0.5);
  EXPECT_EQ(x->Grid()->Line(0)->GetPosition(1), x->GetRefPoint(1) + x->GetRefDelta() * 0.5);
}

TEST(CoordinateScene3D, AutoFormatChoosesPlainOrExponentPatterns) {
  // The decimal and exponent signs depend on the locale, so it is fixed before any text is made.
  QLocale::setDefault(QLocale::c());
  TDX8_CoordinateScene3D scene;
  auto* curve = new TDX8_Line3D;
  curve->SetVerticesCount(2);
  curve->SetPosition(0, {0, 0, 0});
  curve->SetPosition(1, {1000, 1, 1});
  curve->SetOwner3D(scene.CurveContainer());
  scene.DoResize();
  TCS3D_Labels* labels = scene.X()->Labels();
  labels->SetAutoFormat(true);
  std::vector<std::string> texts;
  for (int i = 0; i < labels->GetCount(); ++i) {
    texts.push_back(labels->Label(i)->GetText());
  }
  EXPECT_EQ(texts[0], "0");
  EXPECT_EQ(texts[1], "250");
  EXPECT_EQ(texts[3], "750");
  // At 1000 the exponent form takes over, while 750 is still written plainly.
  EXPECT_NE(texts[4].find('E'), std::string::npos) << texts[4];
}

TEST(CoordinateScene3D, TicksFallOnRoundValues) {
  struct Case {
    double low, high;
    // An upper limit, not an exact number: -3..3 would need seven ticks at a step of 1, so with
    // room for five the step becomes 2.
    int count;
    // Forbids steps below one: 0..2 with room for five gives 0, 1, 2 instead of steps of 0.5.
    bool whole;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {0, 20.46, 5, false, {0, 5, 10, 15, 20}},  // a decay's time range, not 0/5.115/.../20.46
      {-1.528e-12, 2.024e4, 5, false, {0, 5e3, 1e4, 1.5e4, 2e4}},  // a convolution's round-off reads as zero
      {-1e-3, 1000, 5, false, {0, 250, 500, 750, 1000}},
      {-3, 3, 5, false, {-2, 0, 2}},
      {-0.3, 0.6, 4, false, {-0.25, 0, 0.25, 0.5}},
      {0, 2, 5, false, {0, 0.5, 1, 1.5, 2}},
      {0, 2, 5, true, {0, 1, 2}},  // data sets: whole ones only
      {-1, 1, 5, true, {-1, 0, 1}},
      {0.5, 4.5, 9, true, {1, 2, 3, 4}},
      {3, 3, 5, false, {3}},  // an empty range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high << (c.whole ? " whole" : ""));
    const std::vector<double> got = RoundTicks(c.low, c.high, c.count, c.whole);
    // Fatal on purpose, because the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.ticks.size());
    // The tolerance is 1e-9 near zero and grows with the tick, to about 2e-5 at 20000.
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.ticks[i], 1e-9 * (1 + std::fabs(c.ticks[i])));
  }
  // The labels of a log view name the values the logarithms stand for.
  QLocale::setDefault(QLocale::c());
  const std::pair<double, const char*> powers[] = {{0, "1"},    {1, "10"},    {2, "100"},
                                                   {4, "1E+4"}, {-1, "1E-1"}, {2.5, "316.23"}};
  // The number is an exponent of ten: 2.5 stands for 10^2.5, which is about 316.23.
  for (const auto& [exponent, text] : powers) EXPECT_EQ(PowerOfTenText(exponent), text) << exponent;
}

TEST(CoordinateScene3D, LabelsAndGridStandAtTheRoundTicks) {
  QLocale::setDefault(QLocale::c());
  TDX8_CoordinateScene3D scene;
  auto* curve = new TDX8_Line3D;
  curve->SetVerticesCount(2);
  curve->SetPosition(0, {0, 0, 0});
  // The ranges become 0..20.46, 0..2 and 0..4.3, so no axis but Y ends on a round value.
  curve->SetPosition(1, {20.46, 2, 4.3});
  curve->SetOwner3D(scene.CurveContainer());
  scene.DoResize();
  TCS3D_Labels* x = scene.X()->Labels();
  x->SetAutoFormat(true);
  ASSERT_EQ(x->GetCount(), 5);
  // GetCount is the number of label objects, Shown the number that have a tick; here they agree.
  ASSERT_EQ(x->Shown(), 5);
  EXPECT_EQ(x->Label(1)->GetText(), "5");
  EXPECT_EQ(x->Label(4)->GetText(), "20");
  EXPECT_EQ(x->Label(4)->GetPosition().x, 20);
  // The grid's three lines run through the inner ticks 5, 10 and 15.
  scene.X()->Grid()->SetDashCount(1);
  // With one dash per line, vertices 2j and 2j + 1 are the two ends of grid line j.
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(scene.X()->Grid()->Line(0)->GetPosition(2 * j).x, 5.0 * (j + 1), 1e-12);

  // The data-set axis labels whole data sets only; the labels not needed hide.
  TCS3D_Labels* y = scene.Y()->Labels();
  y->SetAutoFormat(true);
  EXPECT_EQ(y->Shown(), 5);
  y->SetWholeNumbers(true);
  // Over 0..2 only 0, 1 and 2 are whole, so labels 3 and 4 remain as objects but stay hidden.
  ASSERT_EQ(y->Shown(), 3);
  EXPECT_EQ(y->Label(1)->GetText(), "1");
  EXPECT_TRUE(y->Label(2)->GetVisible());
  EXPECT_FALSE(y->Label(3)->GetVisible());
  // Hiding and showing the whole group must not bring back labels that have no tick.
  y->SetVisible(false);
  y->SetVisible(true);
  EXPECT_FALSE(y->Label(4)->GetVisible());
  // The second grid line of Y had no tick to stand at: it shrinks to a point.
  scene.Y()->Grid()->SetDashCount(1);
  // Vertices 2 and 3 are the ends of the second grid line; equal positions make it vanish without
  // changing the vertex count.
  EXPECT_EQ(scene.Y()->Grid()->Line(0)->GetPosition(2), scene.Y()->Grid()->Line(0)->GetPosition(3));

  // Log counts on Z read as counts.
  TCS3D_Labels* z = scene.Z()->Labels();
  z->SetPowerLabels(true);
  EXPECT_EQ(z->Label(0)->GetText(), "1");
  // The last tick within 0..4.3 is 4, which reads as 10^4.
  EXPECT_EQ(z->Label(z->Shown() - 1)->GetText(), "1E+4");
}

// Counts the layouts of the window it is shown in.
class TLayoutCounter : public TDX8_Object3D {
 public:
  // Called during layout; the zero size keeps the counter itself from taking up room.
  TDX8_XYZ Get25Size(TResizeType) override {
    ++Layouts;
    return {};
  }
  int Layouts = 0;
};

TEST(CoordinateScene3D, EachDirectionChangeRepaintsOnce) {
  TDX8_Chart3D chart;
  chart.HandleNeeded();
  ASSERT_NE(chart.GetDevice3D(), nullptr) << chart.GetErrorText();
  auto* counter = new TLayoutCounter;
  // Attaching causes no layout by itself, as the count of 1 after the first change shows.
  counter->SetOwner3D(chart.Scene3D()->CurveContainer());
  TCS3D_Direction* x = chart.Scene3D()->X();
  x->SetColor(clRed);
  EXPECT_EQ(counter->Layouts, 1);
  x->SetVisibleAxes(x->GetVisibleAxes());  // unchanged, still one repaint
  EXPECT_EQ(counter->Layouts, 2);
  // The count goes up by exactly one per setter, even when the same value is written back.
  x->SetRefDelta(x->GetRefDelta());
  EXPECT_EQ(counter->Layouts, 3);
  EXPECT_EQ(x->GetColor(), clRed);
}

TEST(Chart3D, DefaultSettingsLayOutTitlesAndEdges) {
  TDX8_Chart3D chart;
  EXPECT_EQ(TDX8_Chart3DEditor::GetVerb(0), "&Default settings");
  EXPECT_EQ(TDX8_Chart3DEditor::GetVerb(1), "Error!!!");
  // An unknown verb changes nothing, so the titles are still empty until verb 0 runs.
  TDX8_Chart3DEditor::ExecuteVerb(1, &chart);
  EXPECT_TRUE(chart.Scene3D()->X()->Title()->GetText().empty());
  TDX8_Chart3DEditor::ExecuteVerb(0, &chart);
  TDX8_CoordinateScene3D* s = chart.Scene3D();
  EXPECT_EQ(s->Y()->Title()->GetText(), "Y");
  EXPECT_EQ(s->Z()->Title()->GetFont().Color, clWhite);
  EXPECT_EQ(s->X()->GetVisibleAxes(), SetOf({Axis0, Axis1, Axis3}));
  EXPECT_EQ(s->Z()->Labels()->GetVOrigin(), voBottom);
  EXPECT_EQ(s->Y()->Title()->GetShiftX(), -20);
  const TSceneCensus c = Census(*s);
  // Three of the four edges in each direction, compared with one in a new scene.
  EXPECT_EQ(c.visibleAxisLines, 9);
  EXPECT_EQ(c.visibleGridLines, 6);
  // Another scene cannot be assigned.
  chart.SetScene3D(nullptr);
  EXPECT_EQ(chart.GetScene3D(), s);
}

}  // namespace
}  // namespace nv
