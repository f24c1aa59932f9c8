#pragma once
// The export data text file: its sections and their layouts, written from an
// experiment and a set of choices, without any window. The export data dialog
// fills the choices from its controls and hands the text to its output file.
#include <functional>
#include <string>
#include <vector>

namespace nv {

class TExperiment;
class TFluorDataSet;
class TParameterBase;

// What goes into the file.
struct TExportDataOptions {
  bool GlobalCriterion = false;
  // Parameter groups section and its columns.
  bool GroupNames = false;
  bool GroupValues = false;
  bool GroupIncluded = false;
  // Anisotropy section: positions of the pair in PairCandidates.
  bool AnisotropyPair = false;
  int Pair1 = -1;
  int Pair2 = -1;
  std::vector<TFluorDataSet*> PairCandidates;
  // Entry i exports data set i of the experiment.
  std::vector<bool> DataSets;
  // Data set part.
  bool RelatedParameters = false;
  // Entry 0 stands for the target criterion, entry i >= 1 for fit-quality criterion i - 1.
  std::vector<bool> Criteria;
  // Curve table columns and the anisotropy section's columns.
  bool Time = false;
  bool ScatRef = false;
  bool Background = false;
  bool Experimental = false;
  bool Theoretical = false;
  bool Residuals = false;
  bool Autocorrelation = false;
  bool Total = false;
  bool Parallel = false;
  bool Perpendicular = false;
  bool Anisotropy = false;
};

// Writes the sections through `put`, which receives the text piece by piece
// (lines end with CR LF). Group, parameter and criterion values are written
// with 15 significant digits, curves, times and series points with six; both
// always with '.', whatever the user's separator. Errors of the data (a data
// set a criterion holds no result for, ...) pass on to the caller.
class TExportDataFile {
 public:
  using TSink = std::function<void(const std::string&)>;

  TExportDataFile(TExperiment* experiment, const TExportDataOptions& options, TSink put);

  // Every chosen section in file order. `progress` gets 1 after the
  // experiment-wide sections, then one more for every data-set entry.
  void WriteAll(const std::function<void(int)>& progress = {});

  void WriteGlobalCriterion(bool values, bool anisotropy);
  void WriteParameterGroups(bool names, bool values, bool included);
  void WriteAnisotropyPair();
  void WriteDataSet(TFluorDataSet* set);
  void WriteDataSetParameters(TFluorDataSet* set);
  void WriteTargetCriterionValues(TFluorDataSet* set);
  void WriteTextCriteria(TFluorDataSet* set);
  void WriteCurves(TFluorDataSet* set);
  void WriteGraphicCriteria(TFluorDataSet* set);

  // The data set has a model and a checked fit-quality criterion that is
  // not graphic (text) or is graphic.
  bool HasTextCriterionChecked(TFluorDataSet* set) const;
  bool HasGraphicCriterionChecked(TFluorDataSet* set) const;
  // "name(type)" of the first model holding the parameter; empty when none does.
  std::string ModelCaptionOfParameter(TParameterBase* parameter) const;

 private:
  bool CriterionChecked(int item) const;
  bool HasCriterionChecked(TFluorDataSet* set, bool graphic) const;
  bool Anisotropic() const;

  TExperiment* experiment_;
  TExportDataOptions options_;
  TSink put_;
};

}  // namespace nv
