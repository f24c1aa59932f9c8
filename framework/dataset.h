#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/baseobject.h"
#include "framework/graphicsinfo.h"

namespace nv {

class TTheoreticalModel;
class TFluorDataSource;
class TIntProperty;
struct TStoredDataSet;

// The most channels a stored or measured decay may have.
inline constexpr int kMaxChannels = 65536;

// One decay data set of an experiment: a measured or simulated sample decay
// (optionally a parallel/perpendicular pair) with its instrumental and background
// curves, channel layout and binning, analysis range, user corrections, the
// fitted curves of its model and free-form external parameters.
//
// Models, criteria, weights and fit-quality criteria in plug-in libraries read
// and write the fields below directly, so their names, types and order are part
// of the binary contract between the host and the plug-ins.
//
// Indices called "channel" count binned points. Arrays of point count hold
// PointsCount() values (index i = point i); arrays of analysis point count hold
// AnalysisPointsCount values (index k = point StartChannelForAnalysis + k).
// Arrays are zero-filled by AllocateCurves and freed by the setters that change
// their length or make them unneeded; a null array is not allocated.
class TFluorDataSet : public TBaseObject {
 public:
  TFluorDataSet();
  // Detaches the model, deletes the source, frees every array and display curve.
  ~TFluorDataSet() override;

  // DataSetID in the measurements database; 0 for simulated data.
  std::int32_t DbId = 0;
  // Square of the first value of the model's plain decay (total, parallel,
  // perpendicular), written by a model that convolves with a reference.
  double DecayStartSquareTotal = 0.0;
  double DecayStartSquareParallel = 0.0;
  double DecayStartSquarePerpendicular = 0.0;

  // Point-count arrays written by the data source.
  double* CompoundTotal = nullptr;
  double* CompoundMain = nullptr;
  double* CompoundAdd = nullptr;
  double* CompoundAnisotropy = nullptr;
  double* InstrumentalTotal = nullptr;
  double* InstrumentalMain = nullptr;
  double* InstrumentalAdd = nullptr;
  double* RawInstrumentalTotal = nullptr;
  double* RawInstrumentalMain = nullptr;
  double* RawInstrumentalAdd = nullptr;
  double* BackgroundMain = nullptr;
  double* BackgroundAdd = nullptr;
  // Analysis-range arrays written by the model.
  double* TheoryTotal = nullptr;
  double* TheoryParallel = nullptr;
  double* TheoryPerpendicular = nullptr;
  double* TheoryAnisotropy = nullptr;
  // Point-count arrays written by the chi-square weight.
  double* VarianceTotal = nullptr;
  double* VarianceParallel = nullptr;
  double* VariancePerpendicular = nullptr;
  double* VarianceAnisotropy = nullptr;
  // Analysis-range arrays written by the target criterion.
  double* ResidualsTotal = nullptr;
  double* ResidualsParallel = nullptr;
  double* ResidualsPerpendicular = nullptr;
  double* ResidualsAnisotropy = nullptr;
  double* CorrelationTotal = nullptr;
  double* CorrelationParallel = nullptr;
  double* CorrelationPerpendicular = nullptr;
  double* CorrelationAnisotropy = nullptr;

  // The 22 display curves, owned; Owner is this data set. Residual and
  // correlation curves have Kind 2, the others Kind 1.
  TGraphicsInfo* CompoundTotalGraph = nullptr;  // 1
  TGraphicsInfo* CompoundMainGraph = nullptr;
  TGraphicsInfo* CompoundAddGraph = nullptr;
  TGraphicsInfo* CompoundAnisotropyGraph = nullptr;
  TGraphicsInfo* InstrumentalTotalGraph = nullptr;  // 5
  TGraphicsInfo* InstrumentalMainGraph = nullptr;
  TGraphicsInfo* InstrumentalAddGraph = nullptr;
  TGraphicsInfo* BackgroundTotalGraph = nullptr;  // 8
  TGraphicsInfo* BackgroundMainGraph = nullptr;
  TGraphicsInfo* BackgroundAddGraph = nullptr;
  TGraphicsInfo* TheoryTotalGraph = nullptr;  // 11
  TGraphicsInfo* TheoryParallelGraph = nullptr;
  TGraphicsInfo* TheoryPerpendicularGraph = nullptr;
  TGraphicsInfo* TheoryAnisotropyGraph = nullptr;
  TGraphicsInfo* ResidualsTotalGraph = nullptr;  // 15
  TGraphicsInfo* ResidualsParallelGraph = nullptr;
  TGraphicsInfo* ResidualsPerpendicularGraph = nullptr;
  TGraphicsInfo* ResidualsAnisotropyGraph = nullptr;
  TGraphicsInfo* CorrelationTotalGraph = nullptr;  // 19
  TGraphicsInfo* CorrelationParallelGraph = nullptr;
  TGraphicsInfo* CorrelationPerpendicularGraph = nullptr;
  TGraphicsInfo* CorrelationAnisotropyGraph = nullptr;

