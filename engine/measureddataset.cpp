/*
 * Converts a row of the measurements database into the stored form of an experiment's data set.
 * MeasuredDataSet builds a new set: it fills in the corrections, lets TakeMeasurements copy the
 * measurement itself, then replaces the reference fields and appends to the external parameters,
 * so those steps must stay in this order. TakeMeasurements sorts the observations through a fixed
 * table of groups and writes them either as source groups or as plain curves, depending on the
 * measured flag already set in the target.
 */
#include "engine/measureddataset.h"

#include <algorithm>

namespace nv {

namespace {

// A new data set's reference lifetime when its row has none (TFluorDataSet's
// own); a stored analysis's data set has always taken 0.
constexpr double kDefaultReferenceLifeTime = 0.01;
constexpr double kStoredReferenceLifeTime = 0;

bool HasReferenceObservation(const TMeasuredDataSet& m) {
  return std::any_of(m.observations.begin(), m.observations.end(),
                     [](const TMeasuredObservation& o) { return o.type == "Reference"; });
}

// The observations of a source group: of the kinds and polarisations named,
// when the data set's flags call for the group.
struct TObservationGroup {
  const char* types[2];
  bool perpendicular;
  bool needsConvolution, needsBackground;
};
// An entry's place in this table is its group number in the stored source, so entries must not be
// reordered.
const TObservationGroup kGroups[] = {
    {{"Sample", nullptr}, false, false, false},     {{"Sample", nullptr}, true, false, false},
    {{"Scatter", "Reference"}, false, true, false}, {{"Scatter", "Reference"}, true, true, false},
    {{"Background", nullptr}, false, false, true},  {{"Background", nullptr}, true, false, true},
};

bool InGroup(const TObservationGroup& group, const TMeasuredObservation& o) {
  // The null test comes first because comparing a std::string with a null pointer is undefined.
  const bool kind = o.type == group.types[0] || (group.types[1] != nullptr && o.type == group.types[1]);
  // An observation with any other polarisation text falls into no group and is left out.
  const bool polarization = group.perpendicular
                                ? o.polarization == "Perpendicular"
                                : o.polarization == "Not Polarized" || o.polarization == "Parallel";
  return kind && polarization;
}

bool Called(const TObservationGroup& group, const TMeasuredDataSet& m) {
  return (!group.perpendicular || m.polarization) && (!group.needsConvolution || m.convolution) &&
         (!group.needsBackground || m.background);
}

std::vector<TSourceCurve> GroupCurves(const TObservationGroup& group, const TMeasuredDataSet& m) {
  std::vector<TSourceCurve> curves;
  for (const TMeasuredObservation& o : m.observations)
    if (InGroup(group, o)) curves.push_back({std::to_string(o.id), o.counts, {}});
  return curves;
}

}  // namespace

void TakeMeasurements(TStoredDataSet& ds, const TMeasuredDataSet& m) {
  ds.isMultiexcitation = m.isMultiexcitation;
  ds.polarization = m.polarization;
  ds.convolution = m.convolution;
  ds.background = m.background;
  ds.channels = m.observations.empty() ? 0 : m.observations.front().channels;
  ds.timeStep = m.timeStep;
  ds.isReference = m.isReference;
  ds.referenceLifeTime = m.referenceLifeTime.value_or(kStoredReferenceLifeTime);
  std::vector<std::string> external;
  for (const TStoredProperty& p : m.externalParameters) external.push_back(p.name + "=" + p.value);
  // Assigning the list, even an empty one, makes the field present; MeasuredDataSet dereferences
  // it right after this call.
  ds.externalParameters = std::move(external);
  ds.hasSource = true;
  ds.sourceGroups.clear();
  ds.sourceCurves.clear();
  if (ds.measured) {
    // A group that is not called for still gets an empty entry, so that the later groups keep
    // their numbers.
    for (const TObservationGroup& group : kGroups)
      ds.sourceGroups.push_back(Called(group, m) ? GroupCurves(group, m) : std::vector<TSourceCurve>());
    return;
  }
  for (const TObservationGroup& group : kGroups)
    if (Called(group, m)) {
      // Each called group replaces the one before. With polarisation and convolution but no
      // background, groups 0 to 3 are called and the curves of group 3 remain, or none if no
      // observation matches it.
      ds.sourceCurves.clear();
      for (TSourceCurve& curve : GroupCurves(group, m))
        ds.sourceCurves.push_back({curve.id, std::move(curve.counts)});
    }
}

TStoredDataSet MeasuredDataSet(const TMeasuredDataSet& m) {
  TStoredDataSet ds;
  ds.dataSetId = m.id;
  ds.name = m.name;
  // Must be set before TakeMeasurements, which branches on it.
  ds.measured = true;
  ds.sampleGFactor = m.sampleGFactor.value_or(1);
  ds.scatterGFactor = m.scatterGFactor.value_or(1);
  ds.bMainFactor = m.parBMFactor.value_or(1);
  ds.bAddFactor = m.perpBMFactor.value_or(1);
  ds.mainShift = m.parShift.value_or(0);
  ds.addShift = m.perpShift.value_or(0);
  ds.mainDarkNoise = m.parDarkNoise.value_or(0);
  ds.addDarkNoise = m.perpDarkNoise.value_or(0);
  ds.mainTUBackground = m.parTUBackground.value_or(0);
  ds.addTUBackground = m.perpTUBackground.value_or(0);
  TakeMeasurements(ds, m);
  // These two lines overwrite what TakeMeasurements wrote from the row, so they must follow it.
  ds.isReference = HasReferenceObservation(m);
  ds.referenceLifeTime = m.referenceLifeTime.value_or(kDefaultReferenceLifeTime);
  ds.externalParameters->push_back("OrderNumber=0");
  ds.total.emplace();
  if (ds.polarization) {
    ds.parallel.emplace();
    ds.perpendicular.emplace();
    ds.anisotropy.emplace();
  }
  ds.binning = 1;
  ds.startAnalysisAt = m.startChannel.value_or(0);
  const int last = m.observations.empty() ? 0 : std::max(m.observations.back().channels, 0);
  // 1024 channels give 1023. Without observations the end is -1, which lies before a start of 0.
  ds.endAnalysisAt = last - 1;
  // The row can only shorten the range: with 1024 channels an EndChannel of 900 gives 900, while
  // 2000 leaves 1023.
  if (m.endChannel && *m.endChannel < ds.endAnalysisAt) ds.endAnalysisAt = *m.endChannel;
  ds.startConvolutionAt = 0;
  ds.startCriterionAt = ds.startAnalysisAt;
  return ds;
}

}  // namespace nv
