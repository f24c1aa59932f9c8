#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/baseobject.h"
#include "framework/pluginkinds.h"
#include "framework/typedlists.h"

namespace nv {

class TFluorDataSet;
class TParameter;
class TParameterBase;
class TParametersGroup;
class TDoubleProperty;
class TAnsiStringProperty;
class TBaseConstraint;
class TDBInfoNode;
class TInfoDescriptorNode;
struct TPipelineCache;
struct TStoredModel;
struct TStoredParameter;
struct TResponseSource;

// One additive term of a decay: Amplitude × shape(t). A shape of kind 0 is
// exp(−t / Shape[0]), made by the curve pipeline; a model's own kinds (1, 2 …)
// are made by its AddTermShape from its Shape values. Two terms of equal kind
// and Shape have equal shapes on a data set.
struct TDecayTerm {
  int Kind = 0;
  double Amplitude = 0.0;
  std::array<double, 3> Shape{};
};

// A derivative by differences: the weighted sum over Count points of the curve at the
// parameter's value + Offset[i], times Weight[i] (an offset of 0 is the current value, whose
// curve the caller has). Made by DerivativeStencil (framework/modelderivatives.cpp).
struct TDifferenceStencil {
  int Count = 0;
  std::array<double, 3> Offset{};
  std::array<double, 3> Weight{};
};

// The stencil of a parameter: the central difference with the step kDerivativeStep × |value|
// (× the span of its margins for a value of 0), or, where one of the two points would leave the
// margins, the one-sided difference of second order on the side within them (a rate or width
// at its margin of 0 is not made negative). Count 0 when the step is 0 (equal margins): the
// parameter cannot move and its row is 0.
TDifferenceStencil DerivativeStencil(const TParameter* p);
// Small enough for the central difference's own error (step² times the third derivative),
// large enough for rounding (ε / step): both near 1e-10 of the derivative.
constexpr double kDerivativeStep = 1e-5;

// Frees the model's curve-pipeline cache (framework/modelpipeline.cpp).
struct TPipelineCacheDeleter {
  void operator()(TPipelineCache* cache) const;
};

// Base class of every decay model. A concrete model (in a model library) gives its
// type name, capability answers, its own parameters and the decay on the channel
// grid (AddDecay, AddAnisotropyDecay); this class gives the rest: the fluorescence
// and anisotropy parameter sets with one bounded property per parameter, the
// artifact parameters the attached data sets need, their initial guesses, the
// constraints of each set, the attached data sets with two response work arrays,
// the curve pipeline (convolution with the instrument response or a reference
// curve, polarised splitting, artifact terms, scaling), the derivatives for the
// fitting method (exact where a term has a closed form, central differences
// otherwise), and persistence.
//
// The host calls model objects made by the model libraries through the virtual
// operations below and through the non-virtual members, so the field order and
// the virtual slot order are a binary contract between the host and every model
// library: append, never reorder.
//
// Lists of data sets, groups and fitted parameters are not owned. A model is
// usable after its parts are enabled (SetFluorParametersEnabled,
// SetAnisParametersEnabled); the parameter lists do not exist before.
//
// Single-threaded: everything runs in the user-interface thread.
class TTheoreticalModel : public TBaseObject {
 public:
  // Caption prefix, guess kinds "None", the "Constraints" property; no parts yet.
  TTheoreticalModel();
  // Detaches every data set, disables both parts (deleting parameters, their
  // properties and the constraints through their library), frees the arrays.
  ~TTheoreticalModel() override;

  // ---- fields (contract order)

