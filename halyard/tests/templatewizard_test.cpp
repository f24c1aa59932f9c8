/*
 * Runs the template editor and the import wizard, both the same form, against a test database and
 * checks the texts, message boxes and stored rows that come out. The first fixture stores a
 * template, makes it current and shows the form on it; the second builds on that with a folder of
 * curve files, a scripted stored-file dialog and the registry key of the import options. An import
 * test opens the form in a mode, walks the pages with Next, selects files, fills in the parameters
 * and finishes, then compares row counts with those taken before. Answers to message boxes have to
 * be queued in host.answers before the click that asks, and LastBox gives the box shown last.
 */
#include "halyard/templatewizard.h"
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include "dbcomponents/brillstringgrid.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/tests/support/wizardsupport.h"
#include "platform/dataset.h"
#include "platform/registry.h"

namespace {
using nv::halyard::TTemplateDBWizardForm;

// Shows the form over one stored template of two items. The form works on the tables of M(), so it
// is destroyed in TearDown, before the fixture's own members go.
class TemplateEditorTest : public nvtest::MeasurementsFixture {
 public:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    // In a template text '>' parts an item from its polarization and '#' ends the item, so this
    // one holds two items.
    Exec(
        "INSERT INTO DefTemplates (Name, Template) VALUES ('Two', 'Sample>Parallel#Scatter>Perpendicular#')");
    // The row went in by SQL, past the open table, so the table is read again before First makes a
    // record current. The form built next fills its grid from that record.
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
  // A control of the form itself (the grids' own dialogs hold names of their own).
  template <class W = QWidget>
  W* Control(const char* name) {
    for (W* w : form->findChildren<W*>(QString::fromLatin1(name)))
      if (w->window() == form.get()) return w;
    // ADD_FAILURE can stand in a function that returns a value, where the ASSERT macros can't. It
    // doesn't stop the test: the caller gets the null.
    ADD_FAILURE() << name;
    return nullptr;
  }
  QPushButton* Button(const char* name) { return Control<QPushButton>(name); }
  std::unique_ptr<TTemplateDBWizardForm> form;
};

TEST_F(TemplateEditorTest, GridFromStoredTextAndCharacteristics) {
  // Row 0 is the heading, so two items make three rows. Cells takes the column first, then the
  // row.
  ASSERT_EQ(Grid()->RowCount(), 3);
  EXPECT_EQ(Grid()->Cells(0, 1), "Sample");
  EXPECT_EQ(Grid()->Cells(1, 2), "Perpendicular");
  // The flags follow from the items: Scatter makes the template convolved, and Parallel with
  // Perpendicular makes it polarized. There is no Background or Reference item, so the other two
  // stay off.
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
  // Empty text still leaves one blank row, which is written back as ">#". A missing last '#' is
  // added, and a part without '>' is taken as the polarization of an item with no name:
  // "Parallel#" returns as ">Parallel#".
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
    // The text written once must be a fixed point: read in again, it gives the same text, even for
    // the blank row.
    const QString back = form->TextFromGrid();
    form->GridFromText(back);
    EXPECT_EQ(form->TextFromGrid(), back);
  }
}

TEST_F(TemplateEditorTest, EditedGridIsPostedAndEmptyValuesRefused) {
  // Second row without polarization: the post is refused with the box.
  Grid()->SetRow(2);
  // Row 2 is the Scatter item. Add puts the blank row in its place and pushes Scatter down to row
  // 3, which is why the cells set below are in row 2 and Background ends up in the middle of the
  // stored text.
  QTest::mouseClick(Button("AddBtn"), Qt::LeftButton);
  // Adding a row is enough to put the table in edit state, before any cell has a value.
  EXPECT_EQ(T()->State(), nv::TDataSetState::Edit);
  EXPECT_TRUE(form->Modified());
  Grid()->SetCells(0, 2, QStringLiteral("Background"));
  // Row 2 now has its item but no polarization; half a row counts as an empty value too, and the
  // table isn't posted.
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
  // The first click takes one of the two items away, and the button stays enabled because the row
  // left still has values.
  QTest::mouseClick(Button("DeleteBtn"), Qt::LeftButton);
  EXPECT_EQ(form->ItemCount(), 1);
  EXPECT_TRUE(Button("DeleteBtn")->isEnabled());
  // The last row is cleared, not removed: the count stays at 1 and the cells become empty. With
  // just a blank row left there is nothing more to delete, so the button goes off.
  QTest::mouseClick(Button("DeleteBtn"), Qt::LeftButton);
  EXPECT_EQ(form->ItemCount(), 1);
  EXPECT_EQ(Grid()->Cells(0, 1), "");
  EXPECT_FALSE(Button("DeleteBtn")->isEnabled());
  QTest::mouseClick(Button("AddBtn"), Qt::LeftButton);
  EXPECT_TRUE(Button("DeleteBtn")->isEnabled());
  QTest::mouseClick(Button("DeleteBtn"), Qt::LeftButton);
  // A single blank row is the one case where empty values are accepted. It is stored as an empty
  // text, not as the ">#" that TextFromGrid gives for it.
  EXPECT_TRUE(form->PostTemplate());
  EXPECT_EQ(Stored(), "");
  EXPECT_EQ(form->ItemCount(), 1);
}

