/*
 * Keeps one fluorescence data set: its layout, corrections, analysis range, curve arrays and the
 * graphs that show them. A setter stores its value, hides or keeps the curves concerned and marks
 * the data set, often with its source, as out of date; ReloadData then allocates arrays, updates
 * the source, shows the data and hands over to the model. Data arrays have PointsCount() values
 * and result arrays AnalysisPointsCount, so each group is freed when its length changes. Graphs
 * read these arrays, so shown values are kept before an array goes. LoadStored runs through the
 * same setters, in an order their checks depend on.
 */
#include "framework/dataset.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/datasource.h"
#include "framework/expdatasrc.h"
#include "framework/curvehelpers.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/storednodes.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

using GraphField = TGraphicsInfo* TFluorDataSet::*;
constexpr int kGraphsCount = 22;
// Graph() numbers these entries from 1, and the number lists below rely on the order: 1 to 4
// compound, 5 to 7 instrumental, 8 to 10 background, 11 to 14 theory, 15 to 18 residuals, 19 to 22
// correlation. Moving an entry would make those lists hide or keep the wrong curves.
constexpr GraphField kGraphs[kGraphsCount] = {
    &TFluorDataSet::CompoundTotalGraph,
    &TFluorDataSet::CompoundMainGraph,
    &TFluorDataSet::CompoundAddGraph,
    &TFluorDataSet::CompoundAnisotropyGraph,
    &TFluorDataSet::InstrumentalTotalGraph,
    &TFluorDataSet::InstrumentalMainGraph,
    &TFluorDataSet::InstrumentalAddGraph,
    &TFluorDataSet::BackgroundTotalGraph,
    &TFluorDataSet::BackgroundMainGraph,
    &TFluorDataSet::BackgroundAddGraph,
    &TFluorDataSet::TheoryTotalGraph,
    &TFluorDataSet::TheoryParallelGraph,
    &TFluorDataSet::TheoryPerpendicularGraph,
    &TFluorDataSet::TheoryAnisotropyGraph,
    &TFluorDataSet::ResidualsTotalGraph,
    &TFluorDataSet::ResidualsParallelGraph,
    &TFluorDataSet::ResidualsPerpendicularGraph,
    &TFluorDataSet::ResidualsAnisotropyGraph,
    &TFluorDataSet::CorrelationTotalGraph,
    &TFluorDataSet::CorrelationParallelGraph,
    &TFluorDataSet::CorrelationPerpendicularGraph,
    &TFluorDataSet::CorrelationAnisotropyGraph,
};

const char* const kIncorrectEnd = "Incorrect End analysis channel value";
// Also the key by which UpdateProperties finds its place in the list, so the property must keep
// exactly this name.
const char* const kStartCriterion = "Start criterion at";
// Significant digits of a time step on the screen, as in the measurements database.
constexpr int kTimeStepDigits = 6;
const char* const kStartDecayCalc = "Start decay calc. at";

// An array that exists is kept whatever its length, so whoever changes a point count must free the
// arrays first. A negative count is taken as 0, and failure becomes an exception.
void Allocate(double*& array, long n) {
  if (array != nullptr) return;
  if (!AllocDoubleArray(array, std::max(n, 0L))) throw std::bad_alloc();
}

// Without '=' find gives npos, and substr then returns the whole line as the name.
std::string NamePart(const std::string& line) { return line.substr(0, line.find('=')); }

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for letters outside ASCII.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Starting from 0 makes the result 0 for an empty or wholly negative curve. A NaN loses the
// comparison inside max and is passed over.
double MaxNotBelowZero(const double* a, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::max(m, a[i]);
  return m;
}

// One correction property of the list UpdateProperties keeps.
struct TCorrection {
  const char* name;           // name when not polarised
  const char* polarizedName;  // name when polarised (null: the same)
  double TFluorDataSet::*field;
  void (TFluorDataSet::*setter)(double);
  bool lowerZero;
  bool (*present)(const TFluorDataSet&);
};

// UpdateProperties places new properties in the order of this table, each behind the one before it
// that is present. The test in each row decides from the flags whether the property is shown at
// all.
const TCorrection kCorrections[] = {
    {"Ref. life time", nullptr, &TFluorDataSet::ReferenceLifeTime, &TFluorDataSet::SetReferenceLifeTime, true,
     [](const TFluorDataSet& d) { return d.Convolution && d.IsReference; }},
    {"G-Factor", nullptr, &TFluorDataSet::SampleGFactor, &TFluorDataSet::SetSampleGFactor, true,
     [](const TFluorDataSet& d) { return d.Polarization; }},
    {"Scatter G-Factor", nullptr, &TFluorDataSet::ScatterGFactor, &TFluorDataSet::SetScatterGFactor, true,
     [](const TFluorDataSet& d) { return d.Polarization && d.Convolution && !d.IsReference; }},
    {"Shift", "Parallel shift", &TFluorDataSet::MainShift, &TFluorDataSet::SetMainShift, false,
     [](const TFluorDataSet& d) { return d.Convolution; }},
    {"Perpendicular shift", nullptr, &TFluorDataSet::AddShift, &TFluorDataSet::SetAddShift, false,
     [](const TFluorDataSet& d) { return d.Polarization && d.Convolution; }},
    {"Perp. to par. shift", nullptr, &TFluorDataSet::CompoundShift, &TFluorDataSet::SetCompoundShift, false,
     [](const TFluorDataSet& d) { return d.Polarization && d.Convolution; }},
    {"IRF/REF Bg", "Par. IRF/REF Bg", &TFluorDataSet::MainDarkNoise, &TFluorDataSet::SetMainDarkNoise, true,
     [](const TFluorDataSet& d) { return d.Convolution; }},
    {"Perp. IRF/REF Bg", nullptr, &TFluorDataSet::AddDarkNoise, &TFluorDataSet::SetAddDarkNoise, true,
     [](const TFluorDataSet& d) { return d.Polarization && d.Convolution; }},
    {"TC Bg factor", "Par. TC Bg factor", &TFluorDataSet::BMainFactor, &TFluorDataSet::SetBMainFactor, true,
     [](const TFluorDataSet& d) { return d.Background; }},
    {"Perp. TC Bg factor", nullptr, &TFluorDataSet::BAddFactor, &TFluorDataSet::SetBAddFactor, false,
     [](const TFluorDataSet& d) { return d.Polarization && d.Background; }},
    {"Const Bg", "Par. const Bg", &TFluorDataSet::MainTUBackground, &TFluorDataSet::SetMainTUBackground, true,
     [](const TFluorDataSet&) { return true; }},
    {"Perp. const Bg", nullptr, &TFluorDataSet::AddTUBackground, &TFluorDataSet::SetAddTUBackground, true,
     [](const TFluorDataSet& d) { return d.Polarization; }},
    {"IRF Contrib.", "Par. IRF Contrib.", &TFluorDataSet::MainIRFContribution,
     &TFluorDataSet::SetMainIRFContribution, true, [](const TFluorDataSet& d) { return !d.IsReference; }},
    {"Perp. IRF Contrib.", nullptr, &TFluorDataSet::AddIRFContribution, &TFluorDataSet::SetAddIRFContribution,
     true, [](const TFluorDataSet& d) { return d.Polarization && !d.IsReference; }},
};

