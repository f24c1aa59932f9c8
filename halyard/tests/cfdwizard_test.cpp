/*
 * Drives the PHD import wizard through its own widgets and then checks the rows and message boxes
 * it leaves. A test writes files with Write, walks the pages with ToFiles, lists the files with
 * Add and ends with Finish; Own and Linked then read the result back from the database. That order
 * matters, because each helper starts on the page where the one before it stopped. Several tests
 * run more than one import by calling TearDown and SetUp themselves, which gives a fresh wizard
 * while the files already written stay in use.
 */
#include "halyard/cfdwizard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QDir>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "dbcomponents/dbactivegrid.h"
#include "readers/iphdpqdata.h"
#include "readers/tests/support/phdbuilder.h"
#include "readers/tests/support/phddamage.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/tests/support/wizardsupport.h"
#include "platform/registry.h"

// Lets a failed comparison print the names instead of raw bytes. It stands in the global namespace
// because GoogleTest finds it by argument-dependent lookup on the Qt type, which would not look
// into the unnamed namespace below.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(", ").toStdString(); }

namespace {

using nv::halyard::TCFDWizard;
using nv::halyard::TDBDSWizardForm;

// The folder is made first because saving a pixmap creates no directories; the picture format
// follows from the suffix of the name.
void Screenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  widget.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

// Builds n curves of three channels with counts that differ in every curve: curve 0 holds 1, 2, 3
// and curve 1 holds 11, 12, 13. The single resolution, in ns a channel, is what the tests later
// expect as the time step.
nvtest::PHDContent Curves(int n, float resolution = 0.016f) {
  nvtest::PHDContent content;
  content.resolutions = {resolution};
  for (int i = 0; i < n; ++i)
    content.curveContents.push_back(
        nvtest::Curve({static_cast<uint32_t>(10 * i + 1), static_cast<uint32_t>(10 * i + 2),
                       static_cast<uint32_t>(10 * i + 3)}));
  return content;
}

// Passes every write on and, after the first observation, adds one
// Observations row of its own, as another program writing at the same time would.
class IntrudingSink : public nv::TPassingSink {
 public:
  explicit IntrudingSink(nv::halyard::TDBModule& module) : module_(module) {}
  // The wizard's own row is written first and its id is returned, so the extra row comes between
  // two imported ones. With ids handed out in sequence, s1 gets n, the foreign row n+1 and c1 n+2,
  // and linking by a range of ids would take in the foreign row.
  int32_t AppendObservation(const nv::TObservationRecord& r) override {
    const int32_t id = TPassingSink::AppendObservation(r);
    if (!intruded) {
      intruded = true;
      // Goes straight to the database and not through the sink, so this method is not entered
      // again.
      module_.CurrentDatabase->Execute(
          "INSERT INTO Observations (FileName, Type, Polarization, NumChannels, File) VALUES ('other', "
          "'Sample', "
          "'Not Polarized', 1, '1 ')");
    }
    return id;
  }
  // Limits the extra row to one an import, and lets the test prove that it was really written.
  bool intruded = false;

