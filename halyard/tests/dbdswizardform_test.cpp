/*
 * Walks the data set import wizard the way a user does, by clicks, typed keys and dropped files,
 * and then checks the message boxes, the page and focus, and the rows in the database. The fixture
 * gives a test a fresh wizard on the measurements database, a folder for text files and a scripted
 * dialog that answers for files already stored. Most tests write files, go to the Files page with
 * ToFiles, fill the lists with Add and end with Finish. Table tests call TearDown and SetUp
 * between cases, so both have to work repeatedly within one test. A refused Finish is judged by
 * unchanged row counts, and a successful one by the linked files and data set names.
 */
#include "halyard/dbdswizardform.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <deque>
#include <filesystem>
#include <functional>

#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/tests/support/wizardsupport.h"
#include "dbcomponents/dbactivegrid.h"
#include "platform/registry.h"
#include "readers/filedataloader.h"
#include "syslib/numtext.h"

// Test failures print lists and strings through these two. They stay outside the unnamed namespace
// because GoogleTest finds PrintTo by the namespace of the argument's type, and the Qt types live
// in the global one.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(", ").toStdString(); }
inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }

namespace {

using nv::halyard::TDBDSWizardForm;
using nv::halyard::TStoredFileDialog;

// Creates the folder first, since QPixmap::save does not create missing folders.
void Screenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  widget.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

using nvtest::ScriptedFileDialog;
using nvtest::TwoColumn;

// Rows of a label line and `columns` numbers each (row r, column c holds 100*c + r).
std::string Columns(int rows, int columns, bool labels = true) {
  std::string text = labels ? "labels\n" : "";
  for (int r = 0; r < rows; ++r) {
    // Numbers are parted by a space and the last one ends the line: with four columns, row 1 reads
    // "1 101 201 301".
    for (int c = 0; c < columns; ++c) text += std::to_string(100 * c + r) + (c + 1 < columns ? " " : "\n");
  }
  return text;
}

// Adds the wizard, its file folder and the user's actions to the measurements fixture. The helpers
// that use ASSERT macros only return from themselves on a failure, so the test that called them
// carries on.
class WizardTest : public nvtest::MeasurementsFixture {
 public:
  // The case tables check the linked files from outside the fixture.
  using MeasurementsFixture::Linked;

  // The base fixture comes first, since the folder and the measurements module handed to the
  // wizard are taken from it.
  void SetUp() override {
    MeasurementsFixture::SetUp();
    files = dir.path() / "files";
    std::filesystem::create_directories(files);
    wizard = std::make_unique<TDBDSWizardForm>(M());
    auto scripted = std::make_unique<ScriptedFileDialog>();
    // The plain pointer is taken before the move, because the unique_ptr is empty afterwards and
    // the wizard owns the dialog.
    fileDialog = scripted.get();
    wizard->SetFileNameDialog(std::move(scripted));
  }
  // Closes a wizard that a test left open, for instance after a failed assertion, so that the next
  // case can begin.
  void TearDown() override {
    if (wizard && wizard->isVisible()) {
      // Leaving the wizard asks for confirmation. The answer goes to the front so that it is used
      // before answers the test left over.
      host.answers.push_front(nv::mrOk);
      wizard->reject();
    }
    wizard.reset();
    // The number format is global, and a test that fails while it is set to a comma would
    // otherwise pass it on to later tests.
    nv::FormatSettings = nv::TFormatSettings();
  }

