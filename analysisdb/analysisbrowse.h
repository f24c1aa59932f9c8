#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace nv {

class TDatabase;

// What the analysis program's windows, previews and reports ask of the stored
// analyses, row by row: the library holds the statements, the windows hold
// none. Every function throws EDBEngineError for the database's failures.

struct TModelSummary {
  qlonglong id = 0;
  QString name;
  QString type;
  QString modelClass;
};

// A Links row of a simulated data-set row: the model it names, or none when
// that model's row is missing.
struct TSourceModelLink {
  qlonglong modelId = 0;
  std::optional<TModelSummary> model;
};

struct TConstraintSummary {
  qlonglong id = 0;
  QString name;
  QString type;
  QString analysisType;
};

struct TObjectSummary {
  qlonglong id = 0;
  QString type;
};

// A shown property of an object of an analysis.
struct TObjectProperty {
  QString objectType;
  QString name;
  QString value;
};

// A fitted value of a parameter in one analysis.
struct TFittedValue {
  qlonglong analysisId = 0;
  double value = 0;
};

std::optional<TModelSummary> StoredModel(TDatabase& database, qlonglong modelId);
// The model a data-set row (ExpDSMod.ID) was fitted with; none for a missing
// row or a row without a model.
std::optional<qlonglong> DataSetRowModel(TDatabase& database, qlonglong rowId);
// The top-level model above a model, found by following Link upward (the model
// itself when its Link is empty or names no row); none when the model's row is
// missing. A Link back to a model already passed ends the walk.
std::optional<TModelSummary> TopModel(TDatabase& database, qlonglong modelId);
// The models whose Link names the model, in key order.
std::vector<TModelSummary> SubModels(TDatabase& database, qlonglong modelId);
// The model and every model below it (following Link down), each once.
std::vector<qlonglong> ModelAndSubModels(TDatabase& database, qlonglong modelId);
// The models that generated a simulated data-set row, in Links order.
std::vector<TSourceModelLink> SourceModels(TDatabase& database, qlonglong rowId);
std::vector<TConstraintSummary> ModelConstraints(TDatabase& database, qlonglong modelId);
// The objects whose Link names the object, in key order.
std::vector<TObjectSummary> LinkedObjects(TDatabase& database, qlonglong objectId);
// The shown properties (those of analysisquery::ObjectProperties) of every
// object of an analysis, in key order.
std::vector<TObjectProperty> AnalysisObjectProperties(TDatabase& database, qlonglong analysisId);
// The stored value of a parameter of a model (the first by key); none when
// the model has no parameter of that name or its value is not a number.
std::optional<double> ParameterValue(TDatabase& database, qlonglong modelId, const QString& name);
// The names of the parameters of an analysis's fitted models that are linked
// into no group, without repeats, in the order the rows come.
QStringList UngroupedParameterNames(TDatabase& database, qlonglong analysisId);
// The names of the parameters of the fitted models of the analyses, without repeats.
QStringList FittedParameterNames(TDatabase& database, const std::vector<qlonglong>& analyses);
// The distinct values of a parameter in the fitted models of the analyses,
// ordered by analysis.
std::vector<TFittedValue> FittedParameterValues(TDatabase& database, const std::vector<qlonglong>& analyses,
                                                const QString& name);
// Points a data-set row of an analysis at another measurements data set (and,
// with an alias, the analysis at another measurements database) in one
// transaction. False, with nothing written, when the row is no longer there.
bool RelinkDataSetRow(TDatabase& database, qlonglong analysisId, qlonglong rowId,
                      const std::optional<QString>& alias, const QVariant& dataSetId, const QString& name);

// The statements of the analysis program's data-aware lists, which browse
// rows through live queries; named parameters as noted.
namespace analysisquery {
// The data-set rows of an analysis (:AnalysisID) with the eight measurements
// columns blank.
QString DataSetRows();
// The same joined with the DataSets table of the measurements database
// attached as schema.
QString DataSetRowsWithMeasurements(const QString& schema);
// The groups of an analysis (:AnalysisID) by GlobalIndex.
QString Groups();
// The parameters linked into a group (:GroupID).
QString GroupMembers();
// The shown properties of an object (:Par).
QString ObjectProperties();
// The "Modified" property of a model (:Par).
QString ModelModified();
// Every model property row, the list's first statement before a node is chosen.
QString AllModelProperties();
// The shown properties of a model (:ID).
QString ModelProperties();
// The parameters of a model (:ID); anisotropy parameters only when asked.
QString ModelParameters(bool anisotropy);
// The shown properties of a constraint (:ID).
QString ConstraintProperties();
// The parameters linked into no group of the fitted models of an analysis
// (:AnalysisID) and their sub-models; anisotropy parameters only when asked.
QString UngroupedParameters(bool anisotropy);
// The properties of the objects of an analysis (:Par), for the report.
QString ExperimentProperties();
// The text fit-quality results of a data-set row (:Par), for the report.
QString TextCriterionValues();
}  // namespace analysisquery

}  // namespace nv
