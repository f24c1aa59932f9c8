#include "analysisdb/storedanalysisreader.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/columnvalue.h"
#include "platform/database.h"
#include "syslib/curvememo.h"

namespace nv {

// The rows of one stored analysis as its tables hold them, texts as stored;
// ReadStoredAnalysis makes the stored analysis of them.
namespace rows {

struct TStoredProperty {
  QString name;
  QString value;
};

struct TStoredObject {
  qlonglong id = 0;
  QString type;
  std::vector<TStoredProperty> properties;
  std::vector<TStoredObject> children;
};

// Margins and deviations as texts, checked to be numbers (a deviation may be
// empty or "-").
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
  QString type;
  std::optional<qlonglong> groupId;
};

using TStoredGroup = TStoredValueRow;

struct TStoredConstraint {
  qlonglong id = 0;
  QString name, type, analysisType;
  std::vector<TStoredProperty> properties;
};

struct TStoredModel {
  qlonglong id = 0;
  QString name, type, modelClass;
  std::vector<TStoredProperty> properties;
  std::vector<TStoredModel> subModels;
  std::vector<TStoredParameter> parameters;
  std::vector<TStoredConstraint> constraints;
};

struct TStoredCriterionValue {
  QString name, value, component, extension;
};

struct TStoredCriterion {
  qlonglong id = 0;
  QString name;
  QString type;
  std::vector<TStoredCriterionValue> values;
};

inline constexpr int kDataSetNumbers = 13;

struct TDataSetNumberColumn {
  const char* column;
  double nv::TStoredDataSet::*field;
  double neutral;
};

struct TStoredDataSet {
  qlonglong id = 0;
  std::optional<qlonglong> dataSetId;
  std::optional<qlonglong> modelId;
  QString name;
  QString dataSetType;
  int binning = 1;
  int startAnalysisAt = 0;
  int endAnalysisAt = 0;
  int startConvolutionAt = 0;
  int startCriterionAt = 0;
  std::optional<double> numbers[kDataSetNumbers];
  QString parTheorData, parResiduals, perpTheorData, perpResiduals, totalResiduals, anisResiduals;
  std::vector<TStoredModel> sourceModels;
  std::vector<TStoredCriterion> criteria;
  bool Measured() const { return dataSetType == QLatin1String("Experimental"); }
};

struct TStoredAnalysis {
  qlonglong id = 0;
  QString name;
  QString date;
  QString measurementsAlias;
  QString description;
  TStoredObject experiment;
  std::vector<TStoredDataSet> dataSets;
  std::vector<TStoredModel> models;
  std::vector<TStoredGroup> groups;
  int ModelIndex(const TStoredDataSet& dataSet) const;
  int GroupIndex(qlonglong groupId) const;
};

namespace {

// The optional number columns of ExpDSMod: the column, the data set's field it
// sets, and the neutral value an empty field takes.
const TDataSetNumberColumn kNumberColumns[kDataSetNumbers] = {
    {"CompoundShift", &nv::TStoredDataSet::compoundShift, 0},
    {"GFactorSam", &nv::TStoredDataSet::sampleGFactor, 1},
    {"GFactorScat", &nv::TStoredDataSet::scatterGFactor, 1},
    {"ParBMFactor", &nv::TStoredDataSet::bMainFactor, 1},
    {"PerpBMFactor", &nv::TStoredDataSet::bAddFactor, 1},
    {"ParShift", &nv::TStoredDataSet::mainShift, 0},
    {"PerpShift", &nv::TStoredDataSet::addShift, 0},
    {"ParDarkNoise", &nv::TStoredDataSet::mainDarkNoise, 0},
    {"PerpDarkNoise", &nv::TStoredDataSet::addDarkNoise, 0},
    {"ParTUBackground", &nv::TStoredDataSet::mainTUBackground, 0},
    {"PerpTUBackground", &nv::TStoredDataSet::addTUBackground, 0},
    {"ParIrfContrib", &nv::TStoredDataSet::mainIRFContribution, 0},
    {"PerpIrfContrib", &nv::TStoredDataSet::addIRFContribution, 0},
};

std::string Str(const QString& text) { return text.toStdString(); }
std::string Str(qlonglong id) { return std::to_string(id); }

// What a stored number text holds.
enum class TNumberText { Empty, Finite, NotFinite, NotANumber };

// Reads a stored number text: "." (or, in old rows, ",") as decimal separator,
// an exponent, blanks around it. "nan", "inf" and numbers too large for a
// double are read, so that they can be refused as not finite; a number too
// small for a double is 0.
TNumberText ParseNumber(const QString& text, double* value) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].isSpace()) ++begin;
  while (end > begin && text[end - 1].isSpace()) --end;
  if (begin == end) return TNumberText::Empty;
  // The characters of a number are ASCII: copied to a buffer on the stack
  // (texts are short) with "," made ".".
  char buffer[64];
  std::string longer;
  char* s = buffer;
  if (end - begin > static_cast<qsizetype>(sizeof buffer)) {
    longer.resize(static_cast<std::size_t>(end - begin));
    s = longer.data();
  }
  for (qsizetype i = begin; i < end; ++i) {
    const char16_t c = text[i].unicode();
    if (c > 127) return TNumberText::NotANumber;
    s[i - begin] = c == u',' ? '.' : static_cast<char>(c);
  }
  const char* first = s;
  const char* last = s + (end - begin);
  if (*first == '+') ++first;
  const auto [stop, ec] = std::from_chars(first, last, *value);
  if (stop != last) return TNumberText::NotANumber;
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double is 0; too large is not finite.
    const std::string_view number(first, static_cast<std::size_t>(last - first));
    const std::size_t e = number.find_first_of("eE");
    if (e == std::string_view::npos || e + 1 >= number.size() || number[e + 1] != '-')
      return TNumberText::NotFinite;
    *value = 0;
    return TNumberText::Finite;
  }
  if (ec != std::errc()) return TNumberText::NotANumber;
  return std::isfinite(*value) ? TNumberText::Finite : TNumberText::NotFinite;
}

