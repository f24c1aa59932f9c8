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
#include <QSaveFile>
#include <QTextDocument>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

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
  double Dpi() const override { return 96; }
  QPainter* NewPage() override { return nullptr; }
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

}  // namespace

// ---- the layout of one output

class TReport::TRun {
 public:
  TRun(TReport& report, TPageTarget& target)
      : r_(report), target_(target), px_(target.Dpi() / 25.4), date_(QDate::currentDate()) {
    measure_.setDotsPerMeterX(static_cast<int>(std::lround(target.Dpi() / 0.0254)));
    measure_.setDotsPerMeterY(static_cast<int>(std::lround(target.Dpi() / 0.0254)));
  }

  int Run() {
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
    if (BodyBottom() - BodyTop() - headerHeight < 1)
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
  }

  void EndPage(bool last) {
    TReportBand* footer = r_.page_footer_.get();
    if (footer != nullptr && footer->Enabled && (!last || r_.PageFooterOnLastPage)) {
      bool print = true;
      if (footer->BeforePrint) footer->BeforePrint(*footer, print);
      if (print && footer->Enabled)
        Draw(*footer, -1, r_.PageLength - r_.BottomMargin - footer->Height, 0, footer->Height);
    }
  }

  void NewPage() {
    EndPage(false);
    StartPage();
  }

  // The band's height with its stretching rich texts.
  double HeightOf(const TReportBand& band) {
    double h = band.Height;
    for (const auto& item : band.Items) {
      if (!item->Enabled || item->Kind != TReportItemKind::RichText || !item->AutoStretch) continue;
      QTextDocument doc;
      SetUp(doc, *item);
      h = std::max(h, item->Top + doc.size().height() / px_);
    }
    return h;
  }

  void SetUp(QTextDocument& doc, const TReportItem& item) {
    doc.documentLayout()->setPaintDevice(&measure_);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(Font(item, item.Text));
    if (Qt::mightBeRichText(item.Text))
      doc.setHtml(item.Text);
    else
      doc.setPlainText(item.Text);
    doc.setTextWidth(item.Width * px_);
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
        return f != nullptr ? f->DisplayText() : QString();
      }
      case TReportItemKind::PrintDate:
        return item.Text + QLocale().toString(date_, QLocale::ShortFormat);
      case TReportItemKind::PageNumber:
        return item.Text + QString::number(page_);
      default:
        return item.Text;
    }
  }

  void PrintBand(TReportBand& band, int row) {
    if (!band.Enabled) return;
    bool print = true;
    if (band.BeforePrint) band.BeforePrint(band, print);
    if (band.Enabled && print) {
      const double h = HeightOf(band);
      if (h > BodyBottom() - y_ && y_ > BodyTop()) NewPage();
      // A band taller than what is left of an empty page is cut at the page end
      // and goes on at the top of the next.
      double done = 0;
      while (true) {
        const double slice = std::min(h - done, std::max(BodyBottom() - y_, 0.0));
        Draw(band, row, y_, done, slice);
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
    if (band.GroupHeader) PrintBand(*band.GroupHeader, -1);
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
    if (band.GroupFooter) PrintBand(*band.GroupFooter, -1);
  }

  // Draws the part [from, from + height) of a band at top on the current page
  // and records it.
  void Draw(const TReportBand& band, int row, double top, double from, double height) {
    TPrintedBand record{band.Name, row, page_, top, height, {}, {}};
    QPainter* p = painter_;
    if (p != nullptr) {
      p->save();
      p->setClipRect(QRectF(0, top * px_, r_.PageWidth * px_, height * px_));
    }
    const double x0 = r_.LeftMargin;
    const double y0 = top - from;
    for (const auto& item : band.Items) {
      if (!item->Enabled) continue;
      // Items wholly outside this part of the band are drawn with the part they lie in.
      const bool lastPart = from + height >= band.Height - 1e-9;
      if (item->Top + item->Height <= from || (item->Top >= from + height && !lastPart)) continue;
      const QRectF box((x0 + item->Left) * px_, (y0 + item->Top) * px_, item->Width * px_,
                       item->Height * px_);
      switch (item->Kind) {
        case TReportItemKind::Rule:
          if (p != nullptr) p->fillRect(box, item->Color);
          break;
        case TReportItemKind::Picture:
          if (item->OnPicture) {
            const QImage image = item->OnPicture(box.size().toSize());
            if (p != nullptr && !image.isNull()) p->drawImage(box, image);
          }
          break;
        case TReportItemKind::RichText: {
          QTextDocument doc;
          SetUp(doc, *item);
          record.Texts << doc.toPlainText();
          record.Fonts << doc.defaultFont().family();
          if (p != nullptr) {
            p->save();
            p->translate(box.topLeft());
            const double shown = item->AutoStretch ? doc.size().height() : box.height();
            // Output devices differ from the measuring one only in resolution.
            doc.documentLayout()->setPaintDevice(p->device());
            doc.drawContents(p, QRectF(0, 0, box.width(), shown));
            p->restore();
          }
          break;
        }
        default: {
          const QString text = TextOf(*item);
          const QFont font = Font(*item, text);
          record.Texts << text;
          record.Fonts << font.family();
          if (p != nullptr) {
            p->setFont(font);
            p->setPen(item->Color);
            p->drawText(box, static_cast<int>(item->Alignment), text);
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
  double y_ = 0;
};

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
