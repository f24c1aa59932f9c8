/*
 * Drives the data export dialog against a simulated experiment and compares its control states,
 * message boxes, progress steps and written files with exact expected values. The fixture builds
 * the experiment with known curve numbers, so that expected text can be worked out by hand, and
 * gives each test a temporary folder to export to. Message boxes end up in a recording host: a
 * test queues an answer first, clicks, then reads back what was asked or reported. Small helper
 * classes change process-wide state (the program loader, the thread's capabilities, the home
 * folder) and put it back when they go out of scope, so their place and order of declaration
 * matter.
 */
#include "corvina/exportdatadlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <fstream>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "corvina/experimentwindow.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/datasource.h"
#include "framework/fqcriterion.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TFluorDataSet;

// Channels run from 0 to 7, so the last valid channel is kPoints - 1.
constexpr int kPoints = 8;

// Puts its own program loader in place for as long as it lives. The former loader is read before
// the new one is installed, and the destructor hands it back while loader_ still exists, so the
// global pointer does not outlive the object it points to. Copying is deleted because a second
// copy would restore the loader twice.
class StandInPlugins {
 public:
  StandInPlugins()
      : previous_(nv::ProgramLoader()),
        loader_((nvtest::BuildDir() / "testfixtures" / "engine").string() + "/", nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  ~StandInPlugins() { nv::SetProgramLoader(previous_); }
  StandInPlugins(const StandInPlugins&) = delete;
  StandInPlugins& operator=(const StandInPlugins&) = delete;

 private:
  nv::TDllLoader* previous_;
  nv::TDllLoader loader_;
};

// Splits a file at CRLF, so a stray LF alone stays inside a line and makes a comparison fail. A
// file that ends in CRLF gives a last empty string, and an empty file gives one empty string. A
// file that cannot be opened gives a marker that matches no expected text, rather than an empty
// list.
QStringList Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {"<unreadable>"};
  return QString::fromLatin1(f.readAll()).split("\r\n");
}

class ExportDataTest : public ::testing::Test {
 protected:
  // A simulated data set with curve values 1, 2, 3, ... over its points.
  TFluorDataSet* AddPlain(const std::string& name) {
    auto* d = new TFluorDataSet;
    d->SetDataType(1);
    d->SetPointsCount(kPoints);
    d->SetEndAnalysisChannel(kPoints - 1);
    d->Name = name;
    d->ExternalParameters.push_back("OrderNumber=0");
    e.AddDataSet(d);
    d->ReloadData();
    // Written after ReloadData() so that these numbers are what the export finds. Channel i holds
    // i + 1, for example 3 in channel 2, which lets a shifted channel show up as a wrong value.
    for (int i = 0; i < kPoints; ++i) d->CompoundTotal[i] = i + 1;
    return d;
  }
  // A polarised data set fitted by an anisotropy model at the given angle.
  TFluorDataSet* AddPolarised(const std::string& name, double angle) {
    TFluorDataSet* d = AddPlain(name);
    // The angle travels as "Name=Value" text in the external parameters, in the same form as the
    // order number that AddPlain() sets.
    d->ExternalParameters.push_back("Polarization angle=" + nv::FloatToStrWithPoint(angle));
    nv::TTheoreticalModel* m = e.AddModel(name, "Anisotropy");
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->AddDataSet(d);
    // The theory curve is made equal to the data point by point, so no real fit has to run before
    // the model is updated.
    for (int i = 0; i < kPoints; ++i) d->TheoryTotal[i] = d->CompoundTotal[i];
    m->Update();
    return d;
  }
  QString Path(const std::string& name) const { return QString::fromStdString((dir.path() / name).string()); }
  // Gives every test a first criterion. It accounts for the single list entry expected in the
  // control test and for the first of three in the criteria test.
  void SetUp() override { e.SetCriterion("Quadra"); }

  StandInPlugins rig;
  nvtest::RecordingHost host;
  nv::TExperiment e;
  nvtest::TempDir dir;
};

