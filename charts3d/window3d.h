#pragma once
#include <QWidget>

#include <memory>
#include <string>

#include "charts3d/Common/matrix3d.h"
#include "charts3d/object3d.h"

class QOpenGLWidget;

namespace nv {

class TDX8_CustomScene3D;
class TDX8_Scene3D;
class TDX8_Device3D;

// Image file formats of SaveToFile; only the bitmap is used.
enum TDX8FileFormat { D3DXIFF_BMP = 0 };

// The window that gives a scene its drawing device: an OpenGL view filling
// the window. Every Paint lays the scene out (DoResize, Resize) and asks the
// view to draw a frame (clear to the background colour, render the scene).
// Without OpenGL the window writes the reason into itself instead. The device
// is set up when the window is first shown or HandleNeeded is called. A
// derived window that owns its scene calls DestroyDX3D in its destructor
// before deleting the scene.
class TDX8_CustomWindow3D : public QWidget {
 public:
  explicit TDX8_CustomWindow3D(QWidget* parent = nullptr);
  ~TDX8_CustomWindow3D() override;

  virtual void SetScene3D(TDX8_CustomScene3D* scene) = 0;
  virtual TDX8_CustomScene3D* GetScene3D() = 0;

  // Sets up the device now when that has not happened yet.
  void HandleNeeded();
  TDX8_Device3D* GetDevice3D() const { return FDevice3D.get(); }
  // "No Error!" once set up, else why the device could not be made.
  const std::string& GetErrorText() const { return FErrorText; }

  // The owner's word that the window is on screen (true unless told, false
  // while the page that holds it is not the current one): while it is not,
  // Paint lays nothing out (no labels are made) and curve views make no
  // vertices for it. The owner paints it when it comes on screen again.
  bool OnScreen = true;

  // Lays the scene out and schedules a frame; dropped without a device, while
  // the paint lock is held (also during the layout itself), while the window
  // has no area or is not on screen. The argument is not used.
  void Paint(TResizeType t);
  int LockPaint();
  // The last unlock (or an unlock at 0) paints once.
  int UnLockPaint();
  bool GetPaintLocked() const { return FPaintLock != 0; }

  TColor GetBgColor() const { return FColor; }
  void SetBgColor(TColor c);
  bool GetProportional() const { return FProportional; }
  void SetProportional(bool b);
  const TD3DMatrix& ProportionalMatrix() const { return FProportionalMatrix; }
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }

  // Renders a frame and writes it to an image file; false without a device or
  // when the picture cannot be made or written.
  bool SaveToFile(const std::string& name, TDX8FileFormat format);
  // Asks for a file name and saves the picture as a bitmap.
  void SaveToBMPFile();
  // Puts the rendered picture on the clipboard.
  void CopyToClipboard();
  // The rendered picture of the window's size; null without a device.
  QImage GrabPicture();

 protected:
  virtual bool CreateDX3D();
  virtual bool CreateDevice3D();
  void CreateWnd();
  void DestroyDX3D();
  void DestroyDevice3D();
  void ResizeViewport();
  void ApplayProportional();
  void Clear();
  void RenderScene();
  void PaintScene();

  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

  std::string FErrorText;
  TD3DMatrix FProportionalMatrix;

 private:
  friend class TDX8_GLView;
  void ReleaseDevice();

  QOpenGLWidget* FView = nullptr;
  std::unique_ptr<TDX8_Device3D> FDevice3D;
  TColor FColor = 0;
  bool FProportional = false;
  int FPaintLock = 0;
  bool FCreated = false;
};

// A 3D window that owns a plain scene, which cannot be replaced.
class TDX8_Window3D : public TDX8_CustomWindow3D {
 public:
  explicit TDX8_Window3D(QWidget* parent = nullptr);
  ~TDX8_Window3D() override;

  void SetScene3D(TDX8_CustomScene3D*) override {}
  TDX8_CustomScene3D* GetScene3D() override;

 private:
  TDX8_Scene3D* FScene3D;
};

// True when this process can create an OpenGL context (checked once).
bool OpenGLAvailable();

}  // namespace nv
