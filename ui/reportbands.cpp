#include "ui/reportbands.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/dataset.h"

namespace nv {

// ---- bands

TReportBand::TReportBand(TBandKind kind, const QString& name, double height)
    : Kind(kind), Name(name), Height(height) {}

TReportItem* TReportBand::Add(std::unique_ptr<TReportItem> item) {
  Items.push_back(std::move(item));
  return Items.back().get();
}

namespace {

std::unique_ptr<TReportItem> MakeItem(TReportItemKind kind, const QString& text, double left, double top,
                                      double width, double height) {
  auto item = std::make_unique<TReportItem>();
  item->Kind = kind;
  item->Text = text;
  item->Left = left;
  item->Top = top;
  item->Width = width;
  item->Height = height;
  return item;
}

}  // namespace

TReportItem* TReportBand::AddLabel(const QString& text, double left, double top, double width,
                                   double height) {
  return Add(MakeItem(TReportItemKind::Label, text, left, top, width, height));
}

TReportItem* TReportBand::AddDataText(TDataSet* dataSet, const QString& field, double left, double top,
                                      double width, double height) {
  TReportItem* item = Add(MakeItem(TReportItemKind::DataText, QString(), left, top, width, height));
  item->DataSet = dataSet;
  item->Field = field;
  item->Name = field;
  return item;
}

TReportItem* TReportBand::AddRule(double left, double top, double width, double thickness) {
  return Add(MakeItem(TReportItemKind::Rule, QString(), left, top, width, thickness));
}

TReportItem* TReportBand::AddRichText(const QString& text, double left, double top, double width,
                                      double height) {
  return Add(MakeItem(TReportItemKind::RichText, text, left, top, width, height));
}

TReportItem* TReportBand::AddPicture(std::function<QImage(const QSize&)> picture, double left, double top,
                                     double width, double height) {
  TReportItem* item = Add(MakeItem(TReportItemKind::Picture, QString(), left, top, width, height));
  item->OnPicture = std::move(picture);
  return item;
}

TReportItem* TReportBand::AddChart(QCustomPlot* chart, double left, double top, double width, double height) {
  TReportItem* item = AddPicture({}, left, top, width, height);
  item->OnPicture = [chart, item](const QSize& pixels) {
    if (pixels.width() < 2 || pixels.height() < 2 || item->Width <= 0) return QImage();
    const double scale = pixels.width() / (item->Width * 96 / 25.4);
    const int width = static_cast<int>(std::lround(pixels.width() / scale));
    const int height = static_cast<int>(std::lround(pixels.height() / scale));
    // Tick labels are chosen against the plot area of the previous layout, so
    // the first pass lays the chart out at the printed size and the second
    // draws it with labels thinned for that size.
    chart->toPixmap(width, height, 1.0);
    return chart->toPixmap(width, height, scale).toImage();
  };
  return item;
}

TReportItem* TReportBand::AddPrintDate(const QString& prefix, double left, double top, double width,
                                       double height) {
  return Add(MakeItem(TReportItemKind::PrintDate, prefix, left, top, width, height));
}

TReportItem* TReportBand::AddPageNumber(const QString& prefix, double left, double top, double width,
                                        double height) {
  TReportItem* item = Add(MakeItem(TReportItemKind::PageNumber, prefix, left, top, width, height));
  item->Alignment = Qt::AlignRight | Qt::AlignVCenter;
  return item;
}

TReportBand* TReportBand::AddSubDetail(const QString& name, double height, TDataSet* dataSet) {
  SubDetails.push_back(std::make_unique<TReportBand>(TBandKind::SubDetail, name, height));
  SubDetails.back()->DataSet = dataSet;
  return SubDetails.back().get();
}

TReportBand* TReportBand::AddGroupHeader(const QString& name, double height) {
  GroupHeader = std::make_unique<TReportBand>(TBandKind::GroupHeader, name, height);
  return GroupHeader.get();
}

TReportBand* TReportBand::AddGroupFooter(const QString& name, double height) {
  GroupFooter = std::make_unique<TReportBand>(TBandKind::GroupFooter, name, height);
  return GroupFooter.get();
}

TReportBand* TReportBand::AddChild(const QString& name, double height) {
  ChildBand = std::make_unique<TReportBand>(TBandKind::Child, name, height);
  return ChildBand.get();
}

TReportItem* TReportBand::Item(const QString& name) const {
  for (const auto& item : Items)
    if (item->Name == name) return item.get();
  return nullptr;
}

// ---- page targets

namespace {

// Where the pages of one layout go: a painter per page, or none for a layout
// that only measures.
class TPageTarget {
 public:
  virtual ~TPageTarget() = default;
  virtual double Dpi() const = 0;
  // Starts the next page and returns its painter (nullptr: nothing is drawn).
  virtual QPainter* NewPage() = 0;
  // After the last page; false when the output failed.
  virtual bool Finish() { return true; }
};

class TMeasureTarget : public TPageTarget {
 public:
  explicit TMeasureTarget(double dpi = 96) : dpi_(dpi) {}
  double Dpi() const override { return dpi_; }
  QPainter* NewPage() override { return nullptr; }

