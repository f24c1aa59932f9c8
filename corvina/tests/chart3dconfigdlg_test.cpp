/*
 * Works the 3D chart's configuration dialog by filling its controls directly after LoadFromChart
 * and calling OKBtnClick, then reads the chart to see what was applied. In normal mode OK writes
 * the pages to the chart; in advanced mode a page marked external is left alone and the curve rows
 * are read back through the dialog's accessors. Misused accessors throw, while bad user input
 * gives a message box and leaves the dialog open.
 */
#include "corvina/chart3dconfigdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <functional>

#include "charts3d/Primitives/text3d.h"
#include "charts3d/chart3d.h"
#include "charts3d/csdirection.h"
#include "charts3d/cslabels.h"
#include "corvina/tests/experimentfixture.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "ui/teechartconfigdlg.h"

namespace {

using nv::TChart3DConfigDlg;

class Chart3DConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(300, 200);
    nv::TDX8_Chart3DEditor::ExecuteVerb(0, &chart);
    // The dialog keeps a plain pointer to the chart; being declared after it, the dialog is
    // destroyed first.
    dialog.Chart3D = &chart;
  }
  nvtest::RecordingHost host;
  nv::TDX8_Chart3D chart;
  TChart3DConfigDlg dialog;
};

TEST_F(Chart3DConfigTest, AccessorsReportWrongNames) {
  const std::string prefix = "Internal error of Chart3D ConfigDlg: ";
  struct Case {
    std::function<void(TChart3DConfigDlg&)> call;
    std::string message;
  };
  const Case cases[] = {
      {[](auto& d) { d.SetColor("Fonts", 0); }, prefix + "\"Fonts\" is wrong Item!"},
      {[](auto& d) { d.GetProportional("Chart"); }, prefix + "\"Chart\" is wrong Control!"},
      {[](auto& d) { d.IsPageVisible("Window"); }, prefix + "\"Window\" is wrong Control!"},
      {[](auto& d) { d.SetPageExternal("Labels", true); }, prefix + "\"Labels\" is wrong Page!"},
      {[](auto& d) { d.GetDirection("W"); }, prefix + "\"W\" is wrong Axis!"},
      {[](auto& d) {
         d.Chart3D = nullptr;
         d.LoadFromChart();
       },
       prefix + "Chart3D pointer is NULL!"},
      {[](auto& d) {
         d.Chart3D = nullptr;
         d.GetDirection("X");
       },
       prefix + "Chart3D pointer is NULL!"},
      {[](auto& d) { d.AddCurve("a", true, 0); }, "Internal error: Only in advanced mode!"},
      {[](auto& d) { d.GetCurveColor("a"); }, "Internal error: Only in advanced mode!"},
  };
  for (const Case& c : cases) {
    // Every case gets its own dialog, because some of them clear the chart pointer.
    TChart3DConfigDlg d;
    d.Chart3D = &chart;
    try {
      c.call(d);
      // Reached only when the call returned normally, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The external marks start out different, which is why the advanced test has to mark "Scene"
  // itself.
  EXPECT_TRUE(dialog.IsPageExternal("Window"));
  EXPECT_FALSE(dialog.IsPageExternal("Scene"));
  EXPECT_FALSE(dialog.CurvesGrid->isEnabled());
  EXPECT_EQ(dialog.CurvesGrid->item(1, 2)->text(), "No Graphs");
}

TEST_F(Chart3DConfigTest, NormalModeAppliesEveryPageOnOk) {
  // With an empty title the tab must still read "Y": tabs are labelled by axis and not by title,
  // as the edit of the X title confirms below.
  chart.Scene3D()->Y()->Title()->SetText("");
  dialog.LoadFromChart();
  EXPECT_EQ(dialog.TabControlAxis->tabText(0), "X");
  EXPECT_EQ(dialog.TabControlAxis->tabText(1), "Y");
  dialog.EditRate->setText("2");
  dialog.ComboBoxRotationType->setCurrentIndex(1);
  dialog.ComboBoxTransformType->setCurrentIndex(2);
  // Choosing this transform hides the rotation box, yet the rotation type picked before is still
  // applied on OK.
  EXPECT_TRUE(dialog.ComboBoxRotationType->isHidden());
  dialog.BackgroundBox->SetColorValue(0x00FF00);
  // Axis edits survive tab switches; the tab keeps its text.
  dialog.TitleEdit->setText("Time");
  dialog.ChBoxGrid->setChecked(true);
  dialog.TabControlAxis->setCurrentIndex(1);
  dialog.LabelFormatEdit->setText("0.00");
  dialog.ChBoxLabels->setChecked(false);
  dialog.TabControlAxis->setCurrentIndex(2);
  dialog.TitleEdit->setText("Counts");
  dialog.TabControlAxis->setCurrentIndex(0);
  EXPECT_EQ(dialog.TitleEdit->text(), "Time");
  EXPECT_EQ(dialog.TabControlAxis->tabText(0), "X");
  // OK is pressed with Z showing, so the edits of X and Y must come from what the dialog kept at
  // the tab switches.
  dialog.TabControlAxis->setCurrentIndex(2);
  dialog.OKBtnClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(chart.GetXRate(), 2);
  EXPECT_FLOAT_EQ(chart.GetYRate(), 2);
  EXPECT_EQ(chart.GetTransformType(), nv::ttMove);
  EXPECT_EQ(chart.GetRotationType(), nv::rtRelative);
  EXPECT_EQ(chart.GetBgColor(), 0x00FF00u);
  EXPECT_EQ(chart.Scene3D()->X()->Title()->GetText(), "Time");
  EXPECT_EQ(chart.Scene3D()->Y()->Labels()->GetFormat(), "0.00");
  EXPECT_FALSE(chart.Scene3D()->Y()->Labels()->GetVisible());
  EXPECT_EQ(chart.Scene3D()->Z()->Title()->GetText(), "Counts");
  EXPECT_FALSE(chart.GetPaintLocked());
}

TEST_F(Chart3DConfigTest, BadRateChangesNothing) {
  dialog.LoadFromChart();
  const nv::TColor back = chart.GetBgColor();
  dialog.BackgroundBox->SetColorValue(0x0000FF);
  // Set to the opposite of the chart's state, so that applying it by mistake would be noticed.
  dialog.ChBoxWProportional->setChecked(!chart.GetProportional());
  const bool proportional = chart.GetProportional();
  // The comma makes the rate invalid. It has to be checked before anything is written, or the
  // colour and the proportional flag set above would already have reached the chart.
  dialog.EditRate->setText("1,5");
  dialog.show();
  dialog.OKBtnClick();
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(dialog.focusWidget(), dialog.EditRate);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(chart.GetBgColor(), back);
  EXPECT_EQ(chart.GetProportional(), proportional);
  EXPECT_FALSE(chart.GetPaintLocked());
  dialog.CancelBtn->click();
  EXPECT_EQ(chart.GetBgColor(), back);
}

TEST_F(Chart3DConfigTest, AdvancedModeLeavesExternalPagesAndReadsRows) {
  // Needed before AddCurve, which throws in normal mode.
  dialog.SetAdvancedMode(true);
  dialog.SetPageExternal("Scene", true);
  dialog.AddCurve("Residuals", false, 0x00AA00);
  dialog.LoadFromChart();
  const bool proportional = chart.Scene3D()->GetProportional();
  dialog.ChBoxSProportional->setChecked(!proportional);
  dialog.ChBoxPerspective->setChecked(true);
  dialog.OKBtnClick();
  EXPECT_EQ(chart.Scene3D()->GetProportional(), proportional);
  EXPECT_FALSE(chart.Scene3D()->GetPerspective());
  EXPECT_FALSE(dialog.GetCurveVisible("Residuals"));
  EXPECT_EQ(dialog.GetCurveColor("Residuals"), 0x00AA00u);
  // A name that was never added is answered with visible and colour 0 rather than with an error.
  EXPECT_TRUE(dialog.GetCurveVisible("Unknown"));
  EXPECT_EQ(dialog.GetCurveColor("Unknown"), 0u);
}

TEST_F(Chart3DConfigTest, HelpFollowsTheAxisTab) {
  dialog.show();
  dialog.PageControl->setCurrentWidget(dialog.AxesTab);
  dialog.TabControlAxis->setCurrentIndex(2);
  dialog.TabControlAxis->setFocus();
  QTest::keyClick(&dialog, Qt::Key_F1);
  ASSERT_FALSE(host.help.empty());
  EXPECT_EQ(host.help.back(), std::make_pair(std::string("Chart3DConfigDlg.hlp"), 3050));
  for (QWidget* page : {dialog.WindowTab, dialog.SceneTab, dialog.CurvesTab, dialog.AxesTab}) {
    // One picture is taken per page, its file named after the page's object name.
    dialog.PageControl->setCurrentWidget(page);
    corvinatest::Screenshot(dialog, ("chart3dconfig_" + page->objectName().toStdString() + ".png").c_str());
  }
}

}  // namespace
