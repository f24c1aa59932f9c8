/*
 * Writes an experiment's parameter groups, models and the assignment of models to data sets as
 * nested-brace text, and rebuilds them from it. The text has three blocks, read by position:
 * groups, models, structure. Groups are made first because parameters join them by index; then the
 * structure creates the models, and each takes its settings from the model text it was created
 * from. Reader and writer must walk sub-models, properties and parameters in the same order, since
 * stored names are not matched. The markup has no escapes, so the writer refuses texts that
 * contain its delimiters.
 */
#include "engine/templatetext.h"

#include <typeinfo>

#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

TTemplateProgress::~TTemplateProgress() = default;
// The base methods do nothing, so a plain TTemplateProgress stands in when the caller passes none
// and no call needs a null test.
void TTemplateProgress::Report(const std::string&) {}
void TTemplateProgress::SetMaximum(int) {}
void TTemplateProgress::SetPosition(int) {}

// ---- Tokenizer

bool ExtractBlock(std::string_view& text, std::string_view& name, std::string_view& body) {
  // From "A{x{y}z}B{}" this takes the name "A" and the body "x{y}z" and leaves "B{}" in text. The
  // results are views into the caller's characters, not copies.
  const size_t open = text.find('{');
  // Without a "{" the text is left as it is and both results are empty, so a caller that ignores
  // the return value sees an empty block.
  if (open == std::string_view::npos) {
    name = {};
    body = {};
    return false;
  }
  name = text.substr(0, open);
  const std::string_view rest = text.substr(open + 1);
  constexpr size_t npos = std::string_view::npos;
  // The scan steps from brace to brace. The next "{" and the next "}" are each
  // looked for again only once the scan has passed the one found before, so the
  // whole block is read once: a deeply nested block costs no more than a flat
  // one of the same length.
  size_t pos = 0;
  size_t nextOpen = rest.find('{');
  size_t nextClose = rest.find('}');
  // The brace that opened the block is already counted.
  int depth = 1;
  while (true) {
    if (nextOpen != npos && nextOpen < pos) nextOpen = rest.find('{', pos);
    if (nextClose != npos && nextClose < pos) nextClose = rest.find('}', pos);
    if (nextClose == npos) {
      // No "}" is left: the block ends unclosed where the scan stands.
      break;
    }
    // Whichever brace comes first decides. In "x{y}z}" the "{" at 1 raises the depth to 2, the "}"
    // at 3 lowers it to 1 and the one at 5 ends the block with pos at 6.
    if (nextOpen != npos && nextOpen < nextClose) {
      pos = nextOpen + 1;
      ++depth;
    } else {
      pos = nextClose + 1;
      if (--depth == 0) break;
    }
  }
  text = rest.substr(pos);
  // When the block is closed, pos is just past its "}", so the body is one character shorter. A
  // pos of 0 means no brace was met; the test keeps pos - 1 from wrapping around.
  body = rest.substr(0, pos == 0 ? 0 : pos - 1);
  return true;
}

bool ExtractItem(std::string_view& text, std::string_view& name, std::string_view& value) {
  // From "a>b;c" this takes the name "a" and the value "b" and leaves "c". Without a ";" nothing
  // is consumed and both results are empty.
  const size_t end = text.find(';');
  if (end == std::string_view::npos) {
    name = {};
    value = {};
    return false;
  }
  const std::string_view item = text.substr(0, end);
  text.remove_prefix(end + 1);
  // The first ">" splits the item, so a value may contain more of them: "a>b>c" gives the value
  // "b>c". An item without the mark is all value.
  const size_t mark = item.find('>');
  if (mark == std::string_view::npos) {
    name = {};
    value = item;
  } else {
    name = item.substr(0, mark);
    value = item.substr(mark + 1);
  }
  return true;
}

// ---- Writer