TEST_F(ExportDataTest, ControlStatesOnShowAndButtons) {
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  // Both boxes are checked before the dialog is shown, so that finding them clear afterwards
  // proves that showing it resets them.
  dlg.TimeCheckBox->setChecked(true);
  dlg.ParametersGroupCheckBox->setChecked(true);
  dlg.show();
  QCoreApplication::processEvents();
  // No data set: the per-data-set controls are off and earlier checks gone.
  EXPECT_FALSE(dlg.TimeCheckBox->isEnabled());
  EXPECT_FALSE(dlg.TimeCheckBox->isChecked());
  EXPECT_FALSE(dlg.CriterionsListBox->isEnabled());
  EXPECT_FALSE(dlg.CheckAllDSBtn->isEnabled());
  EXPECT_FALSE(dlg.ClearAllDSBtn->isEnabled());
  EXPECT_FALSE(dlg.ParametersGroupCheckBox->isChecked());
  EXPECT_FALSE(dlg.ParametersGroupCheckBox->isEnabled());
  EXPECT_FALSE(dlg.DSGroupValuesCheckBox->isEnabled());
  // Hidden so that the next show() is a real change of visibility and works out the control states
  // again for the new data set.
  dlg.hide();

  // A plain data set: Time and Experimental data enabled, the component boxes not.
  AddPlain("D1");
  dlg.SetExperiment(&e);
  dlg.TimeCheckBox->setChecked(true);
  // setChecked() works on a disabled box too. This one has no data behind it, so its check must be
  // gone after the show, while the one on Time must survive.
  dlg.TotalCheckBox->setChecked(true);
  dlg.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.TimeCheckBox->isChecked());
  EXPECT_FALSE(dlg.TotalCheckBox->isChecked());
  EXPECT_FALSE(dlg.TotalCheckBox->isEnabled());
  EXPECT_TRUE(dlg.ExperimentalCheckBox->isEnabled());
  EXPECT_TRUE(dlg.CriterionsListBox->isEnabled());
  EXPECT_EQ(dlg.CriterionsListBox->count(), 1);
  EXPECT_TRUE(dlg.CheckAllDSBtn->isEnabled());
  EXPECT_FALSE(dlg.ClearAllDSBtn->isEnabled());

  dlg.CheckAllArraysBtn->click();
  for (QCheckBox* b : dlg.findChildren<QCheckBox*>()) {
    // Limits the check to direct children of the arrays group, since findChildren() also returns
    // the dialog's other check boxes. "Check all" must tick the enabled ones and leave the
    // disabled ones alone, hence the comparison of the two states.
    if (b->parent() == dlg.DSArraysGroupBox) {
      EXPECT_EQ(b->isChecked(), b->isEnabled()) << b->objectName().toStdString();
    }
  }
  EXPECT_FALSE(dlg.CheckAllArraysBtn->isEnabled());
  EXPECT_TRUE(dlg.ClearAllArraysBtn->isEnabled());
  dlg.ClearAllArraysBtn->click();
  EXPECT_FALSE(dlg.TimeCheckBox->isChecked());
  EXPECT_TRUE(dlg.CheckAllArraysBtn->isEnabled());
  EXPECT_FALSE(dlg.ClearAllArraysBtn->isEnabled());

  dlg.CheckAllDSBtn->click();
  EXPECT_TRUE(dlg.AnyDataSetChecked());
  EXPECT_FALSE(dlg.CheckAllDSBtn->isEnabled());
  EXPECT_TRUE(dlg.ClearAllDSBtn->isEnabled());
}

TEST_F(ExportDataTest, TheDataSetListShowsWholeNames) {
  for (const char* name : {"Quenching series, first session", "Quenching series, first session.001", "Q"})
    AddPlain(name);
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  dlg.show();
  // Item rectangles and the viewport width are meaningful after layout, so the measurements wait
  // until the window is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  for (int i = 0; i < dlg.DSListBox->count(); ++i) {
    const QRect shown = dlg.DSListBox->visualItemRect(dlg.DSListBox->item(i));
    // sizeHintForColumn(0) is the width the widest item asks for. Added to the left edge of the
    // row it must fit in the viewport, otherwise the longest name would be cut off.
    EXPECT_LE(shown.left() + dlg.DSListBox->sizeHintForColumn(0), dlg.DSListBox->viewport()->width())
        << dlg.DSListBox->item(i)->text().toStdString();
  }
  EXPECT_EQ(dlg.DSListBox->horizontalScrollBar()->maximum(), 0);
}

