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
  mrNoToAll = 9,
  mrYesToAll = 10,
};

// The icon of a box.
enum class TBoxIcon { kError, kWarning, kInformation, kQuestion };

// Buttons a box offers, or-ed into a TBoxButtons set.
enum TBoxButton : unsigned {
  bbOk = 1u << 0,
  bbCancel = 1u << 1,
  bbYes = 1u << 2,
  bbNo = 1u << 3,
  bbYesToAll = 1u << 4,
  bbNoToAll = 1u << 5,
};
using TBoxButtons = unsigned;

// What a box plays before it shows: nothing, the sound of its icon, or the
// desktop's default beep.
enum class TBoxBeep { kNone, kIcon, kDefault };

// One message box. An empty caption stands for the application's title.
// defaultButton is the TMessageResult of a button of the set.
struct TBoxRequest {
  std::string text;
  std::string caption;
  TBoxIcon icon = TBoxIcon::kInformation;
  TBoxButtons buttons = bbOk;
  int defaultButton = mrOk;
  TBoxBeep beep = TBoxBeep::kNone;
};

// The result a button gives, and the button of a result (0 for none).
int BoxButtonResult(TBoxButton button);
TBoxButton ResultBoxButton(int result);
// The answer of a box closed without a button (Escape, its close button, or a
// host that asks nobody): Cancel when offered, else No, else the default
// button, else OK.
int BoxEscapeResult(const TBoxRequest& request);
// The request that MessageBox makes of a kind: its icon, OK (Yes and No with
// Yes as default for questions), the icon's sound when beep is set.
TBoxRequest KindBoxRequest(const std::string& text, const std::string& caption, TMessageKind kind, bool beep);

// What the plain C++ core needs of the program that hosts it: message boxes,
// letting queued events run during long loops, and context help. Programs
// install a Qt implementation; tests install a recording fake. Everything runs
// in the user-interface thread.
class THostServices {
 public:
  virtual ~THostServices();

  // Shows a box (playing its beep first) owned by the program's main window and
  // returns the button pressed (TMessageResult), its escape answer when the box
  // is closed without one.
  virtual int ShowBox(const TBoxRequest& request) = 0;
  // A box of one of the four kinds (KindBoxRequest).
  int MessageBox(const std::string& text, const std::string& caption, TMessageKind kind, bool beep) {
    return ShowBox(KindBoxRequest(text, caption, kind, beep));
  }
  // Lets queued user-interface events run (a long loop calls this between steps).
  virtual void ProcessMessages() = 0;
  // Opens a topic of a help file.
  virtual void ShowHelp(const std::string& helpFile, int topic) = 0;
  // The application's title, the caption of boxes that name none.
  virtual std::string ApplicationTitle() const = 0;
};

// The services in force. Without an installed host, a silent one gives every
// box its escape answer.
THostServices& Host();
// Installs a host (not owned); nullptr goes back to the silent one.
void SetHost(THostServices* host);
// True while a host other than the silent one is installed.
bool HostInstalled();

// Boxes of the patterns the programs share, through Host(). Each plays the
// sound of its icon unless told otherwise.
// Question; Yes, No, Cancel; Yes as default.
int AskYesNoCancel(const std::string& text, const std::string& caption);
// Question; OK, Cancel; OK as default.
int AskOkCancel(const std::string& text, const std::string& caption);
// Question; Yes, No, Cancel, No to All, Yes to All; Yes as default.
int AskYesNoAll(const std::string& text, const std::string& caption);
// The warning of a refused input: the default beep, then a warning box with a
// single Yes button.
int ShowInputWarning(const std::string& text, const std::string& caption = "Warning");

}  // namespace nv
