/*
 * Draws 2D line charts through QCustomPlot while keeping its own copy of the points, axis ranges
 * and looks. Setters store a value and push it to the plot. Just before each replot, ApplyRanges
 * turns the stored Minimum and Maximum of the axes into the drawn ranges, and the tickers then
 * make and thin the labels. Mouse zooms and scrolls write back into the same stored ranges, after
 * SaveView has kept the earlier view for UndoZoom. A series owns its points but not its graph,
 * which exists only while the series is placed on a chart.
 */
#include "ui/chartadapter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "charts3d/cslabels.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

QString PatternLabel(const std::string& pattern, double tick) {
  return QString::fromStdString(FormatFloat(pattern, tick));
}

QString PowerLabel(double tick) { return QString::fromStdString(PowerOfTenText(tick)); }

// Leaves out each label that would come nearer than separation percent of its
// size to the last label kept.
void DropCrowdedLabels(const TChartAxis& axis, const QVector<double>& ticks, QVector<QString>* labels) {
  // No label list comes in for an axis with tick labels off, such as the spare top and right ones.
  // A separation of 0 keeps all labels, even overlapping ones.
  if (labels == nullptr || axis.LabelsSeparation() <= 0) return;
  const QFontMetrics metrics(axis.Axis()->tickLabelFont());
  bool any = false;
  double lastEnd = 0;
  for (int i = 0; i < ticks.size() && i < labels->size(); ++i) {
    const QString& text = (*labels)[i];
    if (text.isEmpty()) continue;
    const double size = axis.Horizontal() ? metrics.horizontalAdvance(text) : metrics.height();
    // The position comes from the plot area as it is now, so the result holds only for that area;
    // updateLayout repeats the layout for this reason.
    double centre = axis.CalcPosValue(ticks[i]);
    // Pixel positions grow downwards on a vertical axis: walk it bottom-up.
    if (!axis.Horizontal()) centre = -centre;
    const double start = centre - size / 2;
    // With a separation of 10 and labels 40 px wide, a label centred at 0 ends at 20, so the next
    // must start at 24 or later. One centred at 42 starts at 22 and is blanked, one at 50 starts
    // at 30 and stays. The blanked entry keeps its place in the list, so labels still match ticks
    // by index.
    if (any && start < lastEnd + size * axis.LabelsSeparation() / 100.0) {
      (*labels)[i].clear();
      continue;
    }
    any = true;
    lastEnd = centre + size / 2;
  }
}

// Tick labels by FormatFloat pattern on a linear axis, with the axis's fixed
// step and label separation.
class TAxisTicker : public QCPAxisTicker {
 public:
  TAxisTicker(const TChartAxis* axis, std::string pattern) : FAxis(axis), FPattern(std::move(pattern)) {}
  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels) override {
    QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
    // Must follow the base call, which fills the ticks and labels that are thinned here.
    DropCrowdedLabels(*FAxis, ticks, tickLabels);
  }
  // Written by getTickStep while ticks are made and read by CalcIncrement; it stays 0 until this
  // ticker has made ticks once.
  double LastStep = 0;
  // Shared by the drawing and by LabelText, so that LabelWidth measures the same text the axis
  // shows.
  QString Label(double tick) const {
    return FAxis->PowerLabels() ? PowerLabel(tick) : PatternLabel(FPattern, tick);
  }

 protected:
  double getTickStep(const QCPRange& range) override {
    // A fixed increment is used unchanged, even with power labels. An automatic step of 2.5
    // decades is rounded to 3, while one below 1 is left alone, as rounding could make it 0.
    LastStep = FAxis->Increment() > 0 ? FAxis->Increment() : QCPAxisTicker::getTickStep(range);
    // Logarithms a decade or more apart tick at whole decades only.
    if (FAxis->PowerLabels() && FAxis->Increment() <= 0 && LastStep >= 1) LastStep = std::round(LastStep);
    return LastStep;
  }
  QString getTickLabel(double tick, const QLocale&, QChar, int) override { return Label(tick); }

 private:
  // Not owned. TChart frees its TChartAxis objects before the base class frees the QCPAxis that
  // holds this ticker, so a destructor added here must not use the pointer.
  const TChartAxis* FAxis;
  std::string FPattern;
};

// The same on a logarithmic axis.
class TAxisLogTicker : public QCPAxisTickerLog {
 public:
  TAxisLogTicker(const TChartAxis* axis, std::string pattern) : FAxis(axis), FPattern(std::move(pattern)) {}
  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels) override {
    QCPAxisTickerLog::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
    DropCrowdedLabels(*FAxis, ticks, tickLabels);
  }
  // Ticks of a logarithmic axis are the values themselves, not exponents, so PowerLabels plays no
  // part here.
  QString Label(double tick) const { return PatternLabel(FPattern, tick); }

 protected:
  QString getTickLabel(double tick, const QLocale&, QChar, int) override { return Label(tick); }

 private:
  const TChartAxis* FAxis;
  std::string FPattern;
};

