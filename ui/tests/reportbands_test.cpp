// The band renderer over small cursors on a real SQLite file: paging, group
// bands, nested sub-details, need-data rows, handlers, content, PDF, preview.
#include "ui/reportbands.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/database.h"
#include "platform/dataset.h"
#include "testsupport/tempdir.h"
#include "ui/chartadapter.h"

namespace {

using nv::TPrintedBand;
using nv::TReport;
using nv::TReportBand;
using nv::TReportItem;

// Analyses (3 rows, one without items), their items, the items' lines and the
// lines' notes: four levels of master and detail.
class ReportBands : public ::testing::Test {
 protected:
  ReportBands() {
    nv::TDatabase::CreateDatabase(Dir());
    db.SetDirectory(Dir());
    db.Open();
    for (const char* sql : {
             "CREATE TABLE Analyses (AnalysisID INTEGER PRIMARY KEY, Name VARCHAR(40), Memo TEXT)",
             "CREATE TABLE Items (ItemID INTEGER PRIMARY KEY, AnalysisID INTEGER, Name VARCHAR(40))",
             "CREATE TABLE Lines (LineID INTEGER PRIMARY KEY, ItemID INTEGER, Name VARCHAR(40))",
             "CREATE TABLE Notes (NoteID INTEGER PRIMARY KEY, LineID INTEGER, Name VARCHAR(40))",
             "INSERT INTO Analyses VALUES (1, 'A1', 'first'), (2, 'A2', NULL), (3, 'A3', 'third')",
             "INSERT INTO Items VALUES (1, 1, 'A1.i1'), (2, 1, 'A1.i2'), (3, 3, 'A3.i1')",
             "INSERT INTO Lines VALUES (1, 1, 'A1.i1.l1'), (2, 1, 'A1.i1.l2'), (3, 2, 'A1.i2.l1'), "
             "(4, 3, 'A3.i1.l1')",
             "INSERT INTO Notes VALUES (1, 1, 'A1.i1.l1.n1'), (2, 4, 'A3.i1.l1.n1'), (3, 4, 'A3.i1.l1.n2')",
         })
      db.Execute(QString::fromLatin1(sql));
    Open(analyses, "Analyses");
    Open(items, "Items");
    Open(lines, "Lines");
    Open(notes, "Notes");
    items.SetMasterSource(&analyses, "AnalysisID", "AnalysisID");
    lines.SetMasterSource(&items, "ItemID", "ItemID");
    notes.SetMasterSource(&lines, "LineID", "LineID");
  }

  QString Dir() const { return QString::fromStdString(dir.str()); }

  void Open(nv::TTable& table, const char* name) {
    table.SetDatabase(&db);
    table.SetTableName(QString::fromLatin1(name));
    table.Open();
  }

  // A report whose detail prints the analyses' names, with a page footer.
  TReportBand* Detail(double height = 10) {
    TReportBand* d = report.SetDetail("Detail", height, &analyses);
    d->AddDataText(&analyses, "Name", 0, 0, 60, 5);
    TReportBand* footer = report.SetPageFooter("PageFooter", 8);
    footer->AddPrintDate("Printed ", 0, 0, 80, 5);
    footer->AddPageNumber("Page ", 100, 0, 85, 5);
    return d;
  }

  // The record's lines as "band:text" for the bands that are not page footers.
  QStringList Sequence() const {
    QStringList out;
    for (const TPrintedBand& b : report.Printed())
      if (b.Band != "PageFooter") out << b.Band + ":" + b.Texts.join(",");
    return out;
  }

  int Count(const QString& band) const {
    int n = 0;
    for (const TPrintedBand& b : report.Printed()) n += b.Band == band;
    return n;
  }

