/*
 * Prints the data set report from a test database and checks the bands it produced. A test edits
 * rows with SQL, shows the data sets, builds the options form, then the report form from it, and
 * reads the printed bands back from the report. Options therefore have to be typed before the
 * report form is built, and the report has to be printed or laid out before its bands are read.
 * The checks compare band counts, order, heights and texts; the saved pictures are compared with
 * nothing. The last test reaches the same report through the main window, with the preview
 * replaced by a function that collects names.
 */
#include "halyard/datasetreport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <filesystem>

#include "halyard/mainform.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "ui/reportbands.h"

namespace {

using DataSetReport = nvtest::MeasurementsFixture;

// The printed passes of a band, by the DataSetID printed in the detail band before them.
std::vector<const nv::TPrintedBand*> Bands(const nv::TReport& report, const QString& name) {
  // Holds pointers to the report's own bands, not copies, so use the result while the report lives
  // and before it is laid out again.
  std::vector<const nv::TPrintedBand*> bands;
  for (const nv::TPrintedBand& b : report.Printed())
    if (b.Band == name) bands.push_back(&b);
  return bands;
}

TEST_F(DataSetReport, BandsFollowEachDataSet) {
  // The parameters go before the data set they belong to, so that no Parameters row is left
  // pointing at a deleted one.
  Exec("DELETE FROM Parameters WHERE DataSetID = 4");
  Exec("DELETE FROM DataSets WHERE DataSetID = 4");
  M().ShowDataSetsQuery(0);
  ASSERT_EQ(M().SortQuery->RecordCount(), 3);
  nv::halyard::TReportOptionsForm options(M());
  nv::halyard::TGFReportForm form(options);
  nv::TReport& report = form.QuickRep1();
  const std::filesystem::path pdf = dir.path() / "report.pdf";
  // Printing fills report.Printed(), which the checks below read through Bands.
  ASSERT_GE(report.PrintToPdf(QString::fromStdString(pdf.string())), 1);
  EXPECT_GT(std::filesystem::file_size(pdf), 0u);
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  const auto pages = report.PageImages(72);
  for (std::size_t i = 0; i < pages.size(); ++i)
    pages[i].save(QString::fromStdString(
        (nvtest::ScreenshotDir() / ("halyard-datasets-report-" + std::to_string(i + 1) + ".png")).string()));

  const auto details = Bands(report, "DetailBand1");
  ASSERT_EQ(details.size(), 3u);
  const struct {
    const char* name;
    bool parameters;
    bool reference;
  } expected[] = {{"Sample1", true, false}, {"Ref2", false, true}, {"Plain3", false, false}};
  // Row i of the table is held against detail i, so the order of the data sets is tested along
  // with their texts.
  for (std::size_t i = 0; i < 3; ++i) {
    const QStringList& t = details[i]->Texts;
    EXPECT_TRUE(t.contains(expected[i].name)) << i;
    EXPECT_EQ(t.contains("Experimental parameters:"), expected[i].parameters) << i;
    EXPECT_EQ(t.contains("Ref. Life Time:"), expected[i].reference) << i;
  }
  // Ref2 prints no parameters block and Sample1 does, so a lower band shows that the height
  // follows the content.
  EXPECT_LT(details[1]->Height, details[0]->Height);
  EXPECT_EQ(Bands(report, "ParsSubDetail").size(), 1u);
  // External parameters: Sample1, Ref2 and Plain3 each have one.
  EXPECT_EQ(Bands(report, "ExtParsHeaderBand").size(), 3u);

  // Files with their polarization signs: Sample1's four, then Ref2's three, Plain3's two.
  QStringList signs;
  // The sign is the fourth text of a files band. Nine bands are expected, 4 + 3 + 2, and comparing
  // them as one list also catches files printed under the wrong data set.
  for (const nv::TPrintedBand* b : Bands(report, "FilesSubDetail")) signs << b->Texts.at(3);
  EXPECT_EQ(signs, (QStringList{QString(QChar(0x2225)), QString(QChar(0x22A5)), QString(QChar(0x2225)),
                                QString(QChar(0x22A5)), QString(QChar(0x22A4)), QString(QChar(0x22A4)),
                                QString(QChar(0x22A4)), QString(QChar(0x22A4)), QString(QChar(0x22A4))}));
  EXPECT_EQ(Bands(report, "FilesFooter").size(), 3u);
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();
}

// Long names, file names and descriptions and numbers at full precision: the
// texts wrap within the page and push down what follows, numbers print with six
// significant digits, and no text runs over another or past the margins.
TEST_F(DataSetReport, LongTextsAndFullNumbersFitThePage) {
  // The name comes to 116 characters and the description to 870, too long for one line each.
  Exec("UPDATE DataSets SET Name = ?, TimeStep = 0.0123456789012, Description = ? WHERE DataSetID = 1",
       {QString("Sample of a quenching series measured on a long afternoon ").repeated(2),
        QString("A description of many words. ").repeated(30)});
  Exec(
      "UPDATE Observations SET FileName = ?, DetectionRate = 123456.789012, FilesGroupName = ? "
      "WHERE ObservationID = 1",
      {QString("/data/measurements/2020/05/a_rather_long_folder_name/") + "sample_parallel_polarised.phd",
       QString("group of the files of the first series")});
  Exec("UPDATE ExtParameters SET Value = 1.23456789012345 WHERE DataSetID = 1");
  M().ShowDataSetsQuery(0);
  nv::halyard::TReportOptionsForm options(M());
  nv::halyard::TGFReportForm form(options);
  nv::TReport& report = form.QuickRep1();
  const std::filesystem::path pdf = dir.path() / "long.pdf";
  ASSERT_GE(report.PrintToPdf(QString::fromStdString(pdf.string())), 1);
  EXPECT_TRUE(report.LayoutFaults().isEmpty()) << report.LayoutFaults().join('\n').toStdString();
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  report.PageImages(72).front().save(
      QString::fromStdString((nvtest::ScreenshotDir() / "halyard-datasets-report-long.png").string()));

  // Expected numbers go through the default locale, so the test does not depend on the decimal
  // sign. QLocale writes six significant digits by default: 0.0123456789012 becomes 0.0123457 and
  // 1.23456789012345 becomes 1.23457.
  const QLocale locale;
  QStringList texts;
  for (const nv::TPrintedBand& b : report.Printed()) texts += b.Texts;
  for (const QString& number : {locale.toString(0.0123457), locale.toString(1.23457)})
    EXPECT_TRUE(texts.contains(number)) << number.toStdString();
  // The detection rate has display digits of its own in the schema: the report
  // prints it as the grid shows it.
  M().Observations->First();
  const QString rate = M().Observations->FieldByName(QStringLiteral("DetectionRate"))->DisplayText();
  EXPECT_TRUE(texts.contains(rate)) << rate.toStdString();
  // Guards the check before it: if the field had no format of its own, both texts would be the
  // same and finding the rate would prove nothing.
  EXPECT_NE(rate, locale.toString(123456.789012));
  // The first detail grew with its name and description.
  const auto details = Bands(report, "DetailBand1");
  ASSERT_FALSE(details.empty());
  // 132 pixels at 96 to the inch are 34.925 mm, so the band has to be higher than 44.925 mm.
  EXPECT_GT(details[0]->Height, 132 * 25.4 / 96 + 10);
}

TEST_F(DataSetReport, PageSetUp) {
  // The first two cases type the same sheet both ways round and expect length 297 and width 210
  // from either: the longer side becomes the length.
  const struct {
    const char* length;
    const char* width;
    double pageLength, pageWidth;
  } cases[] = {{"210", "297", 297, 210}, {"297", "210", 297, 210}, {"250", "180", 250, 180}};
  for (const auto& c : cases) {
    // A new options form for each case keeps one case's entries out of the next.
    nv::halyard::TReportOptionsForm options(M());
    options.LengthEdit->setText(c.length);
    options.WidthEdit->setText(c.width);
    nv::halyard::TGFReportForm form(options);
    const nv::TReport& r = form.QuickRep1();
    EXPECT_EQ(r.PageLength, c.pageLength) << c.length;
    EXPECT_EQ(r.PageWidth, c.pageWidth) << c.length;
    EXPECT_EQ(r.LeftMargin, 20);
    EXPECT_EQ(r.RightMargin, 10);
    EXPECT_EQ(r.TopMargin, 10);
    EXPECT_EQ(r.BottomMargin, 10);
  }
}

TEST_F(DataSetReport, OptionsRefuseNonNumbersOnEveryClose) {
  nv::halyard::TReportOptionsForm options(M());
  options.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
  EXPECT_EQ(options.focusWidget(), options.StartDate);
  options.TopMarginEdit->setText("abc");
  // Cancel is tried as well as OK: a bad margin holds the form open on both. The boxes are cleared
  // first so that the count belongs to one click.
  for (QPushButton* button : {options.CancelBtn, options.OkBtn}) {
    host.boxes.clear();
    button->click();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Convert Error");
    EXPECT_TRUE(options.isVisible());
  }
  options.TopMarginEdit->setText("12");
  options.CancelBtn->click();
  EXPECT_FALSE(options.isVisible());
  // Empty dates count as none.
  EXPECT_FALSE(options.StartDateValue().isValid());
  options.StartDate->setText("2020-05-01");
  EXPECT_EQ(options.StartDateValue(), QDate(2020, 5, 1));
}

// The main window's commands: the date range filters the report and stays on
// the data sets afterwards; the current data set's report prints that one alone.
TEST_F(DataSetReport, MainWindowReportCommands) {
  nv::halyard::TMainDBForm form(M());
  form.OpenOnShow = false;
  QStringList printed;
  // Lays the report out without opening a preview and adds the second text of each detail band,
  // the data set's name, to the list.
  form.ShowReportPreview = [&](nv::TReport& report) {
    report.Layout();
    for (const nv::TPrintedBand* b : Bands(report, "DetailBand1")) printed << b->Texts.at(1);
  };
  // Queued before the command because DataSetsReportClick returns only after the options form is
  // closed; the timer fires while that form is open, finds it among the top-level windows and
  // presses OK.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* options = qobject_cast<nv::halyard::TReportOptionsForm*>(w);
          options && options->isVisible()) {
        options->StartDate->setText("2020-05-02");
        options->OkBtn->click();
      }
  });
  form.DataSetsReportClick();
  EXPECT_EQ(printed, QStringList{"Ref2"});
  EXPECT_EQ(M().ShownDataSet(), M().DataSets);
  EXPECT_TRUE(M().DataSets->Filtered());
  EXPECT_EQ(M().DataSets->RecordCount(), 1);

  // The filter left by the first command would hide Plain3 from GoTo. The list is emptied too,
  // since the preview function only appends.
  M().DataSets->SetFiltered(false);
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  printed.clear();
  form.GenerateReport1Click();
  EXPECT_EQ(printed, QStringList{"Plain3"});
  EXPECT_EQ(M().ShownDataSet(), M().DataSets);
}

}  // namespace