TEST_F(ExportDataTest, ExportPathsAndFailures) {
  nv::TExportDataDlg dlg;
  dlg.FileNameEdit->setText(Path("out.txt"));
  // No experiment has been set yet. The click must end in a message and must not leave an empty
  // file behind.
  dlg.ExportBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "No data available!");
  EXPECT_FALSE(QFile::exists(Path("out.txt")));

  // Every option off, no data set checked: an empty file.
  AddPlain("D1");
  dlg.SetExperiment(&e);
  // The dialog is not shown in this test, so the refresh that comes with showing it is asked for
  // directly.
  dlg.UpdateControls();
  host.boxes.clear();
  dlg.ExportBtnClick();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(QFile(Path("out.txt")).size(), 0);

  // An existing file: No leaves it untouched.
  { std::ofstream(dir.path() / "out.txt") << "keep"; }
  // The answer is queued before the click because the question is asked and answered inside
  // ExportBtnClick().
  host.answers.push_back(nv::mrNo);
  dlg.ExportBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            Path("out.txt").toStdString() + " already exists.\nDo you want to replace it?");
  EXPECT_EQ(host.boxes[0].caption, "Export data");
  EXPECT_EQ(Lines(Path("out.txt")), QStringList{"keep"});

  // A name holding "=" is a real file.
  host.boxes.clear();
  dlg.FileNameEdit->setText(Path("a=b.txt"));
  dlg.ExportBtnClick();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(QFile::exists(Path("a=b.txt")));

  // A failed write is reported once with the system's reason, never as success.
  host.boxes.clear();
  // On Linux this device opens normally but fails each write with "no space left", which gives a
  // failure after a successful open. It already exists, so the replace question comes first: box 0
  // is the question and box 1 the error.
  dlg.FileNameEdit->setText("/dev/full");
  host.answers.push_back(nv::mrYes);
  // With every option off the export writes no bytes, as shown above, and the full device would
  // have nothing to refuse. Time and a checked data set give it something to write.
  dlg.TimeCheckBox->setChecked(true);
  dlg.CheckAllDSBtnClick();
  dlg.ExportBtnClick();
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].text, "Cannot write the file \"/dev/full\".\nNo space left on device.");
  EXPECT_TRUE(dlg.ResultLabel->text().isEmpty());
}

