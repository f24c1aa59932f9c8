#pragma once
#include <string>

namespace nv {

// Progress of loading the plug-ins at start-up, shown by the main program as its
// loading splash (caption "Loading...", on top, centred): a stage label, an object
// label, a stage bar and a total bar. Destroying the progress closes the splash.
class TLoadProgress {
 public:
  // Number of stages (plug-in kinds) the total bar counts.
  static constexpr int kStageCount = 4;

  virtual ~TLoadProgress();

  // Shows the splash.
  virtual void Show() = 0;
  // A kind starts: the stage label shows stageText, the object label is cleared
  // and the stage bar goes back to 0.
  virtual void BeginStage(const std::string& stageText) = 0;
  // A library of the stage was loaded: the object label shows its type name, the
  // stage bar gets count (the libraries listed) as maximum and index as position.
  virtual void ShowLibrary(const std::string& typeName, int index, int count) = 0;
  // The total bar (0 to kStageCount) shows the number of kinds done.
  virtual void SetStagesDone(int stagesDone) = 0;
};

}  // namespace nv
