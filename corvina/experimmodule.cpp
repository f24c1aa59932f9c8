#include "corvina/experimmodule.h"

#include <QMetaType>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "analysisdb/analysisschema.h"
#include "analysisdb/storedanalysiswriter.h"
#include "framework/autocorrelation.h"
#include "framework/dbinfonode.h"
#include "measurementdb/curvememo.h"
#include "platform/dberror.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

const QString kProgramKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");
// The parts of a simulated source, by sub-node; a part's model row has its name
// as class.
const char* const kSourceParts[] = {"Model", "Scatter", "Reference", "Background", "Noise"};

struct TObservationFilter {
  const char* text;
  bool needsPolarization, needsConvolution, needsBackground;
};
// The observation lists of a data source in sub-node order.
const TObservationFilter kObservationFilters[] = {
    {"Type = 'Sample' And (Polarization = 'Not Polarized' Or Polarization = 'Parallel')", false, false,
     false},
    {"Type = 'Sample' And Polarization = 'Perpendicular'", true, false, false},
    {"(Type = 'Scatter' Or Type = 'Reference') And (Polarization = 'Not Polarized' Or Polarization = "
     "'Parallel')",
     false, true, false},
    {"(Type = 'Scatter' Or Type = 'Reference') And Polarization = 'Perpendicular'", true, true, false},
    {"Type = 'Background' And (Polarization = 'Not Polarized' Or Polarization = 'Parallel')", false, false,
     true},
    {"Type = 'Background' And Polarization = 'Perpendicular'", true, false, true},
};

// A data set that is no reference measurement may keep no lifetime (the
// measurements program's imports leave it empty): it loads as 0.
constexpr double kNeutralReferenceLifeTime = 0;

[[noreturn]] void Fail(const TStoredAnalysis& analysis, const std::string& what) {
  throw EStoredAnalysisError(analysis.name, analysis.id, what);
}

std::string Str(const QString& text) { return text.toStdString(); }

QVariant Value(const TDataSet& set, const char* field) {
  return set.FieldByName(QString::fromLatin1(field))->Value();
}

// A column of the measurements database as node text: numbers with ".",
// texts as stored, null as empty.
std::string Text(const TDataSet& set, const char* field) {
  const QVariant v = Value(set, field);
  if (v.isNull()) return std::string();
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return FloatToStrExact(v.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
      return IntToStr(v.toLongLong());
    default:
      return Str(v.toString());
  }
}

// Booleans are "1"/"0" in nodes, the Modified columns "True"/"False".
std::string FlagOf(const TDataSet& set, const char* field) {
  return Value(set, field).toInt() != 0 ? "1" : "0";
}
std::string Flag(bool on) { return on ? "1" : "0"; }
std::string Modified(bool on) { return on ? "True" : "False"; }
std::string Whole(const std::optional<qlonglong>& value) { return value ? IntToStr(*value) : std::string(); }

// n numbers of a stored curve text with "." (old texts hold ","); missing ones
// are 0.
std::vector<double> CurveValues(const std::string& memo, int n) {
  std::vector<double> values = ReadCurveMemo(memo);
  values.resize(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  return values;
}

std::string CurveText(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) text += FloatToStrExact(v) + " ";
  return text;
}

void AddLines(const std::vector<TStoredProperty>& properties, TDBInfoNode* node) {
  for (const TStoredProperty& p : properties) node->AddField(Str(p.name), Str(p.value));
}

}  // namespace

TExperimDBModule::TExperimDBModule() {
  ExperimDatabase.SetDatabaseName(QStringLiteral("ExperimPrivateAlias"));
  MeasurementsDatabase.SetDatabaseName(QStringLiteral("MeasurePrivateAlias"));
  DataTypeNames = {QStringLiteral("Total"), QStringLiteral("Par"), QStringLiteral("Perp"),
                   QStringLiteral("Anisotropy")};
  for (auto [table, name] : {std::pair{&tbExperims, "Analysis"}, std::pair{&tbTemplates, "Templates"}}) {
    table->SetDatabase(&ExperimDatabase);
    table->SetTableName(QString::fromLatin1(name));
  }
  for (TQuery* q : {&DSQuery, &EPQuery, &ObservationsQuery}) q->SetDatabase(&MeasurementsDatabase);
  EPQuery.SetSQL(QStringLiteral("SELECT * FROM ExtParameters WHERE DataSetID = :DataSetID ORDER BY 1"));
}