TEST_F(TemplateEditorTest, DropDownOffersOnlyListedValuesAndHelpTopic) {
  // Starts as edNormal, so the check below proves that the handler changed it. The handler is
  // called directly, without opening a cell editor.
  nv::TBrillStringGrid::TEditorKind kind = nv::TBrillStringGrid::edNormal;
  QStringList items;
  Grid()->OnGetEditorType(Grid(), 0, 1, kind, items);
  EXPECT_EQ(kind, nv::TBrillStringGrid::edComboList);
  EXPECT_EQ(items, QStringList({"Sample", "Scatter", "Reference", "Background"}));
  // Column 1 offers polarizations, and its list replaces the items left from column 0 instead of
  // adding to them.
  Grid()->OnGetEditorType(Grid(), 1, 1, kind, items);
  EXPECT_EQ(items, QStringList({"Parallel", "Perpendicular", "Not Polarized"}));
  EXPECT_EQ(form->HelpTopic(), 3902);
  // The same form serves as editor and as wizard; the help topic changes with the window title,
  // from 3902 to 6000.
  form->setWindowTitle(QStringLiteral("Import by Template Wizard"));
  EXPECT_EQ(form->HelpTopic(), 6000);
}

}  // namespace

namespace {

using Mode = TTemplateDBWizardForm::TMode;
using nvtest::ScriptedFileDialog;
using nvtest::TwoColumn;

// The wizard and add-files modes over test-written curve files. The current
// template is "Sample>Parallel#Scatter>Perpendicular#"; "Bg" is a
// background-only one.
class TemplateImportTest : public TemplateEditorTest {
 public:
  void SetUp() override {
    // The tests below read and write the import options under this key, so it is there before the
    // base SetUp builds the form.
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::halyard::ImportOptionsKey);
    TemplateEditorTest::SetUp();
    // "Bg" comes after "Two" in the table: First keeps "Two" current for most tests, and Last or
    // Locate picks "Bg".
    Exec("INSERT INTO DefTemplates (Name, Template) VALUES ('Bg', 'Background>Not Polarized#')");
    T()->Refresh();
    T()->First();
    // The base SetUp has shown the form as an editor. It is hidden so that Open can set the mode
    // before showing it.
    form->hide();
    files = dir.path() / "files";
    std::filesystem::create_directories(files);
    auto scripted = std::make_unique<ScriptedFileDialog>();
    // The form takes ownership on the next line. This plain pointer stays good for scripting
    // answers just as long as the form lives.
    fileDialog = scripted.get();
    form->SetFileNameDialog(std::move(scripted));
  }
  void TearDown() override {
    // A test that stopped at an ASSERT can leave the wizard open, and reject then asks whether to
    // exit. OK goes to the front of the queue so that answers the test didn't use up can't be
    // taken first.
    if (form->isVisible()) {
      host.answers.push_front(nv::mrOk);
      form->reject();
    }
    TemplateEditorTest::TearDown();
  }
  // The file is opened without the Text flag, so line ends are written as given. It is closed when
  // f goes out of scope, before the wizard reads it.
  void Write(const std::string& name, const std::string& text) {
    QFile f(QString::fromStdString((files / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  // The mode is set before the form is shown, and the activation is called by hand so as not to
  // depend on the window system. The folder comes last, so that the test's own files are the ones
  // listed.
  void Open(Mode mode) {
    form->PrepareMode(mode);
    form->show();
    form->FormActivate();
    form->SetDirectory(QString::fromStdString(files.string()));
  }
  void Next() { Button("NextButton")->click(); }
  // Backspace clears the selected text even when the new text is empty or the entry refuses its
  // letters. Focus then moves to NextButton, so a test that later finds it in the entry knows that
  // the form put it there.
  void Type(const char* name, const QString& text) {
    auto* e = Control<QLineEdit>(name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
    Button("NextButton")->setFocus();
  }
  // Sets the folder again, then sets or clears each item, so an earlier selection doesn't linger.
  // A name that isn't in the list is passed over without a failure; the page check or a count
  // shows it later.
  void Select(const QStringList& names) {
    form->SetDirectory(QString::fromStdString(files.string()));
    auto* list = Control<QListWidget>("FilesListBox");
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(names.contains(list->item(i)->text()));
  }
  // The wizard from its start to the Files page; the pages shown on the way.
  std::vector<int> WalkToFiles(const QString& name) {
    std::vector<int> shown;
    Open(Mode::Wizard);
    // The limit of ten steps ends the walk when a page refuses Next; without it the loop would
    // never leave that page. The refused page then shows up as a repeated number in the result.
    for (int step = 0; step < 10 && form->ActivePage() != TTemplateDBWizardForm::pgFiles; ++step) {
      if (form->ActivePage() == TTemplateDBWizardForm::pgDestinctions) Type("EditName", name);
      if (form->ActivePage() == TTemplateDBWizardForm::pgGFactors) {
        Type("EditGFactor", "1");
        Type("EditGFactorScat", "1");
      }
      // Which of the factor pages comes up depends on the template, so each is filled in when it
      // is met and not at a fixed step.
      if (form->ActivePage() == TTemplateDBWizardForm::pgBackground) Type("BParFactorEdit", "1");
      Next();
      // Recorded after Next, so the page the wizard starts on isn't in the list.
      shown.push_back(form->ActivePage());
    }
    return shown;
  }
  // From the Files page to the Parameters page with the numbers a data set needs.
  void ToParameters(const QStringList& names) {
    Select(names);
    Next();
    // A failed ASSERT leaves this helper but not the test that called it, so the text of the last
    // box is printed here, where the cause is known.
    ASSERT_EQ(form->ActivePage(), TTemplateDBWizardForm::pgParameters) << (LastBox() ? LastBox()->text : "");
    // The time step isn't typed: the wizard reads it from the first selected file.
    Type("EditDimension", "2");
    Type("EditParDarkNoise", "0");
    Type("EditParTUBackground", "0");
  }
  // The highest ID is taken for the newest data set, which holds only after a Finish that stored
  // one.
  int NewID() { return Scalar("SELECT MAX(DataSetID) FROM DataSets").toInt(); }
  // Gives the flags in the order background, polarization, convolution, reference; "0 1 1 0" is
  // polarized and convolved. A column name can't be a bound value, so it is put into the SQL text,
  // while the ID is bound.
  QString Flags(int dataSetID) {
    QStringList flags;
    for (const char* f : {"IsBackground", "IsPolarization", "IsConvolution", "IsReference"})
      flags << QString::number(
          Scalar(QStringLiteral("SELECT %1 FROM DataSets WHERE DataSetID = ?").arg(QLatin1String(f)),
                 {dataSetID})
              .toInt());
    return flags.join(QLatin1Char(' '));
  }

  std::filesystem::path files;
  ScriptedFileDialog* fileDialog = nullptr;
};

TEST_F(TemplateImportTest, WizardImportsOneFilePerItemIntoANewDataSet) {
  Write("a.txt", TwoColumn(5));
  Write("b.txt", TwoColumn(5, 10));
  const int observations = Count("Observations");
  // Convolved and polarized: Deconvolution and G-Factors are shown, Background is skipped.
  EXPECT_EQ(WalkToFiles("ByTemplate"), std::vector<int>({1, 2, 3, 4, 5, 7}));
  EXPECT_EQ(Control<QLabel>("DBText1")->text(), "Two");
  EXPECT_TRUE(Control<QRadioButton>("TwoColumnFilesTypeRadioButton")->isChecked());
  Select({"a.txt", "b.txt"});
  EXPECT_EQ(Control<QLabel>("SelFilesCount")->text(), "2");
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  form->grab().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "halyard_template_files.png").string()));
  ToParameters({"a.txt", "b.txt"});
  EXPECT_EQ(Button("NextButton")->text(), "Finish");
  EXPECT_EQ(Control<QLineEdit>("EditTimeStep")->text(), "0.05");  // read from the first file
  Next();
  ASSERT_FALSE(form->isVisible()) << (LastBox() ? LastBox()->text : "");
  const int id = NewID();
  EXPECT_EQ(Scalar("SELECT Name FROM DataSets WHERE DataSetID = ?", {id}).toString(), "ByTemplate");
  // Files are matched to items by position: the first selected file becomes the first item, the
  // second the next one.
  EXPECT_EQ(Linked(id), QStringList({"a|Sample|Parallel", "b|Scatter|Perpendicular"}));
  EXPECT_EQ(Flags(id), "0 1 1 0");
  EXPECT_EQ(Count("Observations"), observations + 2);
  // The label line isn't a channel: five rows of numbers give five channels.
  EXPECT_EQ(Scalar("SELECT NumChannels FROM Observations WHERE FileName = 'b'").toInt(), 5);
  // Neither name was stored before, so the stored-file question must not come up.
  EXPECT_TRUE(fileDialog->asked.isEmpty());
  // OK remembers the options.
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::halyard::ImportOptionsKey, "DataType", ""), "1");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::halyard::ImportOptionsKey, "ImportDataPath", ""),
            QDir(QString::fromStdString(files.string())).absolutePath());
}

