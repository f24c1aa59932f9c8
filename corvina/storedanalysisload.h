#pragma once
// Opening a stored analysis in an experiment window: the analysis database
// module builds the persistence tree, the window's experiment is rebuilt from
// it, the views are refreshed and the stored criterion values are listed.
#include <QString>
#include <QStringList>
#include <cstdint>

class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QWidget;

namespace nv {

class TDBInfoNode;
class TExperiment;

// The run log as stored with an analysis: an object "RunLog" beside the
// criterion, one line a property.
void AddRunLogObject(TDBInfoNode& experiment, const QStringList& lines);
QStringList RunLogObjectLines(const TDBInfoNode& experiment);

// What a load needs of the window it loads into, besides its widgets.
class TStoredAnalysisHost {
 public:
  // Closes the open grid editors, applying what they hold.
  virtual void CloseEditorsForLoad() = 0;
  // Rebuilds every view from the experiment.
  virtual void RefreshViewsAfterLoad() = 0;
  // The loaded experiment computes confidence intervals: the views show it.
  virtual void ShowLoadedCIAnalysis() = 0;
  // The experiment now holds the analysis (alias, id) whose rows had this
  // fingerprint when read.
  virtual void NoteLoadedAnalysis(const QString& alias, qlonglong analysisId, std::uint64_t fingerprint) = 0;

 protected:
  ~TStoredAnalysisHost() = default;
};

// The window's parts a load writes to: its input is blocked while the load
// runs, the status strip shows the progress, the run log the stored lines.
struct TStoredAnalysisViews {
  QWidget* Window = nullptr;
  QFrame* StatusPanel = nullptr;
  QLabel* StatusLabel = nullptr;
  QFrame* ProgressPanel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QListWidget* RunLog = nullptr;
};

// Loads one stored analysis into an experiment through the program's analysis
// database module. A failed load is shown in one box naming the analysis.
class TStoredAnalysisLoader {
 public:
  TStoredAnalysisLoader(TStoredAnalysisHost& host, const TStoredAnalysisViews& views, TExperiment& experiment)
      : host_(host), views_(views), experiment_(experiment) {}

  // sentAlias: the alias of an analysis another program sent (read from it
  // instead of the user's alias); empty for the user's. False when the
  // analysis could not be opened.
  bool Load(int analysisId, const QString& sentAlias);

 private:
  void SetStatus(const QString& text);

  TStoredAnalysisHost& host_;
  TStoredAnalysisViews views_;
  TExperiment& experiment_;
};

}  // namespace nv
