/*
 * Checks how TTemplateViews turns a template's text into its widgets: the parameter grid, the tree
 * of parameter groups, the structure tree and the info panel of the selected model. Each test
 * creates a RecordingHost before its Views, so the host outlives the widgets, and message boxes
 * raised meanwhile are found in host.boxes. ShowTemplate then fills the widgets, which the tests
 * look up by object name. They change selections, tabs, focus and sort order and compare the
 * outcome with rows worked out by hand from kTemplate.
 */
#include "quillon/templateviews.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "dbcomponents/brillstringgrid.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TBrillStringGrid;
using nv::quillon::TTemplateViews;

// Two groups; Model 1 with A in "amps" and tau in "taus"; Model 2 a composite
// whose A joins "amps" too, with an unnamed sub-model and an empty slot; a
// data set without a model.
const QString kTemplate = QStringLiteral(
    "Groups{amps;taus;}Models{"
    "OneExp{Model 1;Submodels{}Properties{Fluor IG type>None;}Parameters{A{Fluorescence;1;900;500;1;0;}"
    "tau{Fluorescence;0.5;50;3;0;1;}r0{Anisotropy;-0.1;0.35;0.2;0;-1;}}}"
    "Composite{Model "
    "2;Submodels{OneExp{;Submodels{}Properties{}Parameters{tau{Fluorescence;0.5;50;9;0;-1;}}}{}}"
    "Properties{Weight>0.25;}Parameters{A{Fluorescence;2;800;700;0;0;}c{Fluorescence;0;1;10;0;-1;}}}"
    "}Structure{0;1;-1;}");

