#include "analysisdb/storedanalysisreader.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "platform/database.h"
#include "syslib/curvememo.h"

namespace nv {

namespace {

// An optional number column of ExpDSMod: its column, the data set's field it
// sets, and the neutral value an empty field takes.
struct TNumberColumn {
  const char* column;
  double TStoredDataSet::*field;
  double neutral;
};

const TNumberColumn kNumberColumns[] = {
    {"CompoundShift", &TStoredDataSet::compoundShift, 0},
    {"GFactorSam", &TStoredDataSet::sampleGFactor, 1},
    {"GFactorScat", &TStoredDataSet::scatterGFactor, 1},
    {"ParBMFactor", &TStoredDataSet::bMainFactor, 1},
    {"PerpBMFactor", &TStoredDataSet::bAddFactor, 1},
    {"ParShift", &TStoredDataSet::mainShift, 0},
    {"PerpShift", &TStoredDataSet::addShift, 0},
    {"ParDarkNoise", &TStoredDataSet::mainDarkNoise, 0},
    {"PerpDarkNoise", &TStoredDataSet::addDarkNoise, 0},
    {"ParTUBackground", &TStoredDataSet::mainTUBackground, 0},
    {"PerpTUBackground", &TStoredDataSet::addTUBackground, 0},
    {"ParIrfContrib", &TStoredDataSet::mainIRFContribution, 0},
    {"PerpIrfContrib", &TStoredDataSet::addIRFContribution, 0},
};

// The components of a criterion's results, by their place in TStoredResults.
const char* const kComponents[] = {"Total", "Par", "Perp", "Anisotropy"};
// The parts of a simulated source; a part's model row has its name as class.
const char* const kSourceParts[] = {"Model", "Scatter", "Reference", "Background", "Noise"};

std::string Str(const QString& text) { return text.toStdString(); }
std::string Str(qlonglong id) { return std::to_string(id); }
std::string Str(const QVariant& value) { return value.isNull() ? std::string() : Str(value.toString()); }

// A row being read: the values of one query row by column name, and what to
// call the row in a message.
class TRow {
 public:
  TRow(const QSqlQuery& query, const TStoredAnalysis& analysis, const char* table, std::string row)
      : q_(query), analysis_(analysis), table_(table), row_(std::move(row)) {}

  QVariant Raw(const char* column) const { return q_.value(QString::fromLatin1(column)); }
  qlonglong Key(const char* column) const { return Raw(column).toLongLong(); }
  QString Text(const char* column) const {
    const QVariant v = Raw(column);
    return v.isNull() ? QString() : v.toString();
  }

  std::optional<double> Number(const char* column) const {
    const QVariant v = Raw(column);
    if (v.isNull()) return std::nullopt;
    if (IsNumeric(v)) return v.toDouble();
    const QString text = v.toString();
    if (text.trimmed().isEmpty()) return std::nullopt;
    if (const auto number = StoredNumber(text)) return number;
    Damaged(column, text, "which is not a number");
  }
  double RequiredNumber(const char* column) const {
    const auto value = Number(column);
    if (!value) Damaged(column, QString(), "but a number is required");
    return *value;
  }

  std::optional<qlonglong> Integer(const char* column) const {
    const QVariant v = Raw(column);
    if (v.isNull()) return std::nullopt;
    if (v.typeId() == QMetaType::Double) {
      const double d = v.toDouble();
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) return static_cast<qlonglong>(d);
    } else if (IsNumeric(v)) {
      return v.toLongLong();
    } else {
      const QString text = v.toString().trimmed();
      if (text.isEmpty()) return std::nullopt;
      bool ok = false;
      const qlonglong value = text.toLongLong(&ok);
      if (ok) return value;
    }
    Damaged(column, v.toString(), "which is not a whole number");
  }
  // A channel number of the analysis range; empty: `empty`.
  int Channel(const char* column, std::optional<int> empty) const {
    const auto value = Integer(column);
    if (!value) {
      if (!empty) Damaged(column, QString(), "but a channel number is required");
      return *empty;
    }
    if (*value < -1 || *value > 1 << 24) Damaged(column, QString::number(*value), "which is no channel");
    return static_cast<int>(*value);
  }

