/*
 * Runs a modal dialog in which the user aligns the perpendicular response curve with the parallel
 * one and sees their weighted total. ChooseShift sets the parameters, copies the curves in and
 * then executes the dialog; showing it triggers FormShow, which proposes a shift and draws. The
 * text of ShiftEdit drives the shift: typing, the Auto button and FormShow all change that text,
 * and ShiftEditChange turns it into Shift and calls Redraw. Redraw recomputes the shifted and
 * total curves from the loaded values, so repeated changes do not accumulate.
 */
#include "halyard/shiftdetection.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/zentrikteechart.h"

namespace nv::halyard {

namespace {

// The low byte is red and the high byte is blue, the reverse of the usual RRGGBB notation.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kLime = 0x00FF00;
constexpr TColor kGray = 0x808080;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kSilver = 0xC0C0C0;

void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

std::unique_ptr<TLineSeries> MakeSeries(TChart* chart, const char* title, TColor color) {
  auto series = std::make_unique<TLineSeries>();
  series->SetParentChart(chart);
  series->SetTitle(title);
  series->SetSeriesColor(color);
  series->SetPointerVisible(false);
  series->SetActive(true);
  return series;
}

QToolButton* Toggle(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QToolButton(parent);
  Name(button, name);
  button->setText(QLatin1String(caption));
  button->setCheckable(true);
  // Each toggle is a group of its own that may be released again.
  auto* group = new QButtonGroup(button);
  group->setExclusive(false);
  group->addButton(button);
  return button;
}

}  // namespace

TShiftDetectionForm::TShiftDetectionForm(QWidget* parent) : QDialog(parent) {
  Name(this, "ShiftDetectionForm");
  setWindowTitle(QStringLiteral("Detection of Shift for calculation of Total IRF"));
  setMinimumSize(490, 400);

  auto* top = new QWidget(this);
  Name(top, "TopPanel");
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(4, 2, 4, 2);
  LogBtn = Toggle(top, "LogBtn", "Log");
  ChannelNormBtn = Toggle(top, "ChannelNormBtn", "Norm to Max");
  topLayout->addWidget(LogBtn);
  topLayout->addWidget(ChannelNormBtn);
  topLayout->addStretch();

  Chart = new TChart(this);
  Name(Chart, "Chart");
  Chart->SetColor(kGray);
  Chart->SetBackColor(kWhite);
  Chart->BottomAxis().SetGridColor(kSilver);
  Chart->LeftAxis().SetGridColor(kSilver);
  Chart->SetLegendAlignment(TChart::laBottom);
  Chart->SetLegendVisible(true);
  Chart->SetTitleLines({QStringLiteral("Loading ...")});
  // The form's members own the series, while the chart is a child widget. Members are destroyed
  // before the base class deletes the children, so the series go before their chart.
  Ch0Series = MakeSeries(Chart, "IRF Parallel", kRed);
  Ch1Series = MakeSeries(Chart, "IRF Perpendicular", kBlue);
  TotalSeries = MakeSeries(Chart, "IRF Total", kLime);

  auto* right = new QWidget(this);
  Name(right, "RightPanel");
  auto* rightLayout = new QVBoxLayout(right);
  IrfLabel = new QLabel(QStringLiteral("Display IRF:"), right);
  Name(IrfLabel, "IrfLabel");
  Ch0CheckBox = new QCheckBox(QStringLiteral("Parallel"), right);
  Name(Ch0CheckBox, "Ch0CheckBox");
  Ch1CheckBox = new QCheckBox(QStringLiteral("Perpendicular"), right);
  Name(Ch1CheckBox, "Ch1CheckBox");
  TotalCheckBox = new QCheckBox(QStringLiteral("Total"), right);
  Name(TotalCheckBox, "TotalCheckBox");
  for (QCheckBox* box : {Ch0CheckBox, Ch1CheckBox, TotalCheckBox}) box->setChecked(true);
  auto* gLabel = new QLabel(QStringLiteral("G-factor"), right);
  GFactorEdit = new QLineEdit(QStringLiteral("1"), right);
  Name(GFactorEdit, "GFactorEdit");
  GFactorEdit->setReadOnly(true);
  auto* shiftLabel = new QLabel(QStringLiteral("Shift value:"), right);
  ShiftEdit = new QLineEdit(QStringLiteral("0"), right);
  Name(ShiftEdit, "ShiftEdit");
  ShiftEdit->setToolTip(QStringLiteral("Edit shift value"));
  AutoBtn = new QPushButton(QStringLiteral("Auto"), right);
  Name(AutoBtn, "AutoBtn");
  AutoBtn->setToolTip(QStringLiteral("Auto shift detection"));
  // With autoDefault off here and on Cancel, Ok is the button that Enter activates while the shift
  // edit has the focus.
  AutoBtn->setAutoDefault(false);
  OkBtn = new QPushButton(QStringLiteral("Ok"), right);
  Name(OkBtn, "OkBtn");
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), right);
  Name(CancelBtn, "CancelBtn");
  CancelBtn->setAutoDefault(false);
  rightLayout->addWidget(IrfLabel);
  rightLayout->addWidget(Ch0CheckBox);
  rightLayout->addWidget(Ch1CheckBox);
  rightLayout->addWidget(TotalCheckBox);
  rightLayout->addSpacing(8);
  rightLayout->addWidget(gLabel);
  rightLayout->addWidget(GFactorEdit);
  rightLayout->addWidget(shiftLabel);
  rightLayout->addWidget(ShiftEdit);
  rightLayout->addWidget(AutoBtn);
  rightLayout->addStretch();
  rightLayout->addWidget(OkBtn);
  rightLayout->addWidget(CancelBtn);
  // As wide as its captions need at the default font, no wider.
  right->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

  auto* body = new QHBoxLayout;
  body->addWidget(Chart, 1);
  body->addWidget(right);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(top);
  layout->addLayout(body, 1);
  resize(640, 460);
  // The resize comes first because rect() must already have the final size for the centring to be
  // right. The primary screen can be null, and the window then keeps its default position.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // textChanged also fires for setText, which AutoBtnClick and FormShow rely on to apply a
  // proposed shift; textEdited would miss those calls.
  connect(ShiftEdit, &QLineEdit::textChanged, this, [this] { ShiftEditChange(); });
  connect(AutoBtn, &QPushButton::clicked, this, [this] { AutoBtnClick(); });
  // clicked does not fire for setChecked, so code that sets the boxes itself has to call
  // CheckBoxClick afterwards.
  for (QCheckBox* box : {Ch0CheckBox, Ch1CheckBox, TotalCheckBox})
    connect(box, &QCheckBox::clicked, this, [this] { CheckBoxClick(); });
  connect(LogBtn, &QToolButton::clicked, this, [this] { LogBtnClick(); });
  connect(ChannelNormBtn, &QToolButton::clicked, this, [this] { ChannelNormBtnClick(); });
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

