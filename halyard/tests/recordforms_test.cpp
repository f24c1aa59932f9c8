/*
 * Drives the forms for guests, files and samples over the fixture's database and checks what they
 * leave in the data module. A test shows a form, puts one of the module's tables in the wanted
 * state, then calls the form's handlers directly instead of clicking. Message boxes land in
 * host.boxes, which is cleared before a step that counts them again, and questions are answered
 * from host.answers.
 */
#include "halyard/recordforms.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "dbcomponents/dbcontrols.h"
#include "halyard/tests/support/measurementsfixture.h"

namespace {

using RecordForms = nvtest::MeasurementsFixture;

// The folder is made first because saving a pixmap does not create missing directories.
void Screenshot(QWidget* form, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  form->grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

TEST_F(RecordForms, GuestsFilterSortAndSelect) {
  nv::halyard::TGuestDBForm form(M());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(M().Guests->Locate("GuestID", 1));
  auto* guest = form.Find<nv::TDBEdit>("EditGuest");
  guest->setSelection(1, 3);  // "nn " of "Ann Guest"
  // The filter and sort handlers act on this control, so the test does not depend on real keyboard
  // focus.
  form.FocusOverride = guest;
  form.Filterbyselection1Click();
  EXPECT_EQ(M().Guests->Filter(), "Guest = 'nn *'");
  form.ClearFilterBtnClick();
  EXPECT_FALSE(M().Guests->Filtered());

  form.FocusOverride = form.Find<QPlainTextEdit>("DBMemoAddress");
  form.SortClick(false);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Can not sort by selected field. Please select another field.");
  Screenshot(&form, "halyard_guests_form.png");

  // A guest without data sets: the form says so and closes.
  Exec("INSERT INTO Guests (Guest) VALUES ('Carl Guest')");
  // The row went in by SQL, behind the open table, so Locate needs a refresh first. The fixture
  // has guests 1 and 2, so Carl gets GuestID 3.
  M().Guests->Refresh();
  ASSERT_TRUE(M().Guests->Locate("GuestID", 3));
  host.boxes.clear();
  form.SelectBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Record not found.");
  EXPECT_FALSE(form.isVisible());
  // A guest with data sets moves the data sets to its first one.
  form.show();
  // Bob owns data sets 2 and 3, so the selection must land on 2.
  ASSERT_TRUE(M().Guests->Locate("GuestID", 2));
  form.SelectBtnClick();
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kRef2);
}

TEST_F(RecordForms, FilesSelectAndLinkModes) {
  nv::halyard::TObservGridDBForm form(M());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Screenshot(&form, "halyard_files_form.png");
  // The shared background is linked to data sets 2 and 3; the selection goes to 2 and to the file
  // within it.
  ASSERT_TRUE(M().ObservationsTable->Locate("ObservationID", nvtest::kSharedBackground));
  form.SelectBtnClick();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kRef2);
  EXPECT_EQ(M().Observations->FieldByName("ObservationID")->AsInteger(), nvtest::kSharedBackground);

  // Link mode saves a data set being made, then links; a second link is refused and the form stays.
  nv::TDataSet* d = M().DataSets;
  d->Append();
  d->FieldByName("Name")->SetValue("Linked");
  d->FieldByName("TimeStep")->SetValue(0.1);
  d->FieldByName("Dimension")->SetValue(2);
  form.InsertMode = true;
  form.show();
  ASSERT_TRUE(M().ObservationsTable->Locate("ObservationID", nvtest::kPlainSample));
  form.SelectBtnClick();
  // Four fixture rows and the pending one make 5, which is also the new DataSetID; 8 is
  // kPlainSample.
  EXPECT_EQ(Count("DataSets"), 5);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Relation WHERE DataSetID = 5 AND ObservationID = 8").toInt(), 1);
  EXPECT_TRUE(form.isVisible());
  host.boxes.clear();
  form.SelectBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Insert Error");
  EXPECT_TRUE(form.isVisible());
}

TEST_F(RecordForms, ClosingWithAPendingEditAsks) {
  nv::halyard::TSampleDBForm form(M());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  M().Samples->Append();
  M().Samples->FieldByName("Sample")->SetValue("Glycerol");
  Screenshot(&form, "halyard_samples_form.png");
  // The answer is set before done() asks. Cancel keeps both the form and the insert; Yes saves the
  // third sample and closes.
  host.answers = {nv::mrCancel};
  form.done(QDialog::Accepted);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(M().Samples->State(), nv::TDataSetState::Insert);
  host.answers = {nv::mrYes};
  form.done(QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Count("Samples"), 3);
}

}  // namespace
