#pragma once
#include <string>
#include <vector>

#include "charts3d/Primitives/text3d.h"
#include "charts3d/csdirection.h"

namespace nv {

// Tick labels of a direction: Count numbers along one edge, both ends
// included, each a text child of the scene.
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
};

}  // namespace nv
