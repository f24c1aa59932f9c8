#pragma once

class QWidget;

namespace nv::halyard {

class TDBModule;

class TCFDWizard;
class TDBDSWizardForm;
class TFormNDSWizard;
class TTemplateDBWizardForm;
struct TRecordForms;

// What the import wizards' commands need of the main window.
class TWizardHost {
 public:
  virtual ~TWizardHost() = default;
  // A wizard closed: the window's commands follow the data sets.
  virtual void DataSetsChanged() = 0;
  // The current data set is a new one a wizard stored and left in edit.
  virtual void MarkNewDataSetPending() = 0;
  // The focus goes to the files of the current data set.
  virtual void FocusFiles() = 0;
};

// The import wizards of the measurements main window: made on first use (the
// PHD wizard anew at every use), shown modally, followed by a refresh of the
// window's commands.
class TWizardCommands {
 public:
  // owner: the owner of the wizards.
  // forms: the record forms the multi-data-set wizard inserts through, as the window holds them.
  TWizardCommands(TDBModule& module, QWidget* owner, TWizardHost& host, const TRecordForms& forms)
      : module_(module), host_(host), owner_(owner), forms_(forms) {}

  void AddDataSetWizard1Click();
  // Shows the import-template editor on DefTemplates.
  void EditDefaultTemplate1Click();
  // Import by template: a new data set (wizard) or files added to the current one.
  void AddbyTemplateWizard1Click();
  void ImportByTemplateBtnClick();
  void AddByNDSlBmpClick();
  void ImportPHDPicoQuantdata1Click();

 private:
  void PrepareDataSetWizard(TDBDSWizardForm* wizard);
  TTemplateDBWizardForm* TemplateWizard();

  TDBModule& module_;
  TWizardHost& host_;
  QWidget* owner_;
  const TRecordForms& forms_;
  TDBDSWizardForm* ds_wizard_ = nullptr;
  TFormNDSWizard* nds_wizard_ = nullptr;
  TTemplateDBWizardForm* template_wizard_ = nullptr;
  TCFDWizard* phd_wizard_ = nullptr;
};

}  // namespace nv::halyard
