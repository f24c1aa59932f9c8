#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "halyard/wizardpages.h"

class QCheckBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeView;

namespace nv {

class TBrillStringGrid;
class TDBActiveGrid;
class TDBCheckBox;
class TDBEdit;
class TDBMemo;
class TDBNavigator;
class TDBText;
class TDataSet;

}  // namespace nv

namespace nv::halyard {

class TDBModule;
using TStoredFileDialog = TStoredFileQuestion;

// The import templates of DefTemplates: each an ordered list of file kinds,
// stored as "type>polarization#" items. The form edits them in a grid and
// imports one file per item, as a wizard into a new data set or into the
// current one. The main window shows it in one of three modes, told by the
// caption.
class TTemplateDBWizardForm : public QDialog,
                              public TGuestSampleControls,
                              public TDataSetParameterControls,
                              public TFactorControls {
  Q_OBJECT

 public:
  enum TPage {
    pgIntroduction,
    pgDestinctions,
    pgGuestSample,
    pgTemplate,
    pgDeconvolution,
    pgGFactors,
    pgBackground,
    pgFiles,
    pgParameters,
    PageCount
  };
  enum class TMode { Wizard, Editor, AddFiles };

  explicit TTemplateDBWizardForm(TDBModule& module, QWidget* owner = nullptr);
  ~TTemplateDBWizardForm() override;

  static QStringList TemplateTypes();
  static QStringList TemplatePolarizations();
  static QString Caption(TMode mode);
  // The mode of the current caption.
  TMode Mode() const;
  // What the main window does before showing the form: the caption, the tabs
  // hidden, the first page of the mode, the wizard buttons.
  void PrepareMode(TMode mode);
  void SetWizardMode(bool on);

  // Fills the item rows from a template text / builds the text from them.
  void GridFromText(const QString& text);
  QString TextFromGrid() const;
  // Hides the cell editor and posts the DefTemplates row when it is being
  // inserted or edited; false when the post was refused.
  bool PostTemplate();
  // The characteristics of the current stored template, and what they show.
  void ReadCharacteristics();
  void ApplyCharacteristics();
  void AddClick();
  void DeleteClick();
  // Starting to edit a cell: the row goes into edit and the text is rebuilt at post.
  void MarkModified();
  bool Modified() const { return modified_; }
  int ItemCount() const;
  int HelpTopic() const;

  bool CheckPage(int page);
  // The selected files as the plan imports them: one a template item, in order.
  TImportPlan BuildPlan() const;

  void NextClick();
  void BackClick();
  void FormActivate();
  void SetDirectory(const QString& folder);
  QString Directory() const { return directory_; }
  int ActivePage() const;
  int LastVisiblePage() const;
  // The DataSetID of the wizard's row once it is stored; 0 before.
  int StoredDataSetID() const { return stored_id_; }

  // The stored-file question (owned); replaceable.
  void SetFileNameDialog(std::unique_ptr<TStoredFileDialog> dialog);

  bool Convolved = false, WithBackground = false, Polarized = false, WithReference = false;
  bool PageVisible[PageCount];
  bool GuestChosen = false, SampleChosen = false;
  bool DataSetsWasFiltered = false;

  // The controls of the pages (those of Guest Sample and Parameters are the bases').
  QTabWidget* MainPageControl;
  TDBEdit *EditName, *EditGroupName, *EditObservDate;
  QPushButton* CurrentDateBtn;
  QLineEdit* GroupNameEdit;
  TDBMemo* DBMemo1;
  TDBActiveGrid* TemplatesGrid;
  TDBNavigator* DBNavigator1;
  TBrillStringGrid* TemplateStringGrid;
  QPushButton *AddBtn, *DeleteBtn;
  TDBCheckBox* IsMultiExcitationCheckBox;
  QLabel* CharacteristicLabel;
  QGroupBox* DeconvolutionMethodGroupBox;
  TDBEdit* RefLifeTimeEdit;
  QTreeView* DataDirectoryListBox;
  QFileSystemModel* DirectoryModel;
  QLineEdit* FolderEdit;
  QListWidget* FilesListBox;
  QLabel* SelFilesCount;
  QCheckBox *CSVCheckBox, *LabelsCheckBox;
  QRadioButton *DirectFilesTypeRadioButton, *InvertedFilesTypeRadioButton, *UniformFilesTypeRadioButton,
      *TwoColumnFilesTypeRadioButton;
  QLabel* IgnoreRowsLabel;
  QSpinBox* IgnoreRowsEdit;
  TDBText* DBText1;
  QPushButton *BackButton, *NextButton, *ExitButton, *HelpBtn;

  // The handlers of the file-type options.
  void FileTypeClick();
  void LabelsClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void BuildPages();
  void FormShow();
  void PageShown(int page);
  void TemplatesDataChange();
  void TemplatesAfterInsert();
  void TemplatesBeforePost();
  bool Fail(int page, QWidget* control, const QString& text);
  void FinishWizard();
  void OkAddFiles();
  void RemoveStoredDataSet();
  void ReadOptions();
  void WriteOptions();
  // Imports the plan; on a failure nothing is stored and the wizard shows why.
  bool Import(const TImportPlan& plan);

  // Refuses an entry of a page with its message; true when all are accepted.
  bool CheckEntries(int page, const std::vector<TNumberEntry>& entries);
  // Refuses a selected file that cannot be opened, naming it; true when all open.
  bool CheckSelectedFiles();
  // Shows why a Finish or OK was refused; the file being read, when there was one, is selected.
  void ShowLoadFailure(const std::exception_ptr& error);

  TDBModule& module_;
  TFolderBrowser folders_;
  QString reading_file_;
  TDataSet* templates_;
  std::unique_ptr<TStoredFileDialog> file_name_dialog_;
  QString directory_;
  bool modified_ = false;
  bool wizard_mode_ = false;
  bool row_started_ = false;
  int stored_id_ = 0;
};

}  // namespace nv::halyard
