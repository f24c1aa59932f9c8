#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/dbinfonode.h"

namespace nv {

// One row of an experiment's configuration: a data set, described by its node
// (what TFluorDataSet::LoadFromDataBase reads), and the model that fits it, by
// name and type.
struct TConfigRow {
  std::string DataSetName;
  // kNoModel for a data set without a model; its type is then empty.
  std::string ModelName;
  std::string ModelType;
  // Null only while a simulated data set's description is being made.
  std::unique_ptr<TDBInfoNode> Node;
};

// The rows of the configuration dialog, in analysis order: the dialog's grid
// shows them and edits them through these operations. Rows are numbered from 0.
// Operations on a row outside the list do nothing (lookups give null or empty).
class TConfigurationRows {
 public:
  static constexpr const char* kNoModel = "None";

  int Count() const { return static_cast<int>(rows_.size()); }
  bool Contains(int row) const { return row >= 0 && row < Count(); }
  // The row; row must be one of the list.
  const TConfigRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  TDBInfoNode* Node(int row) const;

  // Appends a row owning node; an empty model name or kNoModel means no model
  // (and no type).
  void Add(const std::string& dataSetName, const std::string& modelName, const std::string& modelType,
           std::unique_ptr<TDBInfoNode> node);
  void SetNode(int row, std::unique_ptr<TDBInfoNode> node);
  // Removes the row and frees its node.
  void Remove(int row);
  void Clear() { rows_.clear(); }

  // Renames the row's data set, in its description too.
  void RenameDataSet(int row, const std::string& name);
  // Takes the row's texts as typed, with no rule applied (the data set's
  // description keeps its name); kNoModel still leaves no type.
  void SetTexts(int row, const std::string& dataSetName, const std::string& modelName,
                const std::string& modelType);
  // Gives the row the model; kNoModel leaves it without one and without a type.
  void SetModel(int row, const std::string& name, const std::string& type);
  // Gives the type to the row and to every row of the same model name: one
  // model has one type.
  void SetModelType(int row, const std::string& type);

  // The first row whose model name is exactly name; -1 when none.
  int FindModelRow(const std::string& name) const;
  // "M_" + base, else "M1_" + base, "M2_" + base ... that no row uses yet.
  std::string NewModelName(const std::string& base) const;
  // The model type a simulated data set is made with; empty for none.
  std::string SampleModelType(int row) const;

 private:
  std::vector<TConfigRow> rows_;
};

}  // namespace nv
