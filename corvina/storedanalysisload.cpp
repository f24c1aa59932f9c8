// Opening a stored analysis in an experiment window: the analysis database
// module builds the persistence tree, the window's experiment is rebuilt from
// it, the views are refreshed and the stored criterion values are listed.
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>

#include "analysisdb/storedanalysisreader.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "platform/dberror.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Stored results are worth showing when the experiment was stored up to date,
// or when every data set that has a model is up to date.
bool StoredResultsShown(TExperiment& e) {
  if (!e.Modified) return true;
  if (e.Models.Count() == 0) return false;
  for (TFluorDataSet* set : e.DataSets)
    if (set->Model != nullptr && set->Modified) return false;
  return true;
}

void ListCriterionValues(TExperiment& e, QListWidget* list) {
  TBaseCriterion* criterion = e.Criterion;
  if (criterion == nullptr) return;
  const bool fluorescence = e.AnalysisType <= 1;
  const auto add = [list](const std::string& line) {
    list->addItem(QString::fromStdString(line));
    list->setCurrentRow(list->count() - 1);
  };
  list->clear();
  list->addItem(
      QString::fromStdString(criterion->GetType() + " criterion " + (fluorescence ? "value:" : "values:")));
  add((fluorescence ? "" : "Total: ") + FormatNumberShort(criterion->TotalValue));
  if (fluorescence) return;
  add("Parallel " + FormatNumberShort(criterion->ParallelValue));
  add("Perpendicular " + FormatNumberShort(criterion->PerpendicularValue));
}

// The alias an unknown-alias error names: its "Alias: " context line, else the
// measurements connection's alias (the analysis alias was checked when the
// tables opened).
QString FailedAlias(const EDBEngineError& error, const TExperimDBModule& module) {
  for (const QString& line : error.Context())
    if (line.startsWith(QStringLiteral("Alias: "))) return line.mid(7);
  return module.MeasurementsDatabase.AliasName();
}

void ShowLoadError(const std::string& text) { Host().MessageBox(text, "", mkError, true); }

// Swallows the user's input to one window while it lives; painting and other
// windows go on.
class TInputBlock : public QObject {
 public:
  explicit TInputBlock(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TInputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Shortcut:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && (widget == window_ || window_->isAncestorOf(widget));
  }

 private:
  QWidget* window_;
};

}  // namespace

bool TExperimentWindow::LoadExperimentFromDataBase(int analysisId) {
  TExperimDBModule* module = ExperimDBModule();
  if (module == nullptr || !Experiment) return false;
  HideAllGridEditors();
  auto root = std::make_unique<TDBInfoNode>();

  // Whatever way the load ends: the module's tables and both connections are
  // closed, the tree is freed and the status strip goes away.
  bool viewsStale = false;
  QString analysisName;
  // An analysis sent by the analysis database program is read from the
  // sender's alias, not from the user's.
  const QString sentAlias = StoredAnalysisAlias;
  StoredAnalysisAlias.clear();
  std::function<QString()> userAlias = module->ReadAnalysisAlias;
  std::function<bool()> aliasCheck = module->CheckAnalysisAlias;
  if (!sentAlias.isEmpty()) {
    module->ReadAnalysisAlias = [sentAlias] { return sentAlias; };
    module->CheckAnalysisAlias = nullptr;
  }
  struct TCleanup {
    TExperimentWindow* window;
    TExperimDBModule* module;
    std::unique_ptr<TDBInfoNode>& root;
    bool& viewsStale;
    std::function<QString()>& userAlias;
    std::function<bool()>& aliasCheck;
    ~TCleanup() {
      module->ProgressBar = nullptr;
      module->CloseTables();
      root.reset();
      module->ReadAnalysisAlias = std::move(userAlias);
      module->CheckAnalysisAlias = std::move(aliasCheck);
      // A failed experiment load leaves a new experiment: show that one.
      if (viewsStale) window->RefreshAllViews();
      window->StatusLabel->clear();
      window->BaseStatusPanel->setVisible(false);
    }
  } cleanup{this, module, root, viewsStale, userAlias, aliasCheck};
  // The window's views describe the experiment being replaced until they are
  // rebuilt: while the load lets events through, they take no input.
  TInputBlock block(this);

  try {
    StatusLabel->setText(" Loading experiment from Data Base: ");
    ProgressPanel->setVisible(true);
    StatusProgressBar->setValue(0);
    BaseStatusPanel->setVisible(true);
    Host().ProcessMessages();
    // A failed open has told the user already.
    if (!module->OpenTables()) return false;
    const QString alias = module->ExperimDatabase.AliasName();
    QProgressBar* bar = StatusProgressBar;
    module->ProgressBar = [bar](int position) { bar->setValue(position); };
    module->LoadAnalysis(analysisId, root.get());
    analysisName = QString::fromStdString(root->Values("Name"));

    ProgressPanel->setVisible(false);
    SetStatus("Configuring experiment...");
    viewsStale = true;
    Experiment->LoadFromDataBase(root.get());
    SetStatus("Updating experiment view...");
    setWindowTitle(QString::fromStdString(Experiment->Name));
    RefreshAllViews();
    viewsStale = false;
    if (Experiment->CIAnalysis) {
      CIAnalysisBtn->setChecked(true);
      UpdateParameterManagerCIRows();
    }
    const QStringList log = RunLogObjectLines(*root);
    if (!log.isEmpty()) {
      RunInfoListBox->clear();
      RunInfoListBox->addItems(log);
      RunInfoListBox->setCurrentRow(RunInfoListBox->count() - 1);
    } else if (StoredResultsShown(*Experiment)) {
      ListCriterionValues(*Experiment, RunInfoListBox);
    }
    // The experiment now holds what the analysis database holds.
    StoredAlias = alias;
    StoredAnalysisID = analysisId;
    StoredFingerprint = module->Fingerprint();
    Experiment->MarkStored();
    NoteStateChange();
    return true;
  } catch (const EStoredAnalysisError& error) {
    // The reader's message names the analysis and what is damaged.
    ShowLoadError(error.what());
  } catch (const EDBEngineError& error) {
    switch (error.ErrorCode()) {
      case ecTablesMissing:
        ShowLoadError(GetLibErrorText(142));
        break;
      case ecUnknownAlias:
        ShowLoadError(FormatErrorText(GetLibErrorText(143), FailedAlias(error, *module).toStdString()));
        break;
      default:
        ShowLoadError(error.what());
        break;
    }
  } catch (const EAbort&) {
    // Abandoned on purpose: nothing to tell.
  } catch (const std::exception& error) {
    // The experiment refused what was read: the message names the analysis.
    ShowLoadError(analysisName.isEmpty() ? std::string(error.what())
                                         : "The analysis \"" + analysisName.toStdString() +
                                               "\" cannot be opened.\n" + error.what());
  }
  return false;
}

}  // namespace nv
