#pragma once
// A data set of the measurements database as a value, and the one mapping of
// it onto a data set of an experiment: the configuration dialog adds new data
// sets with it, and a stored analysis takes its data sets' measurements with it.
#include <optional>
#include <string>
#include <vector>

#include "framework/storedstate.h"

namespace nv {

// An observation of a data set: its curve's counts, its kind ("Sample",
// "Scatter", "Reference", "Background", ...) and polarisation ("Not
// Polarized", "Parallel", "Perpendicular").
struct TMeasuredObservation {
  long long id = 0;
  std::string fileName;
  std::string type;
  std::string polarization;
  int channels = 0;
  std::vector<double> counts;
};

// A DataSets row with its observations (in ObservationID order) and external
// parameters (in key order); a number the row leaves empty is none.
struct TMeasuredDataSet {
  long long id = 0;
  std::string name;
  bool isMultiexcitation = false;
  bool polarization = false;
  bool convolution = false;
  bool background = false;
  bool isReference = false;  // the row's own flag; a new data set goes by its observations
  double timeStep = 0;
  std::optional<double> referenceLifeTime;
  std::optional<double> sampleGFactor, scatterGFactor, parBMFactor, perpBMFactor;
  std::optional<double> parShift, perpShift, parDarkNoise, perpDarkNoise, parTUBackground, perpTUBackground;
  std::optional<int> startChannel, endChannel;
  std::vector<TMeasuredObservation> observations;
  std::vector<TStoredProperty> externalParameters;
};

// Gives a data set what its measurements hold: the flags of the row (its
// IsReference too), the channel count of the first observation, the time
// step, the reference lifetime (0 when the row has none), the external
// parameters ("Name=Value") and the observations. A measured data set gets
// them as its source's six groups: group 0 the samples "Not Polarized" or
// "Parallel", 1 the "Perpendicular" samples (polarised data), 2 and 3 the
// "Scatter" and "Reference" observations likewise (with convolution), 4 and 5
// the "Background" ones likewise (with background). A simulated one keeps them
// only as the curves its source is told it made (the last of those groups the
// flags call for), so that it reads its source anew.
void TakeMeasurements(TStoredDataSet& dataSet, const TMeasuredDataSet& measured);

// A new data set of a measurements row, as the configuration dialog adds it:
// what TakeMeasurements gives, but a reference measurement when an observation
// is of type "Reference" (whatever the row's flag) and a reference lifetime of
// 0.01 (the data set's own) when the row has none; named and keyed as the row,
// with the row's corrections (an empty G or
// background factor is 1, an empty shift, dark noise or background 0), no
// response contribution, what TakeMeasurements gives, "OrderNumber=0" after
// the external parameters, no stored result curves (their keys present, the
// polarised ones for polarised data), binning 1 and the range from the row's
// StartChannel (0 when empty) to the channel count of the last observation
// minus 1, or the row's EndChannel when that is smaller.
TStoredDataSet MeasuredDataSet(const TMeasuredDataSet& measured);

}  // namespace nv