// The calling thread without the superuser's right to write into any folder,
// for as long as it lives; an ordinary user has none to give up.
class WithoutWriteOverride {
 public:
  // Lowers just the effective set and leaves the permitted set as it was, which is what allows the
  // destructor to raise the rights again. If either call fails, changed_ stays false and the
  // thread keeps what it had.
  WithoutWriteOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // The three capability numbers are below 32, so their bits all lie in the first of the two
    // 32-bit words.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    changed_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutWriteOverride() {
    // Guarded because saved_ is still all zero if reading the capabilities failed, and writing
    // that back would take rights away.
    if (changed_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutWriteOverride(const WithoutWriteOverride&) = delete;
  WithoutWriteOverride& operator=(const WithoutWriteOverride&) = delete;

 private:
  // A process id of 0 means the calling thread. Version 3 of this interface works with two data
  // elements, hence the arrays of two.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool changed_ = false;
};

// Replaces the file name as a user does: select all, type.
void TypeFileName(nv::TExportDataDlg& dlg, const QString& name) {
  dlg.FileNameEdit->setFocus();
  // Typing replaces the selection, so without this the new text would be inserted into the old
  // name. An empty name types nothing and leaves the old one standing. Key events also raise the
  // line edit's textEdited signal, which setText() does not.
  QTest::keyClick(dlg.FileNameEdit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(dlg.FileNameEdit, name);
}

// The home folder (and the settings folder in it) moved to a folder of the
// test's for the life of the object.
class HomeIn {
 public:
  // Must be built before the dialog, whose default file name is already fixed when its constructor
  // returns.
  explicit HomeIn(const std::filesystem::path& folder)
      : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QByteArray::fromStdString(folder.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
  }
  ~HomeIn() {
    qputenv("HOME", home_);
    // A null value means the variable was not set at all, which differs from set but empty. It is
    // then removed again rather than left behind as an empty string.
    if (config_.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", config_);
  }
  HomeIn(const HomeIn&) = delete;
  HomeIn& operator=(const HomeIn&) = delete;

 private:
  QByteArray home_, config_;
};

TEST_F(ExportDataTest, TheDefaultFolderIsTheHomeFolderWithoutDocuments) {
  const HomeIn home(dir.path());
  struct Case {
    bool documents;
    QString expected;
  };
  // The order of the cases matters: the first needs a home without the folder, and the second
  // creates it and leaves it there.
  for (const Case& c : {Case{false, Path("results.txt")}, Case{true, Path("Documents/results.txt")}}) {
    if (c.documents) QDir().mkpath(Path("Documents"));
    // A new dialog for each case, because the default name is read straight after construction.
    nv::TExportDataDlg dlg;
    EXPECT_EQ(dlg.FileNameEdit->text(), c.expected);
  }
}

// A name typed with "~" goes to the home folder, as the file dialogs take it.
TEST_F(ExportDataTest, ATypedTildeIsTheHomeFolder) {
  const HomeIn home(dir.path());
  AddPlain("D1");
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::mouseClick(dlg.CheckAllDSBtn, Qt::LeftButton);
  TypeFileName(dlg, "~/x.txt");
  QTest::mouseClick(dlg.ExportBtn, Qt::LeftButton);
  // The streamed text is evaluated only when the check fails, and then there is at least one box,
  // so front() is valid.
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
  EXPECT_TRUE(QFile::exists(Path("x.txt")));
  // The label names the real path while the edit keeps the tilde as typed: the expansion applies
  // to the export and not to the user's text.
  EXPECT_EQ(dlg.ResultLabel->text(), "The results were written to \"" + Path("x.txt") + "\".");
  EXPECT_EQ(dlg.FileNameEdit->text(), "~/x.txt");

  // A folder that is not there is named as the home folder's.
  TypeFileName(dlg, "~/none/x.txt");
  QTest::mouseClick(dlg.ExportBtn, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot open the file: \" " + Path("none/x.txt").toStdString() +
                                    " \"!\nNo such file or directory.");
}

TEST_F(ExportDataTest, AnExportSaysWhereTheFileWentOrWhyItCouldNot) {
  AddPlain("D1");
  AddPlain("D2");
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::mouseClick(dlg.CheckAllDSBtn, Qt::LeftButton);
  // Time starts unchecked, so one click turns it on and gives both data sets a column to export.
  QTest::mouseClick(dlg.TimeCheckBox, Qt::LeftButton);
  EXPECT_FALSE(dlg.SaveProgressBar->isVisible());
  // The bar's steps while it shows.
  QList<int> steps;
  QObject::connect(dlg.SaveProgressBar, &QProgressBar::valueChanged, [&](int v) {
    // Changes made while the bar is hidden are left out, so a failed export can be required to
    // give no steps at all.
    if (dlg.SaveProgressBar->isVisible()) steps << v;
  });

  QDir().mkpath(Path("locked"));
  // Read and execute without write: the folder can be entered, but no file can be created in it.
  QFile::setPermissions(Path("locked"), QFile::ReadOwner | QFile::ExeOwner);
  struct Case {
    QString file;
    std::string box;  // empty: written
  };
  const Case cases[] = {
      {Path("missing/out.txt"), "Cannot open the file: \" " + Path("missing/out.txt").toStdString() +
                                    " \"!\nNo such file or directory."},
      {Path("locked/out.txt"),
       "Cannot open the file: \" " + Path("locked/out.txt").toStdString() + " \"!\nPermission denied."},
      {Path("out.txt"), ""},
  };
  // A superuser could write into the locked folder regardless of its permissions, and the
  // "Permission denied" case would not occur. The rights return when the test body ends, before
  // the fixture removes its temporary folder.
  WithoutWriteOverride ordinaryUser;
  // The successful case comes last so that the result label holds text when the check after the
  // loop expects one key press to clear it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    host.boxes.clear();
    steps.clear();
    TypeFileName(dlg, c.file);
    QTest::mouseClick(dlg.ExportBtn, Qt::LeftButton);
    EXPECT_FALSE(dlg.SaveProgressBar->isVisible());
    if (c.box.empty()) {
      EXPECT_TRUE(host.boxes.empty());
      EXPECT_TRUE(QFile::exists(c.file));
      EXPECT_EQ(dlg.ResultLabel->text(), "The results were written to \"" + c.file + "\".");
      // The closing 0 is recorded, so the bar is set back while still visible and hidden after
      // that.
      EXPECT_EQ(steps, (QList<int>{1, 2, 3, 0}));
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, c.box);
      EXPECT_EQ(host.boxes[0].kind, nv::mkError);
      EXPECT_TRUE(dlg.ResultLabel->text().isEmpty());
      EXPECT_TRUE(steps.isEmpty());
      // The name stays for the user to mend.
      EXPECT_EQ(dlg.FileNameEdit->text(), c.file);
    }
  }
  // A new name clears what the last export said.
  QTest::keyClick(dlg.FileNameEdit, Qt::Key_X);
  EXPECT_TRUE(dlg.ResultLabel->text().isEmpty());
}

TEST_F(ExportDataTest, PlainDataSetReadBack) {
  TFluorDataSet* d = AddPlain("Plain");
  // Start 2 and count 3 select channels 2, 3 and 4. Their values are 3, 4 and 5, and their times
  // are 2, 3 and 4 time steps, which are the three rows expected below.
  d->SetStartAnalysisChannel(2);
  d->SetAnalysisPointsCount(3);
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  dlg.show();
  QCoreApplication::processEvents();
  dlg.FileNameEdit->setText(Path("plain.txt"));
  dlg.CheckAllDSBtnClick();
  dlg.DSParametersCheckBox->setChecked(true);
  dlg.CheckAllArraysBtnClick();
  // The criterion is checked as well, yet the expected text holds no line for it with this data
  // set.
  dlg.CriterionsListBox->item(0)->setCheckState(Qt::Checked);
  dlg.ExportBtnClick();
  EXPECT_TRUE(host.boxes.empty());
  const double step = d->GetPointTimeStep();
  // Six significant digits with trailing zeros dropped, so 0.25 stays "0.25" and a third becomes
  // "0.333333".
  const auto g = [](double x) { return QString::asprintf("%.6g", x); };
  // Only two columns appear because "check all" skips the arrays a plain data set does not have.
  // Each row ends in a tab, heading included, and the two empty strings at the end stand for a
  // blank line followed by the final CRLF.
  const QStringList expected{"Data Sets:",
                             "",
                             "Data Set \"Plain\":",
                             "",
                             "Related free parameters: No",
                             "",
                             "Graphical data:",
                             "",
                             "Time:\tExperiment (total):\t",
                             g(2 * step) + "\t3\t",
                             g(3 * step) + "\t4\t",
                             g(4 * step) + "\t5\t",
                             "",
                             ""};
  EXPECT_EQ(Lines(Path("plain.txt")), expected);
}

TEST_F(ExportDataTest, GroupsWithoutValuesPutOneTabBeforeLaterMembers) {
  AddPolarised("A0", 0);
  AddPolarised("B90", 90);
  auto* group = new nv::TParametersGroup;
  group->Name = "Tau";
  // The group ties the first fluorescence parameter of both models together, which gives two
  // member rows under one group name.
  group->AddParameter(e.GetModel(0)->GetFluorParameter(0));
  group->AddParameter(e.GetModel(1)->GetFluorParameter(0));
  e.AddGroup(group);
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  dlg.FileNameEdit->setText(Path("groups.txt"));
  dlg.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.ParametersGroupCheckBox->isEnabled());
  // click() does nothing on a disabled box, so the check above also makes sure that this one takes
  // effect.
  dlg.ParametersGroupCheckBox->click();
  dlg.DSGroupParametersCheckBox->setChecked(true);
  dlg.ExportBtnClick();
  const QStringList lines = Lines(Path("groups.txt"));
  // Stops the test here if the file is too short, since the lines below are read by index.
  ASSERT_GE(lines.size(), 5);
  const std::string p0 = e.GetModel(0)->GetFluorParameter(0)->Name;
  EXPECT_EQ(lines[0], "Parameters groups:");
  EXPECT_EQ(lines[2], "Name:\tInclude parameter:\tModel:");
  // The group's name stands on the row of its first member. The second row has a single tab in its
  // place, which keeps the parameter and model columns aligned.
  EXPECT_EQ(lines[3].toStdString(), "Tau\t" + p0 + "\tA0(" + e.GetModel(0)->GetType() + ")");
  EXPECT_EQ(lines[4].toStdString(), "\t" + p0 + "\tB90(" + e.GetModel(1)->GetType() + ")");
}

