#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/datasource.h"
#include "framework/storedstate.h"

namespace nv {

// A data source reading measured counts from six file groups. A group's lines
// are the counts of observations or text files of numbers (TSourceCurve); the
// lines of one group are read in step and summed channel by channel.
//
// Groups by position: 0 compound main, 1 compound additional, 2 instrumental
// main, 3 instrumental additional, 4 background main, 5 background additional
// ("main" is parallel or not polarised, "additional" perpendicular).
class TExperimentalDataSource : public TFluorDataSource {
 public:
  static constexpr int GroupsCount = 6;

  TExperimentalDataSource();
  ~TExperimentalDataSource() override;

  std::vector<std::vector<TSourceCurve>> FileGroups;

  // Caption "DataSource".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "Source: measured data".
  std::string GetCaption() override;
  // While Modified: reads the groups into the data set's raw curves (point i
  // sums measured channels i*Binning .. i*Binning+Binning-1), prepares the
  // polarised pair and clears Modified (the data set's ReloadData marks the
  // source Modified first, so it always reads). A line that cannot be opened raises std::runtime_error
  // naming it; the source then stays Modified and the arrays are left as they were.
  void Update() override;
  // One sub-node per group with the group's lines ("<ObservationID>=<counts>"
  // or a file path); no keys of its own.
  void SaveToDataBase(TDBInfoNode* node) override;
  // Sub-node k replaces group k when its lines differ; any change invalidates
  // the source and sets the data set's ReloadNeeded. Sub-nodes past the sixth
  // are ignored.
  void LoadFromDataBase(TDBInfoNode* node) override;
  // The stored groups, and back as LoadFromDataBase takes them.
  void Store(TStoredDataSet& stored) override;
  void LoadStored(const TStoredDataSet& stored) override;

  std::int32_t GetCompoundMainID() override { return GroupID(0); }
  std::int32_t GetCompoundAddID() override { return GroupID(1); }
  std::int32_t GetInstrumentalMainID() override { return GroupID(2); }
  std::int32_t GetInstrumentalAddID() override { return GroupID(3); }
  std::int32_t GetBackgroundMainID() override { return GroupID(4); }
  std::int32_t GetBackgroundAddID() override { return GroupID(5); }

 private:
  // 0 for an empty group, else the ObservationID of its first line as an
  // integer (EConvertError when it is none, as for a file).
  std::int32_t GroupID(int group) const;
};

}  // namespace nv