// Owns the views under test and shows them at once, because isVisible is false and the focus
// cannot be taken while the top-level widget is hidden. The helpers search for a child on each
// call and keep no pointers.
struct Views {
  TTemplateViews views;
  Views() {
    views.resize(900, 480);
    views.show();
  }
  template <typename T>
  T* Find(const char* name) {
    T* found = views.findChild<T*>(QLatin1String(name));
    // EXPECT_NE does not end the test, so a missing child is reported by name and null is
    // returned.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  TBrillStringGrid* Grid() { return Find<TBrillStringGrid>("ParametersGrid"); }
  TBrillStringGrid* InfoGrid() { return Find<TBrillStringGrid>("ModelsInfoGrid"); }
  QTreeWidget* Structure() { return Find<QTreeWidget>("StructureTreeView"); }
  QTreeWidget* Groups() { return Find<QTreeWidget>("ParametersTreeView"); }
  QStringList Column(TBrillStringGrid* grid, int column) {
    QStringList cells;
    // Row 0 holds the titles, so element i of the list is grid row i + 1.
    for (int r = 1; r < grid->RowCount(); ++r) cells << grid->Cells(column, r);
    return cells;
  }
  QTreeWidgetItem* StructureNode(const QString& text) {
    const auto found = Structure()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
};

QString Number(const char* stored) { return QString::fromStdString(nv::FormatNumberText(stored, 3)); }

TEST(TemplateViews, FillsTheGridWithGroupsFirstAndUngroupedParametersWithTheirOwners) {
  nvtest::RecordingHost host;
  Views v;
  v.views.ShowTemplate(kTemplate);
  TBrillStringGrid* grid = v.Grid();
  // Six parameters make five rows: both A share the row of group 0, Model 1's tau is shown as
  // group 1, and r0, the sub-model's tau and c have index -1 and keep rows of their own. The
  // sub-model's tau is listed under the top-level Model 2 and comes before the composite's own c.
  EXPECT_EQ(v.Column(grid, nv::pcName), QStringList({"amps", "taus", "r0", "tau", "c"}));
  EXPECT_EQ(v.Column(grid, nv::pcOwner),
            QStringList({"", "", "Model 1 (OneExp)", "Model 2 (Composite)", "Model 2 (Composite)"}));
  // A group row holds the values of the first member met.
  EXPECT_EQ(v.Column(grid, nv::pcValue),
            QStringList({Number("500"), Number("3"), Number("0.2"), Number("9"), Number("10")}));
  // Model 1's A is stored as fixed (1) and Model 2's A is not (0); the group row takes the first,
  // as it takes 500 and not 700.
  EXPECT_EQ(grid->Cells(nv::pcFixed, 1), QStringLiteral("True"));
  EXPECT_EQ(grid->Cells(nv::pcMinimum, 3), Number("-0.1"));
  EXPECT_TRUE(grid->isColumnHidden(nv::pcGroupIndex));
  // Row 5 is c, whose stored group index -1 appears as 999999 in the hidden column.
  EXPECT_EQ(grid->Cells(nv::pcGroupIndex, 5), QStringLiteral("999999"));
  EXPECT_EQ(grid->Cells(0, 0), QStringLiteral("Name"));

  // Members under their group node with their suffixes.
  QTreeWidget* groups = v.Groups();
  ASSERT_EQ(groups->topLevelItemCount(), 2);
  QTreeWidgetItem* amps = groups->topLevelItem(0);
  ASSERT_EQ(amps->childCount(), 2);
  EXPECT_EQ(amps->child(0)->text(0), QStringLiteral("A (Model 1: OneExp)"));
  EXPECT_EQ(amps->child(1)->text(0), QStringLiteral("A (Model 2: Composite)"));
  EXPECT_EQ(groups->topLevelItem(1)->child(0)->text(0), QStringLiteral("tau (Model 1: OneExp)"));

  // The structure, expanded, its first node selected.
  QTreeWidget* structure = v.Structure();
  // The structure list 0, 1, -1 gives one node per data set: model 0, model 1 and none. The
  // indexes count top-level models, so 1 is the composite.
  ASSERT_EQ(structure->topLevelItemCount(), 3);
  EXPECT_EQ(structure->currentItem(), structure->topLevelItem(0));
  QTreeWidgetItem* composite = structure->topLevelItem(1)->child(0);
  EXPECT_EQ(composite->text(0), QStringLiteral("Model 2 (Composite)"));
  // An empty name switches the label to the "Model:" form, with two spaces where the name would
  // stand; the empty slot lacks the type as well.
  EXPECT_EQ(composite->child(0)->text(0), QStringLiteral("Model:  (OneExp)"));
  EXPECT_EQ(composite->child(1)->text(0), QStringLiteral("Model:  ()"));
  EXPECT_EQ(structure->topLevelItem(2)->childCount(), 0);
  EXPECT_TRUE(structure->isExpanded(structure->indexFromItem(structure->topLevelItem(1))));
  EXPECT_TRUE(host.boxes.empty());
}

TEST(TemplateViews, GroupNodeAndGroupRowSelectEachOther) {
  nvtest::RecordingHost host;
  Views v;
  v.views.ShowTemplate(kTemplate);
  // A widget on a hidden tab page cannot take the focus, which the grid needs further down.
  v.views.PageControl1->setCurrentIndex(1);
  QTreeWidget* groups = v.Groups();
  TBrillStringGrid* grid = v.Grid();
  groups->setCurrentItem(groups->topLevelItem(1));
  EXPECT_EQ(grid->Row(), 2);
  // A member node moves nothing.
  groups->setCurrentItem(groups->topLevelItem(0)->child(0));
  EXPECT_EQ(grid->Row(), 2);

  // Without the focus the grid leaves the tree alone; with it, a group row
  // selects its group node.
  grid->setCurrentCell(1, 0);
  EXPECT_EQ(groups->currentItem(), groups->topLevelItem(0)->child(0));
  grid->setFocus();
  // Pending events are handled so that the focus change is in force before the cell changes; the
  // fatal check stops the test here if the grid did not get it.
  QApplication::processEvents();
  ASSERT_TRUE(grid->hasFocus());
  grid->setCurrentCell(2, 0);
  EXPECT_EQ(groups->currentItem(), groups->topLevelItem(1));
  grid->setCurrentCell(3, 0);  // an ungrouped row
  EXPECT_EQ(groups->currentItem(), groups->topLevelItem(1));
  grid->setCurrentCell(1, 1);
  EXPECT_EQ(groups->currentItem(), groups->topLevelItem(0));
}

TEST(TemplateViews, ShowsTheSelectedModelsPropertiesOrParameters) {
  nvtest::RecordingHost host;
  Views v;
  v.views.ShowTemplate(kTemplate);
  auto* panel = v.Find<QFrame>("ModelInfoPanel");
  auto* label = v.Find<QLabel>("NoParamsLabel");
  auto* tabs = v.Find<QTabBar>("ModelsInfoTabControl");
  TBrillStringGrid* info = v.InfoGrid();

  // A data set node has no model.
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), QStringLiteral("No Properties"));

  v.Structure()->setCurrentItem(v.StructureNode(QStringLiteral("Model 1 (OneExp)")));
  EXPECT_TRUE(panel->isVisible());
  ASSERT_EQ(info->RowCount(), 2);
  EXPECT_EQ(info->Cells(0, 1), QStringLiteral("Fluor IG type"));
  EXPECT_EQ(info->Cells(1, 1), QStringLiteral("None"));
  tabs->setCurrentIndex(1);
  ASSERT_EQ(info->RowCount(), 4);
  EXPECT_EQ(info->Cells(0, 1), QStringLiteral("A"));
  EXPECT_EQ(info->Cells(1, 1), Number("500"));
  EXPECT_EQ(info->Cells(0, 3), QStringLiteral("r0"));
  EXPECT_FALSE(info->item(3, 0)->icon().isNull());

