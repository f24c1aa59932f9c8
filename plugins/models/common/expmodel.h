#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "framework/thmodel.h"
#include "framework/typedlists.h"

namespace nv {

class TParameter;
class TBaseConstraint;
struct TIGInput;

// The multi-exponential decay model, type "Exponential": a sum of exponential
// terms, each with one amplitude-like and one to three lifetime-like parameters
// in one of six parameter types, plus an independent anisotropy decay made of
// exponentials for anisotropy analyses. The Exponential library exports it; the
// Anisotropy library derives its model from it.
//
// Parameters are named by a fixed text and the term number (p1, tau1 …); the
// names are the stored format. The three term lists only refer to parameters:
// the base's fluorescence and anisotropy lists own them.
class TExponentialModel : public TTheoreticalModel {
 public:
  // The most terms of each kind a model may have.
  static constexpr int kMaxTerms = 10;

  // Parameter types (stored as their texts).
  enum : std::uint8_t {
    ptAmplitudes = 0,
    ptContributions = 1,
    ptRatio = 2,
    ptPairedRatio = 3,
    ptSternVollmer = 4,
    ptArrhenius = 5,
  };
  // Normalizations of the contributions type.
  enum : std::uint8_t { nmPositive = 0, nmNegative = 1, nmPositiveAndNegative = 2 };

  TExponentialModel();
  ~TExponentialModel() override;

  // ---- fields
  // Stride of the positive term list: 2 (types 0..3), 3 (type 4), 4 (type 5).
  std::int32_t ParamsPerTerm = 2;
  std::uint8_t ParametersType = ptAmplitudes;
  std::uint8_t Normalization = nmPositive;
  bool FitCommonMultiplier = true;
  TTypifiedList<TParameter>* PositiveTerms = nullptr;
  // Type 1 only, two a term: amplitude-like, "tau_n"k.
  TTypifiedList<TParameter>* NegativeTerms = nullptr;
  // "beta"k, "phi"k.
  TTypifiedList<TParameter>* AnisotropyTerms = nullptr;
  // "a1" and "a_n1": members of the fluorescence list, of no term list.
  TParameter* FirstContribution = nullptr;
  TParameter* FirstNegativeContribution = nullptr;
  // Positions of a1 and a_n1 in the fitted list while a fit runs; -1 otherwise.
  std::int32_t FirstContributionFitPosition = 0;
  std::int32_t FirstNegativeContributionFitPosition = 0;
  std::int32_t PositiveCount = 1;
  std::int32_t NegativeCount = 0;
  std::int32_t AnisotropyCount = 1;
  TBaseConstraint* PositiveRatioConstraint = nullptr;
  TBaseConstraint* NegativeRatioConstraint = nullptr;
  // Repeated integrals of orders first..last of a curve of `count` points into
  // out (one block of count values an order).
  std::function<void(int first, int last, double dt, long count, const double* in, double* out)>
      RepeatedIntegralsFunction;
  std::function<void(TFluorDataSet* d, double* results)> OwnPhasePlaneV1Function;

  // ---- overridden slots
  bool ReadyForAnalysis(std::string& reason) override;
  void SaveToDataBase(TDBInfoNode* node) override;
  // Raises the conversion error for a missing or non-numeric count.
  void LoadFromDataBase(TDBInfoNode* node) override;
  std::string GetType() override { return "Exponential"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return true; }
  bool GetCapability3() override { return true; }
  int GetCapabilityCode() override { return 1; }
  void UpdateFluorParameters() override;
  void UpdateAnisParameters() override;
  void CalculateFluorInitialGuess() override;
  void CalculateAnisInitialGuess() override;
  void BeforeAnalysis(TTypifiedList<TParameterBase>* fitted) override;
  void AddDecay(TFluorDataSet* d, double shift) override;
  void AddAnisotropyDecay(TFluorDataSet* d, double shift) override;
  // One exponential term a positive or negative term.
  bool GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) override;
  void AfterAnalysis(TTypifiedList<TParameterBase>* fitted) override;
  void ApplyScaleFactor() override;
  void CreateFluorProperties() override;
  void DestroyFluorProperties() override;
  void CreateAnisProperties() override;
  void DestroyAnisProperties() override;
  // New slot: builds the negative term parameters (type 1).
  virtual void UpdateExponentParameters();

  // ---- setters of the properties and of loading
  void SetFluorExponentsCount(int n);
  void SetNegFluorExponentsCount(int m);
  void SetAnisExponentsCount(int k);
  std::string GetParametersTypeName();
  void SetParametersTypeName(const std::string& name);
  std::string GetNormalizationName();
  void SetNormalizationName(const std::string& name);
  // Convert the parameter sets in place.
  void SetParametersType(int type);
  void SetNormalization(int normalization);
  void SetFitCommonMultiplier(bool on);

