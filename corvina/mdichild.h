#pragma once
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QCloseEvent;

namespace nv {

// The warning a window gives when it is asked to close during an analysis.
inline constexpr const char* kInterruptFirstText =
    "You must interrupt the analysis first using \"Stop\" button!";

// An MDI child of the main window: an experiment window. The main window
// follows its configuration button (F2) and its stop button (an analysis runs
// while Stop is enabled).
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
  // Loads a stored analysis of the analysis database on alias into the window.
  virtual void LoadStoredAnalysis(int analysisId, const QString& alias) = 0;
  // Rewrites the numbers the window shows after the number format changed.
  virtual void RefreshForLocale() = 0;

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
  void LoadStoredAnalysis(int analysisId, const QString& alias) override {
    LoadedAnalysis = analysisId;
    LoadedAlias = alias;
  }
  void RefreshForLocale() override { ++LocaleRefreshes; }
  int ConfigurationClicks = 0;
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
