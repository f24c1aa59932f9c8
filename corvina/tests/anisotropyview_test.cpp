/*
 * Drives the anisotropy window against experiments of synthetic polarised decays and checks its
 * pair lists, curves, export, coupled charts, saved settings and placement. Add puts one data set
 * with its own model into the shared experiment; a test then passes the experiment to the window
 * with SetExperiment and calls BuildCurves, followed by AlignAxes where the axes are compared.
 * Messages the window would show in a box are collected in host.boxes, so a test that counts them
 * has to clear the list before provoking a further one.
 */
#include "corvina/anisotropyview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "platform/registry.h"
#include "ui/chartsettings.h"
#include "ui/teechartconfigdlg.h"
#include "engine/anisotropy.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "ui/chartadapter.h"

namespace {

using nv::TFluorDataSet;

// Channels run from 0 to 63, so the last one, used as the end of the analysis range, is kPoints -
// 1.
constexpr int kPoints = 64;

// The stand-in model and criterion libraries of the engine's tests.
class StandInPlugins {
 public:
  // previous_ is declared before loader_ and takes the loader in force before the body installs
  // the new one. The program then holds the address of loader_, which ties the installed loader to
  // this object's lifetime.
  StandInPlugins()
      : previous_(nv::ProgramLoader()),
        loader_((nvtest::BuildDir() / "testfixtures" / "engine").string() + "/", nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  // The body runs before the members are destroyed, so the program has its former loader back by
  // the time loader_ goes.
  ~StandInPlugins() { nv::SetProgramLoader(previous_); }
  // A copy would put previous_ back a second time when it is destroyed, while the installed
  // pointer refers to the original's loader_.
  StandInPlugins(const StandInPlugins&) = delete;
  StandInPlugins& operator=(const StandInPlugins&) = delete;

 private:
  nv::TDllLoader* previous_;
  nv::TDllLoader loader_;
};

// Data sets with anisotropy models whose decays are the polarised intensities
// A·T(t)·(1 - r(t)·q) at the given angles; the fitted curves equal the data.
class AnisotropyViewTest : public ::testing::Test {
 protected:
  TFluorDataSet* Add(const std::string& name, double amplitude, double angle) {
    auto* d = new TFluorDataSet;
    d->SetDataType(1);
    d->SetPointsCount(kPoints);
    d->SetEndAnalysisChannel(kPoints - 1);
    d->ExternalParameters.push_back("OrderNumber=0");
    d->Name = name;
    d->ExternalParameters.push_back("Polarization angle=" + nv::FloatToStrWithPoint(angle));
    e.AddDataSet(d);
    // The totals are filled after the reload, so nothing the reload does to the arrays can replace
    // the computed decay.
    d->ReloadData();
    nv::TTheoreticalModel* m = e.AddModel(name, "Anisotropy");
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->AddDataSet(d);
    m->FluorParameterWithName("A")->SetValue(amplitude);
    const double c = std::cos(angle * M_PI / 180);
    // q is -2 at 0°, 1 at 90° and -0.5 at 45°. At t = 0 the anisotropy is 0.35, so amplitude 1000
    // at 0° starts at 1000 · 1.7 = 1700 and amplitude 800 at 90° at 800 · 0.65 = 520.
    const double q = 1 - 3 * c * c;
    for (int i = 0; i < kPoints; ++i) {
      const double t = d->GetPointTimeStep() * i;
      d->CompoundTotal[i] = amplitude * std::exp(-t / 2.5) * (1 - 0.35 * std::exp(-t / 1.2) * q);
      d->TheoryTotal[i] = d->CompoundTotal[i];
    }
    m->Update();
    return d;
  }
  void SetUp() override { e.SetCriterion("Quadra"); }

