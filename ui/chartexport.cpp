/*
 * Writes the active curves of a chart as tab-separated text and tells the user of failures in
 * message boxes. ExportChartData runs the save dialog and hands the chosen path to WriteChartData,
 * which can also be called alone. There the shared FilesError state carries the errors: its own
 * boxes are switched off before the file is opened, its code is checked after each write, and the
 * saved setting is put back on both return paths that follow.
 */
#include "ui/chartexport.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

#include "platform/registry.h"
#include "syslib/files.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "ui/chartadapter.h"

namespace nv {

namespace {

void Box(const std::string& text, TBoxIcon icon) {
  TBoxRequest request;
  request.text = text;
  request.icon = icon;
  request.beep = TBoxBeep::kDefault;
  Host().ShowBox(request);
}

// The spare axis counts only when the main one has no title; the fallback is used when both are
// empty.
std::string Caption(const TChartAxis& main, const TChartAxis& spare, const char* fallback) {
  if (!main.Title().isEmpty()) return main.Title().toStdString();
  if (!spare.Title().isEmpty()) return spare.Title().toStdString();
  return fallback;
}

}  // namespace

void ExportChartData(TChart* chart, QWidget* parent) {
  // Counts inactive series too: a chart whose series are all inactive still reaches the dialog and
  // gives a file of two bare line ends.
  if (chart == nullptr || chart->SeriesCount() == 0) {
    Box("Nothing to export!", TBoxIcon::kWarning);
    return;
  }
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
  dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  WriteChartData(*chart, dialog.selectedFiles().first().toStdString());
}

bool WriteChartData(const TChart& chart, const std::string& path) {
  std::vector<const TLineSeries*> series;
  for (int i = 0; i < chart.SeriesCount(); ++i) {
    const TLineSeries* s = chart.Series(i);
    if (s->GetActive() && s->Count() > 0) series.push_back(s);
  }

  // The file reports its own failures quietly; this routine shows one box.
  const bool showErrors = FilesError.ShowErrors;
  FilesError.ShowErrors = false;
  WFile file;
  file.SetFileName(path);
  file.Overwrite = true;
  file.Open();
  if (!file.IsOpen()) {
    FilesError.ShowErrors = showErrors;
    Box("Can not create file!", TBoxIcon::kError);
    return false;
  }
  bool ok = true;
  // Once a write fails, ok stays false and later calls do nothing, so the code below needs no
  // check after each field.
  auto put = [&](const std::string& text) {
    if (!ok) return;
    file.WriteString(text);
    ok = FilesError.Code == 0;
  };
  auto number = [&](double value) {
    if (!ok) return;
    file << value;
    ok = FilesError.Code == 0;
  };

  // Counts just the curves without a title: the titles "", "A", "" give Curve: 1, Curve: A, Curve:
  // 2. The two tabs after a name span the X and Y columns of that curve.
  int untitled = 0;
  for (const TLineSeries* s : series) {
    put("Curve: " + (s->GetTitle().empty() ? std::to_string(++untitled) : s->GetTitle()) + "\t\t");
  }
  put("\r\n");
  const std::string x = Caption(chart.BottomAxis(), chart.TopAxis(), "X");
  const std::string y = Caption(chart.LeftAxis(), chart.RightAxis(), "Y");
  for (std::size_t i = 0; i < series.size(); ++i) put(x + "\t" + y + "\t");
  put("\r\n");
  int points = 0;
  for (const TLineSeries* s : series) points = std::max(points, s->Count());
  for (int i = 0; i < points && ok; ++i) {
    for (const TLineSeries* s : series) {
      if (i >= s->Count()) continue;
      number(s->XValues()[static_cast<std::size_t>(i)]);
      put("\t");
      number(s->YValues()[static_cast<std::size_t>(i)]);
      put("\t");
    }
    put("\r\n");
  }
  // Data still buffered is written by the close: a full disk shows there.
  if (!file.Close()) ok = false;
  FilesError.ShowErrors = showErrors;
  // Leaves no error code behind for a later user of FilesError to read as its own.
  FilesError.Clear();
  if (!ok) Box("Cannot write the file \"" + path + "\".", TBoxIcon::kError);
  return ok;
}

void ResetChartSettings(const QString& key, const QString& section) {
  DeleteRegKey(TRegRoot::CurrentUser, key + QLatin1Char('\\') + section);
  Box("The default settings will be allpied after shutdown and restart the program.", TBoxIcon::kWarning);
}

}  // namespace nv
