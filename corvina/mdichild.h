#pragma once
#include <QString>
#include <QWidget>
#include <functional>

#include "corvina/experimmodule.h"

class QAbstractButton;
class QCloseEvent;

namespace nv {

// The warning a window gives when it is asked to close during an analysis.
inline constexpr const char* kInterruptFirstText =
    "You must interrupt the analysis first using \"Stop\" button!";

// The question a window asks when it is closed with results not yet stored.
QString UnsavedResultsQuestion(const QString& experiment);

// An MDI child of the main window: an experiment window. The main window
// follows its configuration button (F2), its stop button (an analysis runs
// while Stop is enabled) and whether it holds results not yet stored (Save).
class TMdiChildForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMdiChildForm(QWidget* parent = nullptr);

  virtual QAbstractButton* ConfigurationButton() const = 0;
  virtual QAbstractButton* StopButton() const = 0;
  // Running means the stop button is enabled.
  bool isRunning() const;
  // Shows the close refusal of a running window (warning box captioned with the
  // window's title) and returns true; false when nothing runs.
  bool RefuseCloseWhileRunning();

  // The measurements alias of the window's experiment (empty when none).
  virtual QString MeasureAlias() const = 0;
  virtual void SetMeasureAlias(const QString& alias) = 0;
  // Loads a stored analysis of the analysis database on its alias (empty: the
  // user's analysis alias) into the window; false when it could not be opened
  // (the failure told).
  virtual bool LoadStoredAnalysis(const TAnalysisToOpen& what) = 0;
  // Rewrites the numbers the window shows after the number format changed.
  virtual void RefreshForLocale() = 0;

  // True while the window holds results not yet stored in the analysis database.
  virtual bool HasUnsavedResults() { return false; }
  // True when the window's experiment can be stored at all (it has data sets).
  virtual bool CanSave() { return false; }
  // Stores the experiment in the analysis database: over the analysis it came
  // from, or, with saveAs or for an experiment never stored, under a name the
  // user chooses. False when it was not stored (cancelled or failed, the
  // failure told).
  virtual bool SaveExperiment(bool saveAs) {
    (void)saveAs;
    return false;
  }
  // Before results not yet stored are lost: asks Yes (save), No (discard) or
  // Cancel. True when the window may close: nothing unsaved, No, or Yes and
  // the save succeeded.
  bool ConfirmClose();

 signals:
  // What the window would store may have changed: the main window checks Save.
  void UnsavedStateMayHaveChanged();

 public slots:
  virtual void ConfigurationBtnClick() = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// Makes the experiment windows of the main window. Until a factory is set (and
// in the shell's tests), a stand-in with a configuration and a stop button.
using TChildFactory = std::function<TMdiChildForm*()>;
void SetExperimentWindowFactory(TChildFactory factory);
TMdiChildForm* CreateExperimentWindow();

// The stand-in child: both buttons, nothing else.
class TStubExperimentChild : public TMdiChildForm {
  Q_OBJECT

 public:
  explicit TStubExperimentChild(QWidget* parent = nullptr);
  QAbstractButton* ConfigurationButton() const override { return ConfigurationBtn; }
  QAbstractButton* StopButton() const override { return StopBtn; }
  QString MeasureAlias() const override { return Alias; }
  void SetMeasureAlias(const QString& alias) override { Alias = alias; }
  bool LoadStoredAnalysis(const TAnalysisToOpen& what) override {
    LoadedAnalysis = static_cast<int>(what.analysisId);
    LoadedAlias = what.alias;
    return LoadSucceeds;
  }
  bool LoadSucceeds = true;
  void RefreshForLocale() override { ++LocaleRefreshes; }
  bool HasUnsavedResults() override { return Unsaved; }
  bool CanSave() override { return true; }
  bool SaveExperiment(bool saveAs) override {
    ++(saveAs ? SaveAsRequests : SaveRequests);
    if (SaveSucceeds) Unsaved = false;
    return SaveSucceeds;
  }
  int ConfigurationClicks = 0;
  bool Unsaved = false;
  bool SaveSucceeds = true;
  int SaveRequests = 0;
  int SaveAsRequests = 0;
  QString Alias;
  int LoadedAnalysis = 0;
  QString LoadedAlias;
  int LocaleRefreshes = 0;

 public slots:
  void ConfigurationBtnClick() override { ++ConfigurationClicks; }

 private:
  QAbstractButton* ConfigurationBtn;
  QAbstractButton* StopBtn;
};

}  // namespace nv
