#pragma once
#include <QDate>
#include <QString>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace nv {

class TDatabase;

// One stored analysis of the analysis tables, typed: what the analysis row,
// its objects, data-set rows, models, groups and criteria results hold. Empty
// (null) numbers of optional columns are nullopt; texts are kept as stored.

// A name/value row of a property table (OwnModPars, ExpObjProps,
// ConstraintProps); a null value is a null text.
struct TStoredProperty {
  QString name;
  QString value;
};

// An ExpObjects row with its properties and the objects linked to it.
struct TStoredObject {
  qlonglong id = 0;
  QString type;
  std::vector<TStoredProperty> properties;
  std::vector<TStoredObject> children;
};

// The columns a ModParams and a Groups row share. Margins and deviations are
// texts: a margin is a number, a deviation a number or "-" (none).
struct TStoredValueRow {
  qlonglong id = 0;
  QString name;
  double value = 0;
  bool fixed = false;
  QString minimum, maximum, ciLeft, ciRight;
  bool ciAnalysis = false;
  std::optional<qlonglong> globalIndex;
  bool modified = false;
};

struct TStoredParameter : TStoredValueRow {
  QString type;                      // "Fluorescence" or "Anisotropy"
  std::optional<qlonglong> groupId;  // null: not linked
};

using TStoredGroup = TStoredValueRow;

struct TStoredConstraint {
  qlonglong id = 0;
  QString name, type, analysisType;
  std::vector<TStoredProperty> properties;
};

// A Models row with its properties, its sub-models (rows whose Link names it,
// in key order) and, for a model with parameters (a class containing "Model"
// or "Submodel"), its parameters and constraints in key order.
struct TStoredModel {
  qlonglong id = 0;
  QString name, type, modelClass;
  std::vector<TStoredProperty> properties;
  std::vector<TStoredModel> subModels;
  std::vector<TStoredParameter> parameters;
  std::vector<TStoredConstraint> constraints;
  bool HasParameters() const;
};

// A CriteriaProps row: text results use name and value, graphic ones the
// curve text of extension; component is "Total", "Par", "Perp" or "Anisotropy".
struct TStoredCriterionValue {
  QString name, value, component, extension;
};

struct TStoredCriterion {
  qlonglong id = 0;
  QString name;  // the criterion's type
  QString type;  // "Text" or "Graphic"
  std::vector<TStoredCriterionValue> values;
};

// The optional numbers of a data-set row, in the order of DataSetNumberColumns.
inline constexpr int kDataSetNumbers = 13;

// An optional number column of ExpDSMod: its column, the data-set node line
// it becomes, and the neutral value an empty field takes.
struct TDataSetNumberColumn {
  const char* column;
  const char* key;
  double neutral;
};
std::span<const TDataSetNumberColumn, kDataSetNumbers> DataSetNumberColumns();

struct TStoredDataSet {
  qlonglong id = 0;
  std::optional<qlonglong> dataSetId;  // the measurements row
  std::optional<qlonglong> modelId;    // null: no model
  QString name;
  QString dataSetType;  // "Experimental" (measured) or another text (simulated)
  int binning = 1;
  int startAnalysisAt = 0;
  int endAnalysisAt = 0;
  int startConvolutionAt = 0;
  int startCriterionAt = 0;
  std::optional<double> numbers[kDataSetNumbers];
  QString parTheorData, parResiduals, perpTheorData, perpResiduals, totalResiduals, anisResiduals;
  // The models that generated a simulated data set, in Links order; a link
  // whose model row is missing is refused when read.
  std::vector<TStoredModel> sourceModels;
  std::vector<TStoredCriterion> criteria;
  bool Measured() const { return dataSetType == QLatin1String("Experimental"); }
};

struct TStoredAnalysis {
  qlonglong id = 0;
  QString name;
  QDate date;
  QString measurementsAlias;  // CDBAlias; blank: the user's measurements database
  QString description;
  TStoredObject experiment;  // the first object row of the analysis
  std::vector<TStoredDataSet> dataSets;
  // The distinct estimation models the data-set rows name, in key order.
  std::vector<TStoredModel> models;
  std::vector<TStoredGroup> groups;
  // The index of a data-set row's model in models; -1 for none. Logarithmic
  // in the models while they are in key order, as read.
  int ModelIndex(const TStoredDataSet& dataSet) const;
  // The index of a group in groups; -1 for none. Logarithmic in the groups
  // while they are in key order, as read.
  int GroupIndex(qlonglong groupId) const;
};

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
  EStoredAnalysisError(const QString& analysisName, qlonglong analysisId, const std::string& reason);
  explicit EStoredAnalysisError(const std::string& reason);
};

// Reads one analysis with all its rows, each table in one statement: the time
// grows linearly with the rows. Throws EStoredAnalysisError for an analysis
// that is missing or damaged and EDBEngineError for the database's own
// failures.
TStoredAnalysis ReadStoredAnalysis(TDatabase& database, qlonglong analysisId);

// Reads a number the way a stored text holds it: "." (or, in old rows, ",")
// as decimal separator, exponent allowed, surrounding blanks ignored; nullopt
// for an empty text and for one that is no finite number ("nan", "inf", 1e400).
std::optional<double> StoredNumber(const QString& text);

}  // namespace nv
