#include "halyard/templatewizard.h"
#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include "dbcomponents/brillstringgrid.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/dataset.h"

namespace {
using nv::TTemplateDBWizardForm;

class TemplateEditorTest : public nvtest::MeasurementsFixture {
 public:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    Exec(
        "INSERT INTO DefTemplates (Name, Template) VALUES ('Two', 'Sample>Parallel#Scatter>Perpendicular#')");
    T()->Refresh();
    T()->First();
    form = std::make_unique<TTemplateDBWizardForm>(M());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void TearDown() override { form.reset(); }
  nv::TDataSet* T() { return M().DefTemplatesTable; }
  QString Stored() { return T()->FieldByName(QStringLiteral("Template"))->AsString(); }
  nv::TBrillStringGrid* Grid() {
    return form->findChild<nv::TBrillStringGrid*>(QStringLiteral("TemplateStringGrid"));
  }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(QString::fromLatin1(name)); }
  std::unique_ptr<TTemplateDBWizardForm> form;
};

TEST_F(TemplateEditorTest, GridFromStoredTextAndCharacteristics) {
  ASSERT_EQ(Grid()->RowCount(), 3);
  EXPECT_EQ(Grid()->Cells(0, 1), "Sample");
  EXPECT_EQ(Grid()->Cells(1, 2), "Perpendicular");
  form->ReadCharacteristics();
  EXPECT_TRUE(form->Convolved);
  EXPECT_TRUE(form->Polarized);
  EXPECT_FALSE(form->WithBackground);
  EXPECT_FALSE(form->WithReference);
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  form->grab().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "halyard_template_editor.png").string()));
}

TEST_F(TemplateEditorTest, TextsRoundTripAndEndWithoutLastHash) {
  const struct {
    QString text;
    int items;
    QString back;
  } cases[] = {
      {"", 1, ">#"},
      {"Sample>Parallel#", 1, "Sample>Parallel#"},
      {"Sample>Parallel#Background>Not Polarized", 2, "Sample>Parallel#Background>Not Polarized#"},
      {"Parallel#", 1, ">Parallel#"},
  };
  for (const auto& c : cases) {
    form->GridFromText(c.text);
    EXPECT_EQ(form->ItemCount(), c.items) << c.text.toStdString();
    EXPECT_EQ(form->TextFromGrid(), c.back) << c.text.toStdString();
    const QString back = form->TextFromGrid();
    form->GridFromText(back);
    EXPECT_EQ(form->TextFromGrid(), back);
  }
}

TEST_F(TemplateEditorTest, EditedGridIsPostedAndEmptyValuesRefused) {
  // Second row without polarization: the post is refused with the box.
  Grid()->SetRow(2);
  QTest::mouseClick(Button("AddBtn"), Qt::LeftButton);
  EXPECT_EQ(T()->State(), nv::TDataSetState::Edit);
  EXPECT_TRUE(form->Modified());
  Grid()->SetCells(0, 2, QStringLiteral("Background"));
  EXPECT_FALSE(form->PostTemplate());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->text,
            "Template can not contain empty values.\nDelete empty strings or set the values.");
  Grid()->SetCells(1, 2, QStringLiteral("Not Polarized"));
  EXPECT_TRUE(form->PostTemplate());
  EXPECT_EQ(Stored(), "Sample>Parallel#Background>Not Polarized#Scatter>Perpendicular#");
  form->ReadCharacteristics();
  EXPECT_TRUE(form->WithBackground);
}

TEST_F(TemplateEditorTest, DeleteClearsLastRowAndEmptyTemplatePostsEmpty) {
  QTest::mouseClick(Button("DeleteBtn"), Qt::LeftButton);
  EXPECT_EQ(form->ItemCount(), 1);
  EXPECT_TRUE(Button("DeleteBtn")->isEnabled());
  QTest::mouseClick(Button("DeleteBtn"), Qt::LeftButton);
  EXPECT_EQ(form->ItemCount(), 1);
  EXPECT_EQ(Grid()->Cells(0, 1), "");
  EXPECT_FALSE(Button("DeleteBtn")->isEnabled());
  QTest::mouseClick(Button("AddBtn"), Qt::LeftButton);
  EXPECT_TRUE(Button("DeleteBtn")->isEnabled());
  QTest::mouseClick(Button("DeleteBtn"), Qt::LeftButton);
  EXPECT_TRUE(form->PostTemplate());
  EXPECT_EQ(Stored(), "");
  EXPECT_EQ(form->ItemCount(), 1);
}

TEST_F(TemplateEditorTest, DropDownOffersOnlyListedValuesAndHelpTopic) {
  nv::TBrillStringGrid::TEditorKind kind = nv::TBrillStringGrid::edNormal;
  QStringList items;
  Grid()->OnGetEditorType(Grid(), 0, 1, kind, items);
  EXPECT_EQ(kind, nv::TBrillStringGrid::edComboList);
  EXPECT_EQ(items, QStringList({"Sample", "Scatter", "Reference", "Background"}));
  Grid()->OnGetEditorType(Grid(), 1, 1, kind, items);
  EXPECT_EQ(items, QStringList({"Parallel", "Perpendicular", "Not Polarized"}));
  EXPECT_EQ(form->HelpTopic(), 3902);
  form->setWindowTitle(QStringLiteral("Import by Template Wizard"));
  EXPECT_EQ(form->HelpTopic(), 6000);
}

}  // namespace
