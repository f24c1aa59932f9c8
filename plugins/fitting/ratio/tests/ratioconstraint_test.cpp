/*
 * Tests the Ratio constraint on three levels: the check of trial values, the round trip through a
 * database node, and the dialog. TFixture ties five parameters to a constraint so that
 * SetListNames can find them by name. The dialog test calls ListBoxDragOver and ListBoxDragDrop
 * directly instead of simulating a drag, clicks Ok through QTest, and counts the messages in
 * RecordingHost.
 */
#include "plugins/fitting/ratio/ratioconstraint.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "plugins/fitting/ratio/rcconfigdlg.h"
#include "testsupport/recordinghost.h"

using namespace nv;

namespace {

// Five parameters a..e with optimisation indexes 0..4 (c fixed: index −1).
struct TFixture {
  TFixture() {
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int k = 0; k < 5; ++k) {
      auto* p = new TParameter;
      p->Name = names[k];
      // The values run from 1 to 5, so the fixed parameter c enters the sums as 3.
      p->SetValue(k + 1);
      p->SetOptimizationIndex(k == 2 ? -1 : k);
      owned.push_back(std::unique_ptr<TParameter>(p));
      parameters.Add(p);
    }
    // Without this link ParameterNamed returns null for every name and the four lists stay empty.
    constraint.Parameters = &parameters;
  }
  TTypifiedList<TParameter> parameters;
  // Deletes the parameters. Members are destroyed in reverse order, so the constraint goes before
  // the parameters its lists point to.
  std::vector<std::unique_ptr<TParameter>> owned;
  TRatioConstraint constraint;
};

std::vector<std::uint8_t> Check(TRatioConstraint& c, std::vector<double> values) {
  // The flags start at 1, so a 0 in the result was written by CheckValues.
  std::vector<std::uint8_t> accept(values.size(), 1);
  c.CheckValues(accept.data(), values.data());
  return accept;
}

using Flags = std::vector<std::uint8_t>;

}  // namespace

