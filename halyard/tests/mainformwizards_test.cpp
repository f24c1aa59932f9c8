/*
 * Drives the import wizards and the template editor from the main window, by menu command or tool
 * button, down to the rows they leave in the database. A wizard runs modal, so WhileModal triggers
 * the command, hands the open window to a callback and returns the window afterwards; some
 * callbacks nest a second WhileModal for a dialog that the wizard opens. Answers to questions are
 * queued in host.answers before the step that asks. Import carries a wizard up to its parameters
 * page, and the test makes the final click itself.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QListWidget>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "dbcomponents/dbnavigator.h"
#include "halyard/cfdwizard.h"
#include "halyard/dbdswizardform.h"
#include "halyard/mainform.h"
#include "halyard/ndswizard.h"
#include "halyard/recordforms.h"
#include "halyard/smalldialogs.h"
#include "readers/tests/support/phdbuilder.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "halyard/templatewizard.h"
#include "halyard/tests/support/modaldriver.h"

namespace {

using nv::halyard::TDBDSWizardForm;
using nvtest::WhileModal;

class Wizards : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    files = dir.path() / "files";
    std::filesystem::create_directories(files);
    form = std::make_unique<nv::halyard::TMainDBForm>(M());
    form->OpenOnShow = false;
    // OpenOnShow is off, so the handlers are called by hand to bring the form in step with the
    // tables the fixture has already opened.
    form->DataSetsStateChange();
    form->DataSetsDataChange();
    form->EnableDatabaseCommands();
  }
  void TearDown() override { form.reset(); }

  // The length comes from size(), so binary content with zero bytes, such as a PHD image, is
  // written whole. A failed ASSERT here ends only Write and not the calling test, though it still
  // marks the test as failed.
  void Write(const char* name, const std::string& text) {
    QFile f(QString::fromStdString((files / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  QString Files() const { return QString::fromStdString(files.string()); }
  // The main window's command of that name, from the menu or the tool bar.
  std::function<void()> Command(const char* name) {
    // The lookup happens when the returned function runs. Only the pointer to name is kept, so the
    // text has to live that long, as a string literal does.
    return [this, name] {
      if (auto* action = form->Find<QAction>(name))
        action->trigger();
      else
        form->Find<QAbstractButton>(name)->click();
    };
  }
  // Leaves a wizard with Exit, answering its question with OK.
  void Exit(QDialog* wizard) {
    // Queued first, because reject() asks its question before it returns.
    host.answers.push_back(nv::mrOk);
    wizard->reject();
  }
  static void Click(QWidget* window, const char* name) {
    window->findChild<QAbstractButton*>(QLatin1String(name))->click();
  }
  // Sends real key events, so that the edit behaves as under a user's hands, with input checks and
  // edit signals that setText would pass by. Moving the focus to NextButton at the end makes the
  // edit lose focus, which is when Qt emits editingFinished.
  static void Type(QWidget* window, const char* name, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(QLatin1String(name));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    window->findChild<QWidget*>(QStringLiteral("NextButton"))->setFocus();
  }
  // Next until the add-data-set wizard shows that page (at most ten steps).
  static void NextTo(TDBDSWizardForm* wizard, int page) {
    // A page can refuse to advance, and ten clicks then end the loop short of the target. Import
    // therefore asserts the page after going to the files and to the parameters.
    for (int step = 0; step < 10 && wizard->ActivePage() != page; ++step) Click(wizard, "NextButton");
  }
  // The walk through an add-data-set wizard to its Finish: name, no
  // characteristics, files into the sample list, the numbers every data set needs.
  void Import(TDBDSWizardForm* wizard, const QString& name, const QStringList& sampleFiles,
              const std::function<void()>& onFilesPage = nullptr) {
    wizard->FormActivate();
    NextTo(wizard, TDBDSWizardForm::pgDestinctions);
    Type(wizard, "EditName", name);
    NextTo(wizard, TDBDSWizardForm::pgFiles);
    ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgFiles) << (LastBox() ? LastBox()->text : "");
    // Runs before the folder is set and files are dropped, so that an option such as the
    // single-file check box is already on when they arrive.
    if (onFilesPage) onFilesPage();
    wizard->SetDirectory(Files());
    auto* list = wizard->findChild<QListWidget*>(QStringLiteral("FilesListBox"));
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
      if (sampleFiles.contains(list->item(i)->text())) list->item(i)->setSelected(true);
    wizard->DropSelectedFiles(
        wizard->findChild<nv::halyard::TWizardFileListBox*>(QStringLiteral("SMainListBox")));
    NextTo(wizard, TDBDSWizardForm::pgParameters);
    ASSERT_EQ(wizard->ActivePage(), TDBDSWizardForm::pgParameters) << (LastBox() ? LastBox()->text : "");
    // Stops on this page without the last Next. The test clicks it, because that click may open a
    // dialog the test has to answer.
    Type(wizard, "EditDimension", "2");
    Type(wizard, "EditParDarkNoise", "0");
    Type(wizard, "EditParTUBackground", "0");
  }
  // With nothing added this is the id of an older data set, so a test can compare it before and
  // after.
  int NewID() { return Scalar("SELECT MAX(DataSetID) FROM DataSets").toInt(); }
  // Names come in the order of ObservationID, so rows stored earlier stand before files just
  // imported, whatever the order of selection.
  QStringList Linked(int dataSetID) {
    QStringList names;
    QSqlQuery q = M().CurrentDatabase->Run(
        "SELECT o.FileName FROM Relation r JOIN Observations o ON o.ObservationID = r.ObservationID "
        "WHERE r.DataSetID = ? ORDER BY o.ObservationID",
        {dataSetID});
    while (q.next()) names << q.value(0).toString();
    return names;
  }

  std::filesystem::path files;
  std::unique_ptr<nv::halyard::TMainDBForm> form;
};

// Times step by 0.05 and counts run from 1, so i = 3 gives "0.15 4". to_string writes 0.150000 and
// the first four characters are kept; that is exact only for times below 10, so up to 200 rows.
std::string TwoColumn(int rows) {
  std::string text = "Time Counts\n";
  for (int i = 0; i < rows; ++i)
    text += std::to_string(i * 5 / 100.0).substr(0, 4) + " " + std::to_string(i + 1) + "\n";
  return text;
}

TEST_F(Wizards, DataSetWizardImportsFromTheMainWindow) {
  Write("fresh.txt", TwoColumn(6));
  Write("s_par.txt", TwoColumn(6));  // the fixture already stores a sample file "s_par"
  form->resize(1000, 700);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

  bool pickListShown = false;
  QString asked;
  auto* wizard = WhileModal<TDBDSWizardForm>(Command("AddDataSetWizard1"), [&](TDBDSWizardForm* w) {
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("BackButton"))->isHidden());  // wizard mode
    ASSERT_TRUE(w->OnAddToPickList);
    pickListShown = WhileModal<nv::halyard::TPNPickListForm>(
                        w->OnAddToPickList, [](nv::halyard::TPNPickListForm* p) { p->reject(); }) != nullptr;
    Import(w, "Imported", {"fresh.txt", "s_par.txt"});
    // The stored file is asked about with the program's import-options dialog: skip its import.
    WhileModal<nv::halyard::TSetFileNameForm>([&] { Click(w, "NextButton"); },
                                              [&](nv::halyard::TSetFileNameForm* f) {
                                                // This dialog opens from the final Next, on top of
                                                // the wizard. The choice links the stored
                                                // observation to the new data set and adds no second
                                                // copy.
                                                asked = f->FileNameLabel->text();
                                                f->AddRelationRadioButton->setChecked(true);
                                                f->OkButton->click();
                                              });
  });
  ASSERT_NE(wizard, nullptr);
  EXPECT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_TRUE(pickListShown);
  EXPECT_EQ(asked, "File 's_par.txt'");
  const int id = NewID();
  EXPECT_EQ(Scalar("SELECT Name FROM DataSets WHERE DataSetID = ?", {id}).toString(), "Imported");
  EXPECT_EQ(Linked(id), QStringList({"s_par", "fresh"}));  // the stored row, then the new one
  EXPECT_EQ(Count("Observations"), 9);
  // The window shows the new data set with its files.
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), id);
  EXPECT_EQ(M().Observations->RecordCount(), 2);
  form->FormActivate();
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  form->grab().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "halyard_main_after_import.png").string()));

  // The tool button shows the same wizard again.
  auto* again = WhileModal<TDBDSWizardForm>(Command("AddDSWizardBmp"), [&](TDBDSWizardForm* w) { Exit(w); });
  // The same pointer shows that the form keeps this wizard and reuses it; the unchanged id shows
  // that Exit stored nothing.
  EXPECT_EQ(again, wizard);
  EXPECT_EQ(NewID(), id);
}

TEST_F(Wizards, NColumnWizardInsertsGuestsThroughTheGuestForm) {
  // The form receives a pointer to this local object, which is destroyed when the test body ends,
  // before TearDown drops the form.
  nv::halyard::TGuestDBForm guests(M(), form.get());
  form->SetRecordForms({&guests, nullptr, nullptr});
  const int guestsBefore = Count("Guests");
  QString selectCaption;
  int guestOfSaved = 0, guestOfDropped = 0;
  auto* wizard = WhileModal<nv::halyard::TFormNDSWizard>(
      Command("ImportNColumnData1"), [&](nv::halyard::TFormNDSWizard* w) {
        w->FormActivate();
        nv::TDataSet* d = M().DataSets;
        // Saved: the new guest becomes the data set's guest.
        WhileModal<nv::halyard::TGuestDBForm>([&] { Click(w, "Button2"); },
                                              [&](nv::halyard::TGuestDBForm* g) {
                                                selectCaption = g->SelectBtn->text();
                                                M().Guests->FieldByName("Guest")->SetValue("Dora Guest");
                                                g->SelectBtn->click();
                                              });
        guestOfSaved = d->FieldByName("GuestID")->AsInteger();
        // Closed without saving: the guest stays as it was.
        d->FieldByName("GuestID")->SetValue(2);
        // GuestID now holds the known value 2, so that it can be seen to survive a form closed
        // with No.
        WhileModal<nv::halyard::TGuestDBForm>(
            [&] { Click(w, "Button2"); },
            [&](nv::halyard::TGuestDBForm* g) {
              host.answers.push_back(nv::mrNo);  // "Save changes to the Record?"
              g->CloseBtn->click();
            });
        guestOfDropped = d->FieldByName("GuestID")->AsInteger();
        Exit(w);
      });
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(selectCaption, "Insert");
  EXPECT_EQ(Count("Guests"), guestsBefore + 1);
  EXPECT_EQ(guestOfSaved, Scalar("SELECT GuestID FROM Guests WHERE Guest = 'Dora Guest'").toInt());
  EXPECT_EQ(guestOfDropped, 2);
  EXPECT_FALSE(guests.InsertMode);
  EXPECT_EQ(Count("DataSets"), 4);  // Exit leaves no new row
  // The tool button shows the same wizard.
  EXPECT_EQ(WhileModal<nv::halyard::TFormNDSWizard>(Command("AddByNDSlBmp"),
                                                    [&](nv::halyard::TFormNDSWizard* w) { Exit(w); }),
            wizard);
}

TEST_F(Wizards, PhdWizardIsNewAtEveryUseAndMarksASingleFileImport) {
  nvtest::PHDContent content;
  content.resolutions = {0.016f};
  // Two curves, 1 2 3 and 2 3 4, in one file; the import below turns them into two observations,
  // all.001 and all.002.
  for (uint32_t i = 0; i < 2; ++i) content.curveContents.push_back(nvtest::Curve({i + 1, i + 2, i + 3}));
  Write("all.phd", nvtest::BuildPHD(content));

  // Exit with "One file contains all data" on marks nothing: the current data set is an old one.
  QString caption;
  // A QPointer turns null when its object is deleted. That proves below that the first wizard is
  // gone; comparing raw addresses would not, since a new wizard may get the old address.
  QPointer<nv::halyard::TCFDWizard> first =
      WhileModal<nv::halyard::TCFDWizard>(Command("ImportPHD1"), [&](nv::halyard::TCFDWizard* w) {
        caption = w->windowTitle();
        EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("BackButton"))->isHidden());  // wizard mode
        w->FormActivate();
        Click(w, "SingleFileCheckBox");
        Exit(w);
      });
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(caption, "Import PHD (PicoQuant) Data Wizard");
  EXPECT_FALSE(form->NewDataSetPending());

  // A single-file import: a new wizard; its data set is marked, so navigator Cancel removes it.
  QPointer<nv::halyard::TCFDWizard> second =
      WhileModal<nv::halyard::TCFDWizard>(Command("ImportPHD1"), [&](nv::halyard::TCFDWizard* w) {
        Import(w, "P", {"all.phd"}, [&] { Click(w, "SingleFileCheckBox"); });
        Click(w, "NextButton");
      });
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_FALSE(second->isVisible()) << (LastBox() ? LastBox()->text : "");
  const int id = NewID();
  EXPECT_EQ(Linked(id), QStringList({"all.001", "all.002"}));
  EXPECT_TRUE(form->NewDataSetPending());
  // The data set is stored by now, yet its pending mark makes Cancel delete it together with its
  // two links, which brings both counts back to the start.
  form->Find<nv::TDBNavigator>("tDbNav971")->BtnClick(nv::TNavigateBtn::Cancel);
  EXPECT_EQ(Count("DataSets"), 4);
  EXPECT_EQ(Count("Relation"), 9);
}

}  // namespace

// Wizards is declared in the unnamed namespace closed above; its names stay visible in the rest of
// the same source file, so the fixture can be used here.
TEST_F(Wizards, TemplateEditorOpensFromMenuAndFilesButton) {
  QString caption;
  auto* editor = WhileModal<nv::halyard::TTemplateDBWizardForm>(Command("EditDefaultTemplate1"),
                                                                [&](nv::halyard::TTemplateDBWizardForm* e) {
                                                                  caption = e->windowTitle();
                                                                  e->NextButton->click();
                                                                });
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(caption, "Template Editor");
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(
      WhileModal<nv::halyard::TTemplateDBWizardForm>(
          Command("EditTemplateBtn"), [&](nv::halyard::TTemplateDBWizardForm* e) { e->NextButton->click(); }),
      editor);
}

TEST_F(Wizards, ImportByTemplateOpensTheWizardAndTheAddFilesMode) {
  QString caption;
  bool backShown = false;
  auto* wizard = WhileModal<nv::halyard::TTemplateDBWizardForm>(Command("ImportByTemplate1"),
                                                                [&](nv::halyard::TTemplateDBWizardForm* w) {
                                                                  caption = w->windowTitle();
                                                                  backShown = !w->BackButton->isHidden();
                                                                  Exit(w);
                                                                });
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(caption, "Import by Template Wizard");
  EXPECT_TRUE(backShown);
  EXPECT_EQ(Count("DataSets"), 4);  // Exit leaves no new row
  EXPECT_EQ(WhileModal<nv::halyard::TTemplateDBWizardForm>(
                Command("AddByTmplBmp"), [&](nv::halyard::TTemplateDBWizardForm* w) { Exit(w); }),
            wizard);

  // The files panel's button adds files to a new data set that has its name.
  Write("bg.txt", TwoColumn(6));
  Exec("INSERT INTO DefTemplates (Name, Template) VALUES ('Bg', 'Background>Not Polarized#')");
  // The template was inserted by SQL, past the table object, so Refresh reads it in and First
  // makes the first row current.
  M().DefTemplatesTable->Refresh();
  M().DefTemplatesTable->First();
  nv::TDataSet* d = M().DataSets;
  // Appended but not posted: the button has to work on a data set that exists only as a new row so
  // far.
  d->Append();
  d->FieldByName("Name")->SetValue("Fresh");
  d->FieldByName("TimeStep")->SetAsFloat(0.1);
  d->FieldByName("Dimension")->SetAsInteger(2);
  int page = -1;
  EXPECT_EQ(WhileModal<nv::halyard::TTemplateDBWizardForm>(Command("ImportByTemplateBtn"),
                                                           [&](nv::halyard::TTemplateDBWizardForm* w) {
                                                             caption = w->windowTitle();
                                                             // The wizard starts on the files page with no way
                                                             // back, since name and numbers were given in the
                                                             // row.
                                                             page = w->ActivePage();
                                                             backShown = !w->BackButton->isHidden();
                                                             w->SetDirectory(Files());
                                                             w->FilesListBox->item(0)->setSelected(true);
                                                             w->NextButton->click();
                                                           }),
            wizard);
  EXPECT_EQ(caption, "Add by Template Wizard");
  EXPECT_EQ(page, nv::halyard::TTemplateDBWizardForm::pgFiles);
  EXPECT_FALSE(backShown);
  EXPECT_FALSE(wizard->isVisible()) << (LastBox() ? LastBox()->text : "");
  EXPECT_EQ(Linked(NewID()), QStringList({"bg"})) << (LastBox() ? LastBox()->text : "");
  // The row was appended and is now in Edit: the wizard has stored it, so that files could be
  // linked to its id, and left it open. It still counts as new.
  EXPECT_EQ(d->State(), nv::TDataSetState::Edit);
  EXPECT_TRUE(form->NewDataSetPending());
}
