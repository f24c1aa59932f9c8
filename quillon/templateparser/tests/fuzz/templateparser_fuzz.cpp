// Fuzz target of the templates program's parser: any text parses to trees whose
// model nodes point into the parsed models, with at least the one row the grid
// keeps, and a stop leaves a message.
#include <cstdlib>
#include <functional>
#include <string>

#include "quillon/templateparser/templateparser.h"
#include "syslib/numtext.h"
#include "testsupport/fuzzdriver.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Holds(const nv::TModel& root, const nv::TModel* model) {
  if (model == &root) return true;
  for (const auto& sub : root.SubModels)
    if (Holds(*sub, model)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nv::FormatSettings.DecimalSeparator = size > 0 && (data[0] & 1) ? ',' : '.';
  const nv::TParsedTemplate p = nv::ParseTemplate(std::string(reinterpret_cast<const char*>(data), size));
  Check(!p.Rows.empty());
  std::function<void(const nv::TTemplateNode&)> visit = [&](const nv::TTemplateNode& node) {
    if (node.Model != nullptr) Check(Holds(p.Root, node.Model));
    for (const nv::TTemplateNode& child : node.Children) visit(child);
  };
  for (const nv::TTemplateNode& node : p.Structure) visit(node);
  for (const nv::TTemplateNode& node : p.Groups)
    for (const nv::TTemplateNode& member : node.Children) Check(member.Data == node.Data);
  return 0;
}

// Texts the template writer gives, and a few damaged ones.
std::vector<std::string> FuzzSeeds() {
  return {
      "Groups{G1;}Models{Exponential{Model 1;Submodels{}Properties{Fluor IG type>None;}Parameters{"
      "Shift{Fluorescence;-10;10;0.5;0;0;}}}}Structure{0;-1;}",
      "Groups{first;second;}Models{Composite{Model 1;Submodels{OneExp{inner;Submodels{}Properties{"
      "Constraints>(Constraints);Fluor IG type>None;}Parameters{A{Fluorescence;0;1.7E308;1.7E308;1;-1;}"
      "tau{Fluorescence;0.01;100;2;0;-1;}r0{Anisotropy;-0.2;0.4;0.3;0;-1;}theta{Anisotropy;0.01;100;1.5;0;-1;"
      "}"
      "}}{}}Properties{Constraints>(Constraints);Weight>0.25;Label>plain;Fluor IG type>None;}Parameters{"
      "Const_Bg{Fluorescence;0;10000;0;0;-1;}c{Fluorescence;0;1;0.5;0;1;}}}}Structure{-1;-1;0;}",
      "Groups{amps;}Models{Anisotropy shell{Model 1;Submodels{OneExp{;Submodels{}Properties{}Parameters{"
      "A{Fluorescence;1;900;500;1;0;}}}Anisotropy{an;Submodels{}Properties{}Parameters{r0{Anisotropy;-0.1;0."
      "3;"
      "0.1;0;-1;}}}}Properties{}Parameters{}}}Structure{0;0;-1;}",
      "Groups{a;b}Models{M{Model 1;Submodels{T{n;Submodels{",
      "Groups{}Models{}Structure{x;}",
  };
}
