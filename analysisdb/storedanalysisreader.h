#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/storedanalysis.h"

namespace nv {

class TDatabase;

// A stored analysis that cannot be read as it is: a missing or looping row, a
// range that does not hold, or a value that does not fit its field. The
// message names the analysis and what is wrong (the table and column, and the
// row, for a value).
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
// Throws EStoredAnalysisError for an analysis that is missing or damaged and
// EDBEngineError for the database's own failures.
TStoredAnalysis ReadStoredAnalysis(TDatabase& database, qlonglong analysisId);

// Reads a number the way a stored text holds it: "." (or, in old rows, ",")
// as decimal separator, exponent allowed, surrounding blanks ignored; nullopt
// for an empty text and for one that is no number.
std::optional<double> StoredNumber(const QString& text);

}  // namespace nv
