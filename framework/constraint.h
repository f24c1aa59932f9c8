#pragma once
#include <cstdint>
#include <string>

#include "framework/baseobject.h"
#include "framework/typedlists.h"

namespace nv {

class TParameter;
class TDBInfoNode;

// Base class of parameter constraints: a constraint vetoes trial values of a
// model's fitted parameters beyond their margins. Constraint libraries make the
// concrete classes; a model library makes and frees them through its
// TConstraintsLoader. The field and slot order are a contract between the
// constraint libraries and the model libraries.
class TBaseConstraint : public TBaseObject {
 public:
  TBaseConstraint();
  ~TBaseConstraint() override;

  // The model's parameter set the constraint works on (fluorescence or
  // anisotropy); not owned; null after construction.
  TTypifiedList<TParameter>* Parameters = nullptr;

  // GetType().
  std::string GetCaption() override;
  // Appends "Name=" + Name, then writes the base object's line into sub-node 0,
  // which the caller must have added.
  void SaveToDataBase(TDBInfoNode* node) override;
  // Name from "Name", then the base object's fields from sub-node 0 (when present).
  void LoadFromDataBase(TDBInfoNode* node) override;

  // The constraint's type name.
  virtual std::string GetType() = 0;
  // accept and values are the method's arrays, indexed by optimisation index:
  // clears accept of every fitted parameter it holds whose trial value it
  // rejects; leaves the other entries alone.
  virtual void CheckValues(std::uint8_t* accept, double* values) = 0;
  // Shows the constraint's settings dialog; returns the modal result.
  virtual int Configure() = 0;
};

}  // namespace nv
