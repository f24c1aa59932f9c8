#pragma once
// The experiment window's commands that act on the experiment as a whole: the
// configuration check, Execute, Stop, the criterion calculation and the
// preparation of the data.
#include <vector>

class QTreeWidgetItem;

namespace nv {

class TDX8_CustomWindow3D;
class TExperiment;
class TInfoDescriptorNode;
class TRunLog;

// What the run commands ask of the window that holds the experiment.
class TExperimentRunHost {
 public:
  virtual TExperiment* RunExperiment() const = 0;
  virtual TRunLog& RunLog() const = 0;
  virtual bool AnalysisRunning() const = 0;
  // The descriptor tree and its tree view, walked in step by the check.
  virtual TInfoDescriptorNode* RootNode() const = 0;
  virtual QTreeWidgetItem* RootItem() const = 0;
  virtual void SelectTreeItem(QTreeWidgetItem* item) = 0;
  virtual void HideAllGridEditors() = 0;
  // Stop is enabled exactly while a fit runs; the other buttons follow.
  virtual void ShowFitRunning(bool running) = 0;
  virtual void UpdateButtonsState() = 0;
  // The 3D windows whose painting a fit or calculation holds back.
  virtual std::vector<TDX8_CustomWindow3D*> Space3DWindows() = 0;
  // The views that show results, refreshed after a fit or calculation.
  virtual void FillParameterGrids(bool rebuild) = 0;
  virtual void RefreshTreeStates() = 0;
  virtual void PlaneWindowUndoZoom() = 0;
  virtual void UpdateGraphs() = 0;
  virtual void UpdateFitQualityView() = 0;
  // A model shown on the properties' "Parameters" tab shows its fitted values.
  virtual void RefreshShownModel() = 0;

 protected:
  ~TExperimentRunHost() = default;
};

// Checks, fits and calculates the host's experiment, writing to its run log.
class TExperimentRun {
 public:
  explicit TExperimentRun(TExperimentRunHost& host) : host_(host) {}

  // Asks every object of the tree whether it is ready, writing the check's
  // lines to the run log; selects the first node that is not.
  bool CheckConfiguration();
  bool CheckNode(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  // Reloads the simulated data sets whose source is out of date.
  bool ReloadSimulatedDataSets();
  // One fit of the whole experiment in the user-interface thread: the method
  // lets events run between iterations, so Stop and painting stay live.
  void Execute();
  void StopBtnClick();
  void CriterionBtnClick();
  void PrepareDataBtnClick();
  // With confidence intervals on and no parameter or group marked for them,
  // tells the run log so and how to mark one.
  void NoteUnmarkedIntervals();

 private:
  void AddValueLines(bool final);
  TExperiment& E() const { return *host_.RunExperiment(); }

  TExperimentRunHost& host_;
};

}  // namespace nv
