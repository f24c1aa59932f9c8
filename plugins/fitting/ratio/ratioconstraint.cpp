/*
 * Tests trial parameter values against a bound on a quotient of four parameter sums, and stores
 * and restores that setup by parameter name. The lists hold pointers to members of the
 * constraint's parameter list, so loading and the dialog both go through SetListNames, which looks
 * the names up in Parameters; that list has to be filled first, or the lists come out empty.
 * CheckValues leaves the verdict to Holds and only turns it into flags.
 */
#include "plugins/fitting/ratio/ratioconstraint.h"

#include <cmath>

#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

const char* const kListKeys[4] = {"List1", "List2", "List3", "List4"};

// The lines of a stored list text (CR LF, LF or CR separated); empty lines skipped.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    // CR LF ends the line at CR and finds an empty one at LF, so "a\r\nb\r\n" gives just a and b.
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

TParameter* TRatioConstraint::ParameterNamed(const std::string& name) const {
  if (Parameters == nullptr) return nullptr;
  for (TParameter* p : *Parameters)
    if (p->Name == name) return p;
  return nullptr;
}

void TRatioConstraint::SetListNames(int k, const std::vector<std::string>& names) {
  Lists[k].Clear();
  for (const std::string& name : names)
    if (TParameter* p = ParameterNamed(name)) Lists[k].Add(p);
}

std::vector<std::string> TRatioConstraint::ListNames(int k) const {
  std::vector<std::string> names;
  for (const TParameter* p : Lists[k]) names.push_back(p->Name);
  return names;
}

bool TRatioConstraint::Holds(const double* values) const {
  double sums[4] = {0, 0, 0, 0};
  // A negative index marks a parameter without a slot in values, so its stored Value is summed
  // instead.
  for (int k = 0; k < 4; ++k)
    for (const TParameter* p : Lists[k])
      sums[k] += p->OptimizationIndex >= 0 ? values[p->OptimizationIndex] : p->Value;
  // Empty lists, not a zero sum, select the denominator 1.
  const bool hasDenominator = !Lists[2].IsEmpty() || !Lists[3].IsEmpty();
  const double denominator = hasDenominator ? sums[2] - sums[3] : 1.0;
  // An undefined ratio cannot be said to keep the constraint.
  if (denominator == 0) return false;
  const double ratio = (sums[0] - sums[1]) / denominator;
  if (!std::isfinite(ratio)) return false;
  return Operation == opLessThan ? ratio < RightSideValue : ratio > RightSideValue;
}

void TRatioConstraint::CheckValues(std::uint8_t* accept, double* values) {
  if (Holds(values)) return;
  // Flags are only cleared, never set, so a refusal already in accept stays.
  for (const auto& list : Lists)
    for (const TParameter* p : list)
      if (p->OptimizationIndex >= 0) accept[p->OptimizationIndex] = 0;
}

void TRatioConstraint::SaveToDataBase(TDBInfoNode* node) {
  TBaseConstraint::SaveToDataBase(node);
  TDBInfoNode* fields = node->SubNode(0);
  if (fields == nullptr) fields = node->Add();
  fields->AddField("Formula", "(Sum(List1) - Sum(List2))/(Sum(List3) - Sum(List4))");
  fields->AddField("Operation", Operation == opLessThan ? "LessThan" : "MoreThan");
  fields->AddField("RightSideValue", FloatToStrWithPoint(RightSideValue));
  for (int k = 0; k < 4; ++k) {
    std::string text;
    for (const TParameter* p : Lists[k]) text += p->Name + "\r\n";
    fields->AddField(kListKeys[k], text);
  }
}

void TRatioConstraint::LoadFromDataBase(TDBInfoNode* node) {
  // Without sub-node 0 the operation, bound and lists stay as they are.
  if (TDBInfoNode* fields = node->SubNode(0)) {
    // Converted before any member is assigned, so a conversion that throws leaves the constraint
    // unchanged.
    const double value = StrWithPointToFloat(fields->Values("RightSideValue"));
    Operation = fields->Values("Operation") == "LessThan" ? opLessThan : opMoreThan;
    RightSideValue = value;
    for (int k = 0; k < 4; ++k) SetListNames(k, SplitLines(fields->Values(kListKeys[k])));
  }
  TBaseConstraint::LoadFromDataBase(node);
}

int TRatioConstraint::Configure() { return RunRatioConstraintDialog(this); }

}  // namespace nv
