/*
 * Drives the parameter view over a small simulated experiment and checks what reaches its chart,
 * its export file, its menu commands and the settings store. The fixture builds data sets with one
 * model each and gives each tau1 a known value; the tests choose a fit parameter, call BuildPoints
 * and read the series back. After a change to the data BuildPoints has to run again before the
 * series is read. The view takes the experiment by pointer, so each test declares it locally and
 * it goes before the fixture's experiment does.
 */
#include "corvina/parview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QFile>

#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "engine/experim.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "testsupport/tempdir.h"
#include "platform/registry.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"
#include "ui/teechartconfigdlg.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddSimulatedSet;

class ParViewTest : public ::testing::Test {
 protected:
  // n data sets with a model each; tau1 of data set i is taus[i].
  void Build(const std::vector<double>& taus) {
    for (std::size_t i = 0; i < taus.size(); ++i) {
      nv::TFluorDataSet* d = AddSimulatedSet(e, "Set " + std::to_string(i), 32, 7 + static_cast<int>(i));
      nv::TTheoreticalModel* m = AddExponentialModel(e, "Model " + std::to_string(i), {d}, 1);
      m->FluorParameterWithName("tau1")->SetValue(taus[i]);
      sets.push_back(d);
    }
  }
  // Rewrites the OrderNumber entry in place, so the list keeps its length and order. A data set
  // without such an entry stays as it was.
  void SetOrder(nv::TFluorDataSet* d, const std::string& value) {
    for (std::string& p : d->ExternalParameters)
      if (p.rfind("OrderNumber=", 0) == 0) p = "OrderNumber=" + value;
  }

  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  nv::TExperiment e;
  // Plain pointers in the order of Build, so sets[i] is the data set whose tau1 was taus[i]. They
  // are of use only while e lives.
  std::vector<nv::TFluorDataSet*> sets;
  nvtest::TempDir dir;
};