  // Flags are 0/1, or texts starting with T, t, Y, y (true) or F, f, N, n
  // (false); empty is false.
  bool Flag(const char* column) const {
    const QVariant v = Raw(column);
    if (v.isNull()) return false;
    if (IsNumeric(v)) return v.toDouble() != 0;
    const QString text = v.toString().trimmed();
    if (text.isEmpty()) return false;
    if (QStringLiteral("TtYy1").contains(text.front())) return true;
    if (QStringLiteral("FfNn0").contains(text.front())) return false;
    Damaged(column, text, "which is not a flag");
  }

  // A bound kept as text: a number.
  double Margin(const char* column) const {
    const QString text = Text(column);
    const auto value = StoredNumber(text);
    if (!value) Damaged(column, text, "which is not a number");
    return *value;
  }
  // A confidence bound kept as text: a number, or empty or "-" for none.
  std::optional<double> Deviation(const char* column) const {
    const QString text = Text(column);
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("-")) return std::nullopt;
    const auto value = StoredNumber(t);
    if (!value) Damaged(column, text, "which is not a number");
    return value;
  }
  // A stored curve text; empty: no curve.
  std::vector<double> Curve(const char* column) const {
    try {
      return ReadCurveMemo(Str(Text(column)));
    } catch (const std::exception& error) {
      throw EStoredAnalysisError(
          analysis_.name, analysis_.id,
          std::string(table_) + "." + column + " of " + row_ + " is no curve: " + error.what());
    }
  }

  [[noreturn]] void Damaged(const char* column, const QString& value, const char* why) const {
    throw EStoredAnalysisError(
        analysis_.name, analysis_.id,
        std::string(table_) + "." + column + " of " + row_ + " holds '" + Str(value) + "', " + why + ".");
  }

 private:
  static bool IsNumeric(const QVariant& v) {
    switch (v.typeId()) {
      case QMetaType::Double:
      case QMetaType::Float:
      case QMetaType::Int:
      case QMetaType::LongLong:
      case QMetaType::UInt:
      case QMetaType::ULongLong:
      case QMetaType::Bool:
        return true;
      default:
        return false;
    }
  }

  const QSqlQuery& q_;
  const TStoredAnalysis& analysis_;
  const char* table_;
  std::string row_;
};

class TReader {
 public:
  TReader(TDatabase& db, TStoredAnalysis& analysis) : db_(db), a_(analysis) {}

  [[noreturn]] void Fail(const std::string& reason) const {
    throw EStoredAnalysisError(a_.name, a_.id, reason);
  }

  // The rows of a name/value table that belong to one owner, in key order.
  std::vector<TStoredProperty> Properties(const char* table, const char* key, const char* owner,
                                          qlonglong id) {
    std::vector<TStoredProperty> properties;
    QSqlQuery q =
        db_.Run(QStringLiteral("SELECT Name, \"Value\" FROM %1 WHERE %2 = ? ORDER BY %3")
                    .arg(QString::fromLatin1(table), QString::fromLatin1(owner), QString::fromLatin1(key)),
                {id});
    while (q.next()) properties.push_back({Str(q.value(0)), Str(q.value(1))});
    return properties;
  }

  TStoredObject Object(qlonglong id, const std::string& type) {
    if (!objects_seen_.insert(id).second) Fail("The object with ID = " + Str(id) + " links to itself.");
    TStoredObject object;
    object.id = id;
    object.type = type;
    std::vector<std::pair<qlonglong, std::string>> children;
    {
      QSqlQuery q = db_.Run(
          QStringLiteral("SELECT ObjectID, Type FROM ExpObjects WHERE Link = ? ORDER BY ObjectID"), {id});
      while (q.next()) children.emplace_back(q.value(0).toLongLong(), Str(q.value(1)));
    }
    for (const auto& [child, childType] : children) object.children.push_back(Object(child, childType));
    object.properties = Properties("ExpObjProps", "ParamID", "ObjectID", id);
    return object;
  }

  void ValueRow(TStoredValueRow& v, const TRow& row) {
    v.name = Str(row.Text("Name"));
    v.value = row.RequiredNumber("Value");
    v.fixed = row.Flag("Fixed");
    v.minimum = row.Margin("Minimum");
    v.maximum = row.Margin("Maximum");
    v.ciLeft = row.Deviation("CILeft");
    v.ciRight = row.Deviation("CIRight");
    v.ciAnalysis = row.Flag("CIAnalysis");
    v.globalIndex = row.Integer("GlobalIndex");
    v.modified = row.Flag("Modified");
  }

