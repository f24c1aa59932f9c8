#pragma once
#include <cstdint>
#include <string>

#include "framework/baseobject.h"

namespace nv {

class TFluorDataSet;
class TIntProperty;
class TDoubleProperty;

// Scatter part of a simulated data set: fills the instrumental curves with the
// response to one excitation pulse, moved by a stand-off and, for
// multi-excitation data, repeated once per pulse. Also the base class of scatter
// plug-ins, so its field order and slot order are part of the plug-in contract:
// append, never reorder.
class TBaseScatter : public TBaseObject {
 public:
  // Creates "PercentStandoff" (0 to 50).
  TBaseScatter();
  ~TBaseScatter() override;

  // Stand-off of the response from the start of each excitation period, in
  // percent of the point count.
  double PercentStandoff = 5.0;
  // Excitation pulses within the recorded window (multi-excitation data).
  std::int32_t PulsesCount = 3;

  // Node caption "Scatter".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "IRF: " + type name.
  std::string GetCaption() override;
  // "Modified" first, then "PercentStandoff=" ('.' decimals) and "PulsesCount=".
  void SaveToDataBase(TDBInfoNode* node) override;
  // Reads both keys and clamps them to the property bounds (0 to 50, at least
  // 1), then "Modified". EConvertError for a missing or malformed value.
  void LoadFromDataBase(TDBInfoNode* node) override;

  virtual std::string GetType() = 0;
  // Fills points 0 .. count-1 of the data set's instrumental curves (Total, and
  // Main and Add for a polarised data set) with the response.
  virtual void Apply(TFluorDataSet* d, int count) = 0;

  // Creates "Pulses Count" (at the head of the properties) for multi-excitation
  // data and removes it otherwise.
  void AdjustToDataSet(TFluorDataSet* d);
  // The response of every pulse: Apply over one period less the stand-off, the
  // curves moved by the stand-off (earlier points 0), then the first period
  // copied to each later pulse. Overwrites all PointsCount() points of the
  // instrumental curves, which must exist.
  void ApplyWithStandoff(TFluorDataSet* d);
};

}  // namespace nv
