#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/thmodel.h"
#include "syslib/matrix.h"

namespace nv {

class TParameter;

// Compartmental kinetic model of n compartments (the three- and two-compartment
// libraries differ only in n and their type name). The populations x obey
// dx/dt = A x with x(0) = b, and the decay is D × c · x(t), solved through the
// eigen-decomposition of the rate matrix A:
//   A[j][l] = s_j K[j][l] (j != l), A[l][l] = −K[l][l] − Σ_{j != l} A[j][l] (− Kq_l [Q]),
// K[l][l] being the decay constant of compartment l + 1 and K[j][l] the rate
// from compartment l + 1 to j + 1; s_j is 1 except on the transitions out of
// compartment 1, which are scaled by the data set's "[M]" (into 2) and "[N]"
// (into 3). The last emission weight and initial population are 1 minus the
// others: their parameters never enter the curve and are not fitted.
class TCompartmentalModel : public TTheoreticalModel {
 public:
  // n compartments (2 or 3): sets the library's constraints loader, the guess
  // kind "Default values" and sizes the matrices.
  explicit TCompartmentalModel(int n);
  ~TCompartmentalModel() override;

  // ---- fields
  bool Quencher = false;
  TParameter* Amplitude = nullptr;              // D
  std::vector<TParameter*> EmissionWeights;     // C1 .. Cn
  std::vector<TParameter*> RateConstants;       // K[j][l] at j × n + l
  std::vector<TParameter*> QuencherRates;       // Kq1 .. Kqn; empty while absent
  std::vector<TParameter*> InitialPopulations;  // B1 .. Bn
  TMatrix RateMatrix;                           // A, n × n
  TMatrix EmissionRow;                          // c, 1 × n
  TMatrix InitialColumn;                        // b, n × 1
  TMatrix EigenValueMatrix;                     // diagonal of the eigenvalues
  TMatrix EigenVectorMatrix;                    // W, eigenvectors as columns
  TMatrix InverseEigenVectorMatrix;             // W⁻¹
  // Positions of Cn and Bn in the fitted list while an analysis runs; −1 after.
  std::int32_t DependentCPosition = -1;
  std::int32_t DependentBPosition = -1;
  bool ParametersCreated = false;

  // ---- overridden slots
  // Base check; each data set checked carries "[M]" ("[N]" with three
  // compartments, "[Q]" with the quencher); Cn and Bn are neither linked, fixed
  // nor asked for confidence intervals, and every C and B keeps its margins
  // within [−0.2, 1.2].
  bool ReadyForAnalysis(std::string& reason) override;
  // Base keys, then "Quencher".
  void SaveToDataBase(TDBInfoNode* node) override;
  // A non-empty "Quencher" switches the quencher terms; then the base load.
  void LoadFromDataBase(TDBInfoNode* node) override;
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
  void UpdateFluorParameters() override;
  // Base part; unless the kind is "None", the default values.
  void CalculateFluorInitialGuess() override;
  // Takes Cn, then Bn out of the fitted list (fixed, index −1).
  void BeforeAnalysis(TTypifiedList<TParameterBase>* fitted) override;
  // Adds D × c exp(A t) b. Raises std::runtime_error "Error in <type>
  // model:\r\n…", adding nothing, when the rate matrix has no full set of real,
  // distinct eigenvalues with independent eigenvectors (equal rate constants
  // among them) or the eigenvectors cannot be inverted; the conversion error of
  // a missing external parameter passes through.
  void AddDecay(TFluorDataSet* d, double shift) override;
  // One exponential term per eigenvalue of the rate matrix; raises as AddDecay.
  bool GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) override;
  // Puts Bn, then Cn back at their places and sets each to 1 minus the others.
  void AfterAnalysis(TTypifiedList<TParameterBase>* fitted) override;
  // Base part, then "Default values" first in the value list of "Fluor IG type".
  void CreateFluorProperties() override;
  void DestroyFluorProperties() override;

  // Switches the quencher terms (rebuilding the parameters when the
  // fluorescence part exists) and invalidates; nothing when unchanged.
  void SetQuencher(bool on);

  int CompartmentsCount() const { return n_; }
  // Fills RateMatrix, EmissionRow and InitialColumn for data set d.
  void FillMatrices(TFluorDataSet* d);

 private:
  const int n_;
  void SetDefaultValues();
  void TakeOutOfFit(TParameter* p, std::int32_t& position, TTypifiedList<TParameterBase>* fitted);
  void PutBackIntoFit(TParameter* p, std::int32_t& position, TTypifiedList<TParameterBase>* fitted,
                      const std::vector<TParameter*>& group);
  // Readiness of a weight or population group: message in reason when not.
  bool GroupReady(const std::vector<TParameter*>& group, std::string& reason);
  [[noreturn]] void Fail(const char* what);
};

}  // namespace nv
