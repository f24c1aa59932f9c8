/*
 * Turns a template text into plain trees and grid rows. ParseTemplate cuts three blocks in a fixed
 * order: groups, models, structure. The order matters, because a parameter looks up its group node
 * while the models are read, and a structure entry points to a model already parsed. The methods
 * share the result they fill and the current grid row, which moves on across all models. Faults
 * are thrown as exceptions and caught in ParseTemplate, which keeps what was built so far.
 */
#include "quillon/templateparser/templateparser.h"

#include "engine/templatetext.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Bounds the recursion of ParseModels and AddSubModelNodes, so a deeply nested text cannot exhaust
// the stack. Their messages spell the number out and have to change with it.
constexpr int kMaxDepth = 64;

// Copies the view, so the result holds no reference to the parsed text.
std::string Text(std::string_view view) { return std::string(view); }

// An index of the text: a whole decimal number.
int IndexOf(std::string_view text, const char* what) {
  int value = 0;
  if (!TryStrToInt(Text(text), value))
    throw ETemplateParseError("'" + Text(text) + "' is not a valid " + what + " index");
  return value;
}

// A named model gives " (inner: OneExp)". An unnamed one borrows the owner label: "Model 3
// (Anisotropy shell)" loses its opening parenthesis, gets a colon before the space and becomes "
// (Model 3: Anisotropy shell)". The closing parenthesis is the label's own.
std::string MemberSuffix(const TModel& model, const std::string& owner) {
  if (!model.Name.empty()) return " (" + model.Name + ": " + model.Type + ")";
  std::string label = owner;
  const size_t open = label.find('(');
  if (open != std::string::npos) {
    label.erase(open, 1);
    if (open > 0 && label[open - 1] == ' ') label.insert(open - 1, ":");
  }
  return " (" + label;
}

}  // namespace

bool ReadBlock(std::string_view& source, std::string_view& name, std::string_view& body) {
  return ExtractBlock(source, name, body);
}

bool ReadItem(std::string_view& source, std::string_view& key, std::string_view& value) {
  return ExtractItem(source, key, value);
}

std::string ModelTypeCaption(const std::string& type) { return type == "(None)" ? "None" : type; }

TTemplateParser::TTemplateParser(TParsedTemplate& result) : result_(result) {}

void TTemplateParser::AddGroupNodes(std::string_view body) {
  std::string_view key, value;
  while (!body.empty() && ReadItem(body, key, value)) {
    TTemplateNode node;
    node.Text = Text(value);
    node.Image = tiGroup;
    // The index is taken before the push, so it equals the node's position, which GetGroupNode
    // uses for its lookup.
    node.Data = static_cast<int>(result_.Groups.size());
    result_.Groups.push_back(std::move(node));
  }
}

void TTemplateParser::ParseModels(std::string_view body, TModel& parent, const std::string& owner,
                                  int depth) {
  // The check comes before the body is read: a model on the 65th level throws even when its own
  // sub-models block is empty.
  if (depth > kMaxDepth) throw ETemplateParseError("Sub-models are nested deeper than 64 levels");
  while (!body.empty()) {
    std::string_view type, inner;
    if (!ReadBlock(body, type, inner)) break;
    // The model joins its parent before it is filled, so a fault further on leaves it in the
    // result. It lives on the heap, which keeps its address valid for the tree nodes when the
    // vector grows or the result is moved.
    parent.SubModels.push_back(std::make_unique<TModel>());
    TModel& model = *parent.SubModels.back();
    model.Type = Text(type);
    std::string_view key, value;
    ReadItem(inner, key, value);
    model.Name = Text(value);
    // Only a top-level model makes a label; the levels below pass it on unchanged for their
    // unnamed models.
    const std::string label = &parent == &result_.Root ? model.Name + " (" + model.Type + ")" : owner;
    std::string_view name, part;
    ReadBlock(inner, name, part);
    // Sub-models are read before the model's own parameters, so their rows come first in the grid.
    ParseModels(part, model, label, depth + 1);
    ReadBlock(inner, name, part);
    ParseProperties(part, model);
    ReadBlock(inner, name, part);
    ParseParameters(part, model, label);
  }
}

void TTemplateParser::ParseProperties(std::string_view body, TModel& model) {
  std::vector<std::string> lines;
  std::string_view key, value;
  while (!body.empty() && ReadItem(body, key, value)) lines.push_back(Text(key) + "=" + Text(value));
  model.Properties = std::move(lines);
}

