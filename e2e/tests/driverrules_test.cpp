// The drivers of the acceptance run reach the programs only as a user does:
// through the event helpers of driver.h. A program driver includes no header
// of the suite (so it cannot call a handler or reach the settings and the
// databases) and calls none of the Qt functions that act without an event.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "testsupport/tempdir.h"

namespace {

QString Code(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString text = QString::fromUtf8(f.readAll());
  // Comments say what a user does; only the code counts.
  text.remove(QRegularExpression(QStringLiteral("//[^\n]*")));
  return text;
}

// Each line of text that matches rule, with its number.
QStringList Breaches(const QString& file, const QString& text, const QRegularExpression& rule) {
  QStringList found;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i)
    if (rule.match(lines[i]).hasMatch())
      found << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines[i].trimmed());
  return found;
}

TEST(DriverRules, DriversActOnlyThroughEvents) {
  const QDir drivers(QString::fromStdString((nvtest::SourceDir() / "e2e/tests/drivers").string()));
  QStringList programs = drivers.entryList({"*driver.cpp"}, QDir::Files);
  programs.removeAll(QStringLiteral("driver.cpp"));
  ASSERT_EQ(programs.size(), 4) << programs.join(' ').toStdString();
  const QRegularExpression suiteHeader(QStringLiteral("#include\\s+\"(?!e2e/tests/drivers/driver\\.h\")"));
  const QRegularExpression acting(QStringLiteral(
      "(\\.|->)\\s*(click|animateClick|trigger|toggle|hover|setChecked|setText|setPlainText|setEditText|"
      "setCurrentText|setCurrentIndex|setCurrentRow|setCurrentCell|setCurrentItem|setSelected|select|"
      "selectRow|"
      "selectAll|setValue|setFocus|accept|reject|done|close|hide|show|showMaximized|print|setOutputFileName|"
      "setOutputFormat|edit|editItem|setDirectory|selectFile|setProperty|activateWindow|setEnabled|"
      "setVisible|"
      "setModel|setData|setItem|insertRow|removeRow|clear|exec|open|write|resize|setGeometry)\\s*\\("));
  const QRegularExpression reaching(QStringLiteral(
      "QSettings|QSql|QFile\\b|QSaveFile|ofstream|fopen|QTest::|invokeMethod|sendEvent|postEvent|"
      "\\bemit\\b|Q_EMIT|QProcess"));
  QStringList breaches;
  for (const QString& file : drivers.entryList({"*.cpp", "*.h"}, QDir::Files)) {
    const QString text = Code(drivers.filePath(file));
    breaches << Breaches(file, text, suiteHeader);
    if (!programs.contains(file)) continue;  // the event helpers themselves
    breaches << Breaches(file, text, acting) << Breaches(file, text, reaching);
  }
  EXPECT_TRUE(breaches.isEmpty()) << breaches.join('\n').toStdString();
}

}  // namespace
