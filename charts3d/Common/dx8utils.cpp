/*
 * Names device results and keeps a process-wide record of failed ones: CheckD3DResult logs a
 * failure and stores its text under one mutex, which both readers also take before they copy the
 * text or the count.
 */
#include "charts3d/Common/dx8utils.h"

#include <QLoggingCategory>

#include <cstdio>
#include <mutex>

namespace nv {

namespace {

Q_LOGGING_CATEGORY(lcDevice3D, "nv.charts3d.device")

struct TTraceState {
  std::mutex lock;
  std::string last;
  int count = 0;
};

TTraceState& Trace() {
  static TTraceState state;
  return state;
}

}  // namespace

std::string D3DErrorString(HRESULT hr) {
  // Failure codes are negative as HRESULT; the cast gives them the unsigned form of the labels.
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x8876086Cu:
      return "D3DERR_INVALIDCALL";
    case 0x8876086Au:
      return "D3DERR_NOTAVAILABLE";
    case 0x8876017Cu:
      return "D3DERR_OUTOFVIDEOMEMORY";
    case 0x88760827u:
      return "D3DERR_DRIVERINTERNALERROR";
    case 0x88760868u:
      return "D3DERR_DEVICELOST";
    case 0x88760869u:
      return "D3DERR_DEVICENOTRESET";
    default:
      // Every non-negative result reads as D3D_OK, matching the success test in CheckD3DResult.
      return hr >= 0 ? "D3D_OK" : "Unknown error";
  }
}

bool CheckD3DResult(const std::string& source, int line, HRESULT hr) {
  if (hr >= 0) {
    return true;
  }
  char code[16];
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
  std::string text = source + "(" + std::to_string(line) + "): 0x" + code + " = " + D3DErrorString(hr);
  qCDebug(lcDevice3D, "%s", text.c_str());
  std::lock_guard<std::mutex> guard(Trace().lock);
  // The move empties text, so the log call has to come first.
  Trace().last = std::move(text);
  ++Trace().count;
  return false;
}

std::string LastD3DTrace() {
  std::lock_guard<std::mutex> guard(Trace().lock);
  return Trace().last;
}

int D3DTraceCount() {
  std::lock_guard<std::mutex> guard(Trace().lock);
  return Trace().count;
}

}  // namespace nv