bool IsNumeric(const QVariant& v) { return IsNumberValue(v) || v.typeId() == QMetaType::Bool; }

QString TextOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Models of these classes hold parameters and constraints.
bool HasParameters(const QString& modelClass) {
  return modelClass.contains(QLatin1String("Model")) || modelClass.contains(QLatin1String("Submodel"));
}

class TReader;

// The columns of the rows of one query, found by name once: a column the
// table lacks is refused by name, not read as empty.
class TColumns {
 public:
  TColumns(const QSqlQuery& query, const TReader& reader, const char* table)
      : record_(query.record()), reader_(reader), table_(table) {}

  const char* Table() const { return table_; }
  int operator[](const char* column);

  // The text of a value of the column; when it is the text of the column in
  // the row before, that one is shared. Bounds and types repeat down a column:
  // a large analysis then keeps each once rather than a copy a row.
  QString Text(const char* column, const QVariant& value) {
    if (value.isNull()) return {};
    QString text = value.toString();
    const auto index = static_cast<std::size_t>((*this)[column]);
    if (last_.size() <= index) last_.resize(index + 1);
    if (last_[index] == text) return last_[index];
    last_[index] = text;
    return text;
  }

 private:
  QSqlRecord record_;
  const TReader& reader_;
  const char* table_;
  std::vector<std::pair<const char*, int>> found_;
  std::vector<QString> last_;
};

// A row being read: the values of the query's current row by column name, and
// what to call the row in a message (made only for a message).
template <typename Describe>
class TRow {
 public:
  TRow(const QSqlQuery& query, TColumns& columns, const TReader& reader, Describe describe)
      : q_(query), columns_(columns), reader_(reader), describe_(std::move(describe)) {}

  QVariant Raw(const char* column) const { return q_.value(columns_[column]); }
  QString Text(const char* column) const { return columns_.Text(column, Raw(column)); }

  std::optional<double> Number(const char* column) const {
    const QVariant v = Raw(column);
    if (v.isNull()) return std::nullopt;
    if (IsNumeric(v)) {
      const double value = v.toDouble();
      if (!std::isfinite(value)) Damaged(column, v.toString(), "which is not a finite number");
      return value;
    }
    const QString text = v.toString();
    double value = 0;
    switch (ParseNumber(text, &value)) {
      case TNumberText::Empty:
        return std::nullopt;
      case TNumberText::Finite:
        return value;
      case TNumberText::NotFinite:
        Damaged(column, text, "which is not a finite number");
      case TNumberText::NotANumber:
        break;
    }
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

  // A bound kept as text: a finite number.
  QString Margin(const char* column) const {
    const QString text = Text(column);
    CheckNumberText(column, text, false);
    return text;
  }
  // A confidence bound kept as text: a finite number, or empty or "-" for none.
  QString Deviation(const char* column) const {
    const QString text = Text(column);
    if (text.trimmed() != QLatin1String("-")) CheckNumberText(column, text, true);
    return text;
  }

  [[noreturn]] void Damaged(const char* column, const QString& value, const char* why) const;

 private:
  void CheckNumberText(const char* column, const QString& text, bool emptyAllowed) const {
    double value = 0;
    switch (ParseNumber(text, &value)) {
      case TNumberText::Finite:
        return;
      case TNumberText::Empty:
        if (emptyAllowed) return;
        break;
      case TNumberText::NotFinite:
        Damaged(column, text, "which is not a finite number");
      case TNumberText::NotANumber:
        break;
    }
    Damaged(column, text, "which is not a number");
  }

  const QSqlQuery& q_;
  TColumns& columns_;
  const TReader& reader_;
  Describe describe_;
};

// One node of an object or model tree as its table holds it: its row's key and
// the key its Link column names.
struct TLinkedRow {
  qlonglong id = 0;
  std::optional<qlonglong> link;
};

// The rows of the object tree (or of the model trees) in key order, each with
// its children in key order, found through one map of keys.
class TLinkedRows {
 public:
  void Add(const TLinkedRow& row) {
    at_.emplace(row.id, rows_.size());
    rows_.push_back(row);
    children_.emplace_back();
    seen_.push_back(0);
  }
  std::size_t Size() const { return rows_.size(); }
  const TLinkedRow& Row(std::size_t i) const { return rows_[i]; }
  const std::vector<std::size_t>& Children(std::size_t i) const { return children_[i]; }
  std::optional<std::size_t> Find(qlonglong id) const {
    const auto it = at_.find(id);
    return it == at_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  }
  // Links every row to the row its Link names; the rows whose Link names no
  // row here are returned (with a null Link they are roots).
  std::vector<std::size_t> LinkChildren() {
    std::vector<std::size_t> unlinked;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const auto parent = rows_[i].link ? Find(*rows_[i].link) : std::nullopt;
      if (parent)
        children_[*parent].push_back(i);
      else
        unlinked.push_back(i);
    }
    return unlinked;
  }
  // The rows under `root` (root first, each before its children), walked
  // without recursion. `tooDeep` is called with the first row deeper than
  // kMaxStoredTreeDepth levels; `again` with a row met twice, in this walk or
  // an earlier one (a cycle, or a row under two roots).
  template <typename TooDeep, typename Again>
  std::vector<std::size_t> Walk(std::size_t root, const TooDeep& tooDeep, const Again& again) {
    std::vector<std::size_t> order;
    std::vector<std::pair<std::size_t, int>> stack{{root, 1}};
    while (!stack.empty()) {
      const auto [i, depth] = stack.back();
      stack.pop_back();
      if (seen_[i]) again(i);
      seen_[i] = 1;
      if (depth > kMaxStoredTreeDepth) tooDeep(i);
      order.push_back(i);
      // Pushed last child first, so that they are taken in key order.
      for (auto c = children_[i].rbegin(); c != children_[i].rend(); ++c) stack.emplace_back(*c, depth + 1);
    }
    return order;
  }