// Only the low byte picks the role, and an unlisted one gives the window colour. The palette is
// read at the moment of the call, so a colour already handed to the plot does not follow a later
// palette change.
QColor SystemColor(TColor c) {
  const QPalette palette = QGuiApplication::palette();
  switch (c & 0xFF) {
    case 5:
      return palette.color(QPalette::Base);
    case 8:
      return palette.color(QPalette::WindowText);
    case 13:
      return palette.color(QPalette::Highlight);
    case 14:
      return palette.color(QPalette::HighlightedText);
    case 15:
      return palette.color(QPalette::Button);
    default:
      return palette.color(QPalette::Window);
  }
}

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

// Red sits in the lowest byte: clAqua, 0xFFFF00, gives red 0, green 255 and blue 255. The top bit
// has to be tested first, since a system colour's low byte is a role and not a red value.
QColor ToQColor(TColor c) {
  if (c & 0x80000000u) return SystemColor(c);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Drops the alpha value and never sets the top bit, so a system colour passed through ToQColor
// comes back as a plain colour.
TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) |
         (static_cast<TColor>(c.blue()) << 16);
}

bool XValuesFormatAuto(const TChart& chart) { return (chart.Tag & ctXValuesFormatAuto) != 0; }
bool YValuesFormatAuto(const TChart& chart) { return (chart.Tag & ctYValuesFormatAuto) != 0; }
bool XTitleAuto(const TChart& chart) { return (chart.Tag & ctXTitleAuto) != 0; }
bool YTitleAuto(const TChart& chart) { return (chart.Tag & ctYTitleAuto) != 0; }

// ---------------------------------------------------------------- TChartAxis

TChartAxis::TChartAxis(TChart* chart, QCPAxis* axis, bool horizontal)
    : FChart(chart), FAxis(axis), FHorizontal(horizontal) {
  // Width 0 is Qt's cosmetic pen, one pixel wide at any scale. SetGridColor changes the colour of
  // this pen and so keeps its width and dots.
  FAxis->grid()->setPen(QPen(ToQColor(FGridColor), 0, Qt::DotLine));
}

// Takes effect at the next replot, when ApplyRanges reads the flag.
void TChartAxis::SetAutomatic(bool on) { FAutomatic = on; }

// Checked against the current maximum, so the order of calls matters: to go from 0..10 to 20..30,
// set the maximum first or use SetMinMax. The automatic flag is left as it is, and while it is on
// the next replot replaces the value with the data's.
bool TChartAxis::SetMinimum(double value) {
  if (!Finite(value) || value > FMaximum) return false;
  FMinimum = value;
  return true;
}

bool TChartAxis::SetMaximum(double value) {
  if (!Finite(value) || value < FMinimum) return false;
  FMaximum = value;
  return true;
}

bool TChartAxis::SetMinMax(double minimum, double maximum) {
  // Both ends are checked before either is stored, so a refused pair leaves the axis untouched.
  if (!Finite(minimum) || !Finite(maximum) || minimum > maximum) return false;
  FMinimum = minimum;
  FMaximum = maximum;
  FAutomatic = false;
  return true;
}

// Without usable values the range becomes 0..0, which DrawnRange widens for drawing. On a
// logarithmic axis, values of 0 or less are not counted.
void TChartAxis::AdjustMaxMin() {
  double lo = 0, hi = 0;
  FChart->DataRange(FHorizontal, Logarithmic(), lo, hi);
  FMinimum = lo;
  FMaximum = hi;
}

void TChartAxis::Scroll(double amount) {
  if (!Finite(amount)) return;
  // Must come before FZoomed is set, because SaveView does nothing once the chart counts as
  // zoomed. The automatic flag is cleared after the saving and before the replot, which would
  // otherwise return to the data's range.
  FChart->SaveView();
  FChart->FZoomed = true;
  FMinimum += amount;
  FMaximum += amount;
  FAutomatic = false;
  FChart->replot();
  if (FChart->OnScroll) FChart->OnScroll();
}

bool TChartAxis::Logarithmic() const { return FAxis->scaleType() == QCPAxis::stLogarithmic; }

bool TChartAxis::SetIncrement(double step) {
  if (!Finite(step) || step < 0) return false;
  FIncrement = step;
  return true;
}

