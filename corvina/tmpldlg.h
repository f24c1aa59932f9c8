#pragma once
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <vector>

#include "platform/dataset.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace nv {

class TDataSource;
class TDBGrid;
class TExperiment;
class TExperimDBModule;
class TFilterDialog;
class TProgramEndpoint;

// Saves the experiment's configuration as a named template in the "Templates"
// table of the analysis database, or applies a stored template to it. A name
// page, then a progress page with one row per stage (groups, models,
// structure). Made for one use, modal.
class TTemplateDlg : public QDialog {
  Q_OBJECT

 public:
  // One stage row of the progress page.
  struct TStageRow {
    QLabel* Image;
    QLabel* Label;
    QLabel* InfoLabel;
    QProgressBar* PB;
  };

  // With an endpoint, the dialog handles the templates program's ready and
  // data-change messages while it lives.
  TTemplateDlg(TExperimDBModule& module, TProgramEndpoint* endpoint = nullptr, QWidget* parent = nullptr);
  ~TTemplateDlg() override;

  void SetExperiment(TExperiment* experiment) { experiment_ = experiment; }
  bool SaveMode() const { return save_mode_; }
  void SetSaveMode(bool saveMode);

  // A TemplateID waiting for the started templates program to report ready; 0: none.
  int PendingTemplateID = 0;
  TLocateOptions LocateOptions = loCaseInsensitive | loPartialKey;
  // Where the DataBase button starts the templates program; empty: the program's own folder.
  QString ProgramFolder;

  QStackedWidget* MainPageControl;
  QWidget* NameTabSheet;
  QWidget* ProgressTabSheet;
  QLabel* AliasPanel;
  QWidget* DBAccessPanel;
  QLabel* TemplateLabel;
  QLineEdit* NameEdit;
  QLabel* SavedTemplatesLabel;
  TDBGrid* TamplatesGrid;
  QPushButton* FilterButton;
  QPushButton* DataBaseBtn;
  QPushButton* HelpBtn;
  QLabel* TemplateNameLabel;
  QLabel* TemplateNameInfoLabel;
  TStageRow SaveGroups, SaveModels, SaveStructure;
  QLabel* StatusLabel;
  QLabel* StatusInfoLabel;
  QWidget* BtnPanel;
  QPushButton* NextButton;
  QPushButton* ExitButton;
  TFilterDialog* TemplatesFilterDlg;

  void OpenTemplatesTable();
  void NameEditChange();
  void TamplatesGridCellClick();
  void TemplatesAfterScroll(TDataSet* dataSet);
  void NextButtonClick();
  bool CheckNamePage(int pageIndex);
  void Run();
  void FilterButtonClick();
  void AfterFilterBtnClick();
  void DataBaseBtnClick();
  void HelpBtnClick();
  void TemplatesProgramReady();
  void TemplatesDataChanged();

  // Stage pictures of a run: waiting, running, done.
  void LoadStateImages();
  void FreeStateImages();
  QPixmap StateImages[3];

  // Progress of a run, as the text writer and reader report it.
  void BeginStage(int stage, const QString& status);
  void EndStage();
  void SetStageInfo(const QString& text);
  void SetStageMaximum(int maximum);
  void SetStagePosition(int position);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void FormShow();
  void FormClose();
  void SetHelpContexts();
  int CurrentTemplateID() const;
  QString CurrentName() const;
  int AliasIndex() const;
  TStageRow& Stage(int stage);

  TExperimDBModule& module_;
  TProgramEndpoint* endpoint_;
  TExperiment* experiment_ = nullptr;
  std::vector<int> tickets_;
  TDataSource* source_;
  bool save_mode_ = false;
  bool shown_ = false;
  bool running_ = false;
  int stage_ = -1;
};

}  // namespace nv
