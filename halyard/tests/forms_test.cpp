// Every window and wizard page of the measurements program at the default
// font: no label shows an "&" meant as a mnemonic, no text is cut. Each step
// leaves a screenshot in <screenshots>/forms/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "halyard/cfdwizard.h"
#include "halyard/convertpolards.h"
#include "halyard/datasetreport.h"
#include "halyard/dbdswizardform.h"
#include "halyard/mainform.h"
#include "halyard/ndswizard.h"
#include "halyard/previewform.h"
#include "halyard/recordforms.h"
#include "halyard/shiftdetection.h"
#include "halyard/smalldialogs.h"
#include "halyard/templatewizard.h"
#include "readers/tests/support/phdbuilder.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/tests/support/wizardsupport.h"
#include "testsupport/formaudit.h"

namespace {

using nv::halyard::TDBDSWizardForm;

class Forms : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first, so its own setup is finished before this one adds a folder.
    MeasurementsFixture::SetUp();
    files = dir.path() / "files";
    std::filesystem::create_directories(files);
  }
  // Writes the bytes unchanged, as the file isn't opened in text mode; PHD content would not
  // survive a line end conversion. The file is closed when f goes out of scope, so it is complete
  // once Write returns.
  void Write(const char* name, const std::string& bytes) {
    QFile f(QString::fromStdString((files / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  QString Files() const { return QString::fromStdString(files.string()); }
  // Shows a window at its own size and checks what it shows now.
  void Audit(QWidget* window, const std::string& shot) {
    // A window already on screen is left as it is, so one window can be audited again and again as
    // its pages change.
    if (!window->isVisible()) {
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Lets pending layout and paint events run, as sizes read before that could still be those of
    // the previous page.
    QApplication::processEvents();
    const std::vector<nvtest::FormFault> faults = nvtest::AuditForm(window, shot);
    // Doesn't stop the test, so a single run reports the faults of all pages it reaches.
    EXPECT_TRUE(faults.empty()) << shot << ":\n" << nvtest::Describe(faults);
  }
  // The name is the object name of a button inside the window. It must exist, because the result
  // is used without a check.
  static void Click(QWidget* window, const char* name) {
    window->findChild<QAbstractButton*>(QLatin1String(name))->click();
  }
  static void Type(QWidget* window, const char* name, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(QLatin1String(name));
    edit->setFocus();
    // With the old text selected, the first key replaces it. Real key strokes also pass through
    // the field's validator and signal textEdited, which setText would not.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // Walks a wizard with Next to its last page, auditing each page and filling
  // what a page needs (`fill` gets the page shown); stops before Finish.
  void Walk(QWidget* wizard, const std::string& name, const std::function<int()>& page, int lastPage,
            const std::function<void(int)>& fill) {
    // The limit ends the walk when Next leaves the wizard on the same page or leads it in a
    // circle.
    for (int step = 0; step < 12; ++step) {
      const int shown = page();
      // Audited before fill, so the page is judged as the user first meets it. A fill that changes
      // the page much can call Audit once more itself.
      Audit(wizard, name + "_page" + std::to_string(shown));
      if (shown == lastPage) return;
      fill(shown);
      // Next must pass without a message box. If one appears, its text is printed as the reason
      // and the walk ends there.
      const size_t boxes = host.boxes.size();
      Click(wizard, "NextButton");
      ASSERT_EQ(host.boxes.size(), boxes) << host.boxes.back().text;
    }
    FAIL() << name << " never reached its last page";
  }

  std::filesystem::path files;
};

// The check itself: a mnemonic without its editor, a cut label, a cut cell.
TEST(FormAudit, FindsMnemonicsWithoutBuddiesAndCutTexts) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit;
  auto* named = new QLabel("&Named");
  // With a buddy, QLabel turns the "&" into an underlined shortcut letter; without one it shows
  // the sign itself. This label is therefore the good case and must not be reported.
  named->setBuddy(edit);
  auto* loose = new QLabel("&Loose");
  loose->setObjectName("Loose");
  auto* cut = new QLabel("A caption far wider than its room");
  cut->setObjectName("Cut");
  // Fixed at 40 pixels, so the layout can't widen the label to fit its caption.
  cut->setFixedWidth(40);
  auto* grid = new QTableWidget(1, 1);
  grid->setObjectName("Grid");
  grid->setItem(0, 0, new QTableWidgetItem("2.906E-3 and more after it"));
  grid->setColumnWidth(0, 30);
  // Adding a widget to the layout makes it a child of the window, which then deletes it. The
  // expected faults follow this same order.
  for (QWidget* w : std::initializer_list<QWidget*>{named, edit, loose, cut, grid}) layout->addWidget(w);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QStringList found;
  for (const nvtest::FormFault& f : nvtest::AuditForm(&window, "audit_self"))
    found << QString::fromStdString(f.widget + ": " + f.what);
  // The column is called "1" because a table without header texts numbers its columns from 1.
  EXPECT_EQ(found, QStringList({"Loose: shows \"&\": the label has no buddy",
                                "Cut: is cut: the text is wider or taller than the label",
                                "Grid: cell of column \"1\" is cut"}));
}

TEST_F(Forms, MainWindowAndItsDialogs) {
  nv::halyard::TMainDBForm form(M());
  // The module is already open through the fixture, so the form must not open a database on being
  // shown. The three calls after this bring its controls in line with the module instead.
  form.OpenOnShow = false;
  form.DataSetsStateChange();
  form.DataSetsDataChange();
  form.EnableDatabaseCommands();
  auto* params = form.Find<QTabWidget>("ParamPageControl");
  // A polarized scatter data set and a reference one with background show every page.
  for (int dataSet : {nvtest::kSample1, nvtest::kRef2}) {
    ASSERT_TRUE(GoTo(dataSet));
    for (int i = 0; i < params->count(); ++i) {
      // Which parameter pages are visible depends on the data set; a hidden tab has no place to
      // click.
      if (!params->isTabVisible(i)) continue;
      QTest::mouseClick(params->tabBar(), Qt::LeftButton, {}, params->tabBar()->tabRect(i).center());
      Audit(&form, "main_form_" + std::to_string(dataSet) + "_" + std::to_string(i));
    }
  }
  QTest::mouseClick(form.Find<QToolButton>("TableViewBtn"), Qt::LeftButton);
  Audit(&form, "main_datasheet");

  // These dialogs have the form as parent but live on the stack. They are declared after it and so
  // destroyed before it, which takes them off its list of children and avoids a second delete.
  nv::halyard::TAboutDBForm about(&form);
  Audit(&about, "about");
  nv::halyard::TSetFileNameForm fileName(&form);
  // A long name, to see whether the dialog has room for it.
  fileName.SetFileName("a_rather_long_measurement_name.phd");
  Audit(&fileName, "stored_file_name");
  nv::halyard::TPNPickListForm pickList(M(), &form);
  Audit(&pickList, "pick_list");
  nv::halyard::TProgressForm progress(&form);
  Audit(&progress, "progress");
  nv::halyard::TReportOptionsForm reportOptions(M(), &form);
  Audit(&reportOptions, "report_options");
  nv::halyard::TConvertToPolarDS convert(M(), &form, nvtest::kPlain3);
  Audit(&convert, "convert_polar");
  nv::halyard::TShiftDetectionForm shift(&form);
  Audit(&shift, "shift_detection");
  // All three windows are created before the first is audited. Each is deleted after its turn
  // instead of waiting for the form to do it.
  for (auto* record : std::initializer_list<nv::halyard::TSimpleDBForm*>{
           new nv::halyard::TGuestDBForm(M(), &form), new nv::halyard::TSampleDBForm(M(), &form),
           new nv::halyard::TObservGridDBForm(M(), &form)}) {
    Audit(record, "record_" + record->objectName().toStdString());
    delete record;
  }
  // The loop over the main form's pages ended on kRef2, so the preview gets its data set chosen
  // anew.
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  nv::halyard::TPreviewDataForm preview(M(), &form);
  Audit(&preview, "preview");
}

TEST_F(Forms, DataSetAndPHDWizards) {
  Write("abc.txt", nvtest::TwoColumn(6));
  nvtest::PHDContent content;
  // One resolution for the one curve that follows.
  content.resolutions = {0.02f};
  content.curveContents.push_back(nvtest::Curve({1, 2, 3}));
  Write("a.phd", nvtest::BuildPHD(content));
  // Without and with every characteristic; the text wizard and the PHD one.
  for (bool all : {false, true})
    for (bool phd : {false, true}) {
      SCOPED_TRACE(std::string(phd ? "PHD" : "text") + (all ? " with every characteristic" : ""));
      // The PHD wizard is held through the text wizard's type, so both kinds share the walk below,
      // with its page numbers and control names.
      std::unique_ptr<TDBDSWizardForm> wizard =
          phd ? std::make_unique<nv::halyard::TCFDWizard>(M()) : std::make_unique<TDBDSWizardForm>(M());
      wizard->SetWizardMode();
      wizard->show();
      wizard->FormActivate();
      const std::string name = std::string(phd ? "phd" : "dataset") + (all ? "_all" : "");
      Walk(
          wizard.get(), name, [&] { return wizard->ActivePage(); }, TDBDSWizardForm::pgParameters,
          [&](int page) {
            switch (page) {
              case TDBDSWizardForm::pgDestinctions:
                Type(wizard.get(), "EditName", "Walk");
                break;
              case TDBDSWizardForm::pgImportType:
                // Ticking the three characteristics brings their pages and file lists into the
                // walk. Without them the cases for those pages simply aren't reached.
                if (all)
                  for (const char* c : {"IsPolarization", "IsConvolution", "IsBackground"})
                    Click(wizard.get(), c);
                break;
              case TDBDSWizardForm::pgGFactors:
                Type(wizard.get(), "EditGFactor", "1");
                Type(wizard.get(), "EditGFactorScat", "1");
                break;
              case TDBDSWizardForm::pgBackground:
                Type(wizard.get(), "BParFactorEdit", "1");
                break;
              case TDBDSWizardForm::pgFiles: {
                const QString file = phd ? "a.phd" : "abc.txt";
                for (const char* list : {"SMainListBox", "SAddListBox", "CMainListBox", "CAddListBox",
                                         "BMainListBox", "BAddListBox"}) {
                  auto* box = wizard->findChild<QListWidget*>(QLatin1String(list));
                  auto* pages = wizard->findChild<QTabWidget*>(QStringLiteral("DataPageControl"));
                  // The list box sits in a panel on the tab page, so the page is two parents up,
                  // and indexOf finds only the page itself.
                  const int tab = pages->indexOf(box->parentWidget()->parentWidget());
                  // Passes over lists that the chosen characteristics don't call for. isHidden
                  // asks whether the panel itself was hidden; isVisible would also be false for a
                  // panel on a tab that just isn't in front.
                  if (!pages->isTabVisible(tab) || box->parentWidget()->isHidden()) continue;
                  // Ctrl+Tab from the keyboard to the list's page.
                  for (int i = 0; i < pages->count() && pages->currentIndex() != tab; ++i)
                    QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
                  // Audited after each list, so a long file name or a changed caption is seen on
                  // its own tab. A failure here leaves only this fill step.
                  ASSERT_TRUE(nvtest::AddFilesThroughDialog(wizard.get(), list, Files(), {file})) << list;
                  Audit(wizard.get(), name + "_files_" + list);
                }
                break;
              }
              default:
                break;
            }
          });
      // Queued before reject(), so an answer is ready if closing the wizard asks for one.
      host.answers.push_back(nv::mrOk);
      wizard->reject();
    }
}

TEST_F(Forms, MultiDataSetAndTemplateWizards) {
  // The head rows describe the columns below them, parted by tabs: the first holds the time, the
  // next two belong to data set A, both parallel and the second of them a scatter curve, and the
  // last belongs to B with type and polarization left blank.
  Write("multi.txt",
        "Norv_IC_1.0\nDataset name\tA\tA\tB\nType\t\tscatter\t\nPolarization\tParallel\tParallel\t\nData:\n"
        "0\t1\t2\t3\n0.5\t4\t5\t6\n");
  nv::halyard::TFormNDSWizard nds(M());
  nds.show();
  nds.FormActivate();
  Walk(
      &nds, "multi", [&] { return nds.ActivePage(); }, nv::halyard::TFormNDSWizard::pgParameters,
      [&](int page) {
        if (page == nv::halyard::TFormNDSWizard::pgFiles) {
          Type(&nds, "FolderEdit", Files());
          // Return confirms the typed folder, after which the list is expected to hold its files.
          QTest::keyClick(nds.FolderEdit, Qt::Key_Return);
          const QList<QListWidgetItem*> items = nds.FilesListBox->findItems("multi.txt", Qt::MatchExactly);
          ASSERT_FALSE(items.isEmpty());
          // The click goes to the viewport, because visualItemRect counts from there and not from
          // the list's frame.
          QTest::mouseClick(nds.FilesListBox->viewport(), Qt::LeftButton, {},
                            nds.FilesListBox->visualItemRect(items.front()).center());
          Audit(&nds, "multi_file_checked");
        }
        if (page == nv::halyard::TFormNDSWizard::pgGFactors) {
          Type(&nds, "EditGFactor", "1");
          Type(&nds, "EditGFactorScat", "1");
        }
      });
  host.answers.push_back(nv::mrOk);
  nds.reject();

  // The template has two entries, each a kind and a polarization closed by "#", which is why two
  // files are picked on the files page.
  Exec("INSERT INTO DefTemplates (Name, Template) VALUES ('Two', 'Sample>Parallel#Scatter>Perpendicular#')");
  // The row was added past the open table, so it is read again before the form is built on it.
  M().DefTemplatesTable->Refresh();
  nv::halyard::TTemplateDBWizardForm templates(M());
  templates.PrepareMode(nv::halyard::TTemplateDBWizardForm::TMode::Editor);
  Audit(&templates, "template_editor");
  // The same form serves as editor and as wizard; it is hidden so that the mode changes while it
  // is off screen.
  templates.hide();
  templates.PrepareMode(nv::halyard::TTemplateDBWizardForm::TMode::Wizard);
  templates.show();
  templates.FormActivate();
  Walk(
      &templates, "template", [&] { return templates.ActivePage(); },
      nv::halyard::TTemplateDBWizardForm::pgParameters,
      [&](int page) {
        if (page == nv::halyard::TTemplateDBWizardForm::pgDestinctions) Type(&templates, "EditName", "Walk");
        if (page == nv::halyard::TTemplateDBWizardForm::pgGFactors) {
          Type(&templates, "EditGFactor", "1");
          Type(&templates, "EditGFactorScat", "1");
        }
        if (page == nv::halyard::TTemplateDBWizardForm::pgFiles) {
          // The files are written before the folder is typed, so they exist when the list is
          // filled.
          Write("b.txt", nvtest::TwoColumn(4));
          Write("c.txt", nvtest::TwoColumn(4));
          Type(&templates, "FolderEdit", Files());
          QTest::keyClick(templates.FolderEdit, Qt::Key_Return);
          templates.FilesListBox->selectAll();
          // Leaves nothing selected, whatever was before. The folder also holds multi.txt, which
          // must not go along with b.txt and c.txt.
          templates.FilesListBox->clearSelection();
          for (const char* f : {"b.txt", "c.txt"})
            templates.FilesListBox->findItems(f, Qt::MatchExactly).front()->setSelected(true);
        }
      });
  host.answers.push_back(nv::mrOk);
  templates.reject();
}

}  // namespace