 private:
  double dpi_;
};

// A paged paint device: a PDF writer or a printer.
class TPagedTarget : public TPageTarget {
 public:
  explicit TPagedTarget(QPagedPaintDevice* device, double dpi) : device_(device), dpi_(dpi) {}
  double Dpi() const override { return dpi_; }
  QPainter* NewPage() override {
    if (failed_) return nullptr;
    if (!painter_.isActive()) {
      if (!painter_.begin(device_)) {
        failed_ = true;
        return nullptr;
      }
    } else if (!device_->newPage()) {
      failed_ = true;
    }
    painter_.setRenderHint(QPainter::Antialiasing);
    return &painter_;
  }
  bool Finish() override {
    const bool ended = !painter_.isActive() || painter_.end();
    return ended && !failed_;
  }

 private:
  QPagedPaintDevice* device_;
  double dpi_;
  QPainter painter_;
  bool failed_ = false;
};

class TImageTarget : public TPageTarget {
 public:
  TImageTarget(double dpi, double widthMm, double lengthMm) : dpi_(dpi) {
    size_ = QSize(static_cast<int>(std::lround(widthMm * dpi / 25.4)),
                  static_cast<int>(std::lround(lengthMm * dpi / 25.4)));
  }
  double Dpi() const override { return dpi_; }
  QPainter* NewPage() override {
    EndPage();
    QImage image(size_, QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpi_ / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dpi_ / 0.0254)));
    image.fill(Qt::white);
    Images.push_back(std::move(image));
    painter_.begin(&Images.back());
    painter_.setRenderHint(QPainter::Antialiasing);
    return &painter_;
  }
  bool Finish() override {
    EndPage();
    return true;
  }
  std::vector<QImage> Images;

 private:
  void EndPage() {
    if (painter_.isActive()) painter_.end();
  }
  double dpi_;
  QSize size_;
  QPainter painter_;
};

// Every cursor of a band tree, masters before their details.
void CollectCursors(const TReportBand* band, std::vector<TDataSet*>& out) {
  if (band == nullptr) return;
  if (band->DataSet != nullptr && std::find(out.begin(), out.end(), band->DataSet) == out.end())
    out.push_back(band->DataSet);
  for (const auto& sub : band->SubDetails) CollectCursors(sub.get(), out);
}

// Holds the cursors still while the report walks them and puts each back on
// its row afterwards, also when a handler's exception ends the report.
class TCursorGuard {
 public:
  explicit TCursorGuard(std::vector<TDataSet*> cursors) : cursors_(std::move(cursors)) {
    for (TDataSet* d : cursors_) {
      marks_.push_back(d->Active() ? d->GetBookmark() : TBookmark());
      d->DisableControls();
    }
  }
  ~TCursorGuard() {
    for (std::size_t i = 0; i < cursors_.size(); ++i) {
      TDataSet* d = cursors_[i];
      try {
        d->EnableControls();
        if (!d->Active()) continue;
        // A detail reads its master's restored row again before it goes back.
        if (d->MasterSource() != nullptr) d->Refresh();
        if (marks_[i].IsValid() && d->BookmarkValid(marks_[i])) d->GotoBookmark(marks_[i]);
      } catch (...) {
        // Putting a cursor back must not hide the report's own outcome.
      }
    }
  }

 private:
  std::vector<TDataSet*> cursors_;
  std::vector<TBookmark> marks_;
};

// What the texts of a column need, in millimetres: the widest line, the
// widest word of a text that may wrap (else its line), and the widest text
// that may not wrap.
struct TColumnNeed {
  double natural = 0, least = 0, rigid = 0;
};

