/*
 * Checks how the main window hands data sets to the Corvina program and how it answers requests to
 * locate one. The send buttons leave their choice in PendingSelection or PendingDataSetID;
 * CorvinaIsReady then sends a prepare event, followed by one add event for each pending data set,
 * and clears what was pending. The form's Broadcast hook is replaced by a recorder, so the tests
 * read the exchange from the list sent. The locate tests use an unknown alias and look for the
 * message box it causes.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "dbcomponents/dbgrid.h"
#include "dbcomponents/selectionfilesdlg.h"
#include "halyard/mainform.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/tests/support/modaldriver.h"

namespace {

class Sending : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    // A bus of its own: no program of another test run answers here.
    saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");
    std::filesystem::create_directories(dir.path() / "run");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir.path() / "run").string()));
    MeasurementsFixture::SetUp();
    form = std::make_unique<nv::halyard::TMainDBForm>(M());
    form->OpenOnShow = false;
    // Add events are noted by their id alone and other events by name. The count for stopAfter
    // includes the prepare event, and the stop is called from inside the broadcast, while the form
    // is still sending.
    form->Broadcast = [this](const QString& name, qint64 w, qint64, const std::optional<QString>&) {
      sent << (name == "Corvina_AddDataSetEvent" ? QString::number(w) : name);
      if (stopAfter && sent.size() == stopAfter) form->CorvinaStopSendingData();
    };
  }
  void TearDown() override {
    form.reset();
    qputenv("XDG_RUNTIME_DIR", saved_runtime_);
  }
  QByteArray saved_runtime_;
  nv::TDBGrid* Grid() { return form->Find<nv::TDBGrid>("DataSetGrid"); }

  std::unique_ptr<nv::halyard::TMainDBForm> form;
  QStringList sent;
  int stopAfter = 0;
};

TEST_F(Sending, SelectionSkipsDataSetsWithoutFilesAndSendsAscending) {
  Grid()->SetMultiSelect(true);
  // Selected in the order 4, 2, 1; the expected text is 1 then 2, so the ids are sorted and the
  // set without files is dropped.
  for (int id : {nvtest::kEmpty4, nvtest::kRef2, nvtest::kSample1}) {
    ASSERT_TRUE(GoTo(id));
    Grid()->SelectCurrentRow();
  }
  form->SendDStoCvxBtnClick();  // no data processor runs: the selection stays pending
  EXPECT_EQ(form->PendingSelection, "DataSetID=1 Or DataSetID=2");
  form->CorvinaIsReady();
  EXPECT_EQ(sent, (QStringList{"Corvina_PrepareToAddDataEvent", "1", "2"}));
  sent.clear();
  form->CorvinaIsReady();  // nothing pending
  EXPECT_TRUE(sent.isEmpty());

  // Nothing selected: the current data set.
  Grid()->ClearSelectedRows();
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  form->SendDStoCvxBtnClick();
  EXPECT_EQ(form->PendingSelection, "DataSetID=3");
  // Only data sets without files: a warning and nothing pending.
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  Grid()->SelectCurrentRow();
  host.boxes.clear();
  form->SendDStoCvxBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The list of selected DataSets is empty");
  EXPECT_TRUE(form->PendingSelection.isEmpty());
}

TEST_F(Sending, StopEndsTheBatchAndLongSelectionsSendAll) {
  Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
      "INSERT INTO DataSets (Name, TimeStep, Dimension) SELECT 'Bulk' || i, 0.1, 2 FROM n");
  QStringList terms;
  // The fixture has ids 1 to 4, so the 1500 new rows are 5 to 1504. All sent, they give 1501
  // entries with the prepare event.
  for (int id = 5; id < 5 + 1500; ++id) terms << QStringLiteral("DataSetID=%1").arg(id);
  form->PendingSelection = terms.join(" Or ");
  form->CorvinaIsReady();
  ASSERT_EQ(sent.size(), 1501);
  EXPECT_EQ(sent.last(), "1504");

  // The peer stops after the second Add of five.
  sent.clear();
  // Three entries are the prepare event and two adds: 5 and 6 go out, 7 to 9 do not.
  stopAfter = 3;
  form->PendingSelection = terms.mid(0, 5).join(" Or ");
  form->CorvinaIsReady();
  EXPECT_EQ(sent, (QStringList{"Corvina_PrepareToAddDataEvent", "5", "6"}));
  // The next command clears the stop and sends its whole list.
  stopAfter = 0;
  sent.clear();
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  form->SendDStoCvxBtnClick();
  form->CorvinaIsReady();
  EXPECT_EQ(sent, (QStringList{"Corvina_PrepareToAddDataEvent", "1"}));
}

TEST_F(Sending, SingleStaysPendingWhenTheProcessorCannotStart) {
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  form->SendSingleDStoCvxBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot run application Corvina.");
  // The failed start must not lose the request: the id stays pending and is sent once, when the
  // processor reports ready.
  EXPECT_EQ(form->PendingDataSetID, nvtest::kRef2);
  form->CorvinaIsReady();
  EXPECT_EQ(sent, (QStringList{"Corvina_PrepareToAddDataEvent", "2"}));
  form->CorvinaIsReady();
  EXPECT_EQ(sent.size(), 2);
}

TEST_F(Sending, LocateRefusesAnUnknownAlias) {
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  form->LocateData(nvtest::kPlain3, QStringLiteral("NoSuchAlias"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The database alias 'NoSuchAlias' is not known.");
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kRef2);
}

// A request that arrives while a modal window is open is handled when it closes.
TEST_F(Sending, LocateWaitsForModalWindows) {
  QDialog modal;
  modal.setModal(true);
  // show() and not exec(), which would block here until the window closed.
  modal.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
  form->LocateDataRequest(nvtest::kPlain3, QStringLiteral("NoSuchAlias"));
  QTest::qWait(150);
  EXPECT_TRUE(host.boxes.empty());
  modal.close();
  // Polls for at most 40 times 50 milliseconds, two seconds in all, and ends as soon as the box
  // appears.
  for (int i = 0; i < 40 && host.boxes.empty(); ++i) QTest::qWait(50);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The database alias 'NoSuchAlias' is not known.");
}

// The rows marked by criteria are the selection that is sent.
TEST_F(Sending, RowsMarkedByCriteriaAreSent) {
  nvtest::WhileModal<nv::TSelectionFilesDlgForm>([&] { form->Selectrowsbycriteria1Click(); },
                                                 [](nv::TSelectionFilesDlgForm* d) {
                                                   // No upper limit is set. Data set 4 also lies above
                                                   // 2, but it has no files and so is not in the
                                                   // selection sent.
                                                   d->SetIDFrom(2);
                                                   d->OKBtn->click();
                                                 });
  form->SendDStoCvxBtnClick();
  EXPECT_EQ(form->PendingSelection, "DataSetID=2 Or DataSetID=3");
}

}  // namespace
