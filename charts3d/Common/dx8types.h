#pragma once
#include <cstdint>

#include "charts3d/Common/dx8utils.h"

namespace nv {

// A point or vector of the 3D chart library, in the chart's data units.
struct TDX8_XYZ {
  double x = 0;
  double y = 0;
  double z = 0;

  constexpr TDX8_XYZ() = default;
  constexpr TDX8_XYZ(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
  constexpr explicit TDX8_XYZ(double v) : x(v), y(v), z(v) {}

  TDX8_XYZ& operator+=(const TDX8_XYZ& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  TDX8_XYZ& operator*=(double f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  friend constexpr TDX8_XYZ operator+(const TDX8_XYZ& a, const TDX8_XYZ& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
  }
  friend constexpr TDX8_XYZ operator-(const TDX8_XYZ& a, const TDX8_XYZ& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
  }
  friend constexpr TDX8_XYZ operator*(const TDX8_XYZ& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
  // Division by 0 is not guarded: callers divide by counts they checked.
  friend constexpr TDX8_XYZ operator/(const TDX8_XYZ& a, double f) { return {a.x / f, a.y / f, a.z / f}; }
  friend constexpr bool operator!=(const TDX8_XYZ& a, const TDX8_XYZ& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
  }
  friend constexpr bool operator==(const TDX8_XYZ& a, const TDX8_XYZ& b) { return !(a != b); }
};

// Per coordinate: a's when strictly smaller (Min) or larger (Max), else b's.
constexpr TDX8_XYZ Min(const TDX8_XYZ& a, const TDX8_XYZ& b) {
  return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
constexpr TDX8_XYZ Max(const TDX8_XYZ& a, const TDX8_XYZ& b) {
  return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// A vertex: a position and a device colour (0xAARRGGBB).
struct TDX8_XYZC : TDX8_XYZ {
  D3DCOLOR color = 0;

  constexpr TDX8_XYZC() = default;
  constexpr TDX8_XYZC(const TDX8_XYZ& p, TColor c) : TDX8_XYZ(p), color(ColorToD3DColor(c)) {}
  constexpr TDX8_XYZC(double ax, double ay, double az, TColor c)
      : TDX8_XYZ(ax, ay, az), color(ColorToD3DColor(c)) {}

  // Takes the position only; the colour stays.
  TDX8_XYZC& operator=(const TDX8_XYZ& p) {
    x = p.x;
    y = p.y;
    z = p.z;
    return *this;
  }

  void SetColor(TColor c) { color = ColorToD3DColor(c); }
  constexpr TColor GetColor() const { return D3DColorToColor(color); }

  friend constexpr bool operator!=(const TDX8_XYZC& v, const TDX8_XYZC& w) {
    return static_cast<const TDX8_XYZ&>(v) != static_cast<const TDX8_XYZ&>(w) || v.color != w.color;
  }
  friend constexpr bool operator==(const TDX8_XYZC& v, const TDX8_XYZC& w) { return !(v != w); }
  // Against a bare position the colour is not compared.
  friend constexpr bool operator!=(const TDX8_XYZC& v, const TDX8_XYZ& p) {
    return static_cast<const TDX8_XYZ&>(v) != p;
  }
};

}  // namespace nv