// The widths of columns within room (millimetres).
std::vector<double> ColumnWidths(const std::vector<TColumnNeed>& needs, double room) {
  const std::size_t n = needs.size();
  double natural = 0, least = 0, rigid = 0;
  for (const TColumnNeed& c : needs) {
    natural += c.natural;
    least += c.least;
    rigid += c.rigid;
  }
  std::vector<double> widths(n, 0.0);
  if (natural <= room) {
    // Everything fits: the room left over goes where the texts are.
    for (std::size_t i = 0; i < n; ++i)
      widths[i] = natural > 0 ? needs[i].natural * room / natural : room / static_cast<double>(n);
  } else if (least <= room) {
    // Wrapping columns give up room in proportion to what they can give.
    for (std::size_t i = 0; i < n; ++i)
      widths[i] = needs[i].least + (needs[i].natural - needs[i].least) * (room - least) / (natural - least);
  } else if (rigid <= room) {
    // Not every word fits: the widest columns narrow to a common width, down to
    // what must stay on one line; only their longest words break.
    const auto total = [&](double cap) {
      double sum = 0;
      for (const TColumnNeed& c : needs) sum += std::max(c.rigid, std::min(c.least, cap));
      return sum;
    };
    double low = 0, high = 0;
    for (const TColumnNeed& c : needs) high = std::max(high, c.least);
    for (int step = 0; step < 60; ++step) {
      const double cap = (low + high) / 2;
      (total(cap) > room ? high : low) = cap;
    }
    for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(needs[i].rigid, std::min(needs[i].least, low));
  } else {
    // Not even the texts that may not wrap fit: every column shrinks and its
    // texts break anywhere; a column of wrapping texts keeps a share too.
    std::vector<double> weights(n);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      weights[i] = std::max(needs[i].rigid, std::min(needs[i].least, room / static_cast<double>(n)));
      sum += weights[i];
    }
    for (std::size_t i = 0; i < n; ++i)
      widths[i] = sum > 0 ? weights[i] * room / sum : room / static_cast<double>(n);
  }
  return widths;
}

// The significant digits a number written as text shows (0 when it is none).
int SignificantDigits(const QString& text) {
  QString mantissa = text.section(QRegularExpression(QStringLiteral("[eE]")), 0, 0);
  mantissa.remove(QLatin1Char('-')).remove(QLatin1Char('+')).remove(QLatin1Char('.'));
  while (mantissa.startsWith(QLatin1Char('0'))) mantissa.remove(0, 1);
  return static_cast<int>(mantissa.size());
}

}  // namespace

QString ReportNumberText(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return text;
  if (SignificantDigits(t) > 6) return QLocale().toString(v, 'g', 6);
  return QString(t).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

namespace {

// The display text of a field in a report: a floating-point field without a
// display format or precision of its own shows six significant digits.
QString ReportText(const TField& f) {
  const QVariant v = f.Value();
  if (v.isNull()) return QString();
  const bool floating = f.DataType() == TFieldType::Float || v.typeId() == QMetaType::Double;
  if (floating && f.DisplayFormat().isEmpty() && f.Precision() == 0) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok) return QLocale().toString(d, 'g', 6);
  }
  return f.DisplayText();
}

// How one text item is laid out: its text and font, the drawing flags and the
// height (millimetres) the text needs at the item's width.
struct TTextPlan {
  QString text;
  QFont font;
  int flags = 0;
  double height = 0;
};

}  // namespace

// ---- the layout of one output

class TReport::TRun {
 public:
  // measureColumns: a pass that only measures what the tables' columns print.
  TRun(TReport& report, TPageTarget& target, bool measureColumns = false)
      : r_(report),
        target_(target),
        px_(target.Dpi() / 25.4),
        date_(QDate::currentDate()),
        measuring_(measureColumns) {
    measure_.setDotsPerMeterX(static_cast<int>(std::lround(target.Dpi() / 0.0254)));
    measure_.setDotsPerMeterY(static_cast<int>(std::lround(target.Dpi() / 0.0254)));
  }

  int Run() {
    if (!measuring_ && !r_.tables_.empty()) {
      // Column widths depend on every text of the report: a first pass at the
      // same resolution measures them.
      TMeasureTarget probe(target_.Dpi());
      TRun first(r_, probe, true);
      {
        struct TMeasuringFlag {
          bool& flag;
          explicit TMeasuringFlag(bool& f) : flag(f) { flag = true; }
          ~TMeasuringFlag() { flag = false; }
        } measuring(r_.measuring_);
        first.Run();
      }
      SizeColumns(first.measured_);
    }
    r_.printed_.clear();
    r_.page_count_ = 0;
    if (r_.BeforePrint) r_.BeforePrint(r_);
    std::vector<TDataSet*> cursors;
    CollectCursors(r_.detail_.get(), cursors);
    TCursorGuard guard(cursors);
    TReportBand* detail = r_.detail_.get();
    if (detail != nullptr && detail->DataSet != nullptr && detail->DataSet->Active())
      detail->DataSet->First();
    const bool empty = detail == nullptr || (detail->DataSet != nullptr && detail->DataSet->IsEmpty());
    if (r_.NotPrintedWhenEmpty && empty) return 0;
    // Bands could never be placed on a page without room below the header.
    const TReportBand* header = r_.page_header_.get();
    const double headerHeight = header != nullptr && header->Enabled ? header->Height : 0.0;
    if (BodyBottom() - BodyTop() - headerHeight < 1 || r_.PageWidth - r_.LeftMargin - r_.RightMargin < 1)
      throw EReportError(
          "The page leaves no room for the report's bands: enlarge the page or reduce its "
          "margins, header or footer");
    StartPage();
    if (r_.title_) PrintBand(*r_.title_, -1);
    if (detail != nullptr) PrintRows(*detail);
    if (r_.summary_) PrintBand(*r_.summary_, -1);
    EndPage(true);
    return page_;
  }