TExperimDBModule::~TExperimDBModule() { CloseTables(); }

bool TExperimDBModule::SelectAnalysisAlias() {
  if (CheckAnalysisAlias && !CheckAnalysisAlias()) return false;
  QString alias = ReadAnalysisAlias ? ReadAnalysisAlias()
                                    : ReadRegString(TRegRoot::CurrentUser, kProgramKey,
                                                    QStringLiteral("CurrentAnalysisAlias"), QString());
  if (alias.isEmpty())
    Host().MessageBox("Connection to the DataBase has failed.\nThe tables location is missing or incorrect!",
                      "", mkError, true);
  // SetAliasName closes a connection whose alias changes.
  if (ExperimDatabase.AliasName() != alias) ExperimDatabase.SetAliasName(alias);
  return true;
}

bool TExperimDBModule::OpenTables() {
  if (!SelectAnalysisAlias()) return false;
  try {
    const struct {
      const char* name;
      QString* value;
    } directories[] = {{"HlyNetFileDir", &HlyNetFileDir},
                       {"HlyPrivateDir", &HlyPrivateDir},
                       {"BrwNetFileDir", &BrwNetFileDir},
                       {"BrwPrivateDir", &BrwPrivateDir}};
    for (const auto& d : directories)
      if (RegValueExists(TRegRoot::CurrentUser, kProgramKey, QString::fromLatin1(d.name)))
        *d.value = ReadRegString(TRegRoot::CurrentUser, kProgramKey, QString::fromLatin1(d.name), QString());
    if (!tbExperims.Active()) tbExperims.Open();
    // A missing table is told here, before any row is read.
    for (const QString& table : AnalysisDatabaseTableNames())
      if (ExperimDatabase.FindTable(table).isEmpty())
        throw MakeEngineError(ecTableNotFound, QStringLiteral("Table does not exist: %1").arg(table), {});
  } catch (const EDatabaseError& error) {
    Host().MessageBox(error.what(), "Open Database Error", mkWarning, true);
    return false;
  }
  return true;
}

void TExperimDBModule::CloseTables() {
  MeasurementsDatabase.CloseDataSets();
  ExperimDatabase.CloseDataSets();
  for (TQuery* q : {&DSQuery, &EPQuery, &ObservationsQuery}) {
    q->Close();
    if (q->Prepared()) q->Unprepare();
  }
  ObservationsQuery.SetFiltered(false);
  MeasurementsDatabase.Close();
  ExperimDatabase.Close();
}

QString TExperimDBModule::MeasurementsAlias(const QString& stored) {
  if (!stored.trimmed().isEmpty()) return stored;
  // A blank alias is the user's current measurements database.
  return ReadMeasurementsAlias
             ? ReadMeasurementsAlias()
             : ReadRegString(TRegRoot::CurrentUser, kProgramKey, QStringLiteral("CurrentAlias"), QString());
}