TEST_F(TemplateImportTest, StoredFilesSkippedForAllAreLinkedWithoutAskingAgain) {
  // The fixture stores "s_par" as a Sample and "sc_perp" as a Scatter file.
  Write("s_par.txt", TwoColumn(5));
  Write("sc_perp.txt", TwoColumn(5));
  const int observations = Count("Observations");
  WalkToFiles("Linked");
  ToParameters({"s_par.txt", "sc_perp.txt"});
  // One answer for two stored files, with "do it for all" set. If the wizard asked again, the
  // empty script would answer Cancel and the second name would be recorded in asked.
  fileDialog->answers = {{ScriptedFileDialog::SkipImport, {}, true}};
  Next();
  ASSERT_FALSE(form->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(fileDialog->asked, QStringList({"s_par"}));
  // Skipping the import adds no observation, yet the new data set is linked to the two stored
  // ones.
  EXPECT_EQ(Count("Observations"), observations);
  EXPECT_EQ(Linked(NewID()), QStringList({"s_par|Sample|Parallel", "sc_perp|Scatter|Perpendicular"}));
}

TEST_F(TemplateImportTest, FilesPageWantsOneFilePerItem) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) Write(name, TwoColumn(4));
  WalkToFiles("Three");
  Select({"a.txt", "b.txt", "c.txt"});
  // Three files against the two items of the template: Next is refused and the list gets the focus
  // for a new choice.
  Next();
  EXPECT_EQ(form->ActivePage(), TTemplateDBWizardForm::pgFiles);
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->text, "Number of selected files don't correspond number items in template");
  EXPECT_EQ(form->focusWidget(), Control<QWidget>("FilesListBox"));
}

