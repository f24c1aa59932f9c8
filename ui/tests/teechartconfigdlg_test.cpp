/*
 * Drives TTeeChartConfigDlg against a real TChart. Most tests follow one path: build a Plot, point
 * the dialog's Chart at it, call LoadFromChart to fill the controls, change them through the named
 * accessors or the widgets, then click OK or Cancel and compare the chart with what was entered.
 * Edits live in the dialog until OK, so a test can check the controls and the chart separately.
 * The ConfigureChart test instead lets that function open the dialog, so its steps are queued with
 * WhenShown before the call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "syslib/numtext.h"
#include "testsupport/activatewindow.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "ui/chartadapter.h"
#include "ui/teechartconfigdlg.h"

namespace {

using nv::TChart;
using nv::TLineSeries;
using nv::TTeeChartConfigDlg;

// A series of another kind: its width is not the dialog's to change.
class TMarkedSeries : public TLineSeries {};

// A shown chart with two series over 0 .. 50 x 0 .. 100.
struct Plot {
  // Declared before the series, so it is destroyed after them.
  TChart chart;
  TLineSeries decay;
  TLineSeries fit;
  Plot() {
    decay.SetTitle("Decay");
    fit.SetTitle("Fit");
    for (TLineSeries* s : {&decay, &fit}) {
      s->SetParentChart(&chart);
      s->SetActive(true);
      // The last point, i = 10, is (50, 100); tests rely on 50 as the full width of the data.
      for (int i = 0; i <= 10; ++i) s->AddXY(5.0 * i, 10.0 * i);
      s->RefreshSeries();
    }
    fit.SetSeriesColor(nv::clRed);
    chart.resize(400, 300);
    chart.show();
    // EXPECT rather than ASSERT, because ASSERT macros return from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.replot();
  }
  // Zooms to about 10 .. 30 by 20 .. 80. Pixel y grows downwards, so the upper value 80 belongs to
  // the top left corner. Casting to int drops part of a pixel, so tests must not expect exactly 10
  // or 30 afterwards.
  void Zoom() {
    chart.ZoomRect(QRect(QPoint(int(chart.CalcXPosValue(10)), int(chart.CalcYPosValue(80))),
                         QPoint(int(chart.CalcXPosValue(30)), int(chart.CalcYPosValue(20)))));
  }
};

// Turns the outcome of a call into text, so that refused and accepted calls fit the same table.
// Only exceptions derived from std::exception are caught; others go on to the test framework.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

void Shot(QWidget& w, const std::string& name) {
  // Saving a pixmap does not create missing folders, so the directory has to exist first.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  w.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

TEST(TeeChartConfigDlg, AccessorsRefuseUnknownNamesAndMissingCharts) {
  TTeeChartConfigDlg d;
  const std::string prefix = "Internal error of TeeChart ConfigDlg: ";
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  // The rows run with no chart set and in normal mode, which the last rows before the accepted one
  // depend on. Each accessor has its own set of names: "X axis" is refused as an axis by
  // GetIncrement, while "X" is refused as an item by SetAutomatic. Case counts too, as "x" is
  // refused.
  const std::vector<Case> cases = {
      {"colour", [&] { d.SetColor("Back", 0); }, prefix + "\"Back\" is wrong Item!"},
      {"title", [&] { d.GetTitle("Chart"); }, prefix + "\"Chart\" is wrong Item!"},
      {"automatic", [&] { d.SetAutomatic("X", true); }, prefix + "\"X\" is wrong Item!"},
      {"increment", [&] { d.GetIncrement("X axis"); }, prefix + "\"X axis\" is wrong Axis!"},
      {"logarithmic", [&] { d.SetLogarithmic("x", true); }, prefix + "\"x\" is wrong Axis!"},
      {"page external", [&] { d.SetPageExternal("Window page", false); },
       prefix + "\"Window page\" is wrong Page!"},
      {"page visible", [&] { d.IsPageVisible("Window"); }, prefix + "\"Window\" is wrong Control!"},
      {"no chart: load", [&] { d.LoadFromChart(); }, prefix + "TeeChart pointer is NULL!"},
      {"no chart: axis", [&] { d.GetChartAxis("X"); }, prefix + "TeeChart pointer is NULL!"},
      {"add curve in normal mode", [&] { d.AddCurve("A", true, 0, 1); },
       "Internal error: Only in advanced mode!"},
      {"curve width in normal mode", [&] { d.GetCurveWidth("A"); }, "Internal error: Only in advanced mode!"},
      {"accepted: title of the chart", [&] { d.SetTitle("Chart", "x"); }, "(no error)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Message(c.call), c.message) << c.name;
  // The last row stored a text for this title; that alone must not make it visible.
  EXPECT_FALSE(d.GetTitleVisible("Chart"));
  TChart chart;
  // With a chart present, GetChartAxis gets past the pointer check and the name itself is judged.
  d.Chart = &chart;
  EXPECT_EQ(Message([&] { d.GetChartAxis("Z"); }), prefix + "\"Z\" is wrong Axis!");
  // Compared by address: the accessor must hand out the chart's own axis, not a copy.
  EXPECT_EQ(&d.GetChartAxis("Y2"), &chart.RightAxis());
}

TEST(TeeChartConfigDlg, CurvesGridListsSeriesWithPoints) {
  Plot p;
  // Attached but without points, so it gets no row even though it comes before the marked series.
  TLineSeries empty;
  empty.SetParentChart(&p.chart);
  TMarkedSeries marked;
  marked.SetTitle("Marked");
  marked.AddXY(1, 1);
  marked.SetLinePenWidth(3);
  marked.SetParentChart(&p.chart);
  p.decay.SetLinePenWidth(2);

  TTeeChartConfigDlg d;
  d.Chart = &p.chart;
  d.LoadFromChart();
  QTableWidget* grid = d.CurvesGrid;
  // Row 0 is not a series; Decay, Fit and Marked take rows 1 to 3 in the order they were attached.
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_TRUE(grid->isEnabled());
  EXPECT_EQ(grid->item(1, 2)->text(), "Decay");
  EXPECT_EQ(grid->item(1, 3)->text(), "2");
  EXPECT_EQ(grid->item(2, 5)->text(), QString::number(nv::clRed));
  EXPECT_EQ(grid->item(3, 2)->text(), "Marked");
  // Column 3 holds the width. The dash stands for a width that cannot be edited here, and OK has
  // to pass over it.
  EXPECT_EQ(grid->item(3, 3)->text(), "-");
  EXPECT_TRUE(grid->isColumnHidden(4));

  // Untick Fit, empty the width of Decay: OK applies them; the marked series keeps its width.
  grid->item(2, 0)->setCheckState(Qt::Unchecked);
  grid->item(1, 3)->setText("");
  d.OKBtn->click();
  EXPECT_FALSE(p.fit.GetActive());
  // An empty width cell counts as 0, not as "leave unchanged".
  EXPECT_EQ(p.decay.GetLinePenWidth(), 0);
  EXPECT_EQ(marked.GetLinePenWidth(), 3);
  EXPECT_EQ(empty.GetLinePenWidth(), 1);

  // A chart without points.
  TChart bare;
  TLineSeries none;
  none.SetParentChart(&bare);
  // Active on purpose: the placeholder row must not lead OK to switch the series off.
  none.SetActive(true);
  TTeeChartConfigDlg e;
  e.Chart = &bare;
  e.LoadFromChart();
  // Row 0 plus one placeholder row, in a disabled grid whose tick column is hidden.
  EXPECT_EQ(e.CurvesGrid->rowCount(), 2);
  EXPECT_EQ(e.CurvesGrid->item(1, 2)->text(), "No Curves");
  EXPECT_FALSE(e.CurvesGrid->isEnabled());
  EXPECT_TRUE(e.CurvesGrid->isColumnHidden(0));
  e.OKBtn->click();
  EXPECT_TRUE(none.GetActive());
}

TEST(TeeChartConfigDlg, PagesApplyOnOk) {
  Plot p;
  // Increment 10 and separation 0 are what the dialog should load as fixed labels with overlapping
  // allowed.
  p.chart.LeftAxis().SetIncrement(10);
  p.chart.LeftAxis().SetLabelsSeparation(0);
  // The right axis keeps the text of a hidden left title; the top axis does the same for the
  // bottom one.
  p.chart.RightAxis().SetTitle("Counts");
  p.chart.replot();
  // Zoomed after the replot, since the pixel positions depend on the layout, which the new title
  // may change.
  p.Zoom();
  int undoEvents = 0;
  p.chart.OnUndoZoom = [&] { ++undoEvents; };

  TTeeChartConfigDlg d;
  d.Chart = &p.chart;
  d.LoadFromChart();
  // Loaded: the left title is the spare one, unticked; left labels fixed at 10.
  EXPECT_FALSE(d.GetTitleVisible("Y axis"));
  EXPECT_EQ(d.GetTitle("Y axis"), "Counts");
  EXPECT_FALSE(d.GetAutomatic("Y labels"));
  EXPECT_DOUBLE_EQ(d.GetIncrement("Y"), 10);
  EXPECT_FALSE(d.GetNoOverlapping("Y"));
  EXPECT_TRUE(d.GetAutomatic("X labels"));
  EXPECT_TRUE(d.GetNoOverlapping("X"));
  EXPECT_FALSE(d.GetAutomatic("X axis"));  // zoomed

  // "Default" changes the boxes only.
  d.DefaultColorsBtn->click();
  EXPECT_EQ(d.GetColor("Background"), nv::clGray);
  EXPECT_EQ(p.chart.BackColor(), nv::clWhite);
  // OK carries this one colour to the axis labels and to the chart title alike.
  d.SetColor("Fonts", nv::clBlue);

  // Unticking automatic labels shows the increment the axis computes.
  d.SetAutomatic("X labels", false);
  EXPECT_GT(d.GetIncrement("X"), 0);
  EXPECT_DOUBLE_EQ(d.GetIncrement("X"), p.chart.BottomAxis().CalcIncrement());
  // Going back to automatic drops the computed increment, so the axis ends with 0 after OK.
  d.SetAutomatic("X labels", true);
  d.SetAutomatic("Y axis", false);
  d.SetMinimum("Y", -5);
  d.SetMaximum("Y", 500);
  // The zoom had fixed this axis; automatic again, it must return to the full data and end at 50.
  d.SetAutomatic("X axis", true);
  d.SetTitle("X axis", "Time");
  // Hiding keeps the text: OK moves "Time" to the top axis and leaves the bottom title empty.
  // Showing the Y title works the other way, bringing "Counts" from right to left.
  d.SetTitleVisible("X axis", false);
  d.SetTitleVisible("Y axis", true);
  d.SetLabelsFormat("Y", "0.0");
  d.OKBtn->click();

  EXPECT_EQ(d.result(), QDialog::Accepted);
  // Applying has to undo the zoom, and report it exactly once.
  EXPECT_EQ(undoEvents, 1);
  EXPECT_FALSE(p.chart.GetZoomed());
  EXPECT_EQ(p.chart.BackColor(), nv::clGray);
  EXPECT_EQ(p.chart.Color(), nv::clBtnFace);
  EXPECT_EQ(p.chart.LeftAxis().GridColor(), nv::clSilver);
  EXPECT_EQ(p.chart.LeftAxis().LabelsColor(), nv::clBlue);
  EXPECT_EQ(p.chart.TitleColor(), nv::clBlue);
  EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Minimum(), -5);
  EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Maximum(), 500);
  EXPECT_FALSE(p.chart.LeftAxis().Automatic());
  EXPECT_TRUE(p.chart.BottomAxis().Automatic());
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Maximum(), 50);
  EXPECT_EQ(p.chart.BottomAxis().Title(), "");
  EXPECT_EQ(p.chart.TopAxis().Title(), "Time");
  EXPECT_EQ(p.chart.LeftAxis().Title(), "Counts");
  EXPECT_EQ(p.chart.RightAxis().Title(), "");
  EXPECT_EQ(p.chart.YLabelFormat(), "0.0");
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Increment(), 0);
  // Avoiding overlaps is stored as a separation of 5, allowing them as 0.
  EXPECT_EQ(p.chart.BottomAxis().LabelsSeparation(), 5);
  EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Increment(), 10);
  EXPECT_EQ(p.chart.LeftAxis().LabelsSeparation(), 0);

  // Reopened: the hidden title shows its text, unticked.
  TTeeChartConfigDlg again;
  again.Chart = &p.chart;
  again.LoadFromChart();
  EXPECT_EQ(again.GetTitle("X axis"), "Time");
  EXPECT_FALSE(again.GetTitleVisible("X axis"));
  // Cancel leaves the chart as it is.
  again.SetColor("Background", nv::clAqua);
  again.CancelBtn->click();
  EXPECT_EQ(p.chart.BackColor(), nv::clGray);
}

TEST(TeeChartConfigDlg, AdvancedModeKeepsExternalPagesAndCallerRows) {
  Plot p;
  // A fixed range, so that any automatic scaling by the dialog would show as a change.
  ASSERT_TRUE(p.chart.LeftAxis().SetMinMax(0, 300));
  p.chart.SetBackColor(nv::clYellow);
  TTeeChartConfigDlg d;
  // Has to come before AddCurve, which throws in normal mode.
  d.SetAdvancedMode(true);
  d.SetPageExternal("Axes", false);
  d.SetPageExternal("Labels", false);
  // Leaves scaling of the left axis to the caller: the Y tick set below must not reach the chart.
  d.ExternalYAuto = true;
  d.Chart = &p.chart;
  // The arguments are name, visibility, colour and width, as the getters return them after OK.
  d.AddCurve("Experimental curve", true, nv::clLime, 1);
  d.AddCurve("Theoretical curve", false, nv::clRed, 2);
  d.SetColor("Background", nv::clAqua);  // the caller's value on an external page
  d.LoadFromChart();
  // Loading must not replace the caller's aqua with the chart's yellow.
  EXPECT_EQ(d.GetColor("Background"), nv::clAqua);
  // Row 0 and the two rows added by the caller; Decay and Fit from the chart are not listed.
  EXPECT_EQ(d.CurvesGrid->rowCount(), 3);
  d.SetAutomatic("Y axis", true);
  d.CurvesGrid->item(2, 3)->setText("");
  d.OKBtn->click();
  EXPECT_EQ(p.chart.BackColor(), nv::clYellow);  // external: never applied
  EXPECT_FALSE(p.chart.LeftAxis().Automatic());  // the caller scales the left axis
  EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Maximum(), 300);
  EXPECT_FALSE(d.GetCurveVisible("Theoretical curve"));
  EXPECT_EQ(d.GetCurveColor("Theoretical curve"), nv::clRed);
  EXPECT_EQ(d.GetCurveWidth("Theoretical curve"), 0);
  // An unknown name does not throw but gives defaults: visible, colour 0, width 1.
  EXPECT_TRUE(d.GetCurveVisible("Unknown"));
  EXPECT_EQ(d.GetCurveColor("Unknown"), 0u);
  EXPECT_EQ(d.GetCurveWidth("Unknown"), 1);
}

TEST(TeeChartConfigDlg, BadEntriesStopOkBeforeAnythingIsApplied) {
  // The separator is a global setting, so it is put back at the end for the tests that follow.
  const char saved = nv::FormatSettings.DecimalSeparator;
  nv::FormatSettings.DecimalSeparator = ',';
  nvtest::RecordingHost host;
  struct Case {
    const char* name;
    // Makes one entry invalid and returns the widget that should have the focus once OK is
    // refused.
    std::function<QWidget*(TTeeChartConfigDlg&)> spoil;
  };
  const Case cases[] = {
      {"minimum",
       [](TTeeChartConfigDlg& d) {
         d.SetAutomatic("Y axis", false);
         // With a comma as separator, "1.5" is not a valid number.
         d.YMinEdit->setText("1.5");
         return static_cast<QWidget*>(d.YMinEdit);
       }},
      {"increment",
       [](TTeeChartConfigDlg& d) {
         d.SetAutomatic("X labels", false);
         d.XIncrementEdit->setText("1.5");
         return static_cast<QWidget*>(d.XIncrementEdit);
       }},
      {"width",
       [](TTeeChartConfigDlg& d) {
         d.CurvesGrid->item(1, 3)->setText("x");
         // For a bad cell the focus is expected on the grid as a whole.
         return static_cast<QWidget*>(d.CurvesGrid);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plot p;
    p.Zoom();
    // Read back instead of assumed, because the zoom is rounded to pixels.
    const double lo = p.chart.BottomAxis().Minimum();
    TTeeChartConfigDlg d;
    d.Chart = &p.chart;
    d.LoadFromChart();
    // A valid change next to the bad entry: if OK applied pages before checking them all, the
    // chart would turn aqua.
    d.SetColor("Background", nv::clAqua);
    d.show();
    // Without an active window there is no focus widget to compare.
    ASSERT_TRUE(nvtest::ActivateWindow(&d));
    QWidget* bad = c.spoil(d);
    // Emptied so that the count covers this click alone.
    host.boxes.clear();
    d.OKBtn->click();
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), bad);
    EXPECT_EQ(p.chart.BackColor(), nv::clWhite);
    EXPECT_TRUE(p.chart.GetZoomed());
    EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Minimum(), lo);
    d.CancelBtn->click();
    EXPECT_EQ(p.chart.BackColor(), nv::clWhite);
    EXPECT_TRUE(p.chart.GetZoomed());
  }
  // Under "," a comma number is good.
  Plot p;
  TTeeChartConfigDlg d;
  d.Chart = &p.chart;
  d.LoadFromChart();
  d.SetAutomatic("Y labels", false);
  d.YIncrementEdit->setText("2,5");
  d.OKBtn->click();
  nv::FormatSettings.DecimalSeparator = saved;
  EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Increment(), 2.5);
}

TEST(TeeChartConfigDlg, HelpContextsAndScreenshots) {
  Plot p;
  nvtest::RecordingHost host;
  TTeeChartConfigDlg d;
  d.Chart = &p.chart;
  d.LoadFromChart();
  d.show();
  ASSERT_TRUE(nvtest::ActivateWindow(&d));
  EXPECT_EQ(d.PageControl->currentWidget(), d.WindowTab);
  const char* shots[] = {"chartconfig_window.png", "chartconfig_curves.png", "chartconfig_axes.png",
                         "chartconfig_labels.png"};
  // The tab order must match the file names; the events are processed so that each page is laid
  // out before the grab.
  for (int i = 0; i < 4; ++i) {
    d.PageControl->setCurrentIndex(i);
    QApplication::processEvents();
    Shot(d, shots[i]);
  }
  d.SetAutomatic("Y labels", false);
  d.YIncrementEdit->setFocus();
  QTest::keyClick(d.YIncrementEdit, Qt::Key_F1);
  d.HelpBtn->click();  // the Labels page is open
  ASSERT_EQ(host.help.size(), 2u);
  // F1 in a field opens that field's own context, whereas the Help button opens the one for the
  // page.
  EXPECT_EQ(host.help[0], std::make_pair(std::string("Chart2DConfigDlg.hlp"), 4020));
  EXPECT_EQ(host.help[1].second, 4000);
  d.reject();
}

// Runs work on the configuration dialog once it shows modally.
void WhenShown(std::function<void(TTeeChartConfigDlg&)> work) {
  // The timer fires once an event loop runs, here the dialog's own, so this must be called before
  // ConfigureChart. The work is copied because this function has returned by then. It has to close
  // the dialog, or ConfigureChart would not return.
  QTimer::singleShot(0, [work] {
    auto* d = qobject_cast<TTeeChartConfigDlg*>(QApplication::activeModalWidget());
    if (d == nullptr) {
      // Falls back to a visible dialog of this type when the active modal widget is something
      // else.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<TTeeChartConfigDlg*>(w); c && c->isVisible()) d = c;
    }
    ASSERT_NE(d, nullptr);
    work(*d);
  });
}

TEST(ConfigureChart, PagesFlagsAndTag) {
  Plot p;
  p.chart.Tag = 4;
  WhenShown([](TTeeChartConfigDlg& d) {
    for (const char* page : {"Window page", "Curves page", "Axes page", "Labels page"})
      EXPECT_TRUE(d.IsPageVisible(page)) << page;
    EXPECT_FALSE(d.XFormatAutoCheckBox->isHidden());
    EXPECT_TRUE(d.XFormatAutoCheckBox->isChecked());
    EXPECT_TRUE(d.YFormatAutoCheckBox->isChecked());
    EXPECT_TRUE(d.XTitleAutoCheckBox->isHidden());
    d.reject();
  });
  // The low four bits choose the pages, so 0x1F shows all four. Rejecting returns false and leaves
  // the Tag alone.
  EXPECT_FALSE(nv::ConfigureChart(&p.chart, 0x1F));
  EXPECT_EQ(p.chart.Tag, 4);

  WhenShown([](TTeeChartConfigDlg& d) {
    EXPECT_FALSE(d.XTitleAutoCheckBox->isHidden());
    EXPECT_TRUE(d.XTitleAutoCheckBox->isChecked());  // from the Tag
    EXPECT_FALSE(d.YTitleAutoCheckBox->isChecked());
    d.YTitleAutoCheckBox->setChecked(true);
    d.XFormatAutoCheckBox->setChecked(false);
    d.OKBtn->click();
  });
  // 0x3F adds bit 0x20 to the previous flags, which brings up the automatic title boxes.
  EXPECT_TRUE(nv::ConfigureChart(&p.chart, 0x3F));
  // 14 in total: 4 was there for the X title, and 2 and 8 come in with the two ticked Y boxes.
  EXPECT_EQ(p.chart.Tag, 2 | 4 | 8);

  // Pages 0x06: only the Curves and Axes pages.
  WhenShown([](TTeeChartConfigDlg& d) {
    EXPECT_FALSE(d.IsPageVisible("Window page"));
    EXPECT_TRUE(d.IsPageVisible("Curves page"));
    EXPECT_TRUE(d.IsPageVisible("Axes page"));
    EXPECT_FALSE(d.IsPageVisible("Labels page"));
    // Belongs to the Window page, which is not shown here, so OK must not carry it to the chart.
    d.SetColor("Background", nv::clAqua);
    d.OKBtn->click();
  });
  EXPECT_TRUE(nv::ConfigureChart(&p.chart, 0x06));
  EXPECT_EQ(p.chart.BackColor(), nv::clWhite);
}

}  // namespace