void TExperimDBModule::LoadAnalysis(int analysisId, TDBInfoNode* root) {
  const auto progress = [this](int position) {
    if (ProgressBar) ProgressBar(position);
  };
  // The digest is taken before and after the rows are read: a difference means
  // another program wrote meanwhile, and a later save asks before replacing.
  fingerprint_ = 0;
  const std::uint64_t before = StoredAnalysisFingerprint(ExperimDatabase, analysisId);
  const TStoredAnalysis a = ReadStoredAnalysis(ExperimDatabase, analysisId);
  if (StoredAnalysisFingerprint(ExperimDatabase, analysisId) == before) fingerprint_ = before;
  analysis_ = &a;
  struct TReset {
    const TStoredAnalysis*& analysis;
    ~TReset() { analysis = nullptr; }
  } reset{analysis_};

  // 1. The analysis row, then the experiment object with its linked objects.
  root->AddField("HlyAlias", Str(a.measurementsAlias));
  root->AddField("Name", Str(a.name));
  LoadObject(a.experiment, root);
  progress(25);

  // 2. The measurements database of the analysis, and its per-data-set queries.
  const QString alias = MeasurementsAlias(a.measurementsAlias);
  if (MeasurementsDatabase.AliasName() != alias) MeasurementsDatabase.SetAliasName(alias);
  DSQuery.Close();
  DSQuery.SetSQL(QStringLiteral("SELECT * FROM DataSets WHERE DataSetID = :Par"));
  DSQuery.Prepare();
  EPQuery.Prepare();

  TDBInfoNode* sets = root->Add();
  TDBInfoNode* models = root->Add();
  TDBInfoNode* groups = root->Add();
  TDBInfoNode* results = root->Add();

  // 3. The criterion-results children from the first data set's criteria, one
  // empty sub-node per data set each.
  if (!a.dataSets.empty())
    for (const TStoredCriterion& c : a.dataSets.front().criteria) {
      TDBInfoNode* child = results->Add();
      child->AddField("Type", Str(c.name));
      child->AddField("DataType", Str(c.type));
      for (std::size_t k = 0; k < a.dataSets.size(); ++k) child->Add();
    }

  // 4. The data sets.
  const bool anisotropy = root->Values("AnalysisType") == "Anisotropy";
  for (std::size_t k = 0; k < a.dataSets.size(); ++k)
    LoadDataSet(a, a.dataSets[k], sets, results, static_cast<int>(k), anisotropy);
  progress(50);

  // 5. The models.
  for (const TStoredModel& m : a.models) LoadModel(m, models->Add());
  progress(75);

  // 6. The groups.
  for (const TStoredGroup& group : a.groups) {
    TDBInfoNode* g = groups->Add();
    g->AddField("Name", Str(group.name));
    g->AddField("Value", FloatToStrExact(group.value));
    g->AddField("Fixed", Flag(group.fixed));
    g->AddField("LeftMargin", Str(group.minimum));
    g->AddField("RightMargin", Str(group.maximum));
    g->AddField("LeftDeviation", Str(group.ciLeft));
    g->AddField("RightDeviation", Str(group.ciRight));
    g->AddField("NeedsCIAnalysis", Flag(group.ciAnalysis));
    g->AddField("GlobalIndex", Whole(group.globalIndex));
    g->AddField("Modified", Modified(group.modified));
  }
  progress(100);
}

