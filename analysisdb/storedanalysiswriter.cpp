#include "analysisdb/storedanalysiswriter.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/storednodes.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "syslib/crc64.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Criterion result components, by their place in TStoredResults.
const char* const DataTypeNames[] = {"Total", "Par", "Perp", "Anisotropy"};

QString Q(const std::string& text) { return QString::fromStdString(text); }

QVariant NoText() { return QVariant(QMetaType(QMetaType::QString)); }

// A number as the analysis tables may hold it: NaN and the infinities are
// refused here, as the reader refuses them.
double Finite(const char* key, double value) {
  if (!std::isfinite(value))
    throw std::invalid_argument("The value " + std::to_string(value) + " of '" + key +
                                "' is not a finite number and cannot be stored.");
  return value;
}

QVariant NoKey() { return QVariant(QMetaType(QMetaType::LongLong)); }
QVariant Key(qlonglong id) { return id; }
// A text column; an empty text is none.
QVariant TextOrNone(const std::string& text) { return text.empty() ? NoText() : QVariant(Q(text)); }
QVariant Whole(const std::optional<long long>& value) { return value ? QVariant(*value) : NoKey(); }
QVariant Flag(bool on) { return on ? 1 : 0; }
// Margins and interval bounds are kept as the texts the persistence nodes hold.
QVariant Margin(const char* key, double value) { return Q(FloatToStrExact(Finite(key, value))); }
QVariant Bound(const char* key, const std::optional<double>& bound) {
  if (bound) Finite(key, *bound);
  return Q(StoredBoundText(bound));
}
// A curve column; none when the data set stores no curve.
QVariant Curve(const std::optional<TStoredCurveSet>& set, std::vector<double> TStoredCurveSet::*curve) {
  return set ? QVariant(Q(StoredCurveText((*set).*curve))) : NoText();
}

[[noreturn]] void Unreadable(const char* key, long long value) {
  throw std::invalid_argument("The value '" + std::to_string(value) + "' of '" + key + "' cannot be stored.");
}

// The key stored for a 0-based index (ModelIndex, GroupIndex); null for none.
QVariant KeyAt(const std::optional<int>& index, const char* key, const std::vector<qlonglong>& keys) {
  if (!index) return NoKey();
  if (*index < 0 || *index >= static_cast<int>(keys.size())) Unreadable(key, *index);
  return keys[static_cast<std::size_t>(*index)];
}

}  // namespace

struct TStoredAnalysisWriter::TStatements {
  explicit TStatements(TDatabase& db) : database(db) {}

  QSqlQuery Prepare(const char* sql) { return database.Prepare(QString::fromLatin1(sql)); }

  TDatabase& database;

  // Runs a prepared insert with its values; returns the new row's key.
  qlonglong Insert(QSqlQuery& q, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    if (!q.exec()) throw database.StatementError(q.lastError(), q.lastQuery());
    return q.lastInsertId().toLongLong();
  }

