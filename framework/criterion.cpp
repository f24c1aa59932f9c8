/*
 * Computes the objective value of a fit as a mean over the data sets and runs the fit around it.
 * Calculate is the centre: it has the models compute their curves in parallel, then adds up the
 * data-set values one after another in the calling thread. State decides how much is done: while a
 * fit is preparing or running only curves and values, otherwise also residuals, autocorrelations,
 * value texts and Update. Analyze moves State through its phases and brackets the method's run
 * with the models' BeforeAnalysis and AfterAnalysis. The method keeps pointers to this criterion,
 * the models and the fitted parameters, so SetMethod and SetModels must keep these in step.
 */
#include "framework/criterion.h"

#include <algorithm>
#include <stdexcept>

#include "framework/dataset.h"
#include "framework/autocorrelation.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/method.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "syslib/workers.h"

namespace nv {

namespace {

// A value as stored: cut to the precision shown (FormatNumberShort), '.' decimals.
std::string StoredValue(double x) {
  double shown = x;
  // The displayed text is read back, so the stored number is the one the user saw. If the text
  // does not parse, x is stored uncut.
  if (!TryStrToFloat(FormatNumberShort(x), shown)) shown = x;
  return FloatToStrWithPoint(shown);
}

// csFinishing is left out on purpose: the calculation that ends Analyze must be a full one.
bool IsFitState(std::uint8_t state) {
  return state == TBaseCriterion::csPreparing || state == TBaseCriterion::csRunning;
}

// Autocorrelation of one residual curve of the analysis range from point off on;
// the whole target is zeroed first.
void CorrelateRange(const double* residuals, double* correlation, int points, int off, bool unitLagZero) {
  // With points = 100 and off = 10, the 90 residuals from index 10 on are correlated into
  // correlation[10..99] and the first ten entries stay 0. Zeroing comes before the check of
  // residuals and off, so no values of an earlier calculation survive when there is nothing to
  // correlate.
  if (correlation == nullptr || points <= 0) return;
  std::fill(correlation, correlation + points, 0.0);
  if (residuals == nullptr || off < 0 || off >= points) return;
  ResidualAutocorrelation(residuals + off, points - off, correlation + off, unitLagZero);
}

}  // namespace

TBaseCriterion::TBaseCriterion(TMethodsLoader* methodsLoader) : MethodsLoader(methodsLoader) {
  // The method receives this criterion while only the base part exists, so a virtual call made
  // from SetCriterion here would not reach the derived class.
  SetMethod("Dampen");
  Modified = false;
}

TBaseCriterion::~TBaseCriterion() {
  ClearValueLines();
  if (Method != nullptr) FreeMethod();
}

void TBaseCriterion::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "Criterion";
}

std::string TBaseCriterion::GetCaption() { return "Target criterion: " + GetType(); }

bool TBaseCriterion::ReadyForAnalysis(std::string& reason) {
  if (Method == nullptr) {
    reason = "The target criterion \"" + GetType() + "\" has no optimisation method";
    return false;
  }
  return TBaseObject::ReadyForAnalysis(reason);
}

void TBaseCriterion::SaveToDataBase(TDBInfoNode* node) {
  TBaseObject::SaveToDataBase(node);
  const std::string type = GetType();
  node->AddField("Class", "Criterion");
  node->AddField("CIProbability", FloatToStrWithPoint(CIProbability));
  node->AddField(type, StoredValue(TotalValue));
  node->AddField(type + "Parallel", StoredValue(ParallelValue));
  node->AddField(type + "Perpendicular", StoredValue(PerpendicularValue));
}

void TBaseCriterion::LoadFromDataBase(TDBInfoNode* node) {
  // The type name is itself a key, so a record can be read only by a criterion whose GetType
  // matches the one that saved it.
  const std::string type = GetType();
  CIProbability = StrWithPointToFloat(node->RequiredValue("CIProbability", "criterion"));
  TotalValue = StrWithPointToFloat(node->RequiredValue(type, "criterion"));
  ParallelValue = StrWithPointToFloat(node->Values(type + "Parallel"));
  PerpendicularValue = StrWithPointToFloat(node->Values(type + "Perpendicular"));
  TBaseObject::LoadFromDataBase(node);
}

void TBaseCriterion::SetupModel(TTheoreticalModel*) {}

std::string TBaseCriterion::FitNote() { return ""; }

void TBaseCriterion::SetModelsFitRunning(bool running) {
  if (Models == nullptr) return;
  for (TTheoreticalModel* model : *Models) model->SetFitRunning(running);
}

