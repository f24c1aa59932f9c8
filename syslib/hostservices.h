#pragma once
#include <string>

namespace nv {

// Kinds of message box: icon, buttons and beep.
enum TMessageKind : int {
  mkError = 0,        // error icon, OK
  mkWarning = 1,      // warning icon, OK
  mkInformation = 2,  // information icon, OK
  mkQuestion = 3,     // question icon, Yes and No
};

// Button results of a message box (the values of the Windows dialog results the
// callers compare with).
enum TMessageResult : int {
  mrOk = 1,
  mrCancel = 2,
  mrYes = 6,
  mrNo = 7,
};

// What the plain C++ core needs of the program that hosts it: message boxes,
// letting queued events run during long loops, and context help. Programs
// install a Qt implementation; tests install a recording fake. Everything runs
// in the user-interface thread.
class THostServices {
 public:
  virtual ~THostServices();

  // Shows a box (beeping first when beep is set) owned by the program's main
  // window and returns the button pressed (TMessageResult).
  virtual int MessageBox(const std::string& text, const std::string& caption, TMessageKind kind,
                         bool beep) = 0;
  // Lets queued user-interface events run (a long loop calls this between steps).
  virtual void ProcessMessages() = 0;
  // Opens a topic of a help file.
  virtual void ShowHelp(const std::string& helpFile, int topic) = 0;
  // The application's title, the caption of boxes that name none.
  virtual std::string ApplicationTitle() const = 0;
};

// The services in force. Without an installed host, a silent one answers every
// box with OK (No for questions).
THostServices& Host();
// Installs a host (not owned); nullptr goes back to the silent one.
void SetHost(THostServices* host);
// True while a host other than the silent one is installed.
bool HostInstalled();

}  // namespace nv
