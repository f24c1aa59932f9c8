/*
 * Builds message box requests and passes them to the host in force. The Ask functions and
 * ShowInputWarning fill a TBoxRequest and call ShowBox on whatever Host() returns: the installed
 * host, or a silent one that answers through BoxEscapeResult. The installed host is a plain shared
 * pointer without a lock, so it belongs to one thread.
 */
#include "syslib/hostservices.h"

namespace nv {

namespace {

struct TButtonResult {
  TBoxButton button;
  int result;
};
// Read in both directions; its order also decides which offered button BoxEscapeResult takes as
// its last resort.
constexpr TButtonResult kButtonResults[] = {
    {bbOk, mrOk}, {bbCancel, mrCancel},     {bbYes, mrYes},
    {bbNo, mrNo}, {bbYesToAll, mrYesToAll}, {bbNoToAll, mrNoToAll},
};

}  // namespace

int BoxButtonResult(TBoxButton button) {
  for (const TButtonResult& b : kButtonResults) {
    if (b.button == button) return b.result;
  }
  return 0;
}

TBoxButton ResultBoxButton(int result) {
  for (const TButtonResult& b : kButtonResults) {
    if (b.result == result) return b.button;
  }
  // No bit is set, so and-ing this with a button set gives 0 and an unknown result counts as not
  // offered.
  return TBoxButton(0);
}

int BoxEscapeResult(const TBoxRequest& request) {
  // A way to refuse comes before the default: Yes, No and Cancel give mrCancel, Yes and No give
  // mrNo even with mrYes as default, and a lone Yes gives mrYes.
  if (request.buttons & bbCancel) return mrCancel;
  if (request.buttons & bbNo) return mrNo;
  if (request.buttons & ResultBoxButton(request.defaultButton)) return request.defaultButton;
  for (const TButtonResult& b : kButtonResults) {
    if (request.buttons & b.button) return b.result;
  }
  return mrOk;
}

TBoxRequest KindBoxRequest(const std::string& text, const std::string& caption, TMessageKind kind,
                           bool beep) {
  // The fields not named keep their defaults, so kinds other than mkQuestion offer a single OK.
  TBoxRequest r{text, caption};
  switch (kind) {
    case mkError:
      r.icon = TBoxIcon::kError;
      break;
    case mkWarning:
      r.icon = TBoxIcon::kWarning;
      break;
    case mkQuestion:
      r.icon = TBoxIcon::kQuestion;
      r.buttons = bbYes | bbNo;
      r.defaultButton = mrYes;
      break;
    default:
      r.icon = TBoxIcon::kInformation;
      break;
  }
  r.beep = beep ? TBoxBeep::kIcon : TBoxBeep::kNone;
  return r;
}

THostServices::~THostServices() = default;

namespace {

class TSilentHost final : public THostServices {
 public:
  int ShowBox(const TBoxRequest& request) override { return BoxEscapeResult(request); }
  void ProcessMessages() override {}
  void ShowHelp(const std::string&, int) override {}
  std::string ApplicationTitle() const override { return "Norv Data Processor Advanced"; }
};

TSilentHost g_silent_host;
THostServices* g_host = nullptr;

int Ask(const std::string& text, const std::string& caption, TBoxButtons buttons, int defaultButton) {
  return Host().ShowBox({text, caption, TBoxIcon::kQuestion, buttons, defaultButton, TBoxBeep::kIcon});
}

}  // namespace

THostServices& Host() { return g_host != nullptr ? *g_host : g_silent_host; }

// The host must stay alive while installed; call this with nullptr before destroying it.
void SetHost(THostServices* host) { g_host = host; }

bool HostInstalled() { return g_host != nullptr; }

int AskYesNoCancel(const std::string& text, const std::string& caption) {
  return Ask(text, caption, bbYes | bbNo | bbCancel, mrYes);
}

int AskOkCancel(const std::string& text, const std::string& caption) {
  return Ask(text, caption, bbOk | bbCancel, mrOk);
}

int AskYesNoAll(const std::string& text, const std::string& caption) {
  return Ask(text, caption, bbYes | bbNo | bbCancel | bbNoToAll | bbYesToAll, mrYes);
}

int ShowInputWarning(const std::string& text, const std::string& caption) {
  return Host().ShowBox({text, caption, TBoxIcon::kWarning, bbYes, mrYes, TBoxBeep::kDefault});
}

}  // namespace nv