  corvinatest::TempSettings settings;
  StandInPlugins rig;
  nvtest::RecordingHost host;
  nv::TExperiment e;
  nvtest::TempDir dir;
};

// The first two sets, at 0° and 90°, are the pair the lists select by themselves. The third, at
// 45°, is there to make a pair that is drawn but has no G factor.
TEST_F(AnisotropyViewTest, PairListsChecksAndCurves) {
  Add("A0", 1000, 0);
  Add("B90", 800, 90);
  Add("C45", 900, 45);
  nv::TAnisotropyViewDlgForm view;
  ASSERT_TRUE(view.SetExperiment(&e));
  EXPECT_EQ(view.DataSet1ComboBox->count(), 3);
  EXPECT_EQ(view.DataSet1ComboBox->currentIndex(), 0);
  EXPECT_EQ(view.DataSet2ComboBox->currentIndex(), 1);
  view.BuildCurves();
  view.AlignAxes();
  // The expected count comes from the engine for the same two list positions, so the test does not
  // depend on how many of the 64 channels are kept.
  EXPECT_EQ(view.ExDecaysSeries->Count(), nv::BuildAnisotropy(&e, 0, 1, view.PairCandidates).Count);
  EXPECT_GT(view.ThDecaysSeries->Count(), 0);
  EXPECT_FALSE(view.GFactorValueLabel->text().isEmpty());
  EXPECT_TRUE(view.ExportBtn->isEnabled());
  // Residual range symmetric at 1.1 × the largest magnitude; the plot areas line up.
  const double m = std::max(view.ResidualsSeries->MaxYValue(), std::fabs(view.ResidualsSeries->MinYValue()));
  // The absolute term keeps the tolerance above zero when the residuals vanish, where a purely
  // relative one would be 0.
  EXPECT_NEAR(view.ResidualsViewChart->LeftAxis().Maximum(), 1.1 * m, 1e-12 + 1e-9 * m);
  EXPECT_EQ(view.AnisotropyViewChart->LeftAxis().LabelsSize(),
            view.CorrelationViewChart->LeftAxis().LabelsSize());

  // 0° with 45°: the message in the label, the curves still drawn.
  view.DataSet2ComboBox->setCurrentIndex(2);
  view.BuildCurves();
  EXPECT_EQ(view.GFactorValueLabel->text(), "Data sets with angles 0 and 90 are required.");
  EXPECT_GT(view.ExDecaysSeries->Count(), 0);

  // The same data set twice: refused, Export off.
  view.DataSet2ComboBox->setCurrentIndex(0);
  // Emptied so that the single box counted below can only come from this BuildCurves.
  host.boxes.clear();
  view.BuildCurves();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Data sets must be different");
  EXPECT_FALSE(view.ExportBtn->isEnabled());
  EXPECT_EQ(view.ExDecaysSeries->Count(), 0);
}

// The file has a heading, a blank line, the G factor, one more line that is not checked here and
// the column titles at index 4; the curve rows start at index 5.
TEST_F(AnisotropyViewTest, ExportWritesTheShownCurves) {
  Add("A0", 1000, 0);
  Add("B90", 800, 90);
  nv::TAnisotropyViewDlgForm view;
  view.SetExperiment(&e);
  view.BuildCurves();
  // The equals sign in the name checks that the path is used literally.
  const QString path = QString::fromStdString((dir.path() / "run=2.txt").string());
  ASSERT_TRUE(view.ExportToFile(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
  EXPECT_EQ(lines[0], "Anisotropy is built on the \"A0\" and \"B90\" datasets");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(lines[2].startsWith("Sample G-Factor: "));
  EXPECT_EQ(lines[4],
            "Time:\tExperiment (anisotropy):\tTheory (anisotropy):\tResiduals (anisotropy):\tAutocorrelation "
            "(anisotropy):\t");
  // The last row also ends in a line break, so the split leaves an empty string after it: 64 rows
  // would give 5 + 64 + 1 = 70 parts.
  EXPECT_EQ(lines.size(), 5 + view.ExDecaysSeries->Count() + 1);
  // Each of the five columns is followed by a tab, the last one included.
  EXPECT_EQ(lines[5].count('\t'), 5);
  EXPECT_TRUE(lines[5].endsWith('\t'));
  // Numbers must be written with a decimal point; the titles above are left out of this check.
  for (const QString& line : lines.mid(5)) EXPECT_FALSE(line.contains(','));

  host.boxes.clear();
  // On Linux this device can be opened but refuses written data with "no space left", so the
  // failure arises while writing and not while opening.
  EXPECT_FALSE(view.ExportToFile("/dev/full"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot write the file \"/dev/full\".\nNo space left on device.");
}

// The list of boxes is not cleared before it is counted, so the test also proves that
// SetExperiment reports the shortage by its result alone and BuildCurves is what shows the
// message.
TEST_F(AnisotropyViewTest, OneCandidateIsTooFew) {
  Add("A0", 1000, 0);
  nv::TAnisotropyViewDlgForm view;
  EXPECT_FALSE(view.SetExperiment(&e));
  EXPECT_FALSE(view.DataSet1ComboBox->isEnabled());
  EXPECT_FALSE(view.DataSet2ComboBox->isEnabled());
  view.BuildCurves();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Too few data sets");
  EXPECT_FALSE(view.ExportBtn->isEnabled());
}

TEST_F(AnisotropyViewTest, ChartsAreCoupledAndConfiguredThroughTheirMenu) {
  Add("A0", 1000, 0);
  Add("B90", 800, 90);
  nv::TAnisotropyViewDlgForm view;
  view.SetExperiment(&e);
  view.show();
  // The zoom below is given in pixels, so the window has to be laid out and the charts replotted
  // before their axis rectangles are read.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  nv::TChart* an = view.AnisotropyViewChart;
  nv::TChart* r = view.ResidualsViewChart;
  nv::TChart* c = view.CorrelationViewChart;
  for (nv::TChart* chart : {an, r, c}) chart->replot();
  // Zooming the residuals chart gives the others its time range; each keeps its values.
  const double anMax = an->LeftAxis().Maximum();
  const QRect area = r->axisRect()->rect();
  // The rectangle covers the second quarter of the width at full height, which narrows the time
  // range.
  r->ZoomRect(QRect(area.left() + area.width() / 4, area.top(), area.width() / 4, area.height()));
  EXPECT_NEAR(an->BottomAxis().Minimum(), r->BottomAxis().Minimum(), 0.05);
  EXPECT_NEAR(c->BottomAxis().Maximum(), r->BottomAxis().Maximum(), 0.05);
  EXPECT_DOUBLE_EQ(an->LeftAxis().Maximum(), anMax);
  view.ChartMenuPopupComponent = c;
  // The command is given for the autocorrelation chart alone, yet all three must return to their
  // full range because their time axes are coupled.
  view.PlaneDefaultViewItem->trigger();
  for (nv::TChart* chart : {an, r, c}) {
    EXPECT_FALSE(chart->GetZoomed());
    EXPECT_DOUBLE_EQ(chart->BottomAxis().Maximum(), chart->MaxXValue());
  }
  // A right click opens the menu on that chart.
  QTest::mouseClick(r, Qt::RightButton, {}, area.center());
  EXPECT_TRUE(view.ChartMenu->isVisible());
  EXPECT_EQ(view.ChartMenuPopupComponent, r);
  view.ChartMenu->hide();

  // Advanced configuration: an unticked "Automatic range" keeps a typed range
  // across rebuilds; ticking it again gives ±1.1 × the largest residual.
  auto configure = [&view](bool automatic) {
    // The dialog is modal, so trigger() does not return until it is closed. The timer is therefore
    // started first and fires inside the dialog's own event loop, where it fills in the fields and
    // presses OK.
    QTimer::singleShot(0, [automatic] {
      auto* d = qobject_cast<nv::TTeeChartConfigDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      d->YAutoCheckBox->setChecked(automatic);
      if (!automatic) {
        d->YMinEdit->setText("-7");
        d->YMaxEdit->setText("7");
      }
      d->OKBtn->click();
    });
    view.PlaneConfigureItem->trigger();
  };
  view.ChartMenuPopupComponent = r;
  configure(false);
  EXPECT_TRUE(r->CancelMouse);
  EXPECT_FALSE(view.ResidualsYAxisAuto);
  view.BuildCurves();
  view.AlignAxes();
  EXPECT_DOUBLE_EQ(r->LeftAxis().Maximum(), 7);
  // No BuildCurves follows this time: the automatic range has to be in force as soon as the dialog
  // is accepted.
  configure(true);
  const double m = std::max(view.ResidualsSeries->MaxYValue(), std::fabs(view.ResidualsSeries->MinYValue()));
  EXPECT_NEAR(r->LeftAxis().Maximum(), 1.1 * m, 1e-12 + 1e-9 * m);

  // "Reset default settings" on the autocorrelation chart removes only its section.
  for (nv::TChart* chart : {an, c}) {
    // Both sections have to be written first, since otherwise the missing key after the reset
    // would prove nothing.
    view.ChartMenuPopupComponent = chart;
    view.PlaneSaveDefaultSettings->trigger();
  }
  view.ChartMenuPopupComponent = c;
  view.PlaneResetDefaultSettings->trigger();
  EXPECT_FALSE(nv::RegKeyExists(nv::TRegRoot::CurrentUser,
                                nv::kChartSettingsKey + "\\AV Residuals autocorrelation chart"));
  EXPECT_TRUE(nv::RegKeyExists(nv::TRegRoot::CurrentUser, nv::kChartSettingsKey + "\\AV Anisotropy chart"));
}

TEST_F(AnisotropyViewTest, Screenshot) {
  Add("A0", 1000, 0);
  Add("B90", 800, 90);
  nv::TAnisotropyViewDlgForm view;
  view.SetExperiment(&e);
  view.show();
  QCoreApplication::processEvents();
  corvinatest::Screenshot(view, "corvina_anisotropy_view.png");
}

// The window's placement is read at creation and written when the view goes.
TEST_F(AnisotropyViewTest, PlacementIsRestoredAndSaved) {
  const QString key = nv::kProgramKey + "\\AnisotropyViewWindow";
  {
    nv::TAnisotropyViewDlgForm view;
    view.setGeometry(60, 70, 640, 480);
  }
  auto read = [&](const char* name) { return nv::ReadRegString(nv::TRegRoot::CurrentUser, key, name, {}); };
  EXPECT_EQ(read("WindowState"), "0");
  EXPECT_EQ(read("Left"), "60");
  EXPECT_EQ(read("Width"), "640");
  // Only "Top" is altered, from 70 to 90, so the second window can get its expected geometry only
  // by reading the stored values: 90 from here and the other three from the first window.
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "Top", "90");
  nv::TAnisotropyViewDlgForm view;
  EXPECT_EQ(view.geometry(), QRect(60, 90, 640, 480));
}

}  // namespace
