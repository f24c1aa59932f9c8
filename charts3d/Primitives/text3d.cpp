/*
 * Draws a text as textured quads whose size in pixels does not depend on the distance of its
 * anchor. FillTextures paints the characters into an atlas and records where each one lies,
 * FillVertexBuffers turns those places into a layout starting at (0,0), Normalize projects the
 * anchor and moves the layout there, and Render draws the quads. Each step needs the results of
 * the one before. A new font therefore repeats the chain from the atlas, a new text repeats it
 * from the layout, and a move needs only Normalize.
 */
#include "charts3d/Primitives/text3d.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "charts3d/scene3d.h"

namespace nv {

namespace {

// The characters of a text as atlas codes (Latin-1).
QByteArray AtlasCodes(const std::string& text) { return QString::fromStdString(text).toLatin1(); }

}  // namespace

TDX8_Text::TDX8_Text() { FVisibleResizeType = rzFrame; }

TDX8_Text::~TDX8_Text() {
  DestroyVertexBuffers();
  DestroyTextures();
}

// The atlas side grows in steps with the font: 16 points still fit the 256 atlas, 17 take 512.
int TDX8_Text::TextureSizeForFont(int points) {
  if (points < 17) {
    return 256;
  }
  if (points < 35) {
    return 512;
  }
  if (points < 61) {
    return 1024;
  }
  return 2048;
}

void TDX8_Text::ConnectToDX3D() {
  // The atlas comes before the vertices because the layout reads character sizes from
  // FGlyphCoords.
  CreateTextures();
  FillTextures();
  CreateVertexBuffers();
  FillVertexBuffers();
  TDX8_Object3D::ConnectToDX3D();
}

void TDX8_Text::DisconnectFromDX3D() {
  DestroyVertexBuffers();
  DestroyTextures();
  TDX8_Object3D::DisconnectFromDX3D();
}

void TDX8_Text::OnLostDevice3D() {
  DestroyVertexBuffers();
  DestroyTextures();
  TDX8_Object3D::OnLostDevice3D();
}

void TDX8_Text::OnResetDevice3D() {
  CreateTextures();
  FillTextures();
  CreateVertexBuffers();
  FillVertexBuffers();
  TDX8_Object3D::OnResetDevice3D();
}

void TDX8_Text::CreateTextures() {
  DestroyTextures();
  TDX8_Device3D* device = GetDevice3D();
  if (device == nullptr) {
    return;
  }
  FTextScale = 1;
  FTextureWidth = FTextureHeight = TextureSizeForFont(FFont.Size);
  if (device->MaxTextureWidth() < FTextureWidth) {
    // A 40 point font asks for 1024; on a device limited to 512 the scale is 0.5, so glyphs are
    // painted at 20 points and the layout divides by 0.5 to restore their size.
    FTextScale = static_cast<float>(device->MaxTextureWidth()) / FTextureWidth;
    FTextureWidth = FTextureHeight = device->MaxTextureWidth();
  }
  FTexture = std::make_unique<TDX8_Texture>(device, FTextureWidth, FTextureHeight);
  // Four values per character: left, top, right and bottom as fractions of the atlas. Zeros mark a
  // character that was not painted and give it no width.
  FGlyphCoords.assign(4 * kCharCount, 0.0f);
}

void TDX8_Text::DestroyTextures() {
  FTexture.reset();
  FGlyphCoords.clear();
}

void TDX8_Text::FillTextures() {
  if (!FTexture) {
    return;
  }
  QImage glyphs(FTextureWidth, FTextureHeight, QImage::Format_RGB32);
  glyphs.fill(Qt::black);
  {
    // The enclosing block ends the painter before the pixels are read below.
    QPainter painter(&glyphs);
    QFont font(QString::fromStdString(FFont.Name));
    font.setPointSizeF(FFont.Size * FTextScale);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Measuring against the image makes the metrics use the resolution the glyphs are painted at.
    const QFontMetrics metrics(font, &glyphs);
    int x = 0;
    int y = 0;
    for (int c = kFirstChar; c <= kLastChar; ++c) {
      const QString ch(QChar(static_cast<char16_t>(c)));
      const int w = metrics.horizontalAdvance(ch);
      const int h = metrics.height();
      // One spare pixel separates neighbours. In a 256 atlas, x = 250 and w = 8 would need 259, so
      // the character starts a new row.
      if (x + w + 1 > FTextureWidth) {
        x = 0;
        y += h + 1;
      }
      if (y + h > FTextureHeight) {
        break;  // the atlas is full: later characters keep zero coordinates
      }
      painter.drawText(x, y + metrics.ascent(), ch);
      float* t = &FGlyphCoords[4 * (c - kFirstChar)];
      t[0] = static_cast<float>(x) / FTextureWidth;
      t[1] = static_cast<float>(y) / FTextureHeight;
      t[2] = static_cast<float>(x + w) / FTextureWidth;
      t[3] = static_cast<float>(y + h) / FTextureHeight;
      x += w + 1;
    }
  }
  QImage& texels = FTexture->Image();
  for (int row = 0; row < FTextureHeight; ++row) {
    const QRgb* src = reinterpret_cast<const QRgb*>(glyphs.constScanLine(row));
    uchar* dst = texels.scanLine(row);
    for (int col = 0; col < FTextureWidth; ++col) {
      // Four bits of coverage, as white with that alpha.
      const int a = qBlue(src[col]) >> 4;
      dst[4 * col + 0] = a > 0 ? 255 : 0;
      dst[4 * col + 1] = a > 0 ? 255 : 0;
      dst[4 * col + 2] = a > 0 ? 255 : 0;
      // Multiplying by 17 spreads 0..15 over the full range: 8 becomes 136 and 15 becomes 255.
      // Coverage below 16 was shifted to 0 and stays transparent.
      dst[4 * col + 3] = static_cast<uchar>(a * 17);
    }
  }
  FTexture->Changed();
}

void TDX8_Text::CreateVertexBuffers() {
  DestroyVertexBuffers();
  if (GetDevice3D() != nullptr && !FText.empty()) {
    // Four vertices for every code is an upper bound; line breaks and spaces make no quad, and
    // their share stays unused at the end.
    FVertexBuffer.assign(4 * AtlasCodes(FText).size(), TDeviceTextVertex());
    FHasVertexBuffer = true;
  }
}

void TDX8_Text::DestroyVertexBuffers() {
  FVertexBuffer.clear();
  FHasVertexBuffer = false;
}

void TDX8_Text::FillVertexBuffers() {
  // Clearing first means that an early return leaves a text without size or triangles.
  FWidth = FHeight = FTriangleCount = 0;
  FCornerX.clear();
  FCornerY.clear();
  // Without an atlas there are no glyphs to lay out: the text draws nothing.
  if (!FHasVertexBuffer || FText.empty() || FGlyphCoords.empty()) {
    return;
  }
  const QByteArray codes = AtlasCodes(FText);
  const float* space = &FGlyphCoords[0];
  const float lineHeight = (space[3] - space[1]) * FTextureHeight;
  const D3DCOLOR color = ColorToD3DColor(FFont.Color);
  float sx = 0;
  float sy = 0;
  int quads = 0;
  for (const char code : codes) {
    // Going through unsigned char keeps Latin-1 codes above 127 positive; as a signed char they
    // would fail the kFirstChar test and vanish.
    const int c = static_cast<unsigned char>(code);
    if (c == '\n') {
      sx = 0;
      sy += lineHeight;
      continue;
    }
    // Other control characters are dropped without moving the pen.
    if (c < kFirstChar) {
      continue;
    }
    const float* t = &FGlyphCoords[4 * (c - kFirstChar)];
    // The fractions become pixels at the requested font size: 10 texels at a text scale of 0.5
    // give a width of 20.
    const float w = (t[2] - t[0]) * FTextureWidth / FTextScale;
    const float h = (t[3] - t[1]) * FTextureHeight / FTextScale;
    if (c != ' ') {
      // Corners run bottom right, bottom left, top left, top right, with y downward. The texture
      // arrays must keep the same order.
      const float cx[4] = {sx + w - 0.5f, sx - 0.5f, sx - 0.5f, sx + w - 0.5f};
      const float cy[4] = {sy + h - 0.5f, sy + h - 0.5f, sy - 0.5f, sy - 0.5f};
      const float tu[4] = {t[2], t[0], t[0], t[2]};
      const float tv[4] = {t[3], t[3], t[1], t[1]};
      for (int k = 0; k < 4; ++k) {
        FCornerX.push_back(cx[k]);
        FCornerY.push_back(cy[k]);
        // quads counts drawn characters only, so vertices are packed without gaps and share their
        // index with FCornerX and FCornerY, which Normalize relies on.
        TDeviceTextVertex& v = FVertexBuffer[4 * quads + k];
        v = TDeviceTextVertex();
        v.rgba[0] = static_cast<std::uint8_t>(color >> 16);
        v.rgba[1] = static_cast<std::uint8_t>(color >> 8);
        v.rgba[2] = static_cast<std::uint8_t>(color);
        v.rgba[3] = 255;
        v.tu = tu[k];
        v.tv = tv[k];
      }
      ++quads;
      FTriangleCount += 2;
    }
    // Spaces reach this line too, so they advance the pen without a quad.
    sx += w;
  }
  FWidth = static_cast<int>(sx);
  FHeight = static_cast<int>(lineHeight + sy);
}

void TDX8_Text::Normalize(TDX8_XYZ* scale, TDX8_XYZ* offset) {
  TDX8_Device3D* device = GetDevice3D();
  TDX8_CustomScene3D* scene = GetScene3D();
  // The rectangle is emptied first, so a text that is hidden or cannot be placed leaves no old
  // area behind.
  FScreenRect = QRectF();
  if (!FVisible || !FHasVertexBuffer || device == nullptr || scene == nullptr) {
    return;
  }
  TD3DViewport viewport;
  TD3DMatrix projection;
  // Viewport and projection are read back from the device, so both must be set for the frame
  // before this call.
  if (!CheckD3DResult("DX8_Text", __LINE__, device->GetViewport(&viewport)) ||
      !CheckD3DResult("DX8_Text", __LINE__, device->GetTransform(D3DTS_PROJECTION, &projection))) {
    return;
  }
  const TD3DVector3 anchor{static_cast<float>(FPosition.x * scale->x - offset->x),
                           static_cast<float>(FPosition.y * scale->y - offset->y),
                           static_cast<float>(FPosition.z * scale->z - offset->z)};
  TD3DMatrix world;
  // The anchor is already in normalised scene space, so the world matrix has nothing to add.
  MatrixIdentity(&world);
  TD3DVector3 p;
  Vec3Project(&p, anchor, viewport, projection, scene->ViewMatrix(), world);
  if (FHOrigin == hoCenter) {
    // Integer division keeps the shift in whole pixels: a width of 15 moves the text by 7.
    p.x -= FWidth / 2;
  } else if (FHOrigin == hoRight) {
    p.x -= FWidth;
  }
  if (FVOrigin == voCenter) {
    p.y -= FHeight / 2;
  } else if (FVOrigin == voBottom) {
    p.y -= FHeight;
  }
  for (std::size_t i = 0; i < FCornerX.size() && i < FVertexBuffer.size(); ++i) {
    // The corners are added afresh from the stored layout, so repeated frames do not accumulate
    // shifts. All vertices take the anchor's depth, which keeps the text flat to the screen.
    FVertexBuffer[i].x = FShiftX + p.x + FCornerX[i];
    FVertexBuffer[i].y = FShiftY + p.y + FCornerY[i];
    FVertexBuffer[i].z = p.z;
  }
  if (FTriangleCount > 0) FScreenRect = QRectF(FShiftX + p.x, FShiftY + p.y, FWidth, FHeight);
}

TRenderState TDX8_Text::Render(TRenderState s) {
  if (s != rsOk) {
    return s;
  }
  if (FLeftOut) {
    return rsSkip;
  }
  if (FTriangleCount < 1) {
    // An empty text, or one without an atlas, ends here.
    return rsFailed;
  }
  TDX8_Device3D* device = GetDevice3D();
  // Two triangles form a quad, hence the halved count.
  const HRESULT hr = device != nullptr
                         ? device->DrawTextQuads(FTexture.get(), FVertexBuffer.data(), FTriangleCount / 2)
                         : D3DERR_INVALIDCALL;
  // A failed draw is traced, but the answer remains rsOk.
  CheckD3DResult("DX8_Text", __LINE__, hr);
  return rsOk;
}

// Only the anchor counts towards the data bounds; the extent in pixels is reported separately by
// Get25Size.
void TDX8_Text::GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) {
  if (GetResizeType() > level) {
    return;
  }
  *min = FPosition;
  *max = FPosition;
}

