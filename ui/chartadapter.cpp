#include "ui/chartadapter.h"

#include <algorithm>
#include <memory>

#include "syslib/numtext.h"

namespace nv {

namespace {

QString PatternLabel(const std::string& pattern, double tick) {
  return QString::fromStdString(FormatFloat(pattern, tick));
}

// Tick labels by FormatFloat pattern on a linear axis.
class TPatternTicker : public QCPAxisTicker {
 public:
  explicit TPatternTicker(std::string pattern) : FPattern(std::move(pattern)) {}

 protected:
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    return PatternLabel(FPattern, tick);
  }

 private:
  std::string FPattern;
};

// The same on a logarithmic axis.
class TPatternLogTicker : public QCPAxisTickerLog {
 public:
  explicit TPatternLogTicker(std::string pattern) : FPattern(std::move(pattern)) {}

 protected:
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    return PatternLabel(FPattern, tick);
  }

 private:
  std::string FPattern;
};

}  // namespace

QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) |
         (static_cast<TColor>(c.blue()) << 16);
}

TChart::TChart(QWidget* parent) : QCustomPlot(parent) {
  setSelectionRectMode(QCP::srmZoom);
  connect(this, &QCustomPlot::plottableDoubleClick, this,
          [this](QCPAbstractPlottable* p, int, QMouseEvent*) { SeriesDoubleClicked(p); });
  ApplyTicker(xAxis, false, FXPattern);
  ApplyTicker(yAxis, false, FYPattern);
}

TChart::~TChart() {
  while (!FSeries.empty()) {
    FSeries.back()->SetParentChart(nullptr);
  }
}

void TChart::SetBackColor(TColor c) {
  setBackground(ToQColor(c));
  replot();
}

void TChart::ApplyTicker(QCPAxis* axis, bool log, const std::string& pattern) {
  axis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  if (log) {
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new TPatternLogTicker(pattern)));
  } else {
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new TPatternTicker(pattern)));
  }
}

void TChart::SetLogarithmicX(bool on) {
  ApplyTicker(xAxis, on, FXPattern);
  replot();
}

void TChart::SetLogarithmicY(bool on) {
  ApplyTicker(yAxis, on, FYPattern);
  replot();
}

bool TChart::GetLogarithmicX() const { return xAxis->scaleType() == QCPAxis::stLogarithmic; }

bool TChart::GetLogarithmicY() const { return yAxis->scaleType() == QCPAxis::stLogarithmic; }

void TChart::SetXLabelFormat(const std::string& pattern) {
  FXPattern = pattern;
  ApplyTicker(xAxis, GetLogarithmicX(), FXPattern);
  replot();
}

void TChart::SetYLabelFormat(const std::string& pattern) {
  FYPattern = pattern;
  ApplyTicker(yAxis, GetLogarithmicY(), FYPattern);
  replot();
}

void TChart::UndoZoom() {
  rescaleAxes(true);
  FZoomed = false;
  replot();
}

void TChart::ZoomRect(const QRect& rect) {
  const QRect r = rect.normalized();
  if (r.width() < 2 || r.height() < 2) {
    return;
  }
  axisRect()->zoom(QRectF(r));
  FZoomed = true;
  replot();
}

void TChart::mousePressEvent(QMouseEvent* e) {
  FPressPos = e->pos();
  QCustomPlot::mousePressEvent(e);
}

void TChart::mouseMoveEvent(QMouseEvent* e) {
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
  QCustomPlot::mouseMoveEvent(e);
}

void TChart::processRectZoom(QRect rect, QMouseEvent* event) {
  // A rectangle dragged towards the top left undoes the zoom.
  if (event != nullptr && (event->pos().x() < FPressPos.x() || event->pos().y() < FPressPos.y())) {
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

TLineSeries::TLineSeries() = default;

TLineSeries::~TLineSeries() { SetParentChart(nullptr); }

void TLineSeries::SetParentChart(TChart* chart) {
  if (chart == FChart) {
    return;
  }
  if (FChart != nullptr) {
    FChart->FSeries.erase(std::find(FChart->FSeries.begin(), FChart->FSeries.end(), this));
    FChart->removeGraph(FGraph);
    FChart->replot();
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

void TLineSeries::ApplyLook() {
  if (FGraph == nullptr) {
    return;
  }
  QPen pen(ToQColor(FColor));
  pen.setWidth(FPenWidth);
  FGraph->setPen(pen);
  FGraph->setName(QString::fromStdString(FTitle));
  FGraph->setVisible(FActive);
}

void TLineSeries::Clear() {
  FX.clear();
  FY.clear();
}

int TLineSeries::AddXY(double x, double y) {
  FX.push_back(x);
  FY.push_back(y);
  return Count() - 1;
}

void TLineSeries::RefreshSeries() {
  if (FGraph == nullptr) {
    return;
  }
  FGraph->setData(QVector<double>(FX.begin(), FX.end()), QVector<double>(FY.begin(), FY.end()));
}

void TLineSeries::Repaint() {
  if (FChart != nullptr) {
    FChart->replot();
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

void TLineSeries::SetTitle(const std::string& title) {
  FTitle = title;
  ApplyLook();
}

int TLineSeries::Clicked(int x, int y) const {
  if (FGraph == nullptr || !FActive || FChart == nullptr) {
    return -1;
  }
  QVariant details;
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
  for (int i = 0; i < Count(); ++i) {
    if (FX[static_cast<std::size_t>(i)] == it->key && FY[static_cast<std::size_t>(i)] == it->value) {
      return i;
    }
  }
  return -1;
}

}  // namespace nv
