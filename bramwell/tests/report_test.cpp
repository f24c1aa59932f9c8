#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <filesystem>

#include "bramwell/experimreport.h"
#include "bramwell/mainform.h"
#include "bramwell/reportoptionsform.h"
#include "bramwell/tests/bramwellfixture.h"
#include "testsupport/activatewindow.h"
#include "ui/chartadapter.h"
#include "ui/reportbands.h"

namespace {

using nvtest::BramwellFixture;

constexpr double Px(double pixels) { return pixels * 25.4 / 96.0; }

qlonglong Scalar(nv::TDatabase& db, const QString& sql, const QVariantList& params = {}) {
  return db.ExecuteScalar(sql, params).toLongLong();
}

// What one report run printed, by analysis, and the chart blocks each data set got.
struct TReportRun {
  std::vector<std::vector<nv::TPrintedBand>> analyses;
  std::vector<QStringList> blocks;    // per printed chart band: the titles of its blocks
  std::vector<bool> responseLabels;   // per chart band: decay bottom-axis labels shown
  std::vector<double> responseMax;    // per chart band: the largest drawn response of block 0
  std::vector<double> measuredCount;  // per chart band: points of the measured curve of block 0
  std::vector<double> theoryCount;    // per chart band: points of the theory of block 0
  int pages = 0;
  QStringList faults;  // what the layout check found in the last run
  QString pdf;         // the file written, when one was

