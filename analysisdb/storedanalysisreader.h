#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/storedanalysis.h"

namespace nv {

class TDatabase;

// How many levels an object tree or a model tree may have (the experiment or a
// named model is the first level); a deeper tree is refused, so that whoever
// walks a stored tree may do it by recursion.
inline constexpr int kMaxStoredTreeDepth = 64;

// A stored analysis that cannot be read as it is: a missing row or column, a
// Link that names no row of the analysis, a row of another analysis or, through
// others, the row itself, a tree deeper than kMaxStoredTreeDepth, a model that
// another analysis names too, a range that does not hold, or a value that does
// not fit its field (a number that is not finite among them). The message
// names the analysis and what is wrong (the table and column, and the row, for
// a value).
class EStoredAnalysisError : public std::runtime_error {
 public:
  // "Error while loading from analysis database.\n", then the reason; with a
  // name, the reason is led by "The analysis "<name>" (ID = <id>): ".
  EStoredAnalysisError(const std::string& analysisName, qlonglong analysisId, const std::string& reason);
  explicit EStoredAnalysisError(const std::string& reason);
};

// Reads one analysis with all its rows as a stored analysis: the analysis row
// (name, date, CDBAlias, description), its objects, groups, the estimation
// models its data-set rows name, and its data-set rows with their settings,
// result curves, source models and criteria results. Numbers are numbers: an
// empty optional number of a data-set row takes its field's neutral value, an
// empty interval bound ("" or "-") is none. The result curves go to the total
// curves in a fluorescence analysis (the Par columns) and to the parallel,
// perpendicular, total and anisotropy residuals in an anisotropy one; what the
// tables do not keep (the measured layout and flags, the data source of a
// measured data set, the external parameters, the correlations and the
// computed total and anisotropy curves) is left for the measurements and
// CompleteStoredCurves. A simulated data set gets its five source parts, "None"
// where the analysis links none. The criteria whose results the data sets keep
// are those of the first data-set row; every data set gets a result for each
// (empty when it holds none).
//
// Each table is read in one statement: the time grows linearly with the rows.
// Throws EStoredAnalysisError for an analysis that is missing or damaged and
// EDBEngineError for the database's own failures.
TStoredAnalysis ReadStoredAnalysis(TDatabase& database, qlonglong analysisId);

// Reads a number the way a stored text holds it: "." (or, in old rows, ",")
// as decimal separator, exponent allowed, surrounding blanks ignored; nullopt
// for an empty text and for one that is no finite number ("nan", "inf", 1e400).
std::optional<double> StoredNumber(const QString& text);

}  // namespace nv