  // Each computed model curve is scaled to the sum of the measured curve.
  bool ScaleToDataFlag = false;
  std::string CaptionPrefix = "Model: ";
  // Rows of one parameter in DerivativeMatrix: the analysed points of all data
  // sets, doubled in anisotropy analysis.
  std::int32_t DerivativePointsCount = 0;
  // Factor of the last ScaleToData step (1 until one ran).
  double LastScaleFactor = 1.0;
  // r × DerivativePointsCount doubles, parameter row r at r × DerivativePointsCount;
  // null outside PrepareDerivatives .. FreeDerivatives.
  double* DerivativeMatrix = nullptr;
  // The model is in its own DerivativeModels list.
  bool Registered = false;
  // Values of "Fluor IG type" and "Anis IG type".
  std::string FluorIGType = "None";
  std::string AnisIGType = "None";
  // Response work arrays: 1 the prepared response (non-polarised data) or the
  // total response aligned to the parallel channel; 2 the total response aligned
  // to the perpendicular channel. Sizes in ResponseSize1/2.
  double* ResponseWork1 = nullptr;
  double* ResponseWork2 = nullptr;
  // Attached data sets in attachment order (not owned).
  TTypifiedList<TFluorDataSet> DataSets;
  // Models by which the parameters index their derivative rows (not owned).
  TTypifiedList<TTheoreticalModel> DerivativeModels;
  // The experiment's groups and fitted parameters (not owned; may be null).
  TTypifiedList<TParametersGroup>* ParametersGroups = nullptr;
  TTypifiedList<TParameterBase>* FittedParameters = nullptr;
  // The single data set of a stand-alone model; parameter properties are
  // unbounded while it is set.
  TFluorDataSet* CurrentDataSet = nullptr;
  // While clear (BeginUpdate .. EndUpdate) attaching and detaching data sets
  // leave work arrays and parameter sets alone.
  bool ArraysReady = true;
  // New parameters take it as NeedsCIAnalysis; stored as "CIAnalysis".
  bool CIAnalysis = false;
  bool AnisotropyAnalysis = false;
  // The fluorescence / anisotropy parameter set exists.
  bool FluorPart = false;
  bool AnisPart = false;
  // The parameter sets, artifact parameters first in FluorParameters. The model
  // owns the parameters (it deletes them itself); null while the part is absent.
  TTypifiedList<TParameter>* FluorParameters = nullptr;
  TTypifiedList<TParameter>* AnisParameters = nullptr;
  // Properties of the anisotropy parameters, in parameter order (each is owned
  // by its parameter's lifetime: deleted with it).
  TTypifiedList<TDoubleProperty>* AnisProperties = nullptr;
  std::int32_t ResponseSize1 = 0;
  std::int32_t ResponseSize2 = 0;
  // Value shown by the "Constraints" property.
  std::string ConstraintsText = "(Constraints)";
  // Constraints of each set (made and freed by ConstraintsLoader); null while the
  // part is absent.
  TTypifiedList<TBaseConstraint>* FluorConstraints = nullptr;
  TTypifiedList<TBaseConstraint>* AnisConstraints = nullptr;
  // The model library's constraints loader; a concrete model's constructor sets
  // it (PluginLoaders().Constraints). Not owned; null means no constraints can
  // be made.
  TConstraintsLoader* ConstraintsLoader = nullptr;
  // Set by the target criterion while a fit runs (SetFitRunning): display
  // curves that "Shift", "IRF/REF_Bg" and the background factors would rebuild
  // are rebuilt once when the fit ends.
  bool FitRunning = false;
  bool InstrumentalGraphsPending = false;
  bool BackgroundGraphsPending = false;
  // The first attached data set whose model curve came out not finite or
  // beyond use (an overflow in the convolution or the decay) since the mark
  // was last cleared;
  // null when none. Cleared when a fit starts (SetFitRunning) and by the method
  // before each point it judges.
  TFluorDataSet* OverflowDataSet = nullptr;

  // ---- TBaseObject slots

  // Base registration, then the node's kind "Model".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "Model: <type>" unnamed, else "Model: <name> (<type>)".
  std::string GetCaption() override;
  // Refuses a reference data set whose reference lifetime ("tau_ref") is
  // missing or not above 0.
  bool ReadyForAnalysis(std::string& reason) override;
  // On the change to Modified: hides the data sets' fitted curves and, with CI
  // analysis, resets the interval bounds of unlinked parameters.
  void Invalidate() override;
  void SaveToDataBase(TDBInfoNode* node) override;
  // Raises std::runtime_error for a malformed node (a parameter sub-node that is
  // missing or names no parameter, a negative group index, an anisotropy
  // constraint while the anisotropy part is absent).
  void LoadFromDataBase(TDBInfoNode* node) override;

  // The stored form: the settings the model writes (its lines), its sub-models,
  // its parameters with their places and groups, and its constraints. The name,
  // type and class are the owner's.
  TStoredModel Stored();
  // Loads the stored form as LoadFromDataBase loads a node: the model reads its
  // settings from the lines of the stored properties, and its sub-models,
  // parameters and constraints from the stored value. Raises as LoadFromDataBase.
  void LoadStored(const TStoredModel& model);
  // The stored form of the parameters, fluorescence then anisotropy: a member of
  // a group has its group's index and its place in the group, a free parameter
  // its place in the fitted list.
  std::vector<TStoredParameter> StoredParameters();

