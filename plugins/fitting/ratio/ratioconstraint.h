#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/constraint.h"
#include "framework/typedlists.h"

namespace nv {

class TParameter;

// The constraint of type "Ratio": with the sums of four lists of the model's
// parameters it requires
//   (Sum(List1) − Sum(List2)) / (Sum(List3) − Sum(List4))  <  RightSideValue  (LessThan)
//   …                                                       >  RightSideValue  (MoreThan)
// the denominator being 1 while lists 3 and 4 are both empty. A trial that breaks
// it (equality breaks both operations; so does a zero denominator, for which the
// ratio is undefined) is refused for every fitted parameter of the four lists.
class TRatioConstraint : public TBaseConstraint {
 public:
  enum : std::uint8_t { opLessThan = 0, opMoreThan = 1 };

  TRatioConstraint() = default;
  ~TRatioConstraint() override = default;

  // The four sums; members of the constraint's parameter list, not owned.
  TTypifiedList<TParameter> Lists[4];
  std::uint8_t Operation = opLessThan;
  double RightSideValue = 0.0;

  // After the base: into sub-node 0 "Formula", "Operation", "RightSideValue"
  // (with ".") and "List1" … "List4", each name followed by CR LF.
  void SaveToDataBase(TDBInfoNode* node) override;
  // From sub-node 0: "Operation" (exactly "LessThan", else MoreThan),
  // "RightSideValue" (conversion error for a non-number), the lists by parameter
  // name (unknown names dropped); then the base.
  void LoadFromDataBase(TDBInfoNode* node) override;
  std::string GetType() override { return "Ratio"; }
  void CheckValues(std::uint8_t* accept, double* values) override;
  // The settings dialog, modal; its result (1 OK, 2 cancel).
  int Configure() override;

  // The first parameter of the constraint's list with exactly this name; null when none.
  TParameter* ParameterNamed(const std::string& name) const;
  // Replaces list k (0..3) by the parameters with these names, unknown ones dropped.
  void SetListNames(int k, const std::vector<std::string>& names);
  std::vector<std::string> ListNames(int k) const;
  // Whether trial values (indexed by optimisation index) keep the constraint.
  bool Holds(const double* values) const;
};

// The dialog of a Ratio constraint (Qt); returns its modal result.
int RunRatioConstraintDialog(TRatioConstraint* constraint);

}  // namespace nv
