#pragma once
#include <QFont>
#include <QOpenGLWidget>
#include <QRect>

#include <functional>

namespace nv {

// Metrics of a glyph turned into a display list, in pixels.
struct TGlyphMetrics {
  int BlackBoxX = 0;
  int BlackBoxY = 0;
  int GlyphOriginX = 0;
  int GlyphOriginY = 0;
  int CellIncX = 0;
  int CellIncY = 0;
};

// A general OpenGL window: an orthographic projection of -2..2 on every axis,
// a viewport kept square when Proportional, and the drawing left to OnPaint.
// Every operation first makes the window's context current.
class TCustomGL3DWindow : public QOpenGLWidget {
 public:
  using TPaintEvent = std::function<void(TCustomGL3DWindow* sender)>;

  explicit TCustomGL3DWindow(QWidget* parent = nullptr);

  TPaintEvent OnPaint;

  bool GetProportional() const { return FProportional; }
  void SetProportional(bool b);
  bool GetActive() const { return FActive; }

  // Makes the context current; raises std::runtime_error "OpenGl connection
  // failed." when there is none.
  bool glConnect();
  void glDisconnect();
  bool glGetConnected() const;
  void glSize(int w, int h);
  virtual void glResize();
  virtual void glPaint();
  // The viewport the last glSize chose (x, y from the bottom left).
  QRect GetViewport() const { return FViewport; }
  // Builds display list `list` drawing character ch of font as a bitmap at
  // the raster position, advancing it; false before the context exists.
  bool glCreate2DFontList(int list, unsigned char ch, const QFont& font, TGlyphMetrics* gm);
  // Outline (extruded) glyphs have no form here: always false.
  bool glCreate3DFontList(int list, unsigned char ch, const QFont& font, double extrusion, int format);

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

 private:
  void glInit();

  bool FActive = false;
  bool FProportional = true;
  QRect FViewport;
};

}  // namespace nv