// A fit-quality criterion of one "Name=Value" line.
class OneLineCriterion : public nv::TBaseFQCriterion {
 public:
  OneLineCriterion(std::string type, std::string line) : type_(std::move(type)), line_(std::move(line)) {}
  // Called here rather than left to the base class because FreeResultStore() is virtual: once this
  // destructor has finished, the override below can no longer be reached.
  ~OneLineCriterion() override { FreeResultStores(); }
  std::string GetType() override { return type_; }
  void Calculate(TFluorDataSet*) override {}
  void SaveDataSetResults(TFluorDataSet*, nv::TDBInfoNode*) override {}
  void LoadDataSetResults(TFluorDataSet*, nv::TDBInfoNode*) override {}
  bool IsGraphic() override { return false; }
  // Hands out a store made with new, which FreeResultStore() takes back with delete. The two must
  // keep matching.
  nv::TFQResultStore* CreateResultStore() override {
    auto* store = new nv::TTextResultStore();
    store->Lines[nv::fqTotal] = {line_};
    return store;
  }
  void FreeResultStore(nv::TFQResultStore* store) override { delete store; }

 private:
  std::string type_, line_;
};

// Checks that a list row leads to its own criterion and not to a neighbour. The two added criteria
// are told apart by name alone, and the loop at the end takes them out of the experiment and
// deletes them before the fixture goes.
TEST_F(ExportDataTest, CriteriaListItemsExportTheirCriterion) {
  TFluorDataSet* d = AddPolarised("A0", 0);
  for (const char* type : {"First", "Second"}) {
    auto* fq = new OneLineCriterion(type, std::string(type) + "=1.5");
    e.FQCriteria.Add(fq);
    fq->AddDataSet(d);
  }
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  dlg.show();
  QCoreApplication::processEvents();
  // One criterion from SetUp() plus the two added here, so row 1 is "First" and row 2 is "Second".
  ASSERT_EQ(dlg.CriterionsListBox->count(), 3);
  dlg.FileNameEdit->setText(Path("criteria.txt"));
  dlg.CheckAllDSBtnClick();
  dlg.CriterionsListBox->item(2)->setCheckState(Qt::Checked);
  dlg.ExportBtnClick();
  const QStringList lines = Lines(Path("criteria.txt"));
  // The stored "Second=1.5" comes out with a colon and a space instead of the equals sign.
  EXPECT_TRUE(lines.contains("Second: 1.5")) << lines.join("|").toStdString();
  EXPECT_FALSE(lines.contains("First: 1.5"));
  while (!e.FQCriteria.IsEmpty()) delete e.FQCriteria.Extract(0);
}

