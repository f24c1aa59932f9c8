#include "halyard/shiftdetection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "halyard/scurve.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "ui/chartadapter.h"

namespace {

std::vector<double> Shifted(const std::vector<double>& y, double shift) {
  nv::halyard::SCurve curve(static_cast<long>(y.size()));
  curve.y = y;
  curve.ShiftToWork(shift);
  EXPECT_EQ(curve.y, y);  // the source is left alone
  return curve.work;
}

TEST(SCurve, ShiftToWorkTable) {
  const std::vector<double> ramp{1, 2, 3, 4, 5, 6};
  const std::vector<double> zeros(6, 0.0);
  const struct {
    double shift;
    std::vector<double> work;
  } cases[] = {
      {2.5, {0, 0, 0.5, 1.5, 2.5, 3.5}},
      {-1, {2, 3, 4, 5, 6, 0}},
      {-1.5, {2.5, 3.5, 4.5, 5.5, 3, 0}},
      {0, ramp},
      {3, {0, 0, 0, 1, 2, 3}},
      {6, zeros},
      {-6, zeros},
      {6.5, zeros},
      {-6.5, zeros},
      {1e12, zeros},
      {-1e300, zeros},
      {std::numeric_limits<double>::quiet_NaN(), zeros},
      {std::numeric_limits<double>::infinity(), zeros},
  };
  for (const auto& c : cases) EXPECT_EQ(Shifted(ramp, c.shift), c.work) << "shift " << c.shift;
  // An empty curve shifts to nothing.
  EXPECT_TRUE(Shifted({}, 1).empty());
}

TEST(SCurve, MaxAutoShiftAndTotal) {
  nv::halyard::SCurve curve(4);
  EXPECT_EQ(curve.max, 0);
  curve.y = {-3, -1, -2, -1};
  curve.UpdateMax();
  EXPECT_EQ(curve.max, -1);

  // Of equal peaks the lower index counts.
  const double par[] = {0, 5, 1, 5};
  const double perp[] = {0, 0, 0, 5};
  EXPECT_EQ(nv::halyard::AutoShift(par, perp, 4), -2);
  EXPECT_EQ(nv::halyard::AutoShift(perp, par, 4), 2);
  EXPECT_EQ(nv::halyard::AutoShift(par, perp, 1), 0);
  EXPECT_EQ(nv::halyard::AutoShift(nullptr, nullptr, 0), 0);

  // Identical curves: no shift, total = (1 + (Dimension - 1) G) times the parallel curve.
  for (int dimension : {2, 3}) {
    nv::halyard::SCurve p(5), q(5), total(5);
    for (int i = 0; i < 5; ++i) p.x[i] = q.x[i] = i, p.y[i] = q.y[i] = 1 + i * i;
    EXPECT_EQ(nv::halyard::AutoShift(p.y.data(), q.y.data(), 5), 0);
    q.ShiftToWork(0);
    nv::halyard::BuildTotalCurve(p, q, dimension, 0.5, total);
    for (int i = 0; i < 5; ++i) {
      EXPECT_DOUBLE_EQ(total.y[i], (1 + (dimension - 1) * 0.5) * p.y[i]);
      EXPECT_EQ(total.x[i], i);
    }
  }
}

void Screenshot(QWidget* form, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  form->grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

std::vector<double> Gaussian(int n, int centre, double height) {
  std::vector<double> y(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) y[i] = height * std::exp(-0.5 * (i - centre) * (i - centre) / 4.0);
  return y;
}

double MaxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

TEST(ShiftDetectionForm, ShiftEditNormAndLog) {
  const int n = 32;
  const auto par = Gaussian(n, 15, 1000);
  const auto perp = Gaussian(n, 12, 500);
  nv::halyard::TShiftDetectionForm form;
  form.ChannelCount = n;
  form.Dimension = 3;
  form.GFactor = 0.5;
  form.LoadIRFCurves(par.data(), perp.data());
  EXPECT_EQ(form.ChartTitle(), "IRF loaded.");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.ShiftEdit->text(), "3");
  EXPECT_EQ(form.Shift, 3);
  EXPECT_EQ(form.GFactorEdit->text(), "0.5");
  EXPECT_EQ(form.ChartTitle(), "Shift = 3");
  EXPECT_EQ(form.Ch1Series->Count(), n);
  EXPECT_DOUBLE_EQ(form.Ch1Series->YValues()[15], 500);  // shifted onto the parallel peak

  // Text that is no finite number, or the current value, changes nothing.
  const int drawn = form.RedrawCount;
  for (const char* text : {"abc", "nan", "1e999", "3.0"}) {
    form.ShiftEdit->setText(QLatin1String(text));
    EXPECT_EQ(form.RedrawCount, drawn) << text;
    EXPECT_EQ(form.Shift, 3) << text;
  }
  form.ShiftEdit->setText("2.5");
  EXPECT_EQ(form.RedrawCount, drawn + 1);
  EXPECT_EQ(form.ChartTitle(), "Shift = 2.5");

  // Norm to Max: the perpendicular series by the unshifted maxima, the total by
  // the maximum of the total built with the shifted curve.
  form.ChannelNormBtn->click();
  EXPECT_DOUBLE_EQ(form.PerpNorm, 2.0);
  std::vector<double> total(n);
  const auto& work = form.Curves()[1]->work;
  for (int i = 0; i < n; ++i) total[i] = par[i] + 2 * 0.5 * work[i];
  EXPECT_DOUBLE_EQ(form.TotalNorm, 1000 / MaxOf(total));
  EXPECT_DOUBLE_EQ(MaxOf(form.TotalSeries->YValues()), 1000);
  Screenshot(&form, "shift-detection.png");

  // Log view: logarithms of the values, zeros (channels 0 and 1 after the shift) at 0.
  form.ChannelNormBtn->click();
  form.LogBtn->click();
  EXPECT_EQ(form.Ch1Series->YValues()[0], 0);
  EXPECT_EQ(form.Ch1Series->YValues()[1], 0);
  EXPECT_DOUBLE_EQ(form.Ch0Series->YValues()[15], 3);

  // Unchecking a box hides its series.
  form.TotalCheckBox->click();
  EXPECT_FALSE(form.TotalSeries->GetActive());

  // Cancel hands the shift shown at that moment.
  form.ShiftEdit->setText("5");
  form.CancelBtn->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_TRUE(form.Cancelled);
  EXPECT_EQ(form.Shift, 5);
}

TEST(ShiftDetectionForm, NormWithZeroPerpendicularDrawsItUnscaled) {
  const std::vector<double> par{0, 1, 4, 1, 0, 0};
  const std::vector<double> perp(6, 0.0);
  nv::halyard::TShiftDetectionForm form;
  form.ChannelCount = 6;
  form.LoadIRFCurves(par.data(), perp.data());
  form.show();
  form.ChannelNormBtn->click();
  EXPECT_EQ(form.PerpNorm, 1.0);
  EXPECT_EQ(form.Ch1Series->YValues(), perp);
  EXPECT_EQ(form.Ch0Series->YValues(), par);
  // Cancelled before loading: nothing is loaded.
  nv::halyard::TShiftDetectionForm cancelled;
  cancelled.Cancelled = true;
  cancelled.LoadIRFCurves(par.data(), perp.data());
  EXPECT_TRUE(cancelled.Curves().empty());
}

using ShiftDetectionSplit = nvtest::MeasurementsFixture;

// The split shows the dialog through the module; a huge shift typed before
// Cancel reaches it, and each total keeps only its own component's response
// (the perpendicular one weighted by (3 - 1) * 0.5 = 1).
TEST_F(ShiftDetectionSplit, HugeShiftGivesTotalWithoutPerpendicularPart) {
  nv::halyard::TShiftDetectionService service;
  M().ShiftDialog = &service;
  QString shown;
  // Acts on the dialog on the second tick that finds it shown: the first may come
  // from the pending events that its show processes, before its modal loop runs.
  QTimer timer;
  int seen = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<nv::halyard::TShiftDetectionForm*>(w);
          form && form->isVisible() && ++seen == 2) {
        timer.stop();
        shown = form->ShiftEdit->text();
        form->ShiftEdit->setText("1e12");
        form->CancelBtn->click();
      }
  });
  timer.start(10);
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  ASSERT_TRUE(M().SplitPolarizedDataSet(true));
  EXPECT_EQ(shown, "-1");  // peaks at channels 3 and 4
  const std::vector<double> parallel(std::begin(nvtest::kScatterParallel),
                                     std::end(nvtest::kScatterParallel));
  const std::vector<double> perpendicular(std::begin(nvtest::kScatterPerpendicular),
                                          std::end(nvtest::kScatterPerpendicular));
  for (const auto& [id, expected] : {std::pair{5, parallel}, std::pair{6, perpendicular}}) {
    const QString text = Scalar(
                             "SELECT o.File FROM Observations o JOIN Relation r ON r.ObservationID = "
                             "o.ObservationID WHERE r.DataSetID = ? AND o.ResField1 = -1",
                             {id})
                             .toString();
    std::vector<double> values;
    for (const QString& v : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) values.push_back(v.toDouble());
    EXPECT_EQ(values, expected) << "data set " << id;
  }
}

}  // namespace
