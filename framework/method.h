#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/typedlists.h"

namespace nv {

class TBaseCriterion;
class TDBInfoNode;
class TParameterBase;
class TRunLog;
class TTheoreticalModel;

// Base class of the optimisation methods that minimise a target criterion over
// the fitted parameters. A method library derives a concrete method and gives
// one iteration, its own stop test, preparation and clean-up, and the standard
// errors; this class runs a whole fit (Execute): preparing, iterating until the
// method's stop test holds, the method gives up or the user presses Stop (the
// host's events run between iterations), finishing, writing progress lines to
// the run log, and then, when asked, the confidence-interval analysis. It also
// evaluates one trial point with the models' range checks and keeps the best
// value found.
//
// A method is owned by its target criterion, which makes it through the
// criterion library's methods loader. The program sets Stop and InfoListBox; the
// experiment sets Parameters, CIAnalysis and UseExhaustiveSearch. The field and
// slot order are a contract between the program and the criterion and method
// libraries: append, never reorder.
//
// Rules for derived methods: an override of InitMethod calls the base first, of
// FinishMethod the base last; an override of CanFinish calls the base (so events
// run and Stop can be set) and returns true when either the base or its own test
// says so; MethodIteration evaluates trial points with
// CalculatePointCriterionValue.
//
// The fit loop runs in one thread (the user-interface thread in the programs);
// inside it the models' curves and derivatives may run on the worker pool
// (syslib/workers.h). Stop is set by the program while events run inside
// CanFinish.
class TBaseMethod {
 public:
  // The side of a confidence interval; the value multiplies the search step.
  enum TCIDirection : int { cidLeft = -1, cidRight = 1 };

  // Why the last fit ended. Converged, stopped by the user, held at a margin,
  // out of iterations and no lower point are ends of a fit that worked (the
  // parameters hold the best point found); the others mean it failed and the
  // parameters keep the last accepted point.
  enum TFitEnd : int {
    feNone,               // no fit has run (or it was skipped: nothing to fit)
    feConverged,          // the stop test held and the criterion no longer falls
    feStoppedByUser,      // Stop was set
    feIterationLimit,     // the method gave up without meeting its stop test
    feHeldAtMargin,       // the criterion no longer falls with parameters held at margins
    feNoProgress,         // no step from the last point lowers the criterion
    feSingularSystem,     // the method's system of equations could not be solved
    feNotANumberAtStart,  // the criterion is no finite number at the start point
    feNotANumberInFit,    // the criterion became no number and the fit could not go on
    feError,              // an exception ended the fit (FitEndMessage)
  };

  // Cleared by Execute when a fit starts; set by the program's Stop command and
  // honoured after the current iteration, between re-optimisations of the
  // interval search and between its parameters.
  bool Stop = false;
  // Where progress lines go: the run log the program lends to this method object
  // (the run-information list of the window running the fit). Not owned; null
  // means the lines go nowhere.
  TRunLog* InfoListBox = nullptr;
  // Run the confidence-interval analysis after the fit.
  bool CIAnalysis = false;
  // Intervals by exhaustive search (true) or by standard errors (false).
  bool UseExhaustiveSearch = true;
  // The fitted parameters in optimisation-index order (the experiment's
  // optimisation list); its order is the order of every parameter vector. Not
  // owned; may be null.
  TTypifiedList<TParameterBase>* Parameters = nullptr;
  // The criterion's model list; not owned; may be null.
  TTypifiedList<TTheoreticalModel>* Models = nullptr;
  // A derived method may record why its stop test ended the loop.
  std::string FinishReason;
  // The criterion that owns the method; set through SetCriterion.
  TBaseCriterion* Criterion = nullptr;
  // Acceptance flags of the last trial point, one per fitted parameter; sized by
  // InitMethod, emptied by FinishMethod.
  std::vector<std::uint8_t> Accept;
  // The lowest total criterion value reached in the current run (re-optimisation
  // of the interval search included), with the parallel and perpendicular
  // values at that point in anisotropy analysis.
  double Value = 0.0;
  double ParallelValue = 0.0;
  double PerpendicularValue = 0.0;
  // The fitted values of all parameters during the exhaustive search, in
  // Parameters order at its start; empty otherwise.
  std::vector<double> SavedValues;
  // Why the last Execute's fit ended; kept until the next one (the program
  // shows it). Derived methods set it in their stop test or iteration when
  // they end the loop for a reason other than converging.
  TFitEnd FitEnd = feNone;
  // The message of the exception with feError; for the other ends the detail
  // that FitEndText appends (the parameters held at their margins, the data
  // set whose curve or value is not a number, the number of iterations).
  std::string FitEndMessage;

