#pragma once
#include <QOpenGLWidget>

#include <cstdint>
#include <vector>

#include "charts3d/Common/dx8utils.h"

namespace nv {

class TSpaceGraphicsWindow;

// A curve of the OpenGL curve window, filled and owned by its creator; the
// window only lists it and writes Owner. XMin .. YMax must match the points.
struct TCurve {
  TSpaceGraphicsWindow* Owner = nullptr;
  std::vector<double> X;
  std::vector<double> Y;
  double Z = 0;
  TColor Color = 0;
  bool Visible = true;
  double XMin = 0;
  double XMax = 0;
  double YMin = 0;
  double YMax = 0;
  int Count = 0;

  double GetRed() const { return (Color & 0xFF) * (1.0 / 255); }
  double GetGreen() const { return ((Color >> 8) & 0xFF) * (1.0 / 255); }
  double GetBlue() const { return ((Color >> 16) & 0xFF) * (1.0 / 255); }
};

enum class TExtremeType { Auto, EquallyScaled };

// Dotted grids on faces of the cube [-1, 1]^3.
class CGLGrid {
 public:
  virtual ~CGLGrid() = default;
  // Draws the switched-on faces (needs a current OpenGL context).
  void DrawGrid() const;

  int FCount2 = 5;
  int FCount1 = 5;
  bool FLeft = false;
  bool FBack = true;
  bool FRight = true;
  bool FFront = false;
  bool FTop = false;
  bool FBottom = true;
  double FRed = 0.8;
  double FGreen = 0.8;
  double FBlue = 0.8;
};

// Draws a family of curves scaled together into the cube, each curve a
// polyline at its own depth, or in surface mode a ribbon of three polylines.
class C3DOpenGL {
 public:
  C3DOpenGL();
  virtual ~C3DOpenGL();
  C3DOpenGL(const C3DOpenGL&) = delete;
  C3DOpenGL& operator=(const C3DOpenGL&) = delete;

  // Sets the fixed states of the current context and the view size.
  void Init(int w, int h);
  void SetViewSize(int w, int h);
  void SetCurves(const std::vector<TCurve*>* curves, int n);
  // Draws a frame into the current context; a draw of any renderer while
  // another draws is dropped.
  void Draw();

  int FWidth = 0;
  int FHeight = 0;
  int FColumns = 1;
  int FRows = 1;
  int FViewportWidth = 0;
  int FViewportHeight = 0;
  double FAspect = 1.0;
  double FThickness = 0.2;
  double FXMin = 0, FXMax = 0, FYMin = 0, FYMax = 0, FZMin = 0, FZMax = 0;
  CGLGrid* FGrid;
  double FAngleX = 20;
  double FAngleY = 45;
  double FAngleZ = 0;
  double FDistance = 5.0;
  double FNear = 1.0;
  double FFar = 10.0;
  bool FIsSurface = false;
  bool FIsProportional = true;
  const std::vector<TCurve*>* FCurves = nullptr;
  int FCurveCount = 0;

 private:
  void LoadProjection() const;
  void DrawCurves() const;
};

// A window that draws curves in OpenGL (see C3DOpenGL) and turns the cube by
// 5 degrees per mouse move while the left button alone is held.
class TSpaceGraphicsWindow : public QOpenGLWidget {
 public:
  explicit TSpaceGraphicsWindow(QWidget* parent = nullptr);
  ~TSpaceGraphicsWindow() override;

  void AddCurve(TCurve* c);
  void DeleteCurve(TCurve* c);
  void ClearCurves();
  int CurveCount() const { return static_cast<int>(FCurves.size()); }
  bool GetIsSurface() const;
  void SetIsSurface(bool b);
  bool GetIsProportional() const;
  void SetIsProportional(bool b);
  TExtremeType GetExtremeType() const { return FExtremeType; }
  void SetExtremeType(TExtremeType t);
  bool GetLockPaint() const { return FLockPaint; }
  void SetLockPaint(bool b);
  // Recomputes the common ranges of the visible curves and repaints.
  virtual void UpdateGraphics();
  virtual void Paint();
  // Queued requests a curve may make of its window.
  void PostUpdateGraphics();
  void PostDeleteCurve(TCurve* c);
  C3DOpenGL* Renderer() const { return FRenderer; }

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  // Tells the user once when the window can get no OpenGL context.
  void showEvent(QShowEvent* e) override;

 private:
  std::vector<TCurve*> FCurves;
  C3DOpenGL* FRenderer;
  TExtremeType FExtremeType = TExtremeType::Auto;
  bool FLockPaint = false;
  int FLastX = 0;
  int FLastY = 0;
  bool FContextChecked = false;
};

}  // namespace nv