 private:
  double FooterHeight() const {
    const TReportBand* f = r_.page_footer_.get();
    return f != nullptr && f->Enabled ? f->Height : 0.0;
  }
  double BodyTop() const { return r_.TopMargin; }
  double BodyBottom() const { return r_.PageLength - r_.BottomMargin - FooterHeight(); }

  void StartPage() {
    ++page_;
    painter_ = target_.NewPage();
    y_ = BodyTop();
    if (r_.page_header_ && (page_ > 1 || r_.PageHeaderOnFirstPage)) PrintBand(*r_.page_header_, -1);
    // The titles of the tables whose rows go on here. A page too short for
    // them gets none rather than an endless run of pages.
    const std::vector<TReportBand*> repeated = repeating_;
    repeating_.clear();
    for (TReportBand* header : repeated) {
      if (!header->Enabled) continue;
      const TBandPlan plan = Plan(*header);
      if (plan.height > BodyBottom() - y_) break;
      Draw(*header, plan, -1, y_, 0, plan.height);
      y_ += plan.height;
    }
    repeating_ = repeated;
  }

  void EndPage(bool last) {
    TReportBand* footer = r_.page_footer_.get();
    if (footer != nullptr && footer->Enabled && (!last || r_.PageFooterOnLastPage)) {
      bool print = true;
      if (footer->BeforePrint) footer->BeforePrint(*footer, print);
      if (print && footer->Enabled)
        Draw(*footer, Plan(*footer), -1, r_.PageLength - r_.BottomMargin - footer->Height, 0, footer->Height);
    }
  }

  void NewPage() {
    EndPage(false);
    StartPage();
  }

  // Where each item of a band lies (millimetres from the band's top left) and
  // how high the band is, once its growing texts have their heights: a text
  // that grows pushes down everything that lies wholly below its top edge.
  struct TBandPlan {
    std::vector<QRectF> boxes;
    std::vector<TTextPlan> texts;
    double height = 0;
  };