TShiftDetectionForm::~TShiftDetectionForm() = default;

QString TShiftDetectionForm::ChartTitle() const {
  const QStringList lines = Chart->TitleLines();
  return lines.isEmpty() ? QString() : lines.first();
}

// Replaces only the first title line and keeps further lines as they are.
void TShiftDetectionForm::SetChartTitle(const QString& line) {
  QStringList lines = Chart->TitleLines();
  if (lines.isEmpty())
    lines << line;
  else
    lines[0] = line;
  Chart->SetTitleLines(lines);
}

// Copies ChannelCount values from each array, so the dialog keeps no pointer to the caller's data.
// ChannelCount must be set before the call because it sizes the curves; a negative count is
// treated as 0.
void TShiftDetectionForm::LoadIRFCurves(const double* parallel, const double* perpendicular) {
  if (Cancelled) return;
  SetChartTitle(QStringLiteral("IRF loading ..."));
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    const long n = std::max(ChannelCount, 0);
    for (int c = 0; c < CurveCount; ++c) curves_.push_back(std::make_unique<SCurve>(n));
    // The first curve is the parallel one and the second the perpendicular one, which matches the
    // ParIndex and PerpIndex that FormShow sets. The channel number serves as abscissa for both.
    if (curves_.size() >= 2) {
      SCurve& par = *curves_[0];
      SCurve& perp = *curves_[1];
      for (long i = 0; i < n; ++i) {
        par.x[i] = perp.x[i] = static_cast<double>(i);
        par.y[i] = parallel[i];
        perp.y[i] = perpendicular[i];
      }
    }
    for (auto& curve : curves_) curve->UpdateMax();
  } catch (const std::bad_alloc&) {
    // The dialog then shows what was loaded; the caller still reads a shift.
  }
  SetChartTitle(QStringLiteral("IRF loaded."));
  QGuiApplication::restoreOverrideCursor();
}

