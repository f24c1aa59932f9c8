#pragma once
// The templates program's reading of a template text: the models with their
// properties, parameters and sub-models, the rows of the parameters grid, the
// group nodes with their members and the structure tree, as plain data that the
// views show. Blocks and items are read by position with the suite's tokenizer;
// no block name is checked.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nv {

// One parsed model. A model written "{}" has an empty type and name.
struct TModel {
  std::string Name;
  std::string Type;
  // "key=value" a property; absent until the properties block was read.
  std::optional<std::vector<std::string>> Properties;
  // "<analysis type>#<name>=<value>" a parameter; absent until read.
  std::optional<std::vector<std::string>> Parameters;
  std::vector<std::unique_ptr<TModel>> SubModels;
};

// Images of the views.
enum TTemplateImage : int {
  tiNone = -1,
  tiGroup = 0,
  tiModel = 3,
  tiFluorescence = 4,
  tiAnisotropy = 5,
  tiDataSet = 6,
};

// A node of one of the two trees: a group (data its index) with its members, or
// a data set with its model and sub-models (model set).
struct TTemplateNode {
  std::string Text;
  int Image = tiNone;
  int Data = -1;
  const TModel* Model = nullptr;
  std::vector<TTemplateNode> Children;
};

// Columns of a parameters grid row.
enum TParameterColumn : int { pcName, pcValue, pcMinimum, pcMaximum, pcFixed, pcOwner, pcGroupIndex };

struct TParameterRow {
  std::array<std::string, 7> Cells;
  int Image = tiNone;  // before the name
};

// The parameters grid's key for an ungrouped parameter (sorts after the groups).
inline constexpr const char* kUngroupedKey = "999999";

struct TParsedTemplate {
  // Top-level models in the order of the models block.
  TModel Root;
  // The group nodes (level 0) with their member nodes.
  std::vector<TTemplateNode> Groups;
  // The "DataSet<n>" nodes with their model nodes.
  std::vector<TTemplateNode> Structure;
  // Rows 1.. of the parameters grid in the order they were filled (before the
  // view sorts them); the last is the empty row the fill keeps ahead of itself,
  // dropped by the view when there are others.
  std::vector<TParameterRow> Rows;
  // The fault that stopped the parse; empty when the whole text was read.
  std::string Error;
};

// The two readers: the suite's tokenizer, cutting from the front of the source.
bool ReadBlock(std::string_view& source, std::string_view& name, std::string_view& body);
bool ReadItem(std::string_view& source, std::string_view& key, std::string_view& value);

// "None" for "(None)", any other type unchanged.
std::string ModelTypeCaption(const std::string& type);

// Parses a whole template text. A damaged text (an index that is no integer or
// is out of range, a group index with no group node, an "Anisotropy shell" with
// fewer than two sub-models, sub-models nested deeper than 64) stops the parse
// there: the result keeps what was built and Error names the fault.
TParsedTemplate ParseTemplate(std::string_view text);

// The pieces, for a parse driven step by step.
class TTemplateParser {
 public:
  explicit TTemplateParser(TParsedTemplate& result);
  void AddGroupNodes(std::string_view body);
  void ParseModels(std::string_view body, TModel& parent, const std::string& owner, int depth = 0);
  void ParseProperties(std::string_view body, TModel& model);
  void ParseParameters(std::string_view body, TModel& model, const std::string& owner);
  void BuildStructureTree(std::string_view body);
  void AddSubModelNodes(const TModel& model, TTemplateNode& node, int depth = 0);
  // The first row (1-based) whose group index cell equals the text; -1 when none.
  // Constant time for a group index: the rows are indexed as they are filled.
  int FindGroupRow(const std::string& text) const;
  // The group node of an index; null when there is none.
  TTemplateNode* GetGroupNode(int index);

 private:
  TParsedTemplate& result_;
  int current_row_ = 1;
  // The first row of each group index cell text filled so far.
  std::unordered_map<std::string, int> group_rows_;
};

// The fault of a damaged template.
class ETemplateParseError : public std::exception {
 public:
  explicit ETemplateParseError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace nv