 private:
  std::vector<TLinkedRow> rows_;
  std::vector<std::vector<std::size_t>> children_;
  std::vector<char> seen_;
  std::unordered_map<qlonglong, std::size_t> at_;
};

// Builds a tree of values from the rows `order` lists (each before its
// children, as Walk gives them) without recursion: the nodes are made from the
// last to the first, each taking its children, made before it.
template <typename T, typename Make, typename Children>
T BuildTree(const TLinkedRows& rows, const std::vector<std::size_t>& order, const Make& make,
            const Children& childrenOf) {
  std::unordered_map<std::size_t, T> made;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    T node = make(*it);
    for (std::size_t c : rows.Children(*it)) {
      auto child = made.find(c);
      childrenOf(node).push_back(std::move(child->second));
      made.erase(child);
    }
    made.emplace(*it, std::move(node));
  }
  return std::move(made.at(order.front()));
}

// The models of an analysis: those its data-set rows name and those its Links
// rows name, with every model linked under them. UNION keeps each key once, so
// a cycle of Link ends the walk.
const char* const kModelTree =
    "WITH RECURSIVE tree(ModelID) AS ("
    "SELECT ModelID FROM ExpDSMod WHERE AnalysisID = ? AND ModelID IS NOT NULL "
    "UNION SELECT Links.ModelID FROM Links JOIN ExpDSMod ON Links.ExpDSModID = ExpDSMod.ID "
    "WHERE ExpDSMod.AnalysisID = ? AND Links.ModelID IS NOT NULL "
    "UNION SELECT Models.ModelID FROM Models JOIN tree ON Models.Link = tree.ModelID) ";

class TReader {
 public:
  TReader(TDatabase& db, TStoredAnalysis& analysis) : db_(db), a_(analysis) {}

  [[noreturn]] void Fail(const std::string& reason) const {
    if (!named_) throw EStoredAnalysisError(reason);
    throw EStoredAnalysisError(Str(a_.name), a_.id, reason);
  }

  void Analysis() {
    QSqlQuery q = db_.Run(QStringLiteral("SELECT * FROM Analysis WHERE AnalysisID = ?"), {a_.id});
    TColumns c(q, *this, "Analysis");
    if (!q.next()) throw EStoredAnalysisError("Analysis with ID = " + Str(a_.id) + " is not found.");
    a_.name = q.value(c["Name"]).toString();
    a_.date = TextOf(q.value(c["AnalysisDate"]));
    a_.measurementsAlias = q.value(c["CDBAlias"]).toString();
    a_.description = q.value(c["Description"]).toString();
    named_ = true;
  }

  // The experiment is the analysis's first object; every other object of the
  // analysis hangs below it through Link.
  void Experiment() {
    TLinkedRows rows;
    std::vector<TStoredObject> objects;
    {
      QSqlQuery q =
          db_.Run(QStringLiteral("SELECT * FROM ExpObjects WHERE AnalysisID = ? ORDER BY ObjectID"), {a_.id});
      TColumns c(q, *this, "ExpObjects");
      while (q.next()) {
        const qlonglong id = q.value(c["ObjectID"]).toLongLong();
        const TRow row(q, c, *this, [id] { return "the object with ID = " + Str(id); });
        rows.Add({id, row.Integer("Link")});
        objects.push_back({id, row.Text("Type"), {}, {}});
      }
    }
    if (rows.Size() == 0) Fail("The experiment of the analysis with ID = " + Str(a_.id) + " is not found.");
    for (std::size_t i : rows.LinkChildren()) {
      const TLinkedRow& row = rows.Row(i);
      if (i == 0 && !row.link) continue;
      if (!row.link)
        Fail("ExpObjects.Link: the object with ID = " + Str(row.id) +
             " is linked to no object, so it is not part of the experiment.");
      Fail("ExpObjects.Link: the object with ID = " + Str(row.id) + " links to " + ObjectOutside(*row.link) +
           ".");
    }
    const std::vector<std::size_t> order = rows.Walk(
        0,
        [&](std::size_t i) {
          Fail("ExpObjects.Link: the objects are nested deeper than " + std::to_string(kMaxStoredTreeDepth) +
               " levels (the object with ID = " + Str(rows.Row(i).id) + ").");
        },
        [&](std::size_t i) {
          Fail("ExpObjects.Link: the object with ID = " + Str(rows.Row(i).id) + " links to itself.");
        });
    // Every object links to one of the analysis: those the walk did not reach
    // link round in a circle.
    if (order.size() < rows.Size()) {
      std::vector<char> reached(rows.Size(), 0);
      for (std::size_t i : order) reached[i] = 1;
      std::size_t i = 0;
      while (reached[i]) ++i;
      // Following the links from an object off the tree ends in its cycle.
      for (std::size_t step = 0; step < rows.Size(); ++step) i = *rows.Find(*rows.Row(i).link);
      Fail("ExpObjects.Link: the object with ID = " + Str(rows.Row(i).id) + " links to itself.");
    }
    ForEachRow(db_.Run(QStringLiteral("SELECT ExpObjProps.* FROM ExpObjProps JOIN ExpObjects ON "
                                      "ExpObjProps.ObjectID = ExpObjects.ObjectID WHERE "
                                      "ExpObjects.AnalysisID = ? ORDER BY ExpObjProps.ParamID"),
                       {a_.id}),
               "ExpObjProps", [&](const QSqlQuery& q, TColumns& c) {
                 if (const auto i = rows.Find(q.value(c["ObjectID"]).toLongLong()))
                   objects[*i].properties.push_back(Property(q, c));
               });
    a_.experiment = BuildTree<TStoredObject>(
        rows, order, [&](std::size_t i) { return std::move(objects[i]); },
        [](TStoredObject& o) -> std::vector<TStoredObject>& { return o.children; });
  }

