/*
 * Drives the import wizard through its own widgets and then reads the database to see what was
 * stored. A test writes a text file, Open() walks to the Files page and selects it, and Finish()
 * goes on to the last page and presses Next there. Files must be written before Open(), since the
 * wizard lists the directory at that point. Message boxes are collected in host.boxes, so a
 * refusal is checked by its text and by rows that did not appear.
 */
#include "halyard/ndswizard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

#include "halyard/tests/support/measurementsfixture.h"
#include "readers/filedataloader.h"
#include "halyard/tests/support/wizardsupport.h"
#include "syslib/numtext.h"

// Has to stay outside the unnamed namespace: GoogleTest finds PrintTo through the namespace of the
// argument's type, which is the global one here.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(", ").toStdString(); }

namespace {

using nv::halyard::TFormNDSWizard;

void Screenshot(QWidget& widget, const char* name) {
  // QPixmap::save() does not create directories, so the folder is made first.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  widget.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

// A file of the format: names, parameters, type, polarization, data rows.
std::string File(const std::vector<std::string>& rows) {
  // The signature counts as row 0 in the loader's messages, so the first entry of rows is row 1.
  std::string text = "Norv_IC_1.0\n";
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

class NDSWizardTest : public nvtest::MeasurementsFixture {
 public:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    files = dir.path() / "nds";
    std::filesystem::create_directories(files);
    wizard = std::make_unique<TFormNDSWizard>(M());
  }
  void TearDown() override {
    // Closing a wizard that is still open may ask a question. The answer is queued in front of any
    // left over from the test, so that reject() gets mrOk.
    if (wizard && wizard->isVisible()) {
      host.answers.push_front(nv::mrOk);
      wizard->reject();
    }
    wizard.reset();
    // FormatSettings is global; without this the decimal comma set by one test would carry over
    // into the next.
    nv::FormatSettings = nv::TFormatSettings();
  }
  void Write(const std::string& name, const std::string& text) {
    QFile f(QString::fromStdString((files / name).string()));
    // Opened without the Text flag, so the line ends reach the file as the test wrote them on
    // every platform.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  // Finds a widget by object name and type. A wrong name is reported but does not stop the test,
  // and the result is then null.
  template <class T = QWidget>
  T* W(const char* name) {
    T* w = wizard->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Click(const char* name) { W<QAbstractButton>(name)->click(); }
  // Enters text by key events, as a user would, so the handlers for typing run too. Moving the
  // focus to Next afterwards makes the field lose it, which is when a QLineEdit reports that
  // editing is finished.
  void Type(const char* name, const QString& text) {
    auto* e = W<QLineEdit>(name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
    W<QWidget>("NextButton")->setFocus();
  }
  // Two presses of Next lead from the first page to Files. The ASSERT leaves only this helper, so
  // a wrong page means that no file gets selected.
  void Open(const std::string& file) {
    wizard->show();
    wizard->FormActivate();
    wizard->SetDirectory(QString::fromStdString(files.string()));
    Click("NextButton");
    Click("NextButton");
    ASSERT_EQ(wizard->ActivePage(), TFormNDSWizard::pgFiles);
    wizard->SelectFile(QString::fromStdString(file));
  }
  QStringList Memo() { return W<QPlainTextEdit>("MemoFileInfo")->toPlainText().split('\n'); }
  // From the Files page to Finish with the numbers the data sets need.
  void Finish() {
    // The bound of five keeps a page that will not advance from looping forever. A box on the way
    // is a failure, and its text is printed as the reason.
    for (int step = 0; step < 5 && wizard->ActivePage() != TFormNDSWizard::pgParameters; ++step) {
      const size_t boxes = host.boxes.size();
      Click("NextButton");
      ASSERT_EQ(host.boxes.size(), boxes) << host.boxes.back().text;
    }
    ASSERT_EQ(wizard->ActivePage(), TFormNDSWizard::pgParameters);
    if (W("EditDimension")->isEnabled()) Type("EditDimension", "2");
    // The press that stores the data is not judged here: callers expecting success check that the
    // wizard has closed, the others look at LastBox().
    Click("NextButton");
  }
  // Gives 0 when no data set has the name, which the tests use to show that nothing was stored.
  int DataSet(const QString& name) {
    return Scalar("SELECT DataSetID FROM DataSets WHERE Name = ?", {name}).toInt();
  }
  QStringList Files(int dataSetID) { return Linked(dataSetID); }

  std::filesystem::path files;
  std::unique_ptr<TFormNDSWizard> wizard;
};

// Cells belong together by column, and a column without a name is skipped. The two A columns form
// one data set, B the other, and observations are numbered over the named columns only: A_1, A_2,
// B_3, although B is in the fifth column. The cells "cold" and 0.7 stand under B.
const std::vector<std::string> kBasic = {
    "Dataset name\tA\t\tA\tB",
    "Temperature\t25\t\t\tcold",
    "GFactorSam\t\t\t\t0.7",
    "Type",
    "Polarization\tParallel\t\tperpendicular",
    "Data:",
    "0\t1\t\t2\t3",
    "0.5\t4\t\t5\t6",
    "1\t7\t\t8\t9",
};

TEST_F(NDSWizardTest, NamesColumnsParametersAndFieldsOfTheFile) {
  Write("basic.txt", File(kBasic));
  Open("basic.txt");
  EXPECT_EQ(wizard->Names, QStringList({"A", "B"}));
  EXPECT_EQ(Memo().last(), "Status of file is OK.");
  EXPECT_TRUE(W("BtnShowFile")->isEnabled());
  Screenshot(*wizard, "halyard_ndswizard_files.png");
  wizard->Viewer->show();
  Screenshot(*wizard->Viewer, "halyard_ndswizard_viewer.png");
  wizard->Viewer->hide();
  Click("NextButton");
  EXPECT_EQ(wizard->ActivePage(), TFormNDSWizard::pgGFactors);  // A is polarized
  // The step comes from the time column 0, 0.5, 1.
  EXPECT_DOUBLE_EQ(M().DataSets->FieldByName("TimeStep")->AsFloat(), 0.5);
  Type("EditGFactor", "0.9");
  ASSERT_NO_FATAL_FAILURE(Finish());
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");

  const int a = DataSet("A"), b = DataSet("B");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_EQ(Files(a), QStringList({"A_1|Sample|Parallel", "A_2|Sample|Perpendicular"}));
  EXPECT_EQ(Files(b), QStringList({"B_3|Sample|Not Polarized"}));
  // A_2 is the second A column with the values 2, 5 and 8, each ended by CR LF, the last one too.
  EXPECT_EQ(Scalar("SELECT File FROM Observations WHERE FileName = 'A_2'").toString(), "2\r\n5\r\n8\r\n");
  EXPECT_EQ(Scalar("SELECT NumChannels FROM Observations WHERE FileName = 'A_2'").toInt(), 3);
  // The same parameter goes to different tables by its value: the number 25 into the Float field
  // of ExtParameters, the text "cold" into Parameters. Its name is added to PNames once.
  EXPECT_DOUBLE_EQ(
      Scalar("SELECT Value FROM ExtParameters WHERE DataSetID = ? AND Name = 'Temperature'", {a}).toDouble(),
      25);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PNames WHERE Name = 'Temperature'").toInt(), 1);
  EXPECT_EQ(
      Scalar("SELECT Value FROM Parameters WHERE DataSetID = ? AND Name = 'Temperature'", {b}).toString(),
      "cold");
  // The typed 0.9 goes to A, which is polarized, while B keeps the 0.7 given in the file.
  EXPECT_DOUBLE_EQ(Scalar("SELECT GFactorSam FROM DataSets WHERE DataSetID = ?", {a}).toDouble(), 0.9);
  EXPECT_DOUBLE_EQ(Scalar("SELECT GFactorSam FROM DataSets WHERE DataSetID = ?", {b}).toDouble(), 0.7);
}

TEST_F(NDSWizardTest, PrefixGroupAndCaseOfNames) {
  Write("case.txt", File({"Dataset name\tA\ta\tB", "Type\tscatter", "Data:", "0\t1\t2\t3", "1\t4\t5\t6"}));
  Open("case.txt");
  // "A" and "a" count as one data set under the spelling that came first.
  EXPECT_EQ(wizard->Names, QStringList({"A", "B"}));
  // The name is entered on the page before Files, so the test steps back and then forward again.
  // "Run" becomes the group name and the prefix of the data sets, Run_A and Run_B, but the
  // observations stay A_1 to B_3.
  Click("BackButton");
  Type("EditName", "Run");
  Click("NextButton");
  ASSERT_NO_FATAL_FAILURE(Finish());
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  const int a = DataSet("Run_A");
  ASSERT_NE(a, 0);
  // Only the first column has a type, and "scatter" is stored as "Scatter"; an empty cell gives
  // "Sample".
  EXPECT_EQ(Files(a), QStringList({"A_1|Scatter|Not Polarized", "A_2|Sample|Not Polarized"}));
  EXPECT_EQ(Files(DataSet("Run_B")), QStringList({"B_3|Sample|Not Polarized"}));
  EXPECT_EQ(Scalar("SELECT GroupName FROM DataSets WHERE DataSetID = ?", {a}).toString(), "Run");
}

TEST_F(NDSWizardTest, FileCheckMessages) {
  Write("short.txt", "Norv_IC");
  Write("nonames.txt", File({"Type\tx", "Data:", "0\t1"}));
  Write("empty.txt", File({"Dataset name\t\t", "Data:\tx", "0\t1"}));
  Write("semi.txt", File({"Dataset name;A", "Data:;", "0;1", "1;2"}));
  struct Case {
    const char* file;
    const char* other;  // "Other:" with this separator, or null for tab
    QString last;
    std::string box;  // what Next says; empty: Next goes on
  };
  const Case cases[] = {
      {"short.txt", nullptr, "Unknown file format. The file can not be imported.",
       "The file 'short.txt' cannot be imported: Unknown file format (it does not begin with "
       "\"Norv_IC_1.0\")."},
      {"nonames.txt", nullptr,
       "File does not contain a row with Data Set names. The file can not be imported.",
       "The file 'nonames.txt' cannot be imported: File does not contain a row with Data Set names."},
      {"empty.txt", nullptr, "Data Sets were not defined. The file can not be imported.",
       "The file 'empty.txt' cannot be imported: Data Sets were not defined."},
      {"semi.txt", "", "File does not contain a row with Data Set names. The file can not be imported.",
       "The file 'semi.txt' cannot be imported: File does not contain a row with Data Set names."},
      {"semi.txt", ";", "Status of file is OK.", ""},
  };
  Open("short.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The separator is not set back to tab, so the cases that rely on tab must come before those
    // that change it.
    if (c.other) {
      Click("RadioBtnOther");
      W<QLineEdit>("EditColumnSepatator")->setText(c.other);
    }
    wizard->SelectFile(c.file);
    // Called explicitly because the last two cases select the same file and differ only in the
    // separator; the check must not depend on the selection having changed.
    wizard->CheckFile();
    EXPECT_EQ(Memo().last(), c.last);
    if (c.box.empty()) continue;
    // Next refuses the file, naming it and the reason.
    const size_t before = host.boxes.size();
    Click("NextButton");
    ASSERT_EQ(host.boxes.size(), before + 1);
    EXPECT_EQ(host.boxes.back().text, c.box);
  }
  // A file that cannot be opened (gone since the list was read) is one memo line and no box.
  Write("gone.txt", File({"Dataset name\tA"}));
  // Read again while the file still exists, so that it is in the list when it is removed and then
  // selected.
  wizard->SetDirectory(QString::fromStdString(files.string()));
  std::filesystem::remove(files / "gone.txt");
  const size_t boxes = host.boxes.size();
  wizard->SelectFile("gone.txt");
  EXPECT_EQ(Memo(), QStringList({"Can not open file"}));
  EXPECT_EQ(host.boxes.size(), boxes);
}

TEST_F(NDSWizardTest, FileBeyondALimitIsRefusedWithItsMessage) {
  std::string header = "Dataset name";
  // Writes MaxColumns + 1 names after the label cell, which is beyond the limit whether or not the
  // label is counted.
  for (int c = 0; c <= nv::TFileDataLoader::MaxColumns; ++c) header += "\tN" + std::to_string(c);
  Write("wide.txt", File({header}));
  Open("wide.txt");
  EXPECT_NE(Memo().last().indexOf("4096"), -1) << Memo().last().toStdString();
  EXPECT_FALSE(W("BtnShowFile")->isEnabled());
  EXPECT_TRUE(wizard->Names.isEmpty());
  const size_t before = host.boxes.size();
  Click("NextButton");
  ASSERT_EQ(host.boxes.size(), before + 1);
  EXPECT_EQ(host.boxes.back().text, "The file 'wide.txt' cannot be imported: " + Memo().last().toStdString());
}

// A cell that is no number stops the import: no data set of the file is
// stored, and the wizard stays open with what was typed.
TEST_F(NDSWizardTest, ACellThatIsNoNumberStoresNothingOfTheFile) {
  // The message counts from 0 with the signature as row 0: names are row 1, "Data:" row 2, and the
  // "x" is in row 4, column 2.
  Write("hole.txt", File({"Dataset name\tA\tB", "Data:", "0\t1\t2", "1\t3\tx", "2\t5\t6"}));
  // Compared as before and after, so rows already in the fixture's database do not matter.
  const int dataSets = Count("DataSets"), observations = Count("Observations");
  Open("hole.txt");
  ASSERT_NO_FATAL_FAILURE(Finish());
  EXPECT_TRUE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(
      LastBox()->text,
      "The data set 'B' cannot be imported: The cell at column 2 and row 4 contains \"x\" that cannot be "
      "convert to floating-point value. Nothing was imported.");
  // A is readable and comes before B, yet it must not be stored either: the file is imported as a
  // whole or not at all.
  EXPECT_EQ(DataSet("A"), 0);
  EXPECT_EQ(Count("DataSets"), dataSets);
  EXPECT_EQ(Count("Observations"), observations);
  EXPECT_EQ(M().DataSets->State(), nv::TDataSetState::Insert);  // the new row, as it was typed
  EXPECT_EQ(W<QLineEdit>("EditDimension")->text(), "2");
}

// Finish with one bad entry at a time stays on it and stores nothing; a value
// the file gives outside its field is refused with the file.
TEST_F(NDSWizardTest, RefusedFinishNamesTheField) {
  Write("plain.txt", File({"Dataset name\tA\tB", "Data:", "0\t1\t2", "1\t3\t4"}));
  Open("plain.txt");
  // Walks the pages without Finish(), which would type a Dimension and press Next on the last
  // page; here the page must keep its default of 3.
  for (int step = 0; step < 5 && wizard->ActivePage() != TFormNDSWizard::pgParameters; ++step)
    Click("NextButton");
  ASSERT_EQ(wizard->ActivePage(), TFormNDSWizard::pgParameters) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(W<QLineEdit>("EditDimension")->text(), "3");
  // Puts the three row counts into one string, so that a single comparison shows whether a refused
  // attempt stored something.
  const auto counts = [this] {
    return QString("%1/%2/%3").arg(Count("DataSets")).arg(Count("Observations")).arg(Count("Relation"));
  };
  nvtest::ExpectFinishRefusals(
      wizard.get(), host, nvtest::ParameterRefusals(true), [this] { return wizard->ActivePage(); },
      TFormNDSWizard::pgParameters, counts);
  // Once the refusals are through, the same page must still finish and store both data sets.
  Click("NextButton");
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DataSets WHERE Name IN ('A', 'B') AND Dimension = 3").toInt(), 2);

  // The finished wizard cannot serve the second part, so the fixture is renewed by hand. counts
  // reads through this and goes on working, but its reference value has to be taken again
  // afterwards.
  TearDown();
  SetUp();
  // The 5 stands under B only. The file's own value is refused at the last step, so Finish()
  // passes and the box carries the reason.
  Write("five.txt", File({"Dataset name\tA\tB", "Dimension\t\t5", "Type", "Data:", "0\t1\t2", "1\t3\t4"}));
  const QString before = counts();
  Open("five.txt");
  ASSERT_NO_FATAL_FAILURE(Finish());
  EXPECT_TRUE(wizard->isVisible());
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->text,
            "The file gives the data set 'B' a value it cannot take. Field 'Dimension' must be 2 or 3.");
  // The bad value comes from the file and not from an entry, so the wizard returns to the page
  // where a file is chosen.
  EXPECT_EQ(wizard->ActivePage(), TFormNDSWizard::pgFiles);
  EXPECT_EQ(counts(), before);
}

TEST_F(NDSWizardTest, StoredCurvesUseThePointAndCrLfUnderEveryLocale) {
  nv::FormatSettings.DecimalSeparator = ',';
  // Point and comma are mixed on purpose, and both must be read. The times 0, 0.25 and 0.5 give a
  // TimeStep of 0.25, and "1,5" is stored as "1.5", so that the curve reads the same under any
  // locale.
  Write("comma.txt", File({"Dataset name\tA", "Data:", "0,0\t1,5", "0,25\t2.25", "0.5\t3"}));
  Open("comma.txt");
  ASSERT_NO_FATAL_FAILURE(Finish());
  ASSERT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(Scalar("SELECT File FROM Observations WHERE FileName = 'A_1'").toString(),
            "1.5\r\n2.25\r\n3\r\n");
  EXPECT_EQ(Scalar("SELECT NumChannels FROM Observations WHERE FileName = 'A_1'").toInt(), 3);
  EXPECT_DOUBLE_EQ(Scalar("SELECT TimeStep FROM DataSets WHERE DataSetID = ?", {DataSet("A")}).toDouble(),
                   0.25);
}

}  // namespace