void TBaseCriterion::Analyze() {
  // Whatever leaves the run, the criterion is idle again afterwards and the
  // models rebuild the displays they deferred.
  struct TBackToIdle {
    // A destructor that throws ends the program, hence the catch. On the normal path Analyze has
    // already called SetModelsFitRunning(false), where an exception can still reach the caller;
    // the call here then repeats it, so SetFitRunning(false) must tolerate being called twice.
    TBaseCriterion& criterion;
    ~TBackToIdle() {
      criterion.State = csIdle;
      try {
        criterion.SetModelsFitRunning(false);
      } catch (...) {
        // Only reached while another exception leaves Analyze; that one wins.
      }
    }
  };

  State = csPreparing;
  // Created before the models are told of the fit, so a failure partway through that loop or in
  // BeforeAnalysis is undone too.
  const TBackToIdle idle{*this};
  SetModelsFitRunning(true);
  TTypifiedList<TParameterBase>* fitted = Method != nullptr ? Method->Parameters : nullptr;
  if (Models != nullptr)
    for (TTheoreticalModel* model : *Models) model->BeforeAnalysis(fitted);

  // A failure is kept as text instead of leaving at once, so that AfterAnalysis still runs for the
  // models. Exceptions not derived from std::exception skip that and leave only the guard to clean
  // up.
  bool failed = false;
  std::string failure;
  try {
    Calculate();
    State = csRunning;
    if (Method != nullptr) {
      try {
        Method->Execute();
      } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
      }
    }
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }

  // Must precede the last Calculate, which would otherwise still take the short path and produce
  // no residuals or texts.
  State = csFinishing;
  if (Models != nullptr)
    for (int i = Models->Count() - 1; i >= 0; --i) Models->Get(i)->AfterAnalysis(fitted);
  if (!failed) {
    try {
      Calculate();
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
    }
  }
  State = csIdle;
  SetModelsFitRunning(false);
  if (failed) throw std::runtime_error(failure);
}

void TBaseCriterion::SaveDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) {
  TDBInfoNode* sub[4];
  // All four sub-nodes are added before any early return, so the record has the same layout with
  // or without results. The fourth stays empty, as at most three texts are written.
  for (TDBInfoNode*& s : sub) s = node->Add();
  if (Modified || DataSets == nullptr || !DataSets->Contains(dataSet) || dataSet->Model == nullptr) return;
  const std::vector<std::string>* lines = ValueLinesOfDataSet(dataSet);
  if (lines == nullptr) return;
  for (std::size_t i = 0; i < lines->size() && i < 3; ++i) sub[i]->Fields.push_back((*lines)[i]);
}

void TBaseCriterion::LoadDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) {
  auto* lines = new std::vector<std::string>;
  for (int i = 0; i < 3; ++i)
    if (const TDBInfoNode* sub = node->SubNode(i))
      lines->insert(lines->end(), sub->Fields.begin(), sub->Fields.end());
  // A data set keeps a single entry: an existing list is deleted and its pair reused, since the
  // criterion owns the lists.
  const int index = ValueLines.IndexOfKey(dataSet);
  if (index < 0) {
    ValueLines.Add(dataSet, lines);
  } else {
    delete ValueLines.GetValue(index);
    ValueLines.GetPair(index)->Value = lines;
  }
}

void TBaseCriterion::CalculateResiduals() {
  if (Models == nullptr) return;
  if (IsFitState(State)) {
    CalculateModelCurves();
    return;
  }
  // The curves show the values: guesses asked for are made first, here in
  // the calling thread.
  for (TTheoreticalModel* model : *Models) model->MakePendingGuesses();
  // Residuals need finished curves, and the display needs both, so the three steps keep this
  // order; the display runs in the calling thread.
  ParallelFor(Models->Count(), [&](long k) { Models->Get(static_cast<int>(k))->CalculateCurves(); });
  CalculateModelResiduals();
  for (TTheoreticalModel* model : *Models) model->ShowDataSetResults();
}

void TBaseCriterion::CalculateModelCurves() {
  if (Models == nullptr) return;
  ParallelFor(Models->Count(),
              [&](long k) { Models->Get(static_cast<int>(k))->CalculateAllDataSetCurves(); });
}

void TBaseCriterion::CalculateModelResiduals() {
  if (Models == nullptr) return;
  // Workers call the derived class's CalculateDataSetResiduals at the same time for different
  // models, so an override must not write shared members such as DataSetValue.
  ParallelFor(Models->Count(), [&](long k) {
    TTheoreticalModel* model = Models->Get(static_cast<int>(k));
    for (int i = 0; i < model->DataSetsCount(); ++i) {
      CalculateDataSetResiduals(model->DataSet(i));
      CalculateAutocorrelation(model->DataSet(i));
    }
  });
}

