#include "analysisdb/storedanalysiswriter.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/dbinfonode.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "syslib/crc64.h"

namespace nv {

namespace {

// Criterion result components, by the position of their sub-node.
const char* const DataTypeNames[] = {"Total", "Par", "Perp", "Anisotropy"};
// Parts of a simulated source, by the position of their sub-node; the name is
// the stored model's class.
const char* const SourcePartClasses[] = {"Model", "Scatter", "Reference", "Background", "Noise"};

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string KeyOf(const std::string& line) {
  const auto eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(0, eq);
}

bool SameKey(const std::string& a, const char* b) {
  const std::string key(b);
  if (a.size() != key.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(key[i])))
      return false;
  return true;
}

bool IsOneOf(const std::string& key, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (SameKey(key, k)) return true;
  return false;
}

[[noreturn]] void Unreadable(const char* key, const std::string& value) {
  throw std::invalid_argument("The value '" + value + "' of '" + key + "' cannot be stored.");
}

// The text of a field line; null when the node has no such line.
QVariant Text(const TDBInfoNode& node, const char* key) {
  return node.HasField(key) ? QVariant(Q(node.Values(key))) : QVariant(QMetaType(QMetaType::QString));
}

// A number as the analysis tables may hold it: NaN and the infinities are
// refused here, as the reader refuses them.
double Finite(const char* key, double value) {
  if (!std::isfinite(value))
    throw std::invalid_argument("The value " + std::to_string(value) + " of '" + key +
                                "' is not a finite number and cannot be stored.");
  return value;
}

// Reads a whole text as a number: one too large for a double is infinite, one
// too small 0.
bool ParseNumber(const std::string& text, double* value) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, *value);
  if (stop != end || text.empty()) return false;
  if (ec == std::errc::result_out_of_range) {
    const std::size_t e = text.find_first_of("eE");
    const bool tiny = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
    *value = tiny ? 0.0 : text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  return ec == std::errc() || ec == std::errc::result_out_of_range;
}

QVariant Float(const TDBInfoNode& node, const char* key) {
  const std::string text = node.Values(key);
  if (text.empty()) return QVariant(QMetaType(QMetaType::Double));
  double value = 0;
  if (!ParseNumber(text, &value)) Unreadable(key, text);
  return Finite(key, value);
}

// A bound kept as text ("LeftMargin", "LeftDeviation"): a number in it must be
// finite; any other text ("-" for none) is kept as it is.
QVariant Bound(const TDBInfoNode& node, const char* key) {
  double value = 0;
  if (ParseNumber(node.Values(key), &value)) Finite(key, value);
  return Text(node, key);
}

std::optional<long long> IntegerOf(const TDBInfoNode& node, const char* key) {
  const std::string text = node.Values(key);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) Unreadable(key, text);
  return value;
}

