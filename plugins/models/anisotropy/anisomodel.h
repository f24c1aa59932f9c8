#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/models/common/expmodel.h"

namespace nv {

// The anisotropy model, type "Anisotropy": decays recorded through a polarizer
// at the data set's "Polarization angle" θ. Each fluorescence term j of the
// multi-exponential model is weighted by 1 + (3 cos²θ − 1)·R_j(t), R_j being
// "r_inf" plus the anisotropy exponentials (beta_k, phi_k) that the association
// table gives to term j. Its anisotropy parameters are fluorescence parameters
// fitted in a fluorescence analysis; the model has no anisotropy part, and an
// anisotropy analysis is refused by its readiness check.
class TAnisotropyModel : public TExponentialModel {
 public:
  TAnisotropyModel();
  ~TAnisotropyModel() override;

  bool RInfCreated = false;
  // Positive and negative term counts the table is laid out for.
  std::int32_t TableRows = 0;
  std::int32_t TableNegativeRows = 0;
  // "AnisExponentsCount" of this model (K).
  std::int32_t AnisCount = 1;
  // beta/phi pairs that exist.
  std::int32_t TableColumns = 0;
  // (rows + negative rows) × K bytes, row-major: entry (j, k) = 1 when anisotropy
  // exponential k belongs to fluorescence term j (negative terms after the positive).
  std::vector<std::uint8_t> Table{1};
  // Shown value of "Associations".
  std::string AssociationsText;
  // The experiment asked for an anisotropy analysis (which this model cannot do).
  bool AnisotropyAnalysisRequested = false;

  bool ReadyForAnalysis(std::string& reason) override;
  void SaveToDataBase(TDBInfoNode* node) override;
  // Raises std::runtime_error for an "Associations" text shorter than the table
  // (the table is left as it was) and the conversion error for a bad count.
  void LoadFromDataBase(TDBInfoNode* node) override;
  std::string GetType() override { return "Anisotropy"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
  void UpdateFluorParameters() override;
  void CalculateFluorInitialGuess() override;
  void AddDecay(TFluorDataSet* d, double shift) override;
  bool GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) override;
  long double GetTotalAmplitude() override;
  void CreateFluorProperties() override;
  void DestroyFluorProperties() override;
  // The model has no anisotropy part: nothing to enable.
  void SetAnisParametersEnabled(bool on) override;
  // Only remembers the request (there are no anisotropy parameter lists to switch).
  void SetAnisotropyAnalysis(bool on) override;
  void UpdateExponentParameters() override;

  void SetAnisExponentsCount(int k);
  // The advanced editor of "Associations": 1 confirmed (table written, model
  // invalidated), 2 cancelled.
  int EditAssociations();
  // Entry (row j, column k); 1 outside the table.
  std::uint8_t Entry(int j, int k) const;

 private:
  // Rebuilds the table for n positive rows, m negative rows and K columns,
  // keeping the entries of the rows and columns that remain.
  void Relayout(int n, int m, int columns);
};

// The associations dialog (Qt): n positive terms, m negative terms (−1 when the
// model has none), K anisotropy exponentials, the row-major table. Returns 1
// after OK (table written) or 2 (table unchanged).
int RunAssociationsDialog(int n, int m, int k, std::uint8_t* table);

}  // namespace nv
