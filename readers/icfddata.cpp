/*
 * Sorts the type text of a file into background, scatter or everything else, the same split
 * serving the choice of action and the unit count.
 */
#include "readers/icfddata.h"

namespace nv {
namespace {

bool IsScatterType(const std::string& type) { return type == "Scatter" || type == "Reference"; }

}  // namespace

TICFDData::~TICFDData() = default;

int32_t TICFDData::GetAction(const std::string& type) const {
  if (type == "Background") return BackgroundAction;
  if (IsScatterType(type)) return ScatterAction;
  return Original;
}

// An unknown or empty type counts as sample.
void TICFDData::SetUnitCount(const std::string& type, int32_t n) {
  if (type == "Background")
    BackgroundUnits = n;
  else if (IsScatterType(type))
    ScatterUnits = n;
  else
    SampleUnits = n;
}

}  // namespace nv