QVariant Integer(const TDBInfoNode& node, const char* key) {
  const auto value = IntegerOf(node, key);
  return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

// Flags are stored "0"/"1" or "True"/"False"; a reader takes T, t, Y, y as true.
QVariant Flag(const TDBInfoNode& node, const char* key) {
  const std::string text = node.Values(key);
  if (text.empty()) return QVariant(QMetaType(QMetaType::Int));
  const char c = text.front();
  if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return 1;
  if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return 0;
  const auto value = IntegerOf(node, key);
  return *value != 0 ? 1 : 0;
}

QVariant Key(qlonglong id) { return id; }
QVariant NoKey() { return QVariant(QMetaType(QMetaType::LongLong)); }

// The key stored for a 0-based index line ("ModelIndex", "GroupIndex"); null for
// an empty value.
QVariant KeyAt(const TDBInfoNode& node, const char* key, const std::vector<qlonglong>& keys) {
  const auto index = IntegerOf(node, key);
  if (!index) return NoKey();
  if (*index < 0 || *index >= static_cast<long long>(keys.size())) Unreadable(key, node.Values(key));
  return keys[static_cast<size_t>(*index)];
}

const TDBInfoNode* Sub(const TDBInfoNode& node, int index) { return node.SubNode(index); }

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

  // Property rows of a name/value table: one per field line except the skipped keys.
  void InsertProps(QSqlQuery& q, qlonglong owner, const TDBInfoNode& node,
                   std::initializer_list<const char*> skipped = {}) {
    for (const std::string& line : node.Fields) {
      if (IsOneOf(KeyOf(line), skipped)) continue;
      const auto eq = line.find('=');
      const QVariant value = eq == std::string::npos ? QVariant(QMetaType(QMetaType::QString))
                                                     : QVariant(Q(line.substr(eq + 1)));
      Insert(q, {owner, Q(KeyOf(line)), value});
    }
  }

  // One object row with its properties, then the objects in its sub-node 0.
  void InsertObject(qlonglong analysisId, const QVariant& link, const TDBInfoNode& node,
                    std::initializer_list<const char*> skipped = {"Class"}) {
    const qlonglong id = Insert(objects, {analysisId, link, Text(node, "Class")});
    InsertProps(objectProps, id, node, skipped);
    if (const TDBInfoNode* children = Sub(node, 0))
      for (int i = 0; i < children->GetSubNodesCount(); ++i)
        InsertObject(analysisId, Key(id), *children->SubNode(i));
  }

  // A model row, then its sub-models (so they follow it in key order), then, for
  // a model with parameters, its parameters and constraints.
  qlonglong InsertModel(const TDBInfoNode& node, const QVariant& link, const QString& modelClass,
                        const std::vector<qlonglong>& groupIds) {
    const qlonglong id = Insert(models, {link, Q(node.Values("Name")), Q(node.Values("Type")), modelClass});
    InsertProps(modelProps, id, node, {"Name", "Type"});
    if (const TDBInfoNode* subModels = Sub(node, 0))
      for (int i = 0; i < subModels->GetSubNodesCount(); ++i)
        InsertModel(*subModels->SubNode(i), Key(id), QStringLiteral("Submodel"), groupIds);
    if (!modelClass.contains(QLatin1String("Model")) && !modelClass.contains(QLatin1String("Submodel")))
      return id;
    if (const TDBInfoNode* params = Sub(node, 1))
      for (int i = 0; i < params->GetSubNodesCount(); ++i) {
        const TDBInfoNode& p = *params->SubNode(i);
        Insert(parameters, {id, Text(p, "Name"), Float(p, "Value"), Flag(p, "Fixed"), Bound(p, "LeftMargin"),
                            Bound(p, "RightMargin"), Bound(p, "LeftDeviation"), Bound(p, "RightDeviation"),
                            Flag(p, "NeedsCIAnalysis"), Text(p, "AnalysisType"), Integer(p, "GlobalIndex"),
                            KeyAt(p, "GroupIndex", groupIds), Flag(p, "Modified")});
      }
    if (const TDBInfoNode* constraintList = Sub(node, 2))
      for (int i = 0; i < constraintList->GetSubNodesCount(); ++i) {
        const TDBInfoNode& c = *constraintList->SubNode(i);
        const qlonglong cid =
            Insert(constraints, {id, Q(c.Values("Name")), Text(c, "Type"), Text(c, "AnalysisType")});
        // The constraint keeps its base object's line in its own sub-node 0.
        if (const TDBInfoNode* base = Sub(c, 0)) InsertProps(constraintProps, cid, *base);
        InsertProps(constraintProps, cid, c, {"Name", "Type", "AnalysisType"});
      }
    return id;
  }

  qlonglong InsertDataSet(qlonglong analysisId, const TDBInfoNode& ds, bool anisotropy,
                          const std::vector<qlonglong>& modelIds) {
    const bool measured = IntegerOf(ds, "Type").value_or(0) == 0;
    QVariantList values = {
        Integer(ds, "DbId"),
        KeyAt(ds, "ModelIndex", modelIds),
        analysisId,
        Text(ds, "Name"),
        measured ? QStringLiteral("Experimental") : QStringLiteral("Simulated"),
        Integer(ds, "Binning"),
        Integer(ds, "StartChannelForAnalysis"),
        Integer(ds, "EndChannelForAnalysis"),
        Integer(ds, "ConvolutionStartChannel"),
        Integer(ds, "CriterionStartChannel"),
        Float(ds, "CompoundShift"),
        Float(ds, "SampleGFactor"),
        Float(ds, "ScatterGFactor"),
        Float(ds, "BMainFactor"),
        Float(ds, "BAddFactor"),
        Float(ds, "MainShift"),
        Float(ds, "AddShift"),
        Float(ds, "MainDarkNoise"),
        Float(ds, "AddDarkNoise"),
        Float(ds, "MainTUBackground"),
        Float(ds, "AddTUBackground"),
        Float(ds, "MainIRFContribution"),
        Float(ds, "AddIRFContribution"),
    };
    // A fluorescence analysis keeps its total curves in the Par columns.
    if (anisotropy)
      values << Text(ds, "ThParallel") << Text(ds, "RParallel") << Text(ds, "ThPerpendicular")
             << Text(ds, "RPerpendicular") << Text(ds, "RTotal") << Text(ds, "RAnisotropy");
    else
      values << Text(ds, "ThTotal") << Text(ds, "RTotal") << QVariant(QMetaType(QMetaType::QString))
             << QVariant(QMetaType(QMetaType::QString)) << QVariant(QMetaType(QMetaType::QString))
             << QVariant(QMetaType(QMetaType::QString));
    const qlonglong id = Insert(dataSets, values);

    // The parts of a simulated source become models of their part's class.
    const TDBInfoNode* source = Sub(ds, 0);
    if (!measured && source)
      for (int i = 0; i < 5 && i < source->GetSubNodesCount(); ++i) {
        const TDBInfoNode& part = *source->SubNode(i);
        const std::string type = part.Values("Type");
        if (type.empty() || type == "None") continue;
        const qlonglong model = InsertModel(part, NoKey(), QString::fromLatin1(SourcePartClasses[i]), {});
        Insert(links, {id, model});
      }
    return id;
  }

  // The criterion rows of one data-set row: one per results child, with the
  // child's sub-node for this data set split into its four components.
  void InsertCriteria(qlonglong dataSetRow, int dataSetIndex, const TDBInfoNode& results) {
    for (int c = 0; c < results.GetSubNodesCount(); ++c) {
      const TDBInfoNode& criterion = *results.SubNode(c);
      const QString dataType = Q(criterion.Values("DataType"));
      const qlonglong cid = Insert(criteria, {dataSetRow, Q(criterion.Values("Type")), dataType});
      const TDBInfoNode* perDataSet = criterion.SubNode(dataSetIndex);
      if (!perDataSet) continue;
      if (perDataSet->GetSubNodesCount() > 4)
        throw std::invalid_argument("A criterion result has more than four components.");
      for (int d = 0; d < perDataSet->GetSubNodesCount(); ++d) {
        const QString component = QString::fromLatin1(DataTypeNames[d]);
        for (const std::string& line : perDataSet->SubNode(d)->Fields) {
          const QVariant none(QMetaType(QMetaType::QString));
          if (dataType == QLatin1String("Text")) {
            const auto eq = line.find('=');
            const QVariant value = eq == std::string::npos ? none : QVariant(Q(line.substr(eq + 1)));
            Insert(criteriaProps, {cid, Q(KeyOf(line)), value, component, none});
          } else {
            Insert(criteriaProps, {cid, none, none, component, Q(line)});
          }
        }
      }
    }
  }
};

