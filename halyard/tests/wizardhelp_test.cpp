// F1 in the PHD import wizard opens the help window on the entry of the
// focused field, from the installed help books.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <filesystem>

#include "halyard/cfdwizard.h"
#include "readers/tests/support/phdbuilder.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/help.h"
#include "platform/helpwindow.h"
#include "testsupport/activatewindow.h"

namespace {

using nv::halyard::TDBDSWizardForm;

// Sets up context help for the program's help file and builds the PHD wizard without showing it;
// the test shows it once its file is written.
class WizardHelp : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    nv::InstallContextHelp();
    nv::SetProgramHelpFile(QStringLiteral("Halyard.hlp"));
    files = dir.path() / "phd";
    std::filesystem::create_directories(files);
    wizard = std::make_unique<nv::halyard::TCFDWizard>(M(), nullptr);
  }
  void TearDown() override {
    // The help window is one shared instance and the help file name is a program-wide setting, so
    // both are undone here to keep them from reaching the next test.
    delete nv::THelpWindow::Instance();
    nv::SetProgramHelpFile({});
    if (wizard->isVisible()) {
      // Goes to the front of the queue, so the exit question of a wizard left open is answered
      // with OK whatever answers remain.
      host.answers.push_front(nv::mrOk);
      wizard->reject();
    }
    wizard.reset();
  }
  template <class T = QWidget>
  T* W(const char* name) {
    // A missing widget is reported by name, but the test goes on with the null.
    T* w = wizard->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Click(const char* name) { QTest::mouseClick(W<QAbstractButton>(name), Qt::LeftButton); }

  std::filesystem::path files;
  std::unique_ptr<nv::halyard::TCFDWizard> wizard;
};

TEST_F(WizardHelp, F1OnTheLastPageOfThePHDWizardShowsTheDimensionEntry) {
  nvtest::PHDContent content;
  // One resolution for the one curve; the curve is five counts long.
  content.resolutions = {0.02f};
  content.curveContents.push_back(nvtest::Curve({1, 5, 20, 9, 3}));
  const std::string bytes = nvtest::BuildPHD(content);
  QFile file(QString::fromStdString((files / "decay.phd").string()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Closed by hand because file lives to the end of the test, and the wizard must find the whole
  // content on disk before that.
  file.close();

  wizard->SetWizardMode();
  wizard->show();
  // F1 goes to the focused widget, and an application has one only while a window of its own is
  // active.
  ASSERT_TRUE(nvtest::ActivateWindow(wizard.get()));
  wizard->FormActivate();
  Click("NextButton");
  QTest::keyClicks(W<QLineEdit>("EditName"), "Decay");
  // Destinctions, Guest and Sample, Import Type (nothing ticked): on to Files.
  for (int step = 0; step < 3 && wizard->ActivePage() != TDBDSWizardForm::pgFiles; ++step)
    Click("NextButton");
  ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles);
  wizard->SetDirectory(QString::fromStdString(files.string()));
  auto* list = W<QListWidget>("FilesListBox");
  // The folder holds nothing but the file written above, so item 0 below is sure to be it.
  ASSERT_EQ(list->count(), 1);
  list->item(0)->setSelected(true);
  // Moves the selected file into the list of the data set, as dropping it there would; without a
  // file in it the wizard has nothing to import.
  wizard->DropSelectedFiles(W<nv::halyard::TWizardFileListBox>("SMainListBox"));
  Click("NextButton");
  ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgParameters);

  auto* dimension = W<QLineEdit>("EditDimension");
  QTest::mouseClick(dimension, Qt::LeftButton);
  // Help is looked up for the focused field, so a click that didn't move the focus would open
  // another entry.
  ASSERT_EQ(QApplication::focusWidget(), dimension);
  QTest::keyClick(dimension, Qt::Key_F1);
  // Lets pending events run, so that the help page is laid out and scrolled before it is examined.
  QApplication::processEvents();

  nv::THelpWindow* help = nv::THelpWindow::Instance();
  ASSERT_TRUE(help->isVisible());
  // The book name comes from "Halyard.hlp" set in SetUp, and the fragment of the page is the
  // object name of the field.
  EXPECT_EQ(help->Book(), "halyard");
  EXPECT_EQ(help->Browser->source().fileName(), "importwizard.html");
  EXPECT_EQ(help->Browser->source().fragment(), "EditDimension");
  // The entry stands at the top of the page as shown, and says what the field takes.
  const QTextBlock top = help->Browser->cursorForPosition(QPoint(4, 4)).block();
  // The point lies just inside the top left corner of the view, so this block is the first one
  // visible. A page that opened without scrolling to the entry would fail here, even with the
  // right fragment.
  EXPECT_TRUE(top.text().startsWith("Dimension")) << top.text().toStdString();
  EXPECT_TRUE(top.next().text().contains("2 or 3")) << top.next().text().toStdString();
  // The wizard is still open, on its page, and can go on.
  EXPECT_TRUE(wizard->isVisible());
  // Opening help must not close the wizard or turn its page.
  EXPECT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgParameters);
  std::filesystem::create_directories(nvtest::ScreenshotDir() / "help");
  help->grab().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "help" / "halyard_f1_dimension.png").string()));
}

}  // namespace
