/*
 * Operates the dialog that edits a model's constraints by clicking its buttons, and compares the
 * dialog's working copy with the model. The fixture copies plug-in libraries into a temporary
 * folder, gives the model a loader for that folder and opens the dialog on the model. Adding,
 * removing and configuring change a snapshot tree in the dialog. Ok merges that tree into the
 * model and keeps the objects that are still listed, while Cancel leaves the model as it was.
 * Constraints that a test wants to see in the dialog must be added to the model before the dialog
 * is given it.
 */
#include "ui/constraintsconfigdlg.h"

#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/constraint.h"
#include "framework/dbinfonode.h"
#include "framework/pluginkinds.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace nv {
namespace {

// The smallest model that can be created: its overrides return fixed answers, so the tests
// exercise the constraint handling inherited from the base class.
class TBareModel : public TTheoreticalModel {
 public:
  std::string GetType() override { return "Bare"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 1; }
};

using Types = std::vector<std::string>;

// A model whose constraints come from copies of the fixture libraries FxP, FxQ
// and FxR (setting "Limit", 10 when made, raised by one by Configure).
class ConstraintsDialog : public ::testing::Test {
 protected:
  // Works on copies so that a test can delete a library without harming the build tree. The folder
  // is created first because copy_file does not create it.
  void SetUp() override {
    folder = temp.path() / "Constraints";
    std::filesystem::create_directories(folder);
    for (const char* name : {"libfx_ui_p.so", "libfx_ui_q.so", "libfx_ui_r.so"})
      std::filesystem::copy_file(nvtest::BuildDir() / "testfixtures/ui/Constraints" / name, folder / name);
    loader.SetFolder(folder.string());
    model.ConstraintsLoader = &loader;
    model.SetFluorParametersEnabled(true);
    model.SetAnisParametersEnabled(true);
  }