void TTemplateParser::ParseParameters(std::string_view body, TModel& model, const std::string& owner) {
  // An empty block still leaves a list, which tells "read, none found" from "not read".
  model.Parameters.emplace();
  std::vector<std::string>& lines = *model.Parameters;
  auto& rows = result_.Rows;
  while (!body.empty()) {
    std::string_view name, fields;
    if (!ReadBlock(body, name, fields)) break;
    // At this point the row count equals current_row_: row r is the empty one to fill, and the row
    // added next becomes the new spare.
    const int r = current_row_;
    rows.emplace_back();  // the grid gets one more row
    std::string_view key, a, lo, hi, v, f, g;
    ReadItem(fields, key, a);
    ReadItem(fields, key, lo);
    ReadItem(fields, key, hi);
    ReadItem(fields, key, v);
    ReadItem(fields, key, f);
    ReadItem(fields, key, g);
    // Taken after the row was added, since growing the vector may move the rows.
    TParameterRow& row = rows[r - 1];
    const std::string value = FormatNumberText(Text(v), 3);
    row.Cells[pcMinimum] = FormatNumberText(Text(lo), 3);
    row.Cells[pcMaximum] = FormatNumberText(Text(hi), 3);
    row.Cells[pcValue] = value;
    lines.push_back(Text(a) + "#" + Text(name) + "=" + value);
    row.Cells[pcFixed] = f == "0" ? "False" : "True";
    // The search has to come before this row gets its own index below, or it would find itself.
    const int existing = FindGroupRow(Text(g));
    const int group = IndexOf(g, "group");
    const bool fluorescence = a == "Fluorescence";
    row.Cells[pcGroupIndex] = g == "-1" ? kUngroupedKey : Text(g);
    // try_emplace keeps the first row of an index, so later members of a group still find that
    // one.
    group_rows_.try_emplace(row.Cells[pcGroupIndex], r);
    row.Image = group == -1 ? (fluorescence ? tiFluorescence : tiAnisotropy) : tiGroup;
    row.Cells[pcName] = Text(name);
    if (group < 0) {
      row.Cells[pcOwner] = model.Name.empty() ? owner : model.Name + " (" + model.Type + ")";
    } else {
      row.Cells[pcOwner].clear();
      TTemplateNode* node = GetGroupNode(group);
      if (node == nullptr)
        throw ETemplateParseError("The parameter \"" + Text(name) + "\" names group " + Text(g) +
                                  ", which the template does not have");
      TTemplateNode member;
      member.Text = Text(name) + MemberSuffix(model, owner);
      member.Data = group;
      member.Image = fluorescence ? tiFluorescence : tiAnisotropy;
      node->Children.push_back(std::move(member));
      // A grouped row shows the group's name with the values of its first member; later members
      // appear only in the group tree.
      row.Cells[pcName] = node->Text;
      if (existing != -1) {
        // The group has its row: this one is cleared and dropped, and filled again
        // by the next parameter.
        rows.pop_back();
        rows[r - 1] = TParameterRow();
        --current_row_;
      }
    }
    ++current_row_;
  }
}

void TTemplateParser::BuildStructureTree(std::string_view body) {
  int n = 1;
  std::string_view key, value;
  while (!body.empty() && ReadItem(body, key, value)) {
    TTemplateNode node;
    node.Text = "DataSet" + std::to_string(n);
    node.Image = tiDataSet;
    // The data set node is added before its entry is checked, so a bad entry still leaves its
    // node.
    result_.Structure.push_back(std::move(node));
    ++n;
    if (value == "-1") continue;
    const int i = IndexOf(value, "structure");
    const auto& models = result_.Root.SubModels;
    if (i < 0 || i >= static_cast<int>(models.size()))
      throw ETemplateParseError("Structure entry " + Text(value) + " names no model of the template");
    const TModel& model = *models[i];
    TTemplateNode child;
    child.Text = model.Name + " (" + ModelTypeCaption(model.Type) + ")";
    child.Image = tiModel;
    child.Model = &model;
    TTemplateNode& parent = result_.Structure.back();
    parent.Children.push_back(std::move(child));
    // Runs once the child is in place, because it adds to the node inside the vector and reads the
    // node's text.
    AddSubModelNodes(model, parent.Children.back());
  }
}

void TTemplateParser::AddSubModelNodes(const TModel& model, TTemplateNode& node, int depth) {
  if (depth > kMaxDepth) throw ETemplateParseError("Sub-models are nested deeper than 64 levels");
  auto add = [&](const TModel& sub, const std::string& prefix) {
    TTemplateNode child;
    child.Text = prefix + sub.Name + " (" + ModelTypeCaption(sub.Type) + ")";
    child.Image = tiModel;
    child.Model = &sub;
    node.Children.push_back(std::move(child));
    AddSubModelNodes(sub, node.Children.back(), depth + 1);
  };
  // The caption decides here, so it must be set before the call. A shell shows its first two
  // sub-models, named by position.
  if (node.Text.find("Anisotropy shell") != std::string::npos) {
    if (model.SubModels.size() < 2)
      throw ETemplateParseError("The anisotropy shell \"" + model.Name + "\" has fewer than two sub-models");
    add(*model.SubModels[0], "Fluorescence model: ");
    add(*model.SubModels[1], "Anisotropy model: ");
    return;
  }
  for (const auto& sub : model.SubModels) add(*sub, "Model: ");
}

int TTemplateParser::FindGroupRow(const std::string& text) const {
  if (!text.empty()) {
    const auto it = group_rows_.find(text);
    return it == group_rows_.end() ? -1 : it->second;
  }
  // Rows not filled yet (the empty row kept ahead, a row left by a damaged
  // parameter) hold no index: only the empty text finds them.
  for (size_t r = 0; r < result_.Rows.size(); ++r)
    if (result_.Rows[r].Cells[pcGroupIndex].empty()) return static_cast<int>(r) + 1;
  return -1;
}

// The pointer goes into the Groups vector and holds only until a group is added.
TTemplateNode* TTemplateParser::GetGroupNode(int index) {
  return index >= 0 && index < static_cast<int>(result_.Groups.size()) ? &result_.Groups[index] : nullptr;
}

TParsedTemplate ParseTemplate(std::string_view text) {
  TParsedTemplate result;
  // Without this row, dropping the row of a repeated group would leave no element to clear.
  result.Rows.emplace_back();  // the grid starts with one empty row
  TTemplateParser parser(result);
  try {
    std::string_view name, body;
    ReadBlock(text, name, body);
    parser.AddGroupNodes(body);
    ReadBlock(text, name, body);
    parser.ParseModels(body, result.Root, std::string());
    ReadBlock(text, name, body);
    parser.BuildStructureTree(body);
  } catch (const std::exception& e) {
    result.Error = e.what();
  }
  return result;
}

}  // namespace nv
