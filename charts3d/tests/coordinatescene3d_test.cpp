#include <gtest/gtest.h>

#include <QLocale>

#include <string>
#include <vector>

#include "charts3d/Primitives/line3d.h"
#include "charts3d/chart3d.h"
#include "charts3d/coordinatescene3d.h"

namespace nv {
namespace {

struct TSceneCensus {
  int axisLines = 0, visibleAxisLines = 0, gridLines = 0, visibleGridLines = 0, labels = 0, titles = 0;
  int emptyTitles = 0, containers = 0;
};

TSceneCensus Census(TDX8_CoordinateScene3D& scene) {
  TSceneCensus c;
  for (int i = 0; i < scene.GetObject3DCount(); ++i) {
    TDX8_Object3D* o = scene.GetObject3D(i);
    if (auto* title = dynamic_cast<TCS3D_Title*>(o)) {
      ++c.titles;
      c.emptyTitles += title->GetText().empty();
    } else if (dynamic_cast<TDX8_Text*>(o)) {
      ++c.labels;
    } else if (auto* line = dynamic_cast<TDX8_Line3D*>(o)) {
      const bool axis = line->GetVerticesCount() == 2;
      (axis ? c.axisLines : c.gridLines)++;
      if (line->GetVisible()) {
        (axis ? c.visibleAxisLines : c.visibleGridLines)++;
      }
      if (!axis) {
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
  scene.DoResize();
  EXPECT_EQ(scene.GetXmin(), 0);
  EXPECT_EQ(scene.GetXmax(), 8);
  EXPECT_EQ(scene.GetYmin(), 1);  // flat coordinates get two units
  EXPECT_EQ(scene.GetZmax(), 6);
  // The X edges run along the box, the X labels read the x values.
  EXPECT_EQ(scene.X()->GetRefDelta(), TDX8_XYZ(8, 0, 0));
  EXPECT_EQ(scene.X()->GetRefPoint(2), TDX8_XYZ(0, 3, 6));
  EXPECT_EQ(scene.X()->Labels()->Label(4)->GetPosition(), TDX8_XYZ(8, 1, 4));
  EXPECT_EQ(scene.X()->Labels()->Label(2)->GetText(), "4");
  EXPECT_EQ(scene.X()->Title()->GetPosition(), TDX8_XYZ(4, 1, 4));

  scene.X()->SetTitleAxis(Axis1);
  scene.X()->SetTitlePosition(tpMax);
  EXPECT_EQ(scene.X()->Title()->GetPosition(), TDX8_XYZ(8, 3, 4));

  curve->SetVisible(false);
  scene.DoResize();
  EXPECT_EQ(scene.GetXmax(), 1);
}

TEST(CoordinateScene3D, GridCountSetsLabelCountAndDashes) {
  TDX8_CoordinateScene3D scene;
  TCS3D_Direction* x = scene.X();
  x->Grid()->SetCount(4);
  EXPECT_EQ(x->Labels()->GetCount(), 6);
  EXPECT_EQ(x->Grid()->Line(0)->GetVerticesCount(), 4 * 2 * 20);
  x->Labels()->SetCount(1);
  x->Labels()->SetCount(0);
  EXPECT_EQ(x->Labels()->GetCount(), 6);

  // One dash per grid line runs from edge to edge.
  x->Grid()->SetCount(1);
  x->Grid()->SetDashCount(1);
  EXPECT_EQ(x->Grid()->Line(0)->GetPosition(0), x->GetRefPoint(0) + x->GetRefDelta() * 0.5);
  EXPECT_EQ(x->Grid()->Line(0)->GetPosition(1), x->GetRefPoint(1) + x->GetRefDelta() * 0.5);
}

TEST(CoordinateScene3D, AutoFormatChoosesPlainOrExponentPatterns) {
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
  EXPECT_NE(texts[4].find('E'), std::string::npos) << texts[4];
}

TEST(CoordinateScene3D, LabelsReadRoundOffOfZeroAsZero) {
  QLocale::setDefault(QLocale::c());
  struct Case {
    double low, high;
    const char* first;  // the first Z label
  };
  const Case cases[] = {
      {-1.528e-12, 2.024e4, "0"},  // a convolution's round-off below a decay's peak
      {1e-12, 2.024e4, "0"},
      {-1e-3, 1000, "-1E-3"},  // a small value of its own is no round-off
      {-3, 3, "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    TDX8_CoordinateScene3D scene;
    auto* curve = new TDX8_Line3D;
    curve->SetVerticesCount(2);
    curve->SetPosition(0, {0, 0, c.low});
    curve->SetPosition(1, {1, 1, c.high});
    curve->SetOwner3D(scene.CurveContainer());
    scene.DoResize();
    TCS3D_Labels* labels = scene.Z()->Labels();
    labels->SetAutoFormat(true);
    EXPECT_EQ(labels->Label(0)->GetText(), c.first);
  }
  // Steps that add up to zero only nearly still label it zero.
  TDX8_CoordinateScene3D scene;
  auto* curve = new TDX8_Line3D;
  curve->SetVerticesCount(2);
  curve->SetPosition(0, {-0.3, 0, 0});
  curve->SetPosition(1, {0.6, 1, 1});
  curve->SetOwner3D(scene.CurveContainer());
  scene.DoResize();
  scene.X()->Labels()->SetCount(4);
  scene.X()->Labels()->SetAutoFormat(true);
  EXPECT_EQ(scene.X()->Labels()->Label(1)->GetText(), "0");
}

// Counts the layouts of the window it is shown in.
class TLayoutCounter : public TDX8_Object3D {
 public:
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
  counter->SetOwner3D(chart.Scene3D()->CurveContainer());
  TCS3D_Direction* x = chart.Scene3D()->X();
  x->SetColor(clRed);
  EXPECT_EQ(counter->Layouts, 1);
  x->SetVisibleAxes(x->GetVisibleAxes());  // unchanged, still one repaint
  EXPECT_EQ(counter->Layouts, 2);
  x->SetRefDelta(x->GetRefDelta());
  EXPECT_EQ(counter->Layouts, 3);
  EXPECT_EQ(x->GetColor(), clRed);
}

TEST(Chart3D, DefaultSettingsLayOutTitlesAndEdges) {
  TDX8_Chart3D chart;
  EXPECT_EQ(TDX8_Chart3DEditor::GetVerb(0), "&Default settings");
  EXPECT_EQ(TDX8_Chart3DEditor::GetVerb(1), "Error!!!");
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
  EXPECT_EQ(c.visibleAxisLines, 9);
  EXPECT_EQ(c.visibleGridLines, 6);
  // Another scene cannot be assigned.
  chart.SetScene3D(nullptr);
  EXPECT_EQ(chart.GetScene3D(), s);
}

}  // namespace
}  // namespace nv