  TBaseMethod();
  virtual ~TBaseMethod();
  TBaseMethod(const TBaseMethod&) = delete;
  TBaseMethod& operator=(const TBaseMethod&) = delete;

  // ---- virtual operations (slot order after the destructor)

  // The method's type name, e.g. "Dampen".
  virtual std::string GetType() = 0;
  // Appends the type names of the criteria the method serves.
  virtual void GetServedCriterions(std::vector<std::string>& list) = 0;
  // Highest derivative order the method needs from the models.
  virtual int GetMaxNeededDerivativeOrder() = 0;
  // The fit run: its first run-log line, then the criterion's FitNote when it
  // has one, the value lines, the iterations and the closing lines. Raises
  // std::runtime_error with the message of an exception caught from the
  // preparation or an iteration, after finishing the method and writing the
  // closing lines. A stop by the user is no failure.
  virtual void Execute();
  // Shows the method's settings dialog and returns its modal result; the base
  // shows nothing and returns 2 (cancel).
  virtual int ExecuteConfigDlg();
  // Appends "CIAnalysis=True" or "CIAnalysis=False".
  virtual void SaveToDataBase(TDBInfoNode* node);
  // CIAnalysis becomes whether the value of "CIAnalysis" is "True".
  virtual void LoadFromDataBase(TDBInfoNode* node);
  // Sizes Accept to one entry per fitted parameter.
  virtual void InitMethod();
  // One iteration; false ends the loop.
  virtual bool MethodIteration() = 0;
  // Empties Accept.
  virtual void FinishMethod();
  // Lets the host's queued events run once and returns false.
  virtual bool CanFinish();
  // For every fitted parameter with NeedsCIAnalysis that it can serve: its
  // diagonal element c of the inverted normal matrix as -c into LeftDeviation
  // and c into RightDeviation; others keep none.
  virtual void GetStandardErrors() = 0;
  // Called when the criterion changes; the base does nothing. It may run inside
  // the criterion's constructor (which makes its first method), so an override
  // must not call the criterion's virtual operations.
  virtual void AfterSetCriterion();

  // ---- non-virtual members

  // Stores a different criterion and calls AfterSetCriterion.
  void SetCriterion(TBaseCriterion* criterion);

  // Evaluates a trial point. oldValues and trialValues hold one value per fitted
  // parameter in Parameters order; trial components that a model rejects are
  // replaced by their old components (trialValues is overwritten there). Sets the
  // parameters, calculates the criterion and keeps a lower total in Value (with
  // the parallel and perpendicular values when the first model is in anisotropy
  // analysis). Returns the criterion's total value. Needs InitMethod first.
  double CalculatePointCriterionValue(const double* oldValues, double* trialValues);
  // Sets every Accept entry, lets every model of Models clear the entries of
  // components it rejects (margins or constraints), then puts each rejected
  // trial component back to its old component.
  void CheckParametersRange(const double* oldValues, double* trialValues);
  // True when every component lies within its parameter's margins (inclusive).
  bool PointParametersInRange(const double* values) const;

