// The measurements program under the acceptance run: the PHD import wizard,
// the curve preview and sending data sets to the main program.
#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "dbcomponents/dbgrid.h"
#include "e2e/tests/drivers/driver.h"
#include "halyard/cfdwizard.h"
#include "halyard/dbmodule.h"
#include "halyard/halyardprogram.h"
#include "halyard/mainform.h"
#include "halyard/previewform.h"
#include "halyard/tests/support/modaldriver.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "ui/chartadapter.h"

namespace {

using e2e::Check;
using nv::halyard::TDBDSWizardForm;

nv::halyard::TMainDBForm* Main() { return e2e::TopLevel<nv::halyard::TMainDBForm>(); }

int Count(const QString& table) {
  return nv::halyard::DBModule->CurrentDatabase
      ->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM ") + table)
      .toInt();
}
QString Counts() {
  return QStringLiteral("%1/%2/%3").arg(Count("DataSets")).arg(Count("Observations")).arg(Count("Relation"));
}

void Click(QWidget* window, const char* name) { e2e::Child<QAbstractButton>(window, name)->click(); }

void Type(QWidget* window, const char* name, const QString& text) {
  auto* edit = e2e::Child<QLineEdit>(window, name);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  e2e::Child<QWidget>(window, "NextButton")->setFocus();
}

void NextTo(TDBDSWizardForm* wizard, int page) {
  for (int step = 0; step < 10 && wizard->ActivePage() != page; ++step) Click(wizard, "NextButton");
  Check(wizard->ActivePage() == page,
        QStringLiteral("the wizard stopped on page %1").arg(wizard->ActivePage()));
}

// Picks files of the data folder into one of the wizard's lists.
void AddFiles(TDBDSWizardForm* wizard, const char* list, const QStringList& names) {
  wizard->SetDirectory(e2e::DataFolder());
  auto* files = e2e::Child<QListWidget>(wizard, "FilesListBox");
  files->clearSelection();
  int picked = 0;
  for (int i = 0; i < files->count(); ++i)
    if (names.contains(files->item(i)->text())) {
      files->item(i)->setSelected(true);
      ++picked;
    }
  Check(picked == names.size(), QStringLiteral("the wizard does not list ") + names.join(QLatin1Char(' ')));
  wizard->DropSelectedFiles(e2e::Child<nv::halyard::TWizardFileListBox>(wizard, list));
}

// The import wizard's walk: a named data set with convolution, one data set a
// sample curve, the responses averaged; stops on the Parameters page.
void WalkWizard(TDBDSWizardForm* wizard, const QString& name, const QString& samples,
                const QString& responses) {
  wizard->FormActivate();
  NextTo(wizard, TDBDSWizardForm::pgDestinctions);
  Type(wizard, "EditName", name);
  NextTo(wizard, TDBDSWizardForm::pgImportType);
  if (!responses.isEmpty()) {
    Click(wizard, "IsConvolution");
    Click(wizard, "DSCreatePerSampleRadio");
    NextTo(wizard, TDBDSWizardForm::pgDeconvolution);
    Click(wizard, "ScaterAction2");
  }
  NextTo(wizard, TDBDSWizardForm::pgFiles);
  AddFiles(wizard, "SMainListBox", {samples});
  if (!responses.isEmpty()) AddFiles(wizard, "CMainListBox", {responses});
  e2e::Shot(wizard, QStringLiteral("02-halyard-phd-wizard"));
  NextTo(wizard, TDBDSWizardForm::pgParameters);
  Type(wizard, "EditDimension", "2");
  Type(wizard, "EditParDarkNoise", "0");
  Type(wizard, "EditParTUBackground", "0");
}

QList<int> NewDataSets(int after) {
  QList<int> ids;
  QSqlQuery q = nv::halyard::DBModule->CurrentDatabase->Run(
      QStringLiteral("SELECT DataSetID FROM DataSets WHERE DataSetID > ? ORDER BY DataSetID"), {after});
  while (q.next()) ids << q.value(0).toInt();
  return ids;
}

int g_lastBefore = 0;  // the highest DataSetID before the import

// import-phd <decays> <responses>: three data sets, each with its decay and the averaged response.
QString ImportPHD(const QStringList& args) {
  Check(args.size() == 2, QStringLiteral("import-phd <decays> <responses>"));
  g_lastBefore = nv::halyard::DBModule->CurrentDatabase
                     ->ExecuteScalar(QStringLiteral("SELECT IFNULL(MAX(DataSetID), 0) FROM DataSets"))
                     .toInt();
  e2e::TBoxAnswerer boxes;
  QString walked;
  nvtest::WhileModal<nv::halyard::TCFDWizard>(
      [] { Main()->Find<QAction>("ImportPHD1")->trigger(); },
      [&](nv::halyard::TCFDWizard* wizard) {
        try {
          WalkWizard(wizard, QStringLiteral("Quenching"), args[0], args[1]);
          Click(wizard, "NextButton");  // Finish
          e2e::WaitFor([&] { return !wizard->isVisible(); }, 10000);
          walked = wizard->isVisible() ? QStringLiteral("the wizard stayed open") : QString();
        } catch (const std::exception& e) {
          walked = QString::fromUtf8(e.what());
        }
      });
  Check(walked.isEmpty(), walked);
  const QList<int> ids = NewDataSets(g_lastBefore);
  Check(ids.size() == 3,
        QStringLiteral("%1 new data sets; boxes: %2").arg(ids.size()).arg(boxes.texts.join(" | ")));
  for (int id : ids) {
    const int links =
        nv::halyard::DBModule->CurrentDatabase
            ->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM Relation r JOIN Observations o ON "
                                           "o.ObservationID = r.ObservationID WHERE r.DataSetID = ? "
                                           "AND o.NumChannels = 1024"),
                            {id})
            .toInt();
    Check(links == 2, QStringLiteral("data set %1 has %2 curves of 1024 channels").arg(id).arg(links));
  }
  // The first data set's decay in the curve preview.
  Check(nv::halyard::DBModule->DataSets->Locate(QStringLiteral("DataSetID"), ids.front()),
        QStringLiteral("no data set"));
  nv::halyard::TMainDBForm* form = Main();
  form->PreviewClick();
  nv::halyard::TPreviewDataForm* preview = form->PreviewForm();
  Check(preview != nullptr && preview->isVisible(), QStringLiteral("no preview"));
  Check(e2e::WaitFor([&] { return preview->Series1->Count() == 1024; }, 5000),
        QStringLiteral("the preview shows %1 points").arg(preview->Series1->Count()));
  e2e::Shot(form, QStringLiteral("02-halyard-imported"));
  e2e::Shot(preview, QStringLiteral("02-halyard-preview"));
  preview->close();
  QStringList text;
  for (int id : ids) text << QString::number(id);
  return text.join(QLatin1Char(' '));
}