TEST_F(TemplateImportTest, FileErrorAtFinishLeavesNothingOfItAndRetrySucceeds) {
  Write("a.txt", TwoColumn(4));
  Write("b.txt", TwoColumn(4));
  const int observations = Count("Observations"), links = Count("Relation"), dataSets = Count("DataSets");
  WalkToFiles("Retry");
  ToParameters({"a.txt", "b.txt"});
  // Moved away after the Files page has accepted it, so the error comes up only when Finish reads
  // the file.
  std::filesystem::rename(files / "b.txt", files / "b.bak");
  Next();
  ASSERT_TRUE(form->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_NE(LastBox()->text.find("b.txt' cannot be opened"), std::string::npos) << LastBox()->text;
  EXPECT_EQ(form->ActivePage(), TTemplateDBWizardForm::pgFiles);
  // a.txt is still readable and belongs to the first item, so unchanged counts mean that the good
  // file isn't kept either.
  EXPECT_EQ(Count("Observations"), observations);
  EXPECT_EQ(Count("Relation"), links);
  EXPECT_EQ(Count("DataSets"), dataSets);  // nothing of the Finish is kept
  Select({"a.txt", "b.txt"});
  std::filesystem::rename(files / "b.bak", files / "b.txt");
  // The folder is listed afresh now that b.txt is back; the selection just before could find a.txt
  // alone.
  Select({"a.txt", "b.txt"});
  while (form->ActivePage() != TTemplateDBWizardForm::pgParameters && form->isVisible()) Next();
  // The loop stops at Parameters, so this Next is the Finish. The numbers aren't typed again: the
  // wizard has kept those from the first try.
  Next();
  ASSERT_FALSE(form->isVisible()) << LastBox()->text;
  EXPECT_EQ(Linked(NewID()), QStringList({"a|Sample|Parallel", "b|Scatter|Perpendicular"}));
  EXPECT_EQ(Count("DataSets"), dataSets + 1);
}

TEST_F(TemplateImportTest, AddFilesSwitchesFlagsOnAndRefusesDamagedFileWhole) {
  Write("bg.txt", TwoColumn(8));
  Write("bad.txt", "Time Counts\n0 1\n0.05 2\n0.1 none\n");
  ASSERT_TRUE(GoTo(nvtest::kSample1));  // polarized, convolved
  T()->Last();                          // "Bg"
  const int observations = Count("Observations"), links = Count("Relation");

  // Cancel, confirmed, leaves the stored data set as it was.
  Open(Mode::AddFiles);
  // Cancel asks for confirmation in this mode as well, so an OK has to be waiting before the
  // click.
  host.answers = {nv::mrOk};
  Button("ExitButton")->click();
  ASSERT_FALSE(form->isVisible());
  EXPECT_EQ(M().DataSets->State(), nv::TDataSetState::Browse);
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kSample1);

  // A damaged file: the reader's message, the form stays, nothing is added.
  Open(Mode::AddFiles);
  EXPECT_EQ(form->ActivePage(), TTemplateDBWizardForm::pgFiles);
  EXPECT_EQ(Button("NextButton")->text(), "OK");
  EXPECT_EQ(Button("ExitButton")->text(), "Cancel");
  EXPECT_TRUE(Button("BackButton")->isHidden());
  Select({"bad.txt"});
  Next();
  ASSERT_TRUE(form->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_NE(LastBox()->text.find("Line 4"), std::string::npos) << LastBox()->text;
  EXPECT_EQ(Count("Observations"), observations);
  EXPECT_EQ(Count("Relation"), links);

  // A background-only template adds its flag and leaves polarization and convolution on.
  Select({"bg.txt"});
  Next();
  ASSERT_FALSE(form->isVisible()) << (LastBox() ? LastBox()->text : "");
  // Drops the box of the damaged file, so that the check after Post sees new messages alone.
  host.boxes.clear();
  // The form leaves the changed data set for its caller to post, so the test does that before it
  // reads the flags.
  M().DataSets->Post();
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
  EXPECT_EQ(Flags(nvtest::kSample1), "1 1 1 0");
  EXPECT_TRUE(Linked(nvtest::kSample1).contains("bg|Background|Not Polarized"));
  EXPECT_EQ(Count("Observations"), observations + 1);
}

TEST_F(TemplateImportTest, RememberedFileTypeAndExitWritesNothing) {
  const QString key = nv::halyard::ImportOptionsKey;
  // "0" selects the uniform type, the one case where the labels box is disabled. Both "1" and "2"
  // come back as the two-column type.
  const struct {
    const char* value;
    const char* checked;
  } cases[] = {{"0", "UniformFilesTypeRadioButton"},
               {"1", "TwoColumnFilesTypeRadioButton"},
               {"2", "TwoColumnFilesTypeRadioButton"}};
  const int dataSets = Count("DataSets");
  for (const auto& c : cases) {
    nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "DataType", c.value);
    Open(Mode::Wizard);
    EXPECT_TRUE(Control<QRadioButton>(c.checked)->isChecked()) << c.value;
    EXPECT_EQ(Control<QCheckBox>("LabelsCheckBox")->isEnabled(), QByteArray(c.value) != "0");
    // Exit asks; Cancel keeps the wizard, OK leaves without the new row or any option.
    Control<QRadioButton>("InvertedFilesTypeRadioButton")->click();
    // The same form is opened and left once per case, so an exit must also leave it fit to be
    // opened again.
    host.answers = {nv::mrCancel};
    Button("ExitButton")->click();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(LastBox()->text, "Are you sure you want to exit wizard?");
    host.answers = {nv::mrOk};
    Button("ExitButton")->click();
    EXPECT_FALSE(form->isVisible());
    // The file type was changed by the click above, so finding the old value proves that an exit
    // doesn't write options. ImportDirection must not even have been created.
    EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "DataType", ""), c.value);
    EXPECT_FALSE(nv::RegValueExists(nv::TRegRoot::CurrentUser, key, "ImportDirection"));
    EXPECT_EQ(Count("DataSets"), dataSets);
    EXPECT_EQ(M().DataSets->State(), nv::TDataSetState::Browse);
  }
}

