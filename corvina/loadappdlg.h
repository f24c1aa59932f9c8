#pragma once
#include <QDialog>

#include "framework/loadprogress.h"

class QLabel;
class QProgressBar;

namespace nv {

// The loading splash shown while the plug-in loader works: the stage, the
// library just loaded, the stage's progress and the stages done. The loader
// drives and deletes it.
class TLoadAppDlg : public QDialog, public TLoadProgress {
  Q_OBJECT

 public:
  explicit TLoadAppDlg(QWidget* parent = nullptr);

  void Show() override;
  void BeginStage(const std::string& stageText) override;
  void ShowLibrary(const std::string& typeName, int index, int count) override;
  void SetStagesDone(int stagesDone) override;

  QLabel* RegimeLabel;
  QLabel* ObjectLabel;
  QProgressBar* StageProgressBar;
  QProgressBar* TotalProgressBar;
};

}  // namespace nv
