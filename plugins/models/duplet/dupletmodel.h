#pragma once
#include <string>

#include "plugins/models/ratemodels/compartmodel.h"

namespace nv {

// The two-compartment kinetic model, type "Two compartmental"; its rate matrix
// scales the transition from compartment 1 to 2 by "[M]".
class TDupletModel : public TCompartmentalModel {
 public:
  TDupletModel() : TCompartmentalModel(2) {}
  std::string GetType() override { return "Two compartmental"; }
};

}  // namespace nv