void TExperimDBModule::LoadDataSet(const TStoredAnalysis& a, const TStoredDataSet& row, TDBInfoNode* sets,
                                   TDBInfoNode* results, int k, bool anisotropy) {
  TDBInfoNode* ds = sets->Add();
  const QVariant dataSetId =
      row.dataSetId ? QVariant(*row.dataSetId) : QVariant(QMetaType(QMetaType::LongLong));
  const std::string idText = row.dataSetId ? IntToStr(*row.dataSetId) : std::string();
  const std::string name = Str(row.name);
  const int start = row.startAnalysisAt;
  const int end = row.endAnalysisAt;
  const int criterionStart = row.startCriterionAt;

  DSQuery.Close();
  DSQuery.SetParamValue(QStringLiteral("Par"), dataSetId);
  DSQuery.Open();
  if (DSQuery.IsEmpty()) Fail(a, "Data set with ID = " + idText + " is not found.");
  ObservationsQuery.Close();
  ObservationsQuery.SetSQL(QStringLiteral(
      "SELECT Observations.ObservationID, FileName, Type, Polarization, NumChannels, Observations.\"File\" "
      "FROM Observations INNER JOIN Relation ON (Relation.ObservationID = Observations.ObservationID) "
      "WHERE DataSetID = :Id ORDER BY Observations.ObservationID"));
  ObservationsQuery.SetParamValue(QStringLiteral("Id"), dataSetId);
  ObservationsQuery.Open();
  EPQuery.Close();
  EPQuery.SetParamValue(QStringLiteral("DataSetID"), dataSetId);
  EPQuery.Open();

  // The measurements row: an empty optional number takes its neutral value, a
  // value that is no number stops the load naming the field.
  const std::string measured = "the data set with ID = " + idText;
  const auto number = [&](const char* column, std::optional<double> neutral) {
    const QVariant v = Value(DSQuery, column);
    const QString text = v.isNull() ? QString() : v.toString();
    if (text.trimmed().isEmpty()) {
      if (!neutral)
        Fail(a,
             std::string("DataSets.") + column + " of " + measured + " is empty, but a number is required.");
      return *neutral;
    }
    const auto value = StoredNumber(text);
    if (!value)
      Fail(a, std::string("DataSets.") + column + " of " + measured + " holds '" + Str(text) +
                  "', which is not a number.");
    return *value;
  };
  const bool polarized = Value(DSQuery, "IsPolarization").toInt() != 0;
  const bool convolution = Value(DSQuery, "IsConvolution").toInt() != 0;
  const bool background = Value(DSQuery, "IsBackground").toInt() != 0;
  ds->AddField("Name", name);
  ds->AddField("IsMultiexcitation", FlagOf(DSQuery, "IsMultiExcitation"));
  ds->AddField("Polarization", polarized ? "1" : "0");
  ds->AddField("Convolution", convolution ? "1" : "0");
  ds->AddField("Background", background ? "1" : "0");
  ObservationsQuery.First();
  ds->AddField("TotalNumberOfChannels",
               ObservationsQuery.IsEmpty() ? "0" : Text(ObservationsQuery, "NumChannels"));
  ds->AddField("TimeStep", FloatToStrExact(number("TimeStep", std::nullopt)));
  ds->AddField("IsReference", FlagOf(DSQuery, "IsReference"));
  ds->AddField("ReferenceLifeTime", FloatToStrExact(number("RefLifeTime", kNeutralReferenceLifeTime)));
  // The settings of the analysis: all numbers but the compound shift, which
  // follows the channel ranges.
  const auto columns = DataSetNumberColumns();
  const auto setting = [&](int i) {
    return FloatToStrExact(row.numbers[i].value_or(columns[static_cast<std::size_t>(i)].neutral));
  };
  for (int i = 1; i < kDataSetNumbers; ++i)
    ds->AddField(columns[static_cast<std::size_t>(i)].key, setting(i));

  TDBInfoNode* source = ds->Add();
  TDBInfoNode* external = ds->Add();
  const auto runs = [&](const TObservationFilter& f) {
    return (!f.needsPolarization || polarized) && (!f.needsConvolution || convolution) &&
           (!f.needsBackground || background);
  };
  ObservationsQuery.SetFiltered(true);
  if (row.Measured()) {
    ds->AddField("DbId", idText);
    ds->AddField("Type", "0");
    for (const TObservationFilter& f : kObservationFilters) {
      TDBInfoNode* list = source->Add();
      if (runs(f)) LoadObservationFiles(list->Fields, QString::fromLatin1(f.text));
    }
    ObservationsQuery.SetFiltered(false);
  } else {
    ds->AddField("DbId", "0");
    ds->AddField("Type", "1");
    // Each list replaces the last: the source only asks whether it has lines.
    for (const TObservationFilter& f : kObservationFilters)
      if (runs(f)) LoadObservationFiles(source->Fields, QString::fromLatin1(f.text));
    ObservationsQuery.SetFiltered(false);
    for (int i = 0; i < 5; ++i) source->Add()->AddField("Type", "None");
    for (const TStoredModel& part : row.sourceModels) {
      const std::string modelClass = Str(part.modelClass);
      const auto at = std::find(std::begin(kSourceParts), std::end(kSourceParts), modelClass);
      if (at == std::end(kSourceParts))
        Fail(a, "The model with ID = " + IntToStr(part.id) + " of data set \"" + name +
                    "\" has the class \"" + modelClass + "\", which is no part of a simulated data source.");
      TDBInfoNode* node = source->SubNode(static_cast<int>(at - std::begin(kSourceParts)));
      node->Clear();
      LoadModel(part, node);
    }
  }
  for (EPQuery.First(); !EPQuery.Eof(); EPQuery.Next())
    external->AddField(Text(EPQuery, "Name"), Text(EPQuery, "Value"));
  EPQuery.Close();
  ObservationsQuery.Close();

  ds->AddField("Binning", IntToStr(row.binning));
  ds->AddField("StartChannelForAnalysis", IntToStr(start));
  ds->AddField("EndChannelForAnalysis", IntToStr(end));
  ds->AddField("ConvolutionStartChannel", IntToStr(row.startConvolutionAt));
  ds->AddField("CriterionStartChannel", IntToStr(criterionStart));
  ds->AddField("CompoundShift", setting(0));

  // Curves: stored theory and residuals, computed correlations (and, for
  // anisotropy, total and anisotropy curves), as the fit made them.
  const int n = end - start + 1;
  const auto memo = [&](const QString& text, const char* column) {
    try {
      return CurveValues(Str(text), n);
    } catch (const std::exception& error) {
      Fail(a, std::string("ExpDSMod.") + column + " of the data set \"" + name +
                  "\" is no curve: " + error.what());
    }
  };
  const auto correlation = [&](const std::vector<double>& r, bool unitLagZero) {
    return ResidualAutocorrelation(CurveText(r), start, criterionStart, end, unitLagZero);
  };
  if (anisotropy) {
    const std::vector<double> p = memo(row.parTheorData, "ParTheorData"),
                              q = memo(row.perpTheorData, "PerpTheorData");
    const std::vector<double> rp = memo(row.parResiduals, "ParResiduals"),
                              rq = memo(row.perpResiduals, "PerpResiduals");
    const std::vector<double> rt = memo(row.totalResiduals, "TotalResiduals"),
                              ra = memo(row.anisResiduals, "AnisResiduals");
    const double g = number("GFactorSam", 1.0);
    std::string total, anis;
    for (int i = 0; i < n; ++i) {
      const double t = 2.0 * g * q[i] + p[i];
      total += FloatToStrExact(t) + " ";
      anis += t != 0.0 ? FloatToStrExact((p[i] - g * q[i]) / t) + " " : std::string("0 ");
    }
    ds->AddField("ThParallel", CurveText(p));
    ds->AddField("RParallel", CurveText(rp));
    ds->AddField("CParallel", correlation(rp, true));
    ds->AddField("ThPerpendicular", CurveText(q));
    ds->AddField("RPerpendicular", CurveText(rq));
    ds->AddField("CPerpendicular", correlation(rq, true));
    ds->AddField("ThTotal", total);
    ds->AddField("RTotal", CurveText(rt));
    ds->AddField("CTotal", correlation(rt, false));
    ds->AddField("ThAnisotropy", anis);
    ds->AddField("RAnisotropy", CurveText(ra));
    ds->AddField("CAnisotropy", correlation(ra, true));
  } else {
    const std::vector<double> r = memo(row.parResiduals, "ParResiduals");
    ds->AddField("ThTotal", CurveText(memo(row.parTheorData, "ParTheorData")));
    ds->AddField("RTotal", CurveText(r));
    ds->AddField("CTotal", correlation(r, false));
  }
  DSQuery.Close();

  // The model's position among the analysis's estimation models.
  const int modelIndex = a.ModelIndex(row);
  ds->AddField("ModelIndex", modelIndex >= 0 ? IntToStr(modelIndex) : std::string());

  // The criterion results of this data set; rows beyond the first data set's
  // criteria have no node to go to.
  for (std::size_t i = 0; i < row.criteria.size() && static_cast<int>(i) < results->GetSubNodesCount(); ++i) {
    const TStoredCriterion& criterion = row.criteria[i];
    TDBInfoNode* target = results->SubNode(static_cast<int>(i))->SubNode(k);
    const bool text = criterion.type == QLatin1String("Text");
    for (const QString& d : DataTypeNames) {
      TDBInfoNode* component = target->Add();
      for (const TStoredCriterionValue& v : criterion.values) {
        if (v.component != d) continue;
        if (text)
          component->AddField(Str(v.name), Str(v.value));
        else
          component->Fields.push_back(Str(v.extension));
      }
    }
  }
}