  void Groups() {
    // Room for every row at once: a large analysis is not copied as it grows.
    a_.groups.reserve(
        db_.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Groups WHERE AnalysisID = ?"), {a_.id})
            .toULongLong());
    QSqlQuery q =
        db_.Run(QStringLiteral("SELECT * FROM Groups WHERE AnalysisID = ? ORDER BY GroupID"), {a_.id});
    TColumns c(q, *this, "Groups");
    while (q.next()) {
      TStoredGroup g;
      g.id = q.value(c["GroupID"]).toLongLong();
      ValueRow(g,
               TRow(q, c, *this, [&] { return "the group \"" + Str(q.value(c["Name"]).toString()) + "\""; }));
      a_.groups.push_back(std::move(g));
    }
  }

  void DataSets() {
    QSqlQuery q = db_.Run(QStringLiteral("SELECT * FROM ExpDSMod WHERE AnalysisID = ? ORDER BY ID"), {a_.id});
    TColumns c(q, *this, "ExpDSMod");
    while (q.next()) {
      TStoredDataSet ds;
      ds.id = q.value(c["ID"]).toLongLong();
      ds.name = q.value(c["DSName"]).toString();
      const TRow row(q, c, *this,
                     [&ds] { return "the data set \"" + Str(ds.name) + "\" (row ID = " + Str(ds.id) + ")"; });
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
        Fail("Data set \"" + Str(ds.name) +
             "\" (ID = " + (ds.dataSetId ? Str(*ds.dataSetId) : std::string()) + ") has the analysis range " +
             std::to_string(ds.startAnalysisAt) + ".." + std::to_string(ds.endAnalysisAt) +
             " and the criterion start " + std::to_string(ds.startCriterionAt) + ".");
      data_set_at_.emplace(ds.id, a_.dataSets.size());
      a_.dataSets.push_back(std::move(ds));
    }
  }

  // The models the data sets name, with their sub-models, parameters,
  // properties and constraints: each table read once for the whole analysis.
  void Models() {
    ReadModelRows();
    // A model that is named with a Link of its own is refused below, where it is met.
    models_.LinkChildren();

    // The estimation models, in key order, then the source models of each
    // simulated data set in Links order.
    std::vector<std::size_t> estimation;
    for (const TStoredDataSet& ds : a_.dataSets) {
      if (!ds.modelId) continue;
      const auto i = models_.Find(*ds.modelId);
      if (!i || model_rows_[*i].modelClass != QLatin1String("Estimation Model"))
        Fail("Model with ID = " + Str(*ds.modelId) + " of data set \"" + Str(ds.name) +
             "\" is not an estimation model of the analysis.");
      estimation.push_back(*i);
    }
    std::sort(estimation.begin(), estimation.end());
    estimation.erase(std::unique(estimation.begin(), estimation.end()), estimation.end());
    const std::vector<std::vector<std::size_t>> sources = SourceModels();

    std::vector<char> used(models_.Size(), 0);
    std::vector<std::vector<std::size_t>> orders(models_.Size());
    const auto use = [&](std::size_t root, const std::string& namedBy) {
      CheckNamedModel(root, namedBy);
      if (used[root])
        Fail("The model with ID = " + Str(models_.Row(root).id) + " is named twice (" + namedBy + ").");
      orders[root] = models_.Walk(
          root,
          [&](std::size_t i) {
            Fail("Models.Link: the sub-models of the model with ID = " + Str(models_.Row(root).id) +
                 " are nested deeper than " + std::to_string(kMaxStoredTreeDepth) +
                 " levels (the model with ID = " + Str(models_.Row(i).id) + ").");
          },
          [&](std::size_t i) {
            Fail("Models.Link: the model with ID = " + Str(models_.Row(i).id) + " links to itself.");
          });
      for (std::size_t i : orders[root]) used[i] = 1;
    };
    for (std::size_t root : estimation) use(root, "as an estimation model");
    for (std::size_t k = 0; k < sources.size(); ++k)
      for (std::size_t root : sources[k])
        use(root, "by Links of the data set \"" + Str(a_.dataSets[k].name) + "\"");
    CheckNotShared();

    ReadParameters(used);
    ReadModelProperties(used);
    ReadConstraints(used);

    const auto build = [&](std::size_t root) {
      return BuildTree<TStoredModel>(
          models_, orders[root],
          [&](std::size_t i) {
            TModelRow& r = model_rows_[i];
            TStoredModel m;
            m.id = models_.Row(i).id;
            m.name = r.name;
            m.type = r.type;
            m.modelClass = r.modelClass;
            m.properties = std::move(r.properties);
            if (HasParameters(m.modelClass)) {
              m.parameters = std::move(r.parameters);
              m.constraints = std::move(r.constraints);
            }
            return m;
          },
          [](TStoredModel& m) -> std::vector<TStoredModel>& { return m.subModels; });
    };
    for (std::size_t root : estimation) a_.models.push_back(build(root));
    for (std::size_t k = 0; k < sources.size(); ++k)
      for (std::size_t root : sources[k]) a_.dataSets[k].sourceModels.push_back(build(root));
  }