  std::vector<const nv::TPrintedBand*> Bands(int analysis, const QString& name) const {
    std::vector<const nv::TPrintedBand*> out;
    for (const auto& b : analyses[static_cast<std::size_t>(analysis)])
      if (b.Band == name) out.push_back(&b);
    return out;
  }
  QStringList Texts(int analysis, const QString& name) const {
    QStringList texts;
    for (const auto* b : Bands(analysis, name)) texts += b->Texts;
    return texts;
  }
};

struct Window {
  explicit Window(BramwellFixture& f) : fixture(f), module(f.MakeModule()), form(module) {
    form.OpenOnShow = false;
    form.BroadcastReady = [] {};
    form.resize(900, 700);
    form.show();
    EXPECT_TRUE(nvtest::ActivateWindow(&form));
    form.FormShow();
    form.ExecuteReportOptions = [this](nv::bramwell::TReportOptionsForm& o) {
      if (setOptions) setOptions(o);
      return true;
    };
  }
  // Runs the report of every analysis to PDF and returns what it printed.
  TReportRun Report(const char* pdf = nullptr) {
    TReportRun run;
    form.ShowReport = [&](nv::bramwell::TFullExperimDBReport& report) {
      nv::TReportBand* graphs = report.QuickRep1.Band(QStringLiteral("GraphsChild"));
      graphs->BeforePrint = [&](nv::TReportBand& band, bool&) {
        if (report.QuickRep1.Measuring()) return;
        QStringList titles;
        for (int b = 0; b < 4; ++b)
          if (band.Items[static_cast<std::size_t>(b * 3)]->Enabled)
            titles << report.Charts[static_cast<std::size_t>(b * 3)]->TitleLines().join(QString());
        run.blocks.push_back(titles);
        nv::TChart* decay = report.Charts[0];
        run.responseLabels.push_back(decay->BottomAxis().Axis()->tickLabels());
        run.responseMax.push_back(decay->Series(2)->Count() ? decay->Series(2)->MaxYValue() : -1);
        run.measuredCount.push_back(decay->Series(0)->Count());
        run.theoryCount.push_back(decay->Series(1)->Count());
      };
      if (pdf) {
        const QString path =
            fixture.Root() + QLatin1Char('/') + QString::fromLatin1(pdf) + QStringLiteral(".pdf");
        std::filesystem::create_directories(nvtest::ScreenshotDir());
        const std::vector<QImage> images = report.QuickRep1.PageImages(72);
        for (std::size_t i = 0; i < images.size() && i < 4; ++i)
          images[i].save(QString::fromStdString(
              (nvtest::ScreenshotDir() / (std::string(pdf) + "_page" + std::to_string(i + 1) + ".png"))
                  .string()));
        // What the PDF run printed is what is checked.
        run.blocks.clear();
        run.responseLabels.clear();
        run.responseMax.clear();
        run.measuredCount.clear();
        run.theoryCount.clear();
        run.pages = report.QuickRep1.PrintToPdf(path);
        run.pdf = path;
        EXPECT_TRUE(QFile::exists(path));
      } else {
        run.pages = report.QuickRep1.Layout();
      }
      run.faults = report.QuickRep1.LayoutFaults();
      for (const nv::TPrintedBand& b : report.QuickRep1.Printed()) {
        if (b.Band == QLatin1String("DetailBand")) run.analyses.emplace_back();
        if (!run.analyses.empty()) run.analyses.back().push_back(b);
      }
    };
    form.ExperimentReport1Click();
    return run;
  }
  void AllSections(nv::bramwell::TReportOptionsForm& o) {
    for (QCheckBox* c :
         {o.ExpPropCheckBox, o.ConfigCheckBox, o.FilesCheckBox, o.ModConfigCheckBox, o.ModPropCheckBox,
          o.GraphCheckBox, o.ParamCheckBox, o.LinksCheckBox, o.FQCriterionCheckBox}) {
      c->setEnabled(true);
      c->setChecked(true);
    }
    o.ColoredRadio->setChecked(true);
  }
  BramwellFixture& fixture;
  nv::bramwell::TDBModule& module;
  nv::bramwell::TMainDBForm form;
  std::function<void(nv::bramwell::TReportOptionsForm&)> setOptions;
};

// The three fixture analyses, with a sub-model holding a constraint under the
// anisotropy analysis's model.
struct ReportFixture : BramwellFixture {
  qlonglong subConstraint = 0;
  ReportFixture() : BramwellFixture(3) {
    const qlonglong model =
        Scalar(direct, QStringLiteral("SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 3"));
    direct.Execute(QStringLiteral("INSERT INTO Models (Link, Name, Type, Class) VALUES (?, 'Inner', "
                                  "'Exponential', 'Submodel')"),
                   {model});
    const qlonglong sub = Scalar(direct, QStringLiteral("SELECT last_insert_rowid()"));
    direct.Execute(
        QStringLiteral("INSERT INTO Constraints (ModelID, Name, Type, AnalysisType) VALUES (?, 'Inner "
                       "sum', 'Sum', 'Fluorescence')"),
        {sub});
    subConstraint = Scalar(direct, QStringLiteral("SELECT last_insert_rowid()"));
  }
};

TEST(BramwellReportTest, OptionsDialogDependenciesAndPageTexts) {
  BramwellFixture f;
  nv::bramwell::TDBModule& module = f.Open();
  ASSERT_TRUE(module.tbExperims->Locate(QStringLiteral("AnalysisID"), 1));
  nv::bramwell::TReportOptionsForm o(module);
  o.show();
  QApplication::processEvents();
  // The parameter names of the current analysis, each with an unchecked box.
  ASSERT_EQ(o.ParsGrid->rowCount(), 5);
  EXPECT_EQ(o.ParsGrid->item(0, 0)->text(), QStringLiteral("A1"));
  EXPECT_EQ(o.ParsGrid->item(0, 1)->checkState(), Qt::Unchecked);

  o.GraphCheckBox->click();
  EXPECT_TRUE(o.PageControl1->isTabVisible(o.PageControl1->indexOf(o.GraphOptionsTabSheet)));
  o.ConfigCheckBox->click();
  for (QCheckBox* c : {o.ModConfigCheckBox, o.ModPropCheckBox, o.GraphCheckBox}) {
    EXPECT_FALSE(c->isChecked());
    EXPECT_FALSE(c->isEnabled());
  }
  EXPECT_FALSE(o.PageControl1->isTabVisible(o.PageControl1->indexOf(o.GraphOptionsTabSheet)));
  o.ConfigCheckBox->click();
  EXPECT_TRUE(o.ModConfigCheckBox->isEnabled());
  o.LinksCheckBox->setChecked(true);
  o.ParamCheckBox->click();
  EXPECT_FALSE(o.LinksCheckBox->isChecked());
  EXPECT_FALSE(o.LinksCheckBox->isEnabled());
  EXPECT_FALSE(o.PageControl1->isTabVisible(o.PageControl1->indexOf(o.TabSheet3)));

  // A page text that is no number keeps the dialog open, on Cancel too.
  o.LeftMarginEdit->setText(QStringLiteral("abc"));
  o.reject();
  EXPECT_TRUE(o.isVisible());
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].caption, "Convert Error");
  o.accept();
  EXPECT_TRUE(o.isVisible());
  o.LeftMarginEdit->setText(QStringLiteral("20"));
  o.accept();
  EXPECT_FALSE(o.isVisible());
  EXPECT_EQ(f.host.boxes.size(), 2u);
}