  nvtest::TempDir dir;
  nv::TDatabase db;
  nv::TTable analyses, items, lines, notes;
  TReport report;
};

TEST_F(ReportBands, GroupBandsOnceEachMasterRowAcrossPagesAndAFooterOnEveryPage) {
  TReportBand* detail = Detail(100);
  TReportBand* sub = detail->AddSubDetail("Items", 60, &items);
  sub->AddDataText(&items, "Name", 10, 0, 60, 5);
  sub->AddGroupHeader("ItemsHeader", 20)->AddLabel("Items:", 0, 0, 40, 5);
  sub->AddGroupFooter("ItemsFooter", 5)->AddRule(0, 2, 180);
  report.Layout();

  EXPECT_EQ(Sequence(), (QStringList{"Detail:A1", "ItemsHeader:Items:", "Items:A1.i1", "Items:A1.i2",
                                     "ItemsFooter:", "Detail:A2", "Detail:A3",
                                     "ItemsHeader:Items:", "Items:A3.i1", "ItemsFooter:"}));
  // Body: 297 - 10 - 10 - 8 = 269 mm; bands move whole to the next page, and
  // A3's items break between their header and their footer; the header goes
  // with the first item rather than end the page alone.
  std::vector<int> pages;
  for (const TPrintedBand& b : report.Printed())
    if (b.Band != "PageFooter") pages.push_back(b.Page);
  EXPECT_EQ(pages, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 3, 3, 3}));
  const auto last = std::find_if(report.Printed().rbegin(), report.Printed().rend(),
                                 [](const TPrintedBand& b) { return b.Band == "ItemsFooter"; });
  EXPECT_DOUBLE_EQ(last->Top, 10 + 20 + 60);
  ASSERT_EQ(report.PageCount(), 3);
  const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  int page = 0;
  for (const TPrintedBand& b : report.Printed()) {
    if (b.Band != "PageFooter") continue;
    ++page;
    EXPECT_EQ(b.Page, page);
    EXPECT_EQ(b.Texts, (QStringList{"Printed " + date, QStringLiteral("Page %1").arg(page)}));
    EXPECT_DOUBLE_EQ(b.Top, 297 - 10 - 8);
  }
  EXPECT_EQ(page, 3);
}

TEST_F(ReportBands, NestedSubDetailsPrintUnderTheirMasterRowsAndCursorsGoBack) {
  TReportBand* detail = Detail();
  TReportBand* level1 = detail->AddSubDetail("Items", 5, &items);
  level1->AddDataText(&items, "Name", 0, 0, 60, 5);
  TReportBand* level2 = level1->AddSubDetail("Lines", 5, &lines);
  level2->AddDataText(&lines, "Name", 0, 0, 60, 5);
  TReportBand* level3 = level2->AddSubDetail("Notes", 5, &notes);
  level3->AddDataText(&notes, "Name", 0, 0, 60, 5);
  // Cursors away from their first rows before the report.
  analyses.Last();
  items.First();
  lines.Next();
  ASSERT_EQ(lines.FieldByName("Name")->AsString(), "A3.i1.l1");  // A3 has one line: Next stays
  report.Layout();

  EXPECT_EQ(Sequence(),
            (QStringList{"Detail:A1", "Items:A1.i1", "Lines:A1.i1.l1", "Notes:A1.i1.l1.n1", "Lines:A1.i1.l2",
                         "Items:A1.i2", "Lines:A1.i2.l1", "Detail:A2", "Detail:A3", "Items:A3.i1",
                         "Lines:A3.i1.l1", "Notes:A3.i1.l1.n1", "Notes:A3.i1.l1.n2"}));
  EXPECT_EQ(analyses.FieldByName("Name")->AsString(), "A3");
  EXPECT_EQ(items.FieldByName("Name")->AsString(), "A3.i1");
  EXPECT_EQ(lines.FieldByName("Name")->AsString(), "A3.i1.l1");
  EXPECT_FALSE(analyses.ControlsDisabled());
  EXPECT_FALSE(notes.ControlsDisabled());
}