  // The text of the last fit's end, e.g. "converged" or "singular system of
  // equations", followed by ": " and FitEndMessage when there is a detail;
  // "" for feNone.
  std::string FitEndText() const;
  // The last fit failed: a singular system, a criterion that is no number, an
  // exception.
  bool FitFailed() const;

  // ---- margins of trial points

  // The largest t >= 0 for which values + t·step lies within the margins of
  // every fitted parameter (infinity when no component moves); 0 when a
  // component already at or beyond its margin moves further out. One value per
  // fitted parameter in Parameters order in each array.
  double RoomWithinMargins(const double* values, const double* step) const;
  // True when no model rejects a component of trial (margins and constraints);
  // trial is not changed. Needs InitMethod first (uses Accept).
  bool TrialAdmitted(double* trial);
  // The fitted parameter k at value lies within reach (>= 0) of the margin
  // that a move in direction (its sign) would cross, or beyond it: the right
  // margin for a positive direction, the left one for a negative direction.
  bool PushesPastMargin(int k, double value, double direction, double reach = 0) const;
  // Names the fitted parameter k for a message: "\"tau1\"", or "\"Const_Bg\" of
  // the model \"fit 1\"" for a parameter of one model among several.
  std::string ParameterCaption(int k) const;

  // The first data set, in model order, whose model curve was not finite in a
  // calculation since the models' overflow marks were last cleared, else the
  // first data set whose criterion value is not finite, described for
  // FitEndMessage; "" when there is none.
  std::string NotANumberDetail();
  // Clears the overflow marks of every model of Models.
  void ClearCurveOverflows();
  // A model of Models marked a curve that is not finite.
  bool CurveOverflowed() const;

  // Appends a line to the run log and returns its index; -1 without a run log.
  int AddMethodInfo(const std::string& text);
  // Replaces the run log's line at index; nothing when there is no such line.
  void ReplaceMethodInfoString(const std::string& text, int index);

  // ---- confidence intervals (confidence.cpp)

  // Writes the method line, then runs the exhaustive search or the standard
  // errors as UseExhaustiveSearch says.
  void CalculateConfidentialIntervals();
  // Standard errors: e = sqrt(c * Value) * t with c from GetStandardErrors and t
  // the criterion's Student quantile; deviations value - e and value + e. A
  // result that is not a finite number is written as "-".
  void CIByStandardErrors();
  // For every fitted parameter with NeedsCIAnalysis: takes it out of the fit,
  // steps it away from its fitted value on both sides with all other parameters
  // re-optimised, and bisects where the minimum crosses the criterion's critical
  // level. The list, the optimisation indexes, Fixed and all values are restored
  // after each parameter, also when an exception leaves the search.
  void CIByExhaustiveSearch();
  // Steps parameter (out of the fit, at position index of SavedValues) by 1 % of
  // its value in direction until the re-optimised minimum exceeds level. True
  // with the last step as bracket lower < upper; false when a margin or twice
  // the fitted value comes first, when the step is 0 (fitted value 0), or when
  // stopped (the outputs are then not written).
  bool FindLocalRange(TParameterBase* parameter, int index, double level, TCIDirection direction,
                      double& lower, double& upper);
  // Bisects the bracket until its width is below 0.5 % of its mean and writes
  // the middle into LeftDeviation (cidLeft) or RightDeviation (cidRight);
  // nothing when stopped.
  void GetCIBound(TParameterBase* parameter, int index, double level, double lower, double upper,
                  TCIDirection direction);

 private:
  // The value of the fitted parameter at position i of Parameters while the
  // parameter of SavedValues position index is out of the list.
  double SavedValueOfListPosition(int i, int index) const;
  void RestoreSavedValues(int index);
  // Re-optimises all parameters of the list from their saved values; an
  // exception inside the iterations is shown with errorText and ends them.
  void Reoptimize(int index, const std::string& errorText);

  // The criterion was no finite number at the last evaluated point.
  bool last_point_not_a_number_ = false;
};

}  // namespace nv
