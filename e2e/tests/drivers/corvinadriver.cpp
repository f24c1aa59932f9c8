// The main program under the acceptance run: its first start, the experiment
// window that data sets sent by the measurements program open, its end.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTimer>

#include "corvina/corvinaprogram.h"
#include "corvina/experimentconfigdlg.h"
#include "corvina/experimentwindow.h"
#include "corvina/mainform.h"
#include "corvina/programprotocol.h"
#include "corvina/startup.h"
#include "e2e/tests/drivers/driver.h"
#include "engine/experim.h"
#include "platform/aliasfile.h"
#include "platform/registry.h"

namespace {

using e2e::Check;

nv::TMainForm* Main() { return e2e::TopLevel<nv::TMainForm>(); }

// first-start: both default databases exist under aliases the settings name.
QString FirstStart(const QStringList&) {
  const nv::TAliasFile aliases;
  const struct {
    QString value, alias;
    const QStringList* tables;
  } databases[] = {
      {nv::kCurrentAliasValue, nv::kDefaultMeasurementsAlias, nv::MeasurementTables},
      {nv::kCurrentAnalysisAliasValue, nv::kDefaultAnalysisAlias, nv::AnalysisTables},
  };
  for (const auto& d : databases) {
    const QString current = nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, d.value, QString());
    Check(current == d.alias, d.value + QStringLiteral(" is '") + current + QLatin1Char('\''));
    Check(!aliases.Path(d.alias).isEmpty(), QStringLiteral("no alias ") + d.alias);
    Check(nv::AliasHasTables(nv::kProgramKey, d.alias, *d.tables, aliases),
          QStringLiteral("no tables under ") + d.alias);
  }
  e2e::Shot(Main(), QStringLiteral("01-corvina-first-start"));
  return {};
}

// expect-experiment <ids...>: the data sets the measurements program sent open
// an experiment window with its configuration dialog; one common model for all.
QString ExpectExperiment(const QStringList& ids) {
  nv::TExperimentConfigDlg* dialog = nullptr;
  e2e::WaitFor([&] {
    dialog = nv::TExperimentConfigDlg::Instance();
    return dialog != nullptr && dialog->isVisible();
  });
  Check(dialog != nullptr && dialog->isVisible(), QStringLiteral("no experiment configuration dialog"));
  auto* window = qobject_cast<nv::TExperimentWindow*>(Main()->ActiveChild());
  Check(window != nullptr, QStringLiteral("no experiment window"));
  // The dialog takes the sent data sets in as they arrive; the person enters
  // by identifier what has not arrived.
  e2e::WaitFor([&] { return dialog->DataRowCount() >= ids.size(); }, 3000);
  if (dialog->DataRowCount() < ids.size()) dialog->AddDataSets(ids);
  Check(dialog->DataRowCount() == ids.size(), QStringLiteral("%1 rows").arg(dialog->DataRowCount()));
  dialog->DGSelectAllItemClick();
  dialog->DGSetAnalysisModelNameItemClick(dialog->DGSameNewItem);
  if (auto* pages = dialog->findChild<QTabWidget*>()) pages->setCurrentIndex(pages->count() - 1);
  e2e::Shot(dialog, QStringLiteral("03-corvina-configuration"));
  // OK ends the dialog's loop once this command has returned.
  QTimer::singleShot(0, dialog, [dialog] { dialog->OKBtnClick(); });
  return {};
}

// experiment <n>: the active experiment window holds n data sets and one model.
QString ExperimentShown(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("experiment <n>"));
  // The dialog applies its rows while it shows its progress.
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
    throw e2e::EFailed(QStringLiteral("a box shows: ") + box->text());
  if (QApplication::activeModalWidget() != nullptr) throw e2e::EBusy();
  auto* window = qobject_cast<nv::TExperimentWindow*>(Main()->ActiveChild());
  Check(window != nullptr, QStringLiteral("no experiment window"));
  const int count = window->Experiment ? window->Experiment->DataSetsCount() : -1;
  Check(count == args[0].toInt(), QStringLiteral("the experiment holds %1 data sets").arg(count));
  Check(window->Experiment->Models.Count() == 1,
        QStringLiteral("%1 models").arg(window->Experiment->Models.Count()));
  if (QMdiSubWindow* sub = Main()->MdiArea()->activeSubWindow()) sub->showMaximized();
  e2e::Shot(Main(), QStringLiteral("03-corvina-experiment"));
  return {};
}

QString Quit(const QStringList&) {
  e2e::TBoxAnswerer boxes({QMessageBox::No});  // changed experiments are not saved
  Main()->close();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const e2e::TCommands commands = {
      {QStringLiteral("first-start"), FirstStart},
      {QStringLiteral("expect-experiment"), ExpectExperiment},
      {QStringLiteral("experiment"), ExperimentShown},
      {QStringLiteral("quit"), Quit},
  };
  return e2e::RunDriven(argc, argv, nv::kCorvinaTitle, nv::WinMain, commands, [] {
    return Main() != nullptr && !Main()->FirstPaintPending() && QApplication::activeModalWidget() == nullptr;
  });
}
