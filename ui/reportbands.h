#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

class QCustomPlot;

namespace nv {

class TDataSet;
class TField;
class TReport;
class TReportBand;
class TReportTable;

// A report that cannot be written (the file cannot be made or the disk is full).
class EReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number given as text (with '.' as its decimal point) as a report prints it:
// with six significant digits at most and the locale's decimal point; any other
// text unchanged.
QString ReportNumberText(const QString& text);

// What a band item draws.
enum class TReportItemKind {
  Label,       // Text as it stands
  DataText,    // the display text of Field of DataSet at the current row
  Rule,        // a line along the item's box (a horizontal rule: height is its thickness)
  RichText,    // Text as rich text (HTML) or plain text, wrapped within the item's width
  Picture,     // the image OnPicture returns, drawn at the item's size
  PrintDate,   // Text followed by the date of printing
  PageNumber,  // Text followed by the page number
};

// One item of a band; positions and sizes in millimetres from the band's top left.
struct TReportItem {
  TReportItemKind Kind = TReportItemKind::Label;
  QString Name;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  QString Text;
  TDataSet* DataSet = nullptr;
  QString Field;
  // Family and size asked; a family without a glyph of the text is replaced by
  // the report's fallback family.
  QString FontFamily;
  double FontSize = 0;  // points; 0: the report's base size
  bool Bold = false;
  bool Underline = false;
  Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
  QColor Color = Qt::black;
  bool Enabled = true;
  // Rich text: the band grows to hold the whole text.
  bool AutoStretch = false;
  // Label and data text: a text wider than the item goes on over more lines
  // (at blanks, or anywhere in a word wider than the item) and the item grows
  // down; what lies below it in the band moves down with it. Texts of a table
  // column always do this, so that nothing is cut.
  bool WordWrap = false;
  // Label and data text: a number given as text (with '.' as its decimal point)
  // that holds more than six significant digits is printed with six.
  bool NumberText = false;
  // A column of a table: the item's Left and Width are the column's, set by
  // the report from what the column prints; Span columns from Column on.
  TReportTable* Table = nullptr;
  int Column = 0;
  int Span = 1;
  // Picture: the image for a size in pixels.
  std::function<QImage(const QSize& pixels)> OnPicture;
};

enum class TBandKind {
  Title,        // once, at the start of the report
  PageHeader,   // at the top of every page
  Detail,       // one pass per row of DataSet (the report's master cursor)
  SubDetail,    // one pass per row of DataSet (following its master row) or per NeedData row
  GroupHeader,  // before the rows of the sub-detail it belongs to
  GroupFooter,  // after them
  Child,        // after the band it is the child of
  PageFooter,   // at the bottom of every page
  Summary,      // once, after the last detail row
};

// A horizontal strip of the report. Sub-details, group bands and children are
// owned by the band they hang on.
class TReportBand {
 public:
  TReportBand(TBandKind kind, const QString& name, double height);
  TReportBand(const TReportBand&) = delete;
  TReportBand& operator=(const TReportBand&) = delete;

  TBandKind Kind;
  QString Name;
  double Height;  // millimetres
  // A disabled band takes no height and prints nothing (with its rows, group
  // bands and children).
  bool Enabled = true;
  // Detail and sub-detail: the cursor walked, in its order under its filter.
  TDataSet* DataSet = nullptr;
  // Sub-detail without a cursor: called before each row; false means no more rows.
  std::function<bool()> NeedData;
  // Sub-detail: print one pass (with its group bands) when there are no rows.
  bool PrintIfEmpty = false;
  // Group header: printed again at the top of every further page its rows go
  // on to (below the page header), without its BeforePrint, so that a table's
  // column titles stand over every part of it.
  bool RepeatOnNewPage = false;
  // Before each printing of the band (each row): may change Enabled, Height and
  // the items; setting print to false skips this row of the band only.
  std::function<void(TReportBand& band, bool& print)> BeforePrint;

  std::vector<std::unique_ptr<TReportItem>> Items;
  std::vector<std::unique_ptr<TReportBand>> SubDetails;  // printed per row, in order
  std::unique_ptr<TReportBand> GroupHeader;
  std::unique_ptr<TReportBand> GroupFooter;
  std::unique_ptr<TReportBand> ChildBand;

  TReportItem* AddLabel(const QString& text, double left, double top, double width, double height);
  TReportItem* AddDataText(TDataSet* dataSet, const QString& field, double left, double top, double width,
                           double height);
  TReportItem* AddRule(double left, double top, double width, double thickness = 0.3);
  TReportItem* AddRichText(const QString& text, double left, double top, double width, double height);
  TReportItem* AddPicture(std::function<QImage(const QSize&)> picture, double left, double top, double width,
                          double height);
  // A chart drawn as it looks on the screen at the item's size (96 dots an
  // inch), at the target's resolution: its labels keep their size on paper.
  TReportItem* AddChart(QCustomPlot* chart, double left, double top, double width, double height);
  TReportItem* AddPrintDate(const QString& prefix, double left, double top, double width, double height);
  TReportItem* AddPageNumber(const QString& prefix, double left, double top, double width, double height);

