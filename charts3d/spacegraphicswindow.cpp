/*
 * Draws curves inside a rotatable cube with fixed-function OpenGL in a Qt widget. The window lists
 * curve pointers; UpdateGraphics finds the common ranges of the visible ones, passes ranges and
 * list to the renderer and asks for a repaint, which Qt later delivers as paintGL and Draw. The
 * ranges must be set before SetCurves, which derives the ribbon thickness from them. The renderer
 * points at the window's own list and reads the curves while drawing, so a curve has to stay alive
 * as long as it is listed.
 */
#include "charts3d/spacegraphicswindow.h"

#include <QMetaObject>
#include <QMouseEvent>

#include <GL/gl.h>

#include "charts3d/window3d.h"
#include "syslib/hostservices.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nv {

namespace {

// One flag for every renderer of the process.
bool gDrawing = false;

// Draws n + 1 dotted lines across one face: u is fixed for a line and t runs along it in 100 steps
// of 0.02. With n = 5 the lines lie at -1, -0.6, -0.2, 0.2, 0.6 and 1. The flag picks which of the
// face's two directions the lines take. n divides, so it must be at least 1.
void DottedFamily(double c, int n, int face, bool first) {
  glBegin(GL_POINTS);
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j < 100; ++j) {
      const double t = -1 + 0.02 * j;
      const double u = first ? 1 - 2.0 * i / n : 2.0 * i / n - 1;
      switch (face) {
        case 0:  // x = c
          first ? glVertex3d(c, u, t) : glVertex3d(c, -t, u);
          break;
        case 1:  // z = c
          first ? glVertex3d(t, u, c) : glVertex3d(u, -t, c);
          break;
        default:  // y = c
          first ? glVertex3d(t, c, -u) : glVertex3d(u, c, t);
          break;
      }
    }
  }
  glEnd();
}

}  // namespace

void CGLGrid::DrawGrid() const {
  glPointSize(1);
  glColor3d(FRed, FGreen, FBlue);
  // The face number names the axis held fixed (0 for x, 1 for z, 2 for y), and c the side of the
  // cube it lies on.
  const struct {
    bool on;
    int face;
    double c;
  } faces[6] = {{FLeft, 0, -1}, {FBack, 1, -1}, {FRight, 0, 1},
                {FFront, 1, 1}, {FTop, 2, 1},   {FBottom, 2, -1}};
  for (const auto& f : faces) {
    if (f.on) {
      DottedFamily(f.c, FCount1, f.face, true);
      DottedFamily(f.c, FCount2, f.face, false);
    }
  }
}

C3DOpenGL::C3DOpenGL() : FGrid(new CGLGrid) {}

C3DOpenGL::~C3DOpenGL() { delete FGrid; }

void C3DOpenGL::Init(int w, int h) {
  // The viewport starts as the whole window; initializeGL calls SetViewSize next, which replaces
  // it with the size inside the borders.
  FWidth = FViewportWidth = w;
  FHeight = FViewportHeight = h;
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  LoadProjection();
}

void C3DOpenGL::LoadProjection() const {
  const double f = 1 / std::tan(45.0 * std::numbers::pi / 360);
  GLdouble m[16] = {};
  m[0] = f / FAspect;
  m[5] = f;
  m[10] = (FFar + FNear) / (FNear - FFar);
  m[11] = -1;
  m[14] = 2 * FFar * FNear / (FNear - FFar);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m);
  glMatrixMode(GL_MODELVIEW);
}

void C3DOpenGL::SetViewSize(int w, int h) {
  // The height divides in the aspect below, so a window without height keeps its previous values.
  if (h <= 0) {
    return;
  }
  // Each cell has a 10 pixel border. A 400 by 300 window with one cell gets a 380 by 280 viewport,
  // while the aspect comes from the whole cell, 400 / 300 = 1.333.
  FViewportWidth = (w - FColumns * 10 - 10) / FColumns;
  FViewportHeight = (h - FRows * 10 - 10) / FRows;
  FWidth = w;
  FHeight = h;
  FAspect = FIsProportional ? static_cast<double>(w / FColumns) / (h / FRows) : 1.0;
}

