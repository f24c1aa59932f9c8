#pragma once
// The stored form of an experiment's objects as values: what a data set, a
// model with its parameters, a parameter group and a plug-in object keep when
// they are stored, with numbers as numbers. The analysis database reads and
// writes them (analysisdb/), the experiment and its objects load from them and
// save to them; the stored-experiment text is one more form of the same values
// (framework/storednodes.h).
//
// Texts are kept where the stored form is text: the settings of plug-in
// objects (name/value lines), the result lines of criteria and the external
// parameters of a data set.
#include <optional>
#include <string>
#include <vector>

namespace nv {

// A name/value setting of a stored object, model or constraint.
struct TStoredProperty {
  std::string name;
  std::string value;
  bool operator==(const TStoredProperty&) const = default;
};

// A plug-in object as stored: its class, its settings in order and the
// objects it owns.
struct TStoredObject {
  long long id = 0;  // the storage key; 0 when not stored
  std::string type;
  std::vector<TStoredProperty> properties;
  std::vector<TStoredObject> children;
};

// What a fit parameter and a parameter group keep. The interval bounds are
// numbers; none means no interval is known.
struct TStoredValueRow {
  long long id = 0;
  std::string name;
  // "Fluorescence" or "Anisotropy" ("Mixed" for a group of both); a group's
  // type is written but not read back.
  std::string type;
  double value = 0;
  bool fixed = false;
  double minimum = 0;  // the lower margin
  double maximum = 0;  // the upper margin
  std::optional<double> ciLeft, ciRight;
  bool ciAnalysis = false;
  std::optional<long long> globalIndex;
  bool modified = false;
};

struct TStoredParameter : TStoredValueRow {
  std::optional<int> groupIndex;  // the group's position in the analysis; none: not linked
};

using TStoredGroup = TStoredValueRow;

struct TStoredConstraint {
  long long id = 0;
  std::string name, type, analysisType;
  std::vector<TStoredProperty> properties;
};

// A model as stored: its own settings (the plug-in's lines), its sub-models
// (an empty slot is a model of type "(None)"), and for a model with parameters
// (a class containing "Model" or "Submodel") its parameters and constraints.
// The class says what the model is to its owner: "Estimation Model", a
// sub-model "Submodel", or the part of a simulated source it stands for
// ("Model", "Scatter", "Reference", "Background", "Noise").
struct TStoredModel {
  long long id = 0;
  std::string name, type, modelClass;
  std::vector<TStoredProperty> properties;
  std::vector<TStoredModel> subModels;
  std::vector<TStoredParameter> parameters;
  std::vector<TStoredConstraint> constraints;
  bool HasParameters() const { return ClassHasParameters(modelClass); }
  static bool ClassHasParameters(const std::string& modelClass);
};

// One line of a measured source's file group: the counts of an observation,
// or a text file of numbers read in its place.
struct TSourceCurve {
  std::string id;  // the ObservationID
  std::vector<double> counts;
  std::string path;  // not empty: the file, and no counts
  bool operator==(const TSourceCurve&) const = default;
};

// A named curve a simulated source made, in the stored form of its counts.
struct TNamedCurve {
  std::string name;
  std::vector<double> values;
};

// The stored result curves of one kind of data over the analysis range.
struct TStoredCurveSet {
  std::vector<double> theory, residuals, correlation;
};

// The results one criterion holds for one data set: its result lines for the
// total, parallel, perpendicular and anisotropy data, and lines a criterion
// keeps outside them (the stored text keeps those, the database does not).
struct TStoredResults {
  std::vector<std::string> components[4];
  std::vector<std::string> lines;
};

// A data set as stored: its measured layout and flags, its corrections, its
// source, its external parameters ("Name=Value"), its analysis range and the
// result curves of its last fit.
struct TStoredDataSet {
  long long id = 0;         // the storage key; 0 when not stored
  long long dataSetId = 0;  // the measurements row (DbId); 0 for simulated data
  std::optional<int> modelIndex;
  std::string name;
  bool measured = true;  // else simulated
  bool isMultiexcitation = false;
  bool polarization = false;
  bool convolution = false;
  bool background = false;
  bool isReference = false;
  int channels = 0;  // TotalNumberOfChannels
  double timeStep = 0;
  double referenceLifeTime = 0.01;
  double sampleGFactor = 1, scatterGFactor = 1, bMainFactor = 1, bAddFactor = 1;
  double mainShift = 0, addShift = 0, compoundShift = 0;
  double mainDarkNoise = 0, addDarkNoise = 0, mainTUBackground = 0, addTUBackground = 0;
  double mainIRFContribution = 0, addIRFContribution = 0;

  // A measured source: its file groups in group order (0 compound main, 1
  // compound additional, 2 instrumental main, 3 instrumental additional, 4
  // background main, 5 background additional); fewer than six leave the rest.
  std::vector<std::vector<TSourceCurve>> sourceGroups;
  // A simulated source: its parts by class, and the curves it made (the load
  // reads only whether there are any: it makes the data set read its source).
  std::vector<TStoredModel> sourceModels;
  std::vector<TNamedCurve> sourceCurves;
  // Whether the stored form holds a source and external parameters at all.
  bool hasSource = true;
  std::optional<std::vector<std::string>> externalParameters;

  int binning = 1;
  int startAnalysisAt = 0;
  int endAnalysisAt = 0;
  int startConvolutionAt = 0;
  int startCriterionAt = 0;

  // The result curves: stored when present; the data set takes them only when
  // every curve of a set holds values.
  std::optional<TStoredCurveSet> total;
  std::optional<TStoredCurveSet> parallel, perpendicular, anisotropy;

  // The results of the analysis's criteria, by the position of the criterion
  // in the analysis's result kinds.
  std::vector<TStoredResults> results;
};

// The Type and DataType ("Text" or "Graphic") of a criterion whose results
// the data sets keep.
struct TStoredResultKind {
  std::string type;
  std::string dataType;
};

}  // namespace nv