// import-damaged <file>: the wizard refuses the file and the database keeps its rows.
QString ImportDamaged(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("import-damaged <file>"));
  const QString before = Counts();
  e2e::TBoxAnswerer boxes;
  QString walked;
  nvtest::WhileModal<nv::halyard::TCFDWizard>([] { Main()->Find<QAction>("ImportPHD1")->trigger(); },
                                              [&](nv::halyard::TCFDWizard* wizard) {
                                                try {
                                                  WalkWizard(wizard, QStringLiteral("Damaged"), args[0],
                                                             QString());
                                                  Click(wizard, "NextButton");
                                                  e2e::WaitFor([&] { return !boxes.texts.isEmpty(); }, 5000);
                                                  if (!wizard->isVisible())
                                                    walked = QStringLiteral("the wizard closed");
                                                  Click(wizard, "ExitButton");  // Exit, confirmed in its box
                                                  e2e::WaitFor([&] { return !wizard->isVisible(); }, 5000);
                                                } catch (const std::exception& e) {
                                                  walked = QString::fromUtf8(e.what());
                                                }
                                              });
  Check(walked.isEmpty(), walked);
  Check(!boxes.texts.isEmpty() && boxes.texts.front() == QStringLiteral("Error reading data"),
        QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  nv::halyard::DBModule->DataSets->Refresh();
  Check(Counts() == before, QStringLiteral("rows %1 became %2").arg(before, Counts()));
  return {};
}

// send: selects the imported data sets in the grid and sends them to the main program.
QString Send(const QStringList&) {
  nv::halyard::TMainDBForm* form = Main();
  auto* grid = form->Find<nv::TDBGrid>("DataSetGrid");
  Check(grid != nullptr, QStringLiteral("no data set grid"));
  grid->SetMultiSelect(true);
  grid->ClearSelectedRows();
  for (int id : NewDataSets(g_lastBefore)) {
    Check(nv::halyard::DBModule->DataSets->Locate(QStringLiteral("DataSetID"), id),
          QStringLiteral("no data set"));
    grid->SelectCurrentRow();
  }
  e2e::TBoxAnswerer boxes;
  form->Find<QToolButton>("SendDStoCvxBtn")->click();
  Check(boxes.texts.isEmpty(), boxes.texts.join(QStringLiteral(" | ")));
  e2e::Shot(form, QStringLiteral("03-halyard-send"));
  return {};
}

QString Quit(const QStringList&) {
  Main()->close();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  e2e::TCommands commands =
      e2e::RecordCommands([] { return Main(); }, "DataSetGrid", "DataSetID", "Name", "tDbNav971");
  commands.insert({
      {QStringLiteral("import-phd"), ImportPHD},
      {QStringLiteral("import-damaged"), ImportDamaged},
      {QStringLiteral("send"), Send},
      {QStringLiteral("quit"), Quit},
  });
  return e2e::RunDriven(argc, argv, nv::halyard::HalyardTitle, nv::halyard::RunHalyard, commands,
                        [] { return Main() != nullptr && QApplication::activeModalWidget() == nullptr; });
}