  TStoredModel Model(qlonglong id) {
    if (!models_seen_.insert(id).second) Fail("The model with ID = " + Str(id) + " links to itself.");
    TStoredModel model;
    model.id = id;
    {
      QSqlQuery q = db_.Run(QStringLiteral("SELECT Name, Type, Class FROM Models WHERE ModelID = ?"), {id});
      if (!q.next()) Fail("Model with ID = " + Str(id) + " is not found.");
      model.name = Str(q.value(0));
      model.type = Str(q.value(1));
      model.modelClass = Str(q.value(2));
    }
    std::vector<qlonglong> subModels;
    {
      QSqlQuery q =
          db_.Run(QStringLiteral("SELECT ModelID FROM Models WHERE Link = ? ORDER BY ModelID"), {id});
      while (q.next()) subModels.push_back(q.value(0).toLongLong());
    }
    for (qlonglong sub : subModels) model.subModels.push_back(Model(sub));
    model.properties = Properties("OwnModPars", "ParamID", "ModelID", id);
    if (!model.HasParameters()) return model;

    const std::string of = " of the model \"" + model.name + "\" (ID = " + Str(id) + ")";
    QSqlQuery q = db_.Run(QStringLiteral("SELECT * FROM ModParams WHERE ModelID = ? ORDER BY ParamID"), {id});
    while (q.next()) {
      TStoredParameter p;
      p.id = q.value(QStringLiteral("ParamID")).toLongLong();
      const TRow row(q, a_, "ModParams",
                     "the parameter \"" + Str(q.value(QStringLiteral("Name")).toString()) + "\"" + of);
      ValueRow(p, row);
      p.type = Str(row.Text("Type"));
      if (const auto group = row.Integer("GroupID")) {
        const auto at = group_index_.find(*group);
        if (at == group_index_.end())
          Fail("Group with ID = " + Str(*group) + " of the model with ID = " + Str(id) + " is not found.");
        p.groupIndex = at->second;
      }
      model.parameters.push_back(std::move(p));
    }
    q.finish();
    std::vector<TStoredConstraint> constraints;
    {
      QSqlQuery c = db_.Run(QStringLiteral("SELECT ConstraintID, Name, Type, AnalysisType FROM Constraints "
                                           "WHERE ModelID = ? ORDER BY ConstraintID"),
                            {id});
      while (c.next())
        constraints.push_back(
            {c.value(0).toLongLong(), Str(c.value(1)), Str(c.value(2)), Str(c.value(3)), {}});
    }
    for (TStoredConstraint& c : constraints)
      c.properties = Properties("ConstraintProps", "ID", "ConstraintID", c.id);
    model.constraints = std::move(constraints);
    return model;
  }

  void Groups() {
    QSqlQuery q =
        db_.Run(QStringLiteral("SELECT * FROM Groups WHERE AnalysisID = ? ORDER BY GroupID"), {a_.id});
    while (q.next()) {
      TStoredGroup g;
      g.id = q.value(QStringLiteral("GroupID")).toLongLong();
      ValueRow(
          g, TRow(q, a_, "Groups", "the group \"" + Str(q.value(QStringLiteral("Name")).toString()) + "\""));
      group_index_[g.id] = static_cast<int>(a_.groups.size());
      a_.groups.push_back(std::move(g));
    }
  }

  void EstimationModels() {
    std::vector<qlonglong> ids;
    {
      QSqlQuery q =
          db_.Run(QStringLiteral("SELECT DISTINCT Models.ModelID FROM Models INNER JOIN ExpDSMod "
                                 "ON (Models.ModelID = ExpDSMod.ModelID) WHERE Class = 'Estimation Model' "
                                 "AND AnalysisID = ? ORDER BY Models.ModelID"),
                  {a_.id});
      while (q.next()) ids.push_back(q.value(0).toLongLong());
    }
    for (qlonglong id : ids) {
      model_index_[id] = static_cast<int>(a_.models.size());
      a_.models.push_back(Model(id));
      a_.models.back().modelClass = "Estimation Model";
    }
  }