// The comparison is exact, upper and lower case included. The result is the first match, or -1
// when there is none.
int PropertyIndex(const TBaseObject& object, const std::string& name) {
  for (int i = 0; i < object.Properties.Count(); ++i)
    if (object.Properties[i]->GetName() == name) return i;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- construction

TFluorDataSet::TFluorDataSet() {
  // The source comes first because the setters bound below reach it through InvalidateWithSource.
  CreateSource(0);
  for (int i = 0; i < kGraphsCount; ++i) {
    TGraphicsInfo* graph = new TGraphicsInfo();
    graph->Owner = this;
    // Indices from 14 are graph numbers from 15, that is the residuals and correlation curves.
    if (i >= 14) graph->SetKind(2);
    this->*kGraphs[i] = graph;
  }

  auto* timeStep = new TDoubleProperty();
  timeStep->SetName("Time Step");
  // Bound to functions, not to TimeStep itself: the property shows the step of a binned point,
  // while the member holds the width of one measured channel.
  timeStep->BindFunctions([this](double t) { SetPointTimeStep(t); }, [this] { return GetPointTimeStep(); });
  timeStep->SetMinValue(0.0);
  timeStep->SetMaxValue(1.7e308);
  // A function, so that the answer follows a later change of the data kind or the source.
  timeStep->SetReadOnly([this] { return TimeBaseReadOnly(); });
  // Shown as the measurements database shows it: a file's single-precision
  // 0.128 is 0.128000006079674 as a double, and stays that in the data set.
  timeStep->DisplayDigits = kTimeStepDigits;
  Properties.Add(timeStep);

  auto* binning = new TIntProperty();
  binning->SetName("Binning");
  binning->BindVariable(&Binning, [this](int b) { SetBinning(b); });
  binning->SetMinValue(1);
  binning->ChangesProperties = true;
  Properties.Add(binning);
  // Remembered so that ApplyDataKindToProperties can change its reaction without searching the
  // list.
  binningProperty_ = binning;

  auto* channels = new TIntProperty();
  channels->SetName("Channels Count");
  // There is no variable to bind: the count follows from the channel total and the binning, and
  // SetPointsCount works back to the total.
  channels->BindFunctions([this](int n) { SetPointsCount(n); }, [this] { return PointsCount(); });
  channels->SetReadOnly([this] { return TimeBaseReadOnly(); });
  channels->ChangesProperties = true;
  Properties.Add(channels);

  auto* start = new TIntProperty();
  start->SetName("Start analysis at");
  start->BindVariable(&StartChannelForAnalysis, [this](int s) { SetStartAnalysisChannel(s); });
  start->SetMinValue(0);
  start->SetMaxFunction([this] { return GetEndAnalysisChannel(); });
  // A new start has freed the result arrays and hidden the data curves, so the arrays are made
  // again and the curves shown over the new range.
  start->OnChange = [this] { RebuildCurves(); };
  start->ChangesProperties = true;
  Properties.Add(start);

  auto* end = new TIntProperty();
  end->SetName("End analysis at");
  end->BindFunctions([this](int e) { SetEndAnalysisChannel(e); }, [this] { return GetEndAnalysisChannel(); });
  // The limit is given as a pointer to the member, so it moves along with the start of the range.
  end->SetMinVariable(&StartChannelForAnalysis);
  end->SetMaxFunction([this] { return GetLastPointIndex(); });
  end->OnChange = [this] { RebuildCurves(); };
  end->ChangesProperties = true;
  Properties.Add(end);

  auto* criterion = new TIntProperty();
  criterion->SetName(kStartCriterion);
  criterion->BindVariable(&CriterionStartChannel, [this](int c) { SetCriterionStartChannel(c); });
  criterion->SetMinVariable(&StartChannelForAnalysis);
  criterion->SetMaxFunction([this] { return GetEndAnalysisChannel(); });
  Properties.Add(criterion);
  // Kept because UpdateProperties switches the lower limit of this property between the range
  // start and the decay start.
  criterionStartProperty_ = criterion;

  // Must follow the creation of the binning property, whose OnChange it sets.
  ApplyDataKindToProperties();
}

// The order matters. The model goes while source and graphs still exist, then the source, then the
// graphs, and the arrays last.
TFluorDataSet::~TFluorDataSet() {
  // A model must not keep a data set that is going: it lets it go itself.
  if (Model != nullptr && Model->DataSets.Contains(this)) Model->RemoveDataSet(this);
  // Does nothing if Model is already null. Otherwise it reads Source->Modified and disables theory
  // graphs, so neither may have been deleted yet.
  SetModel(nullptr);
  DeleteSource();
  // The curves go before the arrays they read.
  for (const GraphField field : kGraphs) {
    delete (this->*field);
    // FreePointArrays and FreeAnalysisArrays below still go through Graph() to keep shown values.
    // KeepShownCurves skips null entries, so without this line it would use deleted graphs.
    this->*field = nullptr;
  }
  FreePointArrays();
  FreeAnalysisArrays();
}

// Type 1 makes a simulated source, any other value an experimental one. The caller must have
// removed the old source with DeleteSource, as the pointer is simply replaced.
void TFluorDataSet::CreateSource(std::uint8_t type) {
  if (type == 1) {
    // Simulated sources are made through a hook, so a program that has not set it can work with
    // measured data but gets an exception here.
    if (!SimulatedSourceHooks.Create) throw std::logic_error("No simulated data source is available");
    Source = SimulatedSourceHooks.Create(this);
  } else {
    Source = new TExperimentalDataSource();
  }
  Source->Owner = this;
  // With this link a change of the source reaches the data set. DeleteSource takes it back before
  // the source is deleted.
  Source->AddDependant(this);
}

// Safe to call twice, since the second call finds a null pointer. The link is removed while the
// source still exists.
void TFluorDataSet::DeleteSource() {
  if (Source == nullptr) return;
  Source->RemoveDependant(this);
  delete Source;
  Source = nullptr;
}

// Measured data fix their own time base. For simulated data it is locked when the hook is set and
// reports that the source took it from a measurement; with no hook it stays editable.
bool TFluorDataSet::TimeBaseReadOnly() {
  if (DataType == 0) return true;
  return SimulatedSourceHooks.TimeBaseFromMeasured && SimulatedSourceHooks.TimeBaseFromMeasured(Source);
}

// The same rule as for the time base, asked through its own hook, because a source may take one
// from a measurement and not the other.
bool TFluorDataSet::ReferenceReadOnly() {
  if (DataType == 0) return true;
  return SimulatedSourceHooks.ReferenceFromMeasured && SimulatedSourceHooks.ReferenceFromMeasured(Source);
}

// For measured data a new binning means the channels must be summed again, so the change reloads
// at once. For simulated data SetBinning only marks everything as out of date. Must be called
// again whenever DataType changes.
void TFluorDataSet::ApplyDataKindToProperties() {
  if (DataType == 0)
    binningProperty_->OnChange = [this] { ReloadData(); };
  else
    binningProperty_->OnChange = nullptr;
}

// ---------------------------------------------------------------- derived values

int TFluorDataSet::PointsCount() const {
  // Keeps the division below from meeting a binning of 0.
  if (Binning < 1) return TotalNumberOfChannels;
  // Rounds up, so an incomplete last group still counts as a point: 1001 channels at binning 4
  // give 250 + 1 = 251.
  return TotalNumberOfChannels / Binning + (TotalNumberOfChannels % Binning != 0 ? 1 : 0);
}

// Numbers run from 1 to 22; anything else gives null, so callers passing a number from outside
// must test the result.
TGraphicsInfo* TFluorDataSet::Graph(int number) const {
  if (number < 1 || number > kGraphsCount) return nullptr;
  return this->*kGraphs[number - 1];
}

// ---------------------------------------------------------------- slots

void TFluorDataSet::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "DataSet";
  // The source describes itself in a child node, so it stands below the data set in the tree.
  Source->BuildInfoDescriptor(node->Add());
}

std::string TFluorDataSet::GetCaption() { return Name; }