TEST(BramwellReportTest, ReportOfTheStoredAnalyses) {
  ReportFixture f;
  Window w(f);
  w.setOptions = [&](nv::bramwell::TReportOptionsForm& o) { w.AllSections(o); };
  const TReportRun run = w.Report("bramwell_report");
  ASSERT_EQ(run.analyses.size(), 3u);
  EXPECT_GT(run.pages, 1);

  // The fluorescence analysis: no type letter, one total block.
  for (const auto* b : run.Bands(0, QStringLiteral("ParamsSubDetail")))
    EXPECT_NE(b->Texts.value(0), QStringLiteral("F"));
  // The anisotropy analysis printed after it: F and A letters, four blocks.
  QStringList letters;
  for (const auto* b : run.Bands(2, QStringLiteral("ParamsSubDetail"))) letters << b->Texts.value(0);
  EXPECT_TRUE(letters.contains(QStringLiteral("F")));
  EXPECT_TRUE(letters.contains(QStringLiteral("A")));
  ASSERT_EQ(run.blocks.size(), 5u);  // 1 + 3 data sets + 1
  EXPECT_EQ(run.blocks.front(), QStringList{QStringLiteral("Total")});
  EXPECT_EQ(run.blocks.back(), (QStringList{"Total", "Anisotropy", "Parallel", "Perpendicular"}));
  EXPECT_NEAR(run.Bands(2, QStringLiteral("GraphsChild")).front()->Height, Px(620), 0.5);
  EXPECT_NEAR(run.Bands(0, QStringLiteral("GraphsChild")).front()->Height, Px(310), 0.5);
  EXPECT_EQ(run.measuredCount.front(), 200);
  EXPECT_EQ(run.theoryCount.front(), 200);

  // Groups: "Parameters:" once; the linked parameters under their group.
  EXPECT_EQ(run.Texts(1, QStringLiteral("GroupsHeader")).count(QStringLiteral("Parameters:")), 1);
  EXPECT_TRUE(run.Bands(1, QStringLiteral("ParamsHeader")).empty());
  EXPECT_FALSE(run.Bands(1, QStringLiteral("LinksSubDetail")).empty());
  // Free parameters: the titles stand over every page the table goes on to, once a page.
  std::set<int> rowPages, titlePages;
  for (const auto* b : run.Bands(0, QStringLiteral("ParamsSubDetail"))) rowPages.insert(b->Page);
  for (const auto* b : run.Bands(0, QStringLiteral("ParamsHeader"))) titlePages.insert(b->Page);
  EXPECT_EQ(titlePages, rowPages);
  EXPECT_EQ(run.Texts(0, QStringLiteral("ParamsHeader")).count(QStringLiteral("Parameters:")),
            static_cast<qsizetype>(titlePages.size()));

  // Text criteria: an extra name equal to the criterion's gives the bare value.
  const QStringList criteria = run.Texts(0, QStringLiteral("FQCriteriaSubDetail"));
  EXPECT_TRUE(criteria.contains(QStringLiteral("1.01")));
  EXPECT_TRUE(criteria.contains(QStringLiteral("DW:  1.95")));
  EXPECT_EQ(run.Bands(0, QStringLiteral("FQCGraphsSubDetail")).size(), 1u);

  // Each constraint once; the sub-model's one level under the sub-model's line.
  const QStringList config = run.Texts(2, QStringLiteral("ConfigSubDetail"));
  QStringList constraintIds;
  for (const auto* b : run.Bands(2, QStringLiteral("ConfigSubDetail")))
    if (b->Texts.value(1).contains(QStringLiteral("Constraint:"))) constraintIds << b->Texts.value(0);
  EXPECT_EQ(constraintIds.size(), 3);  // one on each side of the model, one in the sub-model
  QStringList unique = constraintIds;
  EXPECT_EQ(unique.removeDuplicates(), 0);
  EXPECT_TRUE(config.contains(QStringLiteral("        Model: Inner (Exponential)")));
  EXPECT_TRUE(config.contains(QStringLiteral("                Constraint: Inner sum: Sum (Fluorescence)")));
  EXPECT_EQ(config.count(QStringLiteral("                Constraint: Inner sum: Sum (Fluorescence)")), 1);
  // Properties under their object, with the marker.
  EXPECT_FALSE(run.Bands(2, QStringLiteral("ObjPropsSubDetail")).empty());
  EXPECT_TRUE(run.Texts(0, QStringLiteral("FilesSubDetail")).contains(QStringLiteral("f1.txt")));

  // Afterwards the criteria filters are off and the report's queries closed.
  EXPECT_FALSE(w.module.tbCriterion->Filtered());
  EXPECT_FALSE(w.module.tbCriteriaProps->Filtered());
  EXPECT_FALSE(w.module.LinksQuery->Active());
  EXPECT_FALSE(w.module.FilesQuery->Active());
  EXPECT_FALSE(w.module.IsModifiedQuery->Active());
}

