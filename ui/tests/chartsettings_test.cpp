/*
 * Round-trips the look of 2D and 3D charts through the settings store and an in-memory cache, and
 * checks how a chart is written to an image file. The settings tests first create a Store, which
 * redirects the current user's registry root, so it has to exist before the first save or load.
 * Data then runs from a chart through a save call into named text values, and through a load call
 * back into a chart whose properties are compared. Loads also take a cache, whose entry supplies
 * the look when the section is missing. The image test drives the real save dialog, so its answers
 * must be prepared before the command that opens it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <functional>

#include "charts3d/chart3d.h"
#include "charts3d/cslabels.h"
#include "platform/registry.h"
#include "syslib/numtext.h"
#include "testsupport/menudriver.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"

namespace {

using nv::kChartSettingsKey;
using nv::TChart;
using nv::TChartSettingsCache;
using nv::TCurveDisplayState;
using nv::TLineSeries;
using nv::TRegRoot;

// A temporary user scope for the settings store.
struct Store {
  // Built before the constructor body reads its path and destroyed after the destructor body has
  // run, so the root never points at a folder whose owner is gone.
  nvtest::TempDir dir;
  Store() { nv::SetRegistryFolder(TRegRoot::CurrentUser, QString::fromStdString(dir.str())); }
  ~Store() { nv::SetRegistryFolder(TRegRoot::CurrentUser, {}); }
  // The value names stored in a section.
  QStringList Keys(const QString& section) const {
    // Reads the registry's file directly as INI instead of through the registry functions, so the
    // names are seen as they are stored.
    QSettings s(nv::RegistryFile(TRegRoot::CurrentUser), QSettings::IniFormat);
    // Registry paths are joined with backslashes, QSettings groups with slashes; without the
    // replacement the nested section would not be found.
    s.beginGroup(QString(kChartSettingsKey + "\\" + section).replace('\\', '/'));
    QStringList keys = s.childKeys();
    // This entry is not one of the chart's values and would make each count one too high.
    keys.removeAll(QStringLiteral("%key"));
    return keys;
  }
  // The fallback "?" equals none of the texts the tests expect, so a missing value fails the
  // comparison instead of passing as empty.
  static QString Read(const QString& section, const QString& value) {
    return nv::ReadRegString(TRegRoot::CurrentUser, kChartSettingsKey + "\\" + section, value,
                             QStringLiteral("?"));
  }
  static void Write(const QString& section, const QString& value, const QString& text) {
    // The key is created first so that a test can write into a section that no save has made yet.
    nv::CreateRegKey(TRegRoot::CurrentUser, kChartSettingsKey + "\\" + section);
    nv::WriteRegString(TRegRoot::CurrentUser, kChartSettingsKey + "\\" + section, value, text);
  }
};

// A chart of one series over 0 .. 50 x 0 .. 100.
struct Plot {
  // Declared before the series, so it is destroyed after them: the series hold a pointer to this
  // chart.
  TChart chart;
  // Held by pointer so that a series keeps its address when the vector grows.
  std::vector<std::unique_ptr<TLineSeries>> series;
  explicit Plot(int count = 1) {
    for (int n = 0; n < count; ++n) {
      series.push_back(std::make_unique<TLineSeries>());
      series.back()->SetParentChart(&chart);
      series.back()->SetActive(true);
      // Eleven points, from (0, 0) for i = 0 to (50, 100) for i = 10; the range tests count on the
      // maximum of 50 on the x axis.
      for (int i = 0; i <= 10; ++i) series.back()->AddXY(5.0 * i, 10.0 * i);
      series.back()->RefreshSeries();
    }
    chart.resize(300, 200);
    chart.replot();
  }
};

// The 22 values that a section of a plane chart shares with the others, whatever its series or
// curves; the tests append the names that are special to a section.
const QStringList kAxisKeys = {"BgColor",           "GridColor",      "FontColor",
                               "MarginsColor",      "XAxisCaption",   "X2AxisCaption",
                               "XAxisAutomatic",    "XAxisMin",       "XAxisMax",
                               "XAxisLogarithmic",  "XAxisIncrement", "XAxisLabelsSeparation",
                               "XAxisValuesFormat", "YAxisCaption",   "Y2AxisCaption",
                               "YAxisAutomatic",    "YAxisMin",       "YAxisMax",
                               "YAxisLogarithmic",  "YAxisIncrement", "YAxisLabelsSeparation",
                               "YAxisValuesFormat"};

// Lets two lists of names be compared without regard to order or letter case. Duplicates are kept,
// so a name stored twice still shows as a difference.
QStringList Sorted(QStringList l) {
  for (QString& s : l) s = s.toLower();
  l.sort();
  return l;
}

// Pins down the stored names, because a renamed or dropped key would make sections that users
// already have unreadable in part.
TEST(ChartSettings, SectionsHoldExactlyTheirKeys) {
  Store store;
  TCurveDisplayState curves;
  struct Case {
    const char* section;
    int values;
  };
  for (const Case& c : {Case{"2D Characteristics chart", 34}, Case{"2D Residuals chart", 25},
                        Case{"2D Residuals autocorrelation chart", 25}}) {
    Plot p;
    nv::SavePlaneChartSettings(p.chart, curves, c.section);
    EXPECT_EQ(store.Keys(c.section).size(), c.values) << c.section;
  }
  // A count alone would miss a renamed key, so one section is compared by name too: 22 axis names
  // and 3 for the residuals curve give the 25 counted above.
  QStringList expected = kAxisKeys;
  expected << "ViewResidualsCurves"
           << "ResidualsCurvesColor"
           << "ResidualsCurvesWidth";
  EXPECT_EQ(Sorted(store.Keys("2D Residuals chart")), Sorted(expected));

  for (const Case& c : {Case{"3D Characteristics chart", 40}, Case{"3D Residuals chart", 34},
                        Case{"3D Residuals autocorrelation chart", 34}}) {
    nv::TDX8_Chart3D chart;
    nv::SaveSpaceChartSettings(chart, curves, c.section);
    EXPECT_EQ(store.Keys(c.section).size(), c.values) << c.section;
  }
  // The space chart has a third axis to store, but no curve width, unlike the plane residuals
  // section above.
  EXPECT_TRUE(store.Keys("3D Residuals chart").contains("ZAxisLabelsFormat"));
  EXPECT_FALSE(store.Keys("3D Residuals chart").contains("ResidualsCurvesWidth"));

  Plot two(2);
  // Series keys are numbered from 1, so series[1] becomes "Series2". It is made inactive and empty
  // to show that neither state suppresses its three keys.
  two.series[1]->SetActive(false);
  two.series[1]->Clear();  // series keys are written for every series
  nv::SaveChartSettings(two.chart, kChartSettingsKey, "AV Anisotropy chart");
  expected = kAxisKeys;
  expected << "ViewSeries1"
           << "ColorSeries1"
           << "WidthSeries1"
           << "ViewSeries2"
           << "ColorSeries2"
           << "WidthSeries2";
  EXPECT_EQ(Sorted(store.Keys("AV Anisotropy chart")), Sorted(expected));
  EXPECT_EQ(Store::Read("AV Anisotropy chart", "ViewSeries2"), "0");

  // The cache form of a 2D chart has no automatic flags or ranges; colours are signed.
  TChartSettingsCache cache;
  Plot p;
  // A system colour has its top bit set: 0x8000000F read as a signed 32-bit number is -2147483648
  // + 15 = -2147483633, the text expected below.
  p.chart.SetColor(nv::clBtnFace);
  nv::CachePlaneChartSettings(p.chart, curves, "2D Residuals chart", cache);
  const QStringList* lines = cache.Entry("2D Residuals chart");
  ASSERT_NE(lines, nullptr);
  // The 22 axis names less Automatic, Min and Max for two axes leave 16, and the residuals curve
  // adds 3.
  EXPECT_EQ(lines->size(), 16 + 3);
  for (const QString& line : *lines) {
    EXPECT_FALSE(line.contains("Automatic") || line.contains("AxisMin") || line.contains("AxisMax"))
        << line.toStdString();
  }
  EXPECT_TRUE(lines->contains("MarginsColor=-2147483633"));
  EXPECT_TRUE(lines->contains("XAxisLabelsSeparation=10"));
  nv::SavePlaneChartSettings(p.chart, curves, "2D Residuals chart");
  EXPECT_EQ(Store::Read("2D Residuals chart", "MarginsColor"), "-2147483633");
  // White is set in between so that the comparison passes only if the load really puts the colour
  // back. The negative text has to return to the same 32 bits.
  p.chart.SetColor(nv::clWhite);
  nv::LoadPlaneChartSettings(p.chart, curves, "2D Residuals chart", cache);
  EXPECT_EQ(p.chart.Color(), 0x8000000Fu);
}

// The cache entry is taken before the changes and the section is saved after them. The two sources
// therefore hold different looks, and each load shows which one it used.
TEST(ChartSettings, SaveChangeLoadRestoresAndTheCacheStandsInForMissingSections) {
  Store store;
  TChartSettingsCache cache;
  Plot p;
  TCurveDisplayState curves;
  const QString name = "2D Characteristics chart";
  nv::CachePlaneChartSettings(p.chart, curves, name, cache);  // the designed look

  p.chart.SetBackColor(nv::clYellow);
  // There is one GridColor and one FontColor key for the whole chart. Red set on the bottom axis
  // is therefore expected on the left one, and the title's blue on the axis labels.
  p.chart.BottomAxis().SetGridColor(nv::clRed);
  p.chart.SetTitleColor(nv::clBlue);
  p.chart.BottomAxis().SetTitle("Time");
  p.chart.RightAxis().SetTitle("Spare");
  p.chart.SetLogarithmicY(true);
  p.chart.SetXLabelFormat("0.00");
  p.chart.BottomAxis().SetIncrement(2.5);
  p.chart.LeftAxis().SetLabelsSeparation(5);
  curves.SetViewCurves(nv::ckBackground, true);
  curves.SetCurvesWidth(nv::ckTheoretical, 3);
  nv::SavePlaneChartSettings(p.chart, curves, name);

  // A new chart and a new curve state, so that the values checked next can only have come from the
  // load.
  Plot q;
  TCurveDisplayState other;
  nv::LoadPlaneChartSettings(q.chart, other, name, cache);
  EXPECT_EQ(q.chart.BackColor(), nv::clYellow);
  EXPECT_EQ(q.chart.LeftAxis().GridColor(), nv::clRed);
  EXPECT_EQ(q.chart.BottomAxis().LabelsColor(), nv::clBlue);
  EXPECT_EQ(q.chart.BottomAxis().Title(), "Time");
  EXPECT_EQ(q.chart.RightAxis().Title(), "Spare");
  EXPECT_TRUE(q.chart.GetLogarithmicY());
  EXPECT_EQ(q.chart.XLabelFormat(), "0.00");
  EXPECT_DOUBLE_EQ(q.chart.BottomAxis().Increment(), 2.5);
  EXPECT_EQ(q.chart.LeftAxis().LabelsSeparation(), 1);  // 5 is kept as "separated"
  // This axis was never changed and stood at 10, yet it also comes back as 1: the section keeps
  // only whether labels are separated. The cache entry keeps the number, which is why the reset
  // below gives 10.
  EXPECT_EQ(q.chart.BottomAxis().LabelsSeparation(), 1);
  EXPECT_TRUE(other.ViewCurves(nv::ckBackground));
  EXPECT_EQ(other.CurvesWidth(nv::ckTheoretical), 3);

  // Reset: the section goes, the designed look comes back, axis ranges stay.
  ASSERT_TRUE(q.chart.BottomAxis().SetMinMax(7, 9));
  // With the section gone the next load falls back to the cache entry. That entry has no
  // Automatic, Min or Max lines, so the range 7 .. 9 must survive.
  nv::DeleteChartSettings(kChartSettingsKey, name);
  EXPECT_TRUE(store.Keys(name).isEmpty());
  nv::LoadPlaneChartSettings(q.chart, other, name, cache);
  EXPECT_EQ(q.chart.BackColor(), nv::clWhite);
  EXPECT_EQ(q.chart.BottomAxis().Title(), QString());
  EXPECT_FALSE(q.chart.GetLogarithmicY());
  EXPECT_EQ(q.chart.LeftAxis().LabelsSeparation(), 10);
  EXPECT_FALSE(other.ViewCurves(nv::ckBackground));
  EXPECT_FALSE(q.chart.BottomAxis().Automatic());
  EXPECT_DOUBLE_EQ(q.chart.BottomAxis().Minimum(), 7);

  // The first entry of a name stands; a later window's look does not replace it.
  q.chart.SetBackColor(nv::clAqua);
  // An entry of this name exists already, so the aqua look is not taken and the load after it
  // still gives white.
  nv::CachePlaneChartSettings(q.chart, other, name, cache);
  nv::LoadPlaneChartSettings(q.chart, other, name, cache);
  EXPECT_EQ(q.chart.BackColor(), nv::clWhite);

  // Neither a section nor an entry: nothing changes.
  q.chart.SetBackColor(nv::clAqua);
  // This name was neither saved nor cached in this test, so aqua must stay.
  nv::LoadPlaneChartSettings(q.chart, other, "2D Residuals chart", cache);
  EXPECT_EQ(q.chart.BackColor(), nv::clAqua);
}

// Covers stored ranges and values that clash with the chart's state or cannot be read, and the
// fallbacks for missing series keys.
TEST(ChartSettings, RangesAreAppliedInGuardedSteps) {
  Store store;
  TChartSettingsCache cache;
  const char* section = "FPvsEP view chart";
  Store::Write(section, "XAxisAutomatic", "0");
  Store::Write(section, "XAxisMin", "100");
  Store::Write(section, "XAxisMax", "200");
  struct Case {
    const char* name;
    // Hides that the two loaders take their arguments in different orders, so that one loop can
    // run both on the same section.
    std::function<void(TChart&)> load;
    double lo, hi;
  };
  TCurveDisplayState curves;
  // The plot starts at 0 .. 50 and the section asks for 100 .. 200. The generic loader arrives at
  // both stored bounds. The window loader does not take the minimum of 100, which lies above the
  // current maximum of 50, but does take the maximum, and ends at 0 .. 200.
  const Case cases[] = {
      {"generic", [&](TChart& c) { nv::LoadChartSettings(c, cache, kChartSettingsKey, section); }, 100, 200},
      {"window", [&](TChart& c) { nv::LoadPlaneChartSettings(c, curves, section, cache); }, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh plot for each loader, because the result depends on the range that the chart has
    // before the load.
    Plot p;
    c.load(p.chart);
    EXPECT_FALSE(p.chart.BottomAxis().Automatic());
    EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Minimum(), c.lo);
    EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Maximum(), c.hi);
  }

  // A maximum that is no number leaves the range; later keys still apply.
  Store::Write(section, "XAxisMax", "abc");
  // An increment below zero is ignored as well, so the 5 set on the chart has to remain.
  Store::Write(section, "XAxisIncrement", "-3");
  Store::Write(section, "XAxisValuesFormat", "0.0");
  Store::Write(section, "YAxisCaption", "Ratio");
  Plot p;
  // The section still holds a readable minimum of 100. That the minimum stays 0 shows that the
  // generic loader leaves both bounds alone when one of them is unusable.
  ASSERT_TRUE(p.chart.BottomAxis().SetMinMax(0, 50));
  p.chart.BottomAxis().SetIncrement(5);
  nv::LoadChartSettings(p.chart, cache, kChartSettingsKey, section);
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Minimum(), 0);
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Maximum(), 50);
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Increment(), 5);
  EXPECT_EQ(p.chart.XLabelFormat(), "0.0");
  EXPECT_EQ(p.chart.LeftAxis().Title(), "Ratio");

  // Missing series keys: shown, lime, width 1.
  Plot two(2);
  // The starting values differ from what is expected afterwards: a hidden first series, and a red
  // second one of width 4. A load that merely skipped missing keys would leave the second series
  // as it is and fail.
  two.series[0]->SetActive(false);
  two.series[1]->SetSeriesColor(nv::clRed);
  two.series[1]->SetLinePenWidth(4);
  Store::Write(section, "ViewSeries1", "1");
  nv::LoadChartSettings(two.chart, cache, kChartSettingsKey, section);
  EXPECT_TRUE(two.series[0]->GetActive());
  EXPECT_EQ(two.series[1]->GetSeriesColor(), nv::clLime);
  EXPECT_EQ(two.series[1]->GetLinePenWidth(), 1);
}

TEST(ChartSettings, NumbersTravelBetweenDecimalSeparators) {
  Store store;
  TChartSettingsCache cache;
  // The separator is global and shared with the other tests, so it is put back at the end. Use no
  // ASSERT before that point: it would return from the test and leave the changed separator
  // behind.
  const char saved = nv::FormatSettings.DecimalSeparator;
  Plot p;
  p.chart.BottomAxis().SetIncrement(1.5);
  // The comma is in force while saving, yet the stored text must use a point, so that it does not
  // depend on the machine that wrote it.
  nv::FormatSettings.DecimalSeparator = ',';
  nv::SaveChartSettings(p.chart, kChartSettingsKey, "AV Residuals chart");
  EXPECT_EQ(Store::Read("AV Residuals chart", "XAxisIncrement"), "1.5");
  nv::FormatSettings.DecimalSeparator = '.';
  Plot q;
  nv::LoadChartSettings(q.chart, cache, kChartSettingsKey, "AV Residuals chart");
  EXPECT_DOUBLE_EQ(q.chart.BottomAxis().Increment(), 1.5);
  // A value written with "," elsewhere reads as well.
  Store::Write("AV Residuals chart", "XAxisIncrement", "2,25");
  nv::FormatSettings.DecimalSeparator = ',';
  // The chart still has 1.5 from the load before, so 2.25 can only come from the text with the
  // comma.
  nv::LoadChartSettings(q.chart, cache, kChartSettingsKey, "AV Residuals chart");
  nv::FormatSettings.DecimalSeparator = saved;
  EXPECT_DOUBLE_EQ(q.chart.BottomAxis().Increment(), 2.25);
}

// The Tag is stored under AxisValuesFormatAuto only when TagFlagsUsed is set; without it the 3
// given here must leave no key.
TEST(ChartSettings, FlagsAreKeptOnlyForChartsThatUseThem) {
  Store store;
  TChartSettingsCache cache;
  Plot plain;
  plain.chart.Tag = 3;
  nv::SaveChartSettings(plain.chart, kChartSettingsKey, "Plain");
  EXPECT_FALSE(store.Keys("Plain").contains("AxisValuesFormatAuto"));

  Plot flagged;
  flagged.chart.TagFlagsUsed = true;
  flagged.chart.Tag = 9;
  nv::SaveChartSettings(flagged.chart, kChartSettingsKey, "Hly Preview Settings");
  EXPECT_EQ(Store::Read("Hly Preview Settings", "AxisValuesFormatAuto"), "9");
  // 15 contains all the bits of 9, so getting 9 back shows that the load clears bits too; merging
  // with OR would leave 15.
  flagged.chart.Tag = 15;
  nv::LoadChartSettings(flagged.chart, cache, kChartSettingsKey, "Hly Preview Settings");
  EXPECT_EQ(flagged.chart.Tag, 9);

  nv::CacheChartSettings(flagged.chart, cache, "Flagged");
  // Starting from 0 checks the other direction, that bits are set. No section named "Flagged" is
  // saved; this loader is given only the cache.
  flagged.chart.Tag = 0;
  nv::LoadChartSettingsFromCache(flagged.chart, cache, "Flagged");
  EXPECT_EQ(flagged.chart.Tag, 9);
}

TEST(ChartSettings, SpaceSectionsRoundTripUnderThePaintLock) {
  Store store;
  TChartSettingsCache cache;
  TCurveDisplayState curves;
  nv::TDX8_Chart3D chart;
  // Taken before the changes below, so that the entry keeps the designed look for the last part of
  // the test.
  nv::CacheSpaceChartSettings(chart, curves, "3D Residuals chart", cache);
  chart.SetTransformType(nv::ttMove);
  chart.SetRotationType(nv::rtRelative);
  chart.SetXRate(0.25f);
  chart.SetBgColor(nv::clBtnFace);
  chart.Scene3D()->Z()->Title()->SetText("Time");
  chart.Scene3D()->Y()->Labels()->SetFormat("0.000");
  // Inverted rather than set to a fixed value, so the stored flag differs from the initial one
  // whatever that is.
  chart.Scene3D()->SetPerspective(!chart.Scene3D()->GetPerspective());
  curves.SetCurvesColor(nv::ckResiduals, nv::clBlue);
  nv::SaveSpaceChartSettings(chart, curves, "3D Residuals chart");

  nv::TDX8_Chart3D other;
  TCurveDisplayState otherCurves;
  nv::LoadSpaceChartSettings(other, otherCurves, "3D Residuals chart", cache);
  EXPECT_EQ(other.GetTransformType(), nv::ttMove);
  EXPECT_EQ(other.GetRotationType(), nv::rtRelative);
  EXPECT_FLOAT_EQ(other.GetXRate(), 0.25f);
  EXPECT_EQ(other.GetBgColor(), nv::clBtnFace);
  EXPECT_EQ(other.Scene3D()->Z()->Title()->GetText(), "Time");
  EXPECT_EQ(other.Scene3D()->Y()->Labels()->GetFormat(), "0.000");
  EXPECT_EQ(other.Scene3D()->GetPerspective(), chart.Scene3D()->GetPerspective());
  EXPECT_EQ(otherCurves.CurvesColor(nv::ckResiduals), nv::clBlue);
  // Loading must leave the chart unlocked when it returns, or it would stay unpainted.
  EXPECT_FALSE(other.GetPaintLocked());

  // Values outside the enumerations are ignored.
  Store::Write("3D Residuals chart", "TransformType", "7");
  Store::Write("3D Residuals chart", "RotationType", "-1");
  // A new chart, so that the values found after the load are its own initial ones and not those
  // loaded earlier.
  nv::TDX8_Chart3D third;
  nv::LoadSpaceChartSettings(third, otherCurves, "3D Residuals chart", cache);
  EXPECT_EQ(third.GetTransformType(), nv::ttRotate);
  EXPECT_EQ(third.GetRotationType(), nv::rtAbsolute);

  // Without a section the designed entry applies.
  nv::DeleteChartSettings(kChartSettingsKey, "3D Residuals chart");
  // This chart still has the move transform and blue curves, so the values expected next must come
  // from the cache entry.
  nv::LoadSpaceChartSettings(other, otherCurves, "3D Residuals chart", cache);
  EXPECT_EQ(other.GetTransformType(), nv::ttRotate);
  EXPECT_EQ(otherCurves.CurvesColor(nv::ckResiduals), nv::clFuchsia);
}

// Types a file name into a save dialog and presses Enter, as a user does: a
// list of completions that opened is closed first.
void Type(QFileDialog* dialog, const QString& path) {
  // The name belongs to the line edit inside Qt's own file dialog. A dialog without it fails the
  // check here instead of crashing on a null pointer.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  // Keys are sent only once the window is on screen, and the old text is cleared so that the path
  // is not appended to a suggested name.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  name->setFocus();
  name->clear();
  QTest::keyClicks(name, path);
  QTest::qWait(100);  // the dialog reads folders in the background
  // An open completion list would receive the Enter meant for the dialog.
  if (QWidget* popup = QApplication::activePopupWidget()) {
    QTest::keyClick(popup, Qt::Key_Escape);
    QTest::qWait(20);
  }
  QTest::keyClick(name, Qt::Key_Return);
}

// The same in the save dialog that the next command shows.
void TypeFileName(const QString& path) {
  // Call this before the command: the modal dialog blocks the caller until it closes. The path is
  // captured by value because the handler can run after this function has returned.
  nvtest::WhenModal<QFileDialog>([path](QFileDialog* dialog) { Type(dialog, path); });
}

// Gives at most the first four bytes, and nothing if the file cannot be opened, so a file that was
// not written fails the signature check.
QByteArray Head(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
}

TEST(ChartSettings, SaveGraphWritesTheFormatItsFileNameSays) {
  // No handler is prepared at this point, so a dialog opened here would wait for an answer that
  // never comes.
  nv::SaveChartAsBitmap(nullptr);  // no chart, no dialog
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  Plot p;
  p.chart.show();
  struct Case {
    const char* typed;  // in the dialog
    const char* file;   // what is written
    QByteArray head;    // the format's signature
  };
  // The extension picks the format in either letter case and is kept as typed; a name without one
  // gets ".bmp" and is written as a bitmap.
  const Case cases[] = {{"graph.png", "graph.png", QByteArray("\x89PNG", 4)},
                        {"graph.BMP", "graph.BMP", QByteArray("BM")},
                        {"graph.jpeg", "graph.jpeg", QByteArray("\xFF\xD8\xFF", 3)},
                        {"graph", "graph.bmp", QByteArray("BM")}};
  for (const Case& c : cases) {
    const QString folder = QString::fromStdString(dir.str());
    TypeFileName(folder + "/" + c.typed);
    nv::SaveChartAsBitmap(&p.chart);
    const QString written = folder + "/" + c.file;
    EXPECT_TRUE(Head(written).startsWith(c.head)) << c.typed;
    // Decoding the whole file shows more than its first bytes do: the picture is complete and has
    // the chart's size in pixels.
    const QImage image(written);
    EXPECT_EQ(image.size(), p.chart.size()) << c.typed;
  }
  EXPECT_TRUE(host.boxes.empty());

  // A name of another format is refused with a warning that names it, and the
  // dialog asks again; cancelling it then writes nothing.
  const QString gif = QString::fromStdString((dir.path() / "graph.gif").string());
  // The second handler is set inside the first, after the name is entered, so that it meets the
  // dialog that appears after the warning. That dialog offers the refused name without its folder.
  nvtest::WhenModal<QFileDialog>([gif](QFileDialog* dialog) {
    Type(dialog, gif);
    nvtest::WhenModal<QFileDialog>([](QFileDialog* again) {
      EXPECT_EQ(again->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), "graph.gif");
      QTest::keyClick(again, Qt::Key_Escape);
    });
  });
  nv::SaveChartAsBitmap(&p.chart);
  // Stops the test if there is no message, since the checks after it index the list.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("\"graph.gif\""), std::string::npos) << host.boxes[0].text;
  EXPECT_NE(host.boxes[0].text.find(".png"), std::string::npos);
  EXPECT_FALSE(QFileInfo::exists(gif));
}

}  // namespace