  // Called after a test has filled the model and set its analysis mode, since SetModel hands both
  // to the dialog.
  void Open() {
    dialog.SetModel(&model);
    dialog.show();
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static Types Lines(const QListWidget* list) {
    Types lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
  }
  static Types Of(TTypifiedList<TBaseConstraint>* list) {
    Types types;
    for (TBaseConstraint* c : *list) types.push_back(c->GetType());
    return types;
  }
  // Gets the setting by way of the constraint's own saving: it is written to a scratch node as
  // text and turned back into a number, so no access to the plug-in's class is needed.
  static int Limit(TBaseConstraint* c) {
    TDBInfoNode node;
    node.Add();
    c->SaveToDataBase(&node);
    return StrToInt(node.Values("Limit"));
  }

  nvtest::RecordingHost host;
  nvtest::TempDir temp;
  std::filesystem::path folder;
  // The order of these members matters. They are destroyed from the last to the first: the dialog
  // before the model it edits, and the model before the loader it points to.
  TConstraintsLoader loader;
  TBareModel model;
  TConstraintsConfigDlgForm dialog;
};

TEST_F(ConstraintsDialog, AddAppendsTheChosenTypeAndOkCreatesItInTheModel) {
  TBaseConstraint* p = model.AddFluorConstraint("FxP");
  // Gives the hidden anisotropy set some content, so that the end of the test can show that Ok
  // leaves it alone.
  model.AddAnisConstraint("FxR");
  Open();
  EXPECT_EQ(Lines(dialog.AvailableListBox), (Types{"FxP", "FxQ", "FxR"}));
  EXPECT_EQ(dialog.AvailableListBox->currentRow(), 0);
  EXPECT_FALSE(dialog.CreatedCPageControl->isTabVisible(1));  // not in anisotropy analysis
  EXPECT_FALSE(dialog.RemoveBtn->isEnabled());                // nothing selected yet

  dialog.AvailableListBox->setCurrentRow(1);
  Click(dialog.AddBtn);
  EXPECT_EQ(Lines(dialog.FCreatedListBox), (Types{"FxP", "FxQ"}));
  EXPECT_EQ(dialog.FluorSnapshot().GetSubNodesCount(), 2);
  EXPECT_EQ(Of(model.FluorConstraints), (Types{"FxP"}));  // the model waits for Ok
  dialog.FCreatedListBox->setCurrentRow(1);
  EXPECT_TRUE(dialog.ConfigBtn->isEnabled());
  // Saving an image does not create folders, so the target is made first. The result of the save
  // is not checked; the picture is for people to look at.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  dialog.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "constraints_dialog.png").string()));

  Click(dialog.OkBtn);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Of(model.FluorConstraints), (Types{"FxP", "FxQ"}));
  // Comparing addresses shows that Ok kept the existing object rather than building an equal one.
  EXPECT_EQ(model.GetFluorConstraint(0), p);
  EXPECT_EQ(Of(model.AnisConstraints), (Types{"FxR"}));  // untouched
}

TEST_F(ConstraintsDialog, OkMergesTheEditedListIntoTheModel) {
  struct TCase {
    const char* name;
    Types edits;  // "-i" removes line i, "+T" adds type T, "cI" configures line i
    Types result;
    // Per result position, the model's old object it is (0 P, 1 Q) or -1 for a new one.
    std::vector<int> kept;
    int limit;  // the first constraint's setting after Ok
  };
  const TCase cases[] = {
      {"first removed", {"-0", "c0"}, {"FxQ"}, {1}, 11},
      {"last replaced", {"-1", "+FxR"}, {"FxP", "FxR"}, {0, -1}, 10},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TBareModel m;
    m.ConstraintsLoader = &loader;
    m.SetFluorParametersEnabled(true);
    TBaseConstraint* p = m.AddFluorConstraint("FxP");
    TBaseConstraint* q = m.AddFluorConstraint("FxQ");
    // A mark that tells the old objects apart from new ones: the address of a
    // freed old one may come back for a new one.
    p->Name = "old P";
    q->Name = "old Q";
    TConstraintsConfigDlgForm d;
    d.SetModel(&m);
    d.show();
    for (const std::string& edit : tc.edits) {
      if (edit[0] == '-') {
        d.FCreatedListBox->setCurrentRow(edit[1] - '0');
        Click(d.RemoveBtn);
      } else if (edit[0] == 'c') {
        d.FCreatedListBox->setCurrentRow(edit[1] - '0');
        Click(d.ConfigBtn);
      } else {
        // The type must be among those offered: the first match is taken without checking that
        // there is one.
        d.AvailableListBox->setCurrentItem(
            d.AvailableListBox->findItems(edit.substr(1).c_str(), Qt::MatchExactly)[0]);
        Click(d.AddBtn);
      }
    }
    Click(d.OkBtn);
    // An ASSERT, because the loop below fetches constraints by position and needs the list to have
    // the expected length.
    ASSERT_EQ(Of(m.FluorConstraints), tc.result);
    // Some of these objects may be freed by now. Use the pointers only to compare addresses and
    // never read through them.
    const TBaseConstraint* old[] = {p, q};
    for (std::size_t i = 0; i < tc.kept.size(); ++i) {
      const TBaseConstraint* c = m.GetFluorConstraint(static_cast<int>(i));
      if (tc.kept[i] < 0)
        EXPECT_TRUE(c->Name != "old P" && c->Name != "old Q") << i;
      else
        EXPECT_EQ(c, old[tc.kept[i]]) << i;
    }
    EXPECT_EQ(Limit(m.GetFluorConstraint(0)), tc.limit);
  }
}

// Two clicks on Configure raise the snapshot's limit from 10 to 12, but the model's object must
// still say 10 after Cancel.
TEST_F(ConstraintsDialog, CancelDiscardsConfiguredSettings) {
  TBaseConstraint* p = model.AddFluorConstraint("FxP");
  Open();
  dialog.FCreatedListBox->setCurrentRow(0);
  Click(dialog.ConfigBtn);
  Click(dialog.ConfigBtn);
  EXPECT_EQ(dialog.FluorSnapshot().SubNode(0)->Values("Limit"), "12");
  // Still one line after two configurations: saving the settings again must replace the earlier
  // ones and not add to them.
  EXPECT_EQ(dialog.FluorSnapshot().SubNode(0)->SubNode(0)->Fields.size(), 1u);  // the base object's line
  Click(dialog.CancelBtn);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(model.GetFluorConstraint(0), p);
  EXPECT_EQ(Limit(p), 10);
}

// Walks through the three cases: removing the last line selects the one before it, removing the
// first selects the line that moved up, and removing the only line leaves no selection and turns
// both buttons off.
TEST_F(ConstraintsDialog, RemovingSelectsTheLineThatTakesItsPlace) {
  for (const char* type : {"FxP", "FxQ", "FxR"}) model.AddFluorConstraint(type);
  Open();
  dialog.FCreatedListBox->setCurrentRow(2);
  Click(dialog.RemoveBtn);
  EXPECT_EQ(dialog.FCreatedListBox->currentRow(), 1);  // the new last line
  dialog.FCreatedListBox->setCurrentRow(0);
  Click(dialog.RemoveBtn);
  EXPECT_EQ(Lines(dialog.FCreatedListBox), (Types{"FxQ"}));
  EXPECT_EQ(dialog.FCreatedListBox->currentRow(), 0);
  EXPECT_EQ(dialog.FluorSnapshot().GetSubNodesCount(), 1);
  Click(dialog.RemoveBtn);
  EXPECT_FALSE(dialog.RemoveBtn->isEnabled());
  EXPECT_FALSE(dialog.ConfigBtn->isEnabled());
}

TEST_F(ConstraintsDialog, AddsNoLineWhenTheConstraintCannotBeMade) {
  Open();
  // The list was filled when the dialog opened and still offers FxR in row 2, so the failure comes
  // only when Add tries to create it.
  std::filesystem::remove(folder / "libfx_ui_r.so");  // its library is gone since the scan
  dialog.AvailableListBox->setCurrentRow(2);
  Click(dialog.AddBtn);
  EXPECT_EQ(dialog.FCreatedListBox->count(), 0);
  // The snapshot must stay as empty as the list; a node without a line would put the two out of
  // step.
  EXPECT_EQ(dialog.FluorSnapshot().GetSubNodesCount(), 0);
}

TEST_F(ConstraintsDialog, AnisotropyPageEditsTheAnisotropySet) {
  // Set before the dialog opens, because the mode decides whether the second page is visible.
  model.AnisotropyAnalysis = true;
  model.AddFluorConstraint("FxP");
  Open();
  EXPECT_TRUE(dialog.CreatedCPageControl->isTabVisible(1));
  dialog.CreatedCPageControl->setCurrentIndex(1);
  dialog.AvailableListBox->setCurrentRow(1);
  Click(dialog.AddBtn);
  EXPECT_EQ(Lines(dialog.ACreatedListBox), (Types{"FxQ"}));
  Click(dialog.OkBtn);
  EXPECT_EQ(Of(model.FluorConstraints), (Types{"FxP"}));
  EXPECT_EQ(Of(model.AnisConstraints), (Types{"FxQ"}));
  // A constraint created from this page has to work on the anisotropy parameters, not on the
  // fluorescence ones.
  EXPECT_EQ(model.GetAnisConstraint(0)->Parameters, model.AnisParameters);
  model.AnisotropyAnalysis = false;
}

TEST_F(ConstraintsDialog, HelpOpensTheDialogTopic) {
  Open();
  Click(dialog.HelpBtn);
  // The host records the help request instead of opening a viewer; the size is checked first
  // because the entry is then read by index.
  ASSERT_EQ(host.help.size(), 1u);
  EXPECT_EQ(host.help[0], (std::pair<std::string, int>{"Corvina.hlp", 6500}));
  EXPECT_EQ(dialog.windowTitle(), "Add/Remove constraints");
}

}  // namespace
}  // namespace nv