  void Criteria() {
    TPlaces criterionAt;
    ForEachRow(
        db_.Run(QStringLiteral("SELECT Criterion.* FROM Criterion JOIN ExpDSMod ON Criterion.ExpDSModID "
                               "= ExpDSMod.ID WHERE ExpDSMod.AnalysisID = ? ORDER BY Criterion.CriteriaID"),
                {a_.id}),
        "Criterion", [&](const QSqlQuery& q, TColumns& c) {
          const auto ds = data_set_at_.find(q.value(c["ExpDSModID"]).toLongLong());
          if (ds == data_set_at_.end()) return;
          std::vector<TStoredCriterion>& criteria = a_.dataSets[ds->second].criteria;
          const qlonglong id = q.value(c["CriteriaID"]).toLongLong();
          criterionAt.emplace(id, std::pair{ds->second, criteria.size()});
          criteria.push_back({id, q.value(c["Name"]).toString(), q.value(c["Type"]).toString(), {}});
        });
    ForDetails(
        db_.Run(QStringLiteral("SELECT CriteriaProps.* FROM CriteriaProps JOIN Criterion ON "
                               "CriteriaProps.CriteriaID = Criterion.CriteriaID JOIN ExpDSMod ON "
                               "Criterion.ExpDSModID = ExpDSMod.ID WHERE ExpDSMod.AnalysisID = ? ORDER "
                               "BY CriteriaProps.ID"),
                {a_.id}),
        "CriteriaProps", "CriteriaID", criterionAt,
        [&](const QSqlQuery& q, TColumns& c, std::pair<std::size_t, std::size_t> at) {
          a_.dataSets[at.first].criteria[at.second].values.push_back(
              {TextOf(q.value(c["Name"])), TextOf(q.value(c["Value"])), TextOf(q.value(c["Type"])),
               TextOf(q.value(c["Extension"]))});
        });
  }

 private:
  // A Models row with what belongs to it, gathered before the trees are made.
  struct TModelRow {
    QString name, type, modelClass;
    std::vector<TStoredProperty> properties;
    std::vector<TStoredParameter> parameters;
    std::vector<TStoredConstraint> constraints;
  };

  // Calls `each` with every row of a query over one table and the positions of
  // its columns, found by name once.
  template <typename Each>
  void ForEachRow(QSqlQuery q, const char* table, const Each& each) {
    TColumns c(q, *this, table);
    while (q.next()) each(q, c);
  }

  // Where the details of a row go: its owner's index and its own among the owner's.
  using TPlaces = std::unordered_map<qlonglong, std::pair<std::size_t, std::size_t>>;

  // Calls `each` with every row of a detail table whose master (its key in
  // masterKey) has a place.
  template <typename Each>
  void ForDetails(QSqlQuery q, const char* table, const char* masterKey, const TPlaces& places,
                  const Each& each) {
    ForEachRow(std::move(q), table, [&](const QSqlQuery& row, TColumns& c) {
      if (const auto at = places.find(row.value(c[masterKey]).toLongLong()); at != places.end())
        each(row, c, at->second);
    });
  }

  QSqlQuery RunOverModels(const char* select) {
    return db_.Run(QString::fromLatin1(kModelTree) + QString::fromLatin1(select), {a_.id, a_.id});
  }

  static TStoredProperty Property(const QSqlQuery& q, TColumns& c) {
    return {TextOf(q.value(c["Name"])), TextOf(q.value(c["Value"]))};
  }