  TBandPlan Plan(const TReportBand& band) {
    TBandPlan plan;
    const std::size_t n = band.Items.size();
    plan.boxes.resize(n);
    plan.texts.resize(n);
    std::vector<double> grow(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const TReportItem& item = *band.Items[i];
      plan.boxes[i] = BaseBox(item);
      if (!item.Enabled) continue;
      double need = item.Height;
      if (item.Kind == TReportItemKind::RichText) {
        if (item.AutoStretch) {
          QTextDocument doc;
          SetUp(doc, item, plan.boxes[i].width());
          need = doc.size().height() / px_;
        }
      } else if (IsText(item)) {
        plan.texts[i] = PlanText(item, plan.boxes[i].width());
        need = plan.texts[i].height;
      }
      grow[i] = std::max(0.0, need - item.Height);
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return band.Items[a]->Top < band.Items[b]->Top; });
    std::vector<double> shift(n, 0.0);
    double bottomShift = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = order[k];
      for (std::size_t l = 0; l < k; ++l) {
        const std::size_t j = order[l];
        if (!band.Items[j]->Enabled) continue;
        if (band.Items[j]->Top + band.Items[j]->Height <= band.Items[i]->Top + 1e-6)
          shift[i] = std::max(shift[i], shift[j] + grow[j]);
      }
      if (band.Items[i]->Enabled) bottomShift = std::max(bottomShift, shift[i] + grow[i]);
    }
    plan.height = band.Height + bottomShift;
    for (std::size_t i = 0; i < n; ++i) {
      plan.boxes[i].translate(0, shift[i]);
      plan.boxes[i].setHeight(plan.boxes[i].height() + grow[i]);
      if (band.Items[i]->Enabled) plan.height = std::max(plan.height, plan.boxes[i].bottom());
    }
    return plan;
  }

  static bool IsText(const TReportItem& item) {
    return item.Kind == TReportItemKind::Label || item.Kind == TReportItemKind::DataText ||
           item.Kind == TReportItemKind::PrintDate || item.Kind == TReportItemKind::PageNumber;
  }

  // The item's box before any text grows: its own, or its columns'.
  QRectF BaseBox(const TReportItem& item) const {
    const TReportTable* t = item.Table;
    if (t == nullptr || measuring_ || t->Widths.empty())
      return {item.Left, item.Top, item.Width, item.Height};
    const int first = std::clamp(item.Column, 0, t->ColumnCount() - 1);
    const int last = std::clamp(item.Column + std::max(item.Span, 1) - 1, first, t->ColumnCount() - 1);
    const double left = t->Left + t->Lefts[static_cast<std::size_t>(first)];
    const double right =
        t->Left + t->Lefts[static_cast<std::size_t>(last)] + t->Widths[static_cast<std::size_t>(last)];
    return {left, item.Top, right - left, item.Height};
  }

  const QFontMetricsF& Metrics(const QFont& font) {
    const QString key = font.key();
    auto it = metrics_.find(key);
    if (it == metrics_.end()) it = metrics_.emplace(key, QFontMetricsF(font, &measure_)).first;
    return it->second;
  }

  // The widest line of a text and its widest word, in pixels.
  std::pair<double, double> LineAndWordWidths(const QFontMetricsF& fm, const QString& text) {
    double line = 0, word = 0;
    for (const QString& l : text.split(QLatin1Char('\n'))) {
      line = std::max(line, fm.horizontalAdvance(l));
      for (const QString& w : l.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fm.horizontalAdvance(w));
    }
    return {line, word};
  }

  TTextPlan PlanText(const TReportItem& item, double widthMm) {
    TTextPlan t;
    t.text = TextOf(item);
    t.font = Font(item, t.text);
    t.flags = static_cast<int>(item.Alignment);
    t.height = item.Height;
    const bool wraps = item.WordWrap || item.Table != nullptr;
    if (t.text.isEmpty()) return t;
    // A text taller than its item (more lines, or a line higher than the item)
    // makes the item grow.
    const QFontMetricsF& fm = Metrics(t.font);
    const double width = widthMm * px_;
    if (wraps) {
      const auto [line, word] = LineAndWordWidths(fm, t.text);
      // A hundredth of a millimetre of slack: a text measured to fit is not wrapped.
      if (line > width + 0.01 * px_)
        t.flags |= word > width + 0.01 * px_ ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
    }
    const double need = fm.boundingRect(QRectF(0, 0, width, 1e7), t.flags, t.text).height() / px_;
    if (need > item.Height) {
      t.flags = (t.flags & ~static_cast<int>(Qt::AlignVertical_Mask)) | Qt::AlignTop;
      t.height = need;
    }
    return t;
  }

  // Records what the table items of a band print: each column's widest line
  // and, for texts that may wrap, its widest word; others count whole.
  void MeasureColumns(const TReportBand& band) {
    for (const auto& item : band.Items) {
      if (!item->Enabled || item->Table == nullptr || !IsText(*item)) continue;
      const QString text = TextOf(*item);
      if (text.isEmpty()) continue;
      const auto [line, word] = LineAndWordWidths(Metrics(Font(*item, text)), text);
      auto& columns = measured_[item->Table];
      columns.resize(static_cast<std::size_t>(item->Table->ColumnCount()));
      // A text over several columns asks its room of the last one.
      const int last =
          std::clamp(item->Column + std::max(item->Span, 1) - 1, 0, item->Table->ColumnCount() - 1);
      TColumnNeed& need = columns[static_cast<std::size_t>(last)];
      need.natural = std::max(need.natural, line / px_);
      need.least = std::max(need.least, (item->WordWrap ? word : line) / px_);
      if (!item->WordWrap) need.rigid = std::max(need.rigid, line / px_);
    }
  }

  void SizeColumns(const std::map<const TReportTable*, std::vector<TColumnNeed>>& measured) {
    const double printable = r_.PageWidth - r_.LeftMargin - r_.RightMargin;
    for (const auto& table : r_.tables_) {
      TReportTable& t = *table;
      const std::size_t n = static_cast<std::size_t>(t.ColumnCount());
      std::vector<TColumnNeed> needs(n);
      if (auto it = measured.find(&t); it != measured.end())
        for (std::size_t i = 0; i < n && i < it->second.size(); ++i) {
          // Font metrics differ a little between resolutions: a small margin keeps a text on its line.
          const auto padded = [](double w) { return w > 0 ? w + 0.2 : 0.0; };
          needs[i] = {padded(it->second[i].natural), padded(it->second[i].least),
                      padded(it->second[i].rigid)};
        }
      const double width = t.Width > 0 ? t.Width : printable - t.Left;
      t.Widths = ColumnWidths(needs, std::max(0.0, width - t.Gap * static_cast<double>(n - 1)));
      double left = 0;
      for (std::size_t i = 0; i < n; ++i) {
        t.Lefts[i] = left;
        left += t.Widths[i] + t.Gap;
      }
    }
  }

  void SetUp(QTextDocument& doc, const TReportItem& item, double widthMm) {
    doc.documentLayout()->setPaintDevice(&measure_);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(Font(item, item.Text));
    if (Qt::mightBeRichText(item.Text))
      doc.setHtml(item.Text);
    else
      doc.setPlainText(item.Text);
    doc.setTextWidth(widthMm * px_);
  }

  QFont Font(const TReportItem& item, const QString& text) const {
    return r_.ResolveFont(item.FontFamily.isEmpty() ? r_.FontFamily : item.FontFamily,
                          item.FontSize > 0 ? item.FontSize : r_.FontSize, item.Bold, item.Underline, text);
  }

  QString TextOf(const TReportItem& item) const {
    switch (item.Kind) {
      case TReportItemKind::DataText: {
        TDataSet* d = item.DataSet;
        if (d == nullptr || !d->Active() || d->IsEmpty()) return QString();
        const TField* f = d->FindField(item.Field);
        if (f == nullptr) return QString();
        // A number kept as text is read in its stored form, with its point.
        return item.NumberText ? ReportNumberText(f->AsString()) : ReportText(*f);
      }
      case TReportItemKind::PrintDate:
        return item.Text + QLocale().toString(date_, QLocale::ShortFormat);
      case TReportItemKind::PageNumber:
        return item.Text + QString::number(page_);
      default:
        return item.NumberText ? ReportNumberText(item.Text) : item.Text;
    }
  }

  // keep: the height of what must follow the band on its page (a group
  // header's first row), so that a header never ends a page alone.
  void PrintBand(TReportBand& band, int row, double keep = 0) {
    if (!band.Enabled) return;
    bool print = true;
    if (band.BeforePrint) band.BeforePrint(band, print);
    if (band.Enabled && print && measuring_) MeasureColumns(band);
    if (band.Enabled && print) {
      const TBandPlan plan = Plan(band);
      const double h = plan.height;
      if (h + keep > BodyBottom() - BodyTop()) keep = 0;
      // A band is never split while it fits on a page of its own.
      if (h + keep > BodyBottom() - y_ && y_ > BodyTop()) NewPage();
      // A band taller than what is left of an empty page is cut at the page end
      // and goes on at the top of the next.
      double done = 0;
      while (true) {
        const double slice = std::min(h - done, std::max(BodyBottom() - y_, 0.0));
        Draw(band, plan, row, y_, done, slice);
        y_ += slice;
        done += slice;
        if (done >= h - 1e-9) break;
        NewPage();
      }
    }
    if (band.ChildBand) PrintBand(*band.ChildBand, -1);
  }

  // One pass over a detail's or sub-detail's rows with its group bands and
  // nested sub-details.
  void PrintRows(TReportBand& band) {
    if (!band.Enabled) return;
    TDataSet* d = band.DataSet;
    if (d != nullptr) {
      if (!d->Active()) return;
      if (d->MasterSource() != nullptr) d->Refresh();
      d->First();
    }
    bool have = d != nullptr ? !d->IsEmpty() : (band.NeedData && band.NeedData());
    if (!have && !band.PrintIfEmpty) return;
    if (band.GroupHeader) PrintBand(*band.GroupHeader, -1, band.Height);
    const bool repeat = band.GroupHeader && band.GroupHeader->RepeatOnNewPage && band.GroupHeader->Enabled;
    if (repeat) repeating_.push_back(band.GroupHeader.get());
    if (!have) {
      PrintBand(band, 0);
    } else {
      for (int row = 0; have; ++row) {
        PrintBand(band, row);
        for (const auto& sub : band.SubDetails) PrintRows(*sub);
        if (d != nullptr) {
          d->Next();
          have = !d->Eof();
        } else {
          have = band.NeedData();
        }
      }
    }
    if (repeat) repeating_.pop_back();
    if (band.GroupFooter) PrintBand(*band.GroupFooter, -1);
  }

  // Draws the part [from, from + height) of a band at top on the current page
  // and records it.
  void Draw(const TReportBand& band, const TBandPlan& plan, int row, double top, double from, double height) {
    TPrintedBand record{band.Name, row, page_, top, height, {}, {}, {}};
    QPainter* p = painter_;
    if (p != nullptr) {
      p->save();
      p->setClipRect(QRectF(0, top * px_, r_.PageWidth * px_, height * px_));
    }
    const double x0 = r_.LeftMargin;
    const double y0 = top - from;
    // Items wholly outside this part of the band are drawn with the part they lie in.
    const bool lastPart = from + height >= plan.height - 1e-9;
    const auto toPage = [this](const QRectF& pixels) {
      return QRectF(pixels.x() / px_, pixels.y() / px_, pixels.width() / px_, pixels.height() / px_);
    };
    for (std::size_t i = 0; i < band.Items.size(); ++i) {
      const TReportItem* item = band.Items[i].get();
      if (!item->Enabled) continue;
      const QRectF& at = plan.boxes[i];
      if (at.bottom() <= from || (at.top() >= from + height && !lastPart)) continue;
      const QRectF box((x0 + at.left()) * px_, (y0 + at.top()) * px_, at.width() * px_, at.height() * px_);
      switch (item->Kind) {
        case TReportItemKind::Rule:
          if (p != nullptr) p->fillRect(box, item->Color);
          break;
        case TReportItemKind::Picture:
          // A layout that only measures draws no picture.
          if (item->OnPicture && !measuring_) {
            const QImage image = item->OnPicture(box.size().toSize());
            if (p != nullptr && !image.isNull()) p->drawImage(box, image);
          }
          break;
        case TReportItemKind::RichText: {
          QTextDocument doc;
          SetUp(doc, *item, at.width());
          const QString text = doc.toPlainText();
          record.Texts << text;
          record.Fonts << doc.defaultFont().family();
          const double shown = item->AutoStretch ? doc.size().height() : box.height();
          record.Boxes.push_back(
              text.isEmpty() ? QRectF()
                             : toPage(QRectF(box.topLeft(), QSizeF(doc.idealWidth(), doc.size().height()))));
          if (p != nullptr) {
            p->save();
            p->translate(box.topLeft());
            // Output devices differ from the measuring one only in resolution.
            doc.documentLayout()->setPaintDevice(p->device());
            doc.drawContents(p, QRectF(0, 0, box.width(), shown));
            p->restore();
          }
          break;
        }
        default: {
          const TTextPlan& text = plan.texts[i];
          record.Texts << text.text;
          record.Fonts << text.font.family();
          record.Boxes.push_back(text.text.isEmpty()
                                     ? QRectF()
                                     : toPage(Metrics(text.font).boundingRect(box, text.flags, text.text)));
          if (p != nullptr) {
            p->setFont(text.font);
            p->setPen(item->Color);
            p->drawText(box, text.flags, text.text);
          }
        }
      }
    }
    if (p != nullptr) p->restore();
    r_.printed_.push_back(std::move(record));
  }

  TReport& r_;
  TPageTarget& target_;
  double px_;  // pixels per millimetre
  QDate date_;
  QImage measure_{1, 1, QImage::Format_RGB32};
  QPainter* painter_ = nullptr;
  int page_ = 0;
  // The group headers whose rows are being printed and that repeat on a new page, outermost first.
  std::vector<TReportBand*> repeating_;
  double y_ = 0;
  bool measuring_ = false;
  // Per table, per column: what its texts need.
  std::map<const TReportTable*, std::vector<TColumnNeed>> measured_;
  std::map<QString, QFontMetricsF> metrics_;
};

