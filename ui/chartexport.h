#pragma once
#include <QString>
#include <string>

class QWidget;

namespace nv {

class TChart;

// Asks for a text file (starting in the user's Documents folder) and writes
// the chart's active series into it (WriteChartData). A chart that is missing
// or has no series gives the warning "Nothing to export!".
void ExportChartData(TChart* chart, QWidget* parent = nullptr);

// Writes the active series with points of a chart as text: a line of curve
// names, a line of axis captions, then one line per point index; tabs between
// fields, CR LF line ends, numbers in the general form with ".". Failures are
// shown as error boxes; true when the whole file was written.
bool WriteChartData(const TChart& chart, const std::string& path);

// Removes the stored chart settings key\section of the user and tells the
// user that the defaults come back with the next start.
void ResetChartSettings(const QString& key, const QString& section);

}  // namespace nv
