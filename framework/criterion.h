#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/baseobject.h"
#include "framework/pluginkinds.h"
#include "framework/typedlists.h"

namespace nv {

class TBaseMethod;
class TDBInfoNode;
class TFluorDataSet;
class TInfoDescriptorNode;
class TTheoreticalModel;

// The criterion value of one data set. A data set that is not polarised, or
// whose model is not in anisotropy analysis, uses only Total.
struct TCriterionValue {
  double Total = 0.0;
  double Parallel = 0.0;
  double Perpendicular = 0.0;
};

// Base class of the target criteria: the objective function a fit minimises
// over all data sets of an experiment at once. A criterion library derives a
// concrete criterion and gives the value of one data set, its weighted
// residuals, the number of points that count and the two statistics of the
// confidence intervals; this class gives the mean over data sets (with separate
// parallel and perpendicular parts in anisotropy analysis), the per-data-set
// value texts the program shows, the residual autocorrelation, the run of a
// whole fit (Analyze) with its state, the optimisation method it owns, and
// persistence.
//
// The program drives criteria made by the libraries through the virtual
// operations and the non-virtual members below, so the field order and the slot
// order are a binary contract between the program and every criterion library:
// append, never reorder.
//
// Single-threaded; Analyze runs in the user-interface thread and lets events run
// between iterations (the program may then read ValueLinesOfDataSet, which
// during a fit gives the texts of the calculation before it).
class TBaseCriterion : public TBaseObject {
 public:
  // Values of State.
  enum : std::uint8_t {
    csIdle = 0,       // full calculations: value texts, residuals, display curves
    csPreparing = 1,  // Analyze before the method runs: model curves and values only
    csRunning = 2,    // the method is running: model curves and values only
    csFinishing = 3,  // Analyze after the method: full calculations again
  };

  // methodsLoader: the criterion library's loader of the methods serving this
  // criterion (not owned); the method "Dampen" is made through it. Without a
  // loader the criterion starts without a method.
  explicit TBaseCriterion(TMethodsLoader* methodsLoader = nullptr);
  // Frees the value texts and the method (through the loader).
  ~TBaseCriterion() override;

  // ---- fields (contract order)

  // The experiment's data-set list; not owned; null after construction.
  TTypifiedList<TFluorDataSet>* DataSets = nullptr;
  // Probability of the confidence intervals.
  double CIProbability = 0.67;
  // csIdle .. csFinishing; csIdle outside Analyze.
  std::uint8_t State = csIdle;
  // Per data set, the value texts of the last idle or finishing calculation;
  // the text lists are owned by the criterion.
  TPairList<TFluorDataSet*, std::vector<std::string>*> ValueLines;
  // The experiment's model list (SetModels); not owned.
  TTypifiedList<TTheoreticalModel>* Models = nullptr;
  // The optimisation method; owned, made and freed through MethodsLoader. Null
  // when no library serves the type asked for.
  TBaseMethod* Method = nullptr;
  // Mean over the data sets that have a model of their total values, and of
  // the parallel and perpendicular parts in anisotropy analysis.
  double TotalValue = 0.0;
  double ParallelValue = 0.0;
  double PerpendicularValue = 0.0;
  // Scratch result of one data set.
  TCriterionValue DataSetValue;
  // The loader the method is made and freed through; not owned, may be null.
  TMethodsLoader* MethodsLoader = nullptr;

  // ---- TBaseObject slots

  // Base registration, then the node's kind "Criterion".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "Target criterion: " + GetType().
  std::string GetCaption() override;
  // Refuses a criterion without an optimisation method.
  bool ReadyForAnalysis(std::string& reason) override;
  // "Modified" first, then "Class=Criterion", "CIProbability=", and the three
  // values under GetType(), GetType() + "Parallel" and GetType() +
  // "Perpendicular", each cut to the precision of FormatNumberShort.
  void SaveToDataBase(TDBInfoNode* node) override;
  // Reads the same keys ('.' decimals; EConvertError for a missing or malformed
  // value), then "Modified" last.
  void LoadFromDataBase(TDBInfoNode* node) override;

