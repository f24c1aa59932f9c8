/*
 * Hosts a scene in a Qt widget by way of a child OpenGL view. Layout and drawing are separate:
 * Paint lays the scene out under a lock and only schedules a frame, and the view later calls back
 * into RenderScene with its context current. The device is made once, on first show or on request,
 * and is taken down in a fixed order: scene disconnected, GL objects released, view deleted. If
 * creation fails, the widget paints the reason itself.
 */
#include "charts3d/window3d.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QStandardPaths>

#include <exception>

#include "charts3d/device3d.h"
#include "charts3d/picturefile.h"
#include "charts3d/scene3d.h"
#include "syslib/hostservices.h"

namespace nv {

// The OpenGL view that fills a 3D window; the window handles its mouse.
class TDX8_GLView : public QOpenGLWidget {
 public:
  explicit TDX8_GLView(TDX8_CustomWindow3D* owner) : QOpenGLWidget(owner), FOwner(owner) {
    // Mouse events pass through the view to the window beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void initializeGL() override {
    // The view exists before the device that is built on it, hence the check.
    if (FOwner->FDevice3D) {
      FOwner->FDevice3D->InitializeGL();
    }
  }
  void paintGL() override { FOwner->RenderScene(); }

 private:
  TDX8_CustomWindow3D* FOwner;
};

bool OpenGLAvailable() {
  static const bool available = [] {
    QOpenGLContext probe;
    return probe.create();
  }();
  return available;
}

TDX8_CustomWindow3D::TDX8_CustomWindow3D(QWidget* parent) : QWidget(parent) {
  MatrixIdentity(&FProportionalMatrix);
  resize(200, 200);
}

// The derived part is already gone here, so GetScene3D, pure virtual in this class, cannot be
// called. Only the device is released; the scene has to be disconnected earlier, by the derived
// destructor.
TDX8_CustomWindow3D::~TDX8_CustomWindow3D() { ReleaseDevice(); }

void TDX8_CustomWindow3D::HandleNeeded() {
  if (!FCreated) {
    CreateWnd();
  }
}

void TDX8_CustomWindow3D::CreateWnd() {
  // Set before the attempt, so a failed creation is not tried again at each show.
  FCreated = true;
  FErrorText = "No Error!";
  if (CreateDX3D() && CreateDevice3D()) {
    // Locks taken before the device existed are dropped; otherwise the first Paint below would be
    // too.
    FPaintLock = 0;
    ApplayProportional();
    Paint(rzData);
  }
}

bool TDX8_CustomWindow3D::CreateDX3D() {
  if (!OpenGLAvailable()) {
    FErrorText = "Could not load DirectX8!";
    return false;
  }
  return true;
}

bool TDX8_CustomWindow3D::CreateDevice3D() {
  FView = new TDX8_GLView(this);
  FView->setGeometry(rect());
  FDevice3D = std::make_unique<TDX8_Device3D>(FView);
  // Qt does not show a child that is added to a parent already visible.
  if (isVisible()) {
    FView->show();
  }
  if (TDX8_CustomScene3D* scene = GetScene3D()) {
    scene->ConnectToDX3D();
  }
  return true;
}

void TDX8_CustomWindow3D::DestroyDX3D() { DestroyDevice3D(); }

void TDX8_CustomWindow3D::DestroyDevice3D() {
  if (FDevice3D) {
    if (TDX8_CustomScene3D* scene = GetScene3D()) {
      // The scene lets go of the device while both still exist.
      scene->DisconnectFromDX3D();
    }
  }
  ReleaseDevice();
}

// GL objects are released while the view, and with it the context, is still alive. A second call
// does nothing, which the destructors rely on: the derived one gets here through DestroyDX3D and
// the base one calls it again.
void TDX8_CustomWindow3D::ReleaseDevice() {
  if (FDevice3D) {
    FDevice3D->ReleaseGL();
  }
  delete FView;
  FView = nullptr;
  FDevice3D.reset();
}

void TDX8_CustomWindow3D::ResizeViewport() {
  if (FView != nullptr) {
    FView->setGeometry(rect());
  }
  if (FDevice3D) {
    ApplayProportional();
  }
}

void TDX8_CustomWindow3D::ApplayProportional() {
  if (!FDevice3D) {
    return;
  }
  const int w = ClientWidth();
  const int h = ClientHeight();
  TD3DViewport vp;
  vp.Width = w;
  vp.Height = h;
  MatrixIdentity(&FProportionalMatrix);
  // Shrinks the longer side so that a unit has the same length in both directions: 400 by 300
  // gives an x factor of 0.75, 200 by 400 a y factor of 0.5. The tests for zero keep an empty
  // window from dividing by it.
  if (FProportional) {
    if (w > h && w != 0) {
      FProportionalMatrix.m[0][0] = static_cast<float>(h) / w;
    } else if (h != 0) {
      FProportionalMatrix.m[1][1] = static_cast<float>(w) / h;
    }
  }
  FDevice3D->SetViewport(vp);
}

void TDX8_CustomWindow3D::Clear() {
  if (FDevice3D) {
    CheckD3DResult("DX8_Window3D", __LINE__, FDevice3D->Clear(ColorToD3DColor(FColor)));
  }
}

void TDX8_CustomWindow3D::RenderScene() {
  if (!FDevice3D) {
    return;
  }
  Clear();
  if (TDX8_CustomScene3D* scene = GetScene3D()) {
    scene->FullRender();
  }
}

void TDX8_CustomWindow3D::PaintScene() {
  if (FView != nullptr) {
    // Only queues a repaint; paintGL runs later from the event loop.
    FView->update();
  } else {
    update();
  }
}

void TDX8_CustomWindow3D::Paint(TResizeType) {
  if (!FDevice3D || FPaintLock != 0 || !OnScreen || ClientWidth() <= 0 || ClientHeight() <= 0) {
    return;
  }
  // Holding the lock makes requests raised by the layout return at the check above instead of
  // starting another layout. It is released after a caught exception too, and the frame is still
  // scheduled.
  FPaintLock = 1;
  if (TDX8_CustomScene3D* scene = GetScene3D()) {
    try {
      scene->DoResize();
      scene->Resize();
    } catch (const std::exception& e) {
      Host().MessageBox(std::string(e.what()) + "!!!", Host().ApplicationTitle(), mkInformation, false);
    }
  }
  FPaintLock = 0;
  PaintScene();
}

int TDX8_CustomWindow3D::LockPaint() { return ++FPaintLock; }

// From 2 the count drops to 1 and nothing is painted; from 1 or 0 it becomes 0 and the window
// paints. The count never goes below 0, so an extra unlock costs one paint but does not upset
// later locks.
int TDX8_CustomWindow3D::UnLockPaint() {
  if (FPaintLock <= 1) {
    FPaintLock = 0;
    Paint(rzData);
  } else {
    --FPaintLock;
  }
  return FPaintLock;
}

void TDX8_CustomWindow3D::SetBgColor(TColor c) {
  if (c == FColor) {
    return;
  }
  FColor = c;
  Paint(rzNone);
}

void TDX8_CustomWindow3D::SetProportional(bool b) {
  if (b == FProportional) {
    return;
  }
  FProportional = b;
  // Comes before Paint, so the scheduled frame already finds the new matrix.
  ApplayProportional();
  Paint(rzFrame);
}

QImage TDX8_CustomWindow3D::GrabPicture() {
  if (!FDevice3D || FView == nullptr) {
    return {};
  }
  // Draws a fresh frame through paintGL, so it does not depend on an earlier repaint.
  return FView->grabFramebuffer();
}

bool TDX8_CustomWindow3D::SaveToFile(const std::string& name, TDX8FileFormat format) {
  if (!FDevice3D || format != D3DXIFF_BMP) {
    return false;
  }
  const QImage picture = GrabPicture();
  if (!CheckD3DResult("DX8_Window3D", __LINE__, picture.isNull() ? D3DERR_NOTAVAILABLE : D3D_OK)) {
    return false;
  }
  // The 32-bit RGB format drops the alpha channel of the grabbed frame.
  const bool saved = picture.convertToFormat(QImage::Format_RGB32).save(QString::fromStdString(name), "BMP");
  return CheckD3DResult("DX8_Window3D", __LINE__, saved ? D3D_OK : D3DERR_INVALIDCALL);
}

void TDX8_CustomWindow3D::SaveToBMPFile() {
  if (!FDevice3D) {
    return;
  }
  // The file holds the format its name gives (a bitmap unless named otherwise).
  const QImage picture = GrabPicture();
  if (!picture.isNull()) SavePictureAs(picture, this);
}

void TDX8_CustomWindow3D::CopyToClipboard() {
  const QImage picture = GrabPicture();
  if (!picture.isNull()) {
    QGuiApplication::clipboard()->setImage(picture);
  }
}

void TDX8_CustomWindow3D::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  HandleNeeded();
  if (FView != nullptr && !FView->isVisible()) {
    FView->show();
  }
}