TEST_F(TemplateImportTest, PageChecksRefuseWithTheirMessages) {
  Exec(
      "INSERT INTO DefTemplates (Name, Template) VALUES ('Plain', 'Sample>Not Polarized#'), "
      "('Ref', 'Reference>Not Polarized#Sample>Not Polarized#')");
  T()->Refresh();
  using P = TTemplateDBWizardForm;
  // A case without setup checks the page as it opened. An empty message means that the page must
  // pass, and focus is then not looked at: a reference life time of 0 passes while -1 is refused.
  const struct {
    const char* what;
    const char* templateName;  // made current before the check
    std::function<void(TemplateImportTest&)> setup;
    int page;
    const char* message;  // "" when the page passes
    const char* focus;
  } cases[] = {
      {"no name", "Two", nullptr, P::pgDestinctions, "You must type Name of Data Set", "EditName"},
      {"multi excitation with polarization", "Two",
       [](TemplateImportTest& t) { t.Control<QCheckBox>("IsMultiExcitationCheckBox")->click(); },
       P::pgTemplate, "Multi Excitation data with Polarization can not be used together.",
       "IsMultiExcitationCheckBox"},
      {"multi excitation without convolution", "Plain",
       [](TemplateImportTest& t) { t.Control<QCheckBox>("IsMultiExcitationCheckBox")->click(); },
       P::pgTemplate, "Multi Excitation data must contain Convolution.", "IsMultiExcitationCheckBox"},
      {"reference life time missing", "Ref", nullptr, P::pgDeconvolution,
       "Field 'Reference Life Time' is required: it must be a number of 0 or more.", "RefLifeTimeEdit"},
      {"reference life time below zero", "Ref",
       [](TemplateImportTest& t) { t.Type("RefLifeTimeEdit", "-1"); }, P::pgDeconvolution,
       "Field 'Reference Life Time' must be a number of 0 or more.", "RefLifeTimeEdit"},
      {"reference life time zero", "Ref", [](TemplateImportTest& t) { t.Type("RefLifeTimeEdit", "0"); },
       P::pgDeconvolution, "", nullptr},
      {"G factor below zero", "Two", [](TemplateImportTest& t) { t.Type("EditGFactor", "-0.5"); },
       P::pgGFactors, "Field 'Sample G-Factor' must be a number of 0 or more.", "EditGFactor"},
      {"BM factor below zero", "Bg", [](TemplateImportTest& t) { t.Type("BParFactorEdit", "-1"); },
       P::pgBackground, "Field 'Total BM factor' must be a number of 0 or more.", "BParFactorEdit"},
      {"time step zero", "Two", [](TemplateImportTest& t) { t.Type("EditTimeStep", "0"); }, P::pgParameters,
       "Field 'Time Step (ns)' must be a number more than 0.", "EditTimeStep"},
      {"start channel below zero", "Two",
       [](TemplateImportTest& t) {
         // With a good time step in place, the refusal has to come from the channel.
         t.Type("EditTimeStep", "0.1");
         t.Type("EditStartChannel", "-1");
       },
       P::pgParameters, "Field 'Start channel' must be a whole number from 0 to 32767.", "EditStartChannel"},
      {"dark noise below zero", "Two",
       [](TemplateImportTest& t) {
         t.Type("EditTimeStep", "0.1");
         // "Two" is polarized, so the refusal names 'Par. Dark Noise'; for a template that isn't,
         // such as "Bg", the same entry is called 'Total Dark Noise'.
         t.Type("EditParDarkNoise", "-1");
         t.Type("EditParTUBackground", "0");
       },
       P::pgParameters, "Field 'Par. Dark Noise' must be a number of 0 or more.", "EditParDarkNoise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(T()->Locate("Name", c.templateName));
    Open(Mode::Wizard);
    // The characteristics of the template, as its page check sets them.
    ASSERT_TRUE(form->CheckPage(P::pgTemplate));
    if (c.setup) c.setup(*this);
    // Cleared after the setup, so the box read below comes from the page check itself.
    host.boxes.clear();
    EXPECT_EQ(form->CheckPage(c.page), *c.message == 0);
    if (*c.message == 0) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_NE(LastBox(), nullptr);
      EXPECT_EQ(LastBox()->text, c.message);
      // The pages weren't walked through: the check is called directly, and a refusal has to turn
      // the wizard to the page and focus the entry by itself.
      EXPECT_EQ(form->ActivePage(), c.page);
      EXPECT_EQ(form->focusWidget(), Control<QWidget>(c.focus));
    }
    host.answers = {nv::mrOk};
    // Closes the wizard through the exit question, so the next case starts from a fresh Open with
    // its own template.
    form->reject();
    ASSERT_FALSE(form->isVisible());
  }
}