  // ---- virtual operations (slot order after the seven of TBaseObject)

  // The criterion's type name, e.g. "Quadra".
  virtual std::string GetType() = 0;
  // Prepares a model handed to the criterion; the base does nothing.
  virtual void SetupModel(TTheoreticalModel* model);
  // One fit: the models' BeforeAnalysis, the value at the start point, the
  // method's Execute, the models' AfterAnalysis in reverse order, and the final
  // calculation. A failure of the calculations or the method (std::exception)
  // still lets the models run AfterAnalysis; State returns to csIdle and the
  // failure is raised again as std::runtime_error with its message. A stop by
  // the user is no failure.
  virtual void Analyze();
  // Number of points of the data set's "Total", "Parallel" or "Perpendicular"
  // curve that count.
  virtual int GetPointsCount(TFluorDataSet* dataSet, const std::string& curve) = 0;
  // The data set's value into the three fields of value.
  virtual void CalculateDataSetValue(TFluorDataSet* dataSet, TCriterionValue* value) = 0;
  // The criterion level that bounds the confidence region.
  virtual double GetCriticalLevel(int parameterCount, double minimumValue) = 0;
  // The quantile of the standard-error intervals.
  virtual double GetStudentQuantile(int parameterCount) = 0;
  // Adds four sub-nodes and, when the criterion is up to date and the data set
  // is one of DataSets with a model, puts value text i into sub-node i.
  virtual void SaveDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node);
  // The data set's value texts become the field lines of sub-nodes 0, 1 and 2.
  virtual void LoadDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node);
  // During a fit only the models' curves; otherwise also the residuals,
  // autocorrelations and display curves of every data set of every model.
  // Overrides may refresh their weights first and then call the base.
  virtual void CalculateResiduals();
  // The data set's weighted residual curves.
  virtual void CalculateDataSetResiduals(TFluorDataSet* dataSet) = 0;
  // A line the run log shows when a fit starts (after its first line), about
  // the data as this criterion sees them; "" (the base) for none.
  virtual std::string FitNote();

  // ---- non-virtual members (the program carries its own code of these)

  // Stores a different list, sets up each of its models and gives the method
  // the same list.
  void SetModels(TTypifiedList<TTheoreticalModel>* models);
  // Replaces the method by a new one of the type, made through MethodsLoader,
  // keeping the fitted-parameter list. A type no library serves (the loader
  // shows its error) leaves the criterion without a method.
  void SetMethod(const std::string& type);
  // Frees the method through MethodsLoader (without a loader the method is
  // only forgotten: the criterion owns only what its loader made).
  void FreeMethod();
  // The mean value over the data sets that have a model, into TotalValue,
  // ParallelValue and PerpendicularValue; in csIdle and csFinishing also the
  // value texts, residuals, autocorrelations and display curves, and Update.
  void Calculate();
  void ClearValueLines();
  // The data set's value texts, null when none.
  std::vector<std::string>* ValueLinesOfDataSet(TFluorDataSet* dataSet) const;
  // The autocorrelation of the data set's residuals from its criterion start on
  // (ResidualAutocorrelation): CorrelationTotal, and in anisotropy analysis also
  // the parallel, perpendicular and anisotropy correlations. Arrays over the
  // analysis range; entries before the criterion start stay 0.
  void CalculateAutocorrelation(TFluorDataSet* dataSet);
  // The curves of every model of Models (CalculateAllDataSetCurves), models in
  // parallel (ParallelFor): a model's curves touch only its own data sets and
  // work arrays.
  void CalculateModelCurves();
  // The residuals and autocorrelations of every data set of every model, models
  // in parallel.
  void CalculateModelResiduals();

 private:
  // Every model of Models told that a fit starts (true) or ended (false).
  void SetModelsFitRunning(bool running);
};

}  // namespace nv