 private:
  nv::halyard::TDBModule& module_;
};

// Holds one wizard at a time together with the folder of its input files. Failed assertions inside
// the void helpers return from the helper only, so the test body goes on after them.
class PHDWizardTest : public nvtest::MeasurementsFixture {
 public:
  // Also called in the middle of a test. The base comes first since the module and the temporary
  // folder are taken from it, and creating a folder that already exists is no error.
  void SetUp() override {
    MeasurementsFixture::SetUp();
    files = dir.path() / "phd";
    std::filesystem::create_directories(files);
    // The sink is null here unless a test has set one, so most tests run the wizard without a sink
    // of their own.
    wizard = std::make_unique<TCFDWizard>(M(), nullptr, sink.get());
  }
  void TearDown() override {
    // The wizard may be gone already, as a test can call TearDown itself before GoogleTest does.
    if (wizard && wizard->isVisible()) {
      // Put in front of any answers the test left queued, so that a question asked by reject takes
      // this one.
      host.answers.push_front(nv::mrOk);
      wizard->reject();
    }
    wizard.reset();
  }
  // Opening for writing truncates, so a second call with the same name replaces the file, as the
  // damaged cases do. The file is closed on return, which flushes the bytes before the wizard
  // reads them.
  void Write(const std::string& name, const std::string& bytes) {
    QFile f(QString::fromStdString((files / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // Finds a control by object name at any depth and of the wanted type. The check is an EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  template <class T = QWidget>
  T* W(const char* name) {
    T* w = wizard->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Serves push buttons, radio buttons and check boxes alike. Clicking a disabled button does
  // nothing, so a blocked step shows up as a page that was not reached.
  void Click(const char* name) { W<QAbstractButton>(name)->click(); }
  // Replaces the text by real key presses, so the field sees what a user's typing would cause.
  // Moving the focus to Next at the end makes the edit finish, since a line edit reports the end
  // of editing when it loses the focus.
  void Type(const char* name, const QString& text) {
    auto* e = W<QLineEdit>(name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
    W<QWidget>("NextButton")->setFocus();
  }
  // Selects the named files in the folder list and drops them on the target list. They arrive in
  // one drop, so a test that needs a certain order calls this once a file.
  void Add(const char* list, const QStringList& names) {
    // Uses the member path; from the next statement on, the same name means the list box.
    wizard->SetDirectory(QString::fromStdString(files.string()));
    auto* files = W<QListWidget>("FilesListBox");
    files->clearSelection();
    for (int i = 0; i < files->count(); ++i)
      if (names.contains(files->item(i)->text())) files->item(i)->setSelected(true);
    wizard->DropSelectedFiles(W<nv::halyard::TWizardFileListBox>(list));
  }
  // Walks to the Files page: the name, the characteristics, the creation
  // choice, and the actions of the Deconvolution and Background pages.
  void ToFiles(std::initializer_list<const char*> characteristics, bool perSample = false,
               const char* scatterAction = nullptr, const char* backgroundAction = nullptr,
               const QString& bmFactor = "1") {
    // The mode is set before the window is shown, and FormActivate is called by hand so the walk
    // does not depend on the window system activating the window.
    wizard->SetWizardMode();
    wizard->show();
    wizard->FormActivate();
    Click("NextButton");
    Type("EditName", "P");
    Click("NextButton");
    Click("NextButton");
    for (const char* c : characteristics) Click(c);
    Click(perSample ? "DSCreatePerSampleRadio" : "DSCreateSingleRadio");
    // Which pages come in between depends on the characteristics: a per-sample import with only
    // IsConvolution passes the Deconvolution page, so two clicks reach Files. The limit of six
    // ends the loop when a page refuses to be left.
    for (int step = 0; step < 6 && wizard->ActivePage() != TDBDSWizardForm::pgFiles; ++step) {
      Click("NextButton");
      // Looks at the page just reached, so its fields are filled before the next round clicks Next
      // there. A null action leaves the page's own choice in place.
      switch (wizard->ActivePage()) {
        case TDBDSWizardForm::pgDeconvolution:
          if (scatterAction) Click(scatterAction);
          break;
        case TDBDSWizardForm::pgGFactors:
          Type("EditGFactor", "1");
          Type("EditGFactorScat", "1");
          break;
        case TDBDSWizardForm::pgBackground:
          Type("BParFactorEdit", bmFactor);
          if (backgroundAction) Click(backgroundAction);
          break;
        default:
          break;
      }
    }
    // The text of the last box is added to the failure, as a page that refuses Next usually says
    // why.
    ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles) << (LastBox() ? LastBox()->text : "");
  }
  // Goes on from any page up to three steps before Parameters; when that page is already open the
  // loop clicks nothing. The last Next starts the import. Its outcome is left to the caller,
  // because some tests expect a refusal.
  void Finish() {
    for (int step = 0; step < 3 && wizard->ActivePage() != TDBDSWizardForm::pgParameters; ++step)
      Click("NextButton");
    ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgParameters) << (LastBox() ? LastBox()->text : "");
    Type("EditDimension", "2");
    Type("EditParDarkNoise", "0");
    Type("EditParTUBackground", "0");
    Click("NextButton");
  }
  // Takes the newest data set named exactly P, so earlier imports and the numbered P.002 do not
  // count. With none stored, MAX gives null and the result is 0.
  int Own() { return Scalar("SELECT MAX(DataSetID) FROM DataSets WHERE Name = 'P'").toInt(); }

  std::filesystem::path files;
  // Owned here and lent to the wizard as a raw pointer. It is declared before the wizard so that
  // it is destroyed after it.
  std::unique_ptr<nv::TPassingSink> sink;
  std::unique_ptr<TCFDWizard> wizard;
};

TEST_F(PHDWizardTest, ConstructionShowsTheCreationChoiceAndHidesTheFileOptions) {
  EXPECT_EQ(wizard->windowTitle(), "Import PHD (PicoQuant) Data Wizard");
  EXPECT_EQ(wizard->HelpTopic, 6100);
  // Asks isHidden and not isVisible: before the window is shown no child is visible, so isVisible
  // could not tell a hidden control from the rest.
  for (const char* hidden : {"EditGroupName", "GroupNameLabel", "EditObservDate", "DateLabel",
                             "CurrentDateBtn", "FilesTypeGroupBox"})
    EXPECT_TRUE(W(hidden)->isHidden()) << hidden;
  EXPECT_FALSE(W("DSCreationTypeRadioGroup")->isHidden());
  EXPECT_FALSE(W("SingleFileCheckBox")->isHidden());
  EXPECT_FALSE(W("EditTimeStep")->isEnabled());
  wizard->SetWizardMode();
  wizard->show();
  // Jumps straight to the page for the picture, without passing the checks of the pages before it.
  wizard->MainPageControl->setCurrentIndex(TDBDSWizardForm::pgImportType);
  Screenshot(*wizard, "halyard_phdwizard_importtype.png");
}

// Four imports, of which the last three ask for one data set per sample curve. They show that the
// number of scatter curves decides the result: one is shared by all data sets, two with three
// samples abort the linking, and two with one sample are all linked to the single data set.
TEST_F(PHDWizardTest, FinishLinksTheImportedRowsAsTheCreationChoiceSays) {
  Write("s3.phd", nvtest::BuildPHD(Curves(3)));
  Write("c1.phd", nvtest::BuildPHD(Curves(1)));
  Write("c2.phd", nvtest::BuildPHD(Curves(2)));

  // One data set: four rows, four links, the time step of the files.
  ToFiles({"IsConvolution"});
  Add("SMainListBox", {"s3.phd"});
  Add("CMainListBox", {"c1.phd"});
  Finish();
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(Linked(Own()), QStringList({"s3.001|Sample|Not Polarized", "s3.002|Sample|Not Polarized",
                                        "s3.003|Sample|Not Polarized", "c1|Scatter|Not Polarized"}));
  // Compared with the float value widened to double, because the file holds a float; the double
  // literal 0.016 differs by more than the comparison allows.
  EXPECT_DOUBLE_EQ(Scalar("SELECT TimeStep FROM DataSets WHERE DataSetID = ?", {Own()}).toDouble(), 0.016f);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;  // nothing read as text on the Parameters page

  // One data set per sample curve: P, P.002, P.003 (named by their curve's number) with their curve and
  // the scatter, parameters copied.
  TearDown();
  SetUp();
  ToFiles({"IsConvolution"}, true, "ScaterAction0");
  Add("SMainListBox", {"s3.phd"});
  Add("CMainListBox", {"c1.phd"});
  // A parameter row needs a stored data set to point to. The event stands for the user entering
  // the parameters grid, after which the wizard must have an id, well before Finish.
  QFocusEvent focusIn(QEvent::FocusIn);
  Click("NextButton");
  Type("EditDimension", "2");
  QApplication::sendEvent(W<nv::TDBActiveGrid>("ParametersGrid")->Grid, &focusIn);
  ASSERT_NE(wizard->StoredDataSetID(), 0);
  Exec("INSERT INTO Parameters (DataSetID, Name, Value) VALUES (?, 'Temperature', '21')",
       {wizard->StoredDataSetID()});
  Finish();
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  const int first = Own();
  EXPECT_EQ(Linked(first), QStringList({"s3.001|Sample|Not Polarized", "c1|Scatter|Not Polarized"}));
  // The first data set keeps the plain name; numbering shows from the second curve on.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DataSets WHERE Name = 'P.001'").toInt(), 0);
  // The number is padded to three digits, so n = 2 gives P.002, which must hold curve s3.002 and
  // the shared scatter. The temperature was entered for the first data set only, so finding it
  // here proves the copy.
  for (int n = 2; n <= 3; ++n) {
    const QString name = QString("P.%1").arg(n, 3, 10, QChar('0'));
    const int id = Scalar("SELECT DataSetID FROM DataSets WHERE Name = ?", {name}).toInt();
    ASSERT_NE(id, 0) << name.toStdString();
    EXPECT_EQ(Linked(id), QStringList({QString("s3.%1|Sample|Not Polarized").arg(n, 3, 10, QChar('0')),
                                       "c1|Scatter|Not Polarized"}));
    EXPECT_EQ(
        Scalar("SELECT Value FROM Parameters WHERE DataSetID = ? AND Name = 'Temperature'", {id}).toString(),
        "21");
    EXPECT_EQ(Scalar("SELECT IsConvolution FROM DataSets WHERE DataSetID = ?", {id}).toInt(), 1);
  }

  // A scatter of two curves: the abort message and no link.
  TearDown();
  SetUp();
  // Counted before the import, so that links already in the database do not matter.
  const int links = Count("Relation");
  ToFiles({"IsConvolution"}, true, "ScaterAction0");
  Add("SMainListBox", {"s3.phd"});
  Add("CMainListBox", {"c2.phd"});
  Finish();
  // Unlike a refused file, this abort closes the wizard, and the warning tells the user to create
  // the data sets by hand.
  EXPECT_FALSE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->text,
            "Creation of DataSets was aborted. Wizard can not create several DataSets if a number of Scatter "
            "and/or "
            "Background data units were imported. Please create DataSets manually.");
  EXPECT_EQ(LastBox()->caption, "File Import Warning");
  EXPECT_EQ(Count("Relation"), links);

  // One sample curve per sample decay, a two-curve scatter: everything goes to the one data set.
  TearDown();
  SetUp();
  Write("s1.phd", nvtest::BuildPHD(Curves(1)));
  ToFiles({"IsConvolution"}, true, "ScaterAction0");
  Add("SMainListBox", {"s1.phd"});
  Add("CMainListBox", {"c2.phd"});
  Finish();
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(Linked(Own()), QStringList({"s1|Sample|Not Polarized", "c2.001|Scatter|Not Polarized",
                                        "c2.002|Scatter|Not Polarized"}));
}

// The background file has four curves that are summed into one row, b4.summed. A typed factor of 2
// must be stored as 2 / 4 = 0.5, while 0.25 must stay as typed.
TEST_F(PHDWizardTest, SummedBackgroundCorrectsTheBMFactors) {
  Write("s1.phd", nvtest::BuildPHD(Curves(1)));
  Write("b4.phd", nvtest::BuildPHD(Curves(4)));
  struct Case {
    const char* what;
    QString typed;
    double stored;
    bool singleAfterwards;
  };
  const Case cases[] = {
      {"factor 2 becomes 0.5", "2", 0.5, false},
      {"0.25 stays", "0.25", 0.25, false},
      {"summed, then single data set chosen", "2", 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ToFiles({"IsBackground"}, true, nullptr, "BGAction1", c.typed);
    // Goes back after the summing was chosen and switches to a single data set. The choice of
    // background action is then hidden, but the result must still be the summed row and the factor
    // 0.5.
    if (c.singleAfterwards) {
      wizard->BackClick();
      wizard->BackClick();
      ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgImportType);
      Click("DSCreateSingleRadio");
      Click("NextButton");
      ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgBackground);
      EXPECT_TRUE(W("BGActionRadioGroup")->isHidden());
      Click("NextButton");
    }
    Add("SMainListBox", {"s1.phd"});
    Add("BMainListBox", {"b4.phd"});
    Finish();
    ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
    EXPECT_EQ(Linked(Own()), QStringList({"s1|Sample|Not Polarized", "b4.summed|Background|Not Polarized"}));
    EXPECT_DOUBLE_EQ(Scalar("SELECT ParBMFactor FROM DataSets WHERE DataSetID = ?", {Own()}).toDouble(),
                     c.stored);
  }
}

// The Main lists give the parallel and the Add lists the perpendicular component. Links are
// expected in the order sample, scatter, background, with parallel first in each pair.
TEST_F(PHDWizardTest, PolarizedPairAndSingleFile) {
  for (const char* f : {"sp.phd", "ss.phd", "cp.phd", "cs.phd", "bp.phd", "bs.phd"})
    Write(f, nvtest::BuildPHD(Curves(1)));
  ToFiles({"IsPolarization", "IsConvolution", "IsBackground"});
  Add("SMainListBox", {"sp.phd"});
  Add("SAddListBox", {"ss.phd"});
  Add("CMainListBox", {"cp.phd"});
  Add("CAddListBox", {"cs.phd"});
  Add("BMainListBox", {"bp.phd"});
  Add("BAddListBox", {"bs.phd"});
  Finish();
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(Linked(Own()), QStringList({"sp|Sample|Parallel", "ss|Sample|Perpendicular",
                                        "cp|Scatter|Parallel", "cs|Scatter|Perpendicular",
                                        "bp|Background|Parallel", "bs|Background|Perpendicular"}));

  // One file holding every curve: each row linked as it is read, no type or polarization.
  TearDown();
  SetUp();
  Write("all.phd", nvtest::BuildPHD(Curves(3)));
  ToFiles({"IsConvolution"});
  Click("SingleFileCheckBox");
  Add("SMainListBox", {"all.phd"});
  Finish();
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  // Both fields after the name are empty: nothing in a single mixed file tells the kind of a
  // curve. The import still succeeds, and the warning comes with it.
  EXPECT_EQ(Linked(Own()), QStringList({"all.001||", "all.002||", "all.003||"}));
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(
      LastBox()->text,
      "The type and polarization of the imported data can not determined from the file. You have to set them "
      "manually in the Files grid.");
  EXPECT_EQ(LastBox()->caption, "File Import Warning");
}

// Every damaged kind the reader knows, listed after a good file: the box names
// the file and the reason, and the file is the one shown on the Files page.
TEST_F(PHDWizardTest, RefusedFilesKeepTheWizardOpenAndLinkNothing) {
  Write("s1.phd", nvtest::BuildPHD(Curves(1)));
  struct Case {
    std::string what, second, bytes, message;
  };
  std::vector<Case> cases = {
      {"other resolution", "other.phd", nvtest::BuildPHD(Curves(1, 0.008f)),
       "Can not create a valid DataSet. The resolution of imported files is different: the file "
       "'other.phd' has 0.008 ns a channel, the data set 0.016 ns."},
  };
  // The file name is handed to the builder because the expected message texts contain it; the file
  // written below must bear the same name.
  for (const nvtest::PHDDamage& d : nvtest::PHDDamages("damaged.phd"))
    cases.push_back({d.what, "damaged.phd", d.bytes, d.text});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Write(c.second, c.bytes);
    const int links = Count("Relation"), observations = Count("Observations"), dataSets = Count("DataSets");
    ToFiles({});
    // Added one by one to fix the order: the good file is row 0 and the refused one row 1. The
    // refusal thus comes after a file that could be read, and nothing of that one may remain
    // either.
    Add("SMainListBox", {"s1.phd"});
    Add("SMainListBox", {QString::fromStdString(c.second)});
    Finish();
    EXPECT_TRUE(wizard->isVisible());
    ASSERT_NE(LastBox(), nullptr);
    EXPECT_EQ(LastBox()->text, c.message);
    // Nothing of the Finish is kept; the refused file is shown on the Files page.
    EXPECT_EQ(Count("Relation"), links);
    EXPECT_EQ(Count("Observations"), observations);
    EXPECT_EQ(Count("DataSets"), dataSets);
    // Zero means that no data set is held as stored, so a corrected Finish starts anew.
    EXPECT_EQ(wizard->StoredDataSetID(), 0);
    EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
    EXPECT_EQ(W<QListWidget>("SMainListBox")->currentRow(), 1);
    EXPECT_EQ(W<QLineEdit>("EditName")->text(), "P");
  }

  // A listed file gone before Finish is named; the PHD importer never sees it.
  TearDown();
  SetUp();
  const int observations = Count("Observations");
  ToFiles({});
  Add("SMainListBox", {"s1.phd"});
  // Removed only after it was listed, so the list still names a file that is no longer on disk.
  std::filesystem::remove(files / "s1.phd");
  Finish();
  EXPECT_TRUE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_NE(LastBox()->text.find("s1.phd' cannot be opened"), std::string::npos) << LastBox()->text;
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  EXPECT_EQ(Count("Observations"), observations);
}

// The first session's import: a name typed, the rest chosen by mouse, the files
// added through "Add files..."; the new data sets keep the defaults of the table.
TEST_F(PHDWizardTest, ImportsTheQuenchingSeriesWithOnlyItsNameTyped) {
  nvtest::PHDContent decays = Curves(3, 0.02f), responses = Curves(3, 0.02f);
  Write("quenching.phd", nvtest::BuildPHD(decays));
  Write("response.phd", nvtest::BuildPHD(responses));
  const QString folder = QString::fromStdString(files.string());
  wizard->SetWizardMode();
  wizard->show();
  wizard->FormActivate();
  Click("NextButton");
  QTest::keyClicks(W("EditName"), "Quenching");
  Click("NextButton");
  Click("NextButton");
  Click("IsConvolution");
  Click("DSCreatePerSampleRadio");
  Click("NextButton");
  ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgDeconvolution);
  Click("ScaterAction2");  // averaged responses
  Click("NextButton");
  ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  QString shown;
  // The last argument receives the folder the dialog opened in, which is checked after each call.
  ASSERT_TRUE(nvtest::AddFilesThroughDialog(wizard.get(), "SMainListBox", folder, {"quenching.phd"}, &shown));
  EXPECT_EQ(shown, QDir::homePath());  // nothing used before: the home folder
  W<QTabWidget>("DataPageControl")->setCurrentIndex(1);
  ASSERT_TRUE(nvtest::AddFilesThroughDialog(wizard.get(), "CMainListBox", folder, {"response.phd"}, &shown));
  EXPECT_EQ(shown, QDir(folder).absolutePath());  // the folder used last
  EXPECT_EQ(wizard->Directory(), QDir(folder).absolutePath());
  Screenshot(*wizard, "halyard_phdwizard_files.png");
  Click("NextButton");
  ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgParameters) << (LastBox() ? LastBox()->text : "");
  Screenshot(*wizard, "halyard_phdwizard_parameters.png");
  // Nothing was typed on the Parameters page, so the values checked below, 3, 0 and 0, are the
  // defaults.
  Click("NextButton");
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  QSqlQuery q = M().CurrentDatabase->Run(
      "SELECT DataSetID, Name, Dimension, ParDarkNoise, ParTUBackground FROM DataSets WHERE Name LIKE "
      "'Quenching%' ORDER BY DataSetID");
  QStringList names, linkedDecays;
  while (q.next()) {
    names << q.value(1).toString();
    EXPECT_EQ(q.value(2).toInt(), 3);
    EXPECT_EQ(q.value(3).toDouble(), 0.0);
    EXPECT_EQ(q.value(4).toDouble(), 0.0);
    const QStringList linked = Linked(q.value(0).toInt());
    // Each data set has two links, its own decay and one response, although the response file
    // holds three curves.
    EXPECT_EQ(linked.size(), 2);
    // Keeps the part before the first bar: "quenching.001|Sample|Not Polarized" gives
    // "quenching.001".
    if (!linked.isEmpty()) linkedDecays << linked.front().section('|', 0, 0);
  }
  // Each data set's number is that of its decay.
  EXPECT_EQ(names, QStringList({"Quenching", "Quenching.002", "Quenching.003"}));
  EXPECT_EQ(linkedDecays, QStringList({"quenching.001", "quenching.002", "quenching.003"}));
}