void C3DOpenGL::SetCurves(const std::vector<TCurve*>* curves, int n) {
  FCurves = curves;
  FCurveCount = n;
  // A single curve has no neighbour to keep clear of, so its ribbon gets a fixed thickness.
  if (n <= 1) {
    FThickness = 0.3;
    return;
  }
  std::vector<double> d(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TCurve* c = (*curves)[static_cast<std::size_t>(i)];
    d[static_cast<std::size_t>(i)] = c->Visible ? (2 * c->Z - FZMax - FZMin) / (FZMax - FZMin) : 0;
  }
  std::sort(d.begin(), d.end());
  // Starts at 2, the full depth of the cube. Curves at Z 0, 1 and 3 lie at -1, -0.333 and 1, so
  // the smallest gap is 0.667 and the ribbons are 0.222 thick, which leaves space between
  // neighbours. Two curves at the same depth give thickness 0.
  double gap = 2;
  for (std::size_t i = 1; i < d.size(); ++i) {
    gap = std::min(gap, d[i] - d[i - 1]);
  }
  FThickness = gap / 3;
}

void C3DOpenGL::Draw() {
  if (gDrawing) {
    return;
  }
  // The flag is cleared only at the end, so a return added in between would make every later draw
  // be dropped.
  gDrawing = true;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  LoadProjection();
  glLoadIdentity();
  glPushMatrix();
  // OpenGL applies the last call first: the cube turns about z, then y, then x, and is then pushed
  // away. At distance 5 its corners, 1.73 from the centre, stay between the near plane at 1 and
  // the far plane at 10.
  glTranslated(0, 0, -FDistance);
  glRotated(FAngleX, 1, 0, 0);
  glRotated(FAngleY, 0, 1, 0);
  glRotated(FAngleZ, 0, 0, 1);
  // Every cell shows the same scene; only the viewport moves.
  for (int i = 0; i < FColumns; ++i) {
    for (int j = 0; j < FRows; ++j) {
      glViewport(i * (FViewportWidth + 10) + 10, j * (FViewportHeight + 10) + 10, FViewportWidth,
                 FViewportHeight);
      glPointSize(1);
      FGrid->DrawGrid();
      glLineWidth(1);
      DrawCurves();
    }
  }
  glPopMatrix();
  glFinish();
  gDrawing = false;
}

void C3DOpenGL::DrawCurves() const {
  if (FCurves == nullptr) {
    return;
  }
  // A range without extent is divided by 1 instead of 0, which puts its points at 0, the middle of
  // the cube.
  auto nonZero = [](double v) { return v == 0 ? 1.0 : v; };
  const double dx = nonZero(FXMax - FXMin);
  const double dy = nonZero(FYMax - FYMin);
  const double dz = nonZero(FZMax - FZMin);
  for (int k = 0; k < FCurveCount && k < static_cast<int>(FCurves->size()); ++k) {
    const TCurve* c = (*FCurves)[static_cast<std::size_t>(k)];
    if (!c->Visible) {
      continue;
    }
    // Count is limited by both vectors, so a count larger than the stored points reads nothing
    // beyond them.
    const int n = std::min({c->Count, static_cast<int>(c->X.size()), static_cast<int>(c->Y.size())});
    glColor3d(c->GetRed(), c->GetGreen(), c->GetBlue());
    // Maps the common range to -1 to 1: with X from 0 to 10, the value 5 lands at 0 and 10 at 1.
    auto px = [&](int i) { return (2 * c->X[i] - FXMax - FXMin) / dx; };
    auto py = [&](int i) { return (2 * c->Y[i] - FYMax - FYMin) / dy; };
    if (!FIsSurface) {
      const double z = (2 * c->Z - FZMax - FZMin) / dz;
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < n; ++i) {
        glVertex3d(px(i), py(i), z);
      }
      glEnd();
      continue;
    }
    const double d = (2 * c->Z - FZMax - FZMin) / (FZMax - FZMin);
    double o = d - FThickness / 2;
    // A ribbon centred on its depth would stick out at the ends of the cube, so it is moved
    // inside. With thickness 0.222, d = -1 gives -0.99 to -0.768, and d = 1 gives 0.768 to 0.99.
    if (d < 0 && FThickness / 2 > d + 1) {
      o = -0.99;
    } else if (d > 0 && FThickness / 2 > 1 - d) {
      o = 0.99 - FThickness;
    }
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < n; ++i) {
      glVertex3d(px(i), py(i), o);
      // Every tenth point also visits the far edge and comes back, which draws the cross lines of
      // the ribbon in the same strip.
      if (i % 10 == 0) {
        glVertex3d(px(i), py(i), o + FThickness);
      }
    }
    glEnd();
    for (double z : {o + FThickness / 2, o + FThickness}) {
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < n; ++i) {
        glVertex3d(px(i), py(i), z);
      }
      glEnd();
    }
  }
}

