#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/method.h"

namespace nv {

class TParameter;

// How one pair of fitted parameters meets in one model: the rows of both in that
// model's derivative matrix.
struct TDerivativeInfo {
  int FirstRow = -1;
  int SecondRow = -1;
  TTheoreticalModel* Model = nullptr;
};

// The method "Dampen": damped least squares (Levenberg–Marquardt). Each step
// solves (A + λ·diag A) δ = β with A and β the normal equations of the target
// criterion at the accepted point, built from the models' first derivatives;
// λ falls after an accepted step and rises after a rejected one. Serves the
// chi-square criterion ("Quadra", normal equations weighted by the variances)
// and the Poisson ("Verisim_p") and multinomial ("Verisim_mn") likelihoods.
//
// The normal equations run over every analysed point of every data set (from
// "Start analysis at"), while the criterion's value starts at "Start criterion
// at" and is a mean over data sets.
class TDampenMethod : public TBaseMethod {
 public:
  TDampenMethod();
  ~TDampenMethod() override;

  std::string GetType() override { return "Dampen"; }
  // "Quadra", "Verisim_p", "Verisim_mn".
  void GetServedCriterions(std::vector<std::string>& list) override;
  int GetMaxNeededDerivativeOrder() override { return 1; }
  // Base key, then the seven settings with '.' decimals.
  void SaveToDataBase(TDBInfoNode* node) override;
  // Base key, then the seven settings; EConvertError for a missing or malformed
  // one (the settings read before keep their new values).
  void LoadFromDataBase(TDBInfoNode* node) override;
  // Base preparation, the arrays, λ = Lambda, the accepted point from the
  // parameters' values and the criterion's value there (evaluated, so that the
  // curves belong to those values), the models' derivatives and the normal
  // equations at that point. Raises std::bad_alloc when the models cannot
  // allocate their derivatives.
  void InitMethod() override;
  // One damped step. Parameters at a margin that the step would push across
  // it are held there (their step is 0 and the others' step is solved without
  // them); a step that would take any other parameter past its margin is
  // shortened as a whole, keeping its direction, to kApproach of the way to
  // the first margin it meets; a step a constraint refuses is halved until it
  // is admitted (or counts as a very bad point). False, with FitEnd set, when
  // the damped system cannot be solved (after the error box and run-log line)
  // or the normal equations at a new point are not finite numbers.
  bool MethodIteration() override;
  // Evaluates the accepted point again, sets the parameters to it, frees the
  // derivatives and arrays, then the base finishing.
  void FinishMethod() override;
  // Ends the fit, setting FitEnd: λ above LambdaMaximum (no step lowers the
  // criterion, naming the parameters at a margin; or every trial was no
  // number), MaxIterations reached, a criterion of exactly 0, or the stop
  // rule: the second time the relative change of the criterion is at most
  // SmallestChi2Change (the first time λ returns to Lambda), the full
  // Gauss–Newton step from the accepted point is taken (StopRuleHolds); when it
  // lowers the criterion by no more than SmallestChi2Change the fit ends where
  // it led: "converged" when no parameter is held at a margin, else "held at a
  // margin" naming the held parameters and their margins. Otherwise λ returns
  // to Lambda and the fit goes on. Or the base's test.
  bool CanFinish() override;
  // The diagonal of the inverted normal matrix at the current values into the
  // deviations of the parameters that want intervals (−c left, c right); "-"
  // for an element that is not a positive finite number or when the matrix is
  // singular.
  void GetStandardErrors() override;
  // The builder is chosen for the new criterion's type when a fit starts: the
  // criterion is told its method while its own construction is still running,
  // when its type cannot be asked yet.
  void AfterSetCriterion() override;
  // Chooses the normal-equation builder for the criterion's type (once per
  // criterion).
  void ChooseBuilder();

  // ---- settings
  double SpeedFactor = 1.0;
  double Lambda = 0.001;
  double LambdaIncrease = 10;
  double LambdaDecrease = 10;
  double LambdaMaximum = 1e10;
  double SmallestChi2Change = 1e-5;
  double SmallestParameterChange = 1e-7;
  // Iterations (trial steps) after which a fit that has not ended otherwise
  // ends with the iteration limit; not stored.
  int MaxIterations = 1000;

  // A parameter within this many (conditional) standard errors, 1/√A_kk, of a
  // margin counts as at the margin.
  static constexpr double kMarginSigmas = 0.01;
  // A step that would cross a margin goes this share of the way to it. Half:
  // a parameter reaches its margin over a few steps, each judged by the
  // criterion, instead of landing next to it at once where, as a rate or an
  // amplitude near 0, it can leave the others nothing to fit (far starts then
  // ended in such corners).
  static constexpr double kApproach = 0.5;

  // ---- state of the last fit (read by tests and the program)
  int LambdaRestarted = 0;
  long double CurrentLambda = 0.001L;
  // Criterion total at the accepted point and at the last trial point.
  double BestValue = 0.0;
  double TrialValue = 1.7e308;
  // Trial steps of the last InitMethod's run.
  int Iterations = 0;

  enum TBuilder { bChi2, bPoissonian, bMultinomial };
  TBuilder Builder = bMultinomial;

  // Solve the normal equations as one dense system even where they fall into
  // model blocks (the reference the block solution is measured against).
  bool DenseSystem = false;

  // The normal equations at the models' current values into A and β (n entries).
  void GenerateDampenMatrix();
  // Normal matrix and gradient of the last build, n × n row-major and n. The
  // matrix is kept only by the dense solution (empty in the block solution).
  const std::vector<double>& NormalMatrix() const { return a_; }
  const std::vector<double>& Gradient() const { return beta_; }
  // Whether the last InitMethod chose the block solution: with two models or
  // more, each model's own entries (not shared with another model) couple only
  // with themselves and the shared entries, so the damped system is solved
  // model by model with the shared entries eliminated last.
  bool BlockSolution() const { return structured_; }