  QSqlQuery analysis =
      Prepare("INSERT INTO Analysis (Name, AnalysisDate, CDBAlias, Description) VALUES (?, ?, ?, ?)");
  QSqlQuery objects = Prepare("INSERT INTO ExpObjects (AnalysisID, Link, Type) VALUES (?, ?, ?)");
  QSqlQuery objectProps = Prepare("INSERT INTO ExpObjProps (ObjectID, Name, Value) VALUES (?, ?, ?)");
  QSqlQuery groups = Prepare(
      "INSERT INTO Groups (AnalysisID, Name, Value, Fixed, Minimum, Maximum, CILeft, CIRight, CIAnalysis, "
      "GlobalIndex, Modified) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  QSqlQuery models = Prepare("INSERT INTO Models (Link, Name, Type, Class) VALUES (?, ?, ?, ?)");
  QSqlQuery modelProps = Prepare("INSERT INTO OwnModPars (ModelID, Name, Value) VALUES (?, ?, ?)");
  QSqlQuery parameters = Prepare(
      "INSERT INTO ModParams (ModelID, Name, Value, Fixed, Minimum, Maximum, CILeft, CIRight, CIAnalysis, "
      "Type, "
      "GlobalIndex, GroupID, Modified) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  QSqlQuery constraints =
      Prepare("INSERT INTO Constraints (ModelID, Name, Type, AnalysisType) VALUES (?, ?, ?, ?)");
  QSqlQuery constraintProps =
      Prepare("INSERT INTO ConstraintProps (ConstraintID, Name, Value) VALUES (?, ?, ?)");
  QSqlQuery dataSets = Prepare(
      "INSERT INTO ExpDSMod (DataSetID, ModelID, AnalysisID, DSName, DataSetType, Binning, StartAnalysisAt, "
      "EndAnalysisAt, StartConvolutionAt, StartCriterionAt, CompoundShift, GFactorSam, GFactorScat, "
      "ParBMFactor, "
      "PerpBMFactor, ParShift, PerpShift, ParDarkNoise, PerpDarkNoise, ParTUBackground, PerpTUBackground, "
      "ParIrfContrib, PerpIrfContrib, ParTheorData, ParResiduals, PerpTheorData, PerpResiduals, "
      "TotalResiduals, "
      "AnisResiduals) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?)");
  QSqlQuery links = Prepare("INSERT INTO Links (ExpDSModID, ModelID) VALUES (?, ?)");
  QSqlQuery criteria = Prepare("INSERT INTO Criterion (ExpDSModID, Name, Type) VALUES (?, ?, ?)");
  QSqlQuery criteriaProps =
      Prepare("INSERT INTO CriteriaProps (CriteriaID, Name, Value, Type, Extension) VALUES (?, ?, ?, ?, ?)");

  // Rows of a name/value table, one a property.
  void InsertProps(QSqlQuery& q, qlonglong owner, const std::vector<TStoredProperty>& properties) {
    for (const TStoredProperty& p : properties) Insert(q, {owner, Q(p.name), Q(p.value)});
  }

  // One object row with its properties, then the objects linked to it.
  void InsertObject(qlonglong analysisId, const QVariant& link, const TStoredObject& object) {
    const qlonglong id = Insert(objects, {analysisId, link, TextOrNone(object.type)});
    InsertProps(objectProps, id, object.properties);
    for (const TStoredObject& child : object.children) InsertObject(analysisId, Key(id), child);
  }

  // The columns a ModParams and a Groups row share, from Name to CIAnalysis.
  static QVariantList ValueColumns(const TStoredValueRow& v) {
    return {Q(v.name),
            Finite("Value", v.value),
            Flag(v.fixed),
            Margin("LeftMargin", v.minimum),
            Margin("RightMargin", v.maximum),
            Bound("LeftDeviation", v.ciLeft),
            Bound("RightDeviation", v.ciRight),
            Flag(v.ciAnalysis)};
  }

  // A model row, then its sub-models (so they follow it in key order), then, for
  // a model with parameters, its parameters and constraints.
  qlonglong InsertModel(const TStoredModel& model, const QVariant& link, const std::string& modelClass,
                        const std::vector<qlonglong>& groupIds) {
    const qlonglong id = Insert(models, {link, Q(model.name), Q(model.type), Q(modelClass)});
    InsertProps(modelProps, id, model.properties);
    for (const TStoredModel& sub : model.subModels) InsertModel(sub, Key(id), "Submodel", groupIds);
    if (!TStoredModel::ClassHasParameters(modelClass)) return id;
    for (const TStoredParameter& p : model.parameters)
      Insert(parameters, QVariantList{id} + ValueColumns(p) +
                             QVariantList{Q(p.type), Whole(p.globalIndex),
                                          KeyAt(p.groupIndex, "GroupIndex", groupIds), Flag(p.modified)});
    for (const TStoredConstraint& c : model.constraints) {
      const qlonglong cid = Insert(constraints, {id, Q(c.name), Q(c.type), Q(c.analysisType)});
      InsertProps(constraintProps, cid, c.properties);
    }
    return id;
  }

  qlonglong InsertDataSet(qlonglong analysisId, const TStoredDataSet& ds, bool anisotropy,
                          const std::vector<qlonglong>& modelIds) {
    QVariantList values = {
        ds.dataSetId,
        KeyAt(ds.modelIndex, "ModelIndex", modelIds),
        analysisId,
        Q(ds.name),
        ds.measured ? QStringLiteral("Experimental") : QStringLiteral("Simulated"),
        ds.binning,
        ds.startAnalysisAt,
        ds.endAnalysisAt,
        ds.startConvolutionAt,
        ds.startCriterionAt,
        Finite("CompoundShift", ds.compoundShift),
        Finite("SampleGFactor", ds.sampleGFactor),
        Finite("ScatterGFactor", ds.scatterGFactor),
        Finite("BMainFactor", ds.bMainFactor),
        Finite("BAddFactor", ds.bAddFactor),
        Finite("MainShift", ds.mainShift),
        Finite("AddShift", ds.addShift),
        Finite("MainDarkNoise", ds.mainDarkNoise),
        Finite("AddDarkNoise", ds.addDarkNoise),
        Finite("MainTUBackground", ds.mainTUBackground),
        Finite("AddTUBackground", ds.addTUBackground),
        Finite("MainIRFContribution", ds.mainIRFContribution),
        Finite("AddIRFContribution", ds.addIRFContribution),
    };
    // A fluorescence analysis keeps its total curves in the Par columns.
    if (anisotropy)
      values << Curve(ds.parallel, &TStoredCurveSet::theory)
             << Curve(ds.parallel, &TStoredCurveSet::residuals)
             << Curve(ds.perpendicular, &TStoredCurveSet::theory)
             << Curve(ds.perpendicular, &TStoredCurveSet::residuals)
             << Curve(ds.total, &TStoredCurveSet::residuals)
             << Curve(ds.anisotropy, &TStoredCurveSet::residuals);
    else
      values << Curve(ds.total, &TStoredCurveSet::theory) << Curve(ds.total, &TStoredCurveSet::residuals)
             << NoText() << NoText() << NoText() << NoText();
    const qlonglong id = Insert(dataSets, values);

    // The parts of a simulated source become models of their part's class.
    if (!ds.measured)
      for (const TStoredModel& part : ds.sourceModels) {
        if (part.type.empty() || part.type == "None") continue;
        const qlonglong model = InsertModel(part, NoKey(), part.modelClass, {});
        Insert(links, {id, model});
      }
    return id;
  }

  // The criterion rows of one data-set row: one per kind of result, with the
  // data set's result lines split into their four components.
  void InsertCriteria(qlonglong dataSetRow, const TStoredDataSet& ds,
                      const std::vector<TStoredResultKind>& kinds) {
    for (std::size_t c = 0; c < kinds.size(); ++c) {
      const bool text = kinds[c].dataType == "Text";
      const qlonglong cid = Insert(criteria, {dataSetRow, Q(kinds[c].type), Q(kinds[c].dataType)});
      if (c >= ds.results.size()) continue;
      for (int d = 0; d < 4; ++d) {
        const QString component = QString::fromLatin1(DataTypeNames[d]);
        for (const std::string& line : ds.results[c].components[d]) {
          if (text) {
            const auto eq = line.find('=');
            const QVariant value = eq == std::string::npos ? NoText() : QVariant(Q(line.substr(eq + 1)));
            Insert(criteriaProps, {cid, Q(line.substr(0, eq)), value, component, NoText()});
          } else {
            Insert(criteriaProps, {cid, NoText(), NoText(), component, Q(line)});
          }
        }
      }
    }
  }
};

TStoredAnalysisWriter::TStoredAnalysisWriter(TDatabase& database)
    : database_(database), statements_(std::make_unique<TStatements>(database)) {}

TStoredAnalysisWriter::~TStoredAnalysisWriter() = default;

qlonglong TStoredAnalysisWriter::Write(const TStoredAnalysis& analysis) {
  TTransaction transaction(database_);
  const qlonglong id =
      WriteRows(analysis, analysis.description.empty() ? std::nullopt : std::optional(analysis.description),
                std::nullopt);
  transaction.Commit();
  return id;
}

qlonglong TStoredAnalysisWriter::Replace(qlonglong analysisId, const TStoredAnalysis& analysis,
                                         std::optional<std::uint64_t> expected) {
  // The transaction takes the write lock first, so that the comparison and
  // the write see the same rows.
  TTransaction transaction(database_);
  if (expected && StoredAnalysisFingerprint(database_, analysisId) != *expected)
    throw EStoredAnalysisChanged();
  const QVariant description = database_.ExecuteScalar(
      QStringLiteral("SELECT Description FROM Analysis WHERE AnalysisID = ?"), {analysisId});
  const bool exists =
      database_
          .ExecuteScalar(QStringLiteral("SELECT count(*) FROM Analysis WHERE AnalysisID = ?"), {analysisId})
          .toInt() > 0;
  qlonglong id = 0;
  if (exists) {
    DeleteAnalysisDetails(database_, analysisId);
    id = WriteRows(analysis,
                   description.isNull() ? std::nullopt : std::optional(description.toString().toStdString()),
                   analysisId);
  } else {
    id = WriteRows(analysis, std::nullopt, std::nullopt);
  }
  transaction.Commit();
  return id;
}

qlonglong TStoredAnalysisWriter::WriteRows(const TStoredAnalysis& analysis,
                                           const std::optional<std::string>& description,
                                           std::optional<qlonglong> existing) {
  TStatements& s = *statements_;
  const QVariant text = description ? QVariant(Q(*description)) : NoText();
  qlonglong analysisId = 0;
  if (existing) {
    analysisId = *existing;
    database_.Execute(QStringLiteral("UPDATE Analysis SET Name = ?, AnalysisDate = ?, CDBAlias = ?, "
                                     "Description = ? WHERE AnalysisID = ?"),
                      {Q(analysis.name), Q(analysis.date), Q(analysis.measurementsAlias), text, analysisId});
  } else {
    analysisId =
        s.Insert(s.analysis, {Q(analysis.name), Q(analysis.date), Q(analysis.measurementsAlias), text});
  }

  // The experiment object comes first among the analysis's objects; its alias
  // and name live in the Analysis row.
  s.InsertObject(analysisId, NoKey(), analysis.experiment);

  std::vector<qlonglong> groupIds;
  for (const TStoredGroup& g : analysis.groups)
    groupIds.push_back(s.Insert(s.groups, QVariantList{analysisId} + TStatements::ValueColumns(g) +
                                              QVariantList{Whole(g.globalIndex), Flag(g.modified)}));

  std::vector<qlonglong> modelIds;
  for (const TStoredModel& model : analysis.models)
    modelIds.push_back(s.InsertModel(model, NoKey(), "Estimation Model", groupIds));

  const bool anisotropy = analysis.Anisotropy();
  for (const TStoredDataSet& ds : analysis.dataSets) {
    const qlonglong row = s.InsertDataSet(analysisId, ds, anisotropy, modelIds);
    s.InsertCriteria(row, ds, analysis.resultKinds);
  }
  return analysisId;
}

EStoredAnalysisChanged::EStoredAnalysisChanged()
    : std::runtime_error("The analysis was changed by another program after it was read.") {}

namespace {

// The models of an analysis: those its data-set rows were fitted with and
// those that generated its simulated data sets, each with its sub-models.
const char* const kModelTree =
    "WITH RECURSIVE tree(ModelID) AS ("
    "SELECT ModelID FROM ExpDSMod WHERE AnalysisID = ? AND ModelID IS NOT NULL "
    "UNION SELECT Links.ModelID FROM Links JOIN ExpDSMod ON Links.ExpDSModID = ExpDSMod.ID "
    "WHERE ExpDSMod.AnalysisID = ? AND Links.ModelID IS NOT NULL "
    "UNION SELECT Models.ModelID FROM Models JOIN tree ON Models.Link = tree.ModelID) "
    "SELECT ModelID FROM tree ORDER BY ModelID";

std::vector<qlonglong> AnalysisModels(TDatabase& db, qlonglong analysisId) {
  std::vector<qlonglong> ids;
  QSqlQuery q = db.Run(QString::fromLatin1(kModelTree), {analysisId, analysisId});
  while (q.next()) ids.push_back(q.value(0).toLongLong());
  return ids;
}

// How each table's rows of one analysis are found: by the analysis (its key
// bound to "?"), or by the analysis's models, whose keys are bound as a list
// in place of "%1".
struct TAnalysisRows {
  const char* table;
  const char* key;
  const char* where;
  bool byModels;
};

// Masters before details; a delete walks the list backwards.
const TAnalysisRows kAnalysisRows[] = {
    {"Analysis", "AnalysisID", "AnalysisID = ?", false},
    {"ExpObjects", "ObjectID", "AnalysisID = ?", false},
    {"ExpObjProps", "ParamID", "ObjectID IN (SELECT ObjectID FROM ExpObjects WHERE AnalysisID = ?)", false},
    {"Groups", "GroupID", "AnalysisID = ?", false},
    {"Models", "ModelID", "ModelID%1", true},
    {"ModParams", "ParamID", "ModelID%1", true},
    {"OwnModPars", "ParamID", "ModelID%1", true},
    {"Constraints", "ConstraintID", "ModelID%1", true},
    {"ConstraintProps", "ID", "ConstraintID IN (SELECT ConstraintID FROM Constraints WHERE ModelID%1)", true},
    {"ExpDSMod", "ID", "AnalysisID = ?", false},
    {"Links", "LinkID", "ExpDSModID IN (SELECT ID FROM ExpDSMod WHERE AnalysisID = ?)", false},
    {"Criterion", "CriteriaID", "ExpDSModID IN (SELECT ID FROM ExpDSMod WHERE AnalysisID = ?)", false},
    {"CriteriaProps", "ID",
     "CriteriaID IN (SELECT CriteriaID FROM Criterion WHERE ExpDSModID IN "
     "(SELECT ID FROM ExpDSMod WHERE AnalysisID = ?))",
     false},
};

// Statements over a list of model keys run in chunks of bound values.
constexpr qsizetype kKeysAStatement = 500;

template <typename Run>
void ForEachChunk(const std::vector<qlonglong>& keys, const Run& run) {
  for (std::size_t at = 0; at < keys.size(); at += kKeysAStatement) {
    const std::size_t n = std::min<std::size_t>(kKeysAStatement, keys.size() - at);
    QStringList marks;
    QVariantList values;
    for (std::size_t i = 0; i < n; ++i) {
      marks << QStringLiteral("?");
      values << keys[at + i];
    }
    run(QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), values);
  }
}

// The condition of a table's rows: by the analysis, or by a chunk of model keys.
QString Condition(const TAnalysisRows& rows, const QString& inList) {
  const QString where = QString::fromLatin1(rows.where);
  return rows.byModels ? where.arg(inList) : where;
}

// The value's type and its text as the driver gives it (UTF-16: stored curves
// are long, and the digest is only ever compared with one made here).
void AddValue(TCRC64& crc, const QVariant& value) {
  if (value.isNull()) {
    crc.Update("\x01", 1);
  } else {
    const QByteArray type = QByteArray::number(value.typeId()) + ':';
    crc.Update(type.constData(), static_cast<std::size_t>(type.size()));
    const QString text = value.toString();
    crc.Update(text.constData(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  }
  const char separator = '\x1f';
  crc.Update(&separator, 1);
}

}  // namespace

std::uint64_t StoredAnalysisFingerprint(TDatabase& database, qlonglong analysisId) {
  if (database
          .ExecuteScalar(QStringLiteral("SELECT count(*) FROM Analysis WHERE AnalysisID = ?"), {analysisId})
          .toInt() == 0)
    return 0;
  const std::vector<qlonglong> models = AnalysisModels(database, analysisId);
  TCRC64 crc;
  for (const TAnalysisRows& rows : kAnalysisRows) {
    const QString table = QString::fromLatin1(rows.table);
    const auto digest = [&](const QString& where, const QVariantList& values) {
      QSqlQuery q = database.Run(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") +
                                     where + QStringLiteral(" ORDER BY ") + QString::fromLatin1(rows.key),
                                 values);
      const int columns = q.record().count();
      while (q.next())
        for (int c = 0; c < columns; ++c) AddValue(crc, q.value(c));
      AddValue(crc, table);
    };
    if (rows.byModels)
      ForEachChunk(models, [&](const QString& in, const QVariantList& values) {
        digest(Condition(rows, in), values);
      });
    else
      digest(Condition(rows, QString()), {analysisId});
  }
  return crc.Value();
}

void DeleteAnalysisDetails(TDatabase& database, qlonglong analysisId) {
  TTransaction transaction(database);
  // The model keys are found while the data-set rows that name them exist.
  const std::vector<qlonglong> models = AnalysisModels(database, analysisId);
  for (auto rows = std::rbegin(kAnalysisRows); rows != std::rend(kAnalysisRows); ++rows) {
    if (qstrcmp(rows->table, "Analysis") == 0) continue;
    const QString sql =
        QStringLiteral("DELETE FROM ") + QString::fromLatin1(rows->table) + QStringLiteral(" WHERE ");
    if (rows->byModels)
      ForEachChunk(models, [&](const QString& in, const QVariantList& values) {
        database.Execute(sql + Condition(*rows, in), values);
      });
    else
      database.Execute(sql + Condition(*rows, QString()), {analysisId});
  }
  transaction.Commit();
}

}  // namespace nv