void TExperimDBModule::LoadObservationFiles(std::vector<std::string>& lines, const QString& filter) {
  lines.clear();
  ObservationsQuery.SetFilter(filter);
  for (ObservationsQuery.First(); !ObservationsQuery.Eof(); ObservationsQuery.Next()) {
    const std::string id = Text(ObservationsQuery, "ObservationID");
    lines.push_back(id + "=" + ObservationCurve(Text(ObservationsQuery, "File"), id));
  }
}

std::string TExperimDBModule::ObservationCurve(const std::string& file, const std::string& id) const {
  try {
    return CurveMemoWithPoint(file);
  } catch (const std::exception& error) {
    const std::string what =
        "Observations.File of the observation with ID = " + id + " is no curve: " + error.what();
    if (analysis_ != nullptr) Fail(*analysis_, what);
    throw EStoredAnalysisError(what);
  }
}

std::string TExperimDBModule::ResidualAutocorrelation(const std::string& residuals, int start,
                                                      int criterionStart, int end, bool unitLagZero) {
  const int points = end - start + 1;
  const int off = criterionStart - start;
  if (points <= 0 || off < 0 || off >= points) return std::string();
  std::vector<double> r = CurveValues(residuals, points);
  std::vector<double> c(static_cast<std::size_t>(points), 0.0);
  nv::ResidualAutocorrelation(r.data() + off, points - off, c.data() + off, unitLagZero);
  return CurveText(c);
}

