// Storing the experiment of a window in the analysis database: Save over the
// analysis it came from, Save As under a name the user picks, each in one
// transaction of the analysis database library; the window keeps where it is
// stored and whether it holds anything not stored yet.
#include <QDate>
#include <QListWidget>

#include "analysisdb/storedanalysiswriter.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "corvina/storedanalysisload.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "platform/dberror.h"
#include "platform/messagebus.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

constexpr const char* kDataChangeMessage = "Bramwell_ExperimentsDataChangeEvent";

void ShowSaveError(const std::string& text) { Host().MessageBox(text, "", mkError, true); }

bool AskYesNo(const std::string& text, const std::string& caption) {
  TBoxRequest box;
  box.text = text;
  box.caption = caption;
  box.icon = TBoxIcon::kWarning;
  box.buttons = bbYes | bbNo;
  box.defaultButton = mrNo;
  return Host().ShowBox(box) == mrYes;
}

// Tells the other programs that the analyses of the alias changed, so that
// their lists show the saved analysis.
void BroadcastDataChange(const QString& alias) {
  if (const unsigned id = RegisteredMessageId(QString::fromLatin1(kDataChangeMessage)))
    BroadcastMessage(id, 0, 0, alias);
}

}  // namespace

bool (*TExperimentWindow::SaveAsDialogHook)(const QString& name, TSaveAsChoice& choice) = nullptr;

bool TExperimentWindow::HasUnsavedResults() {
  return Experiment && !isRunning() && Experiment->HasUnsavedResults();
}

bool TExperimentWindow::CanSave() { return Experiment && Experiment->DataSetsCount() > 0; }

bool TExperimentWindow::SaveExperiment(bool saveAs) {
  TExperimDBModule* module = ExperimDBModule();
  if (module == nullptr || !Experiment || isRunning() || !CanSave()) return false;
  HideAllGridEditors();

  TAnalysisTarget target;
  std::string name = Experiment->Name;
  const TStoredLocation location = Session->Location();
  if (saveAs || location.AnalysisId == 0) {
    TSaveAsChoice choice;
    if (SaveAsDialogHook == nullptr || !SaveAsDialogHook(QString::fromStdString(name), choice)) return false;
    name = choice.name.toStdString();
    target.alias = choice.alias;
    target.analysisId = choice.analysisId;
  } else {
    target.alias = QString::fromStdString(location.Alias);
    target.analysisId = location.AnalysisId;
    // Another program may have changed or deleted the analysis since it was
    // read: the user decides once whether this experiment replaces it.
    try {
      const std::uint64_t now = module->AnalysisFingerprint(target.alias, target.analysisId);
      if (now != location.Fingerprint &&
          !AskYesNo(
              "The analysis \"" + name +
                  "\" was changed by another program after it was read.\nReplace it with this experiment?",
              name))
        return false;
      target.expected = now;
    } catch (const std::exception& error) {
      ShowSaveError(SaveFailureText(name, error));
      return false;
    }
  }

  TStoredAnalysis stored;
  std::string simulated;
  const TSessionRefusal refusal = Session->ToStore(name, stored, &simulated);
  if (refusal == TSessionRefusal::SimulatedDataSet)
    ShowSaveError(
        "The experiment \"" + name + "\" was not saved: the data set \"" + simulated +
        "\" is simulated, and the analysis database keeps only data sets of the measurements database.");
  if (refusal != TSessionRefusal::None) return false;
  stored.date = QDate::currentDate().toString(Qt::ISODate).toStdString();
  QStringList log;
  for (int i = 0; i < RunInfoListBox->count(); ++i) log << RunInfoListBox->item(i)->text();
  AddRunLogObject(stored, log);

  TSavedAnalysis saved;
  try {
    saved = module->SaveAnalysis(target, stored);
  } catch (const std::exception& error) {
    ShowSaveError(SaveFailureText(name, error));
    return false;
  }

  const bool renamed = Experiment->Name != name;
  // The experiment takes the name it was saved under.
  Session->MarkStored({target.alias.toStdString(), saved.analysisId, saved.fingerprint}, name);
  // The configuration tree's root follows the name with the session's notice.
  if (renamed) setWindowTitle(QString::fromStdString(Experiment->GetCaption()));
  BroadcastDataChange(target.alias);
  NoteStateChange();
  return true;
}

}  // namespace nv
