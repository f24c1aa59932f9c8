#pragma once
#include <QDialog>
#include <QString>
#include <vector>

#include "platform/dataset.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace nv {

class TDataSource;
class TDBGrid;
class TExperimDBModule;
class TFilterDialog;
class TProgramEndpoint;

// Lists the analyses of the analysis database ("Analysis" table of the module)
// and lets the user pick one by name; never writes to the table. Made for one
// showing, modal. Open mode returns the chosen AnalysisID in SelectedAnalysisID;
// save mode (never chosen by the program) confirms overwriting a stored name.
class TDBOpenSaveDlg : public QDialog {
  Q_OBJECT

 public:
  // With an endpoint, the dialog handles the analysis program's ready and
  // data-change messages while it lives.
  TDBOpenSaveDlg(TExperimDBModule& module, TProgramEndpoint* endpoint = nullptr, QWidget* parent = nullptr);
  ~TDBOpenSaveDlg() override;

  bool SaveMode() const { return save_mode_; }
  void SetSaveMode(bool saveMode);

  int SelectedAnalysisID = 0;
  // An AnalysisID waiting for the started analysis program to report ready; 0: none.
  int PendingAnalysisID = 0;
  TLocateOptions LocateOptions = loCaseInsensitive | loPartialKey;
  // Where the DataBase button starts the analysis program; empty: the program's own folder.
  QString ProgramFolder;

  QLabel* AliasPanel;
  QWidget* DBAccessPanel;
  QLabel* NameLabel;
  QLineEdit* NameEdit;
  QLabel* SavedExperimentsLabel;
  TDBGrid* ExperimentsGrid;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  QPushButton* FilterBtn;
  QPushButton* DataBaseBtn;
  TFilterDialog* ExperimentsFilterDlg;

  void OpenExperimentsTable();
  void NameEditChange();
  void ExperimentsGridCellClick();
  void ExperimentsAfterScroll(TDataSet* dataSet);
  void OKBtnClick();
  void CancelBtnClick();
  void HelpBtnClick();
  void FilterBtnClick();
  void AfterFilterBtnClick();
  void DataBaseBtnClick();
  void AnalysisProgramReady();
  void ExperimentsDataChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void FormShow();
  void FormClose();
  void SetHelpContexts();
  int CurrentAnalysisID() const;
  int AliasIndex() const;

  TExperimDBModule& module_;
  TProgramEndpoint* endpoint_;
  std::vector<int> tickets_;
  TDataSource* source_;
  bool save_mode_ = false;
  bool shown_ = false;
};

}  // namespace nv
