/*
 * Runs fixed SQL statements over the stored analyses and copies the rows into plain structs,
 * optionals and name lists. ExpDSMod ties an analysis to its fitted models, Models.Link joins
 * models into trees and ModParams holds their parameters, so the queries walk along those keys.
 * The functions keep no state between calls: the caller passes the connection, and the rows are
 * copied out before the function returns. RelinkDataSetRow is the one that writes. The
 * analysisquery functions run nothing; they return statement text whose named parameters the
 * caller binds.
 */
#include "analysisdb/analysisbrowse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include "analysisdb/storedanalysisreader.h"
#include "platform/database.h"

namespace nv {

namespace {

// A NULL column becomes a null QString, which also tests as empty and equals an empty string, so
// readers of the summaries need no separate NULL case.
QString TextOf(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// A list of keys bound as one value, however many there are.
QString JsonList(const std::vector<qlonglong>& ids) {
  // Keys 3 and 7 give the text [3,7], which json_each spreads back into one row a key, so the
  // statement text stays the same for a list of any length.
  QJsonArray array;
  for (qlonglong id : ids) array.append(id);
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The fitted models of the listed analyses: one value bound for the list.
const char* const kListedAnalyses = "ExpDSMod.AnalysisID IN (SELECT value FROM json_each(?))";

}  // namespace

// Looks at the one row and does not follow Link; a missing row gives nullopt, while NULL text in a
// row that exists gives empty strings.
std::optional<TModelSummary> StoredModel(TDatabase& database, qlonglong modelId) {
  QSqlQuery q = database.Run(
      QStringLiteral("SELECT ModelID, Name, Type, Class FROM Models WHERE ModelID = ?"), {modelId});
  if (!q.next()) return std::nullopt;
  return TModelSummary{q.value(0).toLongLong(), TextOf(q.value(1)), TextOf(q.value(2)), TextOf(q.value(3))};
}

// Climbs with one query a step. With links 9 to 5 to 2 and an empty Link on 2, a call for 9 reads
// all three rows and answers 2.
std::optional<TModelSummary> TopModel(TDatabase& database, qlonglong modelId) {
  std::optional<TModelSummary> top;
  QSet<qlonglong> passed;
  // The set of passed keys is what ends a loop of links: with 4 linked to 6 and 6 back to 4, a
  // call for 4 answers 6 and a call for 6 answers 4. Without it the walk would not end.
  for (QVariant id = modelId; !id.isNull() && !passed.contains(id.toLongLong());) {
    passed.insert(id.toLongLong());
    QSqlQuery q = database.Run(
        QStringLiteral("SELECT ModelID, Name, Type, Class, Link FROM Models WHERE ModelID = ?"), {id});
    if (!q.next()) break;
    // Each row found replaces the one before, so when the next Link names no row the last model
    // that exists stays the answer.
    top = TModelSummary{q.value(0).toLongLong(), TextOf(q.value(1)), TextOf(q.value(2)), TextOf(q.value(3))};
    id = q.value(4);
  }
  return top;
}

std::optional<qlonglong> DataSetRowModel(TDatabase& database, qlonglong rowId) {
  const QVariant model =
      database.ExecuteScalar(QStringLiteral("SELECT ModelID FROM ExpDSMod WHERE ID = ?"), {rowId});
  // NULL has to be caught here, since toLongLong would turn it into key 0 and the caller would
  // take that for a model.
  if (model.isNull()) return std::nullopt;
  return model.toLongLong();
}

// Goes one level down only; ModelAndSubModels gives the keys of the whole tree.
std::vector<TModelSummary> SubModels(TDatabase& database, qlonglong modelId) {
  std::vector<TModelSummary> models;
  QSqlQuery q = database.Run(
      QStringLiteral("SELECT ModelID, Name, Type, Class FROM Models WHERE Link = ? ORDER BY ModelID"),
      {modelId});
  while (q.next())
    models.push_back({q.value(0).toLongLong(), TextOf(q.value(1)), TextOf(q.value(2)), TextOf(q.value(3))});
  return models;
}

// UNION drops keys already in the tree, so a loop of links ends the recursion; UNION ALL would
// keep going round it. The starting key is selected without a look into Models, so it is in the
// result even when it has no row there.
std::vector<qlonglong> ModelAndSubModels(TDatabase& database, qlonglong modelId) {
  std::vector<qlonglong> ids;
  QSqlQuery q =
      // The key's type is given: the server takes a bare placeholder for a text.
      database.Run(
          QStringLiteral(
              "WITH RECURSIVE tree(ModelID) AS (SELECT CAST(? AS INTEGER) UNION SELECT Models.ModelID "
              "FROM Models JOIN tree ON Models.Link = tree.ModelID) "
              "SELECT ModelID FROM tree"),
          {modelId});
  while (q.next()) ids.push_back(q.value(0).toLongLong());
  return ids;
}

std::vector<TSourceModelLink> SourceModels(TDatabase& database, qlonglong rowId) {
  std::vector<TSourceModelLink> links;
  // The LEFT JOIN keeps a Links row whose model is gone; an inner join would silently shorten the
  // list.
  QSqlQuery q = database.Run(QStringLiteral("SELECT Links.ModelID, Models.ModelID, Models.Name, Models.Type, "
                                            "Models.Class FROM Links LEFT JOIN Models ON Models.ModelID = "
                                            "Links.ModelID WHERE Links.ExpDSModID = ? ORDER BY Links.LinkID"),
                             {rowId});
  while (q.next()) {
    TSourceModelLink link;
    link.modelId = q.value(0).toLongLong();
    // Column 0 is the key the link names and column 1 the key found in Models, so a NULL in column
    // 1 means the join met no row. The link then keeps its modelId and leaves model empty.
    if (!q.value(1).isNull())
      link.model =
          TModelSummary{q.value(1).toLongLong(), TextOf(q.value(2)), TextOf(q.value(3)), TextOf(q.value(4))};
    links.push_back(std::move(link));
  }
  return links;
}

// Covers the constraints of this model alone; those of its sub-models need a call for each of
// them.
std::vector<TConstraintSummary> ModelConstraints(TDatabase& database, qlonglong modelId) {
  std::vector<TConstraintSummary> constraints;
  QSqlQuery q = database.Run(QStringLiteral("SELECT ConstraintID, Name, Type, AnalysisType FROM Constraints "
                                            "WHERE ModelID = ? ORDER BY ConstraintID"),
                             {modelId});
  while (q.next())
    constraints.push_back(
        {q.value(0).toLongLong(), TextOf(q.value(1)), TextOf(q.value(2)), TextOf(q.value(3))});
  return constraints;
}

// Goes one level down: to walk a whole object tree, call again with each key returned. An object
// with nothing linked to it gives an empty list.
std::vector<TObjectSummary> LinkedObjects(TDatabase& database, qlonglong objectId) {
  std::vector<TObjectSummary> objects;
  QSqlQuery q = database.Run(
      QStringLiteral("SELECT ObjectID, Type FROM ExpObjects WHERE Link = ? ORDER BY ObjectID"), {objectId});
  while (q.next()) objects.push_back({q.value(0).toLongLong(), TextOf(q.value(1))});
  return objects;
}

// Objects without properties do not appear, because of the inner join. The order is by property
// key and not by object, and objectType alone does not tell two objects of the same type apart.
std::vector<TObjectProperty> AnalysisObjectProperties(TDatabase& database, qlonglong analysisId) {
  std::vector<TObjectProperty> properties;
  QSqlQuery q = database.Run(
      QStringLiteral("SELECT ExpObjects.Type, ExpObjProps.Name, ExpObjProps.\"Value\" FROM ExpObjects "
                     "INNER JOIN ExpObjProps ON (ExpObjects.ObjectID = ExpObjProps.ObjectID) "
                     "WHERE ExpObjects.AnalysisID = ? AND ExpObjProps.Name <> 'Class' AND "
                     "ExpObjProps.Name <> 'Modified' ORDER BY ExpObjProps.ParamID"),
      {analysisId});
  while (q.next()) properties.push_back({TextOf(q.value(0)), TextOf(q.value(1)), TextOf(q.value(2))});
  return properties;
}

std::optional<double> ParameterValue(TDatabase& database, qlonglong modelId, const QString& name) {
  // The order makes the choice repeatable when a model has several parameters of the same name:
  // the lowest ParamID wins.
  QSqlQuery q = database.Run(
      QStringLiteral(
          "SELECT \"Value\" FROM ModParams WHERE Name = ? AND ModelID = ? ORDER BY ParamID LIMIT 1"),
      {name, modelId});
  if (!q.next() || q.value(0).isNull()) return std::nullopt;
  bool ok = false;
  const double value = q.value(0).toDouble(&ok);
  // Numbers, and text that Qt reads as a number, are answered here; other text goes to
  // StoredNumber, whose answer is returned as it stands.
  if (ok) return value;
  return StoredNumber(q.value(0).toString());
}

// Looks only at the models that ExpDSMod names directly. The parameters of sub-models are not
// among the names, unlike in analysisquery::UngroupedParameters, which walks down the tree.
QStringList UngroupedParameterNames(TDatabase& database, qlonglong analysisId) {
  QStringList names;
  QSqlQuery q = database.Run(
      QStringLiteral("SELECT DISTINCT ModParams.Name FROM ModParams INNER JOIN Models ON (Models.ModelID = "
                     "ModParams.ModelID) INNER JOIN ExpDSMod ON (Models.ModelID = ExpDSMod.ModelID) "
                     "WHERE (ExpDSMod.AnalysisID = ?) AND (ModParams.GroupID IS NULL)"),
      {analysisId});
  while (q.next()) names << TextOf(q.value(0));
  return names;
}

QStringList FittedParameterNames(TDatabase& database, const std::vector<qlonglong>& analyses) {
  QStringList names;
  // No analyses means no names, so the query is spared.
  if (analyses.empty()) return names;
  QSqlQuery q =
      database.Run(QStringLiteral("SELECT DISTINCT ModParams.Name FROM ModParams INNER JOIN Models ON "
                                  "(ModParams.ModelID = Models.ModelID) INNER JOIN ExpDSMod ON "
                                  "(Models.ModelID = ExpDSMod.ModelID) WHERE ") +
                       QString::fromLatin1(kListedAnalyses),
                   {JsonList(analyses)});
  while (q.next()) names << TextOf(q.value(0));
  return names;
}

std::vector<TFittedValue> FittedParameterValues(TDatabase& database, const std::vector<qlonglong>& analyses,
                                                const QString& name) {
  std::vector<TFittedValue> values;
  if (analyses.empty()) return values;
  // DISTINCT works on the pair of value and analysis: 2.5 found twice in analysis 4 gives one
  // entry, but 2.5 in analyses 4 and 5 gives two. The list's placeholder stands before the name's
  // in the text, and the values must be bound in that order.
  QSqlQuery q = database.Run(
      QStringLiteral(
          "SELECT DISTINCT ModParams.\"Value\", ExpDSMod.AnalysisID FROM ModParams INNER JOIN Models "
          "ON (ModParams.ModelID = Models.ModelID) INNER JOIN ExpDSMod ON (Models.ModelID = "
          "ExpDSMod.ModelID) WHERE (") +
          QString::fromLatin1(kListedAnalyses) +
          QStringLiteral(") AND ModParams.Name = ? ORDER BY ExpDSMod.AnalysisID"),
      {JsonList(analyses), name});
  while (q.next()) values.push_back({q.value(1).toLongLong(), q.value(0).toDouble()});
  return values;
}

// The alias goes to the row of analysisId and the data set to the row of rowId, each found by its
// own key, so the caller must pass two keys that belong together.
bool RelinkDataSetRow(TDatabase& database, qlonglong analysisId, qlonglong rowId,
                      const std::optional<QString>& alias, const QVariant& dataSetId, const QString& name) {
  // The alias and the data-set key share one commit, because the key has its meaning only in the
  // database that the alias names.
  TTransaction transaction(database);
  // An UPDATE that matches no row is no error in SQL, so the row is counted first, before the
  // alias is touched.
  if (database.ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM ExpDSMod WHERE ID = ?"), {rowId}).toInt() ==
      0)
    return false;
  // No alias leaves CDBAlias as it was; an alias that is an empty string is still written.
  if (alias)
    database.Execute(QStringLiteral("UPDATE Analysis SET CDBAlias = ? WHERE AnalysisID = ?"),
                     {*alias, analysisId});
  database.Execute(QStringLiteral("UPDATE ExpDSMod SET DataSetID = ?, DSName = ? WHERE ID = ?"),
                   {dataSetId, name, rowId});
  transaction.Commit();
  return true;
}

namespace analysisquery {

// The blank columns have the names and order of those in DataSetRowsWithMeasurements, so a list
// can change between the two statements and keep its columns. Rename or add a column in both.
QString DataSetRows() {
  return QStringLiteral(
      "SELECT ExpDSMod.*, '' AS Name, '' AS ObservDate, '' AS IsPolarization, '' AS IsConvolution, "
      "'' AS IsReference, '' AS IsBackground, '' AS IsMultiExcitation, '' AS TimeStep "
      "FROM ExpDSMod WHERE ExpDSMod.AnalysisID = :AnalysisID");
}

// The LEFT JOIN keeps rows whose data set is not found, with NULL in the measurements columns. A
// schema name cannot be bound as a parameter, so it is put into the text as given and must already
// be a valid SQL identifier.
QString DataSetRowsWithMeasurements(const QString& schema) {
  return QStringLiteral(
             "SELECT ExpDSMod.*, DataSets.Name, DataSets.ObservDate, DataSets.IsPolarization, "
             "DataSets.IsConvolution, DataSets.IsReference, DataSets.IsBackground, "
             "DataSets.IsMultiExcitation, DataSets.TimeStep FROM ExpDSMod LEFT JOIN ") +
         schema +
         QStringLiteral(
             ".DataSets DataSets ON (ExpDSMod.DataSetID = DataSets.DataSetID) "
             "WHERE ExpDSMod.AnalysisID = :AnalysisID");
}

QString Groups() {
  return QStringLiteral(
      "SELECT GroupID, Name, Groups.\"Value\", Fixed, Minimum, Maximum, CILeft, CIRight, CIAnalysis, "
      "GlobalIndex FROM Groups WHERE AnalysisID = :AnalysisID ORDER BY GlobalIndex");
}

QString GroupMembers() {
  return QStringLiteral(
      "SELECT ParamID, ModelID, Name, Type, GlobalIndex FROM ModParams WHERE GroupID = :GroupID "
      "ORDER BY GlobalIndex");
}

// Leaves out the same two names as AnalysisObjectProperties; change the filter in both places or
// the two views will differ.
QString ObjectProperties() {
  return QStringLiteral(
      "SELECT ParamID, Name, ExpObjProps.\"Value\" FROM ExpObjProps "
      "WHERE Name <> 'Class' AND Name <> 'Modified' AND ObjectID = :Par");
}

QString ModelModified() {
  return QStringLiteral(
      "SELECT OwnModPars.\"Value\" FROM OwnModPars WHERE (ModelID = :Par) AND (Name = 'Modified')");
}

QString AllModelProperties() { return QStringLiteral("SELECT * FROM OwnModPars"); }

// Modified is left out here and has its own statement in ModelModified.
QString ModelProperties() {
  return QStringLiteral(
      "SELECT ParamID, Name, OwnModPars.\"Value\" FROM OwnModPars "
      "WHERE (Name <> 'CIAnalysis' AND Name <> 'Modified') AND ModelID = :ID");
}

// The optional condition carries its own trailing AND, so it must stay in front of the ModelID
// test. When it is present, parameters with a NULL Type drop out too, since a comparison with NULL
// is not true.
QString ModelParameters(bool anisotropy) {
  return QStringLiteral("SELECT ParamID, Name, ModParams.\"Value\" FROM ModParams WHERE ") +
         (anisotropy ? QString() : QStringLiteral("Type <> 'Anisotropy' AND ")) +
         QStringLiteral("ModelID = :ID");
}

// ID is renamed ParamID so that the result has the same three columns as ObjectProperties,
// ModelProperties and ModelParameters.
QString ConstraintProperties() {
  return QStringLiteral(
      "SELECT ID AS ParamID, Name, ConstraintProps.\"Value\" FROM ConstraintProps "
      "WHERE (Name <> 'Modified') AND ConstraintID = :ID");
}

// The tree starts from all models fitted in the analysis and grows down through Link. If a
// data-set row names model 3 and model 8 links to 3, the tree is 3 and 8 and the parameters of
// both are listed. A parameter comes once even when several data-set rows share its model.
QString UngroupedParameters(bool anisotropy) {
  return QStringLiteral(
             "WITH RECURSIVE tree(ModelID) AS (SELECT ModelID FROM ExpDSMod WHERE AnalysisID = :AnalysisID "
             "UNION SELECT Models.ModelID FROM Models JOIN tree ON Models.Link = tree.ModelID) "
             "SELECT ModParams.ParamID, ModParams.ModelID, ModParams.Name, ModParams.\"Value\", "
             "ModParams.Fixed, ModParams.Minimum, ModParams.Maximum, ModParams.CILeft, ModParams.CIRight, "
             "ModParams.CIAnalysis, ModParams.Type, ModParams.GlobalIndex FROM ModParams "
             "INNER JOIN Models ON (ModParams.ModelID = Models.ModelID) "
             "WHERE (ModParams.GroupID IS NULL) AND ") +
         (anisotropy ? QString() : QStringLiteral("(ModParams.Type <> 'Anisotropy') AND ")) +
         QStringLiteral("ModParams.ModelID IN (SELECT ModelID FROM tree)");
}

// Unlike ObjectProperties this keeps the Class property, and with no ORDER BY the order of the
// rows is not promised.
QString ExperimentProperties() {
  return QStringLiteral(
      "SELECT ExpObjects.Type, ExpObjProps.Name, ExpObjProps.\"Value\" FROM ExpObjects INNER JOIN "
      "ExpObjProps "
      "ON (ExpObjects.ObjectID = ExpObjProps.ObjectID) WHERE ExpObjects.AnalysisID = :Par AND "
      "ExpObjProps.Name <> 'Modified'");
}

// The filter tests the type of the criterion, while the Type column returned is that of the
// property. ExtName keeps the property's name apart from the criterion's.
QString TextCriterionValues() {
  return QStringLiteral(
      "SELECT Criterion.Name, CriteriaProps.Name As ExtName, CriteriaProps.\"Value\", CriteriaProps.Type "
      "FROM Criterion INNER JOIN CriteriaProps ON (Criterion.CriteriaID = CriteriaProps.CriteriaID) "
      "WHERE Criterion.Type = 'Text' And Criterion.ExpDSModID = :Par");
}

}  // namespace analysisquery

}  // namespace nv