// A logarithmic ticker records no step, so such an axis gives 0 unless a fixed increment is set.
double TChartAxis::CalcIncrement() const {
  if (FIncrement > 0) return FIncrement;
  if (auto* ticker = dynamic_cast<TAxisTicker*>(FAxis->ticker().data())) return ticker->LastStep;
  return 0;
}

QVector<double> TChartAxis::TickValues() const {
  QVector<double> ticks;
  const QCPRange range = FAxis->range();
  // Tolerance for ticks that rounding puts just outside an end: for a range of 0..100 it is
  // 0.0000001.
  const double eps = (range.upper - range.lower) * 1e-9;
  for (double t : FAxis->tickVector())
    if (t >= range.lower - eps && t <= range.upper + eps) ticks.append(t);
  return ticks;
}

// Uses the same range test as TickValues, so the two lists pair up by index on an axis that has
// tick labels.
QStringList TChartAxis::TickLabels() const {
  QStringList labels;
  const QCPRange range = FAxis->range();
  const double eps = (range.upper - range.lower) * 1e-9;
  const QVector<double> ticks = FAxis->tickVector();
  const QVector<QString> texts = FAxis->tickVectorLabels();
  for (int i = 0; i < ticks.size() && i < texts.size(); ++i)
    if (ticks[i] >= range.lower - eps && ticks[i] <= range.upper + eps) labels.append(texts[i]);
  return labels;
}

bool TChartAxis::SetLabelsSeparation(int percent) {
  if (percent < 0) return false;
  FLabelsSeparation = percent;
  return true;
}

// Relies on the tickers ApplyTicker installs; with a ticker of another class the text is empty and
// LabelWidth is 0.
QString TChartAxis::LabelText(double value) const {
  if (auto* ticker = dynamic_cast<TAxisTicker*>(FAxis->ticker().data())) return ticker->Label(value);
  if (auto* log = dynamic_cast<TAxisLogTicker*>(FAxis->ticker().data())) return log->Label(value);
  return {};
}

int TChartAxis::LabelWidth(double value) const {
  return QFontMetrics(FAxis->tickLabelFont()).horizontalAdvance(LabelText(value));
}

void TChartAxis::SetPowerLabels(bool on) {
  if (on == FPowerLabels) return;
  FPowerLabels = on;
  FChart->replot();
}

void TChartAxis::SetLabelsSize(int pixels) {
  FLabelsSize = std::max(pixels, 0);
  FChart->ApplyLabelsSize();
}

// Hiding a title empties the axis label, while FTitle keeps the text for showing it again. No
// replot is made here, so a change through SetTitle appears at the next one.
void TChartAxis::ApplyTitle() {
  FAxis->setLabel(FTitleVisible ? FTitle : QString());
  // A spare axis shows while it carries a title or the frame.
  if (FAxis == FChart->xAxis2 || FAxis == FChart->yAxis2)
    FAxis->setVisible(FChart->FFrameVisible || (FTitleVisible && !FTitle.isEmpty()));
}

void TChartAxis::SetTitle(const QString& title) {
  FTitle = title;
  ApplyTitle();
}

void TChartAxis::SetTitleVisible(bool visible) {
  FTitleVisible = visible;
  ApplyTitle();
}

void TChartAxis::SetTitleColor(TColor c) {
  FTitleColor = c;
  FAxis->setLabelColor(ToQColor(c));
}

void TChartAxis::SetLabelsColor(TColor c) {
  FLabelsColor = c;
  FAxis->setTickLabelColor(ToQColor(c));
}

void TChartAxis::SetGridColor(TColor c) {
  FGridColor = c;
  QPen pen = FAxis->grid()->pen();
  pen.setColor(ToQColor(c));
  FAxis->grid()->setPen(pen);
}

void TChartAxis::SetGridVisible(bool visible) {
  FGridVisible = visible;
  FAxis->grid()->setVisible(visible);
}

double TChartAxis::CalcPosValue(double value) const { return FAxis->coordToPixel(value); }

double TChartAxis::CalcPosPoint(double pixel) const { return FAxis->pixelToCoord(pixel); }

// Makes a range that can be drawn without changing the stored ends. A logarithmic 0..0 becomes
// 0.01..10 and -5..100 becomes 0.1..100. A linear 50..50 becomes 49.5..50.5, and 0..0 becomes
// -1..1.
QCPRange TChartAxis::DrawnRange() const {
  double lo = FMinimum, hi = FMaximum;
  if (Logarithmic()) {
    if (hi <= 0) hi = 10;
    if (lo <= 0) lo = hi / 1000;
  }
  if (lo == hi) {
    const double d = lo != 0 ? std::fabs(lo) * 0.01 : 1.0;
    lo -= d;
    hi += d;
    if (Logarithmic() && lo <= 0) lo = hi / 1000;
  }
  return QCPRange(lo, hi);
}

