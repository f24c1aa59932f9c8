#include "corvina/storedanalysisload.h"

#include <memory>
#include <string>

#include "analysisdb/storedanalysisreader.h"
#include "analysisdb/storedanalysiswriter.h"
#include "analysisdb/storedcurves.h"
#include "engine/experim.h"
#include "engine/experimentsession.h"
#include "engine/measureddataset.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "measurementdb/datasetreader.h"
#include "platform/dberror.h"
#include "syslib/curvememo.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

constexpr const char* kRunLogClass = "RunLog";

// The parts of a simulated source whose type "Measured" names observations.
bool MeasuredPart(const TStoredModel& part) {
  return (part.modelClass == "Scatter" || part.modelClass == "Reference" ||
          part.modelClass == "Background") &&
         part.type == "Measured";
}

std::string* Property(TStoredModel& model, const std::string& name) {
  for (TStoredProperty& p : model.properties)
    if (p.name == name) return &p.value;
  return nullptr;
}

// A measured part's curves come from the observations it names: the stored
// copies of the analysis tables are replaced.
void TakeObservations(TStoredModel& part, TDatabase& measurements) {
  for (const auto& [idKey, dataKey] : {std::pair{"MainID", "MainData"}, std::pair{"AddID", "AddData"}}) {
    const std::string* id = Property(part, idKey);
    if (id == nullptr || id->empty() || *id == "0") continue;
    int key = 0;
    if (!TryStrToInt(*id, key)) throw EMeasuredDataError("Observation with ID = " + *id + " is not found.");
    const std::string curve = CurveMemoText(ReadObservation(measurements, key).counts);
    if (std::string* data = Property(part, dataKey))
      *data = curve;
    else
      part.properties.push_back({dataKey, curve});
  }
}

// Stored results are worth showing when the experiment was stored up to date,
// or when every data set that has a model is up to date.
bool StoredResultsShown(TExperiment& e) {
  if (!e.Modified) return true;
  if (e.Models.Count() == 0) return false;
  for (TFluorDataSet* set : e.DataSets)
    if (set->Model != nullptr && set->Modified) return false;
  return true;
}

QStringList CriterionValueLines(TExperiment& e) {
  TBaseCriterion* criterion = e.Criterion;
  const bool fluorescence = e.AnalysisType <= 1;
  QStringList lines;
  const auto add = [&lines](const std::string& line) { lines << QString::fromStdString(line); };
  add(criterion->GetType() + " criterion " + (fluorescence ? "value:" : "values:"));
  add((fluorescence ? "" : "Total: ") + FormatNumberShort(criterion->TotalValue));
  if (fluorescence) return lines;
  add("Parallel " + FormatNumberShort(criterion->ParallelValue));
  add("Perpendicular " + FormatNumberShort(criterion->PerpendicularValue));
  return lines;
}

// The alias an unknown-alias error names: its "Alias: " context line, else the
// measurements connection's alias (the analysis alias was checked when the
// tables opened).
QString FailedAlias(const EDBEngineError& error, const TExperimDBModule& module) {
  for (const QString& line : error.Context())
    if (line.startsWith(QStringLiteral("Alias: "))) return line.mid(7);
  return module.MeasurementsDatabase.AliasName();
}

void ShowLoadError(const std::string& text) { Host().MessageBox(text, "", mkError, true); }

}  // namespace

void AddRunLogObject(TStoredAnalysis& analysis, const QStringList& lines) {
  if (lines.isEmpty()) return;
  TStoredObject& log = analysis.experiment.children.emplace_back();
  log.type = kRunLogClass;
  for (int i = 0; i < lines.size(); ++i)
    log.properties.push_back({"Line " + std::to_string(i + 1), lines[i].toStdString()});
}

QStringList RunLogObjectLines(const TStoredAnalysis& analysis) {
  QStringList lines;
  for (const TStoredObject& object : analysis.experiment.children) {
    if (object.type != kRunLogClass) continue;
    for (const TStoredProperty& p : object.properties) lines << QString::fromStdString(p.value);
  }
  return lines;
}

void CompleteStoredAnalysis(TStoredAnalysis& a, TDatabase& measurements) {
  const bool anisotropy = a.Anisotropy();
  // The measurements database is reached only for an analysis with data sets.
  if (!a.dataSets.empty() && !measurements.Connected()) measurements.Open();
  try {
    for (TStoredDataSet& ds : a.dataSets) {
      const TMeasuredDataSet measured = ReadMeasuredDataSet(measurements, ds.dataSetId);
      TakeMeasurements(ds, measured);
      if (!ds.measured) {
        // A simulated data set is known to the measurements only by the row
        // whose layout it takes.
        ds.dataSetId = 0;
        for (TStoredModel& part : ds.sourceModels)
          if (MeasuredPart(part)) TakeObservations(part, measurements);
      }
      CompleteStoredCurves(ds, anisotropy, measured.sampleGFactor.value_or(1.0));
    }
  } catch (const EMeasuredDataError& error) {
    throw EStoredAnalysisError(a.name, a.id, error.what());
  }
}