TEST_F(ReportBands, NeedDataRowsAndTheChildOfAGroupFooter) {
  TReportBand* detail = Detail();
  QStringList rows;
  int next = 0;
  TReportBand* config = detail->AddSubDetail("Config", 5);
  TReportItem* text = config->AddLabel(QString(), 0, 0, 60, 5);
  config->NeedData = [&] {
    if (next >= rows.size()) return false;
    text->Text = rows[next++];
    return true;
  };
  TReportBand* footer = config->AddGroupFooter("ConfigFooter", 2);
  footer->AddChild("Graphs", 30)->AddLabel("charts", 0, 0, 40, 5);
  // Rows per analysis, set when the analysis prints.
  detail->BeforePrint = [&](TReportBand&, bool&) {
    next = 0;
    rows.clear();
    const QString name = analyses.FieldByName("Name")->AsString();
    if (name != "A2") rows << name + "=Model" << name + "=Constraint";
  };
  report.Layout();
  EXPECT_EQ(Sequence(), (QStringList{"Detail:A1", "Config:A1=Model", "Config:A1=Constraint", "ConfigFooter:",
                                     "Graphs:charts", "Detail:A2", "Detail:A3", "Config:A3=Model",
                                     "Config:A3=Constraint", "ConfigFooter:", "Graphs:charts"}));
}

TEST_F(ReportBands, HandlersSetHeightsAndDisableBandsEmptyCursorsAndTallBands) {
  TReportBand* detail = Detail();
  TReportBand* sub = detail->AddSubDetail("Items", 5, &items);
  sub->AddDataText(&items, "Name", 0, 0, 60, 5);
  TReportBand* header = sub->AddGroupHeader("ItemsHeader", 4);
  header->AddChild("HeaderChild", 3);
  sub->PrintIfEmpty = true;
  // Per row: height from the row; the second item of A1 is not printed.
  sub->BeforePrint = [&](TReportBand& band, bool& print) {
    band.Height = 5 + items.FieldByName("ItemID")->AsInteger();
    print = items.FieldByName("Name")->AsString() != "A1.i2";
  };
  TReportBand* off = detail->AddChild("Disabled", 50);
  off->AddLabel("never", 0, 0, 20, 5);
  off->Enabled = false;
  report.Layout();
  QStringList seen;
  for (const TPrintedBand& b : report.Printed())
    if (b.Band != "PageFooter") seen << QStringLiteral("%1 %2 %3").arg(b.Band).arg(b.Row).arg(b.Height);
  // A2 has no items: the sub-detail prints once, with its header, at the height
  // its handler gives an empty row (the ID of no row is 0).
  EXPECT_EQ(seen, (QStringList{"Detail 0 10", "ItemsHeader -1 4", "HeaderChild -1 3", "Items 0 6",
                               "Detail 1 10", "ItemsHeader -1 4", "HeaderChild -1 3", "Items 0 5",
                               "Detail 2 10", "ItemsHeader -1 4", "HeaderChild -1 3", "Items 0 8"}));

  // An empty detail cursor prints nothing, not even a page.
  analyses.SetFilter("Name = 'none'");
  analyses.SetFiltered(true);
  EXPECT_EQ(report.Layout(), 0);
  EXPECT_TRUE(report.Printed().empty());
  analyses.SetFiltered(false);

  // A band taller than a page goes on at the top of the next one.
  detail->Height = 600;
  detail->SubDetails.clear();
  detail->ChildBand.reset();
  report.Layout();
  std::vector<std::pair<int, double>> parts;
  for (const TPrintedBand& b : report.Printed())
    if (b.Band == "Detail" && b.Row == 0) parts.emplace_back(b.Page, b.Height);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], (std::pair<int, double>{1, 269}));
  EXPECT_EQ(parts[1], (std::pair<int, double>{2, 269}));
  EXPECT_EQ(parts[2].first, 3);
  EXPECT_NEAR(parts[2].second, 62, 1e-9);
}