// ---------------------------------------------------------------- TChart

TChart::TChart(QWidget* parent) : QCustomPlot(parent) {
  // Lets a left drag draw a rectangle, which the plot hands to processRectZoom on release.
  setSelectionRectMode(QCP::srmZoom);
  FBottom = std::make_unique<TChartAxis>(this, xAxis, true);
  FLeft = std::make_unique<TChartAxis>(this, yAxis, false);
  FTop = std::make_unique<TChartAxis>(this, xAxis2, true);
  FRight = std::make_unique<TChartAxis>(this, yAxis2, false);
  for (QCPAxis* spare : {xAxis2, yAxis2}) {
    spare->setTicks(false);
    spare->setTickLabels(false);
    spare->grid()->setVisible(false);
  }
  for (TChartAxis* axis : {FBottom.get(), FLeft.get(), FTop.get(), FRight.get()}) {
    ApplyTicker(*axis, false, std::string());
    // A range set from outside (the zoom of the axis rectangle among others) becomes the axis's.
    connect(axis->FAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this, axis](const QCPRange& r) {
              // Ranges set by ApplyRanges itself must not come back here: a stored 50..50 is drawn
              // as 49.5..50.5, and without this test Minimum and Maximum would take over the
              // widened ends.
              if (FApplying) return;
              axis->FMinimum = r.lower;
              axis->FMaximum = r.upper;
            });
  }
  // The signal comes before layout and tick making, so both already work with the new ranges and
  // margins.
  connect(this, &QCustomPlot::beforeReplot, this, [this] { ApplyRanges(); });
  connect(this, &QCustomPlot::plottableDoubleClick, this,
          [this](QCPAbstractPlottable* p, int, QMouseEvent*) { SeriesDoubleClicked(p); });
  legend->setVisible(false);
  // These setters replot, and ApplyRanges then uses all four axes, so they have to come after the
  // axes are made.
  SetColor(FColor);
  SetBackColor(FBackColor);
  ApplyFrame();
}

void TChart::updateLayout() {
  // The ticks are made before the layout, against the plot area of the last
  // one: after a resize they would be spaced for the old size.
  for (int pass = 0; pass < 3; ++pass) {
    // A new plot area can change the tick labels, and these can change the margins again. The loop
    // ends once a pass leaves the area as it was, and after three passes in any case.
    const QRect before = axisRect() != nullptr ? axisRect()->rect() : QRect();
    QCustomPlot::updateLayout();
    if (axisRect() == nullptr || axisRect()->rect() == before) break;
  }
}

// SetParentChart removes the series from FSeries, which is what ends the loop. It has to happen
// here, while the plot can still remove graphs; afterwards the series hold no pointer to this
// chart and may outlive it.
TChart::~TChart() {
  while (!FSeries.empty()) {
    FSeries.back()->SetParentChart(nullptr);
  }
}

void TChart::SetBackColor(TColor c) {
  FBackColor = c;
  axisRect()->setBackground(QBrush(ToQColor(c)));
  replot();
}

void TChart::SetColor(TColor c) {
  FColor = c;
  setBackground(QBrush(ToQColor(c)));
  replot();
}

void TChart::SetFrameVisible(bool visible) {
  FFrameVisible = visible;
  ApplyFrame();
  replot();
}

void TChart::SetFrameColor(TColor c) {
  FFrameColor = c;
  ApplyFrame();
  replot();
}

// Colours the base lines of all four axes. Hiding the frame affects the top and right lines only,
// through ApplyTitle, which keeps either visible while it carries a title.
void TChart::ApplyFrame() {
  const QPen pen(ToQColor(FFrameColor));
  for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) axis->setBasePen(pen);
  FTop->ApplyTitle();
  FRight->ApplyTitle();
}

void TChart::SetMargins(int left, int top, int right, int bottom) {
  // Automatic margins would overwrite the given ones at the next layout. These are the margins
  // around the whole chart; those between the plot area and its axes belong to ApplyLabelsSize.
  plotLayout()->setAutoMargins(QCP::msNone);
  plotLayout()->setMargins(QMargins(left, top, right, bottom));
  replot();
}

QMargins TChart::Margins() const { return plotLayout()->margins(); }

bool TChart::LegendVisible() const { return legend->visible(); }

void TChart::SetLegendVisible(bool visible) {
  legend->setVisible(visible);
  replot();
}

