#pragma once
// The template text of an experiment: its parameter groups, its models with
// their sub-models, property values and parameter settings, and which model
// each data set uses, in one line of markup ("{" opens a block, "}" closes it,
// ";" ends an item, ">" separates a property's name from its value). The main
// program writes it from an experiment and applies it to another one; the
// templates program reads it with the same tokenizer.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

class TExperiment;
class TParameter;
class TParameterBase;
class TTheoreticalModel;

// A template that cannot be written: a name or value holds a markup character,
// which the text has no way to keep.
class ETemplateError : public std::runtime_error {
 public:
  explicit ETemplateError(const std::string& message) : std::runtime_error(message) {}
};

// What a dialog shows while a template is written or applied. The default does
// nothing.
class TTemplateProgress {
 public:
  virtual ~TTemplateProgress();
  // A stage ("Preparing...") or the group or model being worked on.
  virtual void Report(const std::string& text);
  // The range of the current stage and the position reached in it.
  virtual void SetMaximum(int maximum);
  virtual void SetPosition(int position);
};

// ---- Tokenizer. The text is a view that loses what is cut from its front;
// name, body and value are views into the same characters (nothing is copied).

// Cuts one block "name{body}" from the front of the text; blocks nest. Without a
// "{" name and body are empty, the text stays as it is and the result is false.
// An unclosed block takes what the scan passed, less its last character.
bool ExtractBlock(std::string_view& text, std::string_view& name, std::string_view& body);
// Cuts one item "...;" from the front of the text: the name is the part before
// the item's first ">" (empty without one), the value the part after it (the
// whole item without one). Without a ";" both are empty, the text stays and the
// result is false.
bool ExtractItem(std::string_view& text, std::string_view& name, std::string_view& value);

// ---- Writer.

// The whole text of the experiment. Throws ETemplateError, before anything is
// returned, when a group name, a sub-model name or a property's name or value
// holds "{", "}" or ";"; the message names the object and the property.
// A double property's value text that is no number raises EConvertError.
std::string WriteTemplate(TExperiment& experiment, TTemplateProgress* progress = nullptr);
// The text of one model ("{}" for none); a top-level model is labelled by its
// position in the experiment's model list, a sub-model by its own name.
std::string ModelToText(TExperiment& experiment, TTheoreticalModel* model, bool isSubModel);
// True when no sub-model of the model holds the parameter.
bool IsOwnParameter(TTheoreticalModel* model, TParameterBase* parameter);
// The index of the first group holding a linked parameter; -1 for an unlinked
// parameter or one found in no group.
int ParameterGroupIndex(TExperiment& experiment, TParameterBase* parameter);

// ---- Reader.

// Applies a template text to an experiment: its models and groups are replaced
// by those of the text; data sets, criterion and fit-quality criteria stay.
// The pieces are public so that they can be driven one by one.
class TTemplateReader {
 public:
  explicit TTemplateReader(TExperiment& experiment, TTemplateProgress* progress = nullptr);

  // The whole application. Any failure leaves the experiment with its data sets,
  // no models and no groups, shows the error through the host's error box and
  // gives false.
  bool ApplyTemplate(std::string_view text);
  // The same without the handler: the failure is thrown.
  void Apply(std::string_view text);

  void ClearModelsAndGroups();
  void ReadGroups(std::string_view block);
  void ReadModelTexts(std::string_view block);
  void ReadStructure(std::string_view block);
  void CreateModels();
  void LoadModelsSettings();
  void ReadSubModels(TTheoreticalModel* model, std::string_view block);
  void ReadProperties(TTheoreticalModel* model, std::string_view block);
  void ReadParameters(TTheoreticalModel* model, std::string_view block);
  void RemoveEmptyGroups();

  // Working state: the models block's type names and bodies, the structure
  // entries, and for each created model the model text it takes.
  std::vector<std::string_view> ModelTypes;
  std::vector<std::string_view> ModelBodies;
  std::vector<std::string_view> Structure;
  std::vector<int> CreatedFrom;

 private:
  void ReadParameterText(TParameter* parameter, std::string_view& block, bool useGroup);

  TExperiment& experiment_;
  TTemplateProgress* progress_;
  TTemplateProgress silent_;
};

}  // namespace nv