// ---- tables

// Widths stays empty until a layout sizes the columns.
TReportTable::TReportTable(int columns, double left, double width)
    : Left(left), Width(width), Lefts(static_cast<std::size_t>(std::max(columns, 1)), 0.0) {}

// ---- report

TReport::TReport() = default;
TReport::~TReport() = default;

TReportBand* TReport::SetTitle(const QString& name, double height) {
  title_ = std::make_unique<TReportBand>(TBandKind::Title, name, height);
  return title_.get();
}

TReportBand* TReport::SetPageHeader(const QString& name, double height) {
  page_header_ = std::make_unique<TReportBand>(TBandKind::PageHeader, name, height);
  return page_header_.get();
}

TReportBand* TReport::SetDetail(const QString& name, double height, TDataSet* dataSet) {
  detail_ = std::make_unique<TReportBand>(TBandKind::Detail, name, height);
  detail_->DataSet = dataSet;
  return detail_.get();
}

TReportBand* TReport::SetPageFooter(const QString& name, double height) {
  page_footer_ = std::make_unique<TReportBand>(TBandKind::PageFooter, name, height);
  return page_footer_.get();
}

TReportBand* TReport::SetSummary(const QString& name, double height) {
  summary_ = std::make_unique<TReportBand>(TBandKind::Summary, name, height);
  return summary_.get();
}