void TChart::SetLegendAlignment(TLegendAlignment alignment) {
  FLegendAlignment = alignment;
  Qt::Alignment a = Qt::AlignRight | Qt::AlignTop;
  switch (alignment) {
    case laLeft:
      a = Qt::AlignLeft | Qt::AlignTop;
      break;
    case laRight:
      a = Qt::AlignRight | Qt::AlignTop;
      break;
    case laTop:
      a = Qt::AlignHCenter | Qt::AlignTop;
      break;
    case laBottom:
      a = Qt::AlignHCenter | Qt::AlignBottom;
      break;
  }
  // Inset element 0 is the legend, which QCustomPlot places in the axis rectangle itself.
  axisRect()->insetLayout()->setInsetAlignment(0, a);
  replot();
}

void TChart::SetTitleLines(const QStringList& lines) {
  FTitleLines = lines;
  // A list holding nothing but empty lines hides the title as well.
  const bool show = !lines.isEmpty() && !lines.join(QString()).isEmpty();
  if (show && FTitle == nullptr) {
    plotLayout()->insertRow(0);
    FTitle = new QCPTextElement(this, QString(), QFont(font().family(), font().pointSize() + 1, QFont::Bold));
    plotLayout()->addElement(0, 0, FTitle);
  } else if (!show && FTitle != nullptr) {
    // Removing the element also frees it, hence the null below. Dropping the emptied row with
    // simplify keeps rows from piling up when the title is shown and hidden repeatedly.
    plotLayout()->remove(FTitle);
    plotLayout()->simplify();
    FTitle = nullptr;
  }
  if (FTitle != nullptr) {
    FTitle->setText(lines.join(QLatin1Char('\n')));
    FTitle->setTextColor(ToQColor(FTitleColor));
  }
  replot();
}

void TChart::SetTitleColor(TColor c) {
  FTitleColor = c;
  if (FTitle != nullptr) FTitle->setTextColor(ToQColor(c));
  replot();
}

// Changes scale type and ticker together, as each ticker class suits one scale. The ticker is new
// each time, so its LastStep is 0 until ticks are made again.
void TChart::ApplyTicker(TChartAxis& axis, bool log, const std::string& pattern) {
  axis.FAxis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  if (log) {
    axis.FAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TAxisLogTicker(&axis, pattern)));
  } else {
    axis.FAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TAxisTicker(&axis, pattern)));
  }
}

// The top axis has to switch too, because ApplyRanges copies the bottom axis's range to it.
void TChart::SetLogarithmicX(bool on) {
  ApplyTicker(*FBottom, on, FXPattern);
  ApplyTicker(*FTop, on, FXPattern);
  replot();
}

void TChart::SetLogarithmicY(bool on) {
  ApplyTicker(*FLeft, on, FYPattern);
  ApplyTicker(*FRight, on, FYPattern);
  replot();
}

bool TChart::GetLogarithmicX() const { return xAxis->scaleType() == QCPAxis::stLogarithmic; }

bool TChart::GetLogarithmicY() const { return yAxis->scaleType() == QCPAxis::stLogarithmic; }

void TChart::SetXLabelFormat(const std::string& pattern) {
  FXPattern = pattern;
  // The top axis takes a new pattern only at the next SetLogarithmicX.
  ApplyTicker(*FBottom, GetLogarithmicX(), FXPattern);
  replot();
}

void TChart::SetYLabelFormat(const std::string& pattern) {
  FYPattern = pattern;
  ApplyTicker(*FLeft, GetLogarithmicY(), FYPattern);
  replot();
}

// Reads the series' own vectors and not the graphs, so points count before RefreshSeries has shown
// them. The first usable value seeds both ends: data of 5..9 gives 5..9 and not 0..9. NaN and
// infinite values are skipped, and without a usable value both ends are 0.
bool TChart::DataRange(bool x, bool positiveOnly, double& minimum, double& maximum) const {
  bool any = false;
  for (const TLineSeries* s : FSeries) {
    if (!s->GetActive()) continue;
    for (double v : x ? s->XValues() : s->YValues()) {
      if (!Finite(v) || (positiveOnly && v <= 0)) continue;
      if (!any) {
        minimum = maximum = v;
        any = true;
      } else {
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
      }
    }
  }
  if (!any) minimum = maximum = 0;
  return any;
}

void TChart::ApplyRanges() {
  FApplying = true;
  // The main axes go first because the spare ones copy their results. FApplying has to be set
  // around all the setRange calls, which would otherwise write the drawn ranges back.
  for (TChartAxis* axis : {FBottom.get(), FLeft.get()}) {
    if (axis->FAutomatic) axis->AdjustMaxMin();
    axis->FAxis->setRange(axis->DrawnRange());
  }
  // The spare axes follow the main ones.
  FTop->FMinimum = FBottom->FMinimum;
  FTop->FMaximum = FBottom->FMaximum;
  FRight->FMinimum = FLeft->FMinimum;
  FRight->FMaximum = FLeft->FMaximum;
  xAxis2->setRange(xAxis->range());
  yAxis2->setRange(yAxis->range());
  FApplying = false;
  ApplyLabelsSize();
}