  // ---- virtual operations (slot order after the seven of TBaseObject)

  virtual std::string GetType() = 0;
  virtual bool GetCapability1() = 0;
  virtual bool GetCapability2() = 0;
  virtual bool GetCapability3() = 0;
  virtual int GetCapabilityCode() = 0;
  // Base: keeps exactly the artifact parameters the data sets need at the head
  // of the list, then asks for a guess (pending, see MakePendingGuesses) when
  // CanGuessFluorParameters. Overrides build their own parameters first
  // (appended) and then call the base.
  virtual void UpdateFluorParameters();
  // Base: asks for CalculateAnisInitialGuess when CanGuessAnisParameters.
  virtual void UpdateAnisParameters();
  // Membership in the list of the parameter's analysis type.
  virtual bool ContainsParameter(TParameterBase* parameter);
  // Appends unless present; returns the model's index.
  virtual int AddDerivativeModel(TTheoreticalModel* model);
  // Removes; returns its former index, -1 when absent.
  virtual int RemoveDerivativeModel(TTheoreticalModel* model);
  virtual TParameter* GetFluorParameter(int index);
  virtual TParameter* GetAnisParameter(int index);
  virtual TBaseConstraint* GetFluorConstraint(int index);
  virtual TBaseConstraint* GetAnisConstraint(int index);
  // 2.
  virtual int GetMaxDerivativeOrder();
  // Base: with a guess kind other than "None", every unfixed artifact parameter
  // takes the mean of its data-set value over the data sets it concerns. The
  // base of either guess also ends the pending request for it; overrides
  // call it first.
  virtual void CalculateFluorInitialGuess();
  virtual void CalculateAnisInitialGuess();
  // Called by the criterion before the method runs and (models in reverse order)
  // after it, with the fitted parameters and groups in optimisation order.
  virtual void BeforeAnalysis(TTypifiedList<TParameterBase>* fitted);
  // Model curves of every attached data set; in anisotropy analysis also the
  // total and anisotropy curves.
  virtual void CalculateCurves();
  // Adds to d->TheoryTotal[i], i = 0 .. AnalysisPointsCount-1, the decay at time
  // (i + shift) × GetPointTimeStep(). Must add (the array may be a temporary).
  virtual void AddDecay(TFluorDataSet* d, double shift);
  virtual void AddConvolvedDecay(TFluorDataSet* d);
  virtual void AddReferenceConvolvedDecay(TFluorDataSet* d);
  virtual void AddPolarizedDecays(TFluorDataSet* d, double shift);
  virtual void AddConvolvedPolarizedDecays(TFluorDataSet* d);
  virtual void AddReferenceConvolvedPolarizedDecays(TFluorDataSet* d);
  // Adds the anisotropy decay r at (i + shift) × step to d->TheoryAnisotropy.
  virtual void AddAnisotropyDecay(TFluorDataSet* d, double shift);
  virtual void AfterAnalysis(TTypifiedList<TParameterBase>* fitted);
  // accept and values are indexed by optimisation index; clears accept[k] of
  // each free parameter whose values[k] is outside its margins or that a
  // constraint rejects. Never sets an entry.
  virtual void CheckParametersValues(std::uint8_t* accept, double* values);
  // Assigns derivative rows to the free parameters and allocates the zeroed
  // matrix; false when it cannot be allocated.
  virtual bool PrepareDerivatives();
  // The first half of PrepareDerivatives: the rows and DerivativePointsCount,
  // no matrix. Returns the number of rows. For a caller that fills the rows of
  // one model at a time into a buffer of its own (set as DerivativeMatrix while
  // it calls CalculateDerivatives).
  int PrepareDerivativeRows();
  // Fills the matrix at the current values; the curves must already hold the
  // model at those values. Nothing without a matrix.
  virtual void CalculateDerivatives(int order);
  // One data set's derivative block into row (n entries, or 2n in anisotropy
  // analysis: parallel then perpendicular) for fluorescence (…Derivative) or
  // anisotropy (…AnisDerivative) parameter index. Curve pointers, DecayStart
  // squares and the parameter's value are restored also when the pipeline throws.
  virtual void CalculateFluorDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculateConvolvedFluorDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculateReferenceFluorDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculatePolarizedDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculatePolarizedAnisDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculateConvolvedPolarizedDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculateConvolvedPolarizedAnisDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculateReferencePolarizedDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void CalculateReferencePolarizedAnisDerivative(TFluorDataSet* d, double* row, int order, int index);
  // Derivative of the anisotropy decay alone (n entries); for derived models.
  virtual void CalculateAnisotropyDerivative(TFluorDataSet* d, double* row, int order, int index);
  virtual void FreeDerivatives();
  virtual void SetSubModel(const std::string& type, int index);
  virtual TTheoreticalModel* GetSubModel(int index);
  // Total amplitude of the decay; base 0.
  virtual long double GetTotalAmplitude();
  // Multiplies the background and response-contribution parameters by
  // LastScaleFactor.
  virtual void ApplyScaleFactor();
  virtual void CreateFluorProperties();
  virtual void DestroyFluorProperties();
  virtual void CreateAnisProperties();
  virtual void DestroyAnisProperties();
  // Requires the anisotropy part.
  virtual void SetAnisotropyAnalysis(bool on);
  virtual void SetParametersGroups(TTypifiedList<TParametersGroup>* groups);
  virtual void SetFittedParameters(TTypifiedList<TParameterBase>* fitted);
  // Require the part to exist.
  virtual int GetFluorParametersCount();
  virtual int GetAnisParametersCount();
  virtual void SetFluorParametersEnabled(bool on);
  virtual void SetAnisParametersEnabled(bool on);
  virtual int GetSubModelsCount();
  // The decay of d as a sum of terms: AddDecay(d, shift) adds Σ Amplitude ×
  // shape at (i + shift) × step, term by term in this order. Lets the pipeline
  // convolve each shape once and reuse it: for an amplitude, whose derivative is
  // its term's curve, and for the terms a parameter does not change. False (the
  // base) when the model gives no terms; the pipeline then works from AddDecay.
  virtual bool GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms);
  // Adds the shape (amplitude 1) of a term of the model's own kind at (i +
  // shift) × step, i = 0 .. AnalysisPointsCount-1, to curve. Base: nothing.
  virtual void AddTermShape(TFluorDataSet* d, double shift, const TDecayTerm& term, double* curve);