  // Writes the bytes as given, with no line end translation, and replaces a file of the same name.
  void Write(const std::string& name, const std::string& text) {
    QFile f(QString::fromStdString((files / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  // Shows the wizard and runs its activation directly, so that the test does not wait for the
  // window system. The folder is set last, so that the file list shows the test's files whatever
  // the activation chose.
  void Open() {
    wizard->SetWizardMode();
    wizard->show();
    wizard->FormActivate();
    wizard->SetDirectory(QString::fromStdString(files.string()));
  }
  template <class T = QWidget>
  T* W(const char* name) {
    // A wrong name or a widget of another type is recorded as a failure and still returns null, so
    // a caller has to pass a name that exists.
    T* w = wizard->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // On a check box this toggles, so the result depends on its state before. Qt ignores a click on
  // a disabled button.
  void Click(const char* name) { W<QAbstractButton>(name)->click(); }
  void Next() { Click("NextButton"); }
  void Back() { Click("BackButton"); }
  // Enters text by keystrokes, as a user would. The old text is deleted separately because typing
  // an empty string sends no key and would leave it in place.
  void Type(const char* name, const QString& text) {
    auto* e = W<QLineEdit>(name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
    // Takes the focus away from the edit, so that whatever the wizard does when an entry is left
    // has happened before the test goes on.
    W<QWidget>("NextButton")->setFocus();
  }
  // Puts files of the folder into one of the six list boxes, as a drag does.
  void Add(const char* listName, const QStringList& names) {
    // Setting the folder again lists the files written since the wizard was opened.
    wizard->SetDirectory(QString::fromStdString(files.string()));
    auto* list = W<QListWidget>("FilesListBox");
    list->clearSelection();
    // Files go in by their order in the folder list, not by the order of names; a test that needs
    // a certain order calls Add once per file. A name that is not in the folder is passed over
    // without a failure.
    for (int i = 0; i < list->count(); ++i)
      if (names.contains(list->item(i)->text())) list->item(i)->setSelected(true);
    wizard->DropSelectedFiles(W<nv::halyard::TWizardFileListBox>(listName));
  }
  // Next until the page is active; false when a box stopped the way.
  bool GoTo(int page) {
    // Moves forward only, and the limit of ten steps ends the loop if the page is never reached.
    // On the wanted page already, it presses nothing and returns true.
    for (int step = 0; step < 10 && wizard->ActivePage() != page; ++step) {
      // The count is compared rather than tested for zero, since earlier steps of a test may have
      // left boxes.
      const size_t boxes = host.boxes.size();
      Next();
      if (host.boxes.size() != boxes) return false;
    }
    return wizard->ActivePage() == page;
  }
  // The walk to the Files page with a name and the characteristics clicked on.
  void ToFiles(const QString& name, std::initializer_list<const char*> characteristics) {
    Open();
    ASSERT_TRUE(GoTo(TDBDSWizardForm::pgDestinctions));
    Type("EditName", name);
    ASSERT_TRUE(GoTo(TDBDSWizardForm::pgImportType));
    // A characteristic named twice would be switched off again.
    for (const char* c : characteristics) Click(c);
    // Factors the new row does not hold yet, typed when their pages come.
    for (int step = 0; step < 6 && wizard->ActivePage() != TDBDSWizardForm::pgFiles; ++step) {
      if (wizard->ActivePage() == TDBDSWizardForm::pgGFactors) {
        Type("EditGFactor", "1");
        // The second factor is filled in only when the page offers it, which depends on the
        // characteristics chosen.
        if (!W("EditGFactorScat")->isHidden()) Type("EditGFactorScat", "1");
      }
      if (wizard->ActivePage() == TDBDSWizardForm::pgBackground) Type("BParFactorEdit", "1");
      Next();
    }
    ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles) << (LastBox() ? LastBox()->text : "");
  }
  // From the Files page to Finish, with the numbers every data set needs.
  void Finish() {
    // Types what the last page requires and presses Finish, without judging the outcome: callers
    // check whether the wizard closed. It overwrites the dimension with 2, so a test of the
    // default dimension has to press Next itself.
    ASSERT_TRUE(GoTo(TDBDSWizardForm::pgParameters)) << (LastBox() ? LastBox()->text : "");
    // A time step the page has read from the sample file is kept.
    if (W<QLineEdit>("EditTimeStep")->text().isEmpty()) Type("EditTimeStep", "0.05");
    Type("EditDimension", "2");
    Type("EditParDarkNoise", "0");
    Type("EditParTUBackground", "0");
    Next();
  }
  QVariant Value(const QString& sql, const QVariantList& params = {}) { return Scalar(sql, params); }
  // Gives the last existing data set when nothing was added, and 0 for an empty table, because a
  // null converts to 0.
  int NewID() { return Scalar("SELECT MAX(DataSetID) FROM DataSets").toInt(); }

  std::filesystem::path files;
  std::unique_ptr<TDBDSWizardForm> wizard;
  // Borrowed from the wizard, so it is valid only until TearDown destroys the wizard.
  ScriptedFileDialog* fileDialog = nullptr;
};

// The wizard's activation can reach it before the main window hears that it
// lost the activation: the main window's advice on a new row (which moves the
// focus and ends the row) must not take the wizard's row.
TEST_F(WizardTest, TheNewRowStaysTheWizardsWhileAnotherWindowWatchesInserts) {
  nv::TDataSet* d = M().DataSets;
  int advised = 0;
  // Stands in for the main window's advice by cancelling the insert. If it ran during the
  // activation, the row would be gone and the state would no longer be Insert.
  d->AfterInsert = [&](nv::TDataSet* set) {
    ++advised;
    set->Cancel();
  };
  wizard->SetWizardMode();
  wizard->show();
  wizard->FormActivate();
  EXPECT_EQ(advised, 0);
  EXPECT_EQ(d->State(), nv::TDataSetState::Insert);
  EXPECT_EQ(d->FieldByName(QStringLiteral("PerpBMFactor"))->AsFloat(), 1.0);
  // The advice is the main window's again afterwards.
  ASSERT_TRUE(static_cast<bool>(d->AfterInsert));
  // The wizard's row is dropped and another is appended outside the wizard: this time the handler
  // has to run, exactly once.
  d->Cancel();
  d->Append();
  EXPECT_EQ(advised, 1);
  // The handler refers to a local variable of this test, so it is removed before TearDown works
  // with the data set.
  d->AfterInsert = nullptr;
}

TEST_F(WizardTest, NavigationSkipsDisabledPagesAndBackRunsNoCheck) {
  Open();
  Next();
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgDestinctions);
  EXPECT_TRUE(W("BackButton")->isEnabled());
  Back();  // no name typed: Back does not check
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgIntroduction);
  EXPECT_FALSE(W("BackButton")->isEnabled());
  EXPECT_TRUE(host.boxes.empty());

  Next();
  Type("EditName", "Nav");
  ASSERT_TRUE(GoTo(TDBDSWizardForm::pgImportType));
  Next();  // nothing on: straight to Files
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  // Back from Files skips the disabled pages too and lands on Import Type, where switching
  // Convolution on brings the Deconvolution page into the path.
  Back();
  Click("IsConvolution");
  Next();
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgDeconvolution);
  Next();
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  Write("a.txt", TwoColumn(5));
  Write("i.txt", TwoColumn(5));
  // The lists are filled only now, after the wizard has already been to this page once; Add reads
  // the folder again to find the new files.
  Add("SMainListBox", {"a.txt"});
  Add("CMainListBox", {"i.txt"});
  Next();
  ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgParameters) << (LastBox() ? LastBox()->text : "");
  // The one button both moves on and finishes: its caption changes on the last page and has to
  // change back after Back.
  EXPECT_EQ(W<QPushButton>("NextButton")->text(), "Finish");
  EXPECT_EQ(W<QLineEdit>("EditTimeStep")->text(), "0.05");  // read from the first sample file
  Back();
  EXPECT_EQ(W<QPushButton>("NextButton")->text(), "Next >>");
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(WizardTest, PageChecksRefuseWithTheirMessages) {
  // A null files function leaves the lists empty. The control is the widget that should get the
  // focus, and the expected page is derived from it.
  struct Case {
    const char* what;
    std::initializer_list<const char*> characteristics;
    std::function<void(WizardTest&)> files;  // on the Files page
    std::string message;
    const char* control;
  };
  const Case cases[] = {
      {"empty sample list",
       {},
       nullptr,
       "You must select at least one file with data for sample.",
       "SMainListBox"},
      {"polarized sample list",
       {"IsPolarization"},
       nullptr,
       "You must select at least one file with data for sample parallel component.",
       "SMainListBox"},
      {"perpendicular sample list",
       {"IsPolarization"},
       [](WizardTest& t) { t.Add("SMainListBox", {"a.txt"}); },
       "You must select at least one file with data for sample perpendicular component.",
       "SAddListBox"},
      {"polarized V+H needs no perpendicular, but the compound",
       {"IsPolarization", "IsConvolution"},
       [](WizardTest& t) {
         // A file with both components satisfies the sample check by itself, so the check goes on
         // and stops at the compound list.
         t.Click("ThreeColumnFilesTypeRadioButton");
         t.Add("SMainListBox", {"a.txt"});
       },
       "You must select at least one file with data for compound.",
       "CMainListBox"},
      {"compound parallel",
       {"IsPolarization", "IsConvolution"},
       [](WizardTest& t) {
         // One file serves both sample lists, since the page check only needs them filled to reach
         // the compound.
         t.Add("SMainListBox", {"a.txt"});
         t.Add("SAddListBox", {"a.txt"});
       },
       "You must select at least one file with data for compound parallel component.",
       "CMainListBox"},
      {"background",
       {"IsBackground"},
       [](WizardTest& t) { t.Add("SMainListBox", {"a.txt"}); },
       "You must select at least one file with data for background.",
       "BMainListBox"},
      {"N-column with two sample files",
       {},
       [](WizardTest& t) {
         t.Click("NColumnDataCheckBox");
         t.Add("SMainListBox", {"a.txt", "b.txt"});
       },
       "You must select only one file with data for sample",
       "SMainListBox"},
      {"IRF/Ref+Data without Convolution",
       {},
       [](WizardTest& t) {
         // This data type brings its own response column, which makes sense only with Convolution;
         // that box is on an earlier page.
         t.Click("IRFRefandDataFileRadioButton");
         t.Add("SMainListBox", {"a.txt"});
       },
       "Convolution must be set on if 'IRF/Ref+Data' check box is checked.",
       "IsConvolution"},
  };
  // Written once for all cases: the folder and its files outlast the TearDown and SetUp of each
  // case.
  Write("a.txt", TwoColumn(5));
  Write("b.txt", TwoColumn(5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ToFiles("Checks", c.characteristics);
    if (c.files) c.files(*this);
    const size_t before = host.boxes.size();
    // The refusal has to be exactly one box, of the error kind, with the focus on the widget to
    // mend.
    Next();
    ASSERT_EQ(host.boxes.size(), before + 1);
    EXPECT_EQ(host.boxes.back().text, c.message);
    EXPECT_EQ(host.boxes.back().kind, nv::mkError);
    EXPECT_EQ(wizard->focusWidget(), W(c.control));
    // Most complaints stay on the Files page; the one about Convolution takes the user back to the
    // page holding that check box.
    const int page =
        std::string(c.control) == "IsConvolution" ? TDBDSWizardForm::pgImportType : TDBDSWizardForm::pgFiles;
    EXPECT_EQ(wizard->ActivePage(), page);
  }
}

TEST_F(WizardTest, OtherPagesCheckTheirFields) {
  Open();
  Next();
  // The first Next leaves the introduction, the second is refused for the missing name.
  Next();  // no name
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back().text, "You must type Name of the DataSet");
  Type("EditName", "Params");
  ASSERT_TRUE(GoTo(TDBDSWizardForm::pgImportType));
  Click("IsMultiExcitation");
  Next();
  EXPECT_EQ(host.boxes.back().text, "Multi Excitation data must contain Convolution.");
  // The second click switches Multi Excitation off again, so that Convolution can be tested
  // without it.
  Click("IsMultiExcitation");
  Click("IsConvolution");
  Next();
  Click("ReferenceRadioButton");
  Next();
  EXPECT_EQ(host.boxes.back().text,
            "Field 'Reference Life Time' is required: it must be a number more than 0.");
  // Zero is a number but out of range, so the message no longer says that the field is required.
  Type("RefLifeTimeEdit", "0");
  Next();
  EXPECT_EQ(host.boxes.back().text, "Field 'Reference Life Time' must be a number more than 0.");
  Type("RefLifeTimeEdit", "2");
  Next();
  Write("a.txt", TwoColumn(5));
  Add("SMainListBox", {"a.txt"});
  Add("CMainListBox", {"a.txt"});
  ASSERT_TRUE(GoTo(TDBDSWizardForm::pgParameters));
  // The dimension is valid from here on, so that it does not draw a message in place of the field
  // under test.
  Type("EditDimension", "2");

  struct Case {
    const char* edit;
    QString text;
    std::string message;
  };
  const Case cases[] = {
      {"EditTimeStep", "", "Field 'Time Step (ns)' is required: it must be a number more than 0."},
      {"EditTimeStep", "-1", "Field 'Time Step (ns)' must be a number more than 0."},
      {"EditStartChannel", "-1", "Field 'Start channel' must be a whole number from 0 to 32767."},
      {"EditEndChannel", "-1", "Field 'End channel' must be a whole number from 0 to 32767."},
      {"EditParDarkNoise", "-0.5", "Field 'Total Dark Noise' must be a number of 0 or more."},
      {"EditParTUBackground", "-2", "Field 'Total TU Background' must be a number of 0 or more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    // A case spoils one field and then fills it again, so that the next message comes from the
    // next case's field.
    const QString old = W<QLineEdit>(c.edit)->text();
    Type(c.edit, c.text);
    const size_t before = host.boxes.size();
    // The check is called directly because Next on this page would go on to store the data set
    // once the check passed.
    wizard->CheckPage(TDBDSWizardForm::pgParameters);
    ASSERT_EQ(host.boxes.size(), before + 1);
    EXPECT_EQ(host.boxes.back().text, c.message);
    EXPECT_EQ(wizard->focusWidget(), W(c.edit));
    Type(c.edit, old.isEmpty() ? "0.05" : old);
  }
  // An empty start channel passes; an end channel below the start one does not.
  Type("EditStartChannel", "");
  Type("EditEndChannel", "");
  const size_t before = host.boxes.size();
  EXPECT_TRUE(wizard->CheckPage(TDBDSWizardForm::pgParameters));
  EXPECT_EQ(host.boxes.size(), before);
  // End 9 against start 10 is the nearest pair that has to be refused, and the message quotes the
  // start channel.
  Type("EditStartChannel", "10");
  Type("EditEndChannel", "9");
  EXPECT_FALSE(wizard->CheckPage(TDBDSWizardForm::pgParameters));
  EXPECT_EQ(host.boxes.back().text, "Field 'End channel' must not be below the start channel (10).");
  EXPECT_EQ(wizard->focusWidget(), W("EditEndChannel"));
  // Cleared, or the channel message would hide the checks of the dark noise below.
  Type("EditEndChannel", "");
  // Under a ',' format the typed "0,5" and the "0.5" a focused edit shows both read.
  nv::FormatSettings.DecimalSeparator = ',';
  for (const char* text : {"0,5", "0.5"}) {
    Type("EditParDarkNoise", text);
    EXPECT_TRUE(wizard->CheckPage(TDBDSWizardForm::pgParameters)) << text;
  }
  // An exponent without digits is not a number, and the message quotes the text as typed.
  Type("EditParDarkNoise", "1e");
  EXPECT_FALSE(wizard->CheckPage(TDBDSWizardForm::pgParameters));
  EXPECT_EQ(host.boxes.back().text, "Field 'Total Dark Noise' must be a number of 0 or more, not \"1e\".");
  nv::FormatSettings = nv::TFormatSettings();
}

TEST_F(WizardTest, FinishStoresAndLinksEachKindOfFile) {
  // The own files are compared as "name|kind|polarization" and in order. The last function gets
  // the id of the wizard's data set for checks of stored values; null means none.
  struct Case {
    const char* what;
    std::initializer_list<const char*> characteristics;
    std::function<void(WizardTest&)> files;
    QStringList own;      // files linked to the wizard's data set
    QStringList further;  // names of further data sets, in id order
    std::function<void(WizardTest&, int)> more;
  };
  Write("abc.txt", TwoColumn(6));
  Write("irf.txt", TwoColumn(6, 50));
  Write("irf4.txt", "5\n6\n7\n");
  // Three columns of time, V and H: the V values are 1 3 5 and the H values 2 4 6, with three
  // channels in each.
  Write("m.dat", "t v h\n0 1 2\n0.1 3 4\n0.2 5 6\n");
  Write("x.dat", "irf data\n1 10\n2 20\n3 30\n");
  Write("n4.txt", Columns(6, 4, false));  // "Data" reads no label line
  Write("n5.txt", Columns(6, 5));
  Write("s.dat", Columns(4, 2));
  Write("sp.dat", Columns(4, 2));
  Write("cp.dat", Columns(4, 2));
  Write("cs.dat", Columns(4, 2));
  const Case cases[] = {
      {"sample and scatter",
       {"IsConvolution"},
       [](WizardTest& t) {
         t.Add("SMainListBox", {"abc.txt"});
         t.Add("CMainListBox", {"irf.txt"});
       },
       {"abc|Sample|Not Polarized", "irf|Scatter|Not Polarized"},
       {},
       nullptr},
      {"Time+V+H",
       {"IsPolarization"},
       [](WizardTest& t) {
         t.Click("CreateGlobalDataSetsCheckBox");  // off: no split
         t.Click("ThreeColumnFilesTypeRadioButton");
         t.Add("SMainListBox", {"m.dat"});
       },
       {"m_v|Sample|Parallel", "m_h|Sample|Perpendicular"},
       {},
       [](WizardTest& t, int id) {
         // The third column of m.dat, stored as text with a space after each number, the last one
         // included.
         EXPECT_EQ(t.Value("SELECT File FROM Observations WHERE FileName = 'm_h'").toString(), "2 4 6 ");
         EXPECT_EQ(t.Value("SELECT NumChannels FROM Observations WHERE FileName = 'm_v'").toInt(), 3);
         (void)id;
       }},
      {"IRF/Ref+Data with Reference",
       {"IsConvolution"},
       [](WizardTest& t) {
         // One file gives two observations: its first column becomes the reference and its second
         // the sample.
         t.Click("IRFRefandDataFileRadioButton");
         t.Add("SMainListBox", {"x.dat"});
       },
       {"x_irf/ref|Reference|Not Polarized", "x_data|Sample|Not Polarized"},
       {},
       nullptr},
      {"N-column Data of four columns",
       {"IsConvolution"},
       [](WizardTest& t) {
         t.Click("NColumnDataCheckBox");
         t.Click("UniformFilesTypeRadioButton");
         t.Add("SMainListBox", {"n4.txt"});
         t.Add("CMainListBox", {"irf4.txt"});
       },
       {"n4|Sample|Not Polarized", "irf4|Scatter|Not Polarized"},
       {"S_2", "S_3", "S_4"},
       [](WizardTest& t, int id) {
         // Column k lands in data set S_k and starts at 100 * (k - 1): for k = 2 the stored text
         // is "100 101 102 103 104 105 ". The further sets also share the one irf4 observation and
         // take over the dimension.
         for (int k = 2; k <= 4; ++k) {
           const int column =
               t.Value("SELECT DataSetID FROM DataSets WHERE Name = ?", {QString("S_%1").arg(k)}).toInt();
           EXPECT_EQ(t.Linked(column), QStringList({"irf4|Scatter|Not Polarized",
                                                    QString("n4_%1|Sample|Not Polarized").arg(k)}));
           EXPECT_EQ(t.Value("SELECT File FROM Observations WHERE FileName = ?", {QString("n4_%1").arg(k)})
                         .toString(),
                     QString("%1 %2 %3 %4 %5 %6 ")
                         .arg(100 * (k - 1))
                         .arg(100 * (k - 1) + 1)
                         .arg(100 * (k - 1) + 2)
                         .arg(100 * (k - 1) + 3)
                         .arg(100 * (k - 1) + 4)
                         .arg(100 * (k - 1) + 5));
           // Finish typed 2 for the wizard's own data set; the further ones have to carry the same
           // value.
           EXPECT_EQ(t.Value("SELECT Dimension FROM DataSets WHERE DataSetID = ?", {column}).toInt(), 2);
         }
         EXPECT_EQ(t.Value("SELECT File FROM Observations WHERE FileName = 'n4'").toString(), "0 1 2 3 4 5 ");
         (void)id;
       }},
      {"Time+Data with five columns",
       {},
       [](WizardTest& t) {
         // The first column is time here, so five columns make four data sets: n5 holds the second
         // column, from 100, and n5_4 the fifth, from 400.
         t.Click("NColumnDataCheckBox");
         t.Add("SMainListBox", {"n5.txt"});
       },
       {"n5|Sample|Not Polarized"},
       {"S_2", "S_3", "S_4"},
       [](WizardTest& t, int) {
         EXPECT_EQ(t.Value("SELECT File FROM Observations WHERE FileName = 'n5'").toString(),
                   "100 101 102 103 104 105 ");
         EXPECT_EQ(t.Value("SELECT File FROM Observations WHERE FileName = 'n5_4'").toString(),
                   "400 401 402 403 404 405 ");
       }},
      {"polarized with the split",
       {"IsPolarization", "IsConvolution"},
       [](WizardTest& t) {
         // The four lists fill the four combinations of sample or scatter with parallel or
         // perpendicular, and the split adds one data set for each polarization.
         t.Add("SMainListBox", {"s.dat"});
         t.Add("SAddListBox", {"sp.dat"});
         t.Add("CMainListBox", {"cs.dat"});
         t.Add("CAddListBox", {"cp.dat"});
         t.Click("CalculateTotalCheckBox");  // checked by Convolution; off here
       },
       {"s|Sample|Parallel", "sp|Sample|Perpendicular", "cs|Scatter|Parallel", "cp|Scatter|Perpendicular"},
       {"S_parallel", "S_perpendicular"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Write("abc.txt", TwoColumn(6));
    ToFiles("S", c.characteristics);
    c.files(*this);
    // Chosen by the text of the case, so renaming that case means changing it here too. The wizard
    // goes back to the Deconvolution page for the reference and its life time, and the file
    // already listed has to survive the way there and back.
    if (std::string(c.what) == "IRF/Ref+Data with Reference") {
      Back();
      ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgDeconvolution);
      Click("ReferenceRadioButton");
      Type("RefLifeTimeEdit", "3");
      ASSERT_TRUE(GoTo(TDBDSWizardForm::pgFiles));
    }
    // Taken before Finish, so that the new rows can be told from the fixture's by their ids.
    const int before = NewID();
    const size_t boxes = host.boxes.size();
    Finish();
    ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
    ASSERT_EQ(host.boxes.size(), boxes) << LastBox()->text;
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    // The wizard's data set is expected to take the next id, and the split or column data sets the
    // ids after it.
    const int own = before + 1;
    EXPECT_EQ(Scalar("SELECT Name FROM DataSets WHERE DataSetID = ?", {own}).toString(), "S");
    EXPECT_EQ(Linked(own), c.own);
    QStringList further;
    // Reading by id shows the order in which the further data sets were created.
    QSqlQuery q =
        M().CurrentDatabase->Run("SELECT Name FROM DataSets WHERE DataSetID > ? ORDER BY DataSetID", {own});
    while (q.next()) further << q.value(0).toString();
    EXPECT_EQ(further, c.further);
    if (c.more) c.more(*this, own);
  }
}

TEST_F(WizardTest, StoredFilesAreLinkedOrRefused) {
  Write("s_par.txt", TwoColumn(4));
  Write("p_sample.txt", TwoColumn(4));
  Write("new.txt", TwoColumn(4));

  // Skip with "Do it for": the first stored file asks, the second does not.
  ToFiles("Skip", {});
  Add("SMainListBox", {"p_sample.txt", "s_par.txt", "new.txt"});
  const int observations = Count("Observations");
  // One answer is enough: its last value, the "Do it for" mark, carries the choice over to the
  // second stored file.
  fileDialog->answers = {{TStoredFileDialog::SkipImport, {}, true}};
  Finish();
  ASSERT_FALSE(wizard->isVisible());
  EXPECT_EQ(fileDialog->asked, QStringList({"p_sample.txt"}));
  const int skip = Scalar("SELECT DataSetID FROM DataSets WHERE Name = 'Skip'").toInt();
  // The stored s_par keeps its Parallel sign although it was dropped in a list for unpolarized
  // data: the link points to the stored observation.
  EXPECT_EQ(Linked(skip), QStringList({"s_par|Sample|Parallel", "p_sample|Sample|Not Polarized",
                                       "new|Sample|Not Polarized"}));
  // Only new.txt adds an observation; the two stored files add links.
  EXPECT_EQ(Count("Observations"), observations + 1);

  // The same stored file listed twice: linking it again is refused, nothing is stored and the
  // wizard stays on the file.
  TearDown();
  SetUp();
  Write("p_sample.txt", TwoColumn(4));
  const int dataSets = Count("DataSets"), links = Count("Relation"), observations2 = Count("Observations");
  ToFiles("Twice", {});
  Add("SMainListBox", {"p_sample.txt"});
  Add("SMainListBox", {"p_sample.txt"});
  // Without the mark the question comes for each of the two entries, so two answers are needed.
  fileDialog->answers = {{TStoredFileDialog::SkipImport, {}, false},
                         {TStoredFileDialog::SkipImport, {}, false}};
  Finish();
  EXPECT_TRUE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->kind, nv::mkError);
  EXPECT_EQ(LastBox()->text,
            "The file 'p_sample.txt' is linked to the data set twice. Nothing was imported.");
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  EXPECT_EQ(wizard->focusWidget(), W("SMainListBox"));
  // The first of the two links would have been valid, yet it must not remain either: a refused
  // Finish is undone as a whole.
  EXPECT_EQ(Count("DataSets"), dataSets);
  EXPECT_EQ(Count("Relation"), links);
  EXPECT_EQ(Count("Observations"), observations2);

  // Cancel in the question: the step ends without the rest and the wizard closes with OK.
  TearDown();
  SetUp();
  Write("p_sample.txt", TwoColumn(4));
  Write("fresh.txt", TwoColumn(4));
  ToFiles("Cancelled", {});
  // Added one by one to fix the order: fresh.txt is imported before the question about
  // p_sample.txt, and new.txt would come after it.
  for (const char* name : {"fresh.txt", "p_sample.txt", "new.txt"}) Add("SMainListBox", {name});
  // With no answer scripted, the dialog answers with Cancel.
  fileDialog->answers = {};
  Finish();
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(wizard->result(), QDialog::Accepted);
  const int cancelled = Scalar("SELECT DataSetID FROM DataSets WHERE Name = 'Cancelled'").toInt();
  EXPECT_EQ(Linked(cancelled), QStringList({"fresh|Sample|Not Polarized"}));
  EXPECT_EQ(fileDialog->asked, QStringList({"p_sample.txt"}));
}

TEST_F(WizardTest, FailedFinishLeavesNothingOfIt) {
  Write("abc.txt", TwoColumn(4));
  Write("irf.txt", TwoColumn(4));
  const int observations = Count("Observations"), links = Count("Relation"), dataSets = Count("DataSets");

  // A listed file removed before Finish: named, on the Files page; nothing is stored.
  ToFiles("Gone", {"IsConvolution"});
  Add("SMainListBox", {"abc.txt"});
  Add("CMainListBox", {"irf.txt"});
  ASSERT_TRUE(GoTo(TDBDSWizardForm::pgParameters));
  // Renamed only after the page checks have passed, so that the failure comes while Finish is
  // storing.
  std::filesystem::rename(files / "irf.txt", files / "irf.bak");
  Finish();
  ASSERT_TRUE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  // Only the end of the message is searched for, because the file's full path stands before it.
  EXPECT_NE(LastBox()->text.find("irf.txt' cannot be opened"), std::string::npos) << LastBox()->text;
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  EXPECT_EQ(wizard->focusWidget(), W("CMainListBox"));
  EXPECT_EQ(Count("Observations"), observations);
  EXPECT_EQ(Count("Relation"), links);
  EXPECT_EQ(Count("DataSets"), dataSets);
  EXPECT_EQ(W<QLineEdit>("EditName")->text(), "Gone");  // what was typed stays
  std::filesystem::rename(files / "irf.bak", files / "irf.txt");
  // Succeeds in the same wizard after the file is back, which shows that the failed attempt left
  // it usable.
  Finish();
  ASSERT_FALSE(wizard->isVisible()) << LastBox()->text;
  EXPECT_EQ(Linked(NewID()), QStringList({"abc|Sample|Not Polarized", "irf|Scatter|Not Polarized"}));

  // A word among the numbers: the file and the line are named; nothing of the Finish is kept,
  // and Exit then removes the row that was stored to hold a parameter.
  TearDown();
  SetUp();
  Write("abc3.txt", TwoColumn(4));
  Write("bad.txt", "Time Counts\n0 1\n0.05 2\n0.1 none\n");
  const int observations2 = Count("Observations"), links2 = Count("Relation"), dataSets2 = Count("DataSets"),
            parameters2 = Count("Parameters");
  ToFiles("Bad", {});
  Add("SMainListBox", {"abc3.txt", "bad.txt"});
  ASSERT_TRUE(GoTo(TDBDSWizardForm::pgParameters));
  Type("EditDimension", "2");
  // A parameter typed on the last page stores the row first.
  QFocusEvent focusIn(QEvent::FocusIn);
  QApplication::sendEvent(W<nv::TDBActiveGrid>("ParametersGrid")->Grid, &focusIn);
  EXPECT_NE(wizard->StoredDataSetID(), 0);
  Exec("INSERT INTO Parameters (DataSetID, Name, Value) VALUES (?, 'Temperature', '30')",
       {wizard->StoredDataSetID()});
  Next();
  ASSERT_TRUE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_NE(LastBox()->text.find("The file 'bad.txt' cannot be imported: Line 4"), std::string::npos)
      << LastBox()->text;
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  // Row 1 is the second entry, bad.txt: the list has to point at the file that failed, not at the
  // first.
  EXPECT_EQ(W<QListWidget>("SMainListBox")->currentRow(), 1);
  EXPECT_EQ(Count("Observations"), observations2);
  EXPECT_EQ(Count("Relation"), links2);
  EXPECT_EQ(Count("DataSets"), dataSets2 + 1);  // the row stored for the parameter
  // The row is in the table already, so it stays open in Edit rather than Insert, with the typed
  // dimension kept.
  EXPECT_EQ(M().DataSets->State(), nv::TDataSetState::Edit);
  EXPECT_EQ(M().DataSets->FieldByName("Dimension")->AsInteger(), 2);
  host.answers = {nv::mrOk};
  Click("ExitButton");
  EXPECT_FALSE(wizard->isVisible());
  // Exit has to delete a stored row, not just cancel an insert, and take its parameter along.
  EXPECT_EQ(Count("DataSets"), dataSets2);
  EXPECT_EQ(Count("Parameters"), parameters2);
}

// Each damaged kind of text file the readers refuse, listed after a good one:
// the box names the file and the reader's reason, the Files page shows the file,
// and nothing of the Finish is stored.
TEST_F(WizardTest, DamagedTextFilesAreNamedWithTheReadersReason) {
  // The reason is matched as a beginning, so a case may leave out how the reader's message goes
  // on.
  struct Case {
    const char* what;
    std::string file, text;
    std::function<void(WizardTest&)> options;
    bool afterAGoodFile;
    std::string reason;  // what follows "The file '<file>' cannot be imported: "
  };
  // The path is part of the expected message; it stays right because SetUp gives each case the
  // same folder.
  const std::string lines = (files / "z_lines.txt").string();
  // The case with too many lines writes MaxLines line ends and one more character, which makes
  // 1048577 lines, just one over the limit.
  const Case cases[] = {
      {"a word among the numbers", "z_word.txt", "Time Counts\n0 1\n0.05 2\n0.1 none\n", nullptr, true,
       "Line 4: "},
      {"an empty file (its label line is missing)", "z_empty.txt", "", nullptr, true,
       "The file has 0 lines, no more than its header; it holds no values."},
      {"a header longer than the file", "z_header.txt", "t c\n0 1\n",
       [](WizardTest& t) {
         // The old number is selected and replaced by keystrokes. Four header lines are more than
         // the two in the file, so no values remain.
         auto* rows = t.W<QSpinBox>("IgnoreRowsEdit");
         rows->setFocus();
         QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(rows, "4");
       },
       true, "The file has 2 lines, no more than its header; it holds no values."},
      {"too many lines", "z_lines.txt", std::string(nv::TFileDataLoader::MaxLines, '\n') + "1", nullptr, true,
       "The file \"" + lines + "\" has more than 1048576 lines."},
      {"columns counted on a line that is not there", "z_cols.txt", "0 1 2\n",
       [](WizardTest& t) { t.Click("NColumnDataCheckBox"); }, false,
       "The file has fewer than two lines after its header; its columns cannot be counted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Write("a_good.txt", TwoColumn(8));
    Write(c.file, c.text);
    // Counted after SetUp, so that the numbers belong to this case's database.
    const int observations = Count("Observations"), links = Count("Relation"), dataSets = Count("DataSets");
    ToFiles("Damaged", {});
    if (c.options) c.options(*this);
    // Two separate calls put the good file first, so one import has already succeeded when the
    // damaged file fails and has to be undone.
    if (c.afterAGoodFile) Add("SMainListBox", {"a_good.txt"});
    Add("SMainListBox", {QString::fromStdString(c.file)});
    // The time step the page reads from a damaged first file is typed over.
    ASSERT_TRUE(GoTo(TDBDSWizardForm::pgParameters)) << (LastBox() ? LastBox()->text : "");
    Type("EditTimeStep", "0.05");
    Finish();
    ASSERT_TRUE(wizard->isVisible());
    ASSERT_NE(LastBox(), nullptr);
    const std::string named = "The file '" + c.file + "' cannot be imported: ";
    // Compares only as many characters as are expected; substr copes with a shorter message, which
    // then simply differs.
    EXPECT_EQ(LastBox()->text.substr(0, named.size() + c.reason.size()), named + c.reason);
    EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
    EXPECT_EQ(W<QListWidget>("SMainListBox")->currentItem()->text().toStdString(), c.file);
    EXPECT_EQ(Count("Observations"), observations);
    EXPECT_EQ(Count("Relation"), links);
    EXPECT_EQ(Count("DataSets"), dataSets);
    // The folder is shared by the cases, so the damaged file is taken out before the next one.
    std::filesystem::remove(files / c.file);
  }
}

// Finish with one bad entry at a time keeps the wizard on it and stores nothing;
// mended, the data set is stored with the defaults it started at.
TEST_F(WizardTest, RefusedFinishNamesTheFieldAndKeepsWhatWasTyped) {
  Write("abc.txt", TwoColumn(6));
  ToFiles("Refused", {});
  ASSERT_TRUE(nvtest::AddFilesThroughDialog(wizard.get(), "SMainListBox",
                                            QString::fromStdString(files.string()), {"abc.txt"}));
  ASSERT_TRUE(GoTo(TDBDSWizardForm::pgParameters)) << (LastBox() ? LastBox()->text : "");
  // The new row starts at the table's defaults, and the entries say what they accept.
  EXPECT_EQ(W<QLineEdit>("EditDimension")->text(), "3");
  EXPECT_EQ(W<QLineEdit>("EditParDarkNoise")->text(), "0");
  EXPECT_EQ(W<QLineEdit>("EditParTUBackground")->text(), "0");
  EXPECT_EQ(W<QLabel>("EditDimensionNote")->text(), "2 or 3");
  // Joins the three row counts into one text such as "4/9/9", so that a single comparison shows
  // whether anything was stored.
  const auto counts = [this] {
    return QString("%1/%2/%3").arg(Count("DataSets")).arg(Count("Observations")).arg(Count("Relation"));
  };
  // The page and the counts are passed as functions because the helper has to read them anew after
  // each refusal.
  nvtest::ExpectFinishRefusals(
      wizard.get(), host, nvtest::ParameterRefusals(true), [this] { return wizard->ActivePage(); },
      TDBDSWizardForm::pgParameters, counts);
  const size_t boxes = host.boxes.size();
  // Presses the button directly: the Finish helper would type over the defaults this test wants to
  // see stored.
  Next();
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(host.boxes.size(), boxes);
  const int id = NewID();
  // Joining with || turns the values into text, so real columns read "0.0" and the whole number
  // dimension reads "3".
  EXPECT_EQ(Scalar("SELECT Name || '|' || Dimension || '|' || ParDarkNoise || '|' || ParTUBackground FROM "
                   "DataSets WHERE DataSetID = ?",
                   {id})
                .toString(),
            "Refused|3|0.0|0.0");
  EXPECT_EQ(Linked(id), QStringList({"abc|Sample|Not Polarized"}));
}

TEST_F(WizardTest, ExitAsksAndRemovesTheNewRow) {
  const int dataSets = Count("DataSets");
  Open();
  Next();
  Type("EditName", "Left");
  // The first answer declines, so the wizard has to stay open with the typed name untouched.
  host.answers = {nv::mrCancel};
  Click("ExitButton");
  EXPECT_TRUE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->text, "Are you sure you want to exit wizard?");
  EXPECT_EQ(LastBox()->caption, "Wizard");
  EXPECT_EQ(LastBox()->buttons, nv::bbOk | nv::bbCancel);
  EXPECT_EQ(W<QLineEdit>("EditName")->text(), "Left");
  host.answers = {nv::mrOk};
  Click("ExitButton");
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(Count("DataSets"), dataSets);
  // Browse shows that no half-finished insert is left open in the shared data set.
  EXPECT_EQ(M().DataSets->State(), nv::TDataSetState::Browse);
}

TEST_F(WizardTest, OptionsAreRememberedOnOkOnly) {
  const QString key = nv::halyard::ImportOptionsKey;
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, key);
  // Puts values in the registry that the wizard has to read when it opens; the checks below expect
  // "7" to select the two-column type.
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "DataType", "7");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "CSV", "1");
  Write("abc.txt", TwoColumn(4));
  ToFiles("Opts", {});
  EXPECT_TRUE(W<QRadioButton>("TwoColumnFilesTypeRadioButton")->isChecked());
  EXPECT_TRUE(W<QCheckBox>("CSVCheckBox")->isChecked());
  EXPECT_TRUE(W<QCheckBox>("LabelsCheckBox")->isChecked());