std::string TExperimDBModule::ObservationText(const QVariant& id) {
  TQuery q;
  q.SetDatabase(&MeasurementsDatabase);
  q.SetSQL(QStringLiteral(
      "SELECT ObservationID, Observations.\"File\" FROM Observations WHERE ObservationID = :Id"));
  q.SetParamValue(QStringLiteral("Id"), id);
  q.Open();
  if (q.IsEmpty()) {
    const std::string what = "Observation with ID = " + Str(id.toString()) + " is not found.";
    if (analysis_ != nullptr) Fail(*analysis_, what);
    throw EStoredAnalysisError(what);
  }
  return ObservationCurve(Text(q, "File"), Str(id.toString()));
}

void TExperimDBModule::LoadMeasuredData(TDBInfoNode* node, const QString& modelClass) {
  if (modelClass != QLatin1String("Scatter") && modelClass != QLatin1String("Reference") &&
      modelClass != QLatin1String("Background"))
    return;
  if (node->Values("Type") != "Measured") return;
  // A measured part names no observation with 0 (the engine's "none").
  for (const auto& [idKey, dataKey] : {std::pair{"MainID", "MainData"}, std::pair{"AddID", "AddData"}}) {
    const std::string id = node->Values(idKey);
    if (!id.empty() && id != "0") node->SetValue(dataKey, ObservationText(QString::fromStdString(id)));
  }
}

void TExperimDBModule::LoadModel(const TStoredModel& model, TDBInfoNode* node) {
  TDBInfoNode* subModels = node->Add();
  for (const TStoredModel& sub : model.subModels) LoadModel(sub, subModels->Add());
  node->AddField("Name", Str(model.name));
  node->AddField("Type", Str(model.type));
  AddLines(model.properties, node);
  LoadMeasuredData(node, model.modelClass);
  if (!model.HasParameters()) return;

  TDBInfoNode* parameters = node->Add();
  for (const TStoredParameter& parameter : model.parameters) {
    TDBInfoNode* p = parameters->Add();
    p->AddField("Name", Str(parameter.name));
    p->AddField("AnalysisType", Str(parameter.type));
    p->AddField("Value", FloatToStrExact(parameter.value));
    p->AddField("Fixed", Flag(parameter.fixed));
    p->AddField("LeftMargin", Str(parameter.minimum));
    p->AddField("RightMargin", Str(parameter.maximum));
    p->AddField("LeftDeviation", Str(parameter.ciLeft));
    p->AddField("RightDeviation", Str(parameter.ciRight));
    p->AddField("NeedsCIAnalysis", Flag(parameter.ciAnalysis));
    p->AddField("GlobalIndex", Whole(parameter.globalIndex));
    const int group =
        parameter.groupId && analysis_ != nullptr ? analysis_->GroupIndex(*parameter.groupId) : -1;
    p->AddField("GroupIndex", group >= 0 ? IntToStr(group) : std::string());
    p->AddField("Modified", Modified(parameter.modified));
  }
  TDBInfoNode* constraints = node->Add();
  for (const TStoredConstraint& constraint : model.constraints) {
    TDBInfoNode* c = constraints->Add();
    c->AddField("Name", Str(constraint.name));
    c->AddField("Type", Str(constraint.type));
    c->AddField("AnalysisType", Str(constraint.analysisType));
    AddLines(constraint.properties, c->Add());
  }
}