TSpaceGraphicsWindow::TSpaceGraphicsWindow(QWidget* parent)
    : QOpenGLWidget(parent), FRenderer(new C3DOpenGL) {
  resize(100, 100);
}

TSpaceGraphicsWindow::~TSpaceGraphicsWindow() { delete FRenderer; }

void TSpaceGraphicsWindow::AddCurve(TCurve* c) {
  // Refusing duplicates keeps each curve listed at most once, so the single erase in DeleteCurve
  // removes it completely.
  if (c == nullptr || std::find(FCurves.begin(), FCurves.end(), c) != FCurves.end()) {
    return;
  }
  FCurves.push_back(c);
  c->Owner = this;
  UpdateGraphics();
}

void TSpaceGraphicsWindow::DeleteCurve(TCurve* c) {
  // The pointer is looked up before it is used, so null or a curve removed earlier is ignored,
  // also when a queued PostDeleteCurve arrives late.
  const auto it = std::find(FCurves.begin(), FCurves.end(), c);
  if (it == FCurves.end()) {
    return;
  }
  c->Owner = nullptr;
  FCurves.erase(it);
  UpdateGraphics();
}

void TSpaceGraphicsWindow::ClearCurves() {
  while (!FCurves.empty()) {
    DeleteCurve(FCurves.front());
  }
}

bool TSpaceGraphicsWindow::GetIsSurface() const { return FRenderer && FRenderer->FIsSurface; }

void TSpaceGraphicsWindow::SetIsSurface(bool b) {
  FRenderer->FIsSurface = b;
  update();
}

bool TSpaceGraphicsWindow::GetIsProportional() const { return FRenderer && FRenderer->FIsProportional; }

void TSpaceGraphicsWindow::SetIsProportional(bool b) {
  FRenderer->FIsProportional = b;
  // The aspect is computed in SetViewSize, so the new flag takes effect only through this call.
  FRenderer->SetViewSize(width(), height());
  update();
}

void TSpaceGraphicsWindow::SetExtremeType(TExtremeType t) {
  if (t == FExtremeType) {
    return;
  }
  FExtremeType = t;
  UpdateGraphics();
}

void TSpaceGraphicsWindow::SetLockPaint(bool b) {
  if (b == FLockPaint) {
    return;
  }
  FLockPaint = b;
  // Ranges are still updated while painting is locked; this one Paint shows whatever was held
  // back.
  if (!b) {
    Paint();
  }
}

