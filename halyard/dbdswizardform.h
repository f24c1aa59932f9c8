#pragma once
#include <QDialog>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "halyard/wizardpages.h"

class QCheckBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeView;
class QWidget;

namespace nv {

class TDBActiveGrid;
class TDBCheckBox;
class TDBEdit;
class TDBMemo;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// The registry key of the remembered import options.
extern const char* const ImportOptionsKey;

// The question asked when a file's title and type are already stored: import it
// again under another name, or link the stored row. The program shows its
// file-name dialog; tests answer from a script.
using TStoredFileDialog = TStoredFileQuestion;

// The wizards' own stored-file question, used until the program sets its dialog.
std::unique_ptr<TStoredFileDialog> MakeStoredFileDialog(QWidget* owner);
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
class TDBDSWizardForm : public QDialog,
                        public TGuestSampleControls,
                        public TDataSetParameterControls,
                        public TFactorControls {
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
  bool CheckPage(int page);
  int GetLastPageIndex() const;
  int FindNextEnabledPage(int page, bool forward) const;
  void UpdateFileGroupCaptions();

  // What Finish imports, read from the pages as they stand. A file's list is
  // its list box in the order SMain, SAdd, CMain, CAdd, BMain, BAdd.
  virtual TImportPlan BuildPlan() const;

  // The handlers of the buttons, the first activation and the folder list.
  void NextClick();
  void BackClick();
  void ExitClick();
  void FormActivate();
  void SetDirectory(const QString& folder);
  QString Directory() const { return directory_; }
  // Appends the selected files of FilesListBox to a list box of the Files page.
  void DropSelectedFiles(TWizardFileListBox* target);
  // "Add files...": the files chosen in the standard file dialog join the list box.
  void AddFilesClick(TWizardFileListBox* target);
  // The name filters of that dialog: the wizard's file types, then all files.
  virtual QStringList FileTypes() const;
  // Removes the selected items of a list box with their folders.
  void DeleteSelectedFiles(TWizardFileListBox* target);
  int ActivePage() const;
  // The DataSetID of the wizard's row once it is stored; 0 before.
  int StoredDataSetID() const { return stored_id_; }

  // The stored-file question (owned); replaceable.
  void SetFileNameDialog(std::unique_ptr<TStoredFileDialog> dialog);

  // State.
  std::vector<bool> PageEnabled;
  int HelpTopic = 3905;
  QStringList SMainPaths, SAddPaths, CMainPaths, CAddPaths, BMainPaths, BAddPaths;
  bool DataSetsWasFiltered = false;
  bool GuestChosen = false, SampleChosen = false;

  // Controls (named as their objectName; those of Guest and Sample and
  // Parameters are the bases').
  QTabWidget* MainPageControl;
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
  QTreeView* DataDirectoryListBox;
  QFileSystemModel* DirectoryModel;
  QLineEdit* FolderEdit;
  QListWidget* FilesListBox;
  QGroupBox* FilesTypeGroupBox;
  QCheckBox *CSVCheckBox, *NColumnDataCheckBox, *LabelsCheckBox, *SingleFileCheckBox;
  QRadioButton *DirectFilesTypeRadioButton, *InvertedFilesTypeRadioButton;
  QRadioButton *UniformFilesTypeRadioButton, *TwoColumnFilesTypeRadioButton, *ThreeColumnFilesTypeRadioButton,
      *IRFRefandDataFileRadioButton;
  QLabel* IgnoreRowsLabel;
  QSpinBox* IgnoreRowsEdit;
  QTabWidget* DataPageControl;
  QGroupBox *SParGroupBox, *SPerGroupBox, *CParGroupBox, *CPerGroupBox, *BParGroupBox, *BPerGroupBox;
  TWizardFileListBox *SMainListBox, *SAddListBox, *CMainListBox, *CAddListBox, *BMainListBox, *BAddListBox;
  // "Add files..." of each list box, in the same order.
  QPushButton* AddFilesButtons[6];
  QLabel* TimeStepLabel;
  QPushButton *BackButton, *NextButton, *ExitButton, *HelpBtn;

  // The page handlers (also run by the checks and the remembered options).
  void PolarizationClick();
  void ConvolutionClick();
  void BackgroundClick();
  void MultiExcitationClick();
  void CreateGlobalClick();
  void ScatterReferenceClick();
  void FileTypeClick();
  void LabelsClick();
  void NColumnClick();
  void SingleFileClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

  TDBModule& M() { return module_; }
  void FormShow();
  void PageShown(int page);
  virtual void ParametersPageShown();
  // Where a reader of the files writes its rows instead of the data module (null: the module).
  virtual TMeasurementSink* FileSink() { return nullptr; }
  void ReadOptions();
  void WriteOptions();
  // Reader settings of the file-type options.
  bool InFileOrder() const;
  int HeaderRows() const;
  // Removes the stored row of this showing with what only it uses.
  void RemoveStoredDataSet();
  bool Fail(int page, QWidget* control, const QString& text);
  // Refuses an entry of a page with its message; true when all are accepted.
  bool CheckEntries(int page, const std::vector<TNumberEntry>& entries);
  void Finish();
  // The list boxes the Finish step reads (by the characteristics and file type).
  std::vector<TWizardFileListBox*> ListsInUse() const;
  // Refuses a listed file that cannot be opened, naming it; true when all open.
  bool CheckListedFiles();
  // The list boxes in the order of the plan's file lists.
  std::vector<TWizardFileListBox*> FileLists() const;
  // The files of a list box (its index in FileLists) as a list of the plan.
  TImportList FileList(int box, const QString& type, const QString& polarization) const;
  // Shows why a Finish was refused and the page to mend it on.
  void ShowFinishFailure(const std::exception_ptr& error);

 private:
  void BuildPages();
  TWizardFileListBox* MakeListBox(const char* name, QStringList* paths);

  TDBModule& module_;
  std::unique_ptr<TStoredFileDialog> file_name_dialog_;
  TFolderBrowser folders_;
  TWizardFileListBox* reading_list_ = nullptr;
  int reading_row_ = -1;
  QString directory_;
  bool row_started_ = false;
  int stored_id_ = 0;
};

}  // namespace nv::halyard
