#pragma once
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "halyard/importwizard.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace nv {

class TDBCheckBox;
class TDBEdit;
class TDBMemo;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// The number a wizard's edit shows (the user's format, or '.' as a focused
// data-aware edit shows it); raises the conversion error otherwise.
double WizardEditNumber(const QLineEdit* edit);

// A list box of the Files page: takes files dragged from the wizard's file list.
class TWizardFileListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TWizardFileListBox(QWidget* parent = nullptr);
  std::function<bool(QObject* source)> AcceptsSource;
  std::function<void()> OnDropFiles;
  std::function<void()> OnDeleteKey;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The wizard that adds one data set: its description through data-aware
// controls on the new DataSets row, the files that hold its curves, its
// parameters; Finish stores the files as Observations linked to it.
class TDBDSWizardForm : public TDataSetImportWizard {
  Q_OBJECT

 public:
  enum TPage {
    pgIntroduction,
    pgDestinctions,
    pgGuestSample,
    pgImportType,
    pgDeconvolution,
    pgGFactors,
    pgBackground,
    pgFiles,
    pgParameters,
    PageCount
  };

  explicit TDBDSWizardForm(TDBModule& module, QWidget* owner = nullptr);
  ~TDBDSWizardForm() override;

  // Hides the page tabs, resets the buttons and empties the file lists; called
  // before every showing.
  void SetWizardMode();
  bool CheckPage(int page) override;
  void UpdateFileGroupCaptions();

  // What Finish imports, read from the pages as they stand. A file's list is
  // its list box in the order SMain, SAdd, CMain, CAdd, BMain, BAdd.
  virtual TImportPlan BuildPlan() const;

  void FormActivate() override;
  // Appends the selected files of FilesListBox to a list box of the Files page.
  void DropSelectedFiles(TWizardFileListBox* target);
  // "Add files...": the files chosen in the standard file dialog join the list box.
  void AddFilesClick(TWizardFileListBox* target);
  // The name filters of that dialog: the wizard's file types, then all files.
  virtual QStringList FileTypes() const;
  // Removes the selected items of a list box with their folders.
  void DeleteSelectedFiles(TWizardFileListBox* target);

  // State.
  int HelpTopic = 3905;
  QStringList SMainPaths, SAddPaths, CMainPaths, CAddPaths, BMainPaths, BAddPaths;

  // Controls (named as their objectName; those of Guest and Sample,
  // Parameters, the factors and the file types are the bases').
  TDBEdit *EditName, *EditGroupName, *EditObservDate;
  QLabel *GroupNameLabel, *GroupAddLabel, *DateLabel;
  QPushButton* CurrentDateBtn;
  QLineEdit* GroupNameEdit;
  TDBMemo* DBMemo2;
  TDBCheckBox *IsPolarization, *IsConvolution, *IsBackground, *IsMultiExcitation;
  QWidget* GlobalAnisOptionsPanel;
  QCheckBox *CreateGlobalDataSetsCheckBox, *CalculateTotalCheckBox;
  QGroupBox* DSCreationTypeRadioGroup;
  QRadioButton *DSCreateSingleRadio, *DSCreatePerSampleRadio;
  QGroupBox* DeconvolutionGroup;
  QRadioButton *ScatterRadioButton, *ReferenceRadioButton;
  QLabel* RefLifeTimeLabel;
  TDBEdit* RefLifeTimeEdit;
  QGroupBox* ScaterActionRadioGroup;
  QRadioButton* ScaterActionButtons[3];
  QGroupBox* BGActionRadioGroup;
  QRadioButton* BGActionButtons[3];
  QGroupBox* FilesTypeGroupBox;
  QCheckBox *NColumnDataCheckBox, *SingleFileCheckBox;
  QRadioButton *ThreeColumnFilesTypeRadioButton, *IRFRefandDataFileRadioButton;
  QTabWidget* DataPageControl;
  QGroupBox *SParGroupBox, *SPerGroupBox, *CParGroupBox, *CPerGroupBox, *BParGroupBox, *BPerGroupBox;
  TWizardFileListBox *SMainListBox, *SAddListBox, *CMainListBox, *CAddListBox, *BMainListBox, *BAddListBox;
  // "Add files..." of each list box, in the same order.
  QPushButton* AddFilesButtons[6];
  QLabel* TimeStepLabel;

  // The page handlers (also run by the checks and the remembered options).
  void PolarizationClick();
  void ConvolutionClick();
  void BackgroundClick();
  void MultiExcitationClick();
  void CreateGlobalClick();
  void ScatterReferenceClick();
  void FileTypeClick();
  void NColumnClick();
  void SingleFileClick();

 protected:
  int WizardHelpTopic() const override { return HelpTopic; }
  void FormShow() override;
  void PageShown(int page) override;
  virtual void ParametersPageShown();
  // What stands between a reader of the files and the repository (null: nothing).
  virtual TPassingSink* FileSink() { return nullptr; }
  void ReadOptions();
  void Remember() override;
  void Leave() override { RemoveStoredDataSet(); }
  bool CheckBeforeImport() override { return CheckListedFiles(); }
  TWizardImport RunImport() override;
  void Imported(const TWizardImport& result) override { stored_id_ = result.DataSetID; }
  // Shows why a Finish was refused and the page to mend it on.
  void ShowFailure(const TWizardImport& result) override;
  // The list boxes the Finish step reads (by the characteristics and file type).
  std::vector<TWizardFileListBox*> ListsInUse() const;
  // Refuses a listed file that cannot be opened, naming it; true when all open.
  bool CheckListedFiles();
  // The list boxes in the order of the plan's file lists.
  std::vector<TWizardFileListBox*> FileLists() const;
  // The files of a list box (its index in FileLists) as a list of the plan.
  TImportList FileList(int box, const QString& type, const QString& polarization) const;

 private:
  void BuildPages();
  TWizardFileListBox* MakeListBox(const char* name, QStringList* paths);
};

}  // namespace nv::halyard