TEST(RatioConstraint, ChecksTheRatio) {
  struct Case {
    const char* label;
    std::vector<std::vector<std::string>> lists;
    std::uint8_t operation;
    double right;
    std::vector<double> trial;  // by optimisation index 0..4 (index 2 unused)
    Flags accept;
  };
  // With c fixed at 3, a trial of 1.5 for a gives 3 - 1.5 = 1.5, below 2; a trial of 0.5 gives 2.5
  // and clears the flag of a alone. The quotient 3 / (6 - 2) = 0.75 exceeds 0.5, while b at 2
  // makes the denominator 2 - 2 = 0 and refuses a, b and d.
  const Case cases[] = {
      {"sum below 1", {{"a", "b", "d"}, {}, {}, {}}, 0, 1, {0.2, 0.3, 0, 0.4, 9}, {1, 1, 1, 1, 1}},
      {"sum reaching 1", {{"a", "b", "d"}, {}, {}, {}}, 0, 1, {0.2, 0.3, 0, 0.5, 9}, {0, 0, 1, 0, 1}},
      {"equality breaks MoreThan", {{"a"}, {}, {}, {}}, 1, 2, {2, 0, 0, 0, 0}, {0, 1, 1, 1, 1}},
      {"fixed parameter uses its value", {{"c"}, {"a"}, {}, {}}, 0, 2, {1.5, 0, 0, 0, 0}, {1, 1, 1, 1, 1}},
      {"fixed parameter untouched", {{"c"}, {"a"}, {}, {}}, 0, 2, {0.5, 0, 0, 0, 0}, {0, 1, 1, 1, 1}},
      {"quotient", {{"a"}, {}, {"b"}, {"d"}}, 1, 0.5, {3, 6, 0, 2, 0}, {1, 1, 1, 1, 1}},
      {"zero denominator refused", {{"a"}, {}, {"b"}, {"d"}}, 1, 0.5, {3, 2, 0, 2, 0}, {0, 0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps lists from an earlier case out of the sums.
    TFixture f;
    for (int k = 0; k < 4; ++k) f.constraint.SetListNames(k, c.lists[static_cast<std::size_t>(k)]);
    f.constraint.Operation = c.operation;
    f.constraint.RightSideValue = c.right;
    EXPECT_EQ(Check(f.constraint, c.trial), c.accept) << c.label;
  }
}

TEST(RatioConstraint, SaveAndLoad) {
  TFixture f;
  f.constraint.Name = "Sum";
  f.constraint.SetListNames(0, {"a", "b"});
  f.constraint.SetListNames(3, {"e"});
  f.constraint.Operation = TRatioConstraint::opMoreThan;
  f.constraint.RightSideValue = -1.5;
  TDBInfoNode node;
  // Gives the node a sub-node 0 in advance, so saving takes the branch that reuses it.
  node.Add();
  f.constraint.SaveToDataBase(&node);
  EXPECT_EQ(node.Values("Name"), "Sum");
  const TDBInfoNode* fields = node.SubNode(0);
  EXPECT_EQ(fields->Values("Formula"), "(Sum(List1) - Sum(List2))/(Sum(List3) - Sum(List4))");
  EXPECT_EQ(fields->Values("Operation"), "MoreThan");
  EXPECT_EQ(fields->Values("RightSideValue"), "-1.5");
  EXPECT_EQ(fields->Values("List1"), "a\r\nb\r\n");
  EXPECT_EQ(fields->Values("List2"), "");

  // The parameters of g are other objects with the same names, so the lists can only be rebuilt by
  // looking the names up.
  TFixture g;
  node.SubNode(0)->SetValue("List2", "x\r\nd\r\n");  // an unknown name is dropped
  g.constraint.LoadFromDataBase(&node);
  EXPECT_EQ(g.constraint.Name, "Sum");
  EXPECT_EQ(g.constraint.ListNames(0), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g.constraint.ListNames(1), (std::vector<std::string>{"d"}));
  EXPECT_EQ(g.constraint.ListNames(3), (std::vector<std::string>{"e"}));
  EXPECT_EQ(g.constraint.Operation, TRatioConstraint::opMoreThan);
  // -1.5 is exact in binary, as is 0.25 in the dialog test, so plain equality is enough.
  EXPECT_EQ(g.constraint.RightSideValue, -1.5);

  // The comparison is case-sensitive, so this text counts as MoreThan.
  node.SubNode(0)->SetValue("Operation", "lessthan");
  g.constraint.LoadFromDataBase(&node);
  EXPECT_EQ(g.constraint.Operation, TRatioConstraint::opMoreThan);
}

TEST(RatioConstraintDialog, SetupDragAndOk) {
  nvtest::RecordingHost host;
  TFixture f;
  f.constraint.SetListNames(0, {"b"});
  f.constraint.RightSideValue = 1;
  TRCConfigDlgForm dialog(&f.constraint);
  EXPECT_EQ(dialog.windowTitle(), "Ratio constraint configuration ");
  // b is in List1, which leaves a, c, d and e; that is why row 3 is e further down.
  ASSERT_EQ(dialog.ParametersListBox->count(), 4);
  EXPECT_EQ(dialog.ParametersListBox->item(0)->text(), "a");
  EXPECT_EQ(dialog.ListBoxes[0]->item(0)->text(), "b");
  EXPECT_EQ(dialog.NumberEdit->text(), "1");

  // A drop with nothing selected moves nothing.
  dialog.ParametersListBox->clearSelection();
  // clearSelection leaves the current item in place, so it is reset separately.
  dialog.ParametersListBox->setCurrentItem(nullptr);
  EXPECT_FALSE(dialog.ListBoxDragDrop(dialog.ListBoxes[2], dialog.ParametersListBox));
  EXPECT_EQ(dialog.ListBoxes[2]->count(), 0);
  EXPECT_EQ(dialog.ParametersListBox->count(), 4);
  EXPECT_FALSE(dialog.ListBoxDragOver(dialog.ListBoxes[2], dialog.ListBoxes[2]));
  EXPECT_TRUE(dialog.ListBoxDragOver(dialog.ListBoxes[2], dialog.ParametersListBox));

  dialog.ParametersListBox->setCurrentRow(3);  // "e"
  EXPECT_TRUE(dialog.ListBoxDragDrop(dialog.ListBoxes[2], dialog.ParametersListBox));
  EXPECT_EQ(dialog.ListBoxes[2]->item(0)->text(), "e");
  EXPECT_EQ(dialog.ParametersListBox->count(), 3);

  // OK before a valid number: refused with a message, nothing applied, still open.
  dialog.show();
  dialog.OperationComboBox->setCurrentIndex(1);
  dialog.NumberEdit->setText("two");
  QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_TRUE(dialog.isVisible());
  // e already sits in the third box and the combo box shows ">", yet the constraint keeps its old
  // state because the number was refused.
  EXPECT_TRUE(f.constraint.Lists[2].IsEmpty());
  EXPECT_EQ(f.constraint.Operation, TRatioConstraint::opLessThan);

  dialog.NumberEdit->setText("0.25");
  f.constraint.Update();
  QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(f.constraint.ListNames(2), (std::vector<std::string>{"e"}));
  EXPECT_EQ(f.constraint.Operation, TRatioConstraint::opMoreThan);
  EXPECT_EQ(f.constraint.RightSideValue, 0.25);
  EXPECT_TRUE(f.constraint.Modified);
}
