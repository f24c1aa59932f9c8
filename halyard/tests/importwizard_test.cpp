// The wizard base through a small wizard of its own: the pages it passes over,
// the buttons it sets, a refusal that keeps everything typed, a failed import
// that stores nothing and keeps the wizard open, and the question on leaving.
#include "halyard/importwizard.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>
#include <stdexcept>

#include "halyard/tests/support/measurementsfixture.h"

namespace {

using nv::halyard::TImportWizard;

// Four pages: an introduction with the file browser, a name, a page that is
// not shown, a number.
class TTwoEntryWizard : public TImportWizard {
 public:
  // The enumerators serve as tab indexes, so their order has to be that of the captions in the
  // constructor. PageCount stands last and so gives the base the number of pages, 4.
  enum { pgIntro, pgName, pgSkipped, pgNumber, PageCount };

  explicit TTwoEntryWizard(nv::halyard::TDBModule& module) : TImportWizard(module, PageCount, nullptr) {
    QVBoxLayout* top = BuildFrame();
    for (const char* caption : {"Intro", "Name", "Skipped", "Number"}) {
      auto* page = new QWidget;
      auto* layout = new QVBoxLayout(page);
      layout->addWidget(new QLabel(QLatin1String(caption)));
      MainPageControl->addTab(page, QLatin1String(caption));
    }
    Name = nv::halyard::Named(new QLineEdit, "Name");
    Number = nv::halyard::Named(new QLineEdit, "Number");
    MainPageControl->widget(pgName)->layout()->addWidget(Name);
    MainPageControl->widget(pgNumber)->layout()->addWidget(Number);
    // The cast holds because the loop above gave every page a QVBoxLayout, which is a QBoxLayout.
    BuildFileBrowser(static_cast<QBoxLayout*>(MainPageControl->widget(pgIntro)->layout()), new QListWidget);
    // With page 2 hidden, Next on pgName (1) has to land on pgNumber (3), and Back on 3 has to
    // return to 1.
    PageVisible[pgSkipped] = false;
    BuildButtons(top, "&Next >>");
  }

  // What Fail or CheckEntries returns is the verdict on the page; a page without entries passes.
  // An empty name is refused here but a taken one only in CheckBeforeImport, so the tests can tell
  // a refusal on the page itself from one found at Finish.
  bool CheckPage(int page) override {
    if (page == pgName && Name->text().isEmpty()) return Fail(pgName, Name, QStringLiteral("Type a name."));
    if (page == pgNumber)
      return CheckEntries(
          pgNumber, {{Number, nv::halyard::TAccepts::AboveZero, true, nullptr, QStringLiteral("Number")}});
    return true;
  }

  QLineEdit *Name, *Number;
  QStringList taken;       // names the store already holds
  int failingImports = 0;  // imports the store refuses before it takes one
  // One hook below raises each counter, so a test sees which hooks the base called and how often;
  // left counts calls of Leave, not pages.
  int imports = 0, failures = 0, remembered = 0, left = 0;

 protected:
  int WizardHelpTopic() const override { return 0; }
  void FormShow() override {
    MainPageControl->tabBar()->hide();
    MainPageControl->setCurrentIndex(pgIntro);
  }
  // The refusal names pgName although Finish is pressed on pgNumber, so it has to carry the wizard
  // back to an earlier page.
  bool CheckBeforeImport() override {
    if (!taken.contains(Name->text())) return true;
    return Fail(pgName, Name, QStringLiteral("The name is taken."));
  }
  // A failure is handed back in the result, not thrown. With failingImports at 1 the first call
  // returns the error and lowers the count to 0; the second returns a result without a Failure.
  nv::halyard::TWizardImport RunImport() override {
    ++imports;
    nv::halyard::TWizardImport result;
    if (failingImports > 0) {
      --failingImports;
      result.Failure = std::make_exception_ptr(std::runtime_error("disk full"));
    }
    return result;
  }
  void ShowFailure(const nv::halyard::TWizardImport&) override { ++failures; }
  void Remember() override { ++remembered; }
  void Leave() override { ++left; }
};

class ImportWizardBase : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    wizard = std::make_unique<TTwoEntryWizard>(M());
    wizard->show();
  }
  void TearDown() override {
    // Rejecting a visible wizard asks for confirmation. The answer goes to the front of the queue
    // so that one left over from the test cannot be taken in its place.
    if (wizard->isVisible()) {
      host.answers.push_front(nv::mrOk);
      wizard->reject();
    }
    // The wizard holds on to the data module it was built with, so it goes before the base fixture
    // is torn down.
    wizard.reset();
    MeasurementsFixture::TearDown();
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Selecting everything and pressing Delete first makes the typed text replace the old one
  // instead of adding to it.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // From the introduction to the last page with a name.
  void ToLastPage(const QString& name) {
    Click(wizard->NextButton);
    Type(wizard->Name, name);
    Click(wizard->NextButton);
    // A fatal assertion in a helper only leaves the helper, so a caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(wizard->ActivePage(), TTwoEntryWizard::pgNumber);
  }

  std::unique_ptr<TTwoEntryWizard> wizard;
};

