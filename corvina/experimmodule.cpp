#include "corvina/experimmodule.h"

#include <QMetaType>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "framework/autocorrelation.h"
#include "framework/dbinfonode.h"
#include "measurementdb/curvememo.h"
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

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("Error while loading from analysis database.\n" + what);
}

std::string Str(const QString& text) { return text.toStdString(); }

QVariant Value(const TDataSet& set, const char* field) {
  return set.FieldByName(QString::fromLatin1(field))->Value();
}

// A column as node text: numbers with ".", texts as stored, null as empty.
std::string Text(const TDataSet& set, const char* field) {
  const QVariant v = Value(set, field);
  if (v.isNull()) return std::string();
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return FloatToStrWithPoint(v.toDouble());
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
std::string Flag(const TDataSet& set, const char* field) {
  return Value(set, field).toInt() != 0 ? "1" : "0";
}
std::string Modified(const TDataSet& set, const char* field) {
  return Value(set, field).toInt() != 0 ? "True" : "False";
}

int Whole(const TDataSet& set, const char* field) { return Value(set, field).toInt(); }

// n numbers of a stored curve text with "." (old texts hold ","); missing ones
// are 0.
std::vector<double> CurveValues(const std::string& memo, int n) {
  std::vector<double> values = ReadCurveMemo(memo);
  values.resize(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  return values;
}

std::string CurveText(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) text += FloatToStrWithPoint(v) + " ";
  return text;
}

void AddLines(TDataSet& set, TDBInfoNode* node) {
  for (set.First(); !set.Eof(); set.Next()) node->AddField(Text(set, "Name"), Text(set, "Value"));
}

}  // namespace

TExperimDBModule::TExperimDBModule() {
  ExperimDatabase.SetDatabaseName(QStringLiteral("ExperimPrivateAlias"));
  MeasurementsDatabase.SetDatabaseName(QStringLiteral("MeasurePrivateAlias"));
  DataTypeNames = {QStringLiteral("Total"), QStringLiteral("Par"), QStringLiteral("Perp"),
                   QStringLiteral("Anisotropy")};

  const struct {
    TTable* table;
    const char* name;
    TTable* master;
    const char* masterField;
    const char* detailField;
  } tables[] = {
      {&tbExperims, "Analysis", nullptr, nullptr, nullptr},
      {&tbExpObjects, "ExpObjects", &tbExperims, "AnalysisID", "AnalysisID"},
      {&tbExpObjProps, "ExpObjProps", &tbExpObjects, "ObjectID", "ObjectID"},
      {&tbExpDSMod, "ExpDSMod", &tbExperims, "AnalysisID", "AnalysisID"},
      {&tbLinks, "Links", &tbExpDSMod, "ID", "ExpDSModID"},
      {&tbCriterion, "Criterion", &tbExpDSMod, "ID", "ExpDSModID"},
      {&tbCriteriaProps, "CriteriaProps", &tbCriterion, "CriteriaID", "CriteriaID"},
      {&tbGroups, "Groups", &tbExperims, "AnalysisID", "AnalysisID"},
      {&tbModels, "Models", nullptr, nullptr, nullptr},
      {&tbModParams, "ModParams", &tbModels, "ModelID", "ModelID"},
      {&tbOwnModPars, "OwnModPars", &tbModels, "ModelID", "ModelID"},
      {&tbConstraints, "Constraints", &tbModels, "ModelID", "ModelID"},
      {&tbConstraintProps, "ConstraintProps", &tbConstraints, "ConstraintID", "ConstraintID"},
      {&tbTemplates, "Templates", nullptr, nullptr, nullptr},
  };
  for (const auto& t : tables) {
    t.table->SetDatabase(&ExperimDatabase);
    t.table->SetTableName(QString::fromLatin1(t.name));
    if (t.master != nullptr)
      t.table->SetMasterSource(t.master, QString::fromLatin1(t.masterField),
                               QString::fromLatin1(t.detailField));
  }
  // DISTINCT gives no order; the data sets' ModelIndex counts in key order.
  ModelsQuery.SetDatabase(&ExperimDatabase);
  ModelsQuery.SetSQL(
      QStringLiteral("SELECT DISTINCT Models.ModelID, Models.Name, Models.Type FROM Models "
                     "INNER JOIN ExpDSMod ON (Models.ModelID = ExpDSMod.ModelID) "
                     "WHERE Class = 'Estimation Model' AND AnalysisID = :Par ORDER BY Models.ModelID"));
  for (TQuery* q : {&DSQuery, &EPQuery, &ObservationsQuery}) q->SetDatabase(&MeasurementsDatabase);
  EPQuery.SetSQL(QStringLiteral("SELECT * FROM ExtParameters WHERE DataSetID = :DataSetID ORDER BY 1"));
}