TEST_F(ReportBands, PicturesRichTextAndAFontWithTheGlyphs) {
  TReportBand* detail = Detail(40);
  nv::TChart chart;
  chart.addGraph();
  chart.graph(0)->setData({0, 1, 2, 3}, {1, 4, 2, 3});
  chart.rescaleAxes();
  QSize asked;
  detail->AddPicture(
      [&](const QSize& size) {
        asked = size;
        return chart.toPixmap(size.width(), size.height()).toImage();
      },
      80, 0, 100, 30);
  TReportItem* memo = detail->AddRichText("<b>Long</b> " + QString("words ").repeated(200), 0, 6, 60, 30);
  memo->AutoStretch = true;
  TReportItem* symbols = detail->AddLabel(QString::fromUtf8("⊥ ∥"), 20, 0, 20, 5);
  symbols->FontFamily = "NoSuchFamilyXyz";

  const std::vector<QImage> pages = report.PageImages(96);
  ASSERT_FALSE(pages.empty());
  // 100 × 30 mm at 96 dpi.
  EXPECT_EQ(asked, QSize(378, 113));
  const TPrintedBand& first = report.Printed().front();
  EXPECT_EQ(first.Band, "Detail");
  // The memo wraps within 60 mm: the band grew past its 40 mm.
  EXPECT_GT(first.Height, 40);
  EXPECT_LT(first.Height, 269);
  EXPECT_TRUE(first.Texts.contains(QString::fromUtf8("⊥ ∥")));
  const int at = first.Texts.indexOf(QString::fromUtf8("⊥ ∥"));
  const QFont used = report.ResolveFont(first.Fonts[at], 8, false, false, QString());
  const QFontMetrics metrics(used);
  EXPECT_TRUE(metrics.inFontUcs4(0x22A5) && metrics.inFontUcs4(0x2225)) << first.Fonts[at].toStdString();
  // A family that has them is kept; every installed family without one of them
  // gives way to the fallback, which has both.
  EXPECT_EQ(report.ResolveFont("DejaVu Sans", 8, false, false, QString::fromUtf8("⊥")).family(),
            "DejaVu Sans");
  const QFontMetrics fallback(QFont(report.FallbackFontFamily));
  EXPECT_TRUE(fallback.inFontUcs4(0x22A5) && fallback.inFontUcs4(0x2225));
  for (const QString& family : QFontDatabase::families()) {
    const QFontMetrics m{QFont(family)};
    if (m.inFontUcs4(0x22A5) && m.inFontUcs4(0x2225)) continue;
    EXPECT_EQ(report.ResolveFont(family, 8, false, false, QString::fromUtf8("⊥ ∥")).family(),
              report.FallbackFontFamily)
        << family.toStdString();
  }

  std::filesystem::create_directories(nvtest::ScreenshotDir());
  pages.front().save(QString::fromStdString((nvtest::ScreenshotDir() / "report_content.png").string()));
  // The chart's line is on the page: some pixels of its colour in the picture's box.
  const QImage& page = pages.front();
  int coloured = 0;
  for (int y = 38; y < 38 + 113; ++y)
    for (int x = 57 + 302; x < 57 + 302 + 378; ++x) {
      const QColor c = page.pixelColor(x, y);
      coloured += c.blue() > 150 && c.red() < 100;
    }
  EXPECT_GT(coloured, 50);
}

