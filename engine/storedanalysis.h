#pragma once
// A stored analysis as a value: the experiment's settings and plug-in objects,
// its data sets, models and groups, and the results of its criteria. The
// analysis database reads and writes it (analysisdb/storedanalysisreader.h,
// storedanalysiswriter.h); an experiment loads from it and saves to it
// (TExperiment::Load, TExperiment::Stored); an experiment's persistence node
// (the stored-experiment text) reads into it (StoredAnalysisFromNode).
#include <cstdint>
#include <string>
#include <vector>

#include "framework/storedstate.h"
#include "syslib/crc64.h"

namespace nv {

class TDBInfoNode;

struct TStoredAnalysis {
  long long id = 0;  // the AnalysisID; 0 when not stored
  std::string name;
  std::string date;               // the analysis date as stored ("yyyy-MM-dd")
  std::string measurementsAlias;  // "HlyAlias"; blank: the user's measurements database
  std::string description;
  // The experiment object: class "Experiment", its settings (Modified,
  // CIAnalysis, AnalysisType, CIAnalysisType) and the objects linked to it,
  // the target criterion first.
  TStoredObject experiment;
  std::vector<TStoredDataSet> dataSets;
  // The estimation models the data sets name, by TStoredDataSet::modelIndex.
  std::vector<TStoredModel> models;
  // The parameter groups, by TStoredParameter::groupIndex.
  std::vector<TStoredGroup> groups;
  // The criteria whose results the data sets keep: the target criterion, then
  // the fit-quality criteria.
  std::vector<TStoredResultKind> resultKinds;

  // The value of an experiment setting; empty when there is none.
  std::string Setting(const std::string& name) const;
  // The experiment's "AnalysisType" setting is "Anisotropy".
  bool Anisotropy() const { return Setting("AnalysisType") == "Anisotropy"; }
};

// An experiment's persistence node as a stored analysis: its lines but HlyAlias
// and Name as the experiment's settings, sub-node 0 its objects, 1 its data
// sets ("ModelIndex" in each), 2 its models ("Name" and "Type" in each), 3 its
// groups, 4 its criteria's results. A node that does not have that layout
// (five sub-nodes; a data set without its external parameters; no criterion
// results; a fit-quality criterion without results for a data set) raises
// std::runtime_error naming what is missing, and a value that does not read
// raises EConvertError.
TStoredAnalysis StoredAnalysisFromNode(const TDBInfoNode& node);

// A digest (CRC-64) of stored values, for telling whether an experiment still
// holds what it stored without writing its curves as text: numbers enter by
// their bits, texts byte for byte, every list and optional with its length or
// presence, so that a value moved to a neighbouring field changes the digest.
// The order of the Add calls is part of the digest.
class TStoredDigest {
 public:
  void Add(const TStoredDataSet& dataSet);
  // The analysis's own values, its experiment object, data sets, models,
  // groups and result kinds.
  void Add(const TStoredAnalysis& analysis);
  std::uint64_t Value() const { return crc_.Value(); }

 private:
  TCRC64 crc_;
};

// Where a stored data set keeps no results of a criterion, or the analysis no
// criterion results at all.
inline bool HasResults(const TStoredDataSet& dataSet, std::size_t kind) {
  return kind < dataSet.results.size();
}

}  // namespace nv