void TChart::ApplyLabelsSize() {
  // A fixed label size fixes the margin of its side, so that charts with the
  // same size line up their plot areas.
  QCP::MarginSides manual = QCP::msNone;
  // Starts from the present margins, so that sides without a fixed size keep theirs until the
  // automatic layout works them out.
  QMargins margins = axisRect()->margins();
  for (TChartAxis* axis : {FBottom.get(), FLeft.get(), FTop.get(), FRight.get()}) {
    if (axis->FLabelsSize <= 0 || !axis->FAxis->visible()) continue;
    QCPAxis* a = axis->FAxis;
    // For example, a size of 40 with a label padding of 5 and no outward ticks gives 47, and a
    // title adds its own height and padding.
    int m =
        axis->FLabelsSize + a->tickLabelPadding() + std::max(a->tickLengthOut(), a->subTickLengthOut()) + 2;
    if (!a->label().isEmpty()) m += QFontMetrics(a->labelFont()).height() + a->labelPadding();
    switch (a->axisType()) {
      case QCPAxis::atLeft:
        manual |= QCP::msLeft;
        margins.setLeft(m);
        break;
      case QCPAxis::atRight:
        manual |= QCP::msRight;
        margins.setRight(m);
        break;
      case QCPAxis::atTop:
        manual |= QCP::msTop;
        margins.setTop(m);
        break;
      case QCPAxis::atBottom:
        manual |= QCP::msBottom;
        margins.setBottom(m);
        break;
    }
  }
  // Fixed sides are taken out of the automatic margins, which would replace them. A side whose
  // size returns to 0 becomes automatic again here.
  axisRect()->setAutoMargins(QCP::msAll & ~manual);
  axisRect()->setMargins(margins);
}

void TChart::SaveView() {
  // Later zooms and scrolls keep the first saved view, so one UndoZoom goes all the way back.
  if (FZoomed) return;
  FSavedX = {FBottom->FAutomatic, FBottom->FMinimum, FBottom->FMaximum};
  FSavedY = {FLeft->FAutomatic, FLeft->FMinimum, FLeft->FMaximum};
}

void TChart::UndoZoom() {
  if (FZoomed) {
    const std::pair<TChartAxis*, TSavedAxis> saved[] = {{FBottom.get(), FSavedX}, {FLeft.get(), FSavedY}};
    for (const auto& [axis, s] : saved) {
      axis->FAutomatic = s.automatic;
      if (s.automatic) {
        // The data may have changed since the zoom, so an automatic axis is measured anew and its
        // saved ends are not used.
        axis->AdjustMaxMin();
      } else {
        axis->FMinimum = s.minimum;
        axis->FMaximum = s.maximum;
      }
    }
    FZoomed = false;
    replot();
  }
  if (OnUndoZoom) OnUndoZoom();
}

void TChart::ZoomRect(const QRect& rect) {
  const QRect r = rect.normalized();
  // Drops rectangles too thin to give a meaningful range; neither the view nor the handlers are
  // touched.
  if (r.width() < 2 || r.height() < 2) {
    return;
  }
  SaveView();
  // The plot changes the axis ranges, and the rangeChanged handler copies them into Minimum and
  // Maximum. The automatic flags must be off before the replot, or ApplyRanges would put the
  // data's range back.
  axisRect()->zoom(QRectF(r));
  FBottom->FAutomatic = false;
  FLeft->FAutomatic = false;
  FZoomed = true;
  replot();
  if (OnZoom) OnZoom();
}

void TChart::RemoveAllSeries() {
  while (!FSeries.empty()) FSeries.back()->SetParentChart(nullptr);
  replot();
}

TLineSeries* TChart::GetASeries() const {
  for (TLineSeries* s : FSeries)
    if (s->GetActive()) return s;
  return nullptr;
}

// Counts values of 0 or less even on a logarithmic axis, unlike AdjustMaxMin.
double TChart::MinXValue() const {
  double lo = 0, hi = 0;
  DataRange(true, false, lo, hi);
  return lo;
}

double TChart::MaxXValue() const {
  double lo = 0, hi = 0;
  DataRange(true, false, lo, hi);
  return hi;
}

double TChart::MinYValue() const {
  double lo = 0, hi = 0;
  DataRange(false, false, lo, hi);
  return lo;
}

double TChart::MaxYValue() const {
  double lo = 0, hi = 0;
  DataRange(false, false, lo, hi);
  return hi;
}