  // 0 measured, 1 simulated (stored as "Type").
  std::uint8_t DataType = 0;
  // The measured source's file groups changed during a load; the load reloads.
  bool ReloadNeeded = false;
  // The data source filling the raw curves; owned.
  TFluorDataSource* Source = nullptr;
  // The model fitting this data set; not owned.
  TTheoreticalModel* Model = nullptr;
  // Multi-excitation data: the decay calculation may start after the range start.
  bool IsMultiexcitation = false;
  std::int32_t ConvolutionStartChannel = 0;
  // A parallel/perpendicular pair.
  bool Polarization = false;
  // An instrumental curve is present.
  bool Convolution = false;
  // A background curve is present.
  bool Background = false;
  // The instrumental curve is a reference decay, not a scatter curve.
  bool IsReference = false;
  double ReferenceLifeTime = 0.01;
  // Measured channels summed into one point.
  std::int32_t Binning = 1;
  // Measured channels.
  std::int32_t TotalNumberOfChannels = 1024;
  std::int32_t StartChannelForAnalysis = 0;
  std::int32_t AnalysisPointsCount = 1024;
  std::int32_t CriterionStartChannel = 0;
  // Width of one measured channel.
  double TimeStep = 0.1;
  double SampleGFactor = 1.0;
  double ScatterGFactor = 1.0;
  double BMainFactor = 1.0;
  double BAddFactor = 1.0;
  // Shifts in points.
  double MainShift = 0.0;
  double AddShift = 0.0;
  double CompoundShift = 0.0;
  double MainDarkNoise = 0.0;
  double AddDarkNoise = 0.0;
  double MainTUBackground = 0.0;
  double AddTUBackground = 0.0;
  double MainIRFContribution = 0.0;
  double AddIRFContribution = 0.0;
  // Lines "Name=Value".
  std::vector<std::string> ExternalParameters;
  // Instrumental display curves scaled to the sample maximum.
  bool NormalizeInstrumental = false;
  // Display X values in time rather than point numbers.
  bool TimeScale = true;

  // ---- derived values
  // TotalNumberOfChannels / Binning, rounded up.
  int PointsCount() const;
  int GetEndAnalysisChannel() const { return StartChannelForAnalysis + AnalysisPointsCount - 1; }
  int GetLastPointIndex() const { return PointsCount() - 1; }
  // Time between two points: Binning * TimeStep.
  double GetPointTimeStep() const { return Binning * TimeStep; }

  // ---- slots
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  std::string GetCaption() override;
  // Refuses a model set for anisotropy analysis on data without polarisation.
  bool ReadyForAnalysis(std::string& reason) override;
  // The node of the stored form (StoredDataSetNode of Stored()).
  void SaveToDataBase(TDBInfoNode* node) override;
  // Reads the node into the stored form, then loads that. Raises EConvertError
  // for a missing or malformed key, and as LoadStored.
  void LoadFromDataBase(TDBInfoNode* node) override;
  // The stored form: layout, flags, corrections, the source's part, the
  // external parameters, the range and, for an up-to-date data set with a model,
  // its fitted curves (total; and parallel, perpendicular and anisotropy when
  // its model analyses anisotropy).
  TStoredDataSet Stored();
  // Takes the stored form; the source reads its part (a changed source makes
  // the data set read its curves again) and stored curves that hold values are
  // taken over the current analysis range. Raises std::runtime_error for a
  // channel count outside 1..kMaxChannels, a binning below 1 and a range
  // outside the layout; what was applied stays.
  void LoadStored(const TStoredDataSet& stored);
  // Allocates the arrays, updates the source, rebuilds the raw display curves,
  // then lets the model fit its work arrays (or updates itself without a model)
  // and clears ReloadNeeded. Exceptions of the source propagate.
  virtual void ReloadData();

  // ---- model link, data kind and flags
  void SetModel(TTheoreticalModel* model);
  // Replaces the source by one of the other kind (1 needs the simulated-source
  // factory of datasource.h).
  void SetDataType(std::uint8_t type);
  void SetIsMultiexcitation(bool flag) { IsMultiexcitation = flag; }
  void SetIsReference(bool flag) { IsReference = flag; }
  void SetPolarization(bool flag);
  void SetConvolution(bool flag);
  void SetBackground(bool flag);

  // ---- layout and range; each does nothing for an unchanged value
  void SetBinning(int binning);
  // Points: TotalNumberOfChannels becomes n * Binning.
  void SetPointsCount(int n);
  // The end stays. The criterion start (with multi-excitation the decay start,
  // and the criterion start behind it) is raised to a start that passes it, and
  // one that sat at the old start moves with it in both directions.
  void SetStartAnalysisChannel(int start);
  void SetAnalysisPointsCount(int n);
  // Raises std::runtime_error "Incorrect End analysis channel value" outside
  // [StartChannelForAnalysis, PointsCount() - 1].
  void SetEndAnalysisChannel(int end);
  // Ignored without multi-excitation; the criterion start is raised to it, or
  // follows it (not below the range) when it sat at the old decay start.
  void SetConvolutionStartChannel(int channel);
  void SetCriterionStartChannel(int channel);
  // Time between points: TimeStep becomes t / Binning.
  void SetPointTimeStep(double t);
  void SetReferenceLifeTime(double t);

