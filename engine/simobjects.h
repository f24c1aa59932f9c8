#pragma once
#include <cstdint>
#include <string>

#include "engine/basescatter.h"
#include "framework/baseobject.h"

namespace nv {

class TFluorDataSet;

// Parts a simulated data set is assembled from (besides the scatter base): the
// counting noise, a measured scatter, the reference curve and the background.
// "Main" is the parallel or unpolarised channel, "Add" the perpendicular one.
// Measured parts hold the counts of an observation as text (numbers followed by
// a blank, '.' decimals) with its ObservationID (0 when none); a text with
// fewer numbers than points gives 0 for the remaining points.

// Poisson counting noise. The sample curve's peak becomes SampleMax counts, the
// instrumental curve's CompoundMax counts; perpendicular curves keep their size
// relative to the parallel ones.
class TNoise : public TBaseObject {
 public:
  // Properties come with AdjustToDataSet.
  TNoise();
  ~TNoise() override;

  double SampleMax = 10000.0;
  double CompoundMax = 20000.0;

  // Node caption "Noise".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "Noise".
  std::string GetCaption() override;
  // "Modified", "SampleMax=", "CompoundMax=" ('.' decimals).
  void SaveToDataBase(TDBInfoNode* node) override;
  // EConvertError for a missing or malformed value.
  void LoadFromDataBase(TDBInfoNode* node) override;

  virtual std::string GetType();
  // Replaces the data set's raw curves by noisy counts, drawn with the
  // process-wide noise seed (NoiseGeneratorState).
  virtual void Apply(TFluorDataSet* d);

  // "Sample max" always; "REF max" or "IRF max" (reference or scatter) only for
  // data with an instrumental curve.
  void AdjustToDataSet(TFluorDataSet* d);
};

// A scatter curve picked from the measurements database.
class THScatter : public TBaseScatter {
 public:
  std::int32_t MainID = 0;
  std::int32_t AddID = 0;
  std::string MainData;
  std::string AddData;

  // The scatter lines, then "MainID=", "MainData=", "AddID=", "AddData=".
  void SaveToDataBase(TDBInfoNode* node) override;
  // "AddID" and "AddData" are read only when "AddID" is not empty.
  void LoadFromDataBase(TDBInfoNode* node) override;
  // "Measured".
  std::string GetType() override;
  // Polarised: Main and Add from the texts, Total = 2·ScatterGFactor·Add + Main.
  void Apply(TFluorDataSet* d, int count) override;
};

// The instrumental curve of a data set analysed with reference convolution.
class TBaseReference : public TBaseObject {
 public:
  // Node caption "Reference".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "REF: " + type name.
  std::string GetCaption() override;

  virtual std::string GetType() = 0;
  // Overwrites all points of the instrumental curves with the reference curve.
  virtual void Apply(TFluorDataSet* d) = 0;
};

// A one-exponential reference of the data set's ReferenceLifeTime convolved
// with the data set's current instrumental curve.
class TOneExponentReference : public TBaseReference {
 public:
  // "One Exponent".
  std::string GetType() override;
  // Raises std::runtime_error for a ReferenceLifeTime of 0 or less.
  void Apply(TFluorDataSet* d) override;
};

// A reference curve picked from the measurements database.
class THReference : public TBaseReference {
 public:
  std::int32_t MainID = 0;
  std::int32_t AddID = 0;
  std::string MainData;
  std::string AddData;

  void SaveToDataBase(TDBInfoNode* node) override;
  void LoadFromDataBase(TDBInfoNode* node) override;
  // "Measured".
  std::string GetType() override;
  // As the measured scatter over all points, the total with SampleGFactor.
  void Apply(TFluorDataSet* d) override;
};

// The background curves of a data set.
class TBaseBackground : public TBaseObject {
 public:
  // Node caption "Background".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "BG: " + type name.
  std::string GetCaption() override;

  // Makes the properties fit the data set; nothing in the base.
  virtual void AdjustToDataSet(TFluorDataSet* d);
  virtual std::string GetType() = 0;
  // Overwrites BackgroundMain (and BackgroundAdd for polarised data).
  virtual void Apply(TFluorDataSet* d) = 0;
};

// A constant background level per channel.
class TThBackground : public TBaseBackground {
 public:
  double MainLevel = 10.0;
  double AddLevel = 10.0;

  // "Modified", "MainLevel=", "AddLevel=".
  void SaveToDataBase(TDBInfoNode* node) override;
  void LoadFromDataBase(TDBInfoNode* node) override;
  // "Level", or "Parallel level" and "Perpendicular level" for polarised data.
  void AdjustToDataSet(TFluorDataSet* d) override;
  // "Simulated".
  std::string GetType() override;
  void Apply(TFluorDataSet* d) override;
};

// A background curve picked from the measurements database.
class THBackground : public TBaseBackground {
 public:
  std::int32_t MainID = 0;
  std::int32_t AddID = 0;
  std::string MainData;
  std::string AddData;

  void SaveToDataBase(TDBInfoNode* node) override;
  void LoadFromDataBase(TDBInfoNode* node) override;
  // "Measured".
  std::string GetType() override;
  void Apply(TFluorDataSet* d) override;
};

}  // namespace nv