  // A sub-detail printed for every row of this band; its cursor follows this
  // band's row (SetMasterSource) or its rows come from NeedData.
  TReportBand* AddSubDetail(const QString& name, double height, TDataSet* dataSet = nullptr);
  TReportBand* AddGroupHeader(const QString& name, double height);
  TReportBand* AddGroupFooter(const QString& name, double height);
  TReportBand* AddChild(const QString& name, double height);
  TReportItem* Item(const QString& name) const;

 private:
  TReportItem* Add(std::unique_ptr<TReportItem> item);
};

// Columns that several bands share: a header's titles and the rows under it.
// Each layout sizes them from the texts they print: every column as wide as its
// widest text when they all fit within Width, otherwise the columns whose texts
// may wrap (WordWrap items) narrower, down to their longest word, and last of
// all every column in proportion, its texts broken anywhere. Room left over
// goes to the columns in proportion to their texts.
class TReportTable {
 public:
  TReportTable(int columns, double left, double width);
  double Left;     // millimetres from the left margin
  double Width;    // millimetres; 0: up to the right margin
  double Gap = 2;  // millimetres between two columns
  int ColumnCount() const { return static_cast<int>(Lefts.size()); }
  // The columns of the last layout, in millimetres from the left margin.
  std::vector<double> Lefts, Widths;
};

// One band (or the part of a band on one page) as it was printed.
struct TPrintedBand {
  QString Band;
  int Row = -1;       // 0-based pass of the band's own rows; -1 for bands without rows
  int Page = 0;       // 1-based
  double Top = 0;     // millimetres from the top of the page
  double Height = 0;  // millimetres
  QStringList Texts;  // the texts drawn, in item order
  QStringList Fonts;  // the font family each text was drawn in
  // The box each text covers on the page, in millimetres from the page's top
  // left (what the text needs, also where it runs past its item); empty for an
  // empty text.
  std::vector<QRectF> Boxes;
};

// A banded report over cursors: title, detail rows of a master cursor with
// nested sub-details, group headers and footers, child bands, page header and
// footer. Laid out again for every output; pages are drawn as they are laid out.
class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // Page in millimetres: A4 portrait by default.
  double PageLength = 297, PageWidth = 210;
  double LeftMargin = 15, RightMargin = 10, TopMargin = 10, BottomMargin = 10;
  QString FontFamily = QStringLiteral("Arial");
  double FontSize = 8;
  // A family with the glyphs of the texts when the asked one lacks them.
  QString FallbackFontFamily = QStringLiteral("DejaVu Sans");
  // Nothing is printed (no page) when the detail cursor has no rows.
  bool NotPrintedWhenEmpty = true;
  // The page header also on the first page, the page footer also on the last.
  bool PageHeaderOnFirstPage = true;
  bool PageFooterOnLastPage = true;
  // Called before each layout of the report.
  std::function<void(TReport&)> BeforePrint;
  // True during the first pass of a layout of a report with tables, which only
  // measures their columns: handlers may skip work that prints no text (charts).
  bool Measuring() const { return measuring_; }

  TReportBand* SetTitle(const QString& name, double height);
  TReportBand* SetPageHeader(const QString& name, double height);
  TReportBand* SetDetail(const QString& name, double height, TDataSet* dataSet);
  TReportBand* SetPageFooter(const QString& name, double height);
  TReportBand* SetSummary(const QString& name, double height);
  TReportBand* Title() const { return title_.get(); }
  TReportBand* Detail() const { return detail_.get(); }
  TReportBand* PageFooter() const { return page_footer_.get(); }
  // Any band by name; nullptr when there is none.
  TReportBand* Band(const QString& name) const;
  // A table of columns, owned by the report.
  TReportTable* AddTable(int columns, double left = 0, double width = 0);

  // The bands of the last layout, in print order.
  const std::vector<TPrintedBand>& Printed() const { return printed_; }
  int PageCount() const { return page_count_; }
  // What is wrong with the page layout of the last layout: a text whose box
  // runs past the margins, or two texts of one page whose boxes overlap (by
  // more than a hundredth of a millimetre), one line each; empty when nothing is.
  QStringList LayoutFaults() const;

  // Lays the report out without drawing; returns the page count.
  int Layout();
  // Writes the report to a PDF file; EReportError naming the file when it cannot
  // be written, and no file (or the old one) is left then. Returns the pages.
  int PrintToPdf(const QString& path);
  // Draws the report on a printer (the preview dialog's or a real one).
  int PrintTo(QPrinter* printer);
  // The pages as images at dpi.
  std::vector<QImage> PageImages(double dpi = 96);
  // The preview dialog over this report (it lays the report out whenever it
  // asks for pages); printing is done from it.
  QWidget* CreatePreview(QWidget* parent = nullptr);

  // The font an item's text is drawn in: the asked family, or the fallback
  // when the asked one lacks a character of text.
  QFont ResolveFont(const QString& family, double size, bool bold, bool underline, const QString& text) const;

 private:
  class TRun;
  friend class TRun;
  std::unique_ptr<TReportBand> title_, page_header_, detail_, page_footer_, summary_;
  std::vector<std::unique_ptr<TReportTable>> tables_;
  std::vector<TPrintedBand> printed_;
  int page_count_ = 0;
  bool measuring_ = false;
};

}  // namespace nv