  template <typename Row>
  void ValueRow(TStoredValueRow& v, const Row& row) {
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

  void ReadModelRows() {
    QSqlQuery q = RunOverModels(
        "SELECT Models.* FROM Models JOIN tree ON Models.ModelID = tree.ModelID ORDER BY Models.ModelID");
    TColumns c(q, *this, "Models");
    while (q.next()) {
      const qlonglong id = q.value(c["ModelID"]).toLongLong();
      const TRow row(q, c, *this, [id] { return "the model with ID = " + Str(id); });
      models_.Add({id, row.Integer("Link")});
      model_rows_.push_back({q.value(c["Name"]).toString(),
                             q.value(c["Type"]).toString(),
                             q.value(c["Class"]).toString(),
                             {},
                             {},
                             {}});
    }
  }

  // The models that generated each simulated data set, in Links order.
  std::vector<std::vector<std::size_t>> SourceModels() {
    std::vector<std::vector<std::size_t>> sources(a_.dataSets.size());
    QSqlQuery q = db_.Run(QStringLiteral("SELECT Links.* FROM Links JOIN ExpDSMod ON Links.ExpDSModID = "
                                         "ExpDSMod.ID WHERE ExpDSMod.AnalysisID = ? ORDER BY Links.LinkID"),
                          {a_.id});
    TColumns c(q, *this, "Links");
    while (q.next()) {
      const auto ds = data_set_at_.find(q.value(c["ExpDSModID"]).toLongLong());
      if (ds == data_set_at_.end() || a_.dataSets[ds->second].Measured()) continue;
      const QVariant model = q.value(c["ModelID"]);
      const auto i = model.isNull() ? std::nullopt : models_.Find(model.toLongLong());
      if (!i)
        Fail("Model with ID = " + Str(model.toString()) + " of data set \"" +
             Str(a_.dataSets[ds->second].name) + "\" is not found.");
      sources[ds->second].push_back(*i);
    }
    return sources;
  }

  // A model a data-set row or a Links row names stands on its own: a Link of
  // its own makes it a sub-model, of itself (a cycle) or of another model.
  void CheckNamedModel(std::size_t i, const std::string& namedBy) const {
    const TLinkedRow& row = models_.Row(i);
    if (!row.link) return;
    // Up the links: back at the model itself is a cycle.
    std::optional<std::size_t> up = models_.Find(*row.link);
    for (std::size_t step = 0; up && step <= models_.Size(); ++step) {
      if (*up == i) Fail("Models.Link: the model with ID = " + Str(row.id) + " links to itself.");
      const std::optional<qlonglong>& link = models_.Row(*up).link;
      up = link ? models_.Find(*link) : std::nullopt;
    }
    Fail("Models.Link: the model with ID = " + Str(row.id) + ", named " + namedBy +
         ", is a sub-model of the model with ID = " + Str(*row.link) +
         (models_.Find(*row.link) ? std::string(".") : std::string(", which is no model of this analysis.")));
  }

  // A model of this analysis that another analysis names too would be deleted
  // under it when this one is saved.
  void CheckNotShared() {
    QSqlQuery q = db_.Run(
        QString::fromLatin1(kModelTree) +
            QStringLiteral(
                "SELECT ExpDSMod.ModelID, ExpDSMod.AnalysisID, 'ExpDSMod' FROM ExpDSMod WHERE "
                "ExpDSMod.ModelID "
                "IN (SELECT ModelID FROM tree) AND (ExpDSMod.AnalysisID <> ? OR ExpDSMod.AnalysisID IS NULL) "
                "UNION ALL SELECT Links.ModelID, ExpDSMod.AnalysisID, 'Links' FROM Links JOIN ExpDSMod ON "
                "Links.ExpDSModID = ExpDSMod.ID WHERE Links.ModelID IN (SELECT ModelID FROM tree) AND "
                "(ExpDSMod.AnalysisID <> ? OR ExpDSMod.AnalysisID IS NULL)"),
        {a_.id, a_.id, a_.id, a_.id});
    if (!q.next()) return;
    Fail(Str(q.value(2).toString()) + ".ModelID: the model with ID = " + Str(q.value(0).toString()) +
         " of this analysis is also named by the analysis with ID = " + Str(q.value(1).toString()) + ".");
  }

  void ReadParameters(const std::vector<char>& used) {
    ForEachRow(RunOverModels("SELECT ModParams.ModelID, count(*) AS Parameters FROM ModParams JOIN tree ON "
                             "ModParams.ModelID = tree.ModelID GROUP BY ModParams.ModelID"),
               "ModParams", [&](const QSqlQuery& q, TColumns& c) {
                 if (const auto i = models_.Find(q.value(c["ModelID"]).toLongLong()); i && used[*i])
                   model_rows_[*i].parameters.reserve(q.value(c["Parameters"]).toULongLong());
               });
    QSqlQuery q = RunOverModels(
        "SELECT ModParams.* FROM ModParams JOIN tree ON ModParams.ModelID = tree.ModelID ORDER BY "
        "ModParams.ParamID");
    TColumns c(q, *this, "ModParams");
    while (q.next()) {
      const qlonglong modelId = q.value(c["ModelID"]).toLongLong();
      const auto i = models_.Find(modelId);
      if (!i || !used[*i]) continue;
      TModelRow& model = model_rows_[*i];
      if (!HasParameters(model.modelClass)) continue;
      TStoredParameter p;
      p.id = q.value(c["ParamID"]).toLongLong();
      const TRow row(q, c, *this, [&] {
        return "the parameter \"" + Str(q.value(c["Name"]).toString()) + "\" of the model \"" +
               Str(model.name) + "\" (ID = " + Str(modelId) + ")";
      });
      ValueRow(p, row);
      p.type = row.Text("Type");
      p.groupId = row.Integer("GroupID");
      if (p.groupId && a_.GroupIndex(*p.groupId) < 0)
        Fail("Group with ID = " + Str(*p.groupId) + " of the model with ID = " + Str(modelId) +
             " is not found.");
      model.parameters.push_back(std::move(p));
    }
  }

  void ReadModelProperties(const std::vector<char>& used) {
    ForEachRow(RunOverModels("SELECT OwnModPars.* FROM OwnModPars JOIN tree ON OwnModPars.ModelID = "
                             "tree.ModelID ORDER BY OwnModPars.ParamID"),
               "OwnModPars", [&](const QSqlQuery& q, TColumns& c) {
                 if (const auto i = models_.Find(q.value(c["ModelID"]).toLongLong()); i && used[*i])
                   model_rows_[*i].properties.push_back(Property(q, c));
               });
  }

  void ReadConstraints(const std::vector<char>& used) {
    TPlaces constraintAt;
    ForEachRow(RunOverModels("SELECT Constraints.* FROM Constraints JOIN tree ON Constraints.ModelID = "
                             "tree.ModelID ORDER BY Constraints.ConstraintID"),
               "Constraints", [&](const QSqlQuery& q, TColumns& c) {
                 const auto i = models_.Find(q.value(c["ModelID"]).toLongLong());
                 if (!i || !used[*i] || !HasParameters(model_rows_[*i].modelClass)) return;
                 std::vector<TStoredConstraint>& constraints = model_rows_[*i].constraints;
                 const qlonglong id = q.value(c["ConstraintID"]).toLongLong();
                 constraintAt.emplace(id, std::pair{*i, constraints.size()});
                 constraints.push_back({id,
                                        q.value(c["Name"]).toString(),
                                        q.value(c["Type"]).toString(),
                                        q.value(c["AnalysisType"]).toString(),
                                        {}});
               });
    if (constraintAt.empty()) return;
    ForDetails(RunOverModels("SELECT ConstraintProps.* FROM ConstraintProps JOIN Constraints ON "
                             "ConstraintProps.ConstraintID = Constraints.ConstraintID JOIN tree ON "
                             "Constraints.ModelID = tree.ModelID ORDER BY ConstraintProps.ID"),
               "ConstraintProps", "ConstraintID", constraintAt,
               [&](const QSqlQuery& q, TColumns& c, std::pair<std::size_t, std::size_t> at) {
                 model_rows_[at.first].constraints[at.second].properties.push_back(Property(q, c));
               });
  }

  // What an object's Link names outside the analysis, for the message.
  std::string ObjectOutside(qlonglong id) {
    QSqlQuery q = db_.Run(QStringLiteral("SELECT AnalysisID FROM ExpObjects WHERE ObjectID = ?"), {id});
    const std::string object = "the object with ID = " + Str(id);
    if (!q.next()) return object + ", which does not exist";
    if (q.value(0).isNull()) return object + ", which belongs to no analysis";
    return object + " of the analysis with ID = " + Str(q.value(0).toString()) + ", not of this one";
  }

  TDatabase& db_;
  TStoredAnalysis& a_;
  bool named_ = false;
  std::unordered_map<qlonglong, std::size_t> data_set_at_;
  TLinkedRows models_;
  std::vector<TModelRow> model_rows_;
};

int TColumns::operator[](const char* column) {
  for (const auto& [name, index] : found_)
    if (name == column) return index;
  const int index = record_.indexOf(QString::fromLatin1(column));
  if (index < 0)
    reader_.Fail(std::string("The column ") + table_ + "." + column +
                 " is missing: the table has no column of that name.");
  found_.emplace_back(column, index);
  return index;
}

template <typename Describe>
void TRow<Describe>::Damaged(const char* column, const QString& value, const char* why) const {
  reader_.Fail(std::string(columns_.Table()) + "." + column + " of " + describe_() + " holds '" + Str(value) +
               "', " + why + ".");
}

}  // namespace