void TChart::CopyToClipboardBitmap() { QGuiApplication::clipboard()->setPixmap(toPixmap()); }

void TChart::mousePressEvent(QMouseEvent* e) {
  // Works for one press. FIgnoringPress then swallows the moves and the release that belong to it,
  // so no handler sees half a gesture.
  if (CancelMouse) {
    CancelMouse = false;
    FIgnoringPress = true;
    e->accept();
    return;
  }
  FPressPos = e->pos();
  if (OnMouseDown) OnMouseDown(e);
  // A right press is not passed to the base class, so it starts a scroll and no zoom rectangle.
  if (e->button() == Qt::RightButton) {
    FScrolling = true;
    FScrollPos = e->pos();
    e->accept();
    return;
  }
  QCustomPlot::mousePressEvent(e);
}

void TChart::mouseMoveEvent(QMouseEvent* e) {
  if (FIgnoringPress) return;
  Qt::CursorShape shape = Qt::ArrowCursor;
  for (const TLineSeries* s : FSeries) {
    if (s->GetActive() && s->Clicked(e->pos().x(), e->pos().y()) >= 0) {
      shape = s->GetCursor();
      break;
    }
  }
  if (cursor().shape() != shape) {
    setCursor(shape);
  }
  if (OnMouseMove) OnMouseMove(e);
  if (FScrolling) {
    // The bottom axis follows the mouse.
    const double amount = FBottom->CalcPosPoint(FScrollPos.x()) - FBottom->CalcPosPoint(e->pos().x());
    // The amount is the old position's value minus the new one's: 10 px to the right at 0.5 per
    // pixel gives -5, which lowers the range and moves the curve with the mouse. The position is
    // renewed on every move, since Scroll changes the range the next difference is measured in.
    FScrollPos = e->pos();
    if (amount != 0) FBottom->Scroll(amount);
    return;
  }
  QCustomPlot::mouseMoveEvent(e);
}

void TChart::mouseReleaseEvent(QMouseEvent* e) {
  if (FIgnoringPress) {
    FIgnoringPress = false;
    return;
  }
  if (FScrolling && e->button() == Qt::RightButton) {
    FScrolling = false;
    if (OnMouseUp) OnMouseUp(e);
    return;
  }
  // Less than 3 px of movement, counted as horizontal plus vertical, makes a click; a longer one
  // is a drag.
  const bool click = e->button() == Qt::LeftButton && (e->pos() - FPressPos).manhattanLength() < 3;
  QCustomPlot::mouseReleaseEvent(e);
  if (OnMouseUp) OnMouseUp(e);
  if (click) {
    for (TLineSeries* s : FSeries) {
      if (s->GetActive() && s->Clicked(e->pos().x(), e->pos().y()) >= 0) {
        // The handler may add or remove series, so the loop must not go on after it. With
        // overlapping series, the one placed first gets the click.
        if (s->OnClick) s->OnClick();
        break;
      }
    }
  }
}

void TChart::mouseDoubleClickEvent(QMouseEvent* e) {
  if (CancelMouse) {
    CancelMouse = false;
    FIgnoringPress = true;
    return;
  }
  QCustomPlot::mouseDoubleClickEvent(e);
}

void TChart::processRectZoom(QRect rect, QMouseEvent* event) {
  // A rectangle dragged towards the top left undoes the zoom.
  if (event != nullptr && (event->pos().x() < FPressPos.x() || event->pos().y() < FPressPos.y())) {
    // One direction is enough: pressed at (100, 100), a release at (150, 99) undoes the zoom,
    // while one at (150, 150) zooms in.
    UndoZoom();
    return;
  }
  ZoomRect(rect);
}

void TChart::SeriesDoubleClicked(QCPAbstractPlottable* plottable) {
  for (TLineSeries* s : FSeries) {
    if (s->FGraph == plottable && s->OnDblClick) {
      s->OnDblClick();
      return;
    }
  }
}

// ---------------------------------------------------------------- TLineSeries

TLineSeries::TLineSeries() = default;

// Leaves the chart first, so that its list keeps no pointer to a freed series.
TLineSeries::~TLineSeries() { SetParentChart(nullptr); }

// Keeps one rule: a series with a chart is in that chart's FSeries once and has a graph there, and
// one without a chart has neither. Leaving frees the graph; the points and looks stay here and are
// given to the new graph. A series added later comes last in FSeries.
void TLineSeries::SetParentChart(TChart* chart) {
  if (chart == FChart) {
    return;
  }
  if (FChart != nullptr) {
    FChart->FSeries.erase(std::find(FChart->FSeries.begin(), FChart->FSeries.end(), this));
    FChart->removeGraph(FGraph);
    FChart->replot(QCustomPlot::rpQueuedReplot);
    FGraph = nullptr;
  }
  FChart = chart;
  if (FChart != nullptr) {
    FChart->FSeries.push_back(this);
    FGraph = FChart->addGraph();
    ApplyLook();
    RefreshSeries();
    Repaint();
  }
}