// The base class decides first and its reason is passed on. Anisotropy analysis then needs
// polarised data, since the parallel and perpendicular arrays are allocated only with that flag.
bool TFluorDataSet::ReadyForAnalysis(std::string& reason) {
  if (!TBaseObject::ReadyForAnalysis(reason)) return false;
  if (Model != nullptr && Model->AnisotropyAnalysis && !Polarization) {
    reason = "Cannot suport anisotropy analysis with data without polarization";
    return false;
  }
  return true;
}

void TFluorDataSet::ReloadData() {
  // Setters may have freed arrays whose length changed, so they are made again before the source
  // is updated.
  AllocateCurves();
  // A reload always reads the data anew, also into a source that is up to date;
  // an Update pulled through the dependencies reads only a stale source.
  Source->Modified = true;
  Source->Update();
  // Has to follow the update, as BuildCompoundCurves shows nothing while the source counts as
  // modified.
  BuildDataCurves();
  // With a model attached, the model takes over and fits its work arrays to the new data; without
  // one the data set updates itself.
  if (Model != nullptr)
    Model->FitWorkArraysToDataSet(this);
  else
    Update();
  // Cleared last, so that an exception on the way leaves the request standing.
  ReloadNeeded = false;
}

// ---------------------------------------------------------------- model, kind, flags

void TFluorDataSet::SetModel(TTheoreticalModel* model) {
  if (model == Model) return;
  // Data set and model depend on each other, so both links are taken off the old model before the
  // pointer changes.
  if (Model != nullptr) {
    Model->RemoveDependant(this);
    RemoveDependant(Model);
  }
  Model = model;
  if (Model != nullptr) {
    Model->AddDependant(this);
    AddDependant(Model);
    // The new model has calculated nothing for this data set yet.
    Invalidate();
  } else if (!Source->Modified) {
    // With no model there are no results to wait for, so an up-to-date source is enough for the
    // data set to be updated at once.
    Update();
  }
  // Theory, residuals and correlation on the screen belonged to the previous model.
  HideTheoryCurves();
}

void TFluorDataSet::SetDataType(std::uint8_t type) {
  if (type == DataType) return;
  if (type > 1) throw std::runtime_error("Incorrect data type " + IntToStr(type));
  // Tested before DeleteSource, so that a refused change leaves the data set with its old source.
  // CreateSource would throw too late for that.
  if (type == 1 && !SimulatedSourceHooks.Create)
    throw std::logic_error("No simulated data source is available");
  DeleteSource();
  // Set before ApplyDataKindToProperties, which reads it.
  DataType = type;
  CreateSource(type);
  ApplyDataKindToProperties();
  Invalidate();
}

void TFluorDataSet::SetPolarization(bool flag) {
  if (flag == Polarization) return;
  Polarization = flag;
  // Switching on needs nothing but the flag: AllocateCurves makes the polarised arrays when they
  // are next wanted.
  if (flag) return;
  // The curves that stay enabled and read the polarised arrays.
  KeepShownCurves({5, 8});
  // The totals stay, except RawInstrumentalTotal, which exists for polarised data only.
  // BackgroundMain goes as well, although unpolarised data use it too: there it holds the whole
  // background, here the parallel part, and AllocateCurves makes it again.
  for (double** a : {&CompoundMain,           &CompoundAdd,
                     &CompoundAnisotropy,     &TheoryParallel,
                     &TheoryPerpendicular,    &TheoryAnisotropy,
                     &VarianceParallel,       &VariancePerpendicular,
                     &VarianceAnisotropy,     &ResidualsParallel,
                     &ResidualsPerpendicular, &ResidualsAnisotropy,
                     &CorrelationParallel,    &CorrelationPerpendicular,
                     &CorrelationAnisotropy,  &InstrumentalMain,
                     &InstrumentalAdd,        &RawInstrumentalTotal,
                     &RawInstrumentalMain,    &RawInstrumentalAdd,
                     &BackgroundMain,         &BackgroundAdd})
    FreeDoubleArray(*a);
  // The numbers left out are the total curves of the six groups, which unpolarised data have as
  // well.
  for (int number = 1; number <= kGraphsCount; ++number)
    if (number != 1 && number != 5 && number != 8 && number != 11 && number != 15 && number != 19)
      Graph(number)->SetEnabled(false);
}

void TFluorDataSet::SetConvolution(bool flag) {
  if (flag == Convolution) return;
  Convolution = flag;
  if (flag) return;
  // Keeps the shown values of the three instrumental graphs before their arrays are freed below.
  KeepShownCurves({5, 6, 7});
  for (double** a : {&InstrumentalTotal, &InstrumentalMain, &InstrumentalAdd, &RawInstrumentalTotal,
                     &RawInstrumentalMain, &RawInstrumentalAdd})
    FreeDoubleArray(*a);
}

void TFluorDataSet::SetBackground(bool flag) {
  if (flag == Background) return;
  Background = flag;
  if (flag) return;
  // The total background is computed from both arrays when data are polarised, so its values are
  // kept along with the two parts.
  KeepShownCurves({8, 9, 10});
  FreeDoubleArray(BackgroundMain);
  FreeDoubleArray(BackgroundAdd);
}

// ---------------------------------------------------------------- layout and range

void TFluorDataSet::SetBinning(int binning) {
  if (binning == Binning) return;
  if (binning < 1) throw std::runtime_error("Incorrect Binning value " + IntToStr(binning));
  // All positions are read before Binning changes, because they count points of the old size. They
  // are long long so that the products below cannot overflow an int.
  const long long a = Binning;
  const long long s = StartChannelForAnalysis;
  const long long e = GetEndAnalysisChannel();
  const long long c = CriterionStartChannel;
  // The decay-calculation start counts binned points too: it keeps its time.
  const long long v = ConvolutionStartChannel;
  // Changed before the setters are called: SetEndAnalysisChannel checks against PointsCount(),
  // which must already count the new points.
  Binning = binning;
  // Position times old binning is a measured channel, and dividing by the new binning gives the
  // point holding it: 200 at binning 1 becomes 50 at binning 4. The start goes before the end. For
  // a range of 200 to 240 the new end 60 would otherwise be compared with the old start 200 and
  // refused.
  SetStartAnalysisChannel(static_cast<int>(s * a / binning));
  SetEndAnalysisChannel(static_cast<int>(e * a / binning));
  SetConvolutionStartChannel(static_cast<int>(v * a / binning));
  // Set last, since each of the three setters above may drag the criterion start along. This call
  // puts it back at its own time.
  SetCriterionStartChannel(static_cast<int>(c * a / binning));
  // These arrays still have the old number of points, and Allocate would keep them.
  FreePointArrays();
  InvalidateWithSource();
}

void TFluorDataSet::SetPointsCount(int n) {
  if (n == PointsCount()) return;
  if (n < 1) throw std::runtime_error("Incorrect Channels Count value " + IntToStr(n));
  // The total is taken as whole groups, so PointsCount() then returns n exactly: 10 points at
  // binning 4 become 40 channels.
  SetTotalChannels(static_cast<int>(static_cast<long long>(n) * Binning));
}

void TFluorDataSet::SetTotalChannels(int channels) {
  TotalNumberOfChannels = channels;
  const int points = PointsCount();
  // The starts are written directly, without the setters and their side effects, because the whole
  // data set is invalidated at the end anyway.
  if (CriterionStartChannel >= points) CriterionStartChannel = points - 1;
  // Comes before the end is corrected, since SetEndAnalysisChannel refuses an end below the start.
  // A range of 800 to 999 cut to 500 points first gets the start 499, then the end 499, and is
  // left with one point.
  if (StartChannelForAnalysis >= points) StartChannelForAnalysis = points - 1;
  // Below the end setter's reach when the range was a single point.
  if (ConvolutionStartChannel >= points) ConvolutionStartChannel = points - 1;
  if (GetEndAnalysisChannel() >= points) SetEndAnalysisChannel(points - 1);
  FreePointArrays();
  InvalidateWithSource();
}

