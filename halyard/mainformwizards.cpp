#include "halyard/mainformwizards.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "halyard/cfdwizard.h"
#include "halyard/dbdswizardform.h"
#include "halyard/dbmodule.h"
#include "halyard/ndswizard.h"
#include "halyard/recordforms.h"
#include "halyard/smalldialogs.h"
#include "halyard/templatewizard.h"
#include "platform/dataset.h"

namespace nv::halyard {

namespace {

// The stored-file question of the add-data-set wizards, asked with the
// program's import-options dialog.
class TSetFileNameQuestion : public TStoredFileDialog {
 public:
  explicit TSetFileNameQuestion(QWidget* owner) : owner_(owner) {}
  TChoice Ask(const QString& fileName) override {
    TSetFileNameForm form(owner_);
    form.SetFileName(fileName);
    if (form.exec() != QDialog::Accepted) return Cancel;
    name_ = form.GetFileName();
    do_it_for_ = form.ApplyToAll();
    return form.RenameRadioButton->isChecked() ? ImportFile : SkipImport;
  }
  QString FileName() const override { return name_; }
  bool DoItFor() const override { return do_it_for_; }

 private:
  QWidget* owner_;
  QString name_;
  bool do_it_for_ = false;
};

// Runs a record form in insert mode over a new row; the new row's key on
// Insert, else 0.
int InsertRecord(TSimpleDBForm* form, TDataSet* table, const QString& keyField, const QString& hint) {
  if (!form) return 0;
  form->SelectBtn->setText(QStringLiteral("Insert"));
  form->SelectBtn->setToolTip(hint);
  form->Select1->setText(QStringLiteral("Insert"));
  form->Select1->setStatusTip(hint);
  form->InsertMode = true;
  const int before = table->RecordCount();
  table->Append();
  // Closing the form without saving leaves some other row current: only a
  // stored new row gives its key.
  const bool inserted = form->exec() == QDialog::Accepted && table->State() == TDataSetState::Browse &&
                        table->RecordCount() > before;
  form->InsertMode = false;
  return inserted ? table->FieldByName(keyField)->AsInteger() : 0;
}

}  // namespace

void TWizardCommands::PrepareDataSetWizard(TDBDSWizardForm* wizard) {
  wizard->SetFileNameDialog(std::make_unique<TSetFileNameQuestion>(wizard));
  wizard->OnAddToPickList = [this, wizard] {
    TPNPickListForm pickList(module_, wizard);
    pickList.exec();
  };
}

void TWizardCommands::AddDataSetWizard1Click() {
  if (!ds_wizard_) {
    ds_wizard_ = new TDBDSWizardForm(module_, owner_);
    PrepareDataSetWizard(ds_wizard_);
  }
  ds_wizard_->SetWizardMode();
  ds_wizard_->exec();
  host_.DataSetsChanged();
}

// ---------------------------------------------------------------- import templates

TTemplateDBWizardForm* TWizardCommands::TemplateWizard() {
  if (!template_wizard_) {
    template_wizard_ = new TTemplateDBWizardForm(module_, owner_);
    template_wizard_->SetFileNameDialog(std::make_unique<TSetFileNameQuestion>(template_wizard_));
    template_wizard_->OnAddToPickList = [this] {
      TPNPickListForm pickList(module_, template_wizard_);
      pickList.exec();
    };
  }
  return template_wizard_;
}

void TWizardCommands::EditDefaultTemplate1Click() {
  TemplateWizard()->PrepareMode(TTemplateDBWizardForm::TMode::Editor);
  template_wizard_->exec();
}

void TWizardCommands::AddbyTemplateWizard1Click() {
  TemplateWizard()->PrepareMode(TTemplateDBWizardForm::TMode::Wizard);
  template_wizard_->exec();
  host_.DataSetsChanged();
}

void TWizardCommands::ImportByTemplateBtnClick() {
  host_.FocusFiles();
  TDataSet* d = module_.DataSets;
  const bool inserting = d->State() == TDataSetState::Insert;
  if ((inserting || d->IsEmpty()) && d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty()) return;
  TemplateWizard()->PrepareMode(TTemplateDBWizardForm::TMode::AddFiles);
  const bool added = template_wizard_->exec() == QDialog::Accepted;
  host_.DataSetsChanged();
  // The new data set that OK stored goes on being edited; after Cancel its
  // insertion is undone and the current row is some other data set.
  if (inserting && added) {
    if (d->State() == TDataSetState::Browse) d->Edit();
    host_.MarkNewDataSetPending();
  }
}

void TWizardCommands::AddByNDSlBmpClick() {
  if (!nds_wizard_) {
    nds_wizard_ = new TFormNDSWizard(module_, owner_);
    nds_wizard_->OnInsertGuest = [this] {
      return InsertRecord(forms_.Guests, module_.Guests, QStringLiteral("GuestID"),
                          QStringLiteral("Insert new Guest"));
    };
    nds_wizard_->OnInsertSample = [this] {
      return InsertRecord(forms_.Samples, module_.Samples, QStringLiteral("SampleID"),
                          QStringLiteral("Insert new sample"));
    };
  }
  nds_wizard_->exec();
  host_.DataSetsChanged();
}

void TWizardCommands::ImportPHDPicoQuantdata1Click() {
  // A new wizard at every use; the former one is freed.
  delete phd_wizard_;
  phd_wizard_ = new TCFDWizard(module_, owner_);
  PrepareDataSetWizard(phd_wizard_);
  phd_wizard_->SetWizardMode();
  const bool finished = phd_wizard_->exec() == QDialog::Accepted;
  host_.DataSetsChanged();
  // A single-file import leaves its stored data set in edit, so that Cancel
  // removes it again. Only that data set is marked: after Exit or a failed
  // import the current row is some other data set.
  const TDataSetState state = module_.DataSets->State();
  if (finished && phd_wizard_->SingleFileCheckBox->isChecked() &&
      (state == TDataSetState::Edit || state == TDataSetState::Insert))
    host_.MarkNewDataSetPending();
}

}  // namespace nv::halyard
