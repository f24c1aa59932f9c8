/*
 * Hosts an OpenGL drawing area in a Qt widget and leaves the picture to the OnPaint callback.
 * Sizing, painting and building font lists do nothing until initializeGL has marked the window
 * active. After that glSize chooses the viewport, and each glPaint applies it, resets the current
 * matrix and calls OnPaint. Characters can also be compiled into bitmap display lists.
 */
#include "charts3d/gl3dwindow.h"

#include <QFontMetrics>
#include <QImage>
#include <QOpenGLContext>
#include <QPainter>

#include <GL/gl.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace nv {

TCustomGL3DWindow::TCustomGL3DWindow(QWidget* parent) : QOpenGLWidget(parent) { resize(100, 100); }

void TCustomGL3DWindow::initializeGL() {
  // Must come first, because glInit and glSize return at once while the window is inactive.
  FActive = true;
  glInit();
  glSize(width(), height());
}

void TCustomGL3DWindow::glInit() {
  if (!FActive) {
    return;
  }
  glConnect();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2, 2, -2, 2, -2, 2);
  // The model-view matrix stays selected, and glPaint's glLoadIdentity relies on that: an OnPaint
  // that selects another matrix must switch back.
  glMatrixMode(GL_MODELVIEW);
}

// Failure is reported by the exception only; a return is always true.
bool TCustomGL3DWindow::glConnect() {
  if (context() == nullptr || !context()->isValid()) {
    throw std::runtime_error("OpenGl connection failed.");
  }
  if (QOpenGLContext::currentContext() != context()) {
    makeCurrent();
  }
  return true;
}

void TCustomGL3DWindow::glDisconnect() { doneCurrent(); }

bool TCustomGL3DWindow::glGetConnected() const {
  return context() != nullptr && QOpenGLContext::currentContext() == context();
}

void TCustomGL3DWindow::glSize(int w, int h) {
  if (!FActive) {
    return;
  }
  // Proportional centres the largest square: 300 by 200 gives x 50, y 0 and side 200. The values
  // are logical pixels, scaled in glPaint.
  if (!FProportional) {
    FViewport = QRect(0, 0, w, h);
  } else if (w < h) {
    FViewport = QRect(0, (h - w) / 2, w, w);
  } else {
    FViewport = QRect((w - h) / 2, 0, h, h);
  }
}

void TCustomGL3DWindow::glResize() { glSize(width(), height()); }

void TCustomGL3DWindow::resizeGL(int, int) { glResize(); }

void TCustomGL3DWindow::paintGL() { glPaint(); }

void TCustomGL3DWindow::glPaint() {
  if (!FActive) {
    return;
  }
  glConnect();
  // The widget resets the viewport before every paint.
  const qreal ratio = devicePixelRatioF();
  glViewport(static_cast<GLint>(FViewport.x() * ratio), static_cast<GLint>(FViewport.y() * ratio),
             static_cast<GLsizei>(FViewport.width() * ratio),
             static_cast<GLsizei>(FViewport.height() * ratio));
  glLoadIdentity();
  if (OnPaint) {
    OnPaint(this);
  }
  glFinish();
}

void TCustomGL3DWindow::SetProportional(bool b) {
  if (b == FProportional) {
    return;
  }
  FProportional = b;
  glResize();
  update();
}

bool TCustomGL3DWindow::glCreate2DFontList(int list, unsigned char ch, const QFont& font, TGlyphMetrics* gm) {
  if (!FActive) {
    return false;
  }
  glConnect();
  const QFontMetrics metrics(font);
  const QChar c(static_cast<char16_t>(ch));
  // The box is relative to the baseline origin with y downward, so its top is normally negative
  // and GlyphOriginY is the height above the baseline.
  const QRect box = metrics.boundingRect(c);
  TGlyphMetrics m;
  // A blank such as the space may have an empty box; one pixel keeps the image and bitmap valid.
  m.BlackBoxX = std::max(box.width(), 1);
  m.BlackBoxY = std::max(box.height(), 1);
  m.GlyphOriginX = box.left();
  m.GlyphOriginY = -box.top();
  m.CellIncX = metrics.horizontalAdvance(c);
  if (gm != nullptr) {
    *gm = m;
  }
  QImage glyph(m.BlackBoxX, m.BlackBoxY, QImage::Format_Grayscale8);
  glyph.fill(0);
  {
    QPainter painter(&glyph);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Shifts the box's top left corner to the image's origin.
    painter.drawText(-box.left(), -box.top(), QString(c));
  }
  // glBitmap rows run bottom-up, each padded to whole bytes.
  const int stride = (m.BlackBoxX + 7) / 8;
  std::vector<GLubyte> bits(static_cast<std::size_t>(stride * m.BlackBoxY), 0);
  for (int y = 0; y < m.BlackBoxY; ++y) {
    const uchar* row = glyph.constScanLine(m.BlackBoxY - 1 - y);
    for (int x = 0; x < m.BlackBoxX; ++x) {
      if (row[x] >= 128) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
        bits[static_cast<std::size_t>(y * stride + x / 8)] |= static_cast<GLubyte>(0x80 >> (x % 8));
      }
    }
  }
  // Rows are padded to single bytes only, so the default alignment of 4 would misread them.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glNewList(static_cast<GLuint>(list), GL_COMPILE);
  // The bitmap origin is measured from its lower left corner: a box 12 high reaching 9 above the
  // baseline gives 3, leaving three rows below it.
  glBitmap(m.BlackBoxX, m.BlackBoxY, static_cast<GLfloat>(-m.GlyphOriginX),
           static_cast<GLfloat>(m.BlackBoxY - m.GlyphOriginY), static_cast<GLfloat>(m.CellIncX), 0,
           bits.data());
  glEndList();
  return glGetError() == GL_NO_ERROR;
}

bool TCustomGL3DWindow::glCreate3DFontList(int, unsigned char, const QFont&, double, int) { return false; }

}  // namespace nv