// Takes the layout as measured, without binning. The two values are handled apart, so an unchanged
// count keeps the arrays and an unchanged width keeps the curves.
void TFluorDataSet::SetChannelLayout(int channels, double width) {
  if (channels != TotalNumberOfChannels) {
    if (channels < 1) throw std::runtime_error("Incorrect TotalNumberOfChannels value " + IntToStr(channels));
    SetTotalChannels(channels);
  }
  if (width != TimeStep) {
    // The arrays keep their length, so they are not freed; the curves are hidden because their
    // time axis is no longer right.
    TimeStep = width;
    HideDataCurves();
    InvalidateWithSource();
  }
}

void TFluorDataSet::SetStartAnalysisChannel(int start) {
  if (start == StartChannelForAnalysis) return;
  // Read before the start changes, because the range is stored as a start and a count. Moving the
  // start is meant to leave the end where it is.
  const int end = GetEndAnalysisChannel();
  const int old = StartChannelForAnalysis;
  StartChannelForAnalysis = start;
  // With the end at 99, moving the start from 10 to 20 shrinks the count from 90 to 80 and frees
  // the result arrays.
  SetAnalysisPointsCount(end - start + 1);
  // A start that sat at the range's start moves with it, down as well as up:
  // moved back, the range would otherwise keep points that nothing fits.
  if (IsMultiexcitation) {
    // The criterion start needs no step of its own here, as SetConvolutionStartChannel moves it
    // along where needed.
    if (ConvolutionStartChannel < start || ConvolutionStartChannel == old) SetConvolutionStartChannel(start);
  } else if (CriterionStartChannel < start || CriterionStartChannel == old) {
    SetCriterionStartChannel(start);
  }
  HideDataCurves();
  InvalidateIfModel();
}

void TFluorDataSet::SetAnalysisPointsCount(int n) {
  if (n == AnalysisPointsCount) return;
  AnalysisPointsCount = n;
  // Result arrays cover just the analysis range and have the wrong length now. The data arrays
  // cover every point and can stay.
  FreeAnalysisArrays();
  HideDataCurves();
  InvalidateIfModel();
}

void TFluorDataSet::SetEndAnalysisChannel(int end) {
  // Thrown before anything is changed. The last allowed end is PointsCount() - 1, and a range of
  // one point, with end equal to start, is accepted.
  if (end < StartChannelForAnalysis || end >= PointsCount()) throw std::runtime_error(kIncorrectEnd);
  SetAnalysisPointsCount(end - StartChannelForAnalysis + 1);
  // Starts beyond the new end are pulled back to it. The decay start goes first because it may
  // move the criterion start, which is tested afterwards.
  if (end < ConvolutionStartChannel) SetConvolutionStartChannel(end);
  if (end < CriterionStartChannel) SetCriterionStartChannel(end);
}

void TFluorDataSet::SetConvolutionStartChannel(int channel) {
  // Without multiexcitation the decay start has no meaning and the call is ignored, so callers
  // need not test the flag themselves.
  if (!IsMultiexcitation || channel == ConvolutionStartChannel) return;
  // The old position tells below whether the criterion start was tied to it. With the range
  // starting at 10 and both starts at 30, a decay start of 5 takes the criterion start to 10, the
  // larger of 5 and the range start.
  const int old = ConvolutionStartChannel;
  ConvolutionStartChannel = channel;
  // The criterion start follows a decay start it sat at, as it follows the range's start.
  if (CriterionStartChannel < channel)
    SetCriterionStartChannel(channel);
  else if (CriterionStartChannel == old)
    SetCriterionStartChannel(std::max(channel, StartChannelForAnalysis));
  HideTheoryCurves();
  InvalidateIfModel();
}

void TFluorDataSet::SetCriterionStartChannel(int channel) {
  if (channel == CriterionStartChannel) return;
  CriterionStartChannel = channel;
  // The criterion start changes no array length and no measured value, so the data curves stay on
  // the screen.
  HideTheoryCurves();
  InvalidateIfModel();
}

void TFluorDataSet::SetPointTimeStep(double t) {
  // The value given is the step of a binned point, while TimeStep is that of a single channel: 0.4
  // at binning 4 is stored as 0.1.
  const double step = t / Binning;
  if (step == TimeStep) return;
  TimeStep = step;
  HideDataCurves();
  InvalidateWithSource();
}

void TFluorDataSet::SetReferenceLifeTime(double t) {
  if (t == ReferenceLifeTime) return;
  ReferenceLifeTime = t;
  HideDataCurves();
  InvalidateWithSource();
}

// ---------------------------------------------------------------- corrections

void TFluorDataSet::SetSampleGFactor(double v) {
  if (v == SampleGFactor) return;
  SampleGFactor = v;
  // The source is marked too, since its corrected data depend on this factor.
  InvalidateWithSource();
}

void TFluorDataSet::SetScatterGFactor(double v) {
  if (v == ScatterGFactor) return;
  ScatterGFactor = v;
  // Marks just the data set. The source stays up to date with this factor and the two background
  // factors below, so its data need not be read again.
  Invalidate();
}

void TFluorDataSet::SetBMainFactor(double v) {
  if (v == BMainFactor) return;
  BMainFactor = v;
  Invalidate();
}

void TFluorDataSet::SetBAddFactor(double v) {
  if (v == BAddFactor) return;
  BAddFactor = v;
  Invalidate();
}

