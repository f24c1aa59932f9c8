/*
 * Draws coloured lines and textured quads with fixed-function OpenGL behind a Direct3D-style
 * interface that reports through HRESULT. Viewport and transforms are only stored when set, and
 * reach OpenGL in BeginScene, Clear or a draw call, so setting them needs no current context. A
 * frame is BeginScene, draw calls, EndScene, and draw calls outside it are refused. Textures hold
 * their pixels in a CPU image, upload them in Bind, and return their names to the device, which
 * deletes them at once or queues them until its context is current.
 */
#include "charts3d/device3d.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>

#include <GL/gl.h>

#include <algorithm>

namespace nv {

// Splits a packed ARGB value into the RGBA byte order that glColorPointer reads: 0x80FF4000
// becomes 255, 64, 0, 128.
void TDeviceVertex::SetColor(D3DCOLOR c) {
  rgba[0] = static_cast<std::uint8_t>(c >> 16);
  rgba[1] = static_cast<std::uint8_t>(c >> 8);
  rgba[2] = static_cast<std::uint8_t>(c);
  rgba[3] = static_cast<std::uint8_t>(c >> 24);
}

// Makes no OpenGL call, so a texture can be created outside a frame; FDirty starts true and the
// first Bind uploads the image.
TDX8_Texture::TDX8_Texture(TDX8_Device3D* device, int width, int height)
    : FDevice(device), FImage(width, height, QImage::Format_RGBA8888) {
  FImage.fill(Qt::transparent);
}

// The device must outlive its textures, since a name that was generated is handed back to it here.
TDX8_Texture::~TDX8_Texture() {
  if (FName != 0) {
    FDevice->ReleaseTextureName(FName);
  }
}

void TDX8_Texture::Bind() {
  if (FName == 0) {
    glGenTextures(1, &FName);
  }
  glBindTexture(GL_TEXTURE_2D, FName);
  if (FDirty) {
    // The setting is shared by the whole context and may have been left at another value; RGBA
    // rows are multiples of 4 bytes, so 4 fits any width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, FImage.width(), FImage.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 FImage.constBits());
    // Without this the default minifying filter expects mipmaps, and a texture with only level 0
    // would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    FDirty = false;
  }
}

TDX8_Device3D::TDX8_Device3D(QOpenGLWidget* view) : FView(view) {
  MatrixIdentity(&FView3D);
  MatrixIdentity(&FProjection);
  MatrixIdentity(&FWorld);
}

TDX8_Device3D::~TDX8_Device3D() = default;

// A negative size leaves the old viewport in place. OpenGL's viewport follows at the next
// BeginScene or Clear, but DrawTextQuads reads FViewport directly, so set it before the frame
// starts.
HRESULT TDX8_Device3D::SetViewport(const TD3DViewport& vp) {
  if (vp.Width < 0 || vp.Height < 0) {
    return D3DERR_INVALIDCALL;
  }
  FViewport = vp;
  return D3D_OK;
}

HRESULT TDX8_Device3D::GetViewport(TD3DViewport* vp) const {
  if (vp == nullptr) {
    return D3DERR_INVALIDCALL;
  }
  *vp = FViewport;
  return D3D_OK;
}

HRESULT TDX8_Device3D::SetTransform(TTransformStateType type, const TD3DMatrix& m) {
  switch (type) {
    case D3DTS_VIEW:
      FView3D = m;
      return D3D_OK;
    case D3DTS_PROJECTION:
      FProjection = m;
      return D3D_OK;
    case D3DTS_WORLD:
      FWorld = m;
      return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

HRESULT TDX8_Device3D::GetTransform(TTransformStateType type, TD3DMatrix* m) const {
  if (m == nullptr) {
    return D3DERR_INVALIDCALL;
  }
  switch (type) {
    case D3DTS_VIEW:
      *m = FView3D;
      return D3D_OK;
    case D3DTS_PROJECTION:
      *m = FProjection;
      return D3D_OK;
    case D3DTS_WORLD:
      *m = FWorld;
      return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

bool TDX8_Device3D::ContextCurrent() const {
  return FView != nullptr && FView->context() != nullptr &&
         QOpenGLContext::currentContext() == FView->context();
}

// FViewport is in logical pixels from the top left, OpenGL's in framebuffer pixels from the bottom
// left. With a widget 300 high, ratio 2, Y 10 and Height 200, the lower edge is 600 - 420 = 180.
// FView must not be null; callers check ContextCurrent first.
void TDX8_Device3D::ApplyViewport() {
  const qreal ratio = FView->devicePixelRatioF();
  const int fbHeight = static_cast<int>(FView->height() * ratio);
  glViewport(static_cast<GLint>(FViewport.X * ratio),
             fbHeight - static_cast<GLint>((FViewport.Y + FViewport.Height) * ratio),
             static_cast<GLsizei>(FViewport.Width * ratio), static_cast<GLsizei>(FViewport.Height * ratio));
  glDepthRange(FViewport.MinZ, FViewport.MaxZ);
}

void TDX8_Device3D::InitializeGL() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  // The preset width stays when the query yields nothing.
  if (size > 0) {
    FMaxTextureWidth = size;
  }
}

void TDX8_Device3D::ReleaseGL() {
  if (FView != nullptr && FView->context() != nullptr) {
    FView->makeCurrent();
    DeletePendingTextures();
    FView->doneCurrent();
  }
  // Without a context the queued names cannot be deleted, so they are just forgotten.
  FPendingDeletes.clear();
}

void TDX8_Device3D::ReleaseTextureName(unsigned name) {
  // Texture names belong to a context; deleting one while another is current could hit an
  // unrelated texture there.
  if (ContextCurrent()) {
    glDeleteTextures(1, &name);
  } else {
    FPendingDeletes.push_back(name);
  }
}

void TDX8_Device3D::DeletePendingTextures() {
  if (!FPendingDeletes.empty()) {
    glDeleteTextures(static_cast<GLsizei>(FPendingDeletes.size()), FPendingDeletes.data());
    FPendingDeletes.clear();
  }
}

HRESULT TDX8_Device3D::BeginScene() {
  // Frames do not nest: a second BeginScene fails until EndScene has run.
  if (FInScene || !ContextCurrent()) {
    return D3DERR_INVALIDCALL;
  }
  FInScene = true;
  DeletePendingTextures();
  ApplyViewport();
  // These states are set again each frame, so that nothing left by other drawing in the context
  // carries over.
  glEnable(GL_DEPTH_TEST);
  // With GL_LEQUAL a later primitive at the same depth still shows over an earlier one.
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  return D3D_OK;
}

HRESULT TDX8_Device3D::EndScene() {
  if (!FInScene) {
    return D3DERR_INVALIDCALL;
  }
  FInScene = false;
  glFlush();
  return D3D_OK;
}

HRESULT TDX8_Device3D::Clear(D3DCOLOR color) {
  if (!ContextCurrent()) {
    return D3DERR_INVALIDCALL;
  }
  ApplyViewport();
  glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
               ((color >> 24) & 0xFF) / 255.0f);
  glClearDepth(1.0);
  // glClear leaves the depth buffer alone while depth writes are masked off.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return D3D_OK;
}

// The caller supplies primitiveCount + 1 vertices for a strip and 2 * primitiveCount for separate
// segments: 3 lines read 4 or 6 vertices.
HRESULT TDX8_Device3D::DrawLines(const TDeviceVertex* vertices, int primitiveCount, bool strip) {
  if (!FInScene || vertices == nullptr || primitiveCount <= 0) {
    return D3DERR_INVALIDCALL;
  }
  glMatrixMode(GL_PROJECTION);
  // Row-by-row matrices for row vectors have the same memory layout as OpenGL's column-by-column
  // ones for column vectors, so they load without transposing.
  glLoadMatrixf(&FProjection.m[0][0]);
  TD3DMatrix modelView;
  // In the row-vector order the left factor applies first: world, then view.
  MatrixMultiply(&modelView, FWorld, FView3D);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&modelView.m[0][0]);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(TDeviceVertex), &vertices->x);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TDeviceVertex), vertices->rgba);
  glDrawArrays(strip ? GL_LINE_STRIP : GL_LINES, 0, strip ? primitiveCount + 1 : 2 * primitiveCount);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

