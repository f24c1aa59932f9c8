/*
 * Checks writing a chart's active series to a text file, removing one chart's stored settings, and
 * the small options dialog for axis modes. A RecordingHost stands in for the user interface and
 * collects message boxes and help requests, so the tests can check their text and number without
 * anyone closing them. Dialog tests queue their work with WhenShown and then call exec, which
 * blocks until that work, or the fallback behind it, closes the dialog.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "ui/chartadapter.h"
#include "ui/chartexport.h"
#include "ui/previewoptions.h"

namespace {

using nv::TChart;
using nv::TLineSeries;

// Binary mode keeps the \r\n line ends for the comparison. A file that cannot be opened reads as
// an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExportChartData, WritesTheActiveSeriesSideBySide) {
  TChart chart;
  TLineSeries a, b, hidden, empty;
  for (TLineSeries* s : {&a, &b, &hidden, &empty}) s->SetParentChart(&chart);
  a.SetTitle("Decay");
  a.AddXY(0, 1.5);
  a.AddXY(0.25, 1e-7);
  a.AddXY(0.5, -3);
  b.AddXY(10, 100);  // untitled: numbered
  hidden.AddXY(1, 1);
  a.SetActive(true);
  b.SetActive(true);
  empty.SetActive(true);
  chart.BottomAxis().SetTitle(QStringLiteral("Time"));
  chart.RightAxis().SetTitle(QStringLiteral("Counts"));
  // Each exported series takes two columns, and both share the bottom and right axis titles as
  // captions. The inactive series and the one without points get no columns. Rows go on to the end
  // of the longest series; b has one point, so later rows stop after a's columns without padding.
  const std::string expected =
      "Curve: Decay\t\tCurve: 1\t\t\r\n"
      "Time\tCounts\tTime\tCounts\t\r\n"
      "0\t1.5\t10\t100\t\r\n"
      "0.25\t1E-7\t\r\n"
      "0.5\t-3\t\r\n";
  nvtest::TempDir dir;
  nvtest::RecordingHost host;
  // The same text is expected for both separators: the file uses a decimal point whatever the
  // global setting says.
  for (char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    const char saved = nv::FormatSettings.DecimalSeparator;
    nv::FormatSettings.DecimalSeparator = separator;
    const auto path = dir.path() / "data.txt";
    const bool written = nv::WriteChartData(chart, path.string());
    // The setting is global to the process, so it is put back before anything is checked.
    nv::FormatSettings.DecimalSeparator = saved;
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadAll(path), expected);
  }
  EXPECT_TRUE(host.boxes.empty());

  // Without titles the captions fall back to X and Y.
  chart.BottomAxis().SetTitle(QString());
  chart.RightAxis().SetTitle(QString());
  b.SetActive(false);
  ASSERT_TRUE(nv::WriteChartData(chart, (dir.path() / "plain.txt").string()));
  // 23 characters cover the curve line (16 with its line end), the caption line (6) and the first
  // digit of the data.
  EXPECT_EQ(ReadAll(dir.path() / "plain.txt").substr(0, 23), "Curve: Decay\t\t\r\nX\tY\t\r\n0");
}

TEST(ExportChartData, ReportsNothingToExportAndWriteFailuresOnce) {
  nvtest::RecordingHost host;
  nv::ExportChartData(nullptr);
  TChart chart;
  nv::ExportChartData(&chart);
  // One box for the null chart and one for the chart without series.
  ASSERT_EQ(host.boxes.size(), 2u);
  for (const auto& box : host.boxes) {
    EXPECT_EQ(box.text, "Nothing to export!");
    EXPECT_EQ(box.icon, nv::TBoxIcon::kWarning);
    EXPECT_EQ(box.sound, nv::TBoxBeep::kDefault);
  }

  TLineSeries s;
  s.SetParentChart(&chart);
  s.SetActive(true);
  // Makes well over 100,000 bytes of output, more than a single small write, and still only one
  // box may appear.
  for (int i = 0; i < 20000; ++i) s.AddXY(i, i * 0.5);
  host.boxes.clear();
  // On Linux /dev/full opens normally but fails every write with a full disk, which reaches the
  // write error and not the create error tested below.
  EXPECT_FALSE(nv::WriteChartData(chart, "/dev/full"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot write the file \"/dev/full\".");
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kError);

  host.boxes.clear();
  nvtest::TempDir dir;
  // The parent folder does not exist, so the file cannot even be created and the other message
  // appears.
  EXPECT_FALSE(nv::WriteChartData(chart, (dir.path() / "missing" / "data.txt").string()));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Can not create file!");
}

TEST(ResetChartSettings, RemovesOnlyItsSectionAndWarns) {
  nvtest::TempDir dir;
  // Redirects the current user's root to the temporary folder, so the keys below are made there.
  nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString::fromStdString(dir.str()));
  const QString key = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");
  const auto user = nv::TRegRoot::CurrentUser;
  // A sibling section, and a value on the parent key itself, show that removal touches nothing but
  // the named section.
  for (const char* section : {"Hly Preview Settings", "Other chart"}) {
    nv::CreateRegKey(user, key + "\\" + section);
    nv::WriteRegString(user, key + "\\" + section, QStringLiteral("BgColor"), QStringLiteral("255"));
  }
  nv::WriteRegString(user, key, QStringLiteral("CurrentAlias"), QStringLiteral("x"));
  nvtest::RecordingHost host;
  nv::ResetChartSettings(key, QStringLiteral("Hly Preview Settings"));
  EXPECT_FALSE(nv::RegKeyExists(user, key + "\\Hly Preview Settings"));
  EXPECT_TRUE(nv::RegKeyExists(user, key + "\\Other chart"));
  EXPECT_EQ(nv::ReadRegString(user, key, QStringLiteral("CurrentAlias"), {}), QStringLiteral("x"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "The default settings will be allpied after shutdown and restart the program.");
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kWarning);
  EXPECT_EQ(host.boxes[0].sound, nv::TBoxBeep::kDefault);
  nv::SetRegistryFolder(user, {});
}

// A point on the indicator of a radio button or check box.
QPoint Indicator(QWidget* button) { return {8, button->height() / 2}; }

// Runs work on the options dialog once it shows modally.
void WhenShown(nv::TPreviewOptionsForm& form, std::function<void()> work) {
  // Must be called before exec: the timer fires from the event loop that exec runs. work is
  // captured by copy because the parameter is gone by then; what its lambda refers to must outlive
  // exec.
  QTimer::singleShot(0, &form, [&form, work] {
    if (QTest::qWaitForWindowExposed(&form)) work();
    // If work has not closed the dialog, or it never got exposed, this ends exec, which would
    // otherwise block the test.
    if (form.isVisible()) form.reject();
  });
}

TEST(PreviewOptionsForm, ModesCaptionsAndClosingClicks) {
  nv::TPreviewOptionsForm form;
  EXPECT_FALSE(form.GetAutoMode());
  // The first two lines name the linear and log buttons and an optional third the group, so X
  // keeps its own group title here. Both \n and \r\n separate lines, and an empty text changes
  // nothing.
  form.SetXAxisCaptions(QStringLiteral("Channels\nTime"));
  form.SetYAxisCaptions(QStringLiteral("Lin\r\nLog\r\nIntensity"));
  EXPECT_EQ(form.XLinearRadioButton->text(), QStringLiteral("Channels"));
  EXPECT_EQ(form.XLogRadioButton->text(), QStringLiteral("Time"));
  EXPECT_EQ(form.XRadioGroup->title(), QStringLiteral("&X axis"));
  EXPECT_EQ(form.YRadioGroup->title(), QStringLiteral("Intensity"));
  form.SetXAxisCaptions(QString());
  EXPECT_EQ(form.XLinearRadioButton->text(), QStringLiteral("Channels"));

  // A mode of 2 selects the log button and reads back as 1.
  form.SetXAxisLogMode(2);
  form.SetYAxisLogMode(0);
  EXPECT_EQ(form.GetXAxisLogMode(), 1);
  EXPECT_EQ(form.GetYAxisLogMode(), 0);
  form.SetAutoMode(true);  // panel hidden: no effect
  EXPECT_FALSE(form.GetAutoMode());

  // A radio click closes with OK and clears Auto.
  form.ShowAutoOption(true);
  EXPECT_TRUE(form.GetAutoMode());
  WhenShown(form, [&] {
    std::filesystem::create_directories(nvtest::ScreenshotDir());
    form.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "preview_options.png").string()));
    // The click ends the dialog, so the screenshot is taken before it.
    QTest::mouseClick(form.YLogRadioButton, Qt::LeftButton, {}, Indicator(form.YLogRadioButton));
  });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_EQ(form.GetYAxisLogMode(), 1);
  EXPECT_FALSE(form.GetAutoMode());

  // Ticking Auto closes with OK too.
  WhenShown(form,
            [&] { QTest::mouseClick(form.AutoCheckBox, Qt::LeftButton, {}, Indicator(form.AutoCheckBox)); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_TRUE(form.GetAutoMode());

  // F1 asks for the topic of the focused control.
  nvtest::RecordingHost host;
  WhenShown(form, [&] {
    form.YLogRadioButton->setFocus();
    QTest::keyClick(&form, Qt::Key_F1);
  });
  // F1 leaves the dialog open; the Rejected comes from the fallback in WhenShown.
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  ASSERT_EQ(host.help.size(), 1u);
  EXPECT_EQ(host.help[0], std::make_pair(std::string("Comps.hlp"), 853));
}

TEST(PreviewOptionsForm, HeightFollowsWhatIsShown) {
  struct Case {
    bool autoPanel;
    bool xGroup;
    int height;
  };
  // Hiding the X group takes 100 off the height with the Auto panel shown but 131 without it, so
  // the four heights are separate values and not a sum of parts.
  for (const Case& c :
       {Case{true, true, 274}, Case{true, false, 174}, Case{false, true, 235}, Case{false, false, 104}}) {
    nv::TPreviewOptionsForm form;
    form.ShowAutoOption(c.autoPanel);
    form.XRadioGroup->setVisible(c.xGroup);
    int height = 0;
    // The height is read while the dialog is on screen; if it never shows, height stays 0 and the
    // check fails.
    WhenShown(form, [&] { height = form.height(); });
    form.exec();
    EXPECT_EQ(height, c.height) << c.autoPanel << c.xGroup;
  }
}

}  // namespace
