#include "engine/configrows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nv::TConfigurationRows;
using nv::TDBInfoNode;

// A data set's description: measured (Type 0) or simulated (Type 1) from a
// sample model of the type given.
std::unique_ptr<TDBInfoNode> Node(const std::string& name, const std::string& type,
                                  const std::string& sampleType = "") {
  auto node = std::make_unique<TDBInfoNode>();
  node->AddField("Name", name);
  node->AddField("Type", type);
  if (!sampleType.empty()) node->Add()->Add()->AddField("Type", sampleType);
  return node;
}

std::vector<std::string> Models(const TConfigurationRows& rows) {
  std::vector<std::string> models;
  for (int i = 0; i < rows.Count(); ++i)
    models.push_back(rows.Row(i).ModelName + ":" + rows.Row(i).ModelType);
  return models;
}

TEST(ConfigurationRows, RowsOwnTheirDescriptionsAndKeepOneTypeAModel) {
  TConfigurationRows rows;
  rows.Add("A", "", "Exponential", Node("A", "0"));
  rows.Add("B", "Shared", "Exponential", Node("B", "0"));
  rows.Add("C", "Shared", "Exponential", Node("C", "1", "Tavel"));
  rows.Add("D", "None", "Exponential", nullptr);
  // No model means no type.
  EXPECT_EQ(Models(rows),
            (std::vector<std::string>{"None:", "Shared:Exponential", "Shared:Exponential", "None:"}));
  EXPECT_EQ(rows.Node(3), nullptr);
  rows.SetNode(3, Node("D", "1"));
  EXPECT_EQ(rows.Node(3)->Values("Name"), "D");

  // A type reaches every row of the model's name.
  rows.SetModelType(1, "Anisotropy");
  EXPECT_EQ(Models(rows),
            (std::vector<std::string>{"None:", "Shared:Anisotropy", "Shared:Anisotropy", "None:"}));
  rows.SetModel(2, "None", "Anisotropy");
  EXPECT_EQ(rows.Row(2).ModelType, "");

  // A rename reaches the description; typed texts do not.
  rows.RenameDataSet(2, "C2");
  EXPECT_EQ(rows.Node(2)->Values("Name"), "C2");
  rows.SetTexts(2, "C3", "Typed", "Tavel");
  EXPECT_EQ(rows.Row(2).DataSetName, "C3");
  EXPECT_EQ(rows.Node(2)->Values("Name"), "C2");
  EXPECT_EQ(rows.Row(2).ModelName + ":" + rows.Row(2).ModelType, "Typed:Tavel");

  // Removing frees the row's description (the leak checker watches it).
  rows.Remove(0);
  ASSERT_EQ(rows.Count(), 3);
  EXPECT_EQ(rows.Row(0).DataSetName, "B");
  // Rows outside the list: nothing happens.
  rows.Remove(3);
  rows.SetModel(-1, "X", "Y");
  EXPECT_EQ(rows.Node(5), nullptr);
  EXPECT_EQ(rows.Count(), 3);
  rows.Clear();
  EXPECT_EQ(rows.Count(), 0);
}

TEST(ConfigurationRows, NewModelNamesAndSampleTypes) {
  TConfigurationRows rows;
  rows.Add("S", "M_S", "Exponential", Node("S", "1", "Tavel"));
  rows.Add("S", "M1_S", "Exponential", Node("S", "1", "None"));
  rows.Add("T", "m2_s", "Exponential", Node("T", "0", "Tavel"));
  // Names are matched exactly: another letter case is another name.
  EXPECT_EQ(rows.FindModelRow("M1_S"), 1);
  EXPECT_EQ(rows.FindModelRow("m_s"), -1);
  EXPECT_EQ(rows.NewModelName("S"), "M2_S");
  EXPECT_EQ(rows.NewModelName("T"), "M_T");
  // Only a simulated data set names a sample model; "None" is none.
  EXPECT_EQ(rows.SampleModelType(0), "Tavel");
  EXPECT_EQ(rows.SampleModelType(1), "");
  EXPECT_EQ(rows.SampleModelType(2), "");
  EXPECT_EQ(rows.SampleModelType(7), "");
}

}  // namespace
