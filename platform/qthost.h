#pragma once
#include "syslib/hostservices.h"

namespace nv {

// The host services of the suite's Qt programs: Qt message boxes owned by the
// active window, the Qt event loop, and the help dispatcher. Installs itself
// for its lifetime; a program makes one after its QApplication.
class TQtHost final : public THostServices {
 public:
  TQtHost();
  ~TQtHost() override;
  TQtHost(const TQtHost&) = delete;
  TQtHost& operator=(const TQtHost&) = delete;

  // A box through PresentMessageBox, owned by ApplicationBoxOwner, captioned
  // with the application's title when the request names no caption.
  int ShowBox(const TBoxRequest& request) override;
  void ProcessMessages() override;
  void ShowHelp(const std::string& helpFile, int topic) override;
  std::string ApplicationTitle() const override;
};

}  // namespace nv
