#pragma once
// The experiment window's commands that act on the experiment as a whole: the
// configuration check, Execute, Stop, the criterion calculation and the
// preparation of the data.
#include <vector>

class QTreeWidgetItem;

namespace nv {

class TDX8_CustomWindow3D;
class TExperiment;
class TExperimentSession;
class TInfoDescriptorNode;
class TRunLog;

// What the run commands ask of the window that shows the session: its run
// log, its tree view (walked in step with the descriptor tree by the check)
// and the 3D windows whose painting a fit or calculation holds back. The
// results and the run state reach the views as the session's notices.
class TExperimentRunHost {
 public:
  virtual TRunLog& RunLog() const = 0;
  virtual QTreeWidgetItem* RootItem() const = 0;
  virtual void SelectTreeItem(QTreeWidgetItem* item) = 0;
  virtual void HideAllGridEditors() = 0;
  virtual std::vector<TDX8_CustomWindow3D*> Space3DWindows() = 0;

 protected:
  ~TExperimentRunHost() = default;
};

// Checks, fits and calculates the session's experiment through the session's
// operations, writing to the host's run log.
class TExperimentRun {
 public:
  TExperimentRun(TExperimentSession& session, TExperimentRunHost& host) : session_(session), host_(host) {}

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
  TExperiment& E() const;

  TExperimentSession& session_;
  TExperimentRunHost& host_;
};

}  // namespace nv
