#include "engine/storedanalysis.h"

#include <stdexcept>

#include "framework/dbinfonode.h"
#include "framework/objectsloader.h"
#include "framework/storednodes.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

constexpr int kSubNodes = 5;

}  // namespace

std::string TStoredAnalysis::Setting(const std::string& name) const {
  for (const TStoredProperty& p : experiment.properties)
    if (loader_detail::SameText(p.name, name)) return p.value;
  return std::string();
}

TStoredAnalysis StoredAnalysisFromNode(const TDBInfoNode& node) {
  if (node.GetSubNodesCount() != kSubNodes)
    throw std::runtime_error("The stored experiment must have " + IntToStr(kSubNodes) + " sub-nodes, not " +
                             IntToStr(node.GetSubNodesCount()));
  TStoredAnalysis a;
  a.measurementsAlias = node.Values("HlyAlias");
  a.name = node.Values("Name");
  a.experiment.type = node.Values("Class");
  a.experiment.properties = StoredProperties(node.Fields, {"Class", "HlyAlias", "Name"});
  const TDBInfoNode& objects = *node.SubNode(0);
  for (int i = 0; i < objects.GetSubNodesCount(); ++i)
    a.experiment.children.push_back(StoredObjectFromNode(*objects.SubNode(i)));

  const TDBInfoNode& sets = *node.SubNode(1);
  for (int i = 0; i < sets.GetSubNodesCount(); ++i) {
    const TDBInfoNode& set = *sets.SubNode(i);
    if (set.SubNode(1) == nullptr)
      throw std::runtime_error("The stored experiment has no external parameters of data set " + IntToStr(i));
    a.dataSets.push_back(StoredDataSetFromNode(set));
  }
  const TDBInfoNode& models = *node.SubNode(2);
  for (int i = 0; i < models.GetSubNodesCount(); ++i)
    a.models.push_back(StoredModelFromNode(*models.SubNode(i), "Estimation Model"));
  const TDBInfoNode& groups = *node.SubNode(3);
  for (int i = 0; i < groups.GetSubNodesCount(); ++i) {
    const TDBInfoNode& group = *groups.SubNode(i);
    // A group's lines are a parameter's, without a group of its own.
    a.groups.push_back(StoredParameterFromNode(group));
  }

  // The results: a child per criterion, in it a sub-node per data set with one
  // sub-node of result lines per kind of data.
  const TDBInfoNode& results = *node.SubNode(4);
  if (results.GetSubNodesCount() == 0)
    throw std::runtime_error("The stored experiment has no criterion results");
  for (int k = 0; k < results.GetSubNodesCount(); ++k) {
    const TDBInfoNode& kind = *results.SubNode(k);
    a.resultKinds.push_back({kind.Values("Type"), kind.Values("DataType")});
  }
  for (std::size_t i = 0; i < a.dataSets.size(); ++i) {
    for (int k = 0; k < results.GetSubNodesCount(); ++k) {
      const TDBInfoNode* forSet = results.SubNode(k)->SubNode(static_cast<int>(i));
      if (forSet == nullptr) break;  // the experiment names what is missing
      TStoredResults& stored = a.dataSets[i].results.emplace_back();
      stored.lines = forSet->Fields;
      for (int d = 0; d < 4 && d < forSet->GetSubNodesCount(); ++d)
        stored.components[d] = forSet->SubNode(d)->Fields;
    }
  }
  return a;
}

}  // namespace nv