// The number of page objects of a PDF file.
int PdfPageCount(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QString text = QString::fromLatin1(f.readAll());
  return static_cast<int>(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

TEST_F(ReportBands, PdfFileAndItsFailures) {
  TReportBand* detail = Detail(120);
  detail->AddRichText("<i>Description</i> of the analysis", 0, 6, 100, 20);
  report.SetTitle("Title", 12)->AddLabel("Analysis Report", 0, 0, 185, 8)->Bold = true;
  const QString pdf = QString::fromStdString((dir.path() / "report.pdf").string());
  EXPECT_EQ(report.PrintToPdf(pdf), 2);
  EXPECT_EQ(PdfPageCount(pdf), 2);
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  int n = 0;
  for (const QImage& page : report.PageImages(72))
    page.save(QString::fromStdString(
        (nvtest::ScreenshotDir() / ("report_page" + std::to_string(++n) + ".png")).string()));
  EXPECT_EQ(n, 2);

  const QString missing = QString::fromStdString((dir.path() / "no such folder" / "report.pdf").string());
  try {
    report.PrintToPdf(missing);
    ADD_FAILURE() << "written";
  } catch (const nv::EReportError& e) {
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf(missing), -1) << e.what();
  }
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_THROW(report.PrintToPdf("/dev/full"), nv::EReportError);
  // Margins that leave no room for bands: an error, not a report without end.
  report.TopMargin = 150;
  report.BottomMargin = 145;
  const QString cramped = QString::fromStdString((dir.path() / "cramped.pdf").string());
  EXPECT_THROW(report.PrintToPdf(cramped), nv::EReportError);
  EXPECT_FALSE(QFile::exists(cramped));
  report.TopMargin = report.BottomMargin = 10;

  // A handler's exception ends the report, leaves no file and the cursor where it was.
  analyses.Next();
  detail->BeforePrint = [&](TReportBand&, bool&) {
    if (analyses.FieldByName("Name")->AsString() == "A3") throw std::runtime_error("handler failed");
  };
  const QString broken = QString::fromStdString((dir.path() / "broken.pdf").string());
  EXPECT_THROW(report.PrintToPdf(broken), std::runtime_error);
  EXPECT_FALSE(QFile::exists(broken));
  EXPECT_EQ(analyses.FieldByName("Name")->AsString(), "A2");
  EXPECT_FALSE(analyses.ControlsDisabled());
}

TEST_F(ReportBands, PreviewDialogShowsThePages) {
  TReportBand* detail = Detail(150);
  report.SetTitle("Title", 12)->AddLabel("Analysis Report", 0, 0, 185, 8)->Bold = true;
  detail->AddRule(0, 8, 185);
  int layouts = 0;
  report.BeforePrint = [&](TReport&) { ++layouts; };
  std::unique_ptr<QWidget> preview(report.CreatePreview());
  preview->resize(900, 800);
  preview->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
  auto* pages = preview->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(pages, nullptr);
  QTest::qWait(50);
  EXPECT_EQ(pages->pageCount(), 3);
  EXPECT_GE(layouts, 1);  // laid out on demand, not kept
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  preview->grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "report_preview.png").string()));
}

// The boxes of the texts a band of the last layout drew, by text.
std::map<QString, QRectF> Boxes(const TReport& report, const QString& band) {
  std::map<QString, QRectF> out;
  for (const TPrintedBand& b : report.Printed())
    if (b.Band == band)
      for (qsizetype i = 0; i < b.Texts.size(); ++i) out[b.Texts[i]] = b.Boxes[static_cast<std::size_t>(i)];
  return out;
}

// Parameters of a table: a text column, a number column, a number stored as
// text and a short one, under a header whose titles share their columns.
class ReportTables : public ReportBands {
 protected:
  ReportTables() {
    db.Execute(
        "CREATE TABLE Params (ParamID INTEGER PRIMARY KEY, AnalysisID INTEGER, Name VARCHAR(80), "
        "Value FLOAT, Low VARCHAR(20), Fixed VARCHAR(5))");
    db.Execute(
        "INSERT INTO Params VALUES (1, 1, 'tau1', 0.800123456789012, '0.10000000001', 'False'), "
        "(2, 1, 'tau2', 4000.5, '1', 'True'), (3, 3, 'p1', -1.5e-7, 'x', 'False')");
    Open(params, "Params");
    params.SetMasterSource(&analyses, "AnalysisID", "AnalysisID");
    table = report.AddTable(4);
    rows = Detail()->AddSubDetail("Params", 5, &params);
    // A footer that fits the narrow pages of these tests.
    report.SetPageFooter("PageFooter", 8)->AddPageNumber("Page ", 0, 0, 15, 5);
    header = rows->AddGroupHeader("ParamsHeader", 5);
    const char* heads[] = {"Name", "Value", "Low", "Fixed"};
    for (int c = 0; c < 4; ++c) {
      TReportItem* head = header->AddLabel(heads[c], 0, 0, 10, 5);
      head->Table = table;
      head->Column = c;
      head->WordWrap = true;
      TReportItem* cell = rows->AddDataText(&params, heads[c], 0, 0, 10, 5);
      cell->Table = table;
      cell->Column = c;
      cell->WordWrap = c == 0;
      cell->NumberText = c == 2;
    }
  }
  nv::TTable params;
  nv::TReportTable* table;
  TReportBand* rows;
  TReportBand* header;
};