TExperimDBModule::~TExperimDBModule() { CloseTables(); }

std::vector<TTable*> TExperimDBModule::Tables() {
  return {&tbExperims,   &tbExpObjects, &tbExpObjProps,  &tbGroups,          &tbModels,
          &tbOwnModPars, &tbModParams,  &tbConstraints,  &tbConstraintProps, &tbExpDSMod,
          &tbLinks,      &tbCriterion,  &tbCriteriaProps};
}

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
    for (TTable* table : Tables())
      if (!table->Active()) table->Open();
    ModelsQuery.Prepare();
  } catch (const EDatabaseError& error) {
    Host().MessageBox(error.what(), "Open Database Error", mkWarning, true);
    return false;
  }
  return true;
}

void TExperimDBModule::CloseTables() {
  MeasurementsDatabase.CloseDataSets();
  ExperimDatabase.CloseDataSets();
  for (TQuery* q : {&ModelsQuery, &DSQuery, &EPQuery, &ObservationsQuery}) {
    q->Close();
    if (q->Prepared()) q->Unprepare();
  }
  tbCriteriaProps.SetFiltered(false);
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
  analysis_id_ = analysisId;
  objects_seen_.clear();
  models_seen_.clear();
  const auto progress = [this](int position) {
    if (ProgressBar) ProgressBar(position);
  };
  const std::string id = IntToStr(analysisId);
  // 1. The analysis row; the detail tables follow it.
  if (!tbExperims.Active()) tbExperims.Open();
  if (!tbExperims.Locate(QStringLiteral("AnalysisID"), analysisId))
    Fail("Analysis with ID = " + id + " is not found.");
  root->AddField("HlyAlias", Text(tbExperims, "CDBAlias"));
  root->AddField("Name", Text(tbExperims, "Name"));

  // 2. The experiment object: the first object row of the analysis.
  for (TTable* t : {&tbExpObjects, &tbExpObjProps})
    if (!t->Active()) t->Open();
  tbExpObjects.First();
  if (tbExpObjects.IsEmpty()) Fail("The experiment of the analysis with ID = " + id + " is not found.");
  LoadExpObject(root);
  tbExpObjProps.Close();
  tbExpObjects.Close();
  progress(25);

  // 3. The estimation models the data sets name, and the groups in table order.
  ModelsQuery.Close();
  ModelsQuery.SetParamValue(QStringLiteral("Par"), analysisId);
  ModelsQuery.Open();
  group_ids_.clear();
  for (TTable* t : {&tbGroups, &tbExpDSMod, &tbLinks, &tbCriterion, &tbCriteriaProps, &tbModels, &tbModParams,
                    &tbOwnModPars, &tbConstraints, &tbConstraintProps})
    if (!t->Active()) t->Open();
  for (tbGroups.First(); !tbGroups.Eof(); tbGroups.Next()) group_ids_.push_back(Value(tbGroups, "GroupID"));

  // 4. The measurements database of the analysis, and its per-data-set queries.
  const QString alias = MeasurementsAlias(QString::fromStdString(root->Values("HlyAlias")));
  if (MeasurementsDatabase.AliasName() != alias) MeasurementsDatabase.SetAliasName(alias);
  DSQuery.Close();
  DSQuery.SetSQL(QStringLiteral("SELECT * FROM DataSets WHERE DataSetID = :Par"));
  DSQuery.Prepare();
  EPQuery.Prepare();

  TDBInfoNode* sets = root->Add();
  TDBInfoNode* models = root->Add();
  TDBInfoNode* groups = root->Add();
  TDBInfoNode* results = root->Add();

  // 5. The criterion-results children from the first data set's criteria, one
  // empty sub-node per data set each.
  tbExpDSMod.First();
  const int dataSets = tbExpDSMod.RecordCount();
  for (tbCriterion.First(); !tbCriterion.Eof(); tbCriterion.Next()) {
    TDBInfoNode* child = results->Add();
    child->AddField("Type", Text(tbCriterion, "Name"));
    child->AddField("DataType", Text(tbCriterion, "Type"));
    for (int k = 0; k < dataSets; ++k) child->Add();
  }

  // 6. The data sets.
  const bool anisotropy = root->Values("AnalysisType") == "Anisotropy";
  int k = 0;
  for (tbExpDSMod.First(); !tbExpDSMod.Eof(); tbExpDSMod.Next()) LoadDataSet(sets, results, k++, anisotropy);
  progress(50);

  // 7. The models.
  for (ModelsQuery.First(); !ModelsQuery.Eof(); ModelsQuery.Next()) {
    const QVariant modelId = Value(ModelsQuery, "ModelID");
    if (!tbModels.Locate(QStringLiteral("ModelID"), modelId))
      Fail("Model with ID = " + Str(modelId.toString()) + " is not found.");
    LoadModel(models->Add());
  }
  ModelsQuery.Close();
  progress(75);

  // 8. The groups.
  for (tbGroups.First(); !tbGroups.Eof(); tbGroups.Next()) {
    TDBInfoNode* g = groups->Add();
    g->AddField("Name", Text(tbGroups, "Name"));
    g->AddField("Value", Text(tbGroups, "Value"));
    g->AddField("Fixed", Flag(tbGroups, "Fixed"));
    g->AddField("LeftMargin", Text(tbGroups, "Minimum"));
    g->AddField("RightMargin", Text(tbGroups, "Maximum"));
    g->AddField("LeftDeviation", Text(tbGroups, "CILeft"));
    g->AddField("RightDeviation", Text(tbGroups, "CIRight"));
    g->AddField("NeedsCIAnalysis", Flag(tbGroups, "CIAnalysis"));
    g->AddField("GlobalIndex", Text(tbGroups, "GlobalIndex"));
    g->AddField("Modified", Modified(tbGroups, "Modified"));
  }
  progress(100);
}

