/*
 * Shows a splash window with a drawn picture, a bar for the current loading stage and a bar for
 * all stages. The constructor builds everything at a fixed size. After that the loader drives it:
 * BeginStage names a stage and empties its bar, ShowLibrary advances that bar, and SetStagesDone
 * moves the total.
 */
#include "corvina/loadappdlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace nv {

namespace {

// The splash picture: drawn here, as the program ships no image files.
QPixmap SplashPicture() {
  // The image label has the same 270 by 217 pixels, so its scaled contents are not stretched.
  QPixmap picture(270, 217);
  QLinearGradient gradient(0, 0, 0, picture.height());
  gradient.setColorAt(0, QColor(18, 32, 84));
  gradient.setColorAt(1, QColor(60, 110, 170));
  QPainter painter(&picture);
  painter.fillRect(picture.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(255, 210, 90), 2));
  QPainterPath decay;
  decay.moveTo(20, 190);
  for (int x = 20; x <= 250; x += 2) {
    const double t = (x - 20) / 230.0;
    // Smaller y is higher. The last factor ramps the curve up over the first 5 percent: x = 20
    // gives y = 190, x = 32 gives about 68, the peak, and x = 250 falls back to about 187.
    decay.lineTo(x, 190 - 150 * std::exp(-4 * t) * (t < 0.05 ? t / 0.05 : 1.0));
  }
  painter.drawPath(decay);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 10, 270, 30), Qt::AlignCenter, "Norv Data Processor Advanced");
  return picture;
}

}  // namespace

// The window hints ask for a title but no close button, and keep the splash above other windows.
TLoadAppDlg::TLoadAppDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("LoadAppDlg");
  setWindowTitle("Loading...");
  auto* layout = new QVBoxLayout(this);
  auto* image = new QLabel(this);
  image->setObjectName("FullLoadImage");
  image->setFixedSize(270, 217);
  image->setScaledContents(true);
  image->setPixmap(SplashPicture());
  layout->addWidget(image);

  auto* panel = new QFrame(this);
  panel->setObjectName("IndicatorsPanel");
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  auto* indicators = new QVBoxLayout(panel);
  auto* stageRow = new QHBoxLayout();
  RegimeLabel = new QLabel("Loading theoretical models:", panel);
  RegimeLabel->setObjectName("RegimeLabel");
  ObjectLabel = new QLabel(panel);
  ObjectLabel->setObjectName("ObjectLabel");
  stageRow->addWidget(RegimeLabel);
  stageRow->addWidget(ObjectLabel, 1);
  indicators->addLayout(stageRow);
  StageProgressBar = new QProgressBar(panel);
  StageProgressBar->setObjectName("StageProgressBar");
  StageProgressBar->setRange(0, 100);
  StageProgressBar->setValue(0);
  indicators->addWidget(StageProgressBar);
  auto* totalLabel = new QLabel("Total:", panel);
  totalLabel->setObjectName("TotalLabel");
  indicators->addWidget(totalLabel);
  TotalProgressBar = new QProgressBar(panel);
  TotalProgressBar->setObjectName("TotalProgressBar");
  TotalProgressBar->setRange(0, kStageCount);
  TotalProgressBar->setValue(0);
  indicators->addWidget(TotalProgressBar);
  layout->addWidget(panel);
  // Taken once all widgets are in the layout; later, longer texts do not resize the window.
  setFixedSize(sizeHint());
}

// Uses show() rather than exec(), so control returns to the loader at once.
void TLoadAppDlg::Show() {
  show();
  raise();
}

// The bar's maximum stays that of the previous stage until the first ShowLibrary call.
void TLoadAppDlg::BeginStage(const std::string& stageText) {
  RegimeLabel->setText(QString::fromStdString(stageText));
  ObjectLabel->clear();
  StageProgressBar->setValue(0);
}

void TLoadAppDlg::ShowLibrary(const std::string& typeName, int index, int count) {
  ObjectLabel->setText(QString::fromStdString(typeName));
  // The maximum goes first because QProgressBar ignores a value beyond its range: after a stage of
  // 3, value 5 of 10 would be lost. A count of 0 turns the bar into a busy indicator.
  StageProgressBar->setMaximum(count);
  StageProgressBar->setValue(index);
}

void TLoadAppDlg::SetStagesDone(int stagesDone) { TotalProgressBar->setValue(stagesDone); }

}  // namespace nv
