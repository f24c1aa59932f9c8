#include "syslib/hostservices.h"

namespace nv {

THostServices::~THostServices() = default;

namespace {

class TSilentHost final : public THostServices {
 public:
  int MessageBox(const std::string&, const std::string&, TMessageKind kind, bool) override {
    return kind == mkQuestion ? mrNo : mrOk;
  }
  void ProcessMessages() override {}
  void ShowHelp(const std::string&, int) override {}
  std::string ApplicationTitle() const override { return "Norv Data Processor Advanced"; }
};

TSilentHost g_silent_host;
THostServices* g_host = nullptr;

}  // namespace

THostServices& Host() { return g_host != nullptr ? *g_host : g_silent_host; }

void SetHost(THostServices* host) { g_host = host; }

bool HostInstalled() { return g_host != nullptr; }

}  // namespace nv