// Pushes all looks at once, so any setter may call it. Without a chart it does nothing, and the
// stored values are applied when SetParentChart makes a graph.
void TLineSeries::ApplyLook() {
  if (FGraph == nullptr) {
    return;
  }
  QPen pen(ToQColor(FColor));
  pen.setWidth(FPenWidth);
  FGraph->setPen(pen);
  FGraph->setScatterStyle(
      FPointerVisible ? QCPScatterStyle(QCPScatterStyle::ssCircle, pen.color(), pen.color(), FPointerSize)
                      : QCPScatterStyle(QCPScatterStyle::ssNone));
  FGraph->setName(QString::fromStdString(FTitle));
  FGraph->setVisible(FActive);
  // Only active series appear in the legend.
  if (FActive)
    FGraph->addToLegend();
  else
    FGraph->removeFromLegend();
}

// Empties the stored points only; the graph shows the old ones until RefreshSeries.
void TLineSeries::Clear() {
  FX.clear();
  FY.clear();
}

int TLineSeries::AddXY(double x, double y) {
  FX.push_back(x);
  FY.push_back(y);
  return Count() - 1;
}

double TLineSeries::MinXValue() const { return FX.empty() ? 0 : *std::min_element(FX.begin(), FX.end()); }
double TLineSeries::MaxXValue() const { return FX.empty() ? 0 : *std::max_element(FX.begin(), FX.end()); }
double TLineSeries::MinYValue() const { return FY.empty() ? 0 : *std::min_element(FY.begin(), FY.end()); }
double TLineSeries::MaxYValue() const { return FY.empty() ? 0 : *std::max_element(FY.begin(), FY.end()); }

// The graph gets copies, so a later change to the vectors needs another call. Nothing is redrawn
// here; Repaint does that.
void TLineSeries::RefreshSeries() {
  if (FGraph == nullptr) {
    return;
  }
  FGraph->setData(QVector<double>(FX.begin(), FX.end()), QVector<double>(FY.begin(), FY.end()));
}

void TLineSeries::Repaint() {
  // Queued: many series changing at once redraw the chart once.
  if (FChart != nullptr) {
    FChart->replot(QCustomPlot::rpQueuedReplot);
  }
}

void TLineSeries::SetActive(bool active) {
  if (active == FActive) {
    return;
  }
  FActive = active;
  ApplyLook();
  Repaint();
}

void TLineSeries::SetSeriesColor(TColor c) {
  FColor = c;
  ApplyLook();
  Repaint();
}

void TLineSeries::SetLinePenWidth(int width) {
  FPenWidth = width;
  ApplyLook();
  Repaint();
}

void TLineSeries::SetPointerVisible(bool visible) {
  FPointerVisible = visible;
  ApplyLook();
  Repaint();
}

void TLineSeries::SetPointerSize(int size) {
  FPointerSize = std::max(size, 1);
  ApplyLook();
  Repaint();
}

// Asks for no repaint, so the legend shows the new title at the next one.
void TLineSeries::SetTitle(const std::string& title) {
  FTitle = title;
  ApplyLook();
}

int TLineSeries::Clicked(int x, int y) const {
  if (FGraph == nullptr || !FActive || FChart == nullptr) {
    return -1;
  }
  QVariant details;
  // The distance is measured to the drawn line as well as to the points, so a pixel between two
  // points can still find the nearer one.
  const double distance = FGraph->selectTest(QPointF(x, y), false, &details);
  if (distance < 0 || distance > FChart->selectionTolerance()) {
    return -1;
  }
  const QCPDataSelection selection = details.value<QCPDataSelection>();
  if (selection.isEmpty()) {
    return -1;
  }
  // The graph keeps its points sorted by x: find the stored point it means.
  const auto it = FGraph->data()->at(selection.dataRange().begin());
  // With stored x values 3, 1, 2 the graph holds 1, 2, 3, so its first point is index 1 here.
  // Exact comparison works because the graph holds copies of these numbers. Of equal points the
  // first is returned, and a point changed since RefreshSeries may give -1.
  for (int i = 0; i < Count(); ++i) {
    if (FX[static_cast<std::size_t>(i)] == it->key && FY[static_cast<std::size_t>(i)] == it->value) {
      return i;
    }
  }
  return -1;
}

}  // namespace nv