 private:
  // One model's part of the normal equations in the block solution: its own
  // entries (local) and the shared entries it meets.
  struct TBlock {
    TTheoreticalModel* Model = nullptr;
    int Rows = 0;                             // derivative rows of the model
    std::vector<int> Local;                   // entry indices, rising
    std::vector<int> Shared;                  // positions in shared_, rising
    std::vector<std::vector<int>> LocalRows;  // derivative rows of each local entry
    std::vector<std::vector<int>> SharedRows;
    std::vector<double> B;                // local × local
    std::vector<double> C;                // local × shared
    std::vector<long double> S;           // shared × shared, this model's part
    std::vector<long double> SharedBeta;  // this model's part of the shared gradient
    std::vector<long double> X;           // solution of B·X = [C | β or I]
    std::vector<long double> R;           // Cᵀ·X
    bool Solved = false;
  };
  void PrepareBlocks();
  void BuildBlock(TBlock& block);
  void GenerateBlockMatrix();
  // The damped block system (lambda 0: undamped); false when a block or the
  // reduced system is singular. With inverseDiagonal, the diagonal of the
  // inverse into delta_ instead of the step.
  bool SolveBlocks(long double lambda, bool inverseDiagonal);
  // The derivatives of every model, models in parallel.
  void CalculateModelDerivatives();
  // Marks the models' free parameters changed before their derivatives run in
  // several threads.
  void InvalidateFreeParameters();

  void PrepareDerivativesInfo();
  void DeleteDerivativesInfo();
  void AddDerivativesInfo(std::vector<TDerivativeInfo>& list, TParameter* p, TParameter* r);
  // Members of an entry: the parameter itself, or a group's members.
  static void EntryParameters(TParameterBase* entry, std::vector<TParameter*>& out);
  void FreeArrays();
  void ReportSolveError();
  // The damped system at the accepted point with the held entries' rows and
  // columns replaced by the identity into delta_; false when it cannot be
  // solved or the step is not finite.
  bool SolveDamped(long double lambda);
  // held_ and delta_ for the damping: entries at a margin (within
  // MarginReach) that the gradient, and then the step, would push across it
  // are held, solving again after each entry added, and so are those that
  // MovesNothing.
  bool SolveStep(long double lambda);
  // The step delta_ from the accepted point, shortened within the margins and
  // halved while a constraint refuses it, evaluated and accepted when it
  // lowers the criterion (with build, the normal equations are then built at
  // the new point). whole: the step was taken as solved (or was 0). False when
  // the fit must end (normal equations that are not finite).
  bool TakeStep(bool& accepted, bool& whole, bool build = true);
  // The normal equations at the accepted point; false, ending the fit, when
  // they are not finite.
  bool BuildAtAccepted();
  // The stop rule fired: takes the full Gauss–Newton step and ends the fit
  // (true) with its reason, or sends it on (false).
  bool StopRuleHolds();
  // The relative fall of the criterion that the normal equations promise for
  // the step in delta_ (βᵀδ over the summed criterion of the model curves).
  double PredictedGain() const;
  // The tests of CanFinish after ended_, in their order.
  bool OwnStopTest();
  // diagonal_ from the normal equations just built.
  void CollectDiagonal();
  // How near entry i must be to a margin to count as at it: kMarginSigmas
  // standard errors.
  double MarginReach(std::size_t i) const;
  // Entry i moved the curves at the start but no longer does at the accepted
  // point (its diagonal is 0): the fit has taken it, or a parameter it works
  // through (a lifetime's amplitude), to where it has no effect. It is held
  // like a parameter at a margin. One that moves nothing from the start makes
  // the system singular, as the model is set up so.
  bool MovesNothing(std::size_t i) const;
  // The held entries (heldOnly), or all entries within MarginReach of a
  // margin, with their margins (or "moves nothing"), for FitEndMessage.
  std::string MarginDetail(bool heldOnly) const;
  // The gradient and the normal matrix's diagonal are finite numbers and no
  // model curve overflowed while they were built.
  bool NormalEquationsFinite() const;
  // NotANumberDetail, else the first model whose part of the normal
  // equations is not finite (its derivatives overflowed).
  std::string NotFiniteDetail();
  void EndFit(TFitEnd end, std::string detail);

  int n_ = 0;
  bool prepared_ = false;
  // InitMethod or an iteration ended the fit with its reason.
  bool ended_ = false;
  // The last trial point's criterion was no number.
  bool trialNotANumber_ = false;
  // Per entry: held at its margin in the last step solved (1) or free (0).
  std::vector<std::uint8_t> held_;
  // The diagonal of the normal matrix at the accepted point.
  std::vector<double> diagonal_;
  // Per entry: its diagonal at the start point was positive.
  std::vector<std::uint8_t> movedAtStart_;
  bool builderChosen_ = false;
  std::vector<double> a_, beta_, delta_, p_, trial_;
  std::vector<long double> damped_, b_;  // the dense damped system
  // One list per pair (j, k), j <= k, in the order (0,0), (0,1) … (1,1) …
  std::vector<std::vector<TDerivativeInfo>> pairs_;
  // Per entry, the (member, model) rows its gradient is taken over.
  std::vector<std::vector<TDerivativeInfo>> gradient_rows_;
  bool structured_ = false;
  std::vector<TBlock> blocks_;
  std::vector<int> shared_;           // entry indices of the shared entries, rising
  std::vector<long double> sharedA_;  // shared × shared
  std::vector<long double> sharedBeta_;
};

}  // namespace nv