  // ---- non-virtual members (the host carries its own code of these)

  void SetCIAnalysis(bool on) { CIAnalysis = on; }
  void SetRegistered(bool on);
  void BeginUpdate() { ArraysReady = false; }
  void EndUpdate();
  // Sizes the work arrays made so far to the largest full point count of the
  // convolution (resp. convolution and polarised) data sets; PrepareResponse
  // makes them when first needed.
  void AllocateWorkArrays();
  // Grows or shrinks both work arrays to d's full point count when d convolves
  // (the second only for polarised data).
  void FitWorkArraysToDataSet(TFluorDataSet* d);
  // Frees the work arrays and what the curve pipeline keeps between calls; they
  // are made again when next needed. For a model whose curves are made once.
  void ReleaseWorkMemory();
  TParameter* ParameterOfProperty(TProperty* property);
  TDoubleProperty* PropertyOfParameter(TParameterBase* parameter);
  TParameter* FluorParameterWithName(const std::string& name);
  TParameter* AnisParameterWithName(const std::string& name);
  // Attaches (null: nothing); rebuilds arrays and parameters when ArraysReady;
  // invalidates.
  void AddDataSet(TFluorDataSet* d);
  // Detaches when attached; rebuilds as AddDataSet; invalidates.
  void RemoveDataSet(TFluorDataSet* d);
  TFluorDataSet* DataSet(int index) const { return DataSets[index]; }
  int DataSetsCount() const { return DataSets.Count(); }
  void SetCurrentDataSet(TFluorDataSet* d);
  void AddFluorParameter(TParameter* p, int index);
  int IndexOfFluorParameter(const TParameter* p) const;
  void DeleteFluorParameter(int index);
  void AddAnisParameter(TParameter* p, int index);
  int IndexOfAnisParameter(const TParameter* p) const;
  void DeleteAnisParameter(int index);
  // Nothing for a fixed parameter; a value outside the margins is moved 5 % of
  // the span inside the nearer margin (finite even when the span overflows).
  void SetParameterValueInRange(TParameter* p, double x);
  // Raises std::runtime_error "Error while adding the constraint of type "<t>""
  // when the loader cannot make it.
  TBaseConstraint* AddFluorConstraint(const std::string& type);
  TBaseConstraint* AddAnisConstraint(const std::string& type);
  // Unlinks c when it is the model's, then frees it through the loader; c is nulled.
  void DeleteFluorConstraint(TBaseConstraint*& c);
  void DeleteAnisConstraint(TBaseConstraint*& c);
  TParametersGroup* GroupOfParameter(TParameter* p) const;
  bool CanGuessFluorParameters();
  bool CanGuessAnisParameters();

