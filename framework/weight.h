#pragma once
#include <string>

#include "framework/baseobject.h"

namespace nv {

class TDBInfoNode;
class TFluorDataSet;
class TInfoDescriptorNode;

// Base class of the weights: a weight turns the measured curves of a data set
// into per-point variances, which the chi-square criterion divides by and the
// damped least-squares method weights its normal equations with. This class adds
// the variance that a reference convolution brings in (the reference curve
// scaled by the squared first value of the model decay); a weight library derives
// the counting statistics of its kind.
//
// The chi-square criterion library calls weights made by the weight libraries
// through the virtual operations, so the slot order is a binary contract between
// them: append, never reorder.
//
// Curves read and written are the data set's point-count arrays (absolute point
// index 0 .. PointsCount()-1): data CompoundTotal/Main/Add/Anisotropy, variances
// VarianceTotal/Parallel/Perpendicular/Anisotropy, instrumental
// InstrumentalTotal/Main/Add. The variance arrays must exist (AllocateCurves).
class TBaseWeight : public TBaseObject {
 public:
  // Starts up to date (Modified clear).
  TBaseWeight();
  ~TBaseWeight() override;

  // ---- TBaseObject slots

  // Base registration, then the node's kind "Weight".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "Weight: " + GetType().
  std::string GetCaption() override;
  // Base key "Modified", then "Class=Weight".
  void SaveToDataBase(TDBInfoNode* node) override;

  // ---- virtual operations (slot order after the seven of TBaseObject)

  virtual std::string GetType() = 0;
  // True when the variances depend on the model and must be refreshed at every
  // evaluation of a fit: the base answers whether the data set convolves with a
  // reference decay.
  virtual bool NeedsUpdateDuringFit(TFluorDataSet* d);
  // Adds the reference-convolution terms to the variances of a data set that
  // convolves with a reference; nothing otherwise. Derived weights set their own
  // variances first and then call the base.
  virtual void CalculateVariances(TFluorDataSet* d);
  // The variances of the anisotropy curve.
  virtual void CalculateAnisotropyVariances(TFluorDataSet* d) = 0;
};

}  // namespace nv