  // ---- corrections (stored only when different and their condition holds)
  void SetSampleGFactor(double v);
  void SetScatterGFactor(double v);
  void SetBMainFactor(double v);
  void SetBAddFactor(double v);
  void SetMainShift(double v);
  void SetAddShift(double v);
  void SetCompoundShift(double v);
  void SetMainDarkNoise(double v);
  void SetAddDarkNoise(double v);
  void SetMainTUBackground(double v);
  void SetAddTUBackground(double v);
  void SetMainIRFContribution(double v);
  void SetAddIRFContribution(double v);

  // ---- display switches
  void SetNormalizeInstrumental(bool flag);
  void SetTimeScale(bool flag);

  // ---- external parameters (names compare without regard to letter case)
  int ExternalParameterCount() const { return static_cast<int>(ExternalParameters.size()); }
  bool HasExternalParameter(const std::string& name) const;
  // The named value read with the user's decimal separator; EConvertError for a
  // missing name or a value that is no number.
  double GetExternalParameter(const std::string& name) const;
  std::string GetExternalParameterName(int index) const;

  // Adds, renames and removes the correction properties for the current flags.
  void UpdateProperties();

  // ---- curves
  // Display curves show the analysis range: AnalysisPointsCount values from
  // point StartChannelForAnalysis, X in time (TimeScale) or point numbers, at
  // the depth of the external parameter "OrderNumber" (the builders raise
  // EConvertError without it). Compound curves are built only while the source
  // is current, theory curves only while the data set is; a curve whose array
  // is missing is disabled instead of shown.
  //
  // Allocates, zero-filled, every missing array the flags call for; raises
  // std::bad_alloc when memory cannot be had.
  void AllocateCurves();
  void HideDataCurves();
  void HideCompoundCurves();
  void HideInstrumentalCurves();
  void HideBackgroundCurves();
  void HideTheoryCurves();
  void BuildDataCurves();
  void BuildCompoundCurves();
  void BuildInstrumentalCurves();
  void BuildBackgroundCurves();
  void BuildTheoryCurves();
  // Instrumental display values of non-polarised data into out[PointsCount()]:
  // InstrumentalTotal shifted by the model's "Shift" (or MainShift) and, with
  // NormalizeInstrumental, scaled to the sample maximum.
  void PrepareInstrumentalCurve(double* out);
  // Polarised instrumental display values into three arrays of PointsCount():
  // the raw (shifted, not dark-corrected) curves, optionally normalised.
  void PreparePolarizedInstrumentalCurves(double* total, double* main, double* add);
  // AllocateCurves, then BuildDataCurves.
  void RebuildCurves();

  // Display curve by number 1..22 (field order); null outside.
  TGraphicsInfo* Graph(int number) const;

 private:
  void CreateSource(std::uint8_t type);
  void DeleteSource();
  void FreePointArrays();
  void FreeAnalysisArrays();
  void InvalidateWithSource();
  void InvalidateIfModel();
  bool SourceModified() const;
  void SetTotalChannels(int channels);
  void SetChannelLayout(int channels, double width);
  void ApplyDataKindToProperties();
  bool TimeBaseReadOnly();
  bool ReferenceReadOnly();
  // Value of the attached model's fluorescence parameter, else fallback.
  double ModelValue(const char* parameter, double fallback) const;
  // "OrderNumber" truncated; EConvertError when missing or not a number.
  double DisplayDepth() const;
  // The points a display curve shows and their spacing on its X axis.
  int ShownCount() const;
  double ShownStep() const;
  // Shows the analysis range of the array *array points from offset (0 for an
  // analysis-length array, StartChannelForAnalysis for a point-count one) × factor,
  // read where it lives; a null array disables the curve.
  void ShowCurve(TGraphicsInfo* graph, double* const* array, int offset, double factor, double depth,
                 bool zeroFirst = false);
  // Shows the analysis range of a curve of point count that make fills when a
  // view first asks for it.
  void ShowComputedCurve(TGraphicsInfo* graph, double depth, std::function<void(std::vector<double>&)> make);
  // The enabled curves of these numbers copy what they show: their arrays are
  // about to change or go.
  void KeepShownCurves(std::initializer_list<int> numbers);
  void PrepareInstrumentalCurve(double* out, double shift, bool normalize);

  TIntProperty* binningProperty_ = nullptr;
  TIntProperty* criterionStartProperty_ = nullptr;
};

}  // namespace nv