// Gives the proposed shift as text for ShiftEdit, or that of 0 when fewer than two curves were
// loaded. With the parallel peak at channel 40 and the perpendicular one at 37 it proposes 3,
// which moves the perpendicular peak up to 40.
QString TShiftDetectionForm::AutoShiftText() const {
  if (curves_.size() < 2) return QString::fromStdString(FloatToStr(0));
  const SCurve& par = *curves_[static_cast<std::size_t>(ParIndex)];
  const SCurve& perp = *curves_[static_cast<std::size_t>(PerpIndex)];
  return QString::fromStdString(FloatToStr(AutoShift(par.y.data(), perp.y.data(), par.count)));
}

// The counter rises even when too few curves are loaded and nothing is drawn. The order matters
// below: the shift fills perp.work, the total is built from it, and only then can the total's
// maximum be taken.
void TShiftDetectionForm::Redraw() {
  ++RedrawCount;
  if (curves_.size() < 2) return;
  SCurve& par = *curves_[static_cast<std::size_t>(ParIndex)];
  SCurve& perp = *curves_[static_cast<std::size_t>(PerpIndex)];
  perp.ShiftToWork(Shift);
  SetChartTitle(QStringLiteral("Shift = ") + QString::fromStdString(FloatToStr(Shift)));
  Ch0Series->Clear();
  Ch1Series->Clear();
  TotalSeries->Clear();
  SCurve total(par.count);
  BuildTotalCurve(par, perp, Dimension, GFactor, total);
  total.UpdateMax();
  PerpNorm = 1.0;
  TotalNorm = 1.0;
  // Normalising affects the display only, since the total was already summed from unscaled values.
  // With maxima of 1000 for parallel and 800 for perpendicular, PerpNorm is 1.25. A maximum of 0
  // leaves the factor at 1 and avoids a division by zero.
  if (ChannelNormBtn->isChecked()) {
    // The perpendicular maximum is the one of the unshifted curve, taken at load.
    if (perp.max != 0) PerpNorm = par.max / perp.max;
    if (total.max != 0) TotalNorm = par.max / total.max;
  }
  const bool log = LogBtn->isChecked();
  const int n = static_cast<int>(par.count);
  FillLineSeries(*Ch0Series, par.x.data(), par.y.data(), n, 1, 1, false, log, true, 0, 1);
  // Plots work, the shifted copy, so the curve moves with the shift while y stays as loaded.
  FillLineSeries(*Ch1Series, perp.x.data(), perp.work.data(), n, 1, PerpNorm, false, log, true, 0, 1);
  FillLineSeries(*TotalSeries, total.x.data(), total.y.data(), n, 1, TotalNorm, false, log, true, 0, 1);
}

