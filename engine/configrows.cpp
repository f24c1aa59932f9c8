/*
 * Keeps the ordered rows that pair a data set with its model, each row owning its description
 * node. The methods share rows_, and those given a row number test it before indexing. Rows with
 * the same model name stand for one model, so type changes and new names both work by searching
 * the names.
 */
#include "engine/configrows.h"

#include <utility>

namespace nv {

// The row keeps ownership: SetNode or Remove on that row frees the node and leaves this pointer
// dangling.
TDBInfoNode* TConfigurationRows::Node(int row) const {
  return Contains(row) ? rows_[static_cast<std::size_t>(row)].Node.get() : nullptr;
}

void TConfigurationRows::Add(const std::string& dataSetName, const std::string& modelName,
                             const std::string& modelType, std::unique_ptr<TDBInfoNode> node) {
  // An empty name and "None" are stored alike: model "" with type "X" becomes "None" with an empty
  // type.
  const bool none = modelName.empty() || modelName == kNoModel;
  rows_.push_back({dataSetName, none ? std::string(kNoModel) : modelName, none ? std::string() : modelType,
                   std::move(node)});
}

void TConfigurationRows::SetNode(int row, std::unique_ptr<TDBInfoNode> node) {
  if (Contains(row)) rows_[static_cast<std::size_t>(row)].Node = std::move(node);
}

void TConfigurationRows::Remove(int row) {
  if (Contains(row)) rows_.erase(rows_.begin() + row);
}

void TConfigurationRows::RenameDataSet(int row, const std::string& name) {
  if (!Contains(row)) return;
  TConfigRow& r = rows_[static_cast<std::size_t>(row)];
  r.DataSetName = name;
  if (r.Node) r.Node->SetValue("Name", name);
}

void TConfigurationRows::SetTexts(int row, const std::string& dataSetName, const std::string& modelName,
                                  const std::string& modelType) {
  if (!Contains(row)) return;
  rows_[static_cast<std::size_t>(row)].DataSetName = dataSetName;
  SetModel(row, modelName, modelType);
}

void TConfigurationRows::SetModel(int row, const std::string& name, const std::string& type) {
  if (!Contains(row)) return;
  TConfigRow& r = rows_[static_cast<std::size_t>(row)];
  r.ModelName = name;
  r.ModelType = name == kNoModel ? std::string() : type;
}

void TConfigurationRows::SetModelType(int row, const std::string& type) {
  if (!Contains(row)) return;
  const std::string name = rows_[static_cast<std::size_t>(row)].ModelName;
  // With model names M_a, M_b, M_a, a type given to row 0 reaches rows 0 and 2.
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (static_cast<int>(i) == row || rows_[i].ModelName == name) rows_[i].ModelType = type;
}

int TConfigurationRows::FindModelRow(const std::string& name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].ModelName == name) return static_cast<int>(i);
  return -1;
}

std::string TConfigurationRows::NewModelName(const std::string& base) const {
  std::string candidate = "M_" + base;
  // With M_x and M1_x taken, n reaches 2 and M2_x is returned. The search ends because a finite
  // list cannot use every number.
  for (int n = 1; FindModelRow(candidate) >= 0; ++n) candidate = "M" + std::to_string(n) + "_" + base;
  return candidate;
}

std::string TConfigurationRows::SampleModelType(int row) const {
  const TDBInfoNode* node = Node(row);
  // The tests run left to right, so SubNode(0) is asked for its children only once it is known to
  // exist.
  if (node == nullptr || node->Values("Type") != "1" || node->GetSubNodesCount() == 0 ||
      node->SubNode(0)->GetSubNodesCount() == 0)
    return std::string();
  const std::string type = node->SubNode(0)->SubNode(0)->Values("Type");
  return type == kNoModel ? std::string() : type;
}

}  // namespace nv