void TExperimDBModule::LoadObject(const TStoredObject& object, TDBInfoNode* node) {
  TDBInfoNode* children = node->Add();
  for (const TStoredObject& child : object.children) LoadObject(child, children->Add());
  node->AddField("Class", Str(object.type));
  AddLines(object.properties, node);
}

namespace {

// Opens the analysis database of an alias on a connection of its own.
void OpenAlias(TDatabase& database, const TAliasFile& aliases, const QString& alias) {
  database.SetAliasFile(aliases);
  database.SetAliasName(alias);
  database.Open();
}

// The causes of a failed write, by SQLite's primary result code.
struct TWriteFailure {
  int code;
  const char* cause;
};
const TWriteFailure kWriteFailures[] = {
    {13, "the disk is full"},
    {10, "the database file could not be written; the disk may be full"},
    {5, "another program holds the analysis database locked"},
    {6, "another program holds the analysis database locked"},
    {8, "the analysis database is read-only"},
    {14, "the analysis database cannot be opened"},
    {11, "the analysis database is damaged"},
    {26, "the analysis database is damaged"},
};

}  // namespace

std::string SaveFailureText(const std::string& experiment, const std::exception& error) {
  std::string cause = error.what();
  if (dynamic_cast<const EStoredAnalysisChanged*>(&error) != nullptr) {
    cause = "another program changed the analysis while it was being saved";
  } else if (const auto* engine = dynamic_cast<const EDBEngineError*>(&error)) {
    const int primary = engine->NativeCode() & 0xff;
    for (const TWriteFailure& failure : kWriteFailures)
      if (engine->NativeCode() != 0 && failure.code == primary) {
        cause = std::string(failure.cause) + " (" + error.what() + ")";
        break;
      }
    if (engine->ErrorCode() == ecDatabaseLocked && engine->NativeCode() == 0)
      cause = std::string(kWriteFailures[2].cause) + " (" + error.what() + ")";
  }
  return "The experiment \"" + experiment + "\" was not saved: " + cause + ".";
}

TSavedAnalysis TExperimDBModule::SaveAnalysis(const TAnalysisTarget& target, const TDBInfoNode& experiment,
                                              const QDate& date) {
  TDatabase database;
  OpenAlias(database, ExperimDatabase.AliasFile(), target.alias);
  TSavedAnalysis saved;
  {
    TStoredAnalysisWriter writer(database);
    saved.analysisId = target.analysisId == 0
                           ? writer.Write(experiment, date)
                           : writer.Replace(target.analysisId, experiment, date, target.expected);
  }
  saved.fingerprint = StoredAnalysisFingerprint(database, saved.analysisId);
  database.Close();
  return saved;
}

std::uint64_t TExperimDBModule::AnalysisFingerprint(const QString& alias, qlonglong analysisId) {
  TDatabase database;
  OpenAlias(database, ExperimDatabase.AliasFile(), alias);
  const std::uint64_t fingerprint = StoredAnalysisFingerprint(database, analysisId);
  database.Close();
  return fingerprint;
}

namespace {
TExperimDBModule* g_experim_module = nullptr;
}  // namespace

TExperimDBModule* ExperimDBModule() { return g_experim_module; }
void SetExperimDBModule(TExperimDBModule* module) { g_experim_module = module; }

}  // namespace nv