void TBaseCriterion::SetModels(TTypifiedList<TTheoreticalModel>* models) {
  // Handing over the same list again does nothing, so models added to it later are not set up by
  // this call.
  if (models == Models) return;
  Models = models;
  if (Models != nullptr)
    for (TTheoreticalModel* model : *Models) SetupModel(model);
  if (Method != nullptr) Method->Models = Models;
}

void TBaseCriterion::SetMethod(const std::string& type) {
  // Read before FreeMethod, because the pointer to the list is held by the old method.
  TTypifiedList<TParameterBase>* fitted = Method != nullptr ? Method->Parameters : nullptr;
  if (Method != nullptr) FreeMethod();
  if (MethodsLoader == nullptr) return;
  Method = MethodsLoader->CreateObject(type);
  if (Method == nullptr) return;
  Method->Models = Models;
  Method->SetCriterion(this);
  Method->Parameters = fitted;
}

void TBaseCriterion::FreeMethod() {
  if (MethodsLoader != nullptr) MethodsLoader->FreeObject(Method);
  Method = nullptr;
}

void TBaseCriterion::Calculate() {
  TotalValue = ParallelValue = PerpendicularValue = 0.0;
  CalculateResiduals();
  const bool full = !IsFitState(State);
  // Cleared only in a full calculation, so the earlier texts stay readable during a fit.
  if (full) ClearValueLines();
  int counted = 0;
  if (DataSets != nullptr) {
    const std::string type = full ? GetType() : std::string();
    for (TFluorDataSet* d : *DataSets) {
      if (d->Model == nullptr) continue;
      // DataSetValue is one scratch shared by all data sets, so this loop must stay serial.
      CalculateDataSetValue(d, &DataSetValue);
      std::vector<std::string>* lines = full ? new std::vector<std::string> : nullptr;
      if (d->Model->AnisotropyAnalysis) {
        TotalValue += DataSetValue.Total;
        ParallelValue += DataSetValue.Parallel;
        PerpendicularValue += DataSetValue.Perpendicular;
        if (lines != nullptr) {
          lines->push_back(type + " total=" + FormatNumberShort(DataSetValue.Total));
          lines->push_back(type + " parallel=" + FormatNumberShort(DataSetValue.Parallel));
          lines->push_back(type + " perpendicular=" + FormatNumberShort(DataSetValue.Perpendicular));
        }
      } else {
        TotalValue += DataSetValue.Total;
        if (lines != nullptr) lines->push_back(type + "=" + FormatNumberShort(DataSetValue.Total));
      }
      if (lines != nullptr) ValueLines.Add(d, lines);
      ++counted;
    }
  }
  // The divisor counts every data set with a model. Totals 1.2 and 1.0 give 1.1; if only the first
  // is in anisotropy analysis with a parallel part of 1.4, ParallelValue is 0.7. With none counted
  // the values stay 0.
  if (counted > 0) {
    TotalValue /= counted;
    ParallelValue /= counted;
    PerpendicularValue /= counted;
  }
  if (full) Update();
}

void TBaseCriterion::ClearValueLines() {
  // The lists are freed first, as Clear drops the pointers to them. Pointers obtained from
  // ValueLinesOfDataSet are invalid afterwards.
  for (int i = 0; i < ValueLines.Count(); ++i) delete ValueLines.GetValue(i);
  ValueLines.Clear();
}

std::vector<std::string>* TBaseCriterion::ValueLinesOfDataSet(TFluorDataSet* dataSet) const {
  return ValueLines.ValueOf(dataSet);
}

void TBaseCriterion::CalculateAutocorrelation(TFluorDataSet* d) {
  const int points = d->AnalysisPointsCount;
  // Turns a channel number into an index of the analysis arrays: criterion start 60 with analysis
  // start 50 gives 10. A start outside the range leaves the correlations all 0.
  const int off = d->CriterionStartChannel - d->StartChannelForAnalysis;
  CorrelateRange(d->ResidualsTotal, d->CorrelationTotal, points, off, false);
  if (d->Model == nullptr || !d->Model->AnisotropyAnalysis) return;
  CorrelateRange(d->ResidualsParallel, d->CorrelationParallel, points, off, true);
  CorrelateRange(d->ResidualsPerpendicular, d->CorrelationPerpendicular, points, off, true);
  CorrelateRange(d->ResidualsAnisotropy, d->CorrelationAnisotropy, points, off, true);
}

}  // namespace nv