void TSpaceGraphicsWindow::UpdateGraphics() {
  C3DOpenGL& r = *FRenderer;
  r.FXMin = r.FYMin = r.FZMin = 1.7e308;
  r.FXMax = r.FYMax = r.FZMax = 0;
  for (const TCurve* c : FCurves) {
    if (!c->Visible) {
      continue;
    }
    r.FXMin = std::min(r.FXMin, c->XMin);
    r.FXMax = std::max(r.FXMax, c->XMax);
    r.FYMin = std::min(r.FYMin, c->YMin);
    r.FYMax = std::max(r.FYMax, c->YMax);
    r.FZMin = std::min(r.FZMin, c->Z);
    r.FZMax = std::max(r.FZMax, c->Z);
  }
  // Makes the y range symmetric, so that 0 lies at mid-height: -2 to 5 becomes -5 to 5, and -8 to
  // 5 becomes -8 to 8.
  if (FExtremeType == TExtremeType::EquallyScaled) {
    if (std::abs(r.FYMax) > std::abs(r.FYMin)) {
      r.FYMin = -std::abs(r.FYMax);
    } else {
      r.FYMax = std::abs(r.FYMin);
    }
  }
  // SetCurves divides by the depth range, so curves sharing one depth need it widened: Z = 4 gets
  // the range 4 to 5 and is drawn at -1.
  if (r.FZMax == r.FZMin) {
    r.FZMax += 1;
  }
  r.SetCurves(&FCurves, static_cast<int>(FCurves.size()));
  Paint();
}

void TSpaceGraphicsWindow::Paint() {
  if (FRenderer != nullptr && !FLockPaint) {
    update();
  }
}

// The update runs later from the event loop of the window's thread. As the window is the context
// object, Qt drops the call if the window is destroyed first.
void TSpaceGraphicsWindow::PostUpdateGraphics() {
  QMetaObject::invokeMethod(
      this, [this] { UpdateGraphics(); }, Qt::QueuedConnection);
}

void TSpaceGraphicsWindow::PostDeleteCurve(TCurve* c) {
  QMetaObject::invokeMethod(
      this, [this, c] { DeleteCurve(c); }, Qt::QueuedConnection);
}

void TSpaceGraphicsWindow::showEvent(QShowEvent* e) {
  if (!FContextChecked) {
    // Set before the message, so that a show event arriving while the box is open does not bring
    // up a second one.
    FContextChecked = true;
    if (!OpenGLAvailable()) {
      Host().MessageBox("ChoosePixelFormat failed", "Error", mkError, false);
    }
  }
  QOpenGLWidget::showEvent(e);
}

void TSpaceGraphicsWindow::initializeGL() {
  FRenderer->Init(width(), height());
  FRenderer->SetViewSize(width(), height());
}

void TSpaceGraphicsWindow::resizeGL(int w, int h) { FRenderer->SetViewSize(w, h); }

void TSpaceGraphicsWindow::paintGL() { FRenderer->Draw(); }

void TSpaceGraphicsWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // Gives the first move a position to compare with.
    FLastX = static_cast<int>(e->position().x());
    FLastY = static_cast<int>(e->position().y());
    return;
  }
  QOpenGLWidget::mousePressEvent(e);
}

void TSpaceGraphicsWindow::mouseMoveEvent(QMouseEvent* e) {
  // The exact comparison stops the turning as soon as a second button or a modifier key is held.
  if (e->buttons() != Qt::LeftButton || e->modifiers() != Qt::NoModifier) {
    return;
  }
  const int x = static_cast<int>(e->position().x());
  const int y = static_cast<int>(e->position().y());
  C3DOpenGL& r = *FRenderer;
  // Only the direction counts, not the distance: 1 pixel or 50 in one event both turn by 5
  // degrees. Horizontal movement turns about y, vertical movement about x.
  if (x < FLastX) {
    r.FAngleY -= 5;
  } else if (x > FLastX) {
    r.FAngleY += 5;
  }
  if (y < FLastY) {
    r.FAngleX -= 5;
  } else if (y > FLastY) {
    r.FAngleX += 5;
  }
  // Folds the angle back after a full turn: 365 becomes 5, which looks the same.
  if (r.FAngleX > 360) {
    r.FAngleX -= 360;
  }
  if (r.FAngleY > 360) {
    r.FAngleY -= 360;
  }
  FLastX = x;
  FLastY = y;
  Paint();
}

}  // namespace nv
