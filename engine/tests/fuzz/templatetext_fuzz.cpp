// Fuzz target of the template text: the tokenizer walks the whole text as the
// reader does (blocks within blocks, items), and the reader applies it to a
// small experiment. Every cut lies inside what it was cut from and moves on;
// an applied text leaves each model on one data set, a refused one leaves no
// model and no group. With NV_FUZZ_MODELS the models of that folder are made
// through a program loader; without it every model type is refused.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/templatetext.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "testsupport/fuzzdriver.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Walks a block's content: items and nested blocks, as deep as they go.
void Walk(std::string_view text, int depth) {
  if (depth > 64) return;
  while (!text.empty()) {
    const std::string_view before = text;
    std::string_view name, body;
    if (nv::ExtractBlock(text, name, body)) {
      Check(Inside(name, before) && Inside(body, before) && Inside(text, before));
      Check(text.size() < before.size());
      Walk(body, depth + 1);
      std::string_view itemName, value;
      while (nv::ExtractItem(body, itemName, value)) Check(Inside(value, before));
      continue;
    }
    std::string_view itemName, value;
    if (!nv::ExtractItem(text, itemName, value)) break;
    Check(Inside(itemName, before) && Inside(value, before) && text.size() < before.size());
  }
}

struct Rig {
  std::unique_ptr<nv::TDllLoader> loader;
  Rig() {
    nv::InstallSimulatedSourceHooks();
#ifdef NV_FUZZ_MODELS
    loader = std::make_unique<nv::TDllLoader>(NV_FUZZ_MODELS, nullptr);
    nv::SetProgramLoader(loader.get());
#endif
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  const std::string text(reinterpret_cast<const char*>(data), size);
  nv::FormatSettings.DecimalSeparator = size > 0 && (data[0] & 1) ? ',' : '.';
  Walk(text, 0);

  nv::TExperiment experiment;
  experiment.SetAnalysisType(size > 1 && (data[1] & 1) ? 2 : 1);
  for (int i = 0; i < 3; ++i) {
    auto* d = new nv::TFluorDataSet;
    d->SetDataType(1);
    d->SetPointsCount(16);
    d->SetEndAnalysisChannel(15);
    d->Name = "set" + std::to_string(i % 2);
    experiment.AddDataSet(d);
  }
  nv::TTemplateReader reader(experiment);
  if (reader.ApplyTemplate(text)) {
    for (int k = 0; k < experiment.Models.Count(); ++k) Check(experiment.GetModel(k)->DataSetsCount() == 1);
    for (int g = 0; g < experiment.ParametersGroups.Count(); ++g)
      Check(experiment.GetGroup(g)->Members.Count() > 0);
    // What was applied writes again.
    try {
      nv::WriteTemplate(experiment);
    } catch (const nv::ETemplateError&) {
      // A name read from the text may hold markup the writer refuses.
    }
  } else {
    Check(experiment.Models.Count() == 0 && experiment.ParametersGroups.Count() == 0);
  }
  Check(experiment.DataSetsCount() == 3);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "Groups{G1;}Models{Exponential{Model 1;Submodels{}Properties{Fluor IG type>None;}Parameters{"
      "Shift{Fluorescence;-10;10;0.5;0;0;}}}}Structure{0;-1;}",
      "Groups{amps;x>y;}Models{OneExp{Model "
      "1;Submodels{}Properties{}Parameters{Const_Bg{Fluorescence;0;10000;0;0;"
      "-1;}A{Fluorescence;1;900;500;1;0;}tau{Fluorescence;0.5;50;3;0;-1;}r0{Anisotropy;-0.1;0.35;0.2;0;1;}"
      "theta{"
      "Anisotropy;0.1;9;4;1;-1;}}}Anisotropy{Model 2;Submodels{}Properties{}Parameters{}}}Structure{0;1;-1;}",
      "Groups{}Models{Composite{Model "
      "1;Submodels{OneExp{inner;Submodels{}Properties{Constraints>(Constraints);"
      "Fluor IG type>None;}Parameters{A{Fluorescence;0;1.7E308;1.7E308;1;-1;}}}{}}Properties{Constraints>"
      "(Constraints);Weight>0.25;Label>plain;}Parameters{Const_Bg{Fluorescence;0;10000;0;0;-1;}c{"
      "Fluorescence;0;1;"
      "0.5;0;-1;}}}}Structure{0;}",
      "Groups{a;b;c;}Models{}Structure{}",
      "{{{{}}}};;;>>",
  };
}
