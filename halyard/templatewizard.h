#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "halyard/importwizard.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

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

// The import templates of DefTemplates: each an ordered list of file kinds,
// stored as "type>polarization#" items. The form edits them in a grid and
// imports one file per item, as a wizard into a new data set or into the
// current one. The main window shows it in one of three modes, told by the
// caption.
class TTemplateDBWizardForm : public TDataSetImportWizard {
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

  bool CheckPage(int page) override;
  // The selected files as the plan imports them: one a template item, in order.
  TImportPlan BuildPlan() const;

  void FormActivate() override;

  bool Convolved = false, WithBackground = false, Polarized = false, WithReference = false;

  // The controls of the pages (those of Guest Sample, Parameters, the factors
  // and the file types are the bases').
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
  QLabel* SelFilesCount;
  TDBText* DBText1;

  // The handler of the file-type options.
  void FileTypeClick();

 protected:
  int WizardHelpTopic() const override { return HelpTopic(); }
  void FormShow() override;
  void PageShown(int page) override;
  void FolderShown() override;
  // Next is OK in the editor (the template is stored) and in adding files.
  bool NextOfMode() override;
  bool CheckBeforeImport() override { return CheckSelectedFiles(); }
  TWizardImport RunImport() override;
  void Imported(const TWizardImport& result) override;
  // Shows why a Finish or OK was refused; the file being read, when there was one, is selected.
  void ShowFailure(const TWizardImport& result) override;
  bool LeaveAsks() const override { return Mode() != TMode::Editor; }
  void Leave() override;
  void Remember() override;

 private:
  void BuildPages();
  void TemplatesDataChange();
  void TemplatesAfterInsert();
  void TemplatesBeforePost();
  void OkAddFiles();
  // The plan with the template's characteristics as the data set's flags.
  TImportPlan FlaggedPlan() const;
  void ReadOptions();
  // Refuses a selected file that cannot be opened, naming it; true when all open.
  bool CheckSelectedFiles();

  TDataSet* templates_;
  bool modified_ = false;
};

}  // namespace nv::halyard