  // ---- decay
  // Amplitude and lifetime of term j (from 0) of the positive or negative list
  // for data set d (types 4 and 5 read its "Concentration" or "Temperature").
  double TermAmplitude(int j, bool negative);
  double TermLifetime(int j, bool negative, TFluorDataSet* d);
  // A × exp(−t/τ) of that term.
  double TermValue(int j, bool negative, TFluorDataSet* d, double t);

  // ---- initial guesses (one data set each)
  // Amplitude 1 and log-spaced lifetimes for the n positive terms: results[2j],
  // results[2j + 1].
  void EmpiricalGuess(TFluorDataSet* d, double* results);
  // Fills the record from d and runs the estimator; returns its chi-square
  // (1e30 when the estimate failed). The pairs are in Results[0 .. 2n).
  long double PreparePhasePlane(TFluorDataSet* d, TIGInput* input);
  void OwnPhasePlaneV1(TFluorDataSet* d, double* results);
  void OwnPhasePlaneV5(TFluorDataSet* d, double* results);
  static void RepeatedIntegrals(int first, int last, double dt, long count, const double* in, double* out);
  void ApplyAmplitudesGuess(const double* averages);
  void ApplyContributionsGuess(const double* averages);
  void ApplyRatioGuess(const double* averages);
  void ApplyPairedRatioGuess(const double* averages);
  void ApplySternVollmerGuess(const double* averages);
  void ApplyArrheniusGuess(const double* averages);
  void EmpiricalAnisGuess(TFluorDataSet* d, double* results);
  long double PreparePhasePlaneAnis(TFluorDataSet* d, TIGInput* input);
  void ApplyAnisGuess(const double* averages);
  // A record sized for the model's data sets (anisotropy: every size doubled and
  // Work allocated); null when memory runs out. Free with FreeIGInput.
  TIGInput* AllocIGInput(bool anisotropy, int resultsCount);
  static void FreeIGInput(TIGInput*& input);

  // ---- parameter sets (used by the derived model too)
  void CreateContributionProperties();
  void DestroyContributionProperties();
  // Amplitude-like parameter of positive term k (from 1) / negative term k.
  TParameter* PositiveAmplitude(int k) const;
  TParameter* NegativeAmplitude(int k) const;

 protected:
  // A new parameter (value, margins); not yet in the model.
  static TParameter* NewParameter(const std::string& name, double value, double left, double right);
  // Inserts p at position i of the positive (negative) list and at its place in
  // the model's fluorescence list.
  void InsertPositive(TParameter* p, int i);
  void InsertNegative(TParameter* p, int i);
  // Inserts p into the model right after `after` (not into a term list).
  void InsertAfter(TParameter* p, TParameter* after);
  // Deletes p from its term list (when in one) and from the model.
  void DeleteParameter(TParameter* p);
  void DeletePropertyNamed(const std::string& name);
  // The in-range setter.
  void PutValue(TParameter* p, double value) { SetParameterValueInRange(p, value); }
  void PutNamed(const std::string& name, double value);
  // A term count of a stored node, minimum to kMaxTerms; raises
  // std::runtime_error naming the key when it is missing or outside.
  int ReadTermCount(TDBInfoNode* node, const char* key, int minimum);

 private:
  TParameter* NewPositiveAmplitude(int k);
  void ResetToAmplitudes();
  void SwitchToContributions();
  void SwitchToRatio();
  void SwitchToPairedRatio();
  void SwitchToSternVollmer();
  void SwitchToArrhenius();
  void NormalizeTerms(bool negative);
  void DenormalizeTerms(bool negative);
  void NegativeMultiplierToRatio();
  void RatioToNegativeMultiplier();
  void AmplitudesToRatios();
  void RatiosToAmplitudes();
  void AmplitudesToPairedRatios();
  void PairedRatiosToAmplitudes();
  // Replaces the lifetime parameters of every term by the group of the stride.
  void ChangeLifetimeGroups(int stride);
  void FitCommonMultiplierChanged();
  void ApplyRatioAmplitudes(const double* averages);
  // Takes the dependent contribution out of (puts it back into) the fitted list.
  void TakeOutOfFit(TParameter* p, std::int32_t& position, TTypifiedList<TParameterBase>* fitted);
  void PutBackIntoFit(TParameter* p, std::int32_t& position, TTypifiedList<TParameterBase>* fitted,
                      double start, bool negative);
  TBaseConstraint* MakeRatioConstraint(bool negative);
};

}  // namespace nv
