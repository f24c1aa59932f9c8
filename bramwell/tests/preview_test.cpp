/*
 * Drives the zoom group shared by three charts, the preview of an analysis with its decay,
 * residuals and autocorrelation charts, and the preview of fit-quality criteria. ZoomGroup builds
 * bare charts for the first; the others seed the databases, open a Window, move to an analysis or
 * criterion row and read back the series, tabs, labels and layout. Modal loops are replaced by
 * callbacks, so a test can go on while a form is open. After a mode is set directly on the
 * preview, Draw has to be called before the series are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "bramwell/chartzooming.h"
#include "bramwell/fqcpreviewform.h"
#include "bramwell/mainform.h"
#include "bramwell/previewdbform.h"
#include "bramwell/storeddataset.h"
#include "bramwell/tests/bramwellfixture.h"
#include "testsupport/activatewindow.h"
#include "testsupport/menudriver.h"
#include "ui/teechartconfigdlg.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/chartexport.h"
#include "ui/previewoptions.h"

namespace {

using nvtest::BramwellFixture;

// The result of the save is not checked, so an image that cannot be written does not fail a test.
void Screenshot(QWidget& w, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  w.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

// ---------------------------------------------------------------- zooming

struct ZoomGroup {
  QWidget host;
  nv::TChart* charts[3];
  nv::TLineSeries series[3];
  int previousZooms[3] = {};
  int previousScrolls[3] = {};
  int previousUndos[3] = {};
  nv::bramwell::TChartZooming zooming;

  // Channels 0 .. 1000 with Y values per chart.
  ZoomGroup() {
    host.resize(600, 600);
    for (int i = 0; i < 3; ++i) {
      charts[i] = new nv::TChart(&host);
      charts[i]->setGeometry(0, i * 200, 600, 200);
      // The counters are installed here, before a test calls AddChart. The group takes over these
      // events, and the counts show whether it still passes them on to the earlier handler.
      charts[i]->OnZoom = [this, i] { ++previousZooms[i]; };
      charts[i]->OnScroll = [this, i] { ++previousScrolls[i]; };
      charts[i]->OnUndoZoom = [this, i] { ++previousUndos[i]; };
      series[i].SetParentChart(charts[i]);
      series[i].SetActive(true);
    }
    host.show();
  }
  // Y runs over 0 .. 1000 in the first chart, -5 .. 5 in the second and -0.25 .. 0.5 in the third.
  // The charts must already be in the group, as the ranges are set through it.
  void Fill() {
    for (int c = 0; c <= 1000; ++c) {
      series[0].AddXY(c, 1000.0 - c);
      series[1].AddXY(c, (c % 11) - 5);
      series[2].AddXY(c, c % 2 ? 0.5 : -0.25);
    }
    for (auto& s : series) s.RefreshSeries();
    zooming.SetYRanges();
    zooming.SyncXRange();
    // Comes last because the width of the labels depends on the Y range they are drawn for.
    zooming.AlignLabelWidths();
  }
  // Zooms a chart as the mouse does, to the rectangle of the X values over its whole Y range.
  void UserZoom(int i, double x0, double x1) {
    nv::TChart* c = charts[i];
    // The replot brings the axis geometry up to date before values are turned into pixels.
    c->replot();
    // Pixel rows grow downwards, so the top left corner takes the Y maximum and the bottom right
    // one the minimum. Cutting to whole pixels shifts the X limits by up to a pixel, more than one
    // channel at this chart width; callers must allow for that.
    const QPoint a(int(c->CalcXPosValue(x0)), int(c->CalcYPosValue(c->LeftAxis().Maximum())));
    const QPoint b(int(c->CalcXPosValue(x1)), int(c->CalcYPosValue(c->LeftAxis().Minimum())));
    c->ZoomRect(QRect(a, b));
  }
};

TEST(BramwellChartZoomingTest, RangesWithMarginsAndEmptyGroups) {
  ZoomGroup g;
  g.zooming.AddChart(g.charts[0], false);
  // The flag asks for a range symmetric about zero, which the -8.4 .. 8.4 below shows.
  g.zooming.AddChart(g.charts[1], true);
  g.zooming.AddChart(g.charts[2], false);
  // No points anywhere: every range is 0 .. 0.
  g.zooming.SetYRanges();
  g.zooming.SyncXRange();
  for (nv::TChart* c : g.charts) {
    EXPECT_EQ(c->BottomAxis().Minimum(), 0);
    EXPECT_EQ(c->BottomAxis().Maximum(), 0);
    EXPECT_EQ(c->LeftAxis().Minimum(), 0);
    EXPECT_EQ(c->LeftAxis().Maximum(), 0);
  }
  for (int i = 0; i < 2; ++i) {
    g.series[i].AddXY(10 + i, -2);
    g.series[i].AddXY(50 + i, 8);
  }
  g.series[2].AddXY(-5, 1);
  g.zooming.SetYRanges();
  g.zooming.SyncXRange();
  g.zooming.AlignLabelWidths();
  // The margin is 5 % of the spread: -2 .. 8 spans 10, so 0.5 is added at each end.
  EXPECT_DOUBLE_EQ(g.charts[0]->LeftAxis().Minimum(), -2.5);
  EXPECT_DOUBLE_EQ(g.charts[0]->LeftAxis().Maximum(), 8.5);
  // In the symmetric chart the larger magnitude counts: 8 * 1.05 = 8.4 on both sides, although the
  // data go down to -2 only.
  EXPECT_DOUBLE_EQ(g.charts[1]->LeftAxis().Minimum(), -8.4);
  EXPECT_DOUBLE_EQ(g.charts[1]->LeftAxis().Maximum(), 8.4);
  // A single value has no spread and so no margin.
  EXPECT_DOUBLE_EQ(g.charts[2]->LeftAxis().Minimum(), 1);
  EXPECT_DOUBLE_EQ(g.charts[2]->LeftAxis().Maximum(), 1);
  for (nv::TChart* c : g.charts) {
    // X is the union over all charts, without a margin: -5 comes from the third series and 51 from
    // the second.
    EXPECT_DOUBLE_EQ(c->BottomAxis().Minimum(), -5);
    EXPECT_DOUBLE_EQ(c->BottomAxis().Maximum(), 51);
    EXPECT_GT(c->LeftAxis().LabelsSize(), 3);
    // Equal label widths make the plot areas start at the same pixel, so a channel lines up
    // vertically across the charts.
    EXPECT_EQ(c->LeftAxis().LabelsSize(), g.charts[0]->LeftAxis().LabelsSize());
  }
}

TEST(BramwellChartZoomingTest, ZoomScrollAndUndoFollowAcrossTheGroup) {
  ZoomGroup g;
  for (nv::TChart* c : g.charts) g.zooming.AddChart(c, false);
  g.Fill();
  const double y0min = g.charts[0]->LeftAxis().Minimum(), y0max = g.charts[0]->LeftAxis().Maximum();
  const double y2min = g.charts[2]->LeftAxis().Minimum(), y2max = g.charts[2]->LeftAxis().Maximum();

  // The residuals chart zoomed to channels 100 .. 200: the others take its X
  // range and keep their Y ranges; only its own previous handler runs, once.
  g.UserZoom(1, 100, 200);
  const double xmin = g.charts[1]->BottomAxis().Minimum(), xmax = g.charts[1]->BottomAxis().Maximum();
  // The tolerance covers the whole-pixel corners of UserZoom. The other charts are compared with
  // the limits actually reached, not with 100 and 200.
  EXPECT_NEAR(xmin, 100, 3);
  EXPECT_NEAR(xmax, 200, 3);
  for (int i : {0, 2}) {
    EXPECT_DOUBLE_EQ(g.charts[i]->BottomAxis().Minimum(), xmin);
    EXPECT_DOUBLE_EQ(g.charts[i]->BottomAxis().Maximum(), xmax);
    EXPECT_TRUE(g.charts[i]->GetZoomed());
  }
  EXPECT_DOUBLE_EQ(g.charts[0]->LeftAxis().Minimum(), y0min);
  EXPECT_DOUBLE_EQ(g.charts[0]->LeftAxis().Maximum(), y0max);
  EXPECT_DOUBLE_EQ(g.charts[2]->LeftAxis().Minimum(), y2min);
  EXPECT_DOUBLE_EQ(g.charts[2]->LeftAxis().Maximum(), y2max);
  // A chart that merely follows must not report a zoom of its own, or each follower could set off
  // the group again.
  EXPECT_EQ(g.previousZooms[0], 0);
  EXPECT_EQ(g.previousZooms[1], 1);
  EXPECT_EQ(g.previousZooms[2], 0);

  // A scroll of one chart moves the others; each chart's own scroll handler
  // runs after every scroll of that chart, and only then.
  g.charts[2]->BottomAxis().Scroll(30);
  g.charts[2]->BottomAxis().Scroll(-10);
  EXPECT_EQ(g.previousScrolls[2], 2);
  EXPECT_EQ(g.previousScrolls[0], 0);
  // The scrolls add up: 30 - 10 = 20 channels from the zoomed minimum, the same in every chart.
  for (nv::TChart* c : g.charts) EXPECT_DOUBLE_EQ(c->BottomAxis().Minimum(), xmin + 20);

  // Undo in the autocorrelation chart restores all three: X from the data,
  // Y with the margins.
  g.charts[2]->UndoZoom();
  EXPECT_EQ(g.previousUndos[2], 1);
  EXPECT_EQ(g.previousUndos[0] + g.previousUndos[1], 0);
  for (nv::TChart* c : g.charts) {
    EXPECT_FALSE(c->GetZoomed());
    EXPECT_DOUBLE_EQ(c->BottomAxis().Minimum(), 0);
    EXPECT_DOUBLE_EQ(c->BottomAxis().Maximum(), 1000);
  }
  // Again 5 % of the spread: 0 .. 1000 gives 50 at each end, and -5 .. 5 gives 0.5.
  EXPECT_DOUBLE_EQ(g.charts[0]->LeftAxis().Minimum(), -50);
  EXPECT_DOUBLE_EQ(g.charts[0]->LeftAxis().Maximum(), 1050);
  EXPECT_DOUBLE_EQ(g.charts[1]->LeftAxis().Minimum(), -5.5);
  EXPECT_DOUBLE_EQ(g.charts[1]->LeftAxis().Maximum(), 5.5);
}

// ---------------------------------------------------------------- preview

struct Window {
  explicit Window(BramwellFixture& f) : module(f.MakeModule()), form(module), preview(module, &form) {
    form.OpenOnShow = false;
    form.BroadcastReady = [] {};
    form.PreviewDBForm = &preview;
    form.ExecutePreview = [this](QDialog& d) { shown = &d; };
    form.resize(900, 700);
    form.show();
    EXPECT_TRUE(nvtest::ActivateWindow(&form));
    form.FormShow();
  }
  // A failed ASSERT leaves just this helper, and the calling test carries on from the row that was
  // current before.
  void Analysis(int id) {
    ASSERT_TRUE(module.tbExperims->Locate(QStringLiteral("AnalysisID"), id));
    QApplication::processEvents();
  }
  void Criterion(const char* name) {
    ASSERT_TRUE(module.tbCriterion->Locate(QStringLiteral("Name"), QString::fromLatin1(name)));
    QApplication::processEvents();
  }
  // Opens the preview as the main window's command does, without its own loop.
  void OpenPreview() {
    form.PreviewGraphsClick();
    ASSERT_EQ(shown, &preview);
    preview.resize(800, 600);
    preview.show();
    ASSERT_TRUE(nvtest::ActivateWindow(&preview));
    // Called directly, so that the form's activation work does not depend on the window system
    // delivering the event.
    preview.FormActivate();
  }
  nv::bramwell::TDBModule& module;
  nv::bramwell::TMainDBForm form;
  nv::bramwell::TPreviewDBForm preview;
  QDialog* shown = nullptr;
};

TEST(BramwellPreviewTest, CurvesFollowTheAnalysisRangeAndTheModes) {
  BramwellFixture f;
  // Data set 1 analysed over channels 20 .. 1000, measured over 1100 channels.
  QString theory, residuals;
  // 981 values cover channels 20 .. 1000 inclusive (1000 - 20 + 1). Theory falls from 5000 by one
  // a channel, and residuals repeat -2 .. 2, so index 3 holds 1.
  for (int k = 0; k < 981; ++k) {
    theory += QString::number(5000 - k) + QLatin1Char(' ');
    residuals += QString::number((k % 5) - 2) + QLatin1Char(' ');
  }
  f.direct.Execute(QStringLiteral("UPDATE ExpDSMod SET StartAnalysisAt = 20, EndAnalysisAt = 1000, "
                                  "StartCriterionAt = 20, ParTheorData = ?, ParResiduals = ? "
                                  "WHERE AnalysisID = 1"),
                   {theory, residuals});
  nv::TDatabase measurements;
  measurements.SetDirectory(f.MeasurementsDir());
  measurements.Open();
  for (const char* type : {"Sample", "Scatter"})
    measurements.Execute(
        QStringLiteral("UPDATE Observations SET \"File\" = ? WHERE Type = ? AND ObservationID IN "
                       "(SELECT ObservationID FROM Relation WHERE DataSetID = 1)"),
        {nvtest::CurveText(1100, type[1] == 'a' ? 100 : 10), QString::fromLatin1(type)});
  measurements.Execute(QStringLiteral("UPDATE DataSets SET TimeStep = 0.05 WHERE DataSetID = 1"));

  Window w(f);
  w.Analysis(1);
  w.OpenPreview();
  nv::bramwell::TPreviewDBForm& p = w.preview;
  ASSERT_NE(p.StoredDataSet(), nullptr);
  const nv::bramwell::TDS& ds = *p.StoredDataSet();
  EXPECT_EQ(p.windowTitle(),
            QStringLiteral("Preview Analysis 1: ") +
                w.module.FilesModelsQuery->FieldByName(QStringLiteral("DSName"))->AsString());
  for (nv::TLineSeries* s : {p.Series1, p.Series2, p.Series3, p.Series5, p.Series6})
    EXPECT_EQ(s->Count(), 981);
  EXPECT_EQ(p.Series1->XValues()[0], 20);
  // Measured data are indexed by channel, theory by its offset from the start of the analysis. The
  // first drawn point is therefore TotalMeasured[20] but TotalTheory[0].
  EXPECT_EQ(p.Series1->YValues()[0], ds.TotalMeasured[20]);
  EXPECT_EQ(p.Series2->YValues()[0], 5000);
  EXPECT_EQ(p.Series2->YValues()[0], ds.TotalTheory[0]);
  EXPECT_EQ(p.Series5->YValues()[3], 1);
  // A fluorescence analysis: only the total component.
  EXPECT_TRUE(p.TotalBtn->isEnabled() && p.TotalBtn->isChecked());
  for (QToolButton* b : {p.ParallelBtn, p.PerpendicularBtn, p.AnisotropyBtn}) EXPECT_FALSE(b->isEnabled());
  // Convolution without background.
  EXPECT_TRUE(p.CompoundButton->isEnabled());
  EXPECT_FALSE(p.BackgrButton->isEnabled());
  EXPECT_FALSE(p.BackgrButton->isChecked());
  // Every chart shows the same X range, labelled with plain numbers ("1,000", not "1E+3").
  for (nv::TChart* c : {p.DecayChart, p.ResidualsChart, p.AutocorrelationChart}) {
    EXPECT_EQ(c->BottomAxis().Minimum(), 20);
    EXPECT_EQ(c->BottomAxis().Maximum(), 1000);
    // Tick labels are worked out while plotting, so the chart is redrawn before they are read.
    c->replot();
    const QStringList labels = c->BottomAxis().TickLabels();
    EXPECT_FALSE(labels.isEmpty());
    for (const QString& label : labels) EXPECT_FALSE(label.contains(QLatin1Char('E'))) << label.toStdString();
  }

  // Time on the X axis: channel 20 at 20 * 0.05.
  p.XMode = 1;
  p.Draw();
  EXPECT_DOUBLE_EQ(p.Series1->XValues()[0], 1.0);
  EXPECT_DOUBLE_EQ(p.Series6->XValues()[0], 1.0);
  // The log mode leaves residuals and autocorrelation as they are.
  p.YMode = 1;
  p.Draw();
  EXPECT_DOUBLE_EQ(p.Series2->YValues()[0], std::log10(5000.0));
  EXPECT_EQ(p.Series5->YValues()[3], 1);

  // The normalised response reaches the measured maximum.
  p.XMode = 0;
  p.YMode = 0;
  p.NormalizationButton->setChecked(false);
  p.Draw();
  const double measuredMax = p.Series1->MaxYValue();
  EXPECT_LT(p.Series3->MaxYValue(), measuredMax);
  p.NormalizationButton->setChecked(true);
  p.Draw();
  // The target is the maximum over all measured channels, not just over the 981 drawn ones.
  EXPECT_NEAR(p.Series3->MaxYValue(), nv::bramwell::MaxOfCurve(ds.TotalMeasured.data(), ds.ChannelCount()),
              1e-9);
  Screenshot(p, "bramwell_preview_total.png");

  // The exported file names each curve by what it holds.
  const std::string path = f.Root().toStdString() + "/decay.txt";
  ASSERT_TRUE(nv::WriteChartData(*p.DecayChart, path));
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString header = QString::fromUtf8(file.readLine());
  EXPECT_LT(header.indexOf(QStringLiteral("ExpCurveSeries")),
            header.indexOf(QStringLiteral("ThCurveSeries")));
  // With this check and the one above both names must be present, since indexOf gives -1 for a
  // missing one.
  EXPECT_GE(header.indexOf(QStringLiteral("ExpCurveSeries")), 0);

  // A modified model keeps only measured, response and background.
  w.module.CurrentDatabase->Execute(
      QStringLiteral("UPDATE OwnModPars SET \"Value\" = 'True' WHERE Name = 'Modified' AND ModelID = "
                     "(SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 1)"));
  // The row was changed by plain SQL, so the form has to be told to read it again.
  p.DataChanged();
  EXPECT_EQ(p.Series1->Count(), 981);
  EXPECT_EQ(p.Series3->Count(), 981);
  for (nv::TLineSeries* s : {p.Series2, p.Series5, p.Series6}) EXPECT_EQ(s->Count(), 0);
}

TEST(BramwellPreviewTest, DecayAxisFormatFollowsTheLargestValue) {
  struct Case {
    double value;
    std::string format;
  };
  // The two peaks lie on either side of the switch between exponent and plain notation: 0.0005
  // would lose its digits in a format with three decimals, 0.002 would not.
  for (const Case& c : {Case{0.0005, "0.###E+"}, Case{0.002, "#,##0.###"}}) {
    BramwellFixture f;
    QString text;
    // The peak sits at index 150 and the other values are half of it, so the maximum of the series
    // is exactly the case's value.
    for (int i = 0; i < 300; ++i)
      text += QString::number(i == 150 ? c.value : c.value / 2) + QLatin1Char(' ');
    nv::TDatabase measurements;
    measurements.SetDirectory(f.MeasurementsDir());
    measurements.Open();
    measurements.Execute(QStringLiteral("UPDATE Observations SET \"File\" = ? WHERE Type = 'Sample'"),
                         {text});
    Window w(f);
    w.Analysis(1);
    w.OpenPreview();
    ASSERT_GT(w.preview.Series1->Count(), 0);
    EXPECT_DOUBLE_EQ(w.preview.Series1->MaxYValue(), c.value);
    EXPECT_EQ(w.preview.DecayChart->YLabelFormat(), c.format) << c.value;
  }
}

// "Customize Chart..." of a chart's pop-up menu opens the chart dialog on that
// chart, with all its pages.
TEST(BramwellPreviewTest, CustomizeChartOpensTheChartDialog) {
  BramwellFixture f;
  Window w(f);
  w.Analysis(1);
  w.OpenPreview();
  nv::bramwell::TPreviewDBForm& p = w.preview;
  nv::TChart* chart = nullptr;
  int pages = 0;
  // Has to be registered before the menu opens the dialog, which blocks until Escape closes it.
  // Tabs are counted by visibility because count() includes hidden ones.
  nvtest::WhenModal<nv::TTeeChartConfigDlg>([&](nv::TTeeChartConfigDlg* d) {
    chart = d->Chart;
    for (int i = 0; i < d->PageControl->count(); ++i) pages += d->PageControl->isTabVisible(i) ? 1 : 0;
    QTest::keyClick(d, Qt::Key_Escape);
  });
  ASSERT_TRUE(nvtest::ChoosePopupItem(p.ResidualsChart, p.ResidualsChart->rect().center(), p.ChartsPopupMenu,
                                      p.CustomizeChart1));
  EXPECT_EQ(chart, p.ResidualsChart);
  EXPECT_EQ(pages, 4);
}

TEST(BramwellPreviewTest, AnisotropyComponentsAndChartLayout) {
  BramwellFixture f;
  Window w(f);
  w.Analysis(3);
  w.OpenPreview();
  nv::bramwell::TPreviewDBForm& p = w.preview;
  for (QToolButton* b : {p.TotalBtn, p.ParallelBtn, p.PerpendicularBtn, p.AnisotropyBtn})
    EXPECT_TRUE(b->isEnabled());
  const nv::bramwell::TDS& ds = *p.StoredDataSet();
  // The theory member refers to a vector inside the stored data set, so that data set must stay in
  // place while the component buttons are clicked.
  struct Case {
    QToolButton* button;
    const std::vector<double>& theory;
    const char* shot;
  };
  for (const Case& c :
       {Case{p.TotalBtn, ds.TotalTheory, "bramwell_preview_anisotropy_total.png"},
        Case{p.ParallelBtn, ds.ParTheory, "bramwell_preview_anisotropy_parallel.png"},
        Case{p.PerpendicularBtn, ds.PerpTheory, "bramwell_preview_anisotropy_perpendicular.png"},
        Case{p.AnisotropyBtn, ds.AnisTheory, "bramwell_preview_anisotropy_anisotropy.png"}}) {
    c.button->click();
    // An empty curve stops the test here, before element 0 is read below.
    ASSERT_FALSE(c.theory.empty()) << c.shot;
    ASSERT_EQ(p.Series2->Count(), static_cast<int>(c.theory.size()));
    EXPECT_EQ(p.Series2->YValues()[0], c.theory[0]);
    QApplication::processEvents();
    Screenshot(p, c.shot);
  }
  // The anisotropy has neither response nor background.
  EXPECT_EQ(p.Series3->Count(), 0);
  EXPECT_EQ(p.Series4->Count(), 0);

  // Hiding the decays and the residuals leaves the autocorrelation filling the panel.
  p.DecayShowBtn->click();
  p.ResShowBtn->click();
  QApplication::processEvents();
  EXPECT_FALSE(p.DecayChart->isVisible());
  EXPECT_FALSE(p.ResidualsChart->isVisible());
  // With a single chart left there is nothing to divide, so it takes the full panel height and
  // both splitters go.
  EXPECT_EQ(p.AutocorrelationChart->geometry().height(), p.GraphPanel->height());
  EXPECT_FALSE(p.DRSplitter()->isVisible());
  EXPECT_FALSE(p.RCSplitter()->isVisible());
  // Decay back: autocorrelation takes a third.
  p.DecayShowBtn->click();
  QApplication::processEvents();
  // The 4 pixels leave room for the splitter and for the rounding of the integer division.
  EXPECT_NEAR(p.AutocorrelationChart->height(), p.GraphPanel->height() / 3, 4);
  EXPECT_TRUE(p.RCSplitter()->isVisible());

  // Options: the X group waits for a time step; OK applies the modes.
  int runs = 0;
  // Stands in for the dialog's own loop. Mode 1 set on the X group arrives as XMode 1, which
  // labels the axis "Time".
  p.ExecuteOptionsDialog = [&](nv::TPreviewOptionsForm& d) {
    ++runs;
    EXPECT_TRUE(d.XRadioGroup->isEnabled());
    d.SetXAxisLogMode(1);
    return int(QDialog::Accepted);
  };
  p.ShowOptions(p.DecayChart);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(p.XMode, 1);
  EXPECT_EQ(p.DecayChart->BottomAxis().Title(), QStringLiteral("Time"));
  EXPECT_TRUE(p.DecayChart->CancelMouse);
  // The menu's settings items wait for stored settings of its chart.
  p.MenuChart = p.ResidualsChart;
  p.ChartsPopupMenuPopup();
  EXPECT_FALSE(p.LoadSettings1->isEnabled());
  p.SaveSettings1->trigger();
  // The items are enabled while the menu opens, so the handler must run again before the saved
  // settings show.
  p.ChartsPopupMenuPopup();
  EXPECT_TRUE(p.LoadSettings1->isEnabled());
  EXPECT_TRUE(p.ResetSettings1->isEnabled());
  EXPECT_TRUE(p.PreviewOptions1->isEnabled());
}

// ---------------------------------------------------------------- fit-quality criteria

TEST(BramwellFQCPreviewTest, AddCurveReadsTitleColourAndPoints) {
  BramwellFixture f;
  nv::bramwell::TDBModule& module = f.MakeModule();
  nv::bramwell::TFQCPreviewForm form(module);
  struct Case {
    const char* text;
    bool ok;
    std::string title;
    QColor color;
    std::vector<double> xy;
  };
  // The text is a title, a colour and X Y pairs, parted by semicolons, with a space after every
  // number. An extra field after the title is passed over. The colour keeps red in its lowest
  // byte: 255 is red, and 65280 = 255 * 256 is green. A decimal comma is read as well as a point.
  // An odd count of numbers, a missing last space, or a word in place of a number is an error.
  const Case cases[] = {
      {"Fit;255;1 2 3 4 ", true, "Fit", QColor(255, 0, 0), {1, 2, 3, 4}},
      {"a;b;255;1 2 ", true, "a", QColor(255, 0, 0), {1, 2}},
      {"Old;65280;1,5 2,5 ", true, "Old", QColor(0, 255, 0), {1.5, 2.5}},
      {"Odd;255;1 2 3 ", false, "", {}, {}},
      {"Cut;255;1 2 3 4", false, "", {}, {}},
      {"Word;255;1 two ", false, "", {}, {}},
      {"Colour;red;1 2 ", false, "", {}, {}},
      {"No curve", false, "", {}, {}},
  };
  for (const Case& c : cases) {
    if (!c.ok) {
      // The same form takes all the cases, so one that throws must leave it able to read the next.
      EXPECT_THROW(form.AddCurve(c.text), nv::EConvertError) << c.text;
      continue;
    }
    auto s = form.AddCurve(c.text);
    EXPECT_EQ(s->GetTitle(), c.title);
    EXPECT_EQ(nv::ToQColor(s->GetSeriesColor()), c.color) << c.text;
    std::vector<double> xy;
    for (int i = 0; i < s->Count(); ++i) {
      xy.push_back(s->XValues()[i]);
      xy.push_back(s->YValues()[i]);
    }
    EXPECT_EQ(xy, c.xy) << c.text;
  }
}

TEST(BramwellFQCPreviewTest, TabsAndViewsOfTextAndGraphicCriteria) {
  BramwellFixture f;
  // An anisotropy result row beside the fixture's total, parallel and perpendicular curves.
  const QVariant graphic = f.direct.ExecuteScalar(
      QStringLiteral("SELECT c.CriteriaID FROM Criterion c JOIN ExpDSMod d ON d.ID = c.ExpDSModID "
                     "WHERE d.AnalysisID = 3 AND c.Name = 'Autocorrelation'"));
  // The curve is two points, (0, 0.5) and (1, 0.25), and its text ends with the space that
  // AddCurve requires.
  f.direct.Execute(QStringLiteral("INSERT INTO CriteriaProps (CriteriaID, Type, Extension) "
                                  "VALUES (?, 'Anisotropy', 'Anisotropy;16711935;0 0.5 1 0.25 ')"),
                   {graphic});
  // Durbin-Watson of analysis 1 with three rows.
  const QVariant text = f.direct.ExecuteScalar(
      QStringLiteral("SELECT c.CriteriaID FROM Criterion c JOIN ExpDSMod d ON d.ID = c.ExpDSModID "
                     "WHERE d.AnalysisID = 1 AND c.Name = 'Durbin-Watson'"));
  // Together with the fixture's own row this makes three, all of type Total.
  for (const char* name : {"DW2", "DW3"})
    f.direct.Execute(QStringLiteral("INSERT INTO CriteriaProps (CriteriaID, Name, \"Value\", Type) "
                                    "VALUES (?, ?, '2.0', 'Total')"),
                     {text, QString::fromLatin1(name)});

  Window w(f);
  w.Analysis(3);
  w.form.FQCriterionPreviewClick();
  ASSERT_NE(w.form.FQCPreviewForm, nullptr);
  nv::bramwell::TFQCPreviewForm& q = *w.form.FQCPreviewForm;
  q.resize(640, 520);
  q.show();
  QApplication::processEvents();
  w.Criterion("Autocorrelation");
  QStringList tabs;
  for (int i = 0; i < q.GraphicTypeTabControl->count(); ++i) tabs << q.GraphicTypeTabControl->tabText(i);
  // The tab order is fixed by type, with one tab for each type that has a result row.
  EXPECT_EQ(tabs, (QStringList{"Total", "Parallel", "Perpendicular", "Anisotropy"}));
  EXPECT_EQ(q.ViewPage->currentWidget(), q.ViewChart);
  ASSERT_EQ(q.SeriesCount(), 1);
  EXPECT_EQ(q.SeriesAt(0)->GetTitle(), "Total");
  EXPECT_EQ(q.SeriesAt(0)->Count(), 3);
  q.GraphicTypeTabControl->setCurrentIndex(2);
  // Switching tabs replaces the curve: the count stays at 1 while the title changes.
  ASSERT_EQ(q.SeriesCount(), 1);
  EXPECT_EQ(q.SeriesAt(0)->GetTitle(), "Perpendicular");
  q.GraphicTypeTabControl->setCurrentIndex(1);
  QApplication::processEvents();
  Screenshot(q, "bramwell_fqc_preview_graphic.png");
  // The filter is off again after each view.
  EXPECT_FALSE(w.module.tbCriteriaProps->Filtered());

  // A text criterion of one row shows its bare value; no tab for total results alone.
  w.Criterion("Quadra");
  EXPECT_EQ(q.ViewPage->currentWidget(), q.CriterionMemo);
  EXPECT_EQ(q.GraphicTypeTabControl->count(), 3);  // Total, Parallel, Perpendicular
  q.GraphicTypeTabControl->setCurrentIndex(1);
  EXPECT_EQ(q.CriterionMemo->toPlainText(), QStringLiteral("1.02"));

  // The form stops following the criterion while it is hidden and the analysis changes, so passing
  // rows are not drawn. The checks after show expect it to follow again, with no call here to
  // attach it.
  q.AttachCriterionChange(false);
  q.hide();
  w.Analysis(1);
  q.show();
  QApplication::processEvents();
  w.Criterion("Durbin-Watson");
  EXPECT_EQ(q.GraphicTypeTabControl->count(), 0);
  // Several rows are listed as "name: value" lines. A single row, as in the next check, is its
  // value alone.
  EXPECT_EQ(q.CriterionMemo->toPlainText(), QStringLiteral("DW: 1.95\nDW2: 2.0\nDW3: 2.0"));
  w.Criterion("Quadra");
  EXPECT_EQ(q.CriterionMemo->toPlainText(), QStringLiteral("1.01"));

  // A curve text that does not read: the error is shown, earlier curves stay.
  f.host.boxes.clear();
  // The text breaks two rules of AddCurve: it has three numbers, and no space after the last.
  w.module.CurrentDatabase->Execute(
      QStringLiteral(
          "UPDATE CriteriaProps SET Extension = 'Bad;255;1 2 3' WHERE Type = 'Par' AND CriteriaID = ?"),
      {graphic});
  q.AttachCriterionChange(false);
  q.hide();
  w.Analysis(3);
  q.show();
  QApplication::processEvents();
  w.Criterion("Autocorrelation");
  q.GraphicTypeTabControl->setCurrentIndex(1);
  // The Total curve of the tab before is gone and the damaged one is not added, which leaves an
  // empty chart.
  EXPECT_EQ(q.SeriesCount(), 0);
  EXPECT_EQ(f.host.boxes.size(), 1u);
  // The cursor and the filter must be restored on the error path too, or the window would stay
  // busy and later views would see filtered rows.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(w.module.tbCriteriaProps->Filtered());
}

}  // namespace
