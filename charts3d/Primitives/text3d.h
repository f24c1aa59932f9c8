#pragma once
#include <QRectF>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charts3d/device3d.h"
#include "charts3d/object3d.h"

namespace nv {

enum THorizontalOrigin : std::uint8_t { hoLeft = 0, hoCenter = 1, hoRight = 2 };
enum TVerticalOrigin : std::uint8_t { voTop = 0, voCenter = 1, voBottom = 2 };

// Font settings of a 3D text: family name, size in points and RGB colour.
struct TDX8_Font {
  std::string Name = "Courier New";
  int Size = 9;
  TColor Color = clRed;
  friend bool operator==(const TDX8_Font&, const TDX8_Font&) = default;
};

// A short text anchored at a 3D point, always facing the viewer at a fixed
// size in pixels. The font is drawn once into a glyph atlas (characters 32 to
// 255 of Latin-1); every frame the anchor is projected and the glyph quads are
// placed around it. A line feed starts a new line.
class TDX8_Text : public TDX8_Object3D {
 public:
  TDX8_Text();
  ~TDX8_Text() override;

  void ConnectToDX3D() override;
  void DisconnectFromDX3D() override;
  void OnLostDevice3D() override;
  void OnResetDevice3D() override;
  TRenderState Render(TRenderState s) override;
  void Normalize(TDX8_XYZ* scale, TDX8_XYZ* offset) override;
  void GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) override;
  TDX8_XYZ Get25Size(TResizeType level) override;
  virtual void CreateTextures();
  virtual void DestroyTextures();
  virtual void FillTextures();
  virtual void CreateVertexBuffers();
  virtual void DestroyVertexBuffers();
  virtual void FillVertexBuffers();

  const std::string& GetText() const { return FText; }
  void SetText(const std::string& text);
  const TDX8_Font& GetFont() const { return FFont; }
  // A different font rebuilds the atlas and the layout.
  void SetFont(const TDX8_Font& font);
  const TDX8_XYZ& GetPosition() const { return FPosition; }
  void SetPosition(const TDX8_XYZ& p);
  THorizontalOrigin GetHOrigin() const { return FHOrigin; }
  void SetHOrigin(THorizontalOrigin o);
  TVerticalOrigin GetVOrigin() const { return FVOrigin; }
  void SetVOrigin(TVerticalOrigin o);
  int GetShiftX() const { return FShiftX; }
  void SetShiftX(int v);
  int GetShiftY() const { return FShiftY; }
  void SetShiftY(int v);

  // Layout results: size of the laid-out text in pixels, quads drawn, the atlas.
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  int GetTriangleCount() const { return FTriangleCount; }
  int GetTextureSize() const { return FTextureWidth; }
  float GetTextScale() const { return FTextScale; }
  const std::vector<TDeviceTextVertex>& DeviceVertices() const { return FVertexBuffer; }

  // Atlas side in texels for a font size in points.
  static int TextureSizeForFont(int points);

  // The pixel rectangle the text covered at the last projection (Normalize);
  // empty while it draws nothing.
  const QRectF& ScreenRect() const { return FScreenRect; }
  // A text left out of the current frame (it would cover another): it keeps
  // its place in the layout and draws nothing until cleared.
  bool GetLeftOut() const { return FLeftOut; }
  void SetLeftOut(bool v) { FLeftOut = v; }

 protected:
  // Glyph quads are laid out in ChangeFont and SetText; the rest re-projects.
  void GhangeFont();

  std::string FText;
  TDX8_Font FFont;
  float FTextScale = 1;
  TDX8_XYZ FPosition;
  THorizontalOrigin FHOrigin = hoLeft;
  TVerticalOrigin FVOrigin = voTop;
  int FWidth = 0;
  int FHeight = 0;
  std::unique_ptr<TDX8_Texture> FTexture;
  int FTextureHeight = 0;
  int FTextureWidth = 0;
  // Per atlas character tx1, ty1, tx2, ty2.
  std::vector<float> FGlyphCoords;
  // Per drawn quad corner, the offset in pixels from the text origin.
  std::vector<float> FCornerX;
  std::vector<float> FCornerY;
  static constexpr int kFirstChar = 32;
  static constexpr int kLastChar = 255;
  static constexpr int kCharCount = kLastChar - kFirstChar + 1;
  std::vector<TDeviceTextVertex> FVertexBuffer;
  bool FHasVertexBuffer = false;
  int FTriangleCount = 0;
  int FShiftX = 0;
  int FShiftY = 0;
  QRectF FScreenRect;
  bool FLeftOut = false;
};

// An axis title of a coordinate scene.
class TCS3D_Title : public TDX8_Text {};

}  // namespace nv
