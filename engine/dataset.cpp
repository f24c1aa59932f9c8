/*
 * Gives a data set its measured-data source and works out how many points its channels make after
 * binning. The constructor creates the source and links it to the data set in both directions; the
 * destructor unlinks and frees it. Caption and descriptor come from the name and the base class.
 * The other members raise std::logic_error through one shared helper, before touching any field or
 * argument.
 */
#include "engine/dataset.h"

#include <stdexcept>

#include "engine/datasource.h"
#include "engine/expdatasrc.h"

namespace nv {

namespace {
// The noreturn attribute tells the compiler that control does not come back, so members with a
// result type can consist of this call alone, without a return statement.
[[noreturn]] void NotBuilt() { throw std::logic_error("not yet built"); }
}  // namespace

TFluorDataSet::TFluorDataSet() {
  // The data set owns this object through a raw pointer. Code that puts another source here must
  // free the old one and repeat both links below, since the destructor unlinks and deletes
  // whatever Source holds by then.
  Source = new TExperimentalDataSource();
  Source->Owner = this;
  Source->AddDependant(this);
}
TFluorDataSet::~TFluorDataSet() {
  // Unlinking comes before the delete because it is a call on the source itself, which must still
  // exist.
  Source->RemoveDependant(this);
  delete Source;
}
// Rounds up, so that leftover channels still get a point: 1000 channels with Binning 3 give (1000
// + 2) / 3 = 334 points, the last covering a single channel, while 999 give 333. Binning must be
// at least 1, as 0 would divide by zero.
int TFluorDataSet::PointsCount() const { return (TotalNumberOfChannels + Binning - 1) / Binning; }
void TFluorDataSet::BuildInfoDescriptor(TInfoDescriptorNode* node) { TBaseObject::BuildInfoDescriptor(node); }
std::string TFluorDataSet::GetCaption() { return Name; }
// The caller gets an exception here, not false with a reason in the string.
bool TFluorDataSet::ReadyForAnalysis(std::string&) { NotBuilt(); }
void TFluorDataSet::SaveToDataBase(TDBInfoNode*) { NotBuilt(); }
void TFluorDataSet::LoadFromDataBase(TDBInfoNode*) { NotBuilt(); }
void TFluorDataSet::ReloadData() { NotBuilt(); }
void TFluorDataSet::SetModel(TTheoreticalModel*) { NotBuilt(); }
// Like the setters after it, this raises before any assignment, so a caller that catches the error
// finds the data set's settings as they were.
void TFluorDataSet::SetDataType(std::uint8_t) { NotBuilt(); }
void TFluorDataSet::SetPolarization(bool) { NotBuilt(); }
void TFluorDataSet::SetConvolution(bool) { NotBuilt(); }
void TFluorDataSet::SetBackground(bool) { NotBuilt(); }
void TFluorDataSet::SetBinning(int) { NotBuilt(); }
void TFluorDataSet::SetPointsCount(int) { NotBuilt(); }
void TFluorDataSet::SetStartAnalysisChannel(int) { NotBuilt(); }
void TFluorDataSet::SetAnalysisPointsCount(int) { NotBuilt(); }
void TFluorDataSet::SetEndAnalysisChannel(int) { NotBuilt(); }
void TFluorDataSet::SetConvolutionStartChannel(int) { NotBuilt(); }
void TFluorDataSet::SetCriterionStartChannel(int) { NotBuilt(); }
void TFluorDataSet::SetPointTimeStep(double) { NotBuilt(); }
void TFluorDataSet::SetReferenceLifeTime(double) { NotBuilt(); }
void TFluorDataSet::SetSampleGFactor(double) { NotBuilt(); }
void TFluorDataSet::SetScatterGFactor(double) { NotBuilt(); }
void TFluorDataSet::SetBMainFactor(double) { NotBuilt(); }
void TFluorDataSet::SetBAddFactor(double) { NotBuilt(); }
void TFluorDataSet::SetMainShift(double) { NotBuilt(); }
void TFluorDataSet::SetAddShift(double) { NotBuilt(); }
void TFluorDataSet::SetCompoundShift(double) { NotBuilt(); }
void TFluorDataSet::SetMainDarkNoise(double) { NotBuilt(); }
void TFluorDataSet::SetAddDarkNoise(double) { NotBuilt(); }
void TFluorDataSet::SetMainTUBackground(double) { NotBuilt(); }
void TFluorDataSet::SetAddTUBackground(double) { NotBuilt(); }
void TFluorDataSet::SetMainIRFContribution(double) { NotBuilt(); }
void TFluorDataSet::SetAddIRFContribution(double) { NotBuilt(); }
void TFluorDataSet::SetNormalizeInstrumental(bool) { NotBuilt(); }
void TFluorDataSet::SetTimeScale(bool) { NotBuilt(); }
bool TFluorDataSet::HasExternalParameter(const std::string&) const { NotBuilt(); }
double TFluorDataSet::GetExternalParameter(const std::string&) const { NotBuilt(); }
std::string TFluorDataSet::GetExternalParameterName(int) const { NotBuilt(); }
void TFluorDataSet::UpdateProperties() { NotBuilt(); }
void TFluorDataSet::AllocateCurves() { NotBuilt(); }
void TFluorDataSet::HideDataCurves() { NotBuilt(); }
void TFluorDataSet::HideCompoundCurves() { NotBuilt(); }
void TFluorDataSet::HideInstrumentalCurves() { NotBuilt(); }
void TFluorDataSet::HideBackgroundCurves() { NotBuilt(); }
void TFluorDataSet::HideTheoryCurves() { NotBuilt(); }
void TFluorDataSet::BuildDataCurves() { NotBuilt(); }
void TFluorDataSet::BuildCompoundCurves() { NotBuilt(); }
void TFluorDataSet::BuildInstrumentalCurves() { NotBuilt(); }
void TFluorDataSet::BuildBackgroundCurves() { NotBuilt(); }
void TFluorDataSet::BuildTheoryCurves() { NotBuilt(); }
void TFluorDataSet::PrepareInstrumentalCurve(double*) { NotBuilt(); }
void TFluorDataSet::PreparePolarizedInstrumentalCurves(double*, double*, double*) { NotBuilt(); }
void TFluorDataSet::RebuildCurves() { NotBuilt(); }
TGraphicsInfo* TFluorDataSet::Graph(int) const { NotBuilt(); }

}  // namespace nv