  // ---- initial guesses made when a value is asked for
  // A change that calls for starting values (a data set attached or detached,
  // a part enabled, the model's own parameter set rebuilt: whatever runs
  // UpdateFluorParameters / UpdateAnisParameters while the model can guess)
  // marks the guess pending instead of making it, so that a set-up of many
  // steps guesses once and a stored analysis, whose values are stored, not at
  // all. The pending guesses are made the first time afterwards that a value
  // is asked for:
  //  - a parameter changes (value, fixed flag, margins), joins a group or is
  //    saved (TParameter), or its property is read or written (the grids);
  //  - the guess kind changes ("Fluor IG type", "Anis IG type");
  //  - the model is checked for a fit (ReadyForAnalysis) or a fit starts
  //    (SetFitRunning), or the criterion calculates curves outside a fit;
  //  - a view that shows the values calls MakePendingGuesses.
  // Display curves that follow artifact values are rebuilt when the guess
  // changes them, as after any change of those values.
  // A parameter that takes a stored value (TParameter::LoadFromDataBase) drops
  // them: the stored values are the model's values. A pending guess is made
  // only when the model can still guess then (no parameter linked meanwhile,
  // the data sources up to date).
  bool GuessesPending() const { return fluorGuessPending_ || anisGuessPending_; }
  void MakePendingGuesses() {
    if (GuessesPending() && !guessesHeld_) MakeGuessesAskedFor();
  }
  void DropPendingGuesses() { fluorGuessPending_ = anisGuessPending_ = false; }
  // While held, asking for a value makes no guess: the request stays pending.
  // The experiment holds them while a model is set up from a stored analysis,
  // whose values then replace what a guess would give (and drop the request);
  // a part enabled there writes values that would otherwise ask for one.
  void HoldGuesses(bool held) { guessesHeld_ = held; }
  // Rebuild the instrumental (resp. background) display curves of the data sets
  // that have them; deferred while FitRunning.
  void RebuildInstrumentalGraphs();
  void RebuildBackgroundGraphs();
  // The constraints dialog; it is shown by a host hook (0 when none is set).
  int RunConstraintsEditor();
  // Called by the target criterion with true when it leaves idle and with false
  // when it returns to idle; false runs the display rebuilds deferred meanwhile.
  void SetFitRunning(bool running);
  // For every attached data set: Update, rebuild its model, instrumental and
  // background display curves; then the model's own Update.
  void ShowDataSetResults();

  // ---- curve pipeline (non-virtual)

  void CalculateDataSetCurves(TFluorDataSet* d, bool withBackgrounds);
  void CalculateAllDataSetCurves();
  void CalculateTotalAndAnisotropy(TFluorDataSet* d);
  // Fills the response work arrays for d (full point count).
  void PrepareResponse(TFluorDataSet* d);
  // I[0..n-1] becomes a × R + R ⊗ (I' + I/τ), with I' the forward difference of
  // I against Iplus (the decay 0.1 point later), a = I[0], τ = "tau_ref", R read
  // from point StartChannelForAnalysis of reference. A τ not above 0 leaves the
  // convolution term out (ReadyForAnalysis refuses such a model).
  void ReferenceConvolve(double* I, const double* Iplus, TFluorDataSet* d, const double* reference);
  void AddBackgrounds(TFluorDataSet* d);
  void AddPolarizedBackgrounds(TFluorDataSet* d);
  // A measured or model sum that is 0 or not finite leaves the curve unscaled.
  void ScaleToData(TFluorDataSet* d);
  void ScalePolarizedToData(TFluorDataSet* d);
  static long double SumOfValues(const double* values, long count);
  // Adds Σ Amplitude × shape of terms at (i + shift) × step to curve, i = 0 ..
  // AnalysisPointsCount-1, term by term: exponentials as geometric sequences,
  // the model's own kinds through AddTermShape. For AddDecay of models that
  // give terms.
  void AddDecayTerms(TFluorDataSet* d, double shift, const std::vector<TDecayTerm>& terms, double* curve);
  // The derivative row of one data set by terms (outside anisotropy analysis,
  // without a reference curve or scaling), one routine per kind of term: an
  // amplitude's is its term's curve; an exponential's lifetime the exact
  // derivative of its (convolved) curve; other shapes the stencil's difference
  // of their curves; a background parameter's the background curve (linear, so
  // exact). How each term's amplitude and shape move with p is taken from the
  // terms at the stencil's values (scalars, cheap). False when the model gives
  // no terms or p changes the response ("Shift", "IRF/REF_Bg"); the caller then
  // differentiates the whole pipeline by the stencil.
  bool TermDerivative(TFluorDataSet* d, double* row, TParameter* p, const TDifferenceStencil& stencil);
  // Checks the model curves CalculateDataSetCurves just produced for d: the
  // total curve, or in anisotropy analysis the parallel and perpendicular
  // curves, over the analysed points. A curve holding a value that is not
  // finite, or one beyond 2^500 whose square sums would overflow, marks d in
  // OverflowDataSet (unless a data set is marked already);
  // in a finite curve the values within the rounding of its largest magnitude
  // (16 ε times it) become 0. Nothing while CalculateDerivatives runs.
  void CheckDataSetCurves(TFluorDataSet* d);

