#include <gtest/gtest.h>

#include <QLineEdit>

#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/registry.h"
#include "ui/bdesettingsform.h"

namespace {

class Maintenance : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    form = std::make_unique<nv::TMainDBForm>();
    form->OpenOnShow = false;
  }
  void TearDown() override { form.reset(); }
  QString Stored(const char* value) {
    return nv::ReadRegString(nv::TRegRoot::CurrentUser, QLatin1String(nv::HalyardRegistryKey),
                             QLatin1String(value), QStringLiteral("<none>"));
  }
  std::unique_ptr<nv::TMainDBForm> form;
};

TEST_F(Maintenance, PackKeepsRowsAndReopens) {
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  form->PackAndRepairClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Successful Pack");
  EXPECT_TRUE(M().DataSets->Active());
  EXPECT_EQ(M().DataSets->RecordCount(), 4);
  // Empty All Tables changes nothing.
  form->EmptyAllTables1Click();
  EXPECT_EQ(Count("DataSets"), 4);
}

TEST_F(Maintenance, CheckAndRepairReportsFindings) {
  form->CheckandRepairtables1Click();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("No problems were found."), std::string::npos);

  Exec("PRAGMA foreign_keys = OFF");
  Exec("INSERT INTO Relation (DataSetID, ObservationID) VALUES (3, 99)");
  Exec("PRAGMA foreign_keys = ON");
  host.boxes.clear();
  form->CheckandRepairtables1Click();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text.find("No problems were found."), std::string::npos);
  EXPECT_NE(host.boxes[0].text.find("Relation"), std::string::npos) << host.boxes[0].text;
}

TEST_F(Maintenance, OptionsWriteOnlyOnChange) {
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, QLatin1String(nv::HalyardRegistryKey));  // made at start-up
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  form->ExecuteOptions = [](nv::TBDESettingsForm&) { return true; };
  form->Options1Click();
  EXPECT_EQ(Stored("PrivateDir"), "<none>");
  EXPECT_EQ(Stored("NetFileDir"), "<none>");

  form->ExecuteOptions = [](nv::TBDESettingsForm& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Options");
    dialog.PrivateDirEdit->setText("/tmp/private");
    return true;
  };
  form->Options1Click();
  EXPECT_EQ(Stored("PrivateDir"), "/tmp/private");
  EXPECT_EQ(Stored("NetFileDir"), "");
  EXPECT_TRUE(M().DataSets->Active());
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kPlain3);
}

}  // namespace