TStoredAnalysisWriter::TStoredAnalysisWriter(TDatabase& database)
    : database_(database), statements_(std::make_unique<TStatements>(database)) {}

TStoredAnalysisWriter::~TStoredAnalysisWriter() = default;

qlonglong TStoredAnalysisWriter::Write(const TDBInfoNode& experiment, const QDate& date,
                                       const QString& description) {
  TTransaction transaction(database_);
  const qlonglong id = WriteRows(experiment, date, description, std::nullopt);
  transaction.Commit();
  return id;
}

qlonglong TStoredAnalysisWriter::Replace(qlonglong analysisId, const TDBInfoNode& experiment,
                                         const QDate& date, std::optional<std::uint64_t> expected) {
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
    id = WriteRows(experiment, date, description.toString(), analysisId);
  } else {
    id = WriteRows(experiment, date, QString(), std::nullopt);
  }
  transaction.Commit();
  return id;
}

qlonglong TStoredAnalysisWriter::WriteRows(const TDBInfoNode& experiment, const QDate& date,
                                           const QString& description, std::optional<qlonglong> existing) {
  TStatements& s = *statements_;
  const QVariant text =
      description.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(description);
  qlonglong analysisId = 0;
  if (existing) {
    analysisId = *existing;
    database_.Execute(QStringLiteral("UPDATE Analysis SET Name = ?, AnalysisDate = ?, CDBAlias = ?, "
                                     "Description = ? WHERE AnalysisID = ?"),
                      {Q(experiment.Values("Name")), date.toString(Qt::ISODate),
                       Q(experiment.Values("HlyAlias")), text, analysisId});
  } else {
    analysisId = s.Insert(s.analysis, {Q(experiment.Values("Name")), date.toString(Qt::ISODate),
                                       Q(experiment.Values("HlyAlias")), text});
  }

  // The experiment object comes first among the analysis's objects; its alias
  // and name live in the Analysis row.
  s.InsertObject(analysisId, NoKey(), experiment, {"Class", "HlyAlias", "Name"});

  std::vector<qlonglong> groupIds;
  if (const TDBInfoNode* groups = Sub(experiment, 3))
    for (int i = 0; i < groups->GetSubNodesCount(); ++i) {
      const TDBInfoNode& g = *groups->SubNode(i);
      groupIds.push_back(s.Insert(
          s.groups, {analysisId, Text(g, "Name"), Float(g, "Value"), Flag(g, "Fixed"), Bound(g, "LeftMargin"),
                     Bound(g, "RightMargin"), Bound(g, "LeftDeviation"), Bound(g, "RightDeviation"),
                     Flag(g, "NeedsCIAnalysis"), Integer(g, "GlobalIndex"), Flag(g, "Modified")}));
    }

  std::vector<qlonglong> modelIds;
  if (const TDBInfoNode* models = Sub(experiment, 2))
    for (int i = 0; i < models->GetSubNodesCount(); ++i)
      modelIds.push_back(
          s.InsertModel(*models->SubNode(i), NoKey(), QStringLiteral("Estimation Model"), groupIds));

  const bool anisotropy = experiment.Values("AnalysisType") == "Anisotropy";
  const TDBInfoNode* results = Sub(experiment, 4);
  if (const TDBInfoNode* dataSets = Sub(experiment, 1))
    for (int k = 0; k < dataSets->GetSubNodesCount(); ++k) {
      const qlonglong row = s.InsertDataSet(analysisId, *dataSets->SubNode(k), anisotropy, modelIds);
      if (results) s.InsertCriteria(row, k, *results);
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

void AddValue(TCRC64& crc, const QVariant& value) {
  const QByteArray text = value.isNull()
                              ? QByteArrayLiteral("\x01")
                              : QByteArray::number(value.typeId()) + ':' + value.toString().toUtf8();
  crc.Update(text.constData(), static_cast<std::size_t>(text.size()));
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