  // Exit writes nothing.
  Click("InvertedFilesTypeRadioButton");
  host.answers = {nv::mrOk};
  Click("ExitButton");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "DataType", ""), "7");
  // A value that was not there before must not be created either.
  EXPECT_FALSE(nv::RegValueExists(nv::TRegRoot::CurrentUser, key, "ImportDirection"));

  // OK writes every option; the next showing reads them back.
  Write("one.txt", "5\n6\n7\n8\n9\n");
  ToFiles("Opts2", {});
  Click("CSVCheckBox");
  Click("UniformFilesTypeRadioButton");
  // Skips three of the five lines of one.txt, which leaves two values to import.
  W<QSpinBox>("IgnoreRowsEdit")->setValue(3);
  Add("SMainListBox", {"one.txt"});
  Finish();
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "DataType", ""), "0");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "CSV", ""), "0");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "IgnoreRowsCount", ""), "3");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "ImportDataPath", ""),
            QDir(QString::fromStdString(files.string())).absolutePath());
  // The hidden wizard's controls are moved away from the saved state, so that the checks after
  // Open can pass only if the options are read back.
  Click("TwoColumnFilesTypeRadioButton");
  Click("CSVCheckBox");
  Open();
  EXPECT_TRUE(W<QRadioButton>("UniformFilesTypeRadioButton")->isChecked());
  EXPECT_FALSE(W<QCheckBox>("CSVCheckBox")->isChecked());
  EXPECT_FALSE(W<QCheckBox>("LabelsCheckBox")->isChecked());  // "Row by row data" drops it
  EXPECT_EQ(W<QSpinBox>("IgnoreRowsEdit")->value(), 3);
}