// A damaged file at Finish: named with its line, nothing of the Finish is
// stored, and the wizard stays with what was typed.
TEST_F(TemplateImportTest, DamagedFileAtFinishStoresNothing) {
  Write("a.txt", TwoColumn(4));
  Write("b.txt", "Time Counts\n0 1\n0.05 2\n0.1 none\n");
  const int observations = Count("Observations"), links = Count("Relation"), dataSets = Count("DataSets");
  WalkToFiles("Damaged");
  ToParameters({"a.txt", "b.txt"});
  Next();
  EXPECT_TRUE(form->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  // The message names the damaged file, although a.txt was selected along with it and stands
  // first.
  EXPECT_NE(LastBox()->text.find("The file 'b.txt' cannot be imported: Line 4"), std::string::npos)
      << LastBox()->text;
  EXPECT_EQ(form->ActivePage(), TTemplateDBWizardForm::pgFiles);
  EXPECT_EQ(Count("Observations"), observations);
  EXPECT_EQ(Count("Relation"), links);
  EXPECT_EQ(Count("DataSets"), dataSets);
  EXPECT_EQ(Control<QLineEdit>("EditName")->text(), "Damaged");
}

// Finish with one bad entry at a time stays on it and stores nothing.
TEST_F(TemplateImportTest, RefusedFinishNamesTheField) {
  Write("bg.txt", TwoColumn(4));
  // "Bg" has one item, so one file is enough for the Files page.
  ASSERT_TRUE(T()->Locate("Name", "Bg"));
  WalkToFiles("Entries");
  Select({"bg.txt"});
  Next();
  ASSERT_EQ(form->ActivePage(), TTemplateDBWizardForm::pgParameters) << (LastBox() ? LastBox()->text : "");
  // Joins the three counts into one text such as "4/6/8", so a single comparison notices a new row
  // in any of the tables.
  const auto counts = [this] {
    return QString("%1/%2/%3").arg(Count("DataSets")).arg(Count("Observations")).arg(Count("Relation"));
  };
  // With the time step included there are 17 cases: three for Dimension, four for each of the
  // other three required entries and two for the channels. After each one the entry gets back the
  // text it had.
  nvtest::ExpectFinishRefusals(
      form.get(), host, nvtest::ParameterRefusals(true), [this] { return form->ActivePage(); },
      TTemplateDBWizardForm::pgParameters, counts);
  // The entries hold their first texts again, so the same Finish now goes through. This shows that
  // the refusals left no damage behind.
  Next();
  ASSERT_FALSE(form->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(Linked(NewID()), QStringList({"bg|Background|Not Polarized"}));
}

}  // namespace
