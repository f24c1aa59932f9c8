#pragma once
#include <QImage>

#include <cstdint>
#include <vector>

#include "charts3d/Common/dx8utils.h"
#include "charts3d/Common/matrix3d.h"

class QOpenGLWidget;

namespace nv {

enum TTransformStateType { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };

// A line vertex as the device draws it: position in the scene's normalised
// space and an RGBA colour.
struct TDeviceVertex {
  float x = 0;
  float y = 0;
  float z = 0;
  std::uint8_t rgba[4] = {0, 0, 0, 0};
  void SetColor(D3DCOLOR c);
};

// A text vertex: x, y in screen pixels (downward), z the depth 0..1, a colour
// and texture coordinates.
struct TDeviceTextVertex {
  float x = 0;
  float y = 0;
  float z = 0;
  std::uint8_t rgba[4] = {0, 0, 0, 0};
  float tu = 0;
  float tv = 0;
};

class TDX8_Device3D;

// A texture of the device: an image filled on the CPU and handed to OpenGL at
// its first use in a frame.
class TDX8_Texture {
 public:
  TDX8_Texture(TDX8_Device3D* device, int width, int height);
  ~TDX8_Texture();
  TDX8_Texture(const TDX8_Texture&) = delete;
  TDX8_Texture& operator=(const TDX8_Texture&) = delete;

  // The texels (premultiplied-free RGBA); call Changed after writing them.
  QImage& Image() { return FImage; }
  void Changed() { FDirty = true; }
  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  // Binds the texture in the current context, uploading it when changed.
  void Bind();

 private:
  TDX8_Device3D* FDevice;
  QImage FImage;
  unsigned FName = 0;
  bool FDirty = true;
};

// The drawing device of a 3D window over an OpenGL widget. It keeps the
// viewport and the view and projection transforms; drawing calls succeed only
// between BeginScene and EndScene while the widget's context is current (the
// widget's paint), and fail with D3DERR_INVALIDCALL otherwise.
class TDX8_Device3D {
 public:
  explicit TDX8_Device3D(QOpenGLWidget* view);
  ~TDX8_Device3D();
  TDX8_Device3D(const TDX8_Device3D&) = delete;
  TDX8_Device3D& operator=(const TDX8_Device3D&) = delete;

  HRESULT SetViewport(const TD3DViewport& vp);
  HRESULT GetViewport(TD3DViewport* vp) const;
  HRESULT SetTransform(TTransformStateType type, const TD3DMatrix& m);
  HRESULT GetTransform(TTransformStateType type, TD3DMatrix* m) const;
  // Largest texture side the device takes.
  int MaxTextureWidth() const { return FMaxTextureWidth; }

  HRESULT BeginScene();
  HRESULT EndScene();
  // Clears colour and depth (to 1) of the viewport.
  HRESULT Clear(D3DCOLOR color);
  // Draws vertices as independent segments (pairs) or one polyline.
  HRESULT DrawLines(const TDeviceVertex* vertices, int primitiveCount, bool strip);
  // Draws quads of four vertices each, textured and alpha-blended, in screen pixels.
  HRESULT DrawTextQuads(TDX8_Texture* texture, const TDeviceTextVertex* vertices, int quadCount);

  // Called by the window inside the widget's initialisation and before the
  // widget goes: sets the fixed render states, and frees released textures.
  void InitializeGL();
  void ReleaseGL();
  // Texture names given back outside a frame are deleted at the next one.
  void ReleaseTextureName(unsigned name);

 private:
  bool ContextCurrent() const;
  void ApplyViewport();
  void DeletePendingTextures();

  QOpenGLWidget* FView;
  TD3DViewport FViewport;
  TD3DMatrix FView3D;
  TD3DMatrix FProjection;
  TD3DMatrix FWorld;
  int FMaxTextureWidth = 4096;
  bool FInScene = false;
  std::vector<unsigned> FPendingDeletes;
};

}  // namespace nv