void TFluorDataSet::SetMainShift(double v) {
  // Without convolution the value is dropped, not stored for later. The Convolution flag must
  // therefore be set before the shift, as LoadStored does.
  if (!Convolution || v == MainShift) return;
  MainShift = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetAddShift(double v) {
  // The perpendicular shift needs an instrumental curve and polarised data, so it is dropped
  // unless both flags are set.
  if (!Convolution || !Polarization || v == AddShift) return;
  AddShift = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetCompoundShift(double v) {
  if (!Convolution || !Polarization || v == CompoundShift) return;
  CompoundShift = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetMainDarkNoise(double v) {
  // Belongs to the instrumental curve and is dropped without convolution, like the shifts.
  if (!Convolution || v == MainDarkNoise) return;
  MainDarkNoise = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetAddDarkNoise(double v) {
  if (!Convolution || !Polarization || v == AddDarkNoise) return;
  AddDarkNoise = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetMainTUBackground(double v) {
  // The constant background applies to data of every kind, so no flag is asked.
  if (v == MainTUBackground) return;
  MainTUBackground = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetAddTUBackground(double v) {
  // There is no perpendicular curve to correct in unpolarised data.
  if (!Polarization || v == AddTUBackground) return;
  AddTUBackground = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetMainIRFContribution(double v) {
  // Accepted whatever the flags are; it is the property list that leaves it out for a reference.
  if (v == MainIRFContribution) return;
  MainIRFContribution = v;
  InvalidateWithSource();
}

void TFluorDataSet::SetAddIRFContribution(double v) {
  if (!Polarization || v == AddIRFContribution) return;
  AddIRFContribution = v;
  InvalidateWithSource();
}

// For changes that alter the data themselves: with the source marked, the next update goes through
// it again instead of using what it holds.
void TFluorDataSet::InvalidateWithSource() {
  Source->Invalidate();
  Invalidate();
}

// For changes of the analysis settings alone. Without a model there are no results that could
// become outdated, and attaching one invalidates the data set anyway.
void TFluorDataSet::InvalidateIfModel() {
  if (Model != nullptr) Invalidate();
}

// A data set without a source counts as modified, so callers then build no curves.
bool TFluorDataSet::SourceModified() const { return Source == nullptr || Source->Modified; }

// ---------------------------------------------------------------- display switches

void TFluorDataSet::SetNormalizeInstrumental(bool flag) {
  if (flag == NormalizeInstrumental) return;
  if (Convolution) HideInstrumentalCurves();
  NormalizeInstrumental = flag;
  // With an outdated source the curves stay hidden, and a later ReloadData builds them with the
  // new flag.
  if (Convolution && !SourceModified()) BuildInstrumentalCurves();
}

void TFluorDataSet::SetTimeScale(bool flag) {
  if (flag == TimeScale) return;
  // Each graph was given its first x value and step when it was shown, so curves of both kinds
  // have to be built again for the new axis.
  HideDataCurves();
  HideTheoryCurves();
  TimeScale = flag;
  if (!SourceModified()) BuildDataCurves();
  // Theory curves come back just when their results are current.
  if (!Modified && Model != nullptr) BuildTheoryCurves();
}

// ---------------------------------------------------------------- external parameters

bool TFluorDataSet::HasExternalParameter(const std::string& name) const {
  // The text before the first '=' of each line is the name, compared without regard to case.
  for (const std::string& line : ExternalParameters)
    if (SameTextIgnoringCase(NamePart(line), name)) return true;
  return false;
}

// The first line with a matching name decides, even if later lines repeat it. When no line
// matches, or the line has no '=', StrToFloat gets empty text.
double TFluorDataSet::GetExternalParameter(const std::string& name) const {
  std::string value;
  for (const std::string& line : ExternalParameters) {
    if (!SameTextIgnoringCase(NamePart(line), name)) continue;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) value = line.substr(eq + 1);
    break;
  }
  return StrToFloat(value);
}

std::string TFluorDataSet::GetExternalParameterName(int index) const {
  // at() throws for an index outside the list. A negative index turns into a huge one through the
  // cast and is refused in the same way.
  return NamePart(ExternalParameters.at(static_cast<std::size_t>(index)));
}

// ---------------------------------------------------------------- properties

void TFluorDataSet::UpdateProperties() {
  // The list is brought into line with the flags by adding, removing and renaming, not by building
  // it again, so properties that stay remain the same objects.
  int decayIndex = PropertyIndex(*this, kStartDecayCalc);
  if (IsMultiexcitation && decayIndex < 0) {
    auto* decay = new TIntProperty();
    decay->SetName(kStartDecayCalc);
    decay->BindVariable(&ConvolutionStartChannel, [this](int c) { SetConvolutionStartChannel(c); });
    decay->SetMinVariable(&StartChannelForAnalysis);
    decay->SetMaxFunction([this] { return GetEndAnalysisChannel(); });
    decay->ChangesProperties = true;
    // Inserting at the index of the criterion property puts the decay start directly before it.
    Properties.Insert(decay, PropertyIndex(*this, kStartCriterion));
    // The criterion may not begin before the decay calculation does. The other branch sets the
    // limit back to the start of the range.
    criterionStartProperty_->SetMinVariable(&ConvolutionStartChannel);
  } else if (!IsMultiexcitation && decayIndex >= 0) {
    Properties.Delete(decayIndex);
    criterionStartProperty_->SetMinVariable(&StartChannelForAnalysis);
  }

  // The corrections follow directly after the criterion start; position is where the next new one
  // goes.
  int position = PropertyIndex(*this, kStartCriterion) + 1;
  for (const TCorrection& c : kCorrections) {
    // A property may still bear the name it had before the polarisation changed, so both names are
    // tried. Otherwise a second property for the same field would be added.
    int index = PropertyIndex(*this, c.name);
    if (index < 0 && c.polarizedName != nullptr) index = PropertyIndex(*this, c.polarizedName);
    if (index < 0 && c.field == &TFluorDataSet::SampleGFactor)
      index = PropertyIndex(*this, "Sample G-Factor");
    if (!c.present(*this)) {
      // Only the property goes. The value lives in the field of the data set and is there again if
      // the property returns.
      if (index >= 0) Properties.Delete(index);
      continue;
    }
    TProperty* property;
    if (index < 0) {
      auto* p = new TDoubleProperty();
      const auto setter = c.setter;
      // Reading uses the field directly, but writing goes through the setter, which also
      // invalidates what depends on the value.
      p->BindVariable(&(this->*c.field), [this, setter](double v) { (this->*setter)(v); });
      if (c.lowerZero) p->SetMinValue(0.0);
      if (DataType == 0) p->OnChange = [this] { ReloadData(); };
      index = Properties.Insert(p, position);
      property = p;
    } else {
      property = Properties[index];
    }
    // An existing property is renamed in place: "Shift" becomes "Parallel shift" once the data are
    // polarised, and changes back later.
    std::string name = Polarization && c.polarizedName != nullptr ? c.polarizedName : c.name;
    // Since this property is present for polarised data only, the test matches exactly the case in
    // which "Scatter G-Factor" is listed too, and the two need telling apart.
    if (c.field == &TFluorDataSet::SampleGFactor && Convolution && !IsReference) name = "Sample G-Factor";
    property->SetName(name);
    // The next new property goes behind this one, which keeps the order of the table even when
    // some rows are absent.
    position = index + 1;
  }

  // Done on every call, as the property may just have been created without this rule.
  if (TProperty* reference = PropertyWithName("Ref. life time"))
    reference->SetReadOnly([this] { return ReferenceReadOnly(); });
}

// ---------------------------------------------------------------- curves

void TFluorDataSet::FreePointArrays() {
  // Graphs that show these arrays must store their values while the arrays still exist. The
  // numbers are the compound, instrumental and background curves.
  KeepShownCurves({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  for (double** a : {&CompoundTotal, &CompoundMain, &CompoundAdd, &CompoundAnisotropy, &InstrumentalTotal,
                     &InstrumentalMain, &InstrumentalAdd, &RawInstrumentalTotal, &RawInstrumentalMain,
                     &RawInstrumentalAdd, &BackgroundMain, &BackgroundAdd, &VarianceTotal, &VarianceParallel,
                     &VariancePerpendicular, &VarianceAnisotropy})
    FreeDoubleArray(*a);
}

void TFluorDataSet::FreeAnalysisArrays() {
  // The same step for the theory, residuals and correlation curves, which read the arrays of the
  // analysis range.
  KeepShownCurves({11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
  for (double** a : {&TheoryTotal, &TheoryParallel, &TheoryPerpendicular, &TheoryAnisotropy, &ResidualsTotal,
                     &ResidualsParallel, &ResidualsPerpendicular, &ResidualsAnisotropy, &CorrelationTotal,
                     &CorrelationParallel, &CorrelationPerpendicular, &CorrelationAnisotropy})
    FreeDoubleArray(*a);
}

// Fills in what is missing for the current flags and leaves existing arrays with their contents
// alone. It can therefore be called at any time, provided arrays of an old length have been freed.
void TFluorDataSet::AllocateCurves() {
  const long points = PointsCount();
  const long analysis = AnalysisPointsCount;
  Allocate(TheoryTotal, analysis);
  Allocate(ResidualsTotal, analysis);
  Allocate(CorrelationTotal, analysis);
  Allocate(CompoundTotal, points);
  Allocate(VarianceTotal, points);
  if (Convolution) Allocate(InstrumentalTotal, points);
  // BackgroundMain holds the whole background for unpolarised data and the parallel part for
  // polarised data, so it is needed in both cases.
  if (Background) Allocate(BackgroundMain, points);
  if (!Polarization) return;
  for (double** a :
       {&TheoryParallel, &TheoryPerpendicular, &TheoryAnisotropy, &ResidualsParallel, &ResidualsPerpendicular,
        &ResidualsAnisotropy, &CorrelationParallel, &CorrelationPerpendicular, &CorrelationAnisotropy})
    Allocate(*a, analysis);
  for (double** a : {&CompoundMain, &CompoundAdd, &CompoundAnisotropy, &VarianceParallel,
                     &VariancePerpendicular, &VarianceAnisotropy})
    Allocate(*a, points);
  // The raw instrumental arrays exist for polarised data only; unpolarised data get along with
  // InstrumentalTotal.
  if (Convolution)
    for (double** a : {&InstrumentalMain, &InstrumentalAdd, &RawInstrumentalTotal, &RawInstrumentalMain,
                       &RawInstrumentalAdd})
      Allocate(*a, points);
  if (Background) Allocate(BackgroundAdd, points);
}

// Used after the analysis range changed. Theory curves are not shown here, because the new result
// arrays hold zeros until the model has calculated.
void TFluorDataSet::RebuildCurves() {
  AllocateCurves();
  BuildDataCurves();
}

void TFluorDataSet::HideDataCurves() {
  HideCompoundCurves();
  if (Convolution) HideInstrumentalCurves();
  if (Background) HideBackgroundCurves();
}

void TFluorDataSet::HideCompoundCurves() {
  CompoundTotalGraph->SetEnabled(false);
  // SetPolarization has already disabled the polarised graphs when the flag was cleared, so they
  // need no attention here.
  if (!Polarization) return;
  CompoundMainGraph->SetEnabled(false);
  CompoundAddGraph->SetEnabled(false);
  CompoundAnisotropyGraph->SetEnabled(false);
}

void TFluorDataSet::HideInstrumentalCurves() {
  InstrumentalTotalGraph->SetEnabled(false);
  if (!Polarization) return;
  InstrumentalMainGraph->SetEnabled(false);
  InstrumentalAddGraph->SetEnabled(false);
}

void TFluorDataSet::HideBackgroundCurves() {
  BackgroundTotalGraph->SetEnabled(false);
  if (!Polarization) return;
  BackgroundMainGraph->SetEnabled(false);
  BackgroundAddGraph->SetEnabled(false);
}

void TFluorDataSet::HideTheoryCurves() {
  // The totals of theory, residuals and correlation, which exist with and without polarisation.
  for (int number : {11, 15, 19}) Graph(number)->SetEnabled(false);
  if (!Polarization) return;
  for (int number : {12, 13, 14, 16, 17, 18, 20, 21, 22}) Graph(number)->SetEnabled(false);
}

// The external parameter "OrderNumber" places the curve in depth; a fraction is cut off.
double TFluorDataSet::DisplayDepth() const { return std::trunc(GetExternalParameter("OrderNumber")); }

// While a model with a parameter of this name is attached, its current value is used, so curves
// follow the fit. Otherwise the data set's own correction serves.
double TFluorDataSet::ModelValue(const char* parameter, double fallback) const {
  if (Model == nullptr || Model->FluorParameters == nullptr) return fallback;
  TParameter* p = Model->FluorParameterWithName(parameter);
  return p != nullptr ? p->Value : fallback;
}

int TFluorDataSet::ShownCount() const {
  // Limits the range to the points that exist: from point 90 of 100, a count of 20 shows 10. The
  // outer max turns a negative count into 0.
  return std::max(0, std::min(AnalysisPointsCount, PointsCount() - StartChannelForAnalysis));
}

// The x axis runs in time when TimeScale is set, otherwise in points.
double TFluorDataSet::ShownStep() const { return TimeScale ? GetPointTimeStep() : 1.0; }

// The graph gets the address of the pointer member, not of the values. The offset is the analysis
// start for arrays over every point and 0 for result arrays.
void TFluorDataSet::ShowCurve(TGraphicsInfo* graph, double* const* array, int offset, double factor,
                              double depth, bool zeroFirst) {
  // An array that was never allocated, or has been freed, gives a hidden graph and not an error.
  if (*array == nullptr) {
    graph->SetEnabled(false);
    return;
  }
  const double step = ShownStep();
  // The first x value is the analysis start times the step, whatever the offset: start 20 with a
  // step of 0.05 begins at 1.0. Data and theory thus lie above each other.
  graph->SetSource(array, offset, ShownCount(), StartChannelForAnalysis * step, step, factor, depth,
                   zeroFirst);
  graph->SetEnabled(true);
}

void TFluorDataSet::ShowComputedCurve(TGraphicsInfo* graph, double depth,
                                      std::function<void(std::vector<double>& points)> make) {
  const double step = ShownStep();
  const int start = StartChannelForAnalysis;
  const int points = PointsCount();
  const int count = ShownCount();
  // Made when shown, from a curve of the whole point count, of which the
  // analysis range is shown.
  graph->SetComputed(
      [start, points, count, make = std::move(make)](double* out) {
        // Filled with zeros first, so a make function that returns early because its arrays are
        // gone yields a flat curve.
        std::vector<double> whole(static_cast<std::size_t>(std::max(points, 0)), 0.0);
        make(whole);
        // Picks the analysis range out of the whole curve. ShownCount has limited the count so
        // that the copy ends within it.
        std::copy_n(whole.begin() + start, count, out);
      },
      count, start * step, step, depth);
  graph->SetEnabled(true);
}

// Graphs that are hidden have no values worth keeping, and those already deleted are null and
// skipped.
void TFluorDataSet::KeepShownCurves(std::initializer_list<int> numbers) {
  for (int number : numbers)
    if (TGraphicsInfo* graph = Graph(number); graph != nullptr && graph->Enabled) graph->KeepValues();
}

void TFluorDataSet::BuildDataCurves() {
  BuildCompoundCurves();
  if (Convolution) BuildInstrumentalCurves();
  if (Background) BuildBackgroundCurves();
}

void TFluorDataSet::BuildCompoundCurves() {
  // While the source is outdated its arrays do not belong to the current settings, so the curves
  // stay as they are.
  if (SourceModified()) return;
  const double depth = DisplayDepth();
  const int start = StartChannelForAnalysis;
  ShowCurve(CompoundTotalGraph, &CompoundTotal, start, 1.0, depth);
  if (!Polarization) return;
  ShowCurve(CompoundMainGraph, &CompoundMain, start, 1.0, depth);
  ShowCurve(CompoundAddGraph, &CompoundAdd, start, 1.0, depth);
  ShowCurve(CompoundAnisotropyGraph, &CompoundAnisotropy, start, 1.0, depth);
}

namespace {

// Scales curve[0..n-1] so that its largest value (at least 0; 1 when that is
// 0) becomes the largest value of sample (0 without one).
void NormalizeTo(double* curve, const double* sample, int n) {
  // Dividing by 1 instead of 0 leaves an empty curve at 0.
  double own = MaxNotBelowZero(curve, n);
  if (own == 0.0) own = 1.0;
  const double target = sample != nullptr ? MaxNotBelowZero(sample, n) : 0.0;
  // A curve with maximum 200 and a sample with maximum 5000 are brought together by the factor 25.
  // Without a sample the target is 0 and the curve becomes 0 throughout.
  for (int i = 0; i < n; ++i) curve[i] *= target / own;
}

}  // namespace

void TFluorDataSet::BuildInstrumentalCurves() {
  const double depth = DisplayDepth();
  // What the curves depend on besides the arrays is taken now: a change of it
  // builds them again.
  const bool normalize = NormalizeInstrumental;
  if (!Polarization) {
    if (InstrumentalTotal == nullptr) return HideInstrumentalCurves();
    // For unpolarised data the shift is applied while the curve is made, so the fitted value from
    // the model is preferred to the one stored here.
    const double shift = ModelValue("Shift", MainShift);
    ShowComputedCurve(InstrumentalTotalGraph, depth, [this, shift, normalize](std::vector<double>& out) {
      PrepareInstrumentalCurve(out.data(), shift, normalize);
    });
    return;
  }
  // The polarised curves are shown from the raw arrays, and unless all three exist none is shown.
  if (RawInstrumentalTotal == nullptr || RawInstrumentalMain == nullptr || RawInstrumentalAdd == nullptr)
    return HideInstrumentalCurves();
  // Each graph is paired with its raw curve and the sample curve whose height it takes when
  // normalising.
  const std::pair<TGraphicsInfo*, std::pair<double * TFluorDataSet::*, double * TFluorDataSet::*>> curves[] =
      {{InstrumentalTotalGraph, {&TFluorDataSet::RawInstrumentalTotal, &TFluorDataSet::CompoundTotal}},
       {InstrumentalMainGraph, {&TFluorDataSet::RawInstrumentalMain, &TFluorDataSet::CompoundMain}},
       {InstrumentalAddGraph, {&TFluorDataSet::RawInstrumentalAdd, &TFluorDataSet::CompoundAdd}}};
  for (const auto& [graph, arrays] : curves) {
    // Named copies: a lambda may not capture structured bindings on every compiler the fuzzers use.
    double* TFluorDataSet::*raw = arrays.first;
    double* TFluorDataSet::*sample = arrays.second;
    ShowComputedCurve(graph, depth, [this, raw, sample, normalize](std::vector<double>& out) {
      const int n = static_cast<int>(out.size());
      // The lambda runs later than this method, and the array may have been freed in between; the
      // output then stays 0.
      if (this->*raw == nullptr) return;
      std::copy(this->*raw, this->*raw + n, out.begin());
      if (normalize) NormalizeTo(out.data(), this->*sample, n);
    });
  }
}

// Takes the shift and the flag as they are at the time of the call, whereas a graph passes the
// values it was built with.
void TFluorDataSet::PrepareInstrumentalCurve(double* out) {
  PrepareInstrumentalCurve(out, ModelValue("Shift", MainShift), NormalizeInstrumental);
}

void TFluorDataSet::PrepareInstrumentalCurve(double* out, double shift, bool normalize) {
  // The caller must provide room for this many values.
  const int n = PointsCount();
  if (InstrumentalTotal == nullptr) return std::fill(out, out + n, 0.0);
  std::copy(InstrumentalTotal, InstrumentalTotal + n, out);
  // The shift comes before normalising, since interpolation can lower the peak and NormalizeTo has
  // to measure the peak of the final curve.
  if (shift != 0.0) ShiftCurve(out, shift, n);
  if (normalize) NormalizeTo(out, CompoundTotal, n);
}

// The three raw arrays must exist, so this may be called only for polarised data with convolution
// after AllocateCurves. Each output needs room for PointsCount() values. No shift is applied to
// these curves here.
void TFluorDataSet::PreparePolarizedInstrumentalCurves(double* total, double* main, double* add) {
  const int n = PointsCount();
  std::copy(RawInstrumentalTotal, RawInstrumentalTotal + n, total);
  std::copy(RawInstrumentalMain, RawInstrumentalMain + n, main);
  std::copy(RawInstrumentalAdd, RawInstrumentalAdd + n, add);
  if (!NormalizeInstrumental) return;
  NormalizeTo(total, CompoundTotal, n);
  NormalizeTo(main, CompoundMain, n);
  NormalizeTo(add, CompoundAdd, n);
}

void TFluorDataSet::BuildBackgroundCurves() {
  const double depth = DisplayDepth();
  const int start = StartChannelForAnalysis;
  if (!Polarization) {
    // In this case BackgroundMain is the whole background, and one factor from the model or the
    // data set scales it.
    ShowCurve(BackgroundTotalGraph, &BackgroundMain, start, ModelValue("TCBg_factor", BMainFactor), depth);
    return;
  }
  if (BackgroundMain == nullptr || BackgroundAdd == nullptr) return HideBackgroundCurves();
  const double fp = ModelValue("TCBg_factor_par", BMainFactor);
  const double fa = ModelValue("TCBg_factor_perp", BAddFactor);
  // Copied here with the two factors, so that the curve stays as it was built until it is built
  // again.
  const double g = SampleGFactor;
  ShowComputedCurve(BackgroundTotalGraph, depth, [this, fp, fa, g](std::vector<double>& out) {
    if (BackgroundMain == nullptr || BackgroundAdd == nullptr) return;
    // The total is the parallel part plus 2 G times the perpendicular part, each with its own
    // factor. With factors of 1, G = 0.5 and values of 10 and 6 this gives 10 + 2 × 0.5 × 6 = 16.
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = fp * BackgroundMain[i] + 2.0 * g * fa * BackgroundAdd[i];
  });
  ShowCurve(BackgroundMainGraph, &BackgroundMain, start, fp, depth);
  ShowCurve(BackgroundAddGraph, &BackgroundAdd, start, fa, depth);
}

void TFluorDataSet::BuildTheoryCurves() {
  // Outdated results are not put on the screen.
  if (Modified) return;
  const double depth = DisplayDepth();
  // The first autocorrelation value (1 by definition) would flatten the plot:
  // it is shown as 0.
  const bool first = AnalysisPointsCount >= 1;
  // The offset is 0 because result arrays begin at the analysis start, unlike the data arrays.
  ShowCurve(TheoryTotalGraph, &TheoryTotal, 0, 1.0, depth);
  ShowCurve(ResidualsTotalGraph, &ResidualsTotal, 0, 1.0, depth);
  ShowCurve(CorrelationTotalGraph, &CorrelationTotal, 0, 1.0, depth, first);
  if (!Polarization) return;
  ShowCurve(TheoryParallelGraph, &TheoryParallel, 0, 1.0, depth);
  ShowCurve(TheoryPerpendicularGraph, &TheoryPerpendicular, 0, 1.0, depth);
  ShowCurve(TheoryAnisotropyGraph, &TheoryAnisotropy, 0, 1.0, depth);
  ShowCurve(ResidualsParallelGraph, &ResidualsParallel, 0, 1.0, depth);
  ShowCurve(ResidualsPerpendicularGraph, &ResidualsPerpendicular, 0, 1.0, depth);
  ShowCurve(ResidualsAnisotropyGraph, &ResidualsAnisotropy, 0, 1.0, depth);
  ShowCurve(CorrelationParallelGraph, &CorrelationParallel, 0, 1.0, depth, first);
  ShowCurve(CorrelationPerpendicularGraph, &CorrelationPerpendicular, 0, 1.0, depth, first);
  ShowCurve(CorrelationAnisotropyGraph, &CorrelationAnisotropy, 0, 1.0, depth, first);
}

// ---------------------------------------------------------------- persistence

namespace {

// Copies a stored curve into an array of n points; what it lacks is 0.
void CopyCurve(const std::vector<double>& values, double* target, int n) {
  for (int i = 0; i < n; ++i)
    target[i] = i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : 0.0;
}

// A set with any of its three curves empty counts as absent, so LoadStored never shows a theory
// without its residuals and correlation.
bool Complete(const std::optional<TStoredCurveSet>& set) {
  return set && !set->theory.empty() && !set->residuals.empty() && !set->correlation.empty();
}

// An array that does not exist is stored as n zeros, which keeps the three curves at the same
// length. n must not be negative.
TStoredCurveSet CurveSet(const double* theory, const double* residuals, const double* correlation, int n) {
  const auto values = [n](const double* a) {
    return a != nullptr ? std::vector<double>(a, a + n)
                        : std::vector<double>(static_cast<std::size_t>(n), 0.0);
  };
  return {values(theory), values(residuals), values(correlation)};
}

}  // namespace

TStoredDataSet TFluorDataSet::Stored() {
  TStoredDataSet s;
  s.dataSetId = DbId;
  s.name = Name;
  s.measured = DataType == 0;
  s.isMultiexcitation = IsMultiexcitation;
  s.polarization = Polarization;
  s.convolution = Convolution;
  s.background = Background;
  // The measured layout: channel count and channel width, whatever the binning,
  // as every other writer of data sets stores them.
  s.channels = TotalNumberOfChannels;
  s.timeStep = TimeStep;
  s.isReference = IsReference;
  s.referenceLifeTime = ReferenceLifeTime;
  s.sampleGFactor = SampleGFactor;
  s.scatterGFactor = ScatterGFactor;
  s.bMainFactor = BMainFactor;
  s.bAddFactor = BAddFactor;
  s.mainShift = MainShift;
  s.addShift = AddShift;
  s.compoundShift = CompoundShift;
  s.mainDarkNoise = MainDarkNoise;
  s.addDarkNoise = AddDarkNoise;
  s.mainTUBackground = MainTUBackground;
  s.addTUBackground = AddTUBackground;
  s.mainIRFContribution = MainIRFContribution;
  s.addIRFContribution = AddIRFContribution;
  // The source adds its own part to the same record.
  Source->Store(s);
  s.externalParameters = ExternalParameters;
  s.binning = Binning;
  s.startAnalysisAt = StartChannelForAnalysis;
  s.endAnalysisAt = GetEndAnalysisChannel();
  s.startConvolutionAt = ConvolutionStartChannel;
  s.startCriterionAt = CriterionStartChannel;
  // Results are stored only when they match the current settings. Without them the data set is
  // saved all the same and can be calculated again.
  if (Model == nullptr || Modified) return s;
  const int n = AnalysisPointsCount;
  s.total = CurveSet(TheoryTotal, ResidualsTotal, CorrelationTotal, n);
  // The polarised results are calculated for anisotropy analysis, so otherwise the total is all
  // there is to store.
  if (!Polarization || !Model->AnisotropyAnalysis) return s;
  s.parallel = CurveSet(TheoryParallel, ResidualsParallel, CorrelationParallel, n);
  s.perpendicular = CurveSet(TheoryPerpendicular, ResidualsPerpendicular, CorrelationPerpendicular, n);
  s.anisotropy = CurveSet(TheoryAnisotropy, ResidualsAnisotropy, CorrelationAnisotropy, n);
  return s;
}

void TFluorDataSet::SaveToDataBase(TDBInfoNode* node) { StoredDataSetNode(Stored(), *node); }

void TFluorDataSet::LoadFromDataBase(TDBInfoNode* node) { LoadStored(StoredDataSetFromNode(*node)); }

// The order of the steps is part of the contract: kind and flags, layout, corrections, source,
// binning, range, and finally results. A refused value throws in the middle and leaves the earlier
// steps applied.
void TFluorDataSet::LoadStored(const TStoredDataSet& s) {
  DbId = static_cast<std::int32_t>(s.dataSetId);
  Name = s.name;
  // The kind comes first because a change replaces Source, which later loads its own part of the
  // record.
  SetDataType(s.measured ? 0 : 1);
  SetIsMultiexcitation(s.isMultiexcitation);
  // The flags go before the corrections, whose setters drop a shift or background that the flags
  // do not allow.
  SetPolarization(s.polarization);
  SetConvolution(s.convolution);
  SetBackground(s.background);
  // Read as stored, independent of the current binning: saving, loading and
  // saving again gives the same data set at any binning. The arrays are sized
  // from the channel count: a count beyond what any measurement holds is
  // refused before it allocates.
  if (s.channels < 1 || s.channels > kMaxChannels)
    throw std::runtime_error("Incorrect TotalNumberOfChannels value " + IntToStr(s.channels) + " (1 to " +
                             IntToStr(kMaxChannels) + ")");
  SetChannelLayout(s.channels, s.timeStep);
  SetIsReference(s.isReference);
  SetReferenceLifeTime(s.referenceLifeTime);
  SetSampleGFactor(s.sampleGFactor);
  SetScatterGFactor(s.scatterGFactor);
  SetBMainFactor(s.bMainFactor);
  SetBAddFactor(s.bAddFactor);
  SetMainShift(s.mainShift);
  SetAddShift(s.addShift);
  SetMainDarkNoise(s.mainDarkNoise);
  SetAddDarkNoise(s.addDarkNoise);
  SetMainTUBackground(s.mainTUBackground);
  SetAddTUBackground(s.addTUBackground);
  SetMainIRFContribution(s.mainIRFContribution);
  SetAddIRFContribution(s.addIRFContribution);
  // Loaded into the source that SetDataType left in place, once layout and corrections are known.
  if (s.hasSource) Source->LoadStored(s);
  if (s.externalParameters && *s.externalParameters != ExternalParameters) {
    ExternalParameters = *s.externalParameters;
    InvalidateIfModel();
  }
  // The stored range counts binned points, so the binning has to be right first. The range it
  // recalculates here is replaced below.
  SetBinning(s.binning);
  // Channels index the arrays: a stored range outside the layout is refused
  // before anything reads through it.
  if (s.startAnalysisAt < 0) throw std::runtime_error("Incorrect Start analysis channel value");
  SetStartAnalysisChannel(s.startAnalysisAt);
  // This setter also catches a start beyond the last point, since no end can then satisfy both of
  // its limits.
  SetEndAnalysisChannel(s.endAnalysisAt);
  // A start below the range (the measurements-database reader writes 0) only
  // means the decay starts with the range.
  if (IsMultiexcitation && s.startConvolutionAt > GetEndAnalysisChannel())
    throw std::runtime_error("Incorrect Start decay calculation channel value");
  SetConvolutionStartChannel(s.startConvolutionAt);
  if (s.startCriterionAt < s.startAnalysisAt || s.startCriterionAt > GetEndAnalysisChannel())
    throw std::runtime_error("Incorrect Start criterion channel value");
  // Set after the decay start, which may have moved it. The test above has made sure that it lies
  // within the range.
  SetCriterionStartChannel(s.startCriterionAt);
  // The data come first and the stored results after them, so a reload cannot overwrite the
  // results.
  if (ReloadNeeded) ReloadData();
  if (Complete(s.total)) {
    // Stored results go into arrays of the current analysis length.
    AllocateCurves();
    const int n = AnalysisPointsCount;
    CopyCurve(s.total->theory, TheoryTotal, n);
    CopyCurve(s.total->residuals, ResidualsTotal, n);
    CopyCurve(s.total->correlation, CorrelationTotal, n);
    // Polarised results are taken over only as a whole; if one of the three sets is incomplete,
    // the total alone is restored.
    if (Polarization && Complete(s.parallel) && Complete(s.perpendicular) && Complete(s.anisotropy)) {
      const TStoredCurveSet* sets[] = {&*s.parallel, &*s.perpendicular, &*s.anisotropy};
      double* curves[] = {TheoryParallel,      ResidualsParallel,      CorrelationParallel,
                          TheoryPerpendicular, ResidualsPerpendicular, CorrelationPerpendicular,
                          TheoryAnisotropy,    ResidualsAnisotropy,    CorrelationAnisotropy};
      // Each set owns three neighbouring entries of curves, so k = 1, perpendicular, fills entries
      // 3, 4 and 5. Both lists must keep the same order.
      for (int k = 0; k < 3; ++k) {
        CopyCurve(sets[k]->theory, curves[3 * k], n);
        CopyCurve(sets[k]->residuals, curves[3 * k + 1], n);
        CopyCurve(sets[k]->correlation, curves[3 * k + 2], n);
      }
    }
    // BuildTheoryCurves shows nothing while the data set is marked as modified, so the update has
    // to come before it.
    Update();
    BuildTheoryCurves();
  }
  // Comes last because which properties exist, and under which names, depends on the flags loaded
  // above.
  UpdateProperties();
}

}  // namespace nv
