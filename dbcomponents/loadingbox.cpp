/*
 * Shows a line of text over a progress bar while the calling code is busy. The caller sets the
 * label, moves the bar with StepBy, then calls UpdateNow, since the work may not return to the
 * event loop.
 */
#include "dbcomponents/loadingbox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace nv {

TLoadingBox::TLoadingBox(QWidget* parent, const QString& title, int startValue)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(startValue);
  layout->addWidget(Label1);
  layout->addStretch();
  layout->addWidget(ProgressBar1);
  resize(320, 80);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// QProgressBar ignores a value above its maximum, so without the limit a step of 10 from 95 would
// leave the bar at 95, not 100.
void TLoadingBox::StepBy(int step) { ProgressBar1->setValue(std::min(ProgressBar1->value() + step, 100)); }

// Paints at once, then handles pending events; user input stays queued, so no click or key is
// acted on in the middle of the work.
void TLoadingBox::UpdateNow() {
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace nv
