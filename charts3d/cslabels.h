#pragma once
#include <string>
#include <vector>

#include "charts3d/Primitives/text3d.h"
#include "charts3d/csdirection.h"

namespace nv {

// Round tick values from low to high: at most maxCount of them (2 or more),
// a step of 1, 2, 2.5 or 5 times a power of ten (at least 1 when whole), the
// first the smallest multiple of the step at or above low. One tick, low, when
// the range is empty.
std::vector<double> RoundTicks(double low, double high, int maxCount, bool whole);

// The value a base-10 logarithm stands for, as a label: "1", "10", "100",
// "1E+3" at whole decades, at most two decimals between them.
std::string PowerOfTenText(double exponent);

// Tick labels of a direction: up to Count numbers along one edge at round
// values of the edge's range (RoundTicks), each a text child of the scene;
// the labels not needed are hidden.
class TCS3D_Labels {
 public:
  explicit TCS3D_Labels(TCS3D_Direction* direction);
  ~TCS3D_Labels();
  TCS3D_Labels(const TCS3D_Labels&) = delete;
  TCS3D_Labels& operator=(const TCS3D_Labels&) = delete;

  void CreateLabels();
  void DestroyLabels();
  // Places every label on the edge and writes its value.
  void SetLabels();

  char GetAxisLetter() const { return FAxisLetter; }
  void SetAxisLetter(char letter) { FAxisLetter = letter; }
  int GetCount() const { return FCount; }
  // Ignored below 2.
  void SetCount(int n);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool v);
  const TDX8_Font& GetFont() const { return FFont; }
  void SetFont(const TDX8_Font& font);
  TAxisNumber GetAxis() const { return FAxis; }
  void SetAxis(TAxisNumber a);
  const std::string& GetFormat() const { return FFormat; }
  void SetFormat(const std::string& format);
  bool GetAutoFormat() const { return FAutoFormat; }
  void SetAutoFormat(bool v);
  // Ticks at whole numbers only (an axis that counts items, such as data sets).
  bool GetWholeNumbers() const { return FWholeNumbers; }
  void SetWholeNumbers(bool v);
  // The edge's values are base-10 logarithms: the labels show the values they
  // stand for (PowerOfTenText).
  bool GetPowerLabels() const { return FPowerLabels; }
  void SetPowerLabels(bool v);
  // How many labels the last layout used: Label(0) .. Label(Shown() - 1).
  int Shown() const { return FShown; }
  // Where the ticks of the labels lie along the edge, as fractions 0 .. 1 of
  // it, in order (the grid draws its lines there).
  std::vector<double> TickFractions() const;
  THorizontalOrigin GetHOrigin() const { return FHOrigin; }
  void SetHOrigin(THorizontalOrigin o);
  TVerticalOrigin GetVOrigin() const { return FVOrigin; }
  void SetVOrigin(TVerticalOrigin o);
  int GetShiftX() const { return FShiftX; }
  void SetShiftX(int v);
  int GetShiftY() const { return FShiftY; }
  void SetShiftY(int v);
  TDX8_Text* Label(int i) const { return FLabels[static_cast<std::size_t>(i)]; }

 private:
  // The edge's values: start and length along the axis letter's coordinate.
  void Edge(double& start, double& length) const;
  std::vector<double> Ticks() const;

  char FAxisLetter = 'X';
  TCS3D_Direction* FDirection;
  std::vector<TDX8_Text*> FLabels;
  TAxisNumber FAxis = Axis0;
  int FCount = 4;
  TDX8_Font FFont{"Times New Roman", 8, clSilver};
  THorizontalOrigin FHOrigin = hoLeft;
  TVerticalOrigin FVOrigin = voTop;
  int FShiftX = 0;
  int FShiftY = 0;
  bool FVisible = true;
  std::string FFormat;
  bool FAutoFormat = false;
  bool FWholeNumbers = false;
  bool FPowerLabels = false;
  int FShown = 0;
};

}  // namespace nv
