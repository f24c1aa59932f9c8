#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "corvina/exportdatafile.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace nv {

class TExperiment;
class TFluorDataSet;
class TParameterBase;
class WFile;

// Writes chosen results of an experiment into one text file: the target
// criterion's values, the parameter groups, the anisotropy of a data-set pair
// and, per checked data set, its parameters, criterion values and curves.
class TExportDataDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TExportDataDlg(QWidget* parent = nullptr);
  ~TExportDataDlg() override;

  // Binds the experiment and fills the data-set list, the criteria list and the
  // anisotropy pair pickers.
  void SetExperiment(TExperiment* experiment);

  void ExportBtnClick();
  void BrowseBtnClick();
  void ParametersGroupCheckBoxClick();
  void DSListBoxClickCheck();
  void CriterionsListBoxClickCheck();
  void TimeCheckBoxClick();
  void CheckAllDSBtnClick();
  void ClearAllDSBtnClick();
  void CheckAllCriteriaBtnClick();
  void ClearAllCriteriaBtnClick();
  void CheckAllArraysBtnClick();
  void ClearAllArraysBtnClick();
  void HelpBtnClick();
  void UpdateControls();
  bool AnyDataSetChecked() const;

  // Section writers over the open output file, with the controls' choices;
  // the layouts are TExportDataFile's.
  void WriteGlobalCriterion(bool values, bool anisotropy);
  void WriteParameterGroups(bool names, bool values, bool included);
  void WriteAnisotropyPair();
  void WriteDataSet(TFluorDataSet* set);
  void WriteDataSetParameters(TFluorDataSet* set);
  void WriteTargetCriterionValues(TFluorDataSet* set);
  void WriteTextCriteria(TFluorDataSet* set);
  void WriteCurves(TFluorDataSet* set);
  void WriteGraphicCriteria(TFluorDataSet* set);
  bool HasTextCriterionChecked(TFluorDataSet* set) const;
  bool HasGraphicCriterionChecked(TFluorDataSet* set) const;
  std::string ModelCaptionOfParameter(TParameterBase* parameter) const;
  // The file's content as the controls choose it.
  TExportDataOptions ExportOptions() const;

  TExperiment* Experiment = nullptr;
  std::vector<TFluorDataSet*> PairCandidates;

  QGroupBox* FileNameGroupBox;
  QLineEdit* FileNameEdit;
  QPushButton* BrowseBtn;
  QCheckBox* GlobalCriterionCheckBox;
  QGroupBox* ParametersGroupsGroupBox;
  QCheckBox* ParametersGroupCheckBox;
  QCheckBox* DSGroupValuesCheckBox;
  QCheckBox* DSGroupParametersCheckBox;
  QGroupBox* DataSetsGroupBox;
  QListWidget* DSListBox;
  QPushButton* CheckAllDSBtn;
  QPushButton* ClearAllDSBtn;
  QGroupBox* DSArraysGroupBox;
  QCheckBox* TimeCheckBox;
  QCheckBox* ScatRefCheckBox;
  QCheckBox* BackgroundCheckBox;
  QCheckBox* ExperimentalCheckBox;
  QCheckBox* TheoreticalCheckBox;
  QCheckBox* ResidualsCheckBox;
  QCheckBox* AutocorrelationCheckBox;
  QCheckBox* TotalCheckBox;
  QCheckBox* ParallelCheckBox;
  QCheckBox* PerpendicularCheckBox;
  QCheckBox* AnisotropyCheckBox;
  QPushButton* CheckAllArraysBtn;
  QPushButton* ClearAllArraysBtn;
  QCheckBox* DSParametersCheckBox;
  QGroupBox* CriteriaGroupBox;
  QListWidget* CriterionsListBox;
  QPushButton* CheckAllCriteriaBtn;
  QPushButton* ClearAllCriteriaBtn;
  QGroupBox* AnisotropyGroupBox;
  QCheckBox* Anisotropy2CheckBox;
  QComboBox* DataSet1ComboBox;
  QComboBox* DataSet2ComboBox;
  QPushButton* ExportBtn;
  QPushButton* OKBtn;
  QPushButton* HelpBtn;
  // Moves while an export runs and is hidden otherwise.
  QProgressBar* SaveProgressBar;
  // Where the last export went; cleared by a new file name or the next export.
  QLabel* ResultLabel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<QCheckBox*> ArrayBoxes() const;
  void Put(const std::string& text) const;
  // The chosen sections, into the open File.
  void WriteSections();
  TExportDataFile Writer() const;
  WFile* File = nullptr;
};

}  // namespace nv