TEST_F(WizardTest, FileListsTakeFoldersAndDeleteTogether) {
  Write("a.txt", "1\n");
  Write("b.txt", "2\n");
  Write("c.txt", "3\n");
  ToFiles("Lists", {});
  // Two calls give the order a, c, b, which shows that later files are appended and not sorted in.
  Add("SMainListBox", {"a.txt", "c.txt"});
  Add("SMainListBox", {"b.txt"});
  auto* list = W<QListWidget>("SMainListBox");
  ASSERT_EQ(list->count(), 3);
  const QString folder = QDir(QString::fromStdString(files.string())).absolutePath() + "/";
  // The folders are kept in a list beside the file names, one entry per file with a slash at the
  // end, and the two have to stay the same length.
  EXPECT_EQ(wizard->SMainPaths, QStringList({folder, folder, folder}));
  list->item(0)->setSelected(true);
  list->setFocus();
  // Deleting the first entry moves c.txt to the top and has to shorten the folder list as well, or
  // the remaining names would be paired with the wrong folders.
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "c.txt");
  EXPECT_EQ(wizard->SMainPaths.size(), 2);
  Screenshot(*wizard, "halyard_wizard_files.png");
  Back();
  Click("IsPolarization");
  Click("IsConvolution");
  Screenshot(*wizard, "halyard_wizard_importtype.png");
}

}  // namespace