  // Hook the host sets to show the constraints dialog for a model (the dialog is
  // Qt code outside this library); returns the modal result.
  static int (*ConstraintsEditorHook)(TTheoreticalModel* model);

 protected:
  // Appends p to the fitted-parameters list when there is one and p is not in it.
  void AddFitted(TParameter* p);
  // Value of the named fluorescence parameter, 0 when absent.
  double ArtifactValue(const char* name);

  // The artifact parameters the curve pipeline reads, by slot.
  enum TArtifact : int {
    artShift,
    artResponseBackground,
    artBackgroundFactor,
    artBackgroundFactorParallel,
    artBackgroundFactorPerpendicular,
    artConstant,
    artConstantParallel,
    artConstantPerpendicular,
    artResponseShare,
    artResponseShareParallel,
    artResponseSharePerpendicular,
    artReferenceLifetime,
    artCount
  };
  // The artifact parameter of a slot, null when the model has none. Found by
  // name once while a fit runs (SetFitRunning), by name at each call otherwise.
  TParameter* ArtifactParameter(TArtifact slot);
  double ArtifactValue(TArtifact slot);

 private:
  void ForgetArtifacts() { artifactsFound_ = false; }
  std::array<TParameter*, artCount> artifacts_{};
  bool artifactsFound_ = false;

  // Curve pipeline (modelpipeline.cpp): the decay by terms, and the
  // convolution with the response spectrum and term curves kept per data set.
  // response: from the analysis start, null without convolution.
  bool AddTermsCurve(TFluorDataSet* d, const double* response);
  // The terms of d and their curves, made or found, into the thread's
  // scratch; evaluation: a new evaluation, whose curves are then kept.
  bool TermCurves(TFluorDataSet* d, const double* response, bool evaluation);
  // The response the term curves of a convolved data set are made with (from
  // the analysis start); forBackgrounds: the work array is wanted too.
  const double* TermResponse(TFluorDataSet* d, bool forBackgrounds);
  // p is one of the artifact parameters the backgrounds are linear in.
  bool IsBackgroundArtifact(const TParameter* p);
  // The prepared responses are compared point by point again (a fit starts or ends).
  void ForgetPreparedResponses();
  // role 0: the response of the total or parallel curve, 1: of the perpendicular curve.
  void Convolve(TFluorDataSet* d, int role, double* curve, const double* response, long lead);
  TPipelineCache& Cache();
  // The non-polarised prepared response of d (full point count) into out.
  void PrepareResponseInto(TFluorDataSet* d, double* out);
  // What PrepareResponse(d) makes the response from, into source.
  void GetResponseSource(TFluorDataSet* d, TResponseSource& source);
  std::unique_ptr<TPipelineCache, TPipelineCacheDeleter> cache_;
  // CalculateDerivatives is running: the curves at the stepped values are not
  // checked (the method checks the normal equations built from them).
  bool derivativesRunning_ = false;
  // While LoadStored runs: the stored value whose sub-models, parameters and
  // constraints the base part of LoadFromDataBase reads in place of the node's.
  const TStoredModel* loading_ = nullptr;

  void MakeGuessesAskedFor();
  bool fluorGuessPending_ = false;
  bool anisGuessPending_ = false;
  bool guessesHeld_ = false;
};

}  // namespace nv