void TDX8_CustomWindow3D::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The view and the viewport take the new size before the scene is laid out for it.
  ResizeViewport();
  Paint(rzFrame);
}

void TDX8_CustomWindow3D::paintEvent(QPaintEvent*) {
  // With a device, the view covers the whole window and does the drawing. Before creation has been
  // tried only the background is filled; the messages below appear after a failed attempt.
  if (FDevice3D) {
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), QColor(FColor & 0xFF, (FColor >> 8) & 0xFF, (FColor >> 16) & 0xFF));
  if (!FCreated) {
    return;
  }
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(Qt::white);
  painter.setPen(Qt::black);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  painter.drawText(QRect(10, 10, width(), height()), flags, "DirectX 8.1 initialization is failed.");
  painter.drawText(QRect(10, 50, width(), height()), flags, QString::fromStdString(FErrorText));
}

TDX8_Window3D::TDX8_Window3D(QWidget* parent) : TDX8_CustomWindow3D(parent), FScene3D(new TDX8_Scene3D) {
  FScene3D->SetWindow3D(this);
}

TDX8_Window3D::~TDX8_Window3D() {
  // Has to run while the scene is alive, as it disconnects the scene from the device.
  DestroyDX3D();
  delete FScene3D;
  FScene3D = nullptr;
}

TDX8_CustomScene3D* TDX8_Window3D::GetScene3D() { return FScene3D; }

}  // namespace nv
