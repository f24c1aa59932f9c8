/*
 * Exercises the view that plots one fit parameter against the analysis ID, then a small text file
 * writer, on databases and folders made by the fixture. Most tests seed rows through f.direct,
 * open the main window with Window, let FillParameterList read the listed analyses and let Choose
 * draw one parameter. Rows are written before the window opens, and each change of filter is
 * followed by another FillParameterList. Message boxes collect in f.host.boxes, so their count
 * also shows that the steps before a failure raised none.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "bramwell/mainform.h"
#include "bramwell/pardepview.h"
#include "bramwell/tests/bramwellfixture.h"
#include "testsupport/activatewindow.h"
#include "testsupport/menudriver.h"
#include "ui/teechartconfigdlg.h"
#include "bramwell/textfiles.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"

namespace {

using nvtest::BramwellFixture;

// A null or non-numeric result comes back as 0 and cannot be told from a stored 0.
qlonglong Scalar(nv::TDatabase& db, const QString& sql, const QVariantList& params = {}) {
  return db.ExecuteScalar(sql, params).toLongLong();
}

// Adds a parameter of that name and value to the first model of an analysis (or to every model).
void AddParameter(nv::TDatabase& db, int analysis, const char* name, double value, bool everyModel = false) {
  QSqlQuery q =
      db.Run(QStringLiteral("SELECT ModelID FROM ExpDSMod WHERE AnalysisID = ? ORDER BY ID"), {analysis});
  // The IDs are copied out and the query is finished before the first INSERT, so no open cursor
  // stands beside the writes.
  std::vector<qlonglong> models;
  while (q.next()) models.push_back(q.value(0).toLongLong());
  q.finish();
  // For an analysis without models, resize would add an entry of 0 and the parameter would go to
  // model 0, so callers must name an analysis that has a model.
  if (!everyModel) models.resize(1);
  for (qlonglong m : models)
    db.Execute(QStringLiteral("INSERT INTO ModParams (ModelID, Name, \"Value\", Type) VALUES (?, ?, ?, "
                              "'Fluorescence')"),
               {m, QString::fromLatin1(name), value});
}

// The main window, shown without its usual start-up: opening on show is off and the broadcast does
// nothing, and FormShow is then called directly. The module is a reference obtained from the
// fixture, so the fixture must be declared before the Window and outlive it.
struct Window {
  explicit Window(BramwellFixture& f) : module(f.MakeModule()), form(module) {
    form.OpenOnShow = false;
    form.BroadcastReady = [] {};
    form.resize(900, 700);
    form.show();
    EXPECT_TRUE(nvtest::ActivateWindow(&form));
    form.FormShow();
  }
  // Pending events are run at the end so that queued reactions to the new row set are done before
  // a test reads anything.
  void Filter(const QString& text) {
    module.tbExperims->SetFilter(text);
    module.tbExperims->SetFiltered(true);
    QApplication::processEvents();
  }
  nv::bramwell::TDBModule& module;
  nv::bramwell::TMainDBForm form;
};

qlonglong CurrentAnalysis(nv::bramwell::TDBModule& m) {
  return m.tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
}

// An unknown name gives index -1, which clears the selection instead of failing, so a misspelt
// name shows up later as a wrong point count.
void Choose(nv::bramwell::TParDepViewDlgForm& d, const char* name) {
  d.FitParameterComboBox->setCurrentIndex(d.FitParameterComboBox->findText(QString::fromLatin1(name)));
  d.BuildChart();
}

TEST(BramwellParDepViewTest, ListedAnalysesAndTheLeftAxisRule) {
  BramwellFixture f(12);
  AddParameter(f.direct, 4, "Single", 2500);
  AddParameter(f.direct, 9, "Small", 500);
  AddParameter(f.direct, 4, "Same", 2500);
  AddParameter(f.direct, 12, "Same", 2500);
  AddParameter(f.direct, 5, "Twice", 7, true);  // analysis 5 is a global one: two models
  AddParameter(f.direct, 4, "Zero", 0);
  // The values separate the cases of the axis rule: one point at 2500, one point at 500, and two
  // points that are both 2500. "Zero" pairs 0 with 100 for the log mode.
  AddParameter(f.direct, 9, "Zero", 100);
  Window w(f);
  w.Filter(QStringLiteral("AnalysisID = 4 Or AnalysisID = 9 Or AnalysisID = 12"));
  ASSERT_TRUE(w.module.tbExperims->Locate(QStringLiteral("AnalysisID"), 9));

  nv::bramwell::TParDepViewDlgForm d(w.module, &w.form);
  d.FillParameterList();
  EXPECT_EQ(d.ListedAnalyses(), (std::vector<qlonglong>{4, 9, 12}));
  EXPECT_EQ(CurrentAnalysis(w.module), 9);  // the main window's row stays
  QStringList names;
  for (int i = 0; i < d.FitParameterComboBox->count(); ++i) names << d.FitParameterComboBox->itemText(i);
  EXPECT_TRUE(names.contains(QStringLiteral("Single")));
  EXPECT_FALSE(names.contains(QStringLiteral("Twice")));  // analysis 5 is not listed
  EXPECT_TRUE(d.FitParameterComboBox->isEnabled());
  EXPECT_TRUE(d.ExportBtn->isEnabled());

  nv::TChartAxis& left = d.ViewChart->LeftAxis();
  Choose(d, "Single");
  EXPECT_EQ(d.Series1->Count(), 1);
  EXPECT_FALSE(left.Automatic());
  // A lone value of 2500 gets 1 % on either side: 2500 - 25 = 2475 and 2500 + 25 = 2525, with the
  // increment equal to the whole span of 50.
  EXPECT_DOUBLE_EQ(left.Minimum(), 2475);
  EXPECT_DOUBLE_EQ(left.Maximum(), 2525);
  EXPECT_DOUBLE_EQ(left.Increment(), 50);
  EXPECT_EQ(d.ViewChart->XLabelFormat(), "#\u00A0##0");
  // A plain number: 2,500 rather than 2.5E+3.
  EXPECT_EQ(d.ViewChart->YLabelFormat(), "#,##0.###");
  // Neither a lone 500 nor two equal values of 2500 gets the fixed range. This also shows that the
  // limits set for "Single" are dropped when another parameter is drawn.
  for (const char* name : {"Small", "Same"}) {
    Choose(d, name);
    EXPECT_TRUE(left.Automatic()) << name;
    EXPECT_EQ(left.Increment(), 0) << name;
  }
  EXPECT_EQ(d.Series1->Count(), 2);
  // Log Y: a value of 0 is drawn at 0.
  d.YLogMode = 1;
  Choose(d, "Zero");
  ASSERT_EQ(d.Series1->Count(), 2);
  EXPECT_EQ(d.Series1->YValues()[0], 0);
  // Analysis 9 holds 100, and log10(100) = 2. The points follow the order of the analysis IDs, so
  // the 0 of analysis 4 comes first.
  EXPECT_DOUBLE_EQ(d.Series1->YValues()[1], 2);
  d.YLogMode = 0;
  d.show();
  QApplication::processEvents();
  // "Customize Chart..." opens the chart dialog on the view's chart.
  nv::TChart* configured = nullptr;
  // Registered before the menu item is chosen, because the dialog holds up the test while it is
  // open. Escape closes it and lets ChoosePopupItem return.
  nvtest::WhenModal<nv::TTeeChartConfigDlg>([&](nv::TTeeChartConfigDlg* dialog) {
    configured = dialog->Chart;
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  ASSERT_TRUE(nvtest::ChoosePopupItem(d.ViewChart, d.ViewChart->rect().center(), d.ChartsPopupMenu,
                                      d.CustomizeChart));
  EXPECT_EQ(configured, d.ViewChart);
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  d.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "bramwell_pardep_view.png").string()));

  // Two model rows of one analysis with the same name and value give one point.
  w.Filter(QStringLiteral("AnalysisID = 5"));
  d.FillParameterList();
  Choose(d, "Twice");
  EXPECT_EQ(d.Series1->Count(), 1);

  // No analysis listed.
  w.Filter(QStringLiteral("AnalysisID = 999"));
  d.FillParameterList();
  EXPECT_EQ(d.FitParameterComboBox->count(), 0);
  EXPECT_FALSE(d.FitParameterComboBox->isEnabled());
  EXPECT_FALSE(d.ExportBtn->isEnabled());
  // Drawing with nothing selected must also remove the point left over from "Twice".
  d.BuildChart();
  EXPECT_EQ(d.Series1->Count(), 0);
}

TEST(BramwellParDepViewTest, ExportFileByteForByte) {
  BramwellFixture f(3);
  AddParameter(f.direct, 1, "Big", 1234567890123.0);
  AddParameter(f.direct, 3, "Big", 0.5);
  Window w(f);
  nv::bramwell::TParDepViewDlgForm d(w.module, &w.form);
  d.FillParameterList();
  Choose(d, "Big");
  const char comma = ',';
  const char saved = nv::FormatSettings.DecimalSeparator;
  // The separator is a global setting, so the old one is kept and put back below. With a comma
  // set, the expected text still has decimal points: the export does not follow the user's
  // setting.
  nv::FormatSettings.DecimalSeparator = comma;
  const QString path = f.Root() + QStringLiteral("/data.txt");
  d.AskFileName = [&] { return path; };
  const auto read = [&] {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  };
  d.ExportBtnClick();
  // Numbers carry up to 12 significant digits, so 1234567890123 becomes 1.23456789012e+12.
  // Analysis 2 lacks the parameter and gets no row. A data row ends with a tab before the line
  // break, the header does not.
  EXPECT_EQ(read(),
            QByteArray("Analysis ID:\tFit parameter (Big) value:\r\n1\t1.23456789012e+12\t\r\n3\t0.5\t\r\n"));
  d.YLogMode = 1;
  // The chart is rebuilt before the second export, whose values are logarithms: log10(0.5) =
  // -0.301029995664.
  d.BuildChart();
  d.ExportBtnClick();
  EXPECT_EQ(
      read(),
      QByteArray(
          "Analysis ID:\tFit parameter (Big) value:\r\n1\t12.0915149772\t\r\n3\t-0.301029995664\t\r\n"));
  nv::FormatSettings.DecimalSeparator = saved;
  // A file that cannot be opened: the warning, nothing written.
  d.AskFileName = [&] { return f.Root() + QStringLiteral("/missing/data.txt"); };
  d.ExportBtnClick();
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].text,
            "Cannot open the file: \" " + f.Root().toStdString() + "/missing/data.txt \"!");
  EXPECT_EQ(f.host.boxes[0].caption, "Fit parameter vs. analysis ID view");
}

TEST(BramwellTextFilesTest, MissingFolderAndAFullDevice) {
  BramwellFixture f(1);
  const std::string missing = f.Root().toStdString() + "/nowhere/out.txt";
  {
    nv::bramwell::OFile file(missing);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_FALSE(std::filesystem::exists(f.Root().toStdString() + "/nowhere"));
  // An existing file is truncated.
  const std::string path = f.Root().toStdString() + "/out.txt";
  {
    // Nothing closes this writer explicitly; leaving the block does it before the file is opened
    // again.
    nv::bramwell::OFile file(path);
    file.WriteText("longer text").WriteChar('\n');
  }
  {
    nv::bramwell::OFile file(path);
    file.WriteNumber(0.1).WriteChar('\t').WriteNumber(1e-7).WriteChar('\n');
    EXPECT_TRUE(file.Close());
  }
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Read without text translation, so the '\n' passed to WriteChar is seen as "\r\n" on disk.
  EXPECT_EQ(file.readAll(), QByteArray("0.1\t1e-07\r\n"));
  // A full disk: the loss is reported and the file is not taken as written.
  nv::bramwell::OFile full("/dev/full");
  ASSERT_TRUE(full.IsOpen());
  // On Linux this device opens normally but refuses data with "no space left". 100,000 bytes are
  // more than a usual stream buffer holds, so writing fails before Close as well as in it.
  for (int i = 0; i < 10000; ++i) full.WriteText("0123456789");
  EXPECT_FALSE(full.Close());
  EXPECT_TRUE(full.Failed());
  // One box for the whole file, however many writes failed, and none for the missing folder above.
  EXPECT_EQ(f.host.boxes.size(), 1u);
}

TEST(BramwellParDepViewTest, ManyAnalysesAreListedInOneBoundList) {
  BramwellFixture f(3);
  {
    // One transaction around the thousands of inserts keeps them fast.
    nv::TTransaction tx(f.direct);
    f.direct.Execute(
        QStringLiteral("INSERT INTO Models (Name, Type, Class) VALUES ('Shared', 'Exponential', "
                       "'Model')"));
    const qlonglong model = Scalar(f.direct, QStringLiteral("SELECT last_insert_rowid()"));
    f.direct.Execute(
        QStringLiteral("INSERT INTO ModParams (ModelID, Name, \"Value\") VALUES (?, 'Many', 3.5)"), {model});
    for (int i = 0; i < 1200; ++i) {
      f.direct.Execute(QStringLiteral("INSERT INTO Analysis (Name) VALUES (?)"),
                       {QStringLiteral("Extra %1").arg(i)});
      // last_insert_rowid() is here the Analysis row added just before, so no other insert may
      // come between the two statements.
      f.direct.Execute(QStringLiteral("INSERT INTO ExpDSMod (AnalysisID, ModelID, DSName) VALUES "
                                      "(last_insert_rowid(), ?, 'x')"),
                       {model});
    }
    tx.Commit();
  }
  Window w(f);
  ASSERT_TRUE(w.module.tbExperims->Locate(QStringLiteral("AnalysisID"), 600));
  nv::bramwell::TParDepViewDlgForm d(w.module, &w.form);
  d.FillParameterList();
  EXPECT_EQ(d.ListedAnalyses().size(), 1203u);
  Choose(d, "Many");
  // The 1203 listed analyses are the fixture's 3 plus 1200 extra ones. The 3 do not use the shared
  // model and give no point.
  EXPECT_EQ(d.Series1->Count(), 1200);
  EXPECT_EQ(CurrentAnalysis(w.module), 600);
}

}  // namespace
