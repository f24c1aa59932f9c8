/*
 * Tests the dialog that picks a parallel and a perpendicular data set, first by itself and then
 * behind the main window's convert command. The dialog is worked by clicks on its list and
 * buttons, and the boxes it shows are read from host.boxes. OK checks the parallel choice, then
 * the perpendicular one, then that they differ; only a pass closes the dialog.
 */
#include "halyard/convertpolards.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "halyard/mainform.h"
#include "halyard/tests/support/measurementsfixture.h"

namespace {

using ConvertToPolarDS = nvtest::MeasurementsFixture;

// Returns 0 when the list has no current row, as with an empty list.
int CurrentID(nv::halyard::TConvertToPolarDS& dialog) {
  const int row = dialog.DataSetsView->currentIndex().row();
  return row >= 0 ? dialog.DataSets->Rows().at(static_cast<size_t>(row)).DataSetID : 0;
}

// Clicks the row of a data set in the dialog's list.
void Pick(nv::halyard::TConvertToPolarDS& dialog, int dataSetID) {
  // A data set missing from the list gives a negative row and stops here. The click goes to the
  // viewport, since that is the widget of an item view that receives the mouse.
  const int row = dialog.DataSets->RowOf(dataSetID);
  ASSERT_GE(row, 0) << dataSetID;
  QTableView* view = dialog.DataSetsView;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(dialog.DataSets->index(row, 1)).center());
  EXPECT_EQ(CurrentID(dialog), dataSetID);
}

TEST_F(ConvertToPolarDS, ChecksInOrderAndDropsTheListOnClose) {
  nv::halyard::TConvertToPolarDS dialog(M(), nullptr, nvtest::kPlain3);
  EXPECT_EQ(dialog.windowTitle(), "Convert to Polarized Dataset ");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Only the non-polarized data sets, on the given one.
  EXPECT_EQ(dialog.DataSets->rowCount(), 3);
  EXPECT_EQ(CurrentID(dialog), nvtest::kPlain3);
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  dialog.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "convert-to-polar-ds.png").string()));

  const struct {
    const char* text;
    QLineEdit* focus;
  } refusals[] = {
      {"Please select Dataset for parallel component.", dialog.DSParEdit},
      {"Please select Dataset for perpendicular component.", dialog.DSPerpEdit},
      {"Datasets must be different.", dialog.DSPerpEdit},
  };
  // Each round mends only the fault of the round before: nothing chosen, then only the parallel
  // one, then the same row for both. The boxes are cleared each time, so exactly one must come
  // from this OK.
  for (int step = 0; step < 3; ++step) {
    if (step == 1) dialog.SelectParBtn->click();
    if (step == 2) dialog.SelectPerpBtn->click();  // the same row
    host.boxes.clear();
    dialog.OkButton->click();
    ASSERT_EQ(host.boxes.size(), 1u) << step;
    EXPECT_EQ(host.boxes[0].text, refusals[step].text);
    EXPECT_EQ(host.boxes[0].buttons, nv::bbYes);
    EXPECT_EQ(host.boxes[0].sound, nv::TBoxBeep::kDefault);
    EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kWarning);
    EXPECT_EQ(dialog.focusWidget(), refusals[step].focus) << step;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.DataSets->rowCount(), 3);
  }
  EXPECT_EQ(dialog.DSParEdit->text(), "3");
  Pick(dialog, nvtest::kEmpty4);
  dialog.SelectPerpBtn->click();
  EXPECT_EQ(dialog.DSPerpEdit->text(), "4");
  host.boxes.clear();
  dialog.OkButton->click();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.DataSets->rowCount(), 0);
}

TEST_F(ConvertToPolarDS, NoNonPolarizedDataSetsStopsAtParallelMessage) {
  // With every data set polarized the list is empty, so the Select button has no row to take and
  // the edit stays empty.
  Exec("UPDATE DataSets SET IsPolarization = 1");
  nv::halyard::TConvertToPolarDS dialog(M(), nullptr, nvtest::kPlain3);
  dialog.show();
  EXPECT_EQ(dialog.DataSets->rowCount(), 0);
  dialog.SelectParBtn->click();
  EXPECT_TRUE(dialog.DSParEdit->text().isEmpty());
  dialog.OkButton->click();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Please select Dataset for parallel component.");
  EXPECT_TRUE(dialog.isVisible());
}

// The main window's convert command on a non-polarized data set: Cancel joins
// nothing, Convert joins the two chosen data sets.
TEST_F(ConvertToPolarDS, MainWindowJoinsOnConvertOnly) {
  nv::halyard::TMainDBForm form(M());
  form.OpenOnShow = false;
  const auto answer = [&](bool convert) {
    // The command blocks while its dialog is open, so the clicks are queued beforehand and run in
    // the dialog's event loop. The flag is captured by copy because the parameter is gone by then.
    QTimer::singleShot(0, [&, convert] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<nv::halyard::TConvertToPolarDS*>(w); dialog && dialog->isVisible()) {
          if (convert) {
            dialog->SelectParBtn->click();
            Pick(*dialog, nvtest::kEmpty4);
            dialog->SelectPerpBtn->click();
            dialog->OkButton->click();
          } else {
            dialog->CancelBtn->click();
          }
        }
    });
  };
  const int before = Count("DataSets");
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  answer(false);
  form.DSConvertBtnClick();
  EXPECT_EQ(Count("DataSets"), before);
  EXPECT_TRUE(host.boxes.empty());

  ASSERT_TRUE(GoTo(nvtest::kRef2));
  answer(true);
  form.DSConvertBtnClick();
  EXPECT_EQ(Count("DataSets"), before + 1);
  // The new data set is looked up as before + 1, which relies on the ids running from 1 without
  // gaps.
  EXPECT_EQ(Scalar("SELECT IsPolarization FROM DataSets WHERE DataSetID = ?", {before + 1}).toInt(), 1);
}

}  // namespace