TDX8_XYZ TDX8_Text::Get25Size(TResizeType level) {
  if (GetResizeType() > level) {
    return {};
  }
  // The size is in pixels, not in data units.
  return {static_cast<double>(FWidth), static_cast<double>(FHeight), 0};
}

void TDX8_Text::SetText(const std::string& text) {
  if (text == FText) {
    return;
  }
  FText = text;
  CreateVertexBuffers();
  FillVertexBuffers();
  Paint(rzFrame);
}

void TDX8_Text::SetFont(const TDX8_Font& font) {
  if (font == FFont) {
    return;
  }
  FFont = font;
  GhangeFont();
}

// Atlas size, text scale and character places all depend on the font, so nothing from the old one
// can be kept.
void TDX8_Text::GhangeFont() {
  CreateTextures();
  FillTextures();
  CreateVertexBuffers();
  FillVertexBuffers();
  Paint(rzFrame);
}

void TDX8_Text::SetPosition(const TDX8_XYZ& p) {
  if (!(p != FPosition)) {
    return;
  }
  FPosition = p;
  // The layout does not contain the position, so a repaint suffices; the same holds for the
  // origins and shifts below.
  Paint(rzFrame);
}

void TDX8_Text::SetHOrigin(THorizontalOrigin o) {
  if (o == FHOrigin) {
    return;
  }
  FHOrigin = o;
  Paint(rzFrame);
}

void TDX8_Text::SetVOrigin(TVerticalOrigin o) {
  if (o == FVOrigin) {
    return;
  }
  FVOrigin = o;
  Paint(rzFrame);
}

void TDX8_Text::SetShiftX(int v) {
  if (v == FShiftX) {
    return;
  }
  FShiftX = v;
  Paint(rzFrame);
}

void TDX8_Text::SetShiftY(int v) {
  if (v == FShiftY) {
    return;
  }
  FShiftY = v;
  Paint(rzFrame);
}

}  // namespace nv