HRESULT TDX8_Device3D::DrawTextQuads(TDX8_Texture* texture, const TDeviceTextVertex* vertices,
                                     int quadCount) {
  if (!FInScene || texture == nullptr || vertices == nullptr || quadCount <= 0) {
    return D3DERR_INVALIDCALL;
  }
  // Restores the states changed below, so later lines are drawn without blending or texture. The
  // matrices are not saved; DrawLines loads its own each time. Client arrays are not covered
  // either and are switched off by hand.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Screen pixels with y downward; depth passes through unchanged so texts
  // are depth-tested against the lines like any other primitive.
  glOrtho(FViewport.X, FViewport.X + FViewport.Width, FViewport.Y + FViewport.Height, FViewport.Y, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  texture->Bind();
  // Multiplies each texel by the vertex colour, so white texels take on the text colour.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Nearly transparent pixels, such as alpha 7 of 255, are dropped; otherwise they would still
  // write depth and hide things drawn behind them later.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, 8.0f / 255.0f);
  glDisable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(TDeviceTextVertex), &vertices->x);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TDeviceTextVertex), vertices->rgba);
  glTexCoordPointer(2, GL_FLOAT, sizeof(TDeviceTextVertex), &vertices->tu);
  // Quad k uses vertices 4k to 4k + 3, and a fan needs them in order around the outline.
  for (int k = 0; k < quadCount; ++k) {
    glDrawArrays(GL_TRIANGLE_FAN, 4 * k, 4);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopAttrib();
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

}  // namespace nv