// A refused Finish keeps the PHD wizard open on the entry; the time step comes
// from the files and is not the user's to type.
TEST_F(PHDWizardTest, RefusedFinishNamesTheField) {
  Write("s1.phd", nvtest::BuildPHD(Curves(1)));
  ToFiles({});
  Add("SMainListBox", {"s1.phd"});
  Click("NextButton");
  ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgParameters) << (LastBox() ? LastBox()->text : "");
  // Joins the three row counts into one string, so one comparison shows whether a refused Finish
  // stored anything.
  const auto counts = [this] {
    return QString("%1/%2/%3").arg(Count("DataSets")).arg(Count("Observations")).arg(Count("Relation"));
  };
  nvtest::ExpectFinishRefusals(
      wizard.get(), host, nvtest::ParameterRefusals(false), [this] { return wizard->ActivePage(); },
      TDBDSWizardForm::pgParameters, counts);
  // The same wizard must now finish, which shows that the refusals left it usable.
  Click("NextButton");
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(Linked(Own()), QStringList({"s1|Sample|Not Polarized"}));
}

TEST_F(PHDWizardTest, LinksExactlyTheRowsItWrote) {
  Write("s1.phd", nvtest::BuildPHD(Curves(1)));
  Write("c1.phd", nvtest::BuildPHD(Curves(1)));
  // The file view sorted against the id order, and another writer adding a row mid-import.
  sink = std::make_unique<IntrudingSink>(M());
  // The wizard made by SetUp was given no sink, so it is replaced by one that writes through the
  // intruding sink.
  wizard = std::make_unique<TCFDWizard>(M(), nullptr, sink.get());
  M().ObservationsTable->SetSortOrder({"FileName"}, true, false);
  ToFiles({"IsConvolution"});
  Add("SMainListBox", {"s1.phd"});
  Add("CMainListBox", {"c1.phd"});
  Finish();
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  // Without this check the test could pass although no foreign row was ever added.
  EXPECT_TRUE(static_cast<IntrudingSink*>(sink.get())->intruded);
  EXPECT_EQ(Linked(Own()), QStringList({"s1|Sample|Not Polarized", "c1|Scatter|Not Polarized"}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Relation r JOIN Observations o ON o.ObservationID = r.ObservationID "
                   "WHERE o.FileName = 'other'")
                .toInt(),
            0);
  // The wizard has the raw pointer of the sink, so it must be gone before the sink is released.
  TearDown();
  sink.reset();
}

}  // namespace
