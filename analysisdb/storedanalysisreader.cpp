#include "analysisdb/storedanalysisreader.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string>

#include "platform/database.h"

namespace nv {

namespace {

const TDataSetNumberColumn kNumberColumns[kDataSetNumbers] = {
    {"CompoundShift", "CompoundShift", 0},
    {"GFactorSam", "SampleGFactor", 1},
    {"GFactorScat", "ScatterGFactor", 1},
    {"ParBMFactor", "BMainFactor", 1},
    {"PerpBMFactor", "BAddFactor", 1},
    {"ParShift", "MainShift", 0},
    {"PerpShift", "AddShift", 0},
    {"ParDarkNoise", "MainDarkNoise", 0},
    {"PerpDarkNoise", "AddDarkNoise", 0},
    {"ParTUBackground", "MainTUBackground", 0},
    {"PerpTUBackground", "AddTUBackground", 0},
    {"ParIrfContrib", "MainIRFContribution", 0},
    {"PerpIrfContrib", "AddIRFContribution", 0},
};

std::string Str(const QString& text) { return text.toStdString(); }
std::string Str(qlonglong id) { return std::to_string(id); }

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
  QString Margin(const char* column) const {
    const QString text = Text(column);
    if (!StoredNumber(text)) Damaged(column, text, "which is not a number");
    return text;
  }
  // A confidence bound kept as text: a number, or empty or "-" for none.
  QString Deviation(const char* column) const {
    const QString text = Text(column);
    const QString t = text.trimmed();
    if (!t.isEmpty() && t != QLatin1String("-") && !StoredNumber(t))
      Damaged(column, text, "which is not a number");
    return text;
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
    while (q.next())
      properties.push_back({q.value(0).isNull() ? QString() : q.value(0).toString(),
                            q.value(1).isNull() ? QString() : q.value(1).toString()});
    return properties;
  }

  TStoredObject Object(qlonglong id, const QString& type) {
    if (!objects_seen_.insert(id).second) Fail("The object with ID = " + Str(id) + " links to itself.");
    TStoredObject object;
    object.id = id;
    object.type = type;
    std::vector<std::pair<qlonglong, QString>> children;
    {
      QSqlQuery q = db_.Run(
          QStringLiteral("SELECT ObjectID, Type FROM ExpObjects WHERE Link = ? ORDER BY ObjectID"), {id});
      while (q.next()) children.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
    }
    for (const auto& [child, childType] : children) object.children.push_back(Object(child, childType));
    object.properties = Properties("ExpObjProps", "ParamID", "ObjectID", id);
    return object;
  }

