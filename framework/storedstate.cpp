/*
 * Tells from the class text whether a model keeps parameters and constraints.
 */
#include "framework/storedstate.h"

namespace nv {

bool TStoredModel::ClassHasParameters(const std::string& modelClass) {
  // The search heeds letter case, so "Model" is not found in "Submodel".
  return modelClass.find("Model") != std::string::npos || modelClass.find("Submodel") != std::string::npos;
}

}  // namespace nv