TStoredAnalysis ReadStoredExperiment(TExperimDBModule& module, qlonglong analysisId,
                                     const std::function<void(int)>& progress, std::uint64_t& fingerprint) {
  const auto tell = [&progress](int position) {
    if (progress) progress(position);
  };
  // The digest is taken before the rows are read: another program that writes
  // while they are read, or later, leaves rows that differ from it, and a
  // later save asks before replacing them.
  fingerprint = StoredAnalysisFingerprint(module.ExperimDatabase, analysisId);
  TStoredAnalysis analysis = ReadStoredAnalysis(module.ExperimDatabase, analysisId);
  tell(25);
  module.SelectMeasurementsAlias(analysis.measurementsAlias);
  CompleteStoredAnalysis(analysis, module.MeasurementsDatabase);
  tell(50);
  tell(75);
  tell(100);
  return analysis;
}

void TStoredAnalysisLoader::SetStatus(const QString& text) {
  host_.ShowLoadStatus(text, false);
  Host().ProcessMessages();
}

bool TStoredAnalysisLoader::Load(const TAnalysisToOpen& what) {
  TExperimDBModule* module = ExperimDBModule();
  if (module == nullptr) return false;
  host_.CloseEditorsForLoad();

  // Whatever way the load ends: the module's tables and both connections are
  // closed, the window takes input again and the status strip goes away.
  bool viewsStale = false;
  QString analysisName;
  struct TCleanup {
    TStoredAnalysisHost& host;
    TExperimDBModule& module;
    bool& viewsStale;
    ~TCleanup() {
      module.CloseTables();
      // A failed experiment load leaves a new experiment: show that one.
      if (viewsStale) host.RefreshViewsAfterLoad();
      host.HideLoadStatus();
      host.HoldInput(false);
    }
  } cleanup{host_, *module, viewsStale};
  // The window's views describe the experiment being replaced until they are
  // rebuilt: while the load lets events through, they take no input.
  host_.HoldInput(true);

  try {
    host_.ShowLoadStatus(QStringLiteral(" Loading experiment from Data Base: "), true);
    Host().ProcessMessages();
    // A failed open has told the user already.
    if (!module->OpenTables(what.alias)) return false;
    const QString alias = module->ExperimDatabase.AliasName();
    std::uint64_t fingerprint = 0;
    TStoredAnalysis stored = ReadStoredExperiment(
        *module, what.analysisId, [this](int position) { host_.ShowLoadProgress(position); }, fingerprint);
    module->CloseTables();
    analysisName = QString::fromStdString(stored.name);
    const QStringList log = RunLogObjectLines(stored);

    SetStatus(QStringLiteral("Configuring experiment..."));
    viewsStale = true;
    if (session_.Open(std::move(stored)) != TSessionRefusal::None) return false;
    TExperiment& experiment = session_.Experiment();
    SetStatus(QStringLiteral("Updating experiment view..."));
    host_.SetCaption(QString::fromStdString(experiment.Name));
    host_.RefreshViewsAfterLoad();
    viewsStale = false;
    if (experiment.CIAnalysis) host_.ShowLoadedCIAnalysis();
    if (!log.isEmpty())
      host_.ShowRunLog(log);
    else if (experiment.Criterion != nullptr && StoredResultsShown(experiment))
      host_.ShowRunLog(CriterionValueLines(experiment));
    // The experiment now holds what the analysis database holds.
    session_.MarkStored({alias.toStdString(), what.analysisId, fingerprint});
    return true;
  } catch (const EStoredAnalysisError& error) {
    // The reader's message names the analysis and what is damaged.
    ShowLoadError(error.what());
  } catch (const EDBEngineError& error) {
    switch (error.ErrorCode()) {
      case ecTablesMissing:
        ShowLoadError(GetLibErrorText(142));
        break;
      case ecUnknownAlias:
        ShowLoadError(FormatErrorText(GetLibErrorText(143), FailedAlias(error, *module).toStdString()));
        break;
      default:
        ShowLoadError(error.what());
        break;
    }
  } catch (const EAbort&) {
    // Abandoned on purpose: nothing to tell.
  } catch (const std::exception& error) {
    // The experiment refused what was read: the message names the analysis.
    ShowLoadError(analysisName.isEmpty() ? std::string(error.what())
                                         : "The analysis \"" + analysisName.toStdString() +
                                               "\" cannot be opened.\n" + error.what());
  }
  return false;
}

}  // namespace nv