TEST(BramwellReportTest, SectionsOffAndDataSetsWithoutChartsOrMeasurements) {
  ReportFixture f;
  // Analysis 2's first data set has no channels; analysis 1's measurements
  // database is unknown; analysis 3's model is marked modified.
  const qlonglong first =
      Scalar(f.direct, QStringLiteral("SELECT MIN(ID) FROM ExpDSMod WHERE AnalysisID = 2"));
  f.direct.Execute(QStringLiteral("UPDATE ExpDSMod SET EndAnalysisAt = -1 WHERE ID = ?"), {first});
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET CDBAlias = 'Unknown' WHERE AnalysisID = 1"));
  f.direct.Execute(
      QStringLiteral("UPDATE OwnModPars SET \"Value\" = 'True' WHERE Name = 'Modified' AND ModelID = "
                     "(SELECT ModelID FROM ExpDSMod WHERE AnalysisID = 3)"));
  Window w(f);
  w.setOptions = [&](nv::bramwell::TReportOptionsForm& o) { w.AllSections(o); };
  TReportRun run = w.Report();
  ASSERT_EQ(run.analyses.size(), 3u);
  // Unknown alias: "Not Found", no file lines, stored curves without measured ones, no box.
  EXPECT_TRUE(run.Texts(0, QStringLiteral("FilesModelsSubDetail")).contains(QStringLiteral("Not Found")));
  EXPECT_TRUE(run.Bands(0, QStringLiteral("FilesSubDetail")).empty());
  EXPECT_EQ(run.measuredCount[0], 0);
  EXPECT_EQ(run.theoryCount[0], 200);
  EXPECT_TRUE(f.host.boxes.empty());
  // A data set without channels, then one with: the later one has its charts.
  EXPECT_EQ(run.Bands(1, QStringLiteral("GraphsChild")).size(), 2u);
  // A modified model: decay charts only, with axis labels, half height.
  const auto modified = run.Bands(2, QStringLiteral("GraphsChild"));
  ASSERT_EQ(modified.size(), 1u);
  EXPECT_NEAR(modified[0]->Height, Px(320), 0.5);
  EXPECT_TRUE(run.responseLabels.back());
  EXPECT_EQ(run.theoryCount.back(), 0);
  EXPECT_FALSE(run.responseLabels.front());

  // "Analysis Configuration" off: nothing that hangs on a data-set row.
  w.setOptions = [&](nv::bramwell::TReportOptionsForm& o) {
    w.AllSections(o);
    o.ConfigCheckBox->click();
  };
  run = w.Report();
  for (int a = 0; a < 3; ++a)
    for (const char* band : {"ConfigHeader", "FilesModelsSubDetail", "FilesSubDetail", "ConfigSubDetail",
                             "ObjPropsSubDetail", "GraphsChild", "FQCriteriaSubDetail", "FQCGraphsSubDetail"})
      EXPECT_TRUE(run.Bands(a, QString::fromLatin1(band)).empty()) << band;
  EXPECT_FALSE(run.Bands(0, QStringLiteral("ParamsSubDetail")).empty());
}

TEST(BramwellReportTest, NormalizeWithoutMeasuredCurveDrawsTheResponseUnscaled) {
  BramwellFixture f;
  nv::TDatabase measurements;
  measurements.SetDirectory(f.MeasurementsDir());
  measurements.Open();
  measurements.Execute(
      QStringLiteral("DELETE FROM Relation WHERE ObservationID IN (SELECT ObservationID FROM "
                     "Observations WHERE Type = 'Sample')"));
  Window w(f);
  std::vector<double> maxima;
  for (bool normalize : {true, false}) {
    w.setOptions = [&](nv::bramwell::TReportOptionsForm& o) {
      w.AllSections(o);
      o.NormCheckBox->setChecked(normalize);
    };
    const TReportRun run = w.Report();
    ASSERT_FALSE(run.responseMax.empty());
    EXPECT_EQ(run.measuredCount.front(), 0);
    maxima.push_back(run.responseMax.front());
  }
  EXPECT_GT(maxima[0], 0);
  EXPECT_EQ(maxima[0], maxima[1]);
}

// The text of a PDF file as pdftotext lays it out, one string a page.
QStringList PdfPages(const QString& path) {
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!text.waitForFinished(60000) || text.exitCode() != 0) {
    ADD_FAILURE() << "pdftotext (poppler-utils) could not read " << path.toStdString();
    return {};
  }
  return QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
}