  // The criteria of a data-set row: their rows, and their results as the
  // criteria's result lines by component ("Name=Value" of a text result, the
  // curve line of a graphic one).
  struct TCriterion {
    qlonglong id;
    std::string name, type;
    TStoredResults results;
  };
  std::vector<TCriterion> Criteria(qlonglong dataSetRow) {
    std::vector<TCriterion> criteria;
    {
      QSqlQuery q = db_.Run(
          QStringLiteral(
              "SELECT CriteriaID, Name, Type FROM Criterion WHERE ExpDSModID = ? ORDER BY CriteriaID"),
          {dataSetRow});
      while (q.next()) criteria.push_back({q.value(0).toLongLong(), Str(q.value(1)), Str(q.value(2)), {}});
    }
    for (TCriterion& c : criteria) {
      QSqlQuery q = db_.Run(QStringLiteral("SELECT Name, \"Value\", Type, Extension FROM CriteriaProps "
                                           "WHERE CriteriaID = ? ORDER BY ID"),
                            {c.id});
      const bool text = c.type == "Text";
      while (q.next()) {
        const std::string component = Str(q.value(2));
        const auto at = std::find(std::begin(kComponents), std::end(kComponents), component);
        if (at == std::end(kComponents)) continue;
        c.results.components[at - std::begin(kComponents)].push_back(
            text ? Str(q.value(0)) + "=" + Str(q.value(1)) : Str(q.value(3)));
      }
    }
    return criteria;
  }

  void DataSets() {
    const bool anisotropy = a_.Anisotropy();
    std::vector<std::optional<qlonglong>> modelIds;
    {
      QSqlQuery q =
          db_.Run(QStringLiteral("SELECT * FROM ExpDSMod WHERE AnalysisID = ? ORDER BY ID"), {a_.id});
      while (q.next()) {
        TStoredDataSet ds;
        ds.id = q.value(QStringLiteral("ID")).toLongLong();
        ds.name = Str(q.value(QStringLiteral("DSName")).toString());
        const TRow row(q, a_, "ExpDSMod", "the data set \"" + ds.name + "\" (row ID = " + Str(ds.id) + ")");
        const auto dataSetId = row.Integer("DataSetID");
        ds.dataSetId = dataSetId.value_or(0);
        modelIds.push_back(row.Integer("ModelID"));
        ds.measured = row.Text("DataSetType") == QLatin1String("Experimental");
        const auto binning = row.Integer("Binning");
        ds.binning = binning ? static_cast<int>(std::clamp<qlonglong>(*binning, -1000000, 1000000)) : 1;
        ds.startAnalysisAt = row.Channel("StartAnalysisAt", std::nullopt);
        ds.endAnalysisAt = row.Channel("EndAnalysisAt", std::nullopt);
        // An empty decay start is the start of the range; an empty criterion
        // start likewise.
        ds.startConvolutionAt = row.Channel("StartConvolutionAt", 0);
        ds.startCriterionAt = row.Channel("StartCriterionAt", ds.startAnalysisAt);
        for (const TNumberColumn& c : kNumberColumns) ds.*c.field = row.Number(c.column).value_or(c.neutral);
        // A fluorescence analysis keeps its total curves in the Par columns.
        if (anisotropy) {
          ds.parallel = TStoredCurveSet{row.Curve("ParTheorData"), row.Curve("ParResiduals"), {}};
          ds.perpendicular = TStoredCurveSet{row.Curve("PerpTheorData"), row.Curve("PerpResiduals"), {}};
          ds.total = TStoredCurveSet{{}, row.Curve("TotalResiduals"), {}};
          ds.anisotropy = TStoredCurveSet{{}, row.Curve("AnisResiduals"), {}};
        } else {
          ds.total = TStoredCurveSet{row.Curve("ParTheorData"), row.Curve("ParResiduals"), {}};
        }
        // Channel ranges index every curve: an inverted one is refused here.
        if (ds.endAnalysisAt < ds.startAnalysisAt || ds.startCriterionAt < ds.startAnalysisAt ||
            ds.startCriterionAt > ds.endAnalysisAt)
          Fail("Data set \"" + ds.name + "\" (ID = " + (dataSetId ? Str(*dataSetId) : std::string()) +
               ") has the analysis range " + std::to_string(ds.startAnalysisAt) + ".." +
               std::to_string(ds.endAnalysisAt) + " and the criterion start " +
               std::to_string(ds.startCriterionAt) + ".");
        a_.dataSets.push_back(std::move(ds));
      }
    }
    for (std::size_t k = 0; k < a_.dataSets.size(); ++k) {
      TStoredDataSet& ds = a_.dataSets[k];
      if (const auto& model = modelIds[k]) {
        const auto at = model_index_.find(*model);
        if (at == model_index_.end())
          Fail("Model with ID = " + Str(*model) + " of data set \"" + ds.name +
               "\" is not an estimation model of the analysis.");
        ds.modelIndex = at->second;
      }
      std::vector<std::pair<qlonglong, bool>> links;
      {
        QSqlQuery q = db_.Run(QStringLiteral("SELECT Links.ModelID, Models.ModelID IS NOT NULL FROM Links "
                                             "LEFT JOIN Models ON Models.ModelID = Links.ModelID "
                                             "WHERE ExpDSModID = ? ORDER BY LinkID"),
                              {ds.id});
        while (q.next()) links.emplace_back(q.value(0).toLongLong(), q.value(1).toBool());
      }
      if (!ds.measured) {
        // Every part of the source, "None" where no model is linked; a later
        // link of a class replaces an earlier one.
        for (const char* part : kSourceParts) {
          TStoredModel none;
          none.type = "None";
          none.modelClass = part;
          ds.sourceModels.push_back(std::move(none));
        }
        for (const auto& [model, found] : links) {
          if (!found)
            Fail("Model with ID = " + Str(model) + " of data set \"" + ds.name + "\" is not found.");
          TStoredModel part = Model(model);
          const auto at = std::find(std::begin(kSourceParts), std::end(kSourceParts), part.modelClass);
          if (at == std::end(kSourceParts))
            Fail("The model with ID = " + Str(model) + " of data set \"" + ds.name + "\" has the class \"" +
                 part.modelClass + "\", which is no part of a simulated data source.");
          ds.sourceModels[static_cast<std::size_t>(at - std::begin(kSourceParts))] = std::move(part);
        }
      }
      // The criteria of the first data set name the results of all; rows
      // beyond them have no place.
      std::vector<TCriterion> criteria = Criteria(ds.id);
      if (k == 0)
        for (const TCriterion& c : criteria) a_.resultKinds.push_back({c.name, c.type});
      ds.results.resize(a_.resultKinds.size());
      for (std::size_t i = 0; i < criteria.size() && i < ds.results.size(); ++i)
        ds.results[i] = std::move(criteria[i].results);
    }
  }