TEST_F(ReportTables, ColumnsFitTheirTextsNumbersShowSixDigitsAndNothingOverlaps) {
  report.Layout();
  const auto boxes = Boxes(report, "Params");
  // Floating-point values without a format of their field: six significant
  // digits; a number kept as text likewise; other texts as they are.
  const QLocale locale;
  for (const QString& text :
       {locale.toString(0.800123), locale.toString(4000.5), locale.toString(-1.5e-7), locale.toString(0.1),
        QString("1"), QString("x"), QString("False"), QString("True")})
    EXPECT_EQ(boxes.count(text), 1u) << text.toStdString();
  // Every column is as wide as its widest text, left to right with a gap.
  ASSERT_EQ(table->Widths.size(), 4u);
  for (const auto& [text, box] : boxes) EXPECT_LE(box.height(), 5.0) << text.toStdString();
  for (std::size_t c = 1; c < 4; ++c)
    EXPECT_NEAR(table->Lefts[c], table->Lefts[c - 1] + table->Widths[c - 1] + table->Gap, 1e-9);
  EXPECT_NEAR(table->Lefts[3] + table->Widths[3], 185, 1e-9);  // the room left goes to the columns
  EXPECT_NEAR(boxes.at(locale.toString(0.800123)).left(), report.LeftMargin + table->Lefts[1], 0.5);
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();

  // A display format of the field wins over the six digits.
  params.FieldByName("Value")->SetDisplayFormat("0.00");
  report.Layout();
  EXPECT_EQ(Boxes(report, "Params").count("0.80"), 1u);
}

TEST_F(ReportTables, ANarrowPageWrapsTheTextColumnAndMovesWhatLiesBelow) {
  db.Execute("UPDATE Params SET Name = ? WHERE ParamID = 1",
             {QString("a long name of the parameter ").repeated(4) + "Supercalifragilistic"});
  // Below the name in its row: a note that must move down with the grown text.
  rows->AddLabel("note", 0, 6, 20, 4);
  rows->Height = 10;
  report.PageWidth = 90;
  report.Layout();
  const auto boxes = Boxes(report, "Params");
  const QRectF name = std::find_if(boxes.begin(), boxes.end(), [](const auto& b) {
                        return b.first.startsWith("a long");
                      })->second;
  // The name went over several lines within its column; the numbers stayed whole on one line.
  EXPECT_GT(name.height(), 8);
  EXPECT_LE(name.right(), report.LeftMargin + table->Lefts[0] + table->Widths[0] + 0.01);
  const QString value = QLocale().toString(0.800123);
  EXPECT_LT(boxes.at(value).height(), 5);
  EXPECT_GE(table->Widths[1] + 0.01, boxes.at(value).width());
  // The row grew by what the name needs; the note moved below it.
  const auto row = std::find_if(report.Printed().begin(), report.Printed().end(),
                                [](const TPrintedBand& b) { return b.Band == "Params"; });
  EXPECT_GT(row->Height, 10 + name.height() - 5 - 0.01);
  EXPECT_GE(boxes.at("note").top(), name.bottom() - 0.01);
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();

  // Narrower than the longest word: the word is broken, the numbers stay whole, nothing is cut.
  report.PageWidth = 60;
  report.Layout();
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();
  EXPECT_LT(Boxes(report, "Params").at(value).height(), 5);
}