TEST_F(ParViewTest, PointsInAscendingOrderAndTheLeftAxisRule) {
  Build({1.5, 2.5, 3.5, 4.5, 5.5});
  nv::TParViewDlgForm view;
  view.SetExperiment(&e);
  EXPECT_EQ(view.ExtParameterComboBox->currentText(), "OrderNumber");
  EXPECT_EQ(view.FitParameterComboBox->currentIndex(), -1);
  EXPECT_EQ(view.FitParameterComboBox->findText("tau1"),
            view.FitParameterComboBox->findText("tau1", Qt::MatchExactly));
  view.SelectFitParameter("tau1");
  ASSERT_EQ(view.FitParameterComboBox->currentText(), "tau1");
  // Without SetOrder the X values are 0 to 4 in the order of creation, and Y follows taus.
  view.BuildPoints();
  ASSERT_EQ(view.Series1->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(view.Series1->XValues()[i], i);
    EXPECT_DOUBLE_EQ(view.Series1->YValues()[i], 1.5 + i);
  }
  EXPECT_TRUE(view.ViewChart->LeftAxis().Automatic());

  // Added at X 3, 1, 2: drawn and exported as 1, 2, 3; "abc" leaves its data set out.
  SetOrder(sets[0], "3");
  SetOrder(sets[1], "1");
  SetOrder(sets[2], "2");
  SetOrder(sets[3], "abc");
  SetOrder(sets[4], "9");
  view.BuildPoints();
  ASSERT_EQ(view.Series1->Count(), 4);
  // The orders 3, 1, 2 and 9 belong to tau1 values 1.5, 2.5, 3.5 and 5.5, so sorting by X has to
  // carry each Y along: the first exported row is 1 with 2.5.
  EXPECT_EQ(view.Series1->XValues(), (std::vector<double>{1, 2, 3, 9}));
  const QString path = QString::fromStdString((dir.path() / "data.txt").string());
  ASSERT_TRUE(view.ExportToFile(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Each value, the last of a row included, is followed by a tab, and each row ends in CR LF. The
  // file is compared as bytes, so a change of line ending fails here.
  EXPECT_EQ(QString::fromLatin1(f.readAll()),
            "External parameter (OrderNumber):\tFit parameter "
            "(tau1):\t\r\n1\t2.5\t\r\n2\t3.5\t\r\n3\t1.5\t\r\n9\t5.5\t\r\n");

  // All Y 2500: 2475 .. 2525 with labels every 50; all 500: automatic.
  for (nv::TFluorDataSet* d : sets) d->Model->FluorParameterWithName("tau1")->SetValue(2500);
  view.BuildPoints();
  EXPECT_FALSE(view.ViewChart->LeftAxis().Automatic());
  // The limits lie 25, one percent of 2500, below and above the common value.
  EXPECT_DOUBLE_EQ(view.ViewChart->LeftAxis().Minimum(), 2475);
  EXPECT_DOUBLE_EQ(view.ViewChart->LeftAxis().Maximum(), 2525);
  EXPECT_DOUBLE_EQ(view.ViewChart->LeftAxis().Increment(), 50);
  for (nv::TFluorDataSet* d : sets) d->Model->FluorParameterWithName("tau1")->SetValue(500);
  view.BuildPoints();
  EXPECT_TRUE(view.ViewChart->LeftAxis().Automatic());

  // Emptied so that the count below covers the failing export alone.
  host.boxes.clear();
  EXPECT_FALSE(view.ExportToFile("/nonexistent-folder/data.txt"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Cannot open the file: \" /nonexistent-folder/data.txt \"!\nNo such file or directory.");
  view.show();
  corvinatest::Screenshot(view, "corvina_parameter_view.png");
}

TEST_F(ParViewTest, ExternalNamesDifferingInCaseAreOneEntry) {
  Build({1, 2});
  sets[0]->ExternalParameters.push_back("Temperature=20");
  sets[1]->ExternalParameters.push_back("TEMPERATURE=30");
  nv::TParViewDlgForm view;
  view.SetExperiment(&e);
  int count = 0;
  for (int i = 0; i < view.ExtParameterComboBox->count(); ++i)
    count += view.ExtParameterComboBox->itemText(i).compare("temperature", Qt::CaseInsensitive) == 0;
  EXPECT_EQ(count, 1);
}

TEST_F(ParViewTest, ChartMenuCommands) {
  Build({1, 2});
  nv::TParViewDlgForm view;
  view.SetExperiment(&e);
  view.SelectFitParameter("tau1");
  view.show();
  // The click below is aimed at the centre of the axis rectangle, which needs a window that is
  // laid out and shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QPoint at = view.ViewChart->axisRect()->rect().center();
  QTest::mouseClick(view.ViewChart, Qt::RightButton, {}, at);
  EXPECT_TRUE(view.ChartMenu->isVisible());
  view.ChartMenu->hide();
  // Configuration in normal mode; the next press is ignored whatever the answer.
  QTimer::singleShot(0, [] {
    // Queued before the trigger, since the modal dialog holds the trigger call until it closes;
    // this runs in the dialog's own event loop.
    auto* d = qobject_cast<nv::TTeeChartConfigDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->CancelBtn->click();
  });
  view.PlaneConfigureItem->trigger();
  EXPECT_TRUE(view.ViewChart->CancelMouse);
  view.PlaneSaveDefaultSettings->trigger();
  EXPECT_TRUE(nv::RegKeyExists(nv::TRegRoot::CurrentUser, nv::kChartSettingsKey + "\\FPvsEP view chart"));
  view.PlaneResetDefaultSettings->trigger();
  EXPECT_FALSE(nv::RegKeyExists(nv::TRegRoot::CurrentUser, nv::kChartSettingsKey + "\\FPvsEP view chart"));
}

// The window's placement is read at creation and written when the view goes.
TEST_F(ParViewTest, PlacementIsRestoredAndSaved) {
  const QString key = nv::kProgramKey + "\\FPvsEPWindow";
  // The values must be stored before the view is constructed, as the constructor reads them.
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, key);
  for (const auto& [name, value] :
       {std::pair{"Left", "40"}, {"Top", "50"}, {"Width", "700"}, {"Height", "520"}, {"WindowState", "0"}})
    nv::WriteRegString(nv::TRegRoot::CurrentUser, key, name, value);
  {
    nv::TParViewDlgForm view;
    EXPECT_EQ(view.geometry(), QRect(40, 50, 700, 520));
    // Differs from the stored placement in all four numbers, so the values read after the block
    // can only come from the view's destruction.
    view.setGeometry(60, 70, 640, 480);
  }
  auto read = [&](const char* name) { return nv::ReadRegString(nv::TRegRoot::CurrentUser, key, name, {}); };
  EXPECT_EQ(read("Left"), "60");
  EXPECT_EQ(read("Top"), "70");
  EXPECT_EQ(read("Width"), "640");
  EXPECT_EQ(read("Height"), "480");
}

}  // namespace