// Cancel is not in the list, so it stays usable while the other controls are disabled. The three
// boxes are checked again whatever enable says, and the caller must run CheckBoxClick to bring the
// series in line.
void TShiftDetectionForm::EnableControls(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{LogBtn, ChannelNormBtn, ShiftEdit, OkBtn, IrfLabel,
                                                    AutoBtn, Ch0CheckBox, Ch1CheckBox, TotalCheckBox})
    w->setEnabled(enable);
  for (QCheckBox* box : {Ch0CheckBox, Ch1CheckBox, TotalCheckBox}) box->setChecked(true);
}

void TShiftDetectionForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Running FormShow for them would discard the shift the user has entered.
  if (!event->spontaneous()) FormShow();
}

void TShiftDetectionForm::FormShow() {
  GFactorEdit->setText(QString::fromStdString(FloatToStr(GFactor)));
  // Shift must be 0 before the proposal is written, because ShiftEditChange compares against it.
  // On a new form a proposal of 3 therefore redraws twice, once in the handler and once below, and
  // a proposal of 0 redraws once.
  Shift = 0;
  ParIndex = 0;
  PerpIndex = 1;
  Ch0Series->Clear();
  Ch1Series->Clear();
  TotalSeries->Clear();
  Chart->UndoZoom();
  Chart->SetLegendVisible(false);
  SetChartTitle(QStringLiteral("Data loading ..."));
  CheckBoxClick();
  // The change handler takes the proposed shift and redraws when it is not 0.
  ShiftEdit->setText(AutoShiftText());
  Chart->SetLegendVisible(true);
  // Drawn once here as well, so that a proposed shift of 0 shows the curves too.
  Redraw();
  EnableControls(true);
  CheckBoxClick();
  QCoreApplication::processEvents();
}

void TShiftDetectionForm::ShiftEditChange() {
  double value = 0;
  // Half-typed input such as a lone minus sign is ignored, so Shift and the drawing keep the last
  // valid number.
  if (!TryStrToFloat(ShiftEdit->text().toStdString(), value) || !std::isfinite(value)) return;
  // Text that changes without changing the number costs no redraw.
  if (value == Shift) return;
  Shift = value;
  Redraw();
}

// Works through the change handler of ShiftEdit, so pressing it when the edit already shows the
// proposal does nothing.
void TShiftDetectionForm::AutoBtnClick() { ShiftEdit->setText(AutoShiftText()); }

// Shows or hides the series without recomputing them; their points stay filled while hidden.
void TShiftDetectionForm::CheckBoxClick() {
  Ch0Series->SetActive(Ch0CheckBox->isChecked());
  Ch1Series->SetActive(Ch1CheckBox->isChecked());
  TotalSeries->SetActive(TotalCheckBox->isChecked());
}

void TShiftDetectionForm::LogBtnClick() {
  // Switching between linear and logarithmic values changes the vertical scale, so a zoomed range
  // from the old scale would no longer fit.
  Chart->UndoZoom();
  Redraw();
}

void TShiftDetectionForm::ChannelNormBtnClick() { Redraw(); }

void TShiftDetectionForm::CancelBtnClick() {
  Cancelled = true;
  reject();
}

void TShiftDetectionForm::reject() {
  // Escape and the close box end the dialog as Cancel does.
  Cancelled = true;
  QDialog::reject();
}

// The order of calls is fixed: the parameters come first because loading uses ChannelCount, and
// loading precedes exec because showing the dialog already computes the proposal and draws. exec
// blocks until the dialog closes, and the shift is read while the form still exists.
double TShiftDetectionService::ChooseShift(long n, int dimension, double gFactor, const double* parallel,
                                           const double* perpendicular) {
  TShiftDetectionForm form(owner_);
  form.ChannelCount = static_cast<int>(n);
  form.Dimension = dimension;
  form.GFactor = gFactor;
  form.LoadIRFCurves(parallel, perpendicular);
  form.exec();
  return form.Shift;
}

}  // namespace nv::halyard