void TExperimDBModule::LoadDataSet(TDBInfoNode* sets, TDBInfoNode* results, int k, bool anisotropy) {
  TDBInfoNode* ds = sets->Add();
  const QVariant dataSetId = Value(tbExpDSMod, "DataSetID");
  const std::string idText = Str(dataSetId.toString());
  const std::string name = Text(tbExpDSMod, "DSName");

  // Channel ranges index every curve below: an inverted one is refused first.
  const int start = Whole(tbExpDSMod, "StartAnalysisAt");
  const int end = Whole(tbExpDSMod, "EndAnalysisAt");
  const int criterionStart = Whole(tbExpDSMod, "StartCriterionAt");
  if (end < start || criterionStart < start || criterionStart > end)
    Fail("Data set \"" + name + "\" (ID = " + idText + ") has the analysis range " + IntToStr(start) + ".." +
         IntToStr(end) + " and the criterion start " + IntToStr(criterionStart) + ".");

  DSQuery.Close();
  DSQuery.SetParamValue(QStringLiteral("Par"), dataSetId);
  DSQuery.Open();
  if (DSQuery.IsEmpty()) Fail("Data set with ID = " + idText + " is not found.");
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

  const bool polarized = Value(DSQuery, "IsPolarization").toInt() != 0;
  const bool convolution = Value(DSQuery, "IsConvolution").toInt() != 0;
  const bool background = Value(DSQuery, "IsBackground").toInt() != 0;
  ds->AddField("Name", name);
  ds->AddField("IsMultiexcitation", Flag(DSQuery, "IsMultiExcitation"));
  ds->AddField("Polarization", polarized ? "1" : "0");
  ds->AddField("Convolution", convolution ? "1" : "0");
  ds->AddField("Background", background ? "1" : "0");
  ObservationsQuery.First();
  ds->AddField("TotalNumberOfChannels",
               ObservationsQuery.IsEmpty() ? "0" : Text(ObservationsQuery, "NumChannels"));
  ds->AddField("TimeStep", Text(DSQuery, "TimeStep"));
  ds->AddField("IsReference", Flag(DSQuery, "IsReference"));
  // A data set that is no reference measurement may keep no lifetime (Halyard's
  // imports leave it empty): it loads as 0.
  const std::string lifetime = Text(DSQuery, "RefLifeTime");
  ds->AddField("ReferenceLifeTime", lifetime.empty() ? "0" : lifetime);
  const struct {
    const char* key;
    const char* column;
  } corrections[] = {{"SampleGFactor", "GFactorSam"},
                     {"ScatterGFactor", "GFactorScat"},
                     {"BMainFactor", "ParBMFactor"},
                     {"BAddFactor", "PerpBMFactor"},
                     {"MainShift", "ParShift"},
                     {"AddShift", "PerpShift"},
                     {"MainDarkNoise", "ParDarkNoise"},
                     {"AddDarkNoise", "PerpDarkNoise"},
                     {"MainTUBackground", "ParTUBackground"},
                     {"AddTUBackground", "PerpTUBackground"},
                     {"MainIRFContribution", "ParIrfContrib"},
                     {"AddIRFContribution", "PerpIrfContrib"}};
  for (const auto& c : corrections) ds->AddField(c.key, Text(tbExpDSMod, c.column));

  TDBInfoNode* source = ds->Add();
  TDBInfoNode* external = ds->Add();
  const bool measured = Text(tbExpDSMod, "DataSetType") == "Experimental";
  const auto runs = [&](const TObservationFilter& f) {
    return (!f.needsPolarization || polarized) && (!f.needsConvolution || convolution) &&
           (!f.needsBackground || background);
  };
  ObservationsQuery.SetFiltered(true);
  if (measured) {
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
    for (tbLinks.First(); !tbLinks.Eof(); tbLinks.Next()) {
      const QVariant modelId = Value(tbLinks, "ModelID");
      if (!tbModels.Locate(QStringLiteral("ModelID"), modelId))
        Fail("Model with ID = " + Str(modelId.toString()) + " of data set \"" + name + "\" is not found.");
      const std::string modelClass = Text(tbModels, "Class");
      const auto at = std::find(std::begin(kSourceParts), std::end(kSourceParts), modelClass);
      if (at == std::end(kSourceParts))
        Fail("The model with ID = " + Str(modelId.toString()) + " of data set \"" + name +
             "\" has the class \"" + modelClass + "\", which is no part of a simulated data source.");
      TDBInfoNode* part = source->SubNode(static_cast<int>(at - std::begin(kSourceParts)));
      part->Clear();
      LoadModel(part);
    }
  }
  for (EPQuery.First(); !EPQuery.Eof(); EPQuery.Next())
    external->AddField(Text(EPQuery, "Name"), Text(EPQuery, "Value"));
  EPQuery.Close();
  ObservationsQuery.Close();

  ds->AddField("Binning", Text(tbExpDSMod, "Binning"));
  ds->AddField("StartChannelForAnalysis", IntToStr(start));
  ds->AddField("EndChannelForAnalysis", IntToStr(end));
  ds->AddField("ConvolutionStartChannel", Text(tbExpDSMod, "StartConvolutionAt"));
  ds->AddField("CriterionStartChannel", IntToStr(criterionStart));
  ds->AddField("CompoundShift", Text(tbExpDSMod, "CompoundShift"));

  // Curves: stored theory and residuals, computed correlations (and, for
  // anisotropy, total and anisotropy curves), as the fit made them.
  const int n = end - start + 1;
  const auto memo = [&](const char* column) { return CurveValues(Text(tbExpDSMod, column), n); };
  const auto correlation = [&](const std::vector<double>& r, bool unitLagZero) {
    return ResidualAutocorrelation(CurveText(r), start, criterionStart, end, unitLagZero);
  };
  if (anisotropy) {
    const std::vector<double> p = memo("ParTheorData"), q = memo("PerpTheorData");
    const std::vector<double> rp = memo("ParResiduals"), rq = memo("PerpResiduals");
    const std::vector<double> rt = memo("TotalResiduals"), ra = memo("AnisResiduals");
    const double g = Value(DSQuery, "GFactorSam").toDouble();
    std::string total, anis;
    for (int i = 0; i < n; ++i) {
      const double t = 2.0 * g * q[i] + p[i];
      total += FloatToStrWithPoint(t) + " ";
      anis += t != 0.0 ? FloatToStrWithPoint((p[i] - g * q[i]) / t) + " " : std::string("0 ");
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
    const std::vector<double> r = memo("ParResiduals");
    ds->AddField("ThTotal", CurveText(memo("ParTheorData")));
    ds->AddField("RTotal", CurveText(r));
    ds->AddField("CTotal", correlation(r, false));
  }
  DSQuery.Close();

  // The model's position among the analysis's estimation models.
  const QVariant modelId = Value(tbExpDSMod, "ModelID");
  if (modelId.isNull()) {
    ds->AddField("ModelIndex", "");
  } else {
    if (!ModelsQuery.Locate(QStringLiteral("ModelID"), modelId))
      Fail("Model with ID = " + Str(modelId.toString()) + " of data set \"" + name +
           "\" is not an estimation model of the analysis.");
    ds->AddField("ModelIndex", IntToStr(ModelsQuery.RecNo() - 1));
  }
  LoadCriteriaProps(results, k);
}

void TExperimDBModule::LoadObservationFiles(std::vector<std::string>& lines, const QString& filter) {
  lines.clear();
  ObservationsQuery.SetFilter(filter);
  for (ObservationsQuery.First(); !ObservationsQuery.Eof(); ObservationsQuery.Next())
    lines.push_back(Text(ObservationsQuery, "ObservationID") + "=" +
                    CurveMemoWithPoint(Text(ObservationsQuery, "File")));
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

void TExperimDBModule::LoadCriteriaProps(TDBInfoNode* results, int k) {
  tbCriteriaProps.SetFilter(QString());
  tbCriteriaProps.SetFiltered(true);
  int i = 0;
  // Rows beyond the first data set's criteria have no node to go to.
  for (tbCriterion.First(); !tbCriterion.Eof() && i < results->GetSubNodesCount(); tbCriterion.Next(), ++i) {
    TDBInfoNode* target = results->SubNode(i)->SubNode(k);
    const bool text = Text(tbCriterion, "Type") == "Text";
    for (const QString& d : DataTypeNames) {
      TDBInfoNode* component = target->Add();
      tbCriteriaProps.SetFilter(QStringLiteral("Type = '") + d + QStringLiteral("'"));
      for (tbCriteriaProps.First(); !tbCriteriaProps.Eof(); tbCriteriaProps.Next()) {
        if (text)
          component->AddField(Text(tbCriteriaProps, "Name"), Text(tbCriteriaProps, "Value"));
        else
          component->Fields.push_back(Text(tbCriteriaProps, "Extension"));
      }
    }
  }
  tbCriteriaProps.SetFiltered(false);
}

void TExperimDBModule::LoadExpObject(TDBInfoNode* node) {
  const QVariant id = Value(tbExpObjects, "ObjectID");
  if (!objects_seen_.insert(id.toLongLong()).second)
    Fail("The object with ID = " + Str(id.toString()) + " links to itself.");
  TDBInfoNode* children = node->Add();
  TQuery linked;
  linked.SetDatabase(&ExperimDatabase);
  linked.SetSQL(QStringLiteral("SELECT ObjectID FROM ExpObjects WHERE Link = :Id ORDER BY ObjectID"));
  linked.SetParamValue(QStringLiteral("Id"), id);
  linked.Open();
  for (linked.First(); !linked.Eof(); linked.Next()) {
    const QVariant child = Value(linked, "ObjectID");
    if (!tbExpObjects.Locate(QStringLiteral("ObjectID"), child))
      Fail("The object with ID = " + Str(child.toString()) + " is not found.");
    LoadExpObject(children->Add());
  }
  linked.Close();
  tbExpObjects.Locate(QStringLiteral("ObjectID"), id);
  node->AddField("Class", Text(tbExpObjects, "Type"));
  AddLines(tbExpObjProps, node);
}

std::string TExperimDBModule::ObservationText(const QVariant& id) {
  TQuery q;
  q.SetDatabase(&MeasurementsDatabase);
  q.SetSQL(QStringLiteral(
      "SELECT ObservationID, Observations.\"File\" FROM Observations WHERE ObservationID = :Id"));
  q.SetParamValue(QStringLiteral("Id"), id);
  q.Open();
  if (q.IsEmpty()) Fail("Observation with ID = " + Str(id.toString()) + " is not found.");
  return CurveMemoWithPoint(Text(q, "File"));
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

void TExperimDBModule::LoadModel(TDBInfoNode* node) {
  const QVariant id = Value(tbModels, "ModelID");
  if (!models_seen_.insert(id.toLongLong()).second)
    Fail("The model with ID = " + Str(id.toString()) + " links to itself.");
  TDBInfoNode* subModels = node->Add();
  {
    TQuery linked;
    linked.SetDatabase(&ExperimDatabase);
    linked.SetSQL(QStringLiteral("SELECT ModelID FROM Models WHERE Link = :Id ORDER BY ModelID"));
    linked.SetParamValue(QStringLiteral("Id"), id);
    linked.Open();
    for (linked.First(); !linked.Eof(); linked.Next()) {
      const QVariant child = Value(linked, "ModelID");
      if (!tbModels.Locate(QStringLiteral("ModelID"), child))
        Fail("Model with ID = " + Str(child.toString()) + " is not found.");
      LoadModel(subModels->Add());
    }
  }
  tbModels.Locate(QStringLiteral("ModelID"), id);
  node->AddField("Name", Text(tbModels, "Name"));
  node->AddField("Type", Text(tbModels, "Type"));
  AddLines(tbOwnModPars, node);
  const QString modelClass = QString::fromStdString(Text(tbModels, "Class"));
  LoadMeasuredData(node, modelClass);
  if (!modelClass.contains(QLatin1String("Model")) && !modelClass.contains(QLatin1String("Submodel"))) return;

  TDBInfoNode* parameters = node->Add();
  for (tbModParams.First(); !tbModParams.Eof(); tbModParams.Next()) {
    TDBInfoNode* p = parameters->Add();
    p->AddField("Name", Text(tbModParams, "Name"));
    p->AddField("AnalysisType", Text(tbModParams, "Type"));
    p->AddField("Value", Text(tbModParams, "Value"));
    p->AddField("Fixed", Flag(tbModParams, "Fixed"));
    p->AddField("LeftMargin", Text(tbModParams, "Minimum"));
    p->AddField("RightMargin", Text(tbModParams, "Maximum"));
    p->AddField("LeftDeviation", Text(tbModParams, "CILeft"));
    p->AddField("RightDeviation", Text(tbModParams, "CIRight"));
    p->AddField("NeedsCIAnalysis", Flag(tbModParams, "CIAnalysis"));
    p->AddField("GlobalIndex", Text(tbModParams, "GlobalIndex"));
    const QVariant group = Value(tbModParams, "GroupID");
    std::string groupIndex;
    if (!group.isNull()) {
      const auto at = std::find_if(group_ids_.begin(), group_ids_.end(),
                                   [&](const QVariant& g) { return g.toLongLong() == group.toLongLong(); });
      if (at == group_ids_.end())
        Fail("Group with ID = " + Str(group.toString()) + " of the model with ID = " + Str(id.toString()) +
             " is not found.");
      groupIndex = IntToStr(static_cast<long long>(at - group_ids_.begin()));
    }
    p->AddField("GroupIndex", groupIndex);
    p->AddField("Modified", Modified(tbModParams, "Modified"));
  }
  TDBInfoNode* constraints = node->Add();
  for (tbConstraints.First(); !tbConstraints.Eof(); tbConstraints.Next()) {
    TDBInfoNode* c = constraints->Add();
    c->AddField("Name", Text(tbConstraints, "Name"));
    c->AddField("Type", Text(tbConstraints, "Type"));
    c->AddField("AnalysisType", Text(tbConstraints, "AnalysisType"));
    AddLines(tbConstraintProps, c->Add());
  }
}

namespace {
TExperimDBModule* g_experim_module = nullptr;
}  // namespace

TExperimDBModule* ExperimDBModule() { return g_experim_module; }
void SetExperimDBModule(TExperimDBModule* module) { g_experim_module = module; }

}  // namespace nv