namespace {

// The index of the row with key `id` in rows kept in key order (as the reader
// gives them): a binary search, then, for rows put in another order, a scan.
template <typename Row>
int IndexOfKey(const std::vector<Row>& rows, qlonglong id) {
  std::size_t low = 0, high = rows.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (rows[mid].id == id) return static_cast<int>(mid);
    if (rows[mid].id < id)
      low = mid + 1;
    else
      high = mid;
  }
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == id) return static_cast<int>(i);
  return -1;
}

}  // namespace

int TStoredAnalysis::ModelIndex(const TStoredDataSet& dataSet) const {
  return dataSet.modelId ? IndexOfKey(models, *dataSet.modelId) : -1;
}

int TStoredAnalysis::GroupIndex(qlonglong groupId) const { return IndexOfKey(groups, groupId); }

namespace {

// ---- the stored analysis made of the rows

// The components of a criterion's results, by their place in nv::TStoredResults.
const char* const kComponents[] = {"Total", "Par", "Perp", "Anisotropy"};
// The parts of a simulated source; a part's model row has its name as class.
const char* const kSourceParts[] = {"Model", "Scatter", "Reference", "Background", "Noise"};

class TTyped {
 public:
  explicit TTyped(const TStoredAnalysis& rows) : rows_(rows) {}

  nv::TStoredAnalysis Make() {
    nv::TStoredAnalysis a;
    a.id = rows_.id;
    a.name = Str(rows_.name);
    a.date = Str(rows_.date);
    a.measurementsAlias = Str(rows_.measurementsAlias);
    a.description = Str(rows_.description);
    a.experiment = Object(rows_.experiment);
    for (std::size_t i = 0; i < rows_.groups.size(); ++i) {
      nv::TStoredGroup g;
      ValueRow(rows_.groups[i], g);
      group_index_[rows_.groups[i].id] = static_cast<int>(i);
      a.groups.push_back(std::move(g));
    }
    for (const TStoredModel& m : rows_.models) {
      a.models.push_back(Model(m));
      a.models.back().modelClass = "Estimation Model";
    }
    const bool anisotropy = a.Anisotropy();
    for (std::size_t k = 0; k < rows_.dataSets.size(); ++k) {
      const TStoredDataSet& r = rows_.dataSets[k];
      a.dataSets.push_back(DataSet(r, anisotropy));
      nv::TStoredDataSet& ds = a.dataSets.back();
      if (const int model = rows_.ModelIndex(r); model >= 0) ds.modelIndex = model;
      // The criteria of the first data set name the results of all; rows
      // beyond them have no place.
      if (k == 0)
        for (const TStoredCriterion& c : r.criteria) a.resultKinds.push_back({Str(c.name), Str(c.type)});
      ds.results.resize(a.resultKinds.size());
      for (std::size_t i = 0; i < r.criteria.size() && i < ds.results.size(); ++i)
        ds.results[i] = Results(r.criteria[i]);
    }
    return a;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    throw EStoredAnalysisError(Str(rows_.name), rows_.id, reason);
  }

  static nv::TStoredProperty Property(const TStoredProperty& p) { return {Str(p.name), Str(p.value)}; }

  static std::vector<nv::TStoredProperty> Properties(const std::vector<TStoredProperty>& rows) {
    std::vector<nv::TStoredProperty> properties;
    properties.reserve(rows.size());
    for (const TStoredProperty& p : rows) properties.push_back(Property(p));
    return properties;
  }

  // The trees are at most kMaxStoredTreeDepth deep: the reader refuses deeper ones.
  static nv::TStoredObject Object(const TStoredObject& o) {
    nv::TStoredObject object;
    object.id = o.id;
    object.type = Str(o.type);
    object.properties = Properties(o.properties);
    for (const TStoredObject& child : o.children) object.children.push_back(Object(child));
    return object;
  }

  // Margins and bounds were checked to be finite numbers as they were read.
  static void ValueRow(const TStoredValueRow& r, nv::TStoredValueRow& v) {
    const auto bound = [](const QString& text) -> std::optional<double> {
      const QString t = text.trimmed();
      if (t.isEmpty() || t == QLatin1String("-")) return std::nullopt;
      return nv::StoredNumber(t);
    };
    v.id = r.id;
    v.name = Str(r.name);
    v.value = r.value;
    v.fixed = r.fixed;
    v.minimum = nv::StoredNumber(r.minimum).value_or(0);
    v.maximum = nv::StoredNumber(r.maximum).value_or(0);
    v.ciLeft = bound(r.ciLeft);
    v.ciRight = bound(r.ciRight);
    v.ciAnalysis = r.ciAnalysis;
    v.globalIndex = r.globalIndex;
    v.modified = r.modified;
  }