TEST_F(ReportTables, RowsAndHeadersKeepTogetherOnAPage) {
  // Many rows of tall text: rows break between pages, never inside; a header
  // never ends a page without its first row.
  for (int i = 0; i < 60; ++i)
    db.Execute("INSERT INTO Params (AnalysisID, Name, Value) VALUES (3, ?, ?)",
               {QString("line %1 ").arg(i).repeated(i % 5 + 1), i});
  report.PageWidth = 80;
  // Three details and A1's header and two rows leave 7 mm under A3's detail:
  // room for A3's header (5 mm) but not for it and its first row.
  report.Detail()->Height = (269 - 7 - 15) / 3.0;
  report.Layout();
  ASSERT_GT(report.PageCount(), 2);
  const auto a3Header = std::find_if(report.Printed().rbegin(), report.Printed().rend(),
                                     [](const TPrintedBand& b) { return b.Band == "ParamsHeader"; });
  EXPECT_EQ(a3Header->Page, 2);
  const double bodyBottom = report.PageLength - report.BottomMargin - 8;
  for (std::size_t i = 0; i < report.Printed().size(); ++i) {
    const TPrintedBand& b = report.Printed()[i];
    if (b.Band == "PageFooter") continue;
    EXPECT_LE(b.Top + b.Height, bodyBottom + 1e-9) << b.Band.toStdString();
    if (b.Band == "ParamsHeader") {
      ASSERT_LT(i + 1, report.Printed().size());
      EXPECT_EQ(report.Printed()[i + 1].Band, "Params");
      EXPECT_EQ(report.Printed()[i + 1].Page, b.Page);
    }
    // A row that is printed in parts would appear twice with its row number.
    if (b.Band == "Params" && i > 0) {
      const TPrintedBand& before = report.Printed()[i - 1];
      EXPECT_FALSE(before.Band == "Params" && before.Row == b.Row) << "row " << b.Row << " split";
    }
  }
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();
}

TEST_F(ReportTables, ATableThatGoesOnToTheNextPageTakesItsTitlesAlong) {
  for (int i = 0; i < 120; ++i)
    db.Execute("INSERT INTO Params (AnalysisID, Name, Value) VALUES (3, ?, ?)", {QString("p%1").arg(i), i});
  auto layout = [this](bool repeat) {
    header->RepeatOnNewPage = repeat;
    report.Layout();
    // Each page's first band below the page header, and the pages the table's rows stand on.
    std::map<int, QString> first;
    std::set<int> rowPages;
    for (const TPrintedBand& b : report.Printed()) {
      if (b.Band != "PageFooter" && !first.count(b.Page)) first[b.Page] = b.Band;
      if (b.Band == "Params") rowPages.insert(b.Page);
    }
    return std::pair{first, rowPages};
  };
  const auto [plain, plainRows] = layout(false);
  ASSERT_GT(plainRows.size(), 1u);
  EXPECT_EQ(plain.at(*plainRows.rbegin()), "Params");  // the titles stayed behind on page 1
  const auto [first, rowPages] = layout(true);
  for (int page : rowPages)
    EXPECT_EQ(first.at(page), page == 1 ? "Detail" : "ParamsHeader") << "page " << page;
  // Once on each further page, and never over a row.
  std::map<int, int> headers;
  for (const TPrintedBand& b : report.Printed())
    if (b.Band == "ParamsHeader") ++headers[b.Page];
  for (int page : rowPages)
    if (page > 1) EXPECT_EQ(headers[page], 1) << "page " << page;
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();
}

TEST_F(ReportBands, LayoutFaultsNameTextsThatOverlapOrLeaveThePrintableArea) {
  TReportBand* detail = Detail();
  detail->AddLabel("a text wider than its box", 70, 0, 10, 5);
  detail->AddLabel("beside", 80, 0, 20, 5);
  detail->AddLabel("past the margin", 180, 0, 30, 5);
  report.Layout();
  const QStringList faults = report.LayoutFaults();
  EXPECT_TRUE(faults.filter("overlaps").filter("beside").size() >= 1) << faults.join('\n').toStdString();
  EXPECT_TRUE(faults.filter("past the margin\" ").filter("runs past the margins").size() >= 1)
      << faults.join('\n').toStdString();
  // Items that only touch, one above the other, are no fault.
  report.SetDetail("Detail", 10, &analyses)->AddLabel("upper", 0, 0, 40, 5);
  report.Detail()->AddLabel("lower", 0, 5, 40, 5);
  report.Layout();
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();
}

}  // namespace
