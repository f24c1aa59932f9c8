#pragma once
#include <cstdint>
#include <string>

namespace nv {

// An RGB colour with red in the low byte (0x00BBGGRR); a set top byte marks a
// system colour, which the chart library does not resolve.
using TColor = std::uint32_t;
// A device colour, 0xAARRGGBB (blue in the low byte).
using D3DCOLOR = std::uint32_t;
// Result of a device call: negative means failure.
using HRESULT = std::int32_t;

// Colours the chart library uses by name.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;

constexpr D3DCOLOR ColorToD3DColor(TColor c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr TColor D3DColorToColor(D3DCOLOR d) {
  return ((d & 0xFFu) << 16) | (d & 0xFF00u) | ((d >> 16) & 0xFFu);
}

// Device results of our own OpenGL device.
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);

// Text of a device result.
std::string D3DErrorString(HRESULT hr);

// Checks the result of a device call. A failure writes one trace line
// "source(line): 0xHHHHHHHH = text" to the failure trace and answers false;
// nothing is raised or shown.
bool CheckD3DResult(const std::string& source, int line, HRESULT hr);

// The last line written to the failure trace (empty when none) and the number
// of lines written since the start of the process; for diagnosis.
std::string LastD3DTrace();
int D3DTraceCount();

}  // namespace nv