TEST_F(ExportDataTest, WindowCommandFollowsDataSetsAndOpensTheDialog) {
  // Static so that a lambda without captures can write to it.
  static nv::TExperiment* opened = nullptr;
  // The hook is a static member shared by all windows, so it is cleared at the end to keep later
  // tests from calling this lambda.
  nv::TExperimentWindow::ExportDataHook = [](nv::TExperiment* experiment) { opened = experiment; };
  nv::TExperimentWindow window(1);
  window.UpdateButtonsState();
  window.CTVPopupMenuPopup();
  EXPECT_FALSE(window.ExportBtn->isEnabled());
  EXPECT_FALSE(window.CTVExportItem->isEnabled());
  // Calls the handler directly, past the disabled button, to show that without data sets the
  // handler itself does not open anything.
  window.ExportBtnClick();
  EXPECT_EQ(opened, nullptr);

  auto* d = new TFluorDataSet;
  d->Name = "D1";
  // The window has an experiment of its own, so the fixture's e plays no part here.
  window.Experiment->AddDataSet(d);
  window.UpdateButtonsState();
  // Both refreshes are repeated after the data set is added, one for the button and one for the
  // popup menu's item.
  window.CTVPopupMenuPopup();
  EXPECT_TRUE(window.ExportBtn->isEnabled());
  EXPECT_TRUE(window.CTVExportItem->isEnabled());
  window.CTVExportItem->trigger();
  EXPECT_EQ(opened, window.Experiment);
  nv::TExperimentWindow::ExportDataHook = nullptr;
}

TEST_F(ExportDataTest, Screenshot) {
  AddPolarised("A0", 0);
  AddPolarised("B90", 90);
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&e);
  dlg.show();
  QCoreApplication::processEvents();
  // With one data set at 0 and one at 90 degrees, the two boxes must start on different entries,
  // in the order the sets were added.
  EXPECT_EQ(dlg.DataSet1ComboBox->currentIndex(), 0);
  EXPECT_EQ(dlg.DataSet2ComboBox->currentIndex(), 1);
  EXPECT_EQ(dlg.DSListBox->count(), 2);
  corvinatest::Screenshot(dlg, "corvina_export_data.png");
}

}  // namespace