namespace {

void CheckMarkup(const std::string& text, const std::string& object, const std::string& what) {
  if (text.find_first_of("{};") == std::string::npos) return;
  throw ETemplateError(object + ": " + what + " \"" + text +
                       "\" holds \"{\", \"}\" or \";\", which a template cannot keep. "
                       "Change it and save the template again.");
}

// Builds the wording for error messages. Models are counted from 1 here, while the structure block
// counts them from 0.
std::string ModelObjectName(TExperiment& experiment, TTheoreticalModel* model, bool isSubModel) {
  if (isSubModel) return "Sub-model \"" + model->Name + "\" (" + model->GetType() + ")";
  return "Model " + std::to_string(experiment.ModelIndex(model) + 1) + " \"" + model->Name + "\" (" +
         model->GetType() + ")";
}

// Writes name{kind;left;right;value;fixed;group;}, for example tau{Fluorescence;0;10;2.5;0;-1;}
// for a free parameter in no group. ReadParameterText takes the fields by position, so both must
// change together. The last ";" is needed too, as an item without one is not read.
void AppendParameterText(std::string& out, TExperiment& experiment, TParameter* p, const char* kind) {
  p->AskForValue();
  out += p->Name;
  out += '{';
  out += kind;
  out += ';';
  out += FloatToStrWithPoint(p->LeftMargin);
  out += ';';
  out += FloatToStrWithPoint(p->RightMargin);
  out += ';';
  out += FloatToStrWithPoint(p->Value);
  out += ';';
  out += p->Fixed ? '1' : '0';
  out += ';';
  out += std::to_string(ParameterGroupIndex(experiment, p));
  out += ";}";
}

void AppendModelText(std::string& out, TExperiment& experiment, TTheoreticalModel* model, bool isSubModel) {
  // An empty slot still writes a block, so the slots after it keep their positions when read back.
  if (model == nullptr) {
    out += "{}";
    return;
  }
  const std::string object = ModelObjectName(experiment, model, isSubModel);
  // A top-level model is written under its number instead of its name, so its name needs no check.
  if (isSubModel) CheckMarkup(model->Name, object, "the name");
  out += model->GetType();
  out += '{';
  out += isSubModel ? model->Name : "Model " + std::to_string(experiment.ModelIndex(model) + 1);
  out += ";Submodels{";
  const int slots = model->GetSubModelsCount();
  // Sub-models nest to any depth, each written as a complete model text inside its parent's block.
  for (int i = 0; i < slots; ++i) AppendModelText(out, experiment, model->GetSubModel(i), true);
  out += "}Properties{";
  for (TProperty* property : model->Properties) {
    const std::string name = property->GetName();
    CheckMarkup(name, object, "the name of property \"" + name + "\",");
    std::string value = property->GetValue();
    // The exact type is tested, so a class derived from TDoubleProperty takes the other branch.
    // Numbers are rewritten with a point, independent of the local decimal separator;
    // ReadProperties turns them back under the same test.
    if (typeid(*property) == typeid(TDoubleProperty))
      value = FloatToStrWithPoint(StrToFloat(value));
    else
      CheckMarkup(value, object, "the value of property \"" + name + "\",");
    out += name;
    out += '>';
    out += value;
    out += ';';
  }
  out += "}Parameters{";
  if (model->FluorPart)
    for (int i = 0; i < model->GetFluorParametersCount(); ++i) {
      TParameter* p = model->GetFluorParameter(i);
      // A parameter that belongs to a sub-model is written in the sub-model's block; without this
      // test it would appear twice and put the reader out of step.
      if (p != nullptr && IsOwnParameter(model, p)) AppendParameterText(out, experiment, p, "Fluorescence");
    }
  if (model->AnisPart)
    for (int i = 0; i < model->GetAnisParametersCount(); ++i) {
      TParameter* p = model->GetAnisParameter(i);
      if (p != nullptr && IsOwnParameter(model, p)) AppendParameterText(out, experiment, p, "Anisotropy");
    }
  out += "}}";
}

}  // namespace

// Asks the direct sub-models and skips empty slots. It does not check that the model itself holds
// the parameter, so a foreign one also counts as own.
bool IsOwnParameter(TTheoreticalModel* model, TParameterBase* parameter) {
  const int slots = model->GetSubModelsCount();
  for (int i = 0; i < slots; ++i) {
    TTheoreticalModel* sub = model->GetSubModel(i);
    if (sub != nullptr && sub->ContainsParameter(parameter)) return false;
  }
  return true;
}

int ParameterGroupIndex(TExperiment& experiment, TParameterBase* parameter) {
  auto* p = dynamic_cast<TParameter*>(parameter);
  // A null or other kind of parameter and an unlinked one give -1 without a search, the value the
  // reader takes as no group.
  if (p == nullptr || !p->Linked) return -1;
  for (int g = 0; g < experiment.ParametersGroups.Count(); ++g)
    if (experiment.GetGroup(g)->ParameterIndex(p) >= 0) return g;
  return -1;
}