  void ValueRow(TStoredValueRow& v, const TRow& row) {
    v.name = row.Text("Name");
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
      model.name = q.value(0).toString();
      model.type = q.value(1).toString();
      model.modelClass = q.value(2).toString();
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

    const std::string of = " of the model \"" + Str(model.name) + "\" (ID = " + Str(id) + ")";
    QSqlQuery q = db_.Run(QStringLiteral("SELECT * FROM ModParams WHERE ModelID = ? ORDER BY ParamID"), {id});
    while (q.next()) {
      TStoredParameter p;
      p.id = q.value(QStringLiteral("ParamID")).toLongLong();
      const TRow row(q, a_, "ModParams",
                     "the parameter \"" + Str(q.value(QStringLiteral("Name")).toString()) + "\"" + of);
      ValueRow(p, row);
      p.type = row.Text("Type");
      p.groupId = row.Integer("GroupID");
      if (p.groupId && a_.GroupIndex(*p.groupId) < 0)
        Fail("Group with ID = " + Str(*p.groupId) + " of the model with ID = " + Str(id) + " is not found.");
      model.parameters.push_back(std::move(p));
    }
    q.finish();
    std::vector<TStoredConstraint> constraints;
    {
      QSqlQuery c = db_.Run(QStringLiteral("SELECT ConstraintID, Name, Type, AnalysisType FROM Constraints "
                                           "WHERE ModelID = ? ORDER BY ConstraintID"),
                            {id});
      while (c.next())
        constraints.push_back({c.value(0).toLongLong(),
                               c.value(1).toString(),
                               c.value(2).toString(),
                               c.value(3).toString(),
                               {}});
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
    for (qlonglong id : ids) a_.models.push_back(Model(id));
  }

  void Criteria(TStoredDataSet& ds) {
    {
      QSqlQuery q = db_.Run(
          QStringLiteral(
              "SELECT CriteriaID, Name, Type FROM Criterion WHERE ExpDSModID = ? ORDER BY CriteriaID"),
          {ds.id});
      while (q.next())
        ds.criteria.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), {}});
    }
    for (TStoredCriterion& c : ds.criteria) {
      QSqlQuery q = db_.Run(QStringLiteral("SELECT Name, \"Value\", Type, Extension FROM CriteriaProps "
                                           "WHERE CriteriaID = ? ORDER BY ID"),
                            {c.id});
      const auto text = [&q](int i) { return q.value(i).isNull() ? QString() : q.value(i).toString(); };
      while (q.next()) c.values.push_back({text(0), text(1), text(2), text(3)});
    }
  }

  void DataSets() {
    {
      QSqlQuery q =
          db_.Run(QStringLiteral("SELECT * FROM ExpDSMod WHERE AnalysisID = ? ORDER BY ID"), {a_.id});
      while (q.next()) {
        TStoredDataSet ds;
        ds.id = q.value(QStringLiteral("ID")).toLongLong();
        ds.name = q.value(QStringLiteral("DSName")).toString();
        const TRow row(q, a_, "ExpDSMod",
                       "the data set \"" + Str(ds.name) + "\" (row ID = " + Str(ds.id) + ")");
        ds.dataSetId = row.Integer("DataSetID");
        ds.modelId = row.Integer("ModelID");
        ds.dataSetType = row.Text("DataSetType");
        const auto binning = row.Integer("Binning");
        ds.binning = binning ? static_cast<int>(std::clamp<qlonglong>(*binning, -1000000, 1000000)) : 1;
        ds.startAnalysisAt = row.Channel("StartAnalysisAt", std::nullopt);
        ds.endAnalysisAt = row.Channel("EndAnalysisAt", std::nullopt);
        // An empty decay start is the start of the range; an empty criterion
        // start likewise.
        ds.startConvolutionAt = row.Channel("StartConvolutionAt", 0);
        ds.startCriterionAt = row.Channel("StartCriterionAt", ds.startAnalysisAt);
        for (int i = 0; i < kDataSetNumbers; ++i) ds.numbers[i] = row.Number(kNumberColumns[i].column);
        ds.parTheorData = row.Text("ParTheorData");
        ds.parResiduals = row.Text("ParResiduals");
        ds.perpTheorData = row.Text("PerpTheorData");
        ds.perpResiduals = row.Text("PerpResiduals");
        ds.totalResiduals = row.Text("TotalResiduals");
        ds.anisResiduals = row.Text("AnisResiduals");
        // Channel ranges index every curve: an inverted one is refused here.
        if (ds.endAnalysisAt < ds.startAnalysisAt || ds.startCriterionAt < ds.startAnalysisAt ||
            ds.startCriterionAt > ds.endAnalysisAt)
          Fail("Data set \"" + Str(ds.name) + "\" (ID = " +
               (ds.dataSetId ? Str(*ds.dataSetId) : std::string()) + ") has the analysis range " +
               std::to_string(ds.startAnalysisAt) + ".." + std::to_string(ds.endAnalysisAt) +
               " and the criterion start " + std::to_string(ds.startCriterionAt) + ".");
        a_.dataSets.push_back(std::move(ds));
      }
    }
    for (TStoredDataSet& ds : a_.dataSets) {
      if (ds.modelId && a_.ModelIndex(ds) < 0)
        Fail("Model with ID = " + Str(*ds.modelId) + " of data set \"" + Str(ds.name) +
             "\" is not an estimation model of the analysis.");
      std::vector<std::pair<qlonglong, bool>> links;
      {
        QSqlQuery q = db_.Run(QStringLiteral("SELECT Links.ModelID, Models.ModelID IS NOT NULL FROM Links "
                                             "LEFT JOIN Models ON Models.ModelID = Links.ModelID "
                                             "WHERE ExpDSModID = ? ORDER BY LinkID"),
                              {ds.id});
        while (q.next()) links.emplace_back(q.value(0).toLongLong(), q.value(1).toBool());
      }
      if (!ds.Measured())
        for (const auto& [model, found] : links) {
          if (!found)
            Fail("Model with ID = " + Str(model) + " of data set \"" + Str(ds.name) + "\" is not found.");
          ds.sourceModels.push_back(Model(model));
        }
      Criteria(ds);
    }
  }

  void Analysis() {
    QSqlQuery q = db_.Run(QStringLiteral("SELECT * FROM Analysis WHERE AnalysisID = ?"), {a_.id});
    if (!q.next()) throw EStoredAnalysisError("Analysis with ID = " + Str(a_.id) + " is not found.");
    a_.name = q.value(QStringLiteral("Name")).toString();
    a_.date = QDate::fromString(q.value(QStringLiteral("AnalysisDate")).toString(), Qt::ISODate);
    a_.measurementsAlias = q.value(QStringLiteral("CDBAlias")).toString();
    a_.description = q.value(QStringLiteral("Description")).toString();
  }

  void Experiment() {
    qlonglong id = 0;
    QString type;
    {
      QSqlQuery q =
          db_.Run(QStringLiteral(
                      "SELECT ObjectID, Type FROM ExpObjects WHERE AnalysisID = ? ORDER BY ObjectID LIMIT 1"),
                  {a_.id});
      if (!q.next()) Fail("The experiment of the analysis with ID = " + Str(a_.id) + " is not found.");
      id = q.value(0).toLongLong();
      type = q.value(1).toString();
    }
    a_.experiment = Object(id, type);
  }

 private:
  TDatabase& db_;
  TStoredAnalysis& a_;
  std::set<qlonglong> objects_seen_;
  std::set<qlonglong> models_seen_;
};

}  // namespace