TEST_F(ImportWizardBase, NextAndBackPassOverHiddenPagesAndSetTheButtons) {
  using W = TTwoEntryWizard;
  EXPECT_FALSE(wizard->BackButton->isEnabled());
  Click(wizard->NextButton);
  EXPECT_EQ(wizard->ActivePage(), W::pgName);
  EXPECT_TRUE(wizard->BackButton->isEnabled());

  // An empty name is refused on its page.
  Click(wizard->NextButton);
  EXPECT_EQ(wizard->ActivePage(), W::pgName);
  // This has to be fatal: back() on an empty list of boxes is undefined.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes.back().text, "Type a name.");

  Type(wizard->Name, QStringLiteral("Run 1"));
  Click(wizard->NextButton);
  EXPECT_EQ(wizard->ActivePage(), W::pgNumber);
  EXPECT_EQ(wizard->NextButton->text(), QStringLiteral("Finish"));

  Click(wizard->BackButton);
  EXPECT_EQ(wizard->ActivePage(), W::pgName);
  EXPECT_EQ(wizard->NextButton->text(), QStringLiteral("Next >>"));
  Click(wizard->BackButton);
  EXPECT_EQ(wizard->ActivePage(), W::pgIntro);
  EXPECT_FALSE(wizard->BackButton->isEnabled());
  EXPECT_EQ(wizard->imports, 0);
}

TEST_F(ImportWizardBase, EnterInTheFolderBoxListsTheFolderAndStaysOnThePage) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the folder is listed.
  std::ofstream(dir.path() / "decay.txt") << "1 2 3\n";
  Type(wizard->FolderEdit, QString::fromStdString(dir.path().string()));
  // In a dialog, Return can also press the default button; the checks below make sure that it
  // neither turns the page nor raises a message.
  QTest::keyClick(wizard->FolderEdit, Qt::Key_Return);
  EXPECT_EQ(wizard->ActivePage(), TTwoEntryWizard::pgIntro);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(wizard->FilesListBox->findItems(QStringLiteral("decay.txt"), Qt::MatchExactly).isEmpty());
}

TEST_F(ImportWizardBase, RefusedOrFailedFinishKeepsTheWizardOpenWithWhatWasTyped) {
  using W = TTwoEntryWizard;
  wizard->taken = {QStringLiteral("Run 1")};
  ASSERT_NO_FATAL_FAILURE(ToLastPage(QStringLiteral("Run 1")));

  // The last page's own entry: refused there, nothing imported.
  Type(wizard->Number, QStringLiteral("0"));
  // The name is already taken at this point, yet the wizard stays on pgNumber: the page's own
  // check comes before CheckBeforeImport.
  Click(wizard->NextButton);
  EXPECT_EQ(wizard->ActivePage(), W::pgNumber);
  EXPECT_EQ(wizard->imports, 0);

  // A refusal found at Finish on an earlier page shows that page with its buttons.
  Type(wizard->Number, QStringLiteral("2"));
  Click(wizard->NextButton);
  EXPECT_EQ(host.boxes.back().text, "The name is taken.");
  EXPECT_EQ(wizard->ActivePage(), W::pgName);
  EXPECT_EQ(wizard->NextButton->text(), QStringLiteral("Next >>"));
  EXPECT_TRUE(wizard->BackButton->isEnabled());
  EXPECT_EQ(wizard->focusWidget(), wizard->Name);
  EXPECT_EQ(wizard->imports, 0);

  // A failed import is reported and the wizard stays; the next Finish stores it.
  Type(wizard->Name, QStringLiteral("Run 2"));
  // The number 2 is still in its box, so this click reaches the last page and the next one is
  // Finish with no further typing.
  Click(wizard->NextButton);
  wizard->failingImports = 1;
  Click(wizard->NextButton);
  EXPECT_EQ(wizard->imports, 1);
  EXPECT_EQ(wizard->failures, 1);
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_EQ(wizard->Name->text(), QStringLiteral("Run 2"));
  EXPECT_EQ(wizard->Number->text(), QStringLiteral("2"));
  EXPECT_EQ(wizard->remembered, 0);
  EXPECT_EQ(wizard->left, 0);

  Click(wizard->NextButton);
  // The count is 2 because the failed attempt was counted too.
  EXPECT_EQ(wizard->imports, 2);
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(wizard->result(), QDialog::Accepted);
  EXPECT_EQ(wizard->remembered, 1);
  // Leave belongs to giving up the wizard; a stored import calls Remember instead.
  EXPECT_EQ(wizard->left, 0);
}

TEST_F(ImportWizardBase, ExitAsksAndDropsWhatWasEnteredOnlyWhenConfirmed) {
  Click(wizard->NextButton);
  Type(wizard->Name, QStringLiteral("Run 1"));
  // The answer is queued before the click because the question is put while the click is being
  // handled.
  host.answers.push_back(nv::mrCancel);
  Click(wizard->ExitButton);
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_EQ(wizard->Name->text(), QStringLiteral("Run 1"));
  EXPECT_EQ(wizard->left, 0);

  host.answers.push_back(nv::mrOk);
  Click(wizard->ExitButton);
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(wizard->result(), QDialog::Rejected);
  EXPECT_EQ(wizard->left, 1);
  EXPECT_EQ(wizard->remembered, 0);
}

}  // namespace