std::string ModelToText(TExperiment& experiment, TTheoreticalModel* model, bool isSubModel) {
  std::string out;
  AppendModelText(out, experiment, model, isSubModel);
  return out;
}

std::string WriteTemplate(TExperiment& experiment, TTemplateProgress* progress) {
  TTemplateProgress silent;
  // From here on progress can be reported without testing for null.
  TTemplateProgress& report = progress != nullptr ? *progress : silent;
  std::string out = "Groups{";
  for (int g = 0; g < experiment.ParametersGroups.Count(); ++g) {
    const std::string& name = experiment.GetGroup(g)->Name;
    report.Report(name);
    // Groups are counted from 1 in the message but from 0 in the parameter texts.
    CheckMarkup(name, "Parameter group " + std::to_string(g + 1), "the name");
    out += name;
    out += ';';
  }
  out += "}Models{";
  for (int m = 0; m < experiment.Models.Count(); ++m) {
    TTheoreticalModel* model = experiment.GetModel(m);
    report.Report(model->Name);
    AppendModelText(out, experiment, model, false);
  }
  out += "}Structure{";
  for (int d = 0; d < experiment.DataSetsCount(); ++d) {
    TTheoreticalModel* model = experiment.GetDataSet(d)->Model;
    // The index refers to the order of the models block just written. Two data sets on the first
    // model and a third without one give "0;0;-1;".
    out += std::to_string(model != nullptr ? experiment.ModelIndex(model) : -1);
    out += ';';
  }
  out += '}';
  return out;
}

// ---- Reader