  nv::TStoredModel Model(const TStoredModel& r) const {
    nv::TStoredModel m;
    m.id = r.id;
    m.name = Str(r.name);
    m.type = Str(r.type);
    m.modelClass = Str(r.modelClass);
    m.properties = Properties(r.properties);
    for (const TStoredModel& sub : r.subModels) m.subModels.push_back(Model(sub));
    for (const TStoredParameter& rp : r.parameters) {
      nv::TStoredParameter p;
      ValueRow(rp, p);
      p.type = Str(rp.type);
      // The reader refused a group that is not there.
      if (rp.groupId) p.groupIndex = group_index_.at(*rp.groupId);
      m.parameters.push_back(std::move(p));
    }
    for (const TStoredConstraint& rc : r.constraints)
      m.constraints.push_back(
          {rc.id, Str(rc.name), Str(rc.type), Str(rc.analysisType), Properties(rc.properties)});
    return m;
  }

  // A stored curve text; empty: no curve.
  std::vector<double> Curve(const TStoredDataSet& r, const char* column, const QString& text) const {
    try {
      return ReadCurveMemo(Str(text));
    } catch (const std::exception& error) {
      Fail(std::string("ExpDSMod.") + column + " of the data set \"" + Str(r.name) +
           "\" (row ID = " + Str(r.id) + ") is no curve: " + error.what());
    }
  }

  nv::TStoredDataSet DataSet(const TStoredDataSet& r, bool anisotropy) const {
    nv::TStoredDataSet ds;
    ds.id = r.id;
    ds.name = Str(r.name);
    ds.dataSetId = r.dataSetId.value_or(0);
    ds.measured = r.Measured();
    ds.binning = r.binning;
    ds.startAnalysisAt = r.startAnalysisAt;
    ds.endAnalysisAt = r.endAnalysisAt;
    ds.startConvolutionAt = r.startConvolutionAt;
    ds.startCriterionAt = r.startCriterionAt;
    for (int i = 0; i < kDataSetNumbers; ++i)
      ds.*kNumberColumns[i].field = r.numbers[i].value_or(kNumberColumns[i].neutral);
    // A fluorescence analysis keeps its total curves in the Par columns.
    if (anisotropy) {
      ds.parallel = nv::TStoredCurveSet{
          Curve(r, "ParTheorData", r.parTheorData), Curve(r, "ParResiduals", r.parResiduals), {}};
      ds.perpendicular = nv::TStoredCurveSet{
          Curve(r, "PerpTheorData", r.perpTheorData), Curve(r, "PerpResiduals", r.perpResiduals), {}};
      ds.total = nv::TStoredCurveSet{{}, Curve(r, "TotalResiduals", r.totalResiduals), {}};
      ds.anisotropy = nv::TStoredCurveSet{{}, Curve(r, "AnisResiduals", r.anisResiduals), {}};
    } else {
      ds.total = nv::TStoredCurveSet{
          Curve(r, "ParTheorData", r.parTheorData), Curve(r, "ParResiduals", r.parResiduals), {}};
    }
    if (!ds.measured) {
      // Every part of the source, "None" where no model is linked; a later
      // link of a class replaces an earlier one.
      for (const char* part : kSourceParts) {
        nv::TStoredModel none;
        none.type = "None";
        none.modelClass = part;
        ds.sourceModels.push_back(std::move(none));
      }
      for (const TStoredModel& source : r.sourceModels) {
        nv::TStoredModel part = Model(source);
        const auto at = std::find(std::begin(kSourceParts), std::end(kSourceParts), part.modelClass);
        if (at == std::end(kSourceParts))
          Fail("The model with ID = " + Str(source.id) + " of data set \"" + ds.name + "\" has the class \"" +
               part.modelClass + "\", which is no part of a simulated data source.");
        ds.sourceModels[static_cast<std::size_t>(at - std::begin(kSourceParts))] = std::move(part);
      }
    }
    return ds;
  }

  // A criterion's results as its result lines by component: "Name=Value" of a
  // text result, the curve line of a graphic one.
  static nv::TStoredResults Results(const TStoredCriterion& c) {
    nv::TStoredResults results;
    const bool text = c.type == QLatin1String("Text");
    for (const TStoredCriterionValue& v : c.values) {
      const std::string component = Str(v.component);
      const auto at = std::find(std::begin(kComponents), std::end(kComponents), component);
      if (at == std::end(kComponents)) continue;
      results.components[at - std::begin(kComponents)].push_back(text ? Str(v.name) + "=" + Str(v.value)
                                                                      : Str(v.extension));
    }
    return results;
  }

  const TStoredAnalysis& rows_;
  std::unordered_map<qlonglong, int> group_index_;
};

}  // namespace

}  // namespace rows

EStoredAnalysisError::EStoredAnalysisError(const std::string& analysisName, qlonglong analysisId,
                                           const std::string& reason)
    : std::runtime_error("Error while loading from analysis database.\nThe analysis \"" + analysisName +
                         "\" (ID = " + std::to_string(analysisId) + "): " + reason) {}

EStoredAnalysisError::EStoredAnalysisError(const std::string& reason)
    : std::runtime_error("Error while loading from analysis database.\n" + reason) {}

std::optional<double> StoredNumber(const QString& text) {
  double value = 0;
  return rows::ParseNumber(text, &value) == rows::TNumberText::Finite ? std::optional<double>(value)
                                                                      : std::nullopt;
}

TStoredAnalysis ReadStoredAnalysis(TDatabase& database, qlonglong analysisId) {
  rows::TStoredAnalysis analysis;
  analysis.id = analysisId;
  rows::TReader reader(database, analysis);
  reader.Analysis();
  reader.Experiment();
  // Groups first: parameters name them.
  reader.Groups();
  reader.DataSets();
  reader.Models();
  reader.Criteria();
  return rows::TTyped(analysis).Make();
}

}  // namespace nv
