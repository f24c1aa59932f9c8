#include "halyard/previewform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/registry.h"
#include "ui/chartadapter.h"
#include "ui/previewoptions.h"

namespace {

class Preview : public nvtest::MeasurementsFixture {
 protected:
  // Shows the preview of a file of a data set.
  void Show(int dataSet, int file) {
    ASSERT_TRUE(GoTo(dataSet));
    ASSERT_TRUE(M().Observations->Locate("ObservationID", file));
    form = std::make_unique<nv::halyard::TPreviewDataForm>(M());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->Refresh();
  }
  std::vector<double> Xs() { return form->Series1->XValues(); }
  std::vector<double> Ys() { return form->Series1->YValues(); }
  std::unique_ptr<nv::halyard::TPreviewDataForm> form;
};

TEST_F(Preview, TimeChannelsLogAndFormats) {
  Show(nvtest::kSample1, nvtest::kSamplePar);  // TimeStep 0.05, values 1..8
  EXPECT_EQ(form->windowTitle(), "Preview Sample1: s_par");
  EXPECT_EQ(form->TypeLabel->text(), "Sample, Parallel");
  EXPECT_EQ(Xs().at(2), 2);
  EXPECT_EQ(form->Chart1->BottomAxis().Title(), "Channels");
  form->XAxisLogMode = 1;
  form->Refresh();
  EXPECT_DOUBLE_EQ(Xs().at(2), 0.1);
  EXPECT_EQ(form->Chart1->BottomAxis().Title(), "Time");

  // A memo written with "," draws the same points.
  const std::vector<double> dotted = Ys();
  Exec("UPDATE Observations SET File = '1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,0 ' WHERE ObservationID = 1");
  Reread();
  ASSERT_TRUE(M().Observations->Locate("ObservationID", nvtest::kSamplePar));
  form->Refresh();
  EXPECT_EQ(Ys(), dotted);

  // Log Y: values of 0 or below at 0.
  ASSERT_TRUE(M().Observations->Locate("ObservationID", nvtest::kScatterPar));  // 0 10 20 40 ...
  form->YAxisLogMode = 1;
  form->Refresh();
  EXPECT_EQ(Ys().at(0), 0);
  EXPECT_DOUBLE_EQ(Ys().at(1), 1);
  EXPECT_EQ(form->Chart1->LeftAxis().Title(), "log(Intensity)");

  // Y value formats by the largest value.
  form->YAxisLogMode = 0;
  const struct {
    const char* memo;
    const char* format;
  } formats[] = {{"1 20000000 ", "0.###E+"}, {"0.0005 0.001 ", "0.###E+"}, {"10 5000 ", "#,##0.###"}};
  for (const auto& f : formats) {
    Exec("UPDATE Observations SET File = ? WHERE ObservationID = 3", {QString::fromLatin1(f.memo)});
    Reread();
    ASSERT_TRUE(M().Observations->Locate("ObservationID", nvtest::kScatterPar));
    form->Refresh();
    EXPECT_EQ(form->Chart1->YLabelFormat(), f.format) << f.memo;
  }
  // Without the Y title flag a user's own title survives redraws.
  form->Chart1->Tag &= ~nv::ctYTitleAuto;
  form->Chart1->LeftAxis().SetTitle("Counts");
  form->Refresh();
  EXPECT_EQ(form->Chart1->LeftAxis().Title(), "Counts");
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  form->grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "halyard-preview.png").string()));
}

TEST_F(Preview, SettingsAndOptions) {
  Show(nvtest::kSample1, nvtest::kSamplePar);
  form->ChartsPopupMenuPopup();
  EXPECT_FALSE(form->LoadSettings->isEnabled());
  EXPECT_FALSE(form->ResetSettings->isEnabled());
  EXPECT_FALSE(form->ExporttoASCIIfile1->isVisible());
  form->XAxisLogMode = 1;
  form->SaveSettings->trigger();
  form->ChartsPopupMenuPopup();
  EXPECT_TRUE(form->LoadSettings->isEnabled());
  EXPECT_TRUE(form->ResetSettings->isEnabled());
  form->XAxisLogMode = 0;
  form->LoadSettings->trigger();
  EXPECT_EQ(form->XAxisLogMode, 1);
  form->ResetSettings->trigger();
  // The shared reset: the defaults come with the next start, and it says so.
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->text, "The default settings will be allpied after shutdown and restart the program.");
  form->ChartsPopupMenuPopup();
  EXPECT_FALSE(form->LoadSettings->isEnabled());
  EXPECT_FALSE(form->ResetSettings->isEnabled());
  EXPECT_EQ(form->XAxisLogMode, 1);  // the value in memory stays

  // A double click opens the options; a radio click there redraws in that mode
  // and the next press starts no zoom.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* options = qobject_cast<nv::TPreviewOptionsForm*>(w); options && options->isVisible())
        options->findChild<QRadioButton*>("XLinearRadioButton")->click();
  });
  QTest::mouseDClick(form->Chart1, Qt::LeftButton, {}, form->Chart1->rect().center());
  EXPECT_EQ(form->XAxisLogMode, 0);
  EXPECT_EQ(Xs().at(2), 2);
  EXPECT_TRUE(form->Chart1->CancelMouse);
}

// The preview follows the file list while it is active.
TEST_F(Preview, FollowsFileListWhileActive) {
  Show(nvtest::kSample1, nvtest::kSamplePar);
  form->FormActivate();
  ASSERT_TRUE(M().Observations->Locate("ObservationID", nvtest::kSamplePerp));
  EXPECT_EQ(form->windowTitle(), "Preview Sample1: s_perp");
  EXPECT_EQ(Ys().at(0), 8);
  form->FormDeactivate();
  ASSERT_TRUE(M().Observations->Locate("ObservationID", nvtest::kScatterPar));
  EXPECT_EQ(form->windowTitle(), "Preview Sample1: s_perp");
}

}  // namespace
