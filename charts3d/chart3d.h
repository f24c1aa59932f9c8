#pragma once
#include <cstdint>
#include <string>

#include "charts3d/coordinatescene3d.h"
#include "charts3d/window3d.h"

namespace nv {

enum TTransformType : std::uint8_t { ttRotate = 0, ttScale = 1, ttMove = 2 };
enum TRotationType : std::uint8_t { rtAbsolute = 0, rtRelative = 1 };

// The visual 3D chart: a 3D window that owns one coordinate scene and lets
// the user rotate, move or zoom the view by dragging with the left button.
class TDX8_Chart3D : public TDX8_CustomWindow3D {
 public:
  explicit TDX8_Chart3D(QWidget* parent = nullptr);
  ~TDX8_Chart3D() override;

  void SetScene3D(TDX8_CustomScene3D*) override {}
  TDX8_CustomScene3D* GetScene3D() override;
  TDX8_CoordinateScene3D* Scene3D() const { return FScene3D; }

  TTransformType GetTransformType() const { return FTransformType; }
  void SetTransformType(TTransformType t) { FTransformType = t; }
  TRotationType GetRotationType() const { return FRotationType; }
  void SetRotationType(TRotationType t) { FRotationType = t; }
  float GetXRate() const { return FXRate; }
  void SetXRate(float r) { FXRate = r; }
  float GetYRate() const { return FYRate; }
  void SetYRate(float r) { FYRate = r; }
  bool GetDragging() const { return FDragging; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  bool FDragging = false;
  int FLastX = 0;
  int FLastY = 0;
  TDX8_CoordinateScene3D* FScene3D;
  TTransformType FTransformType = ttRotate;
  TRotationType FRotationType = rtAbsolute;
  float FXRate = 1;
  float FYRate = 1;
};

// The chart's single command: a standard axis layout (titles "X", "Y", "Z"
// in white Times New Roman, three visible edges and two grids a direction).
class TDX8_Chart3DEditor {
 public:
  static int GetVerbCount() { return 1; }
  static std::string GetVerb(int index);
  static void ExecuteVerb(int index, TDX8_Chart3D* chart);
};

}  // namespace nv