namespace {

TReportBand* FindBand(TReportBand* band, const QString& name) {
  if (band == nullptr) return nullptr;
  if (band->Name == name) return band;
  for (TReportBand* b : {band->GroupHeader.get(), band->GroupFooter.get(), band->ChildBand.get()})
    if (TReportBand* found = FindBand(b, name)) return found;
  for (const auto& sub : band->SubDetails)
    if (TReportBand* found = FindBand(sub.get(), name)) return found;
  return nullptr;
}

QPageLayout PageLayoutOf(const TReport& r) {
  return QPageLayout(QPageSize(QSizeF(r.PageWidth, r.PageLength), QPageSize::Millimeter),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace

TReportBand* TReport::Band(const QString& name) const {
  for (TReportBand* b : {title_.get(), page_header_.get(), detail_.get(), page_footer_.get(), summary_.get()})
    if (TReportBand* found = FindBand(b, name)) return found;
  return nullptr;
}

QFont TReport::ResolveFont(const QString& family, double size, bool bold, bool underline,
                           const QString& text) const {
  QFont font(family);
  font.setPointSizeF(size);
  font.setBold(bold);
  font.setUnderline(underline);
  const QFontMetrics metrics(font);
  for (const uint c : text.toUcs4()) {
    if (QChar::isSpace(c) || metrics.inFontUcs4(c)) continue;
    font.setFamily(FallbackFontFamily);
    break;
  }
  return font;
}

TReportTable* TReport::AddTable(int columns, double left, double width) {
  tables_.push_back(std::make_unique<TReportTable>(columns, left, width));
  return tables_.back().get();
}

QStringList TReport::LayoutFaults() const {
  // A hundredth of a millimetre: boxes that only touch are not faults.
  constexpr double kTolerance = 0.01;
  const QRectF printable(LeftMargin, TopMargin, PageWidth - LeftMargin - RightMargin,
                         PageLength - TopMargin - BottomMargin);
  struct TText {
    int page;
    QString band, text;
    QRectF box;
  };
  std::vector<TText> texts;
  for (const TPrintedBand& b : printed_)
    for (std::size_t i = 0; i < b.Boxes.size() && i < static_cast<std::size_t>(b.Texts.size()); ++i)
      if (!b.Boxes[i].isNull())
        texts.push_back({b.Page, b.Band, b.Texts[static_cast<qsizetype>(i)], b.Boxes[i]});
  const auto describe = [](const TText& t) {
    return QStringLiteral("\"%1\" (%2 at %3, %4 mm, %5 x %6 mm)")
        .arg(t.text.left(40), t.band)
        .arg(t.box.x(), 0, 'f', 1)
        .arg(t.box.y(), 0, 'f', 1)
        .arg(t.box.width(), 0, 'f', 1)
        .arg(t.box.height(), 0, 'f', 1);
  };
  QStringList faults;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const TText& a = texts[i];
    if (!printable.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(a.box))
      faults << QStringLiteral("page %1: %2 runs past the margins").arg(a.page).arg(describe(a));
    for (std::size_t j = i + 1; j < texts.size() && texts[j].page == a.page; ++j) {
      const QRectF common = a.box.intersected(texts[j].box);
      if (common.width() > kTolerance && common.height() > kTolerance)
        faults << QStringLiteral("page %1: %2 overlaps %3").arg(a.page).arg(describe(a), describe(texts[j]));
    }
  }
  return faults;
}

int TReport::Layout() {
  TMeasureTarget target;
  TRun run(*this, target);
  page_count_ = run.Run();
  return page_count_;
}

int TReport::PrintTo(QPrinter* printer) {
  printer->setFullPage(true);
  printer->setPageLayout(PageLayoutOf(*this));
  TPagedTarget target(printer, printer->resolution());
  TRun run(*this, target);
  page_count_ = run.Run();
  target.Finish();
  return page_count_;
}

int TReport::PrintToPdf(const QString& path) {
  // A device (such as /dev/full) is written directly; a file is made whole or
  // not at all.
  const QFileInfo info(path);
  const bool device = info.exists() && !info.isFile();
  std::unique_ptr<QFileDevice> file;
  if (device)
    file = std::make_unique<QFile>(path);
  else
    file = std::make_unique<QSaveFile>(path);
  const auto fail = [&](const QString& why) {
    throw EReportError(
        QStringLiteral("Cannot write the report file \"%1\": %2").arg(path, why).toStdString());
  };
  if (!file->open(QIODevice::WriteOnly)) fail(file->errorString());
  int pages = 0;
  bool drawn = true;
  {
    QPdfWriter writer(file.get());
    writer.setResolution(300);
    writer.setPageLayout(PageLayoutOf(*this));
    writer.setCreator(QStringLiteral("Report"));
    TPagedTarget target(&writer, writer.resolution());
    TRun run(*this, target);
    pages = run.Run();
    drawn = target.Finish();
  }
  page_count_ = pages;
  bool ok = drawn && file->error() == QFileDevice::NoError;
  if (device) {
    ok = file->flush() && ok;
    file->close();
    ok = ok && file->error() == QFileDevice::NoError;
  } else {
    auto* save = static_cast<QSaveFile*>(file.get());
    if (!ok || pages == 0) {
      save->cancelWriting();
      save->commit();
    } else {
      ok = save->commit();
    }
  }
  if (!ok)
    fail(file->errorString().isEmpty() ? QStringLiteral("the file could not be written")
                                       : file->errorString());
  return pages;
}

std::vector<QImage> TReport::PageImages(double dpi) {
  TImageTarget target(dpi, PageWidth, PageLength);
  TRun run(*this, target);
  page_count_ = run.Run();
  target.Finish();
  return std::move(target.Images);
}

QWidget* TReport::CreatePreview(QWidget* parent) {
  auto* dialog = new QPrintPreviewDialog(parent);
  dialog->printer()->setPageLayout(PageLayoutOf(*this));
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [this](QPrinter* printer) { PrintTo(printer); });
  return dialog;
}

}  // namespace nv
