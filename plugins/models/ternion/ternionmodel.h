#pragma once
#include <string>

#include "plugins/models/ratemodels/compartmodel.h"

namespace nv {

// The three-compartment kinetic model, type "Three compartmental"; its rate
// matrix scales the transitions out of compartment 1 by "[M]" and "[N]".
class TTernionModel : public TCompartmentalModel {
 public:
  TTernionModel() : TCompartmentalModel(3) {}
  std::string GetType() override { return "Three compartmental"; }
};

}  // namespace nv