namespace {

[[noreturn]] void IndexOutOfBounds(int index) {
  throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

std::string Text(std::string_view view) { return std::string(view); }

}  // namespace

TTemplateReader::TTemplateReader(TExperiment& experiment, TTemplateProgress* progress)
    : experiment_(experiment), progress_(progress != nullptr ? progress : &silent_) {}

bool TTemplateReader::ApplyTemplate(std::string_view text) {
  std::string message;
  try {
    Apply(text);
    return true;
  } catch (const std::exception& e) {
    // Copied, because the exception object is gone once the handler ends, and the message is shown
    // after the clean-up.
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  // The failure may have come halfway: these lists still point into the caller's text, and some
  // groups and models may exist already. Both are dropped, so a failed template leaves the
  // experiment without models rather than with half of them.
  ModelTypes.clear();
  ModelBodies.clear();
  Structure.clear();
  CreatedFrom.clear();
  try {
    ClearModelsAndGroups();
  } catch (...) {
    // The error of the template is the one to show.
  }
  Host().MessageBox(message, Host().ApplicationTitle(), mkError, false);
  return false;
}

void TTemplateReader::Apply(std::string_view text) {
  ModelTypes.clear();
  ModelBodies.clear();
  Structure.clear();
  CreatedFrom.clear();
  progress_->Report("Preparing...");
  // The old models and groups go before the text is examined, so a template that turns out
  // unreadable does not bring them back.
  ClearModelsAndGroups();
  std::string_view name, block;
  // The return value and the block's name are ignored: a missing block comes back empty and its
  // reader then does nothing.
  ExtractBlock(text, name, block);
  ReadGroups(block);
  ExtractBlock(text, name, block);
  ReadModelTexts(block);
  ExtractBlock(text, name, block);
  ReadStructure(block);
  CreateModels();
  LoadModelsSettings();
  // Has to follow the settings: parameters name their groups by index, and dropping a group
  // earlier would shift the indices after it.
  RemoveEmptyGroups();
  // The lists point into the text, which the caller keeps only for the call.
  ModelTypes.clear();
  ModelBodies.clear();
  Structure.clear();
  CreatedFrom.clear();
}

void TTemplateReader::ClearModelsAndGroups() {
  for (int d = 0; d < experiment_.DataSetsCount(); ++d) {
    TTheoreticalModel* model = experiment_.GetDataSet(d)->Model;
    if (model != nullptr) experiment_.DeleteModel(model);
  }
  // Models that serve no data set go too: the experiment keeps no model.
  while (experiment_.Models.Count() > 0) {
    TTheoreticalModel* model = experiment_.GetModel(0);
    experiment_.DeleteModel(model);
  }
  // From the last group: none of the others moves, so clearing is linear.
  while (experiment_.ParametersGroups.Count() > 0) {
    TParametersGroup* group = experiment_.GetGroup(experiment_.ParametersGroups.Count() - 1);
    // Taken out of the experiment first, then freed here.
    experiment_.RemoveGroup(group);
    delete group;
  }
}

// A piece that does not end as the markup says (an item without ";", a block
// without "{") ends its list: nothing after it can be read.
void TTemplateReader::ReadGroups(std::string_view block) {
  // Progress is measured in characters consumed: the block shrinks with each item, and the
  // difference from its first length is the position.
  const int length = static_cast<int>(block.size());
  progress_->SetMaximum(length);
  std::string_view name, value;
  while (!block.empty() && ExtractItem(block, name, value)) {
    auto* group = new TParametersGroup;
    group->Name = Text(value);
    experiment_.AddGroup(group);
    progress_->SetPosition(length - static_cast<int>(block.size()));
  }
}

void TTemplateReader::ReadModelTexts(std::string_view block) {
  std::string_view name, body;
  while (!block.empty() && ExtractBlock(block, name, body)) {
    // The two lists run in parallel; an index from the structure block selects a type and its
    // body.
    ModelTypes.push_back(name);
    ModelBodies.push_back(body);
  }
}

void TTemplateReader::ReadStructure(std::string_view block) {
  std::string_view name, value;
  while (!block.empty() && ExtractItem(block, name, value)) Structure.push_back(value);
}

void TTemplateReader::CreateModels() {
  const int count = experiment_.DataSetsCount();
  progress_->SetMaximum(count);
  size_t entry = 0;
  for (int d = 0; d < count; ++d) {
    // Without structure entries no model is created. The test also guards the element access and
    // the remainder below against an empty list.
    if (!Structure.empty()) {
      // A negative entry leaves the data set without a model and adds nothing to CreatedFrom.
      const int b = StrToInt(Text(Structure[entry]));
      if (b >= 0) {
        if (b >= static_cast<int>(ModelTypes.size())) IndexOutOfBounds(b);
        // Each data set gets a model of its own, even where several entries name the same model
        // text.
        TTheoreticalModel* model = experiment_.AddModel("", Text(ModelTypes[b]));
        CreatedFrom.push_back(b);
        model->AddDataSet(experiment_.GetDataSet(d));
        model->SetFluorParametersEnabled(true);
        model->SetAnisParametersEnabled(true);
        model->SetAnisotropyAnalysis(experiment_.AnalysisType == 2);
      }
      // Starts over when there are more data sets than entries: "0;1;" over five data sets gives
      // 0, 1, 0, 1, 0. Surplus entries are not used.
      entry = (entry + 1) % Structure.size();
    }
    progress_->SetPosition(d + 1);
  }
}

void TTemplateReader::LoadModelsSettings() {
  const int count = experiment_.Models.Count();
  progress_->SetMaximum(count);
  for (int k = 0; k < count; ++k) {
    if (ModelBodies.empty()) break;
    TTheoreticalModel* model = experiment_.GetModel(k);
    // Each created model takes the model text its structure entry named.
    const size_t text = k < static_cast<int>(CreatedFrom.size())
                            ? static_cast<size_t>(CreatedFrom[k])
                            : static_cast<size_t>(k) % ModelBodies.size();
    // A copy of the view, so consuming it leaves the stored body whole for other models created
    // from the same text.
    std::string_view body = ModelBodies[text];
    std::string_view name, value;
    ExtractItem(body, name, value);
    // The name from the text serves just the error below; the loop after it replaces it.
    model->Name = Text(value);
    if (model->DataSetsCount() == 0)
      throw std::runtime_error("The model \"" + model->Name + "\" has no data set");
    const std::string setName = "_" + model->DataSet(0)->Name;
    for (int n = 0;; ++n) {
      const std::string candidate = "M" + (n > 0 ? std::to_string(n) : std::string()) + setName;
      bool taken = false;
      // Only the models before this one are compared, as the later ones are still to be named. Two
      // data sets named "A" give "M_A" and "M1_A". At most k names can be taken, so the loop ends.
      for (int j = 0; j < k && !taken; ++j) taken = experiment_.GetModel(j)->Name == candidate;
      if (!taken) {
        model->Name = candidate;
        break;
      }
    }
    progress_->Report(model->Name);
    std::string_view subModels, properties, parameters;
    ExtractBlock(body, name, subModels);
    ExtractBlock(body, name, properties);
    ExtractBlock(body, name, parameters);
    // Sub-models come first because IsOwnParameter looks at them to decide which parameters this
    // block holds.
    ReadSubModels(model, subModels);
    ReadProperties(model, properties);
    ReadParameters(model, parameters);
    progress_->SetPosition(k + 1);
  }
}

void TTemplateReader::ReadSubModels(TTheoreticalModel* model, std::string_view block) {
  std::string_view type, body;
  // Slots past the model's own count are ignored.
  for (int i = 0; !block.empty() && ExtractBlock(block, type, body); ++i) {
    if (i >= model->GetSubModelsCount()) continue;
    // An empty slot was written as "{}", so the type can be an empty text here.
    model->SetSubModel(Text(type), i);
    TTheoreticalModel* sub = model->GetSubModel(i);
    // The whole block has already been taken from the text, so skipping it keeps the next slot in
    // place.
    if (sub == nullptr) continue;
    std::string_view name, value;
    ExtractItem(body, name, value);
    sub->Name = Text(value);
    std::string_view subModels, properties, parameters;
    ExtractBlock(body, name, subModels);
    ExtractBlock(body, name, properties);
    ExtractBlock(body, name, parameters);
    ReadSubModels(sub, subModels);
    ReadProperties(sub, properties);
    ReadParameters(sub, parameters);
  }
}

void TTemplateReader::ReadProperties(TTheoreticalModel* model, std::string_view block) {
  std::string_view name, value;
  // Items are matched to properties by position and their names are not compared. When the items
  // run out, the remaining properties keep their values.
  for (int i = 0; i < model->Properties.Count() && !block.empty(); ++i) {
    if (!ExtractItem(block, name, value)) break;
    TProperty* property = model->Properties[i];
    std::string text = Text(value);
    if (typeid(*property) == typeid(TDoubleProperty)) text = PointToDecimalSeparator(text);
    // A refused value is reported as a typed one would be; the property keeps
    // its value and reading goes on.
    try {
      property->SetValue(text);
    } catch (const std::exception& e) {
      Host().MessageBox(e.what(), Host().ApplicationTitle(), mkError, false);
    }
  }
}

// The block is passed by reference and moves past one parameter per call, so the next call finds
// the next parameter.
void TTemplateReader::ReadParameterText(TParameter* parameter, std::string_view& block, bool useGroup) {
  std::string_view name, body, value;
  ExtractBlock(block, name, body);
  ExtractItem(body, name, value);  // the kind, taken by position
  ExtractItem(body, name, value);
  parameter->SetLeftMargin(StrWithPointToFloat(Text(value)));
  ExtractItem(body, name, value);
  parameter->SetRightMargin(StrWithPointToFloat(Text(value)));
  ExtractItem(body, name, value);
  parameter->SetValue(StrWithPointToFloat(Text(value)));
  ExtractItem(body, name, value);
  // Just the value 1 fixes the parameter; any other integer leaves it free.
  parameter->SetFixed(StrToInt(Text(value)) == 1);
  ExtractItem(body, name, value);
  const int group = StrToInt(Text(value));
  // The group number is parsed even when it is not used, so a malformed one fails in either case.
  // A value of -1 joins no group.
  if (group >= 0 && useGroup) {
    if (group >= experiment_.ParametersGroups.Count()) IndexOutOfBounds(group);
    experiment_.GetGroup(group)->AddParameter(parameter);
  }
}

// Must visit the parameters exactly as AppendModelText wrote them. A null slot or a sub-model's
// parameter takes nothing from the block, just as nothing was written for it.
void TTemplateReader::ReadParameters(TTheoreticalModel* model, std::string_view block) {
  if (model->FluorPart)
    for (int i = 0; i < model->GetFluorParametersCount(); ++i) {
      TParameter* p = model->GetFluorParameter(i);
      if (p != nullptr && IsOwnParameter(model, p)) ReadParameterText(p, block, true);
    }
  if (model->AnisPart)
    for (int i = 0; i < model->GetAnisParametersCount(); ++i) {
      TParameter* p = model->GetAnisParameter(i);
      if (p != nullptr && IsOwnParameter(model, p))
        ReadParameterText(p, block, experiment_.AnalysisType == 2);
    }
}

void TTemplateReader::RemoveEmptyGroups() { experiment_.DeleteEmptyGroups(); }

}  // namespace nv
