// The import wizards of the measurements main window: created on first use (the
// PHD wizard anew at every use), shown modally, followed by a refresh of the
// window's commands.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "halyard/cfdwizard.h"
#include "halyard/dbdswizardform.h"
#include "halyard/dbmodule.h"
#include "halyard/mainform.h"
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

void TMainDBForm::BuildWizardCommands() {
  const auto on = [this](std::initializer_list<const char*> names, void (TMainDBForm::*handler)()) {
    for (const char* name : names) {
      for (QAction* action : findChildren<QAction*>(QLatin1String(name)))
        connect(action, &QAction::triggered, this, handler);
      for (QAbstractButton* button : findChildren<QAbstractButton*>(QLatin1String(name)))
        connect(button, &QAbstractButton::clicked, this, handler);
    }
  };
  on({"AddDataSetWizard1", "AddDSWizardBmp"}, &TMainDBForm::AddDataSetWizard1Click);
  on({"ImportNColumnData1", "AddByNDSlBmp"}, &TMainDBForm::AddByNDSlBmpClick);
  on({"ImportPHD1"}, &TMainDBForm::ImportPHDPicoQuantdata1Click);
  on({"EditDefaultTemplate1", "EditTemplateBtn"}, &TMainDBForm::EditDefaultTemplate1Click);
  on({"ImportByTemplate1", "AddByTmplBmp"}, &TMainDBForm::AddbyTemplateWizard1Click);
  on({"ImportByTemplateBtn"}, &TMainDBForm::ImportByTemplateBtnClick);
}

void TMainDBForm::PrepareDataSetWizard(TDBDSWizardForm* wizard) {
  wizard->SetFileNameDialog(std::make_unique<TSetFileNameQuestion>(wizard));
  wizard->OnAddToPickList = [wizard] {
    TPNPickListForm pickList(wizard);
    pickList.exec();
  };
}

void TMainDBForm::AddDataSetWizard1Click() {
  if (!ds_wizard_) {
    ds_wizard_ = new TDBDSWizardForm(*DBModule, this);
    PrepareDataSetWizard(ds_wizard_);
  }
  ds_wizard_->SetWizardMode();
  ds_wizard_->exec();
  DataSetsDataChange();
}

// ---------------------------------------------------------------- import templates

TTemplateDBWizardForm* TMainDBForm::TemplateWizard() {
  if (!template_wizard_) {
    template_wizard_ = new TTemplateDBWizardForm(*DBModule, this);
    template_wizard_->SetFileNameDialog(std::make_unique<TSetFileNameQuestion>(template_wizard_));
    template_wizard_->OnAddToPickList = [this] {
      TPNPickListForm pickList(template_wizard_);
      pickList.exec();
    };
  }
  return template_wizard_;
}

void TMainDBForm::EditDefaultTemplate1Click() {
  TemplateWizard()->PrepareMode(TTemplateDBWizardForm::TMode::Editor);
  template_wizard_->exec();
}

void TMainDBForm::AddbyTemplateWizard1Click() {
  TemplateWizard()->PrepareMode(TTemplateDBWizardForm::TMode::Wizard);
  template_wizard_->exec();
  DataSetsDataChange();
}

void TMainDBForm::ImportByTemplateBtnClick() {
  files_group_box_->setFocus();
  TDataSet* d = DBModule->DataSets;
  const bool inserting = d->State() == TDataSetState::Insert;
  if ((inserting || d->IsEmpty()) && d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty()) return;
  TemplateWizard()->PrepareMode(TTemplateDBWizardForm::TMode::AddFiles);
  const bool added = template_wizard_->exec() == QDialog::Accepted;
  DataSetsDataChange();
  // The new data set that OK stored goes on being edited; after Cancel its
  // insertion is undone and the current row is some other data set.
  if (inserting && added) {
    if (d->State() == TDataSetState::Browse) d->Edit();
    MarkNewDataSetPending();
  }
}

void TMainDBForm::AddByNDSlBmpClick() {
  if (!nds_wizard_) {
    nds_wizard_ = new TFormNDSWizard(*DBModule, this);
    nds_wizard_->OnInsertGuest = [] {
      return InsertRecord(GuestDBForm, DBModule->Guests, QStringLiteral("GuestID"),
                          QStringLiteral("Insert new Guest"));
    };
    nds_wizard_->OnInsertSample = [] {
      return InsertRecord(SampleDBForm, DBModule->Samples, QStringLiteral("SampleID"),
                          QStringLiteral("Insert new sample"));
    };
  }
  nds_wizard_->exec();
  DataSetsDataChange();
}

void TMainDBForm::ImportPHDPicoQuantdata1Click() {
  // A new wizard at every use; the former one is freed.
  delete phd_wizard_;
  phd_wizard_ = new TCFDWizard(*DBModule, this);
  PrepareDataSetWizard(phd_wizard_);
  phd_wizard_->SetWizardMode();
  const bool finished = phd_wizard_->exec() == QDialog::Accepted;
  DataSetsDataChange();
  // A single-file import leaves its stored data set in edit, so that Cancel
  // removes it again. Only that data set is marked: after Exit or a failed
  // import the current row is some other data set.
  const TDataSetState state = DBModule->DataSets->State();
  if (finished && phd_wizard_->SingleFileCheckBox->isChecked() &&
      (state == TDataSetState::Edit || state == TDataSetState::Insert))
    MarkNewDataSetPending();
}

}  // namespace nv::halyard