  // The empty slot has no parameters.
  v.Structure()->setCurrentItem(v.StructureNode(QStringLiteral("Model:  ()")));
  // The Parameters tab stays current across the selection change, hence the wording below;
  // switching the tab afterwards rewrites the label without a new selection.
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(label->text(), QStringLiteral("No Parameters"));
  tabs->setCurrentIndex(0);
  EXPECT_EQ(label->text(), QStringLiteral("No Properties"));
}

TEST(TemplateViews, AnEmptyMemoLeavesEmptyTreesAndOneEmptyRow) {
  nvtest::RecordingHost host;
  Views v;
  v.views.ShowTemplate(kTemplate);
  v.views.ShowTemplate(QString());
  EXPECT_EQ(v.Structure()->topLevelItemCount(), 0);
  EXPECT_EQ(v.Groups()->topLevelItemCount(), 0);
  TBrillStringGrid* grid = v.Grid();
  ASSERT_EQ(grid->RowCount(), 2);
  for (int c = 0; c < grid->ColCount(); ++c) EXPECT_TRUE(grid->Cells(c, 1).isEmpty()) << c;
  EXPECT_EQ(grid->Cells(0, 0), QStringLiteral("Name"));
  EXPECT_TRUE(host.boxes.empty());
}

TEST(TemplateViews, NumericAndAlphabeticSortsOfTheGrid) {
  nvtest::RecordingHost host;
  Views v;
  v.views.ShowTemplate(kTemplate);
  TBrillStringGrid* grid = v.Grid();
  EXPECT_EQ(v.views.ParametersGridGetFormat(grid, nv::pcValue), nv::quillon::TGridSortStyle::Numeric);
  EXPECT_EQ(v.views.ParametersGridGetFormat(grid, nv::pcOwner), nv::quillon::TGridSortStyle::Alphabetic);
  // Clicking the Value title sorts numerically: 9 before 10.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualItemRect(grid->item(0, nv::pcValue)).center());
  QStringList values = v.Column(grid, nv::pcValue);
  EXPECT_LT(values.indexOf(Number("9")), values.indexOf(Number("10")));
  // Compared as text, "10" comes before "9" because '1' sorts before '9', so the order of the two
  // rows turns round.
  nv::quillon::SortGridRows(grid, nv::pcValue, nv::quillon::TGridSortStyle::Alphabetic);
  values = v.Column(grid, nv::pcValue);
  EXPECT_GT(values.indexOf(Number("9")), values.indexOf(Number("10")));
  // Rows move whole: the name follows its value.
  EXPECT_EQ(grid->Cells(nv::pcName, values.indexOf(Number("10")) + 1), QStringLiteral("c"));
}

TEST(TemplateViews, ADamagedTemplateShowsWhatWasReadAndOneError) {
  nvtest::RecordingHost host;
  Views v;
  // Only group 0 exists, so q's group index 3 is the fault; p has -1 and belongs to no group.
  v.views.ShowTemplate(QStringLiteral(
      "Groups{g;}Models{M{Model 1;Submodels{}Properties{k>v;}Parameters{p{Fluorescence;0;1;0;0;-1;}"
      "q{Fluorescence;0;1;0;0;3;}}}}Structure{0;}"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kError);
  EXPECT_NE(host.boxes[0].text.find("group 3"), std::string::npos) << host.boxes[0].text;
  // The group g still gets its node, though no parameter joins it and the grid has no row for it.
  EXPECT_EQ(v.Groups()->topLevelItemCount(), 1);
  // Both parameters read before the fault have their rows.
  EXPECT_EQ(v.Column(v.Grid(), nv::pcName), QStringList({"q", "p"}));
  // A widget left with updates disabled would no longer repaint, so they must be on again after
  // the error too.
  EXPECT_TRUE(v.Grid()->updatesEnabled());
  EXPECT_TRUE(v.Structure()->updatesEnabled());
  EXPECT_TRUE(v.Groups()->updatesEnabled());
  // The views stay usable: the next template shows.
  v.views.ShowTemplate(kTemplate);
  EXPECT_EQ(v.Structure()->topLevelItemCount(), 3);
  EXPECT_EQ(host.boxes.size(), 1u);
}

TEST(TemplateViews, Screenshots) {
  nvtest::RecordingHost host;
  Views v;
  v.views.ShowTemplate(kTemplate);
  v.Structure()->setCurrentItem(v.StructureNode(QStringLiteral("Model 1 (OneExp)")));
  v.Find<QTabBar>("ModelsInfoTabControl")->setCurrentIndex(1);
  // QPixmap::save does not create directories, so this comes before the first grab.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  QApplication::processEvents();
  EXPECT_TRUE(v.views.grab().save(QString::fromStdString(
      (nvtest::ScreenshotDir() / "quillon_templateviews_configuration.png").string())));
  v.views.PageControl1->setCurrentIndex(1);
  v.Groups()->expandAll();
  QApplication::processEvents();
  EXPECT_TRUE(v.views.grab().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "quillon_templateviews_parameters.png").string())));
}

}  // namespace
