#include "framework/thmodel.h"

#include <stdexcept>

#pragma GCC diagnostic ignored "-Wunused-parameter"

#include "framework/constraint.h"

namespace nv {

int (*TTheoreticalModel::ConstraintsEditorHook)(TTheoreticalModel*) = nullptr;

TTheoreticalModel::TTheoreticalModel() = default;
TTheoreticalModel::~TTheoreticalModel() = default;

void TTheoreticalModel::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  throw std::logic_error("not yet built");
}
std::string TTheoreticalModel::GetCaption() { throw std::logic_error("not yet built"); }
bool TTheoreticalModel::ReadyForAnalysis(std::string& reason) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::Invalidate() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SaveToDataBase(TDBInfoNode* node) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::LoadFromDataBase(TDBInfoNode* node) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::UpdateFluorParameters() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::UpdateAnisParameters() { throw std::logic_error("not yet built"); }
bool TTheoreticalModel::ContainsParameter(TParameterBase* parameter) {
  throw std::logic_error("not yet built");
}
int TTheoreticalModel::AddDerivativeModel(TTheoreticalModel* model) {
  throw std::logic_error("not yet built");
}
int TTheoreticalModel::RemoveDerivativeModel(TTheoreticalModel* model) {
  throw std::logic_error("not yet built");
}
TParameter* TTheoreticalModel::GetFluorParameter(int index) { throw std::logic_error("not yet built"); }
TParameter* TTheoreticalModel::GetAnisParameter(int index) { throw std::logic_error("not yet built"); }
TBaseConstraint* TTheoreticalModel::GetFluorConstraint(int index) { throw std::logic_error("not yet built"); }
TBaseConstraint* TTheoreticalModel::GetAnisConstraint(int index) { throw std::logic_error("not yet built"); }
int TTheoreticalModel::GetMaxDerivativeOrder() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CalculateFluorInitialGuess() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CalculateAnisInitialGuess() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::BeforeAnalysis(TTypifiedList<TParameterBase>* fitted) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateCurves() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::AddDecay(TFluorDataSet* d, double shift) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::AddConvolvedDecay(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::AddReferenceConvolvedDecay(TFluorDataSet* d) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::AddPolarizedDecays(TFluorDataSet* d, double shift) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::AddConvolvedPolarizedDecays(TFluorDataSet* d) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::AddReferenceConvolvedPolarizedDecays(TFluorDataSet* d) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::AddAnisotropyDecay(TFluorDataSet* d, double shift) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::AfterAnalysis(TTypifiedList<TParameterBase>* fitted) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CheckParametersValues(std::uint8_t* accept, double* values) {
  throw std::logic_error("not yet built");
}
bool TTheoreticalModel::PrepareDerivatives() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CalculateDerivatives(int order) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CalculateFluorDerivative(TFluorDataSet* d, double* row, int order, int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateConvolvedFluorDerivative(TFluorDataSet* d, double* row, int order,
                                                          int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateReferenceFluorDerivative(TFluorDataSet* d, double* row, int order,
                                                          int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculatePolarizedDerivative(TFluorDataSet* d, double* row, int order, int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculatePolarizedAnisDerivative(TFluorDataSet* d, double* row, int order,
                                                         int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateConvolvedPolarizedDerivative(TFluorDataSet* d, double* row, int order,
                                                              int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateConvolvedPolarizedAnisDerivative(TFluorDataSet* d, double* row, int order,
                                                                  int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateReferencePolarizedDerivative(TFluorDataSet* d, double* row, int order,
                                                              int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateReferencePolarizedAnisDerivative(TFluorDataSet* d, double* row, int order,
                                                                  int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateAnisotropyDerivative(TFluorDataSet* d, double* row, int order, int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::FreeDerivatives() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetSubModel(const std::string& type, int index) {
  throw std::logic_error("not yet built");
}
TTheoreticalModel* TTheoreticalModel::GetSubModel(int index) { throw std::logic_error("not yet built"); }
long double TTheoreticalModel::GetTotalAmplitude() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::ApplyScaleFactor() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CreateFluorProperties() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::DestroyFluorProperties() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CreateAnisProperties() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::DestroyAnisProperties() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetAnisotropyAnalysis(bool on) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetParametersGroups(TTypifiedList<TParametersGroup>* groups) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::SetFittedParameters(TTypifiedList<TParameterBase>* fitted) {
  throw std::logic_error("not yet built");
}
int TTheoreticalModel::GetFluorParametersCount() { throw std::logic_error("not yet built"); }
int TTheoreticalModel::GetAnisParametersCount() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetFluorParametersEnabled(bool on) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetAnisParametersEnabled(bool on) { throw std::logic_error("not yet built"); }
int TTheoreticalModel::GetSubModelsCount() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetRegistered(bool on) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::EndUpdate() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::AllocateWorkArrays() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::FitWorkArraysToDataSet(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
TParameter* TTheoreticalModel::ParameterOfProperty(TProperty* property) {
  throw std::logic_error("not yet built");
}
TDoubleProperty* TTheoreticalModel::PropertyOfParameter(TParameterBase* parameter) {
  throw std::logic_error("not yet built");
}
TParameter* TTheoreticalModel::FluorParameterWithName(const std::string& name) {
  throw std::logic_error("not yet built");
}
TParameter* TTheoreticalModel::AnisParameterWithName(const std::string& name) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::AddDataSet(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::RemoveDataSet(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetCurrentDataSet(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::AddFluorParameter(TParameter* p, int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::DeleteFluorParameter(int index) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::AddAnisParameter(TParameter* p, int index) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::DeleteAnisParameter(int index) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetParameterValueInRange(TParameter* p, double x) {
  throw std::logic_error("not yet built");
}
TBaseConstraint* TTheoreticalModel::AddFluorConstraint(const std::string& type) {
  throw std::logic_error("not yet built");
}
TBaseConstraint* TTheoreticalModel::AddAnisConstraint(const std::string& type) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::DeleteFluorConstraint(TBaseConstraint*& c) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::DeleteAnisConstraint(TBaseConstraint*& c) { throw std::logic_error("not yet built"); }
bool TTheoreticalModel::CanGuessFluorParameters() { throw std::logic_error("not yet built"); }
bool TTheoreticalModel::CanGuessAnisParameters() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::RebuildInstrumentalGraphs() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::RebuildBackgroundGraphs() { throw std::logic_error("not yet built"); }
int TTheoreticalModel::RunConstraintsEditor() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::SetFitRunning(bool running) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::ShowDataSetResults() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CalculateDataSetCurves(TFluorDataSet* d, bool withBackgrounds) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::CalculateAllDataSetCurves() { throw std::logic_error("not yet built"); }
void TTheoreticalModel::CalculateTotalAndAnisotropy(TFluorDataSet* d) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::PrepareResponse(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::ReferenceConvolve(double* I, const double* Iplus, TFluorDataSet* d,
                                          const double* reference) {
  throw std::logic_error("not yet built");
}
void TTheoreticalModel::AddBackgrounds(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::AddPolarizedBackgrounds(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::ScaleToData(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
void TTheoreticalModel::ScalePolarizedToData(TFluorDataSet* d) { throw std::logic_error("not yet built"); }
long double TTheoreticalModel::SumOfValues(const double* values, long count) {
  throw std::logic_error("not yet built");
}
double TTheoreticalModel::ArtifactValue(const char* name) { throw std::logic_error("not yet built"); }

}  // namespace nv
