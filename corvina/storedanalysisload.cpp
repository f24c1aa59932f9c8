#include "corvina/storedanalysisload.h"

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

constexpr const char* kRunLogClass = "RunLog";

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

void AddRunLogObject(TDBInfoNode& experiment, const QStringList& lines) {
  TDBInfoNode* objects = experiment.SubNode(0);
  if (objects == nullptr || lines.isEmpty()) return;
  TDBInfoNode* log = objects->Add();
  log->AddField("Class", kRunLogClass);
  for (int i = 0; i < lines.size(); ++i)
    log->AddField("Line " + std::to_string(i + 1), lines[i].toStdString());
}

QStringList RunLogObjectLines(const TDBInfoNode& experiment) {
  QStringList lines;
  const TDBInfoNode* objects = experiment.SubNode(0);
  for (int i = 0; objects != nullptr && i < objects->GetSubNodesCount(); ++i) {
    const TDBInfoNode* object = objects->SubNode(i);
    if (object->Values("Class") != kRunLogClass) continue;
    for (const std::string& line : object->Fields) {
      const auto eq = line.find('=');
      if (eq == std::string::npos || line.compare(0, eq, "Class") == 0) continue;
      lines << QString::fromStdString(line.substr(eq + 1));
    }
  }
  return lines;
}

void TStoredAnalysisLoader::SetStatus(const QString& text) {
  views_.StatusLabel->setText(text);
  Host().ProcessMessages();
}

bool TStoredAnalysisLoader::Load(int analysisId, const QString& sentAlias) {
  TExperimDBModule* module = ExperimDBModule();
  if (module == nullptr) return false;
  host_.CloseEditorsForLoad();
  auto root = std::make_unique<TDBInfoNode>();

  // Whatever way the load ends: the module's tables and both connections are
  // closed, the tree is freed and the status strip goes away.
  bool viewsStale = false;
  QString analysisName;
  // An analysis sent by the analysis database program is read from the
  // sender's alias, not from the user's.
  std::function<QString()> userAlias = module->ReadAnalysisAlias;
  std::function<bool()> aliasCheck = module->CheckAnalysisAlias;
  if (!sentAlias.isEmpty()) {
    module->ReadAnalysisAlias = [sentAlias] { return sentAlias; };
    module->CheckAnalysisAlias = nullptr;
  }
  struct TCleanup {
    TStoredAnalysisHost& host;
    const TStoredAnalysisViews& views;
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
      if (viewsStale) host.RefreshViewsAfterLoad();
      views.StatusLabel->clear();
      views.StatusPanel->setVisible(false);
    }
  } cleanup{host_, views_, module, root, viewsStale, userAlias, aliasCheck};
  // The window's views describe the experiment being replaced until they are
  // rebuilt: while the load lets events through, they take no input.
  TInputBlock block(views_.Window);

  try {
    views_.StatusLabel->setText(" Loading experiment from Data Base: ");
    views_.ProgressPanel->setVisible(true);
    views_.ProgressBar->setValue(0);
    views_.StatusPanel->setVisible(true);
    Host().ProcessMessages();
    // A failed open has told the user already.
    if (!module->OpenTables()) return false;
    const QString alias = module->ExperimDatabase.AliasName();
    QProgressBar* bar = views_.ProgressBar;
    module->ProgressBar = [bar](int position) { bar->setValue(position); };
    module->LoadAnalysis(analysisId, root.get());
    analysisName = QString::fromStdString(root->Values("Name"));

    views_.ProgressPanel->setVisible(false);
    SetStatus("Configuring experiment...");
    viewsStale = true;
    experiment_.LoadFromDataBase(root.get());
    SetStatus("Updating experiment view...");
    views_.Window->setWindowTitle(QString::fromStdString(experiment_.Name));
    host_.RefreshViewsAfterLoad();
    viewsStale = false;
    if (experiment_.CIAnalysis) host_.ShowLoadedCIAnalysis();
    QListWidget* runLog = views_.RunLog;
    const QStringList log = RunLogObjectLines(*root);
    if (!log.isEmpty()) {
      runLog->clear();
      runLog->addItems(log);
      runLog->setCurrentRow(runLog->count() - 1);
    } else if (StoredResultsShown(experiment_)) {
      ListCriterionValues(experiment_, runLog);
    }
    // The experiment now holds what the analysis database holds.
    experiment_.MarkStored();
    host_.NoteLoadedAnalysis(alias, analysisId, module->Fingerprint());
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
