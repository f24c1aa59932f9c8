#pragma once
// Experiments put together as the configuration dialog puts them together,
// without the dialog: measured data sets from the counts of their observation
// rows, models over them, and parameters linked across the models. Core code
// only, so that the benchmarks compile it as well as the tests.
#include <initializer_list>
#include <string>
#include <vector>

namespace nv {
class TExperiment;
class TFluorDataSet;
class TTheoreticalModel;
}  // namespace nv

namespace nvtest {

// The groups of a measured data set's source an observation goes into.
enum class TCurveGroup { Sample = 0, PerpendicularSample = 1, Response = 2, PerpendicularResponse = 3 };

// One observation row of the measurements database: its key and its counts as
// its "File" column holds them (numbers separated by blanks).
struct TMeasuredCurve {
  TCurveGroup group;
  int observation;
  std::string counts;
};

// A data set row of the measurements database with its observations.
struct TMeasuredSet {
  int id = 0;
  std::string name;
  int channels = 0;
  double timeStep = 0;  // ns a channel
  bool polarised = false;
  bool convolution = true;
  std::string referenceLifetime = "0.01";  // what the dialog reads from an empty column
  std::vector<TMeasuredCurve> curves;
  std::vector<std::string> externals;  // "<name>=<value>" of its external parameters
};

// Adds the data set to e as the configuration dialog adds it (MeasuredDataSet
// of the row: a sample and a scatter response, "Not Polarized" or parallel and
// perpendicular): the whole range analysed, in order after the data sets e has.
nv::TFluorDataSet* AddMeasuredDataSet(nv::TExperiment& e, const TMeasuredSet& set);

// A model of the type over set, with both parameter parts as the dialog makes
// every model (anisotropy analysed when e analyses it); an "Exponential" gets
// two terms.
nv::TTheoreticalModel* AddModelOver(nv::TExperiment& e, const std::string& name, const std::string& type,
                                    nv::TFluorDataSet* set);

// Starts a two-exponential model away from the true values of the test decays
// (amplitudes 0.5, lifetimes 0.5 and 3 ns), so that a fit's result is its own;
// the scattered-light and background terms are fixed at zero.
void StartTwoExponentials(nv::TTheoreticalModel* model);

// One group of each named parameter across the models, as a global fit shares them.
void LinkAcross(nv::TExperiment& e, const std::vector<nv::TTheoreticalModel*>& models,
                std::initializer_list<const char*> parameters);

}  // namespace nvtest