EStoredAnalysisError::EStoredAnalysisError(const QString& analysisName, qlonglong analysisId,
                                           const std::string& reason)
    : std::runtime_error("Error while loading from analysis database.\nThe analysis \"" + Str(analysisName) +
                         "\" (ID = " + Str(analysisId) + "): " + reason) {}

EStoredAnalysisError::EStoredAnalysisError(const std::string& reason)
    : std::runtime_error("Error while loading from analysis database.\n" + reason) {}

std::span<const TDataSetNumberColumn, kDataSetNumbers> DataSetNumberColumns() { return kNumberColumns; }

bool TStoredModel::HasParameters() const {
  return modelClass.contains(QLatin1String("Model")) || modelClass.contains(QLatin1String("Submodel"));
}

int TStoredAnalysis::ModelIndex(const TStoredDataSet& dataSet) const {
  if (!dataSet.modelId) return -1;
  for (std::size_t i = 0; i < models.size(); ++i)
    if (models[i].id == *dataSet.modelId) return static_cast<int>(i);
  return -1;
}

int TStoredAnalysis::GroupIndex(qlonglong groupId) const {
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].id == groupId) return static_cast<int>(i);
  return -1;
}

std::optional<double> StoredNumber(const QString& text) {
  std::string s = text.trimmed().toStdString();
  if (s.empty()) return std::nullopt;
  std::replace(s.begin(), s.end(), ',', '.');
  const char* begin = s.data();
  if (*begin == '+') ++begin;
  double value = 0;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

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