// The page and line where all cells stand on one line, in order; -1 when none does.
std::pair<int, QString> LineWith(const QStringList& pages, const QStringList& cells) {
  for (int p = 0; p < pages.size(); ++p)
    for (const QString& line : pages[p].split(QLatin1Char('\n'))) {
      qsizetype at = 0;
      bool all = true;
      for (const QString& cell : cells) {
        // A cell stands alone: a longer number that begins like it does not count.
        const QRegularExpression whole(QStringLiteral("(^|\\s)") + QRegularExpression::escape(cell) +
                                       QStringLiteral("(\\s|$)"));
        const QRegularExpressionMatch m = whole.match(line, at);
        if (!m.hasMatch()) {
          all = false;
          break;
        }
        at = m.capturedEnd(0) - 1;
      }
      if (all) return {p, line};
    }
  return {-1, QString()};
}

// The report's PDF as its reader sees it: values at full precision, numbers
// kept as text, a long owner and long names; every value of a parameter row
// whole on one line, no row on two pages, no text over another or past the margins.
TEST(BramwellReportTest, ThePdfPrintsEveryRowWholeOnOnePage) {
  ReportFixture f;
  f.direct.Execute(QStringLiteral(
      "UPDATE Groups SET \"Value\" = 0.800123456789012 + GroupID, Minimum = '0.000123456789012', "
      "Maximum = '12345.6789012345', CILeft = '0.79999999999', CIRight = '1.80123456789'"));
  f.direct.Execute(
      QStringLiteral("UPDATE ModParams SET \"Value\" = \"Value\" + 0.000123456789, "
                     "Maximum = '1000.00000001'"));
  f.direct.Execute(
      QStringLiteral("UPDATE Models SET Name = 'Model of a rather long name for its column' "
                     "WHERE Link IS NULL"));
  f.direct.Execute(
      QStringLiteral("UPDATE Analysis SET Name = Name || ' of the quenching series measured "
                     "on a long afternoon in the laboratory'"));
  Window w(f);
  w.setOptions = [&](nv::bramwell::TReportOptionsForm& o) { w.AllSections(o); };
  const TReportRun run = w.Report("bramwell_report_rows");
  EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join(QLatin1Char('\n')).toStdString();
  const QStringList pages = PdfPages(run.pdf);
  ASSERT_GT(pages.size(), 2);

  const QLocale locale;
  QSqlQuery groups = f.direct.Run(QStringLiteral(
      "SELECT Name, \"Value\", Minimum, Maximum, CILeft, CIRight FROM Groups ORDER BY GroupID"));
  int rows = 0;
  while (groups.next()) {
    const QStringList cells = {groups.value(0).toString(),
                               locale.toString(groups.value(1).toDouble(), 'g', 6),
                               nv::ReportNumberText(groups.value(2).toString()),
                               nv::ReportNumberText(groups.value(3).toString()),
                               nv::ReportNumberText(groups.value(4).toString()),
                               nv::ReportNumberText(groups.value(5).toString())};
    EXPECT_NE(LineWith(pages, cells).first, -1) << cells.join(QLatin1Char('|')).toStdString();
    ++rows;
  }
  EXPECT_EQ(rows, 2);
  // Free parameters: the value at its field's four digits, the owner's first words on the row's line.
  QSqlQuery params = f.direct.Run(QStringLiteral(
      "SELECT ModParams.Name, ModParams.\"Value\", ModParams.Maximum FROM ModParams INNER JOIN ExpDSMod ON "
      "(ExpDSMod.ModelID = ModParams.ModelID) WHERE ModParams.GroupID IS NULL AND ExpDSMod.AnalysisID = 1"));
  rows = 0;
  while (params.next()) {
    const QStringList cells = {params.value(0).toString(),
                               locale.toString(params.value(1).toDouble(), 'g', 4),
                               nv::ReportNumberText(params.value(2).toString()), QStringLiteral("Model")};
    EXPECT_NE(LineWith(pages, cells).first, -1) << cells.join(QLatin1Char('|')).toStdString();
    ++rows;
  }
  EXPECT_GT(rows, 2);
  // A row split over two pages would be printed twice in a row, once on each page.
  for (const auto& bands : run.analyses)
    for (std::size_t i = 1; i < bands.size(); ++i)
      EXPECT_FALSE(bands[i].Band == bands[i - 1].Band && bands[i].Row == bands[i - 1].Row &&
                   bands[i].Row >= 0 && bands[i].Page != bands[i - 1].Page)
          << bands[i].Band.toStdString() << " row " << bands[i].Row << " printed in parts";
}

}  // namespace