  void Analysis() {
    QSqlQuery q = db_.Run(QStringLiteral("SELECT * FROM Analysis WHERE AnalysisID = ?"), {a_.id});
    if (!q.next()) throw EStoredAnalysisError("Analysis with ID = " + Str(a_.id) + " is not found.");
    a_.name = Str(q.value(QStringLiteral("Name")));
    a_.date = Str(q.value(QStringLiteral("AnalysisDate")));
    a_.measurementsAlias = Str(q.value(QStringLiteral("CDBAlias")));
    a_.description = Str(q.value(QStringLiteral("Description")));
  }

  void Experiment() {
    qlonglong id = 0;
    std::string type;
    {
      QSqlQuery q =
          db_.Run(QStringLiteral(
                      "SELECT ObjectID, Type FROM ExpObjects WHERE AnalysisID = ? ORDER BY ObjectID LIMIT 1"),
                  {a_.id});
      if (!q.next()) Fail("The experiment of the analysis with ID = " + Str(a_.id) + " is not found.");
      id = q.value(0).toLongLong();
      type = Str(q.value(1));
    }
    a_.experiment = Object(id, type);
  }

 private:
  TDatabase& db_;
  TStoredAnalysis& a_;
  std::set<qlonglong> objects_seen_;
  std::set<qlonglong> models_seen_;
  // Keys of the groups and estimation models by their places in the analysis.
  std::map<qlonglong, int> group_index_;
  std::map<qlonglong, int> model_index_;
};

}  // namespace

EStoredAnalysisError::EStoredAnalysisError(const std::string& analysisName, qlonglong analysisId,
                                           const std::string& reason)
    : std::runtime_error("Error while loading from analysis database.\nThe analysis \"" + analysisName +
                         "\" (ID = " + Str(analysisId) + "): " + reason) {}

EStoredAnalysisError::EStoredAnalysisError(const std::string& reason)
    : std::runtime_error("Error while loading from analysis database.\n" + reason) {}

std::optional<double> StoredNumber(const QString& text) { return ReadStoredNumber(text.toStdString()); }

TStoredAnalysis ReadStoredAnalysis(TDatabase& database, qlonglong analysisId) {
  TStoredAnalysis analysis;
  analysis.id = analysisId;
  TReader reader(database, analysis);
  reader.Analysis();
  reader.Experiment();
  // Groups first: parameters name them.
  reader.Groups();
  reader.EstimationModels();
  reader.DataSets();
  return analysis;
}

}  // namespace nv
