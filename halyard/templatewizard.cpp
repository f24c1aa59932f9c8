#include "halyard/templatewizard.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbnavigator.h"
#include "halyard/dbmodule.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "platform/help.h"
#include "syslib/hostservices.h"

namespace nv {

QStringList TTemplateDBWizardForm::TemplateTypes() {
  return {QStringLiteral("Sample"), QStringLiteral("Scatter"), QStringLiteral("Reference"),
          QStringLiteral("Background")};
}

QStringList TTemplateDBWizardForm::TemplatePolarizations() {
  return {QStringLiteral("Parallel"), QStringLiteral("Perpendicular"), QStringLiteral("Not Polarized")};
}

TTemplateDBWizardForm::TTemplateDBWizardForm(TDBModule& module, QWidget* owner)
    : QDialog(owner), module_(module), templates_(module.DefTemplatesTable) {
  setWindowTitle(QStringLiteral("Template Editor"));
  auto* layout = new QVBoxLayout(this);
  TemplatesGrid = new TDBActiveGrid(this);
  TemplatesGrid->setObjectName(QStringLiteral("TemplatesGrid"));
  TemplatesGrid->GetColumns().Add(QStringLiteral("ID"), QStringLiteral("ID"), 40);
  TemplatesGrid->GetColumns().Add(QStringLiteral("Name"), QStringLiteral("Name"), 200);
  TemplatesGrid->SetDataSet(templates_);
  layout->addWidget(TemplatesGrid, 2);
  DBNavigator1 = new TDBNavigator(this);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  DBNavigator1->SetDataSource(module.TemplateDataSource);
  layout->addWidget(DBNavigator1);
  TemplateStringGrid = new TBrillStringGrid(this);
  TemplateStringGrid->setObjectName(QStringLiteral("TemplateStringGrid"));
  TemplateStringGrid->SetColCount(2);
  TemplateStringGrid->SetRowCount(2);
  TemplateStringGrid->SetFixedRows(1);
  TemplateStringGrid->SetCells(0, 0, QStringLiteral("Type"));
  TemplateStringGrid->SetCells(1, 0, QStringLiteral("Polarization"));
  TemplateStringGrid->setColumnWidth(0, 160);
  TemplateStringGrid->setColumnWidth(1, 160);
  TemplateStringGrid->OnGetEditorType = [this](QObject*, int col, int, TBrillStringGrid::TEditorKind& kind,
                                               QStringList& items) {
    kind = TBrillStringGrid::edComboList;
    items = col == 0 ? TemplateTypes() : TemplatePolarizations();
    MarkModified();
  };
  layout->addWidget(TemplateStringGrid, 2);
  auto* edit = new QHBoxLayout;
  AddBtn = new QPushButton(QStringLiteral("Add"), this);
  AddBtn->setObjectName(QStringLiteral("AddBtn"));
  DeleteBtn = new QPushButton(QStringLiteral("Delete"), this);
  DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
  edit->addWidget(AddBtn);
  edit->addWidget(DeleteBtn);
  edit->addStretch();
  layout->addLayout(edit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  NextButton = new QPushButton(QStringLiteral("OK"), this);
  NextButton->setObjectName(QStringLiteral("NextButton"));
  ExitButton = new QPushButton(QStringLiteral("Cancel"), this);
  ExitButton->setObjectName(QStringLiteral("ExitButton"));
  ExitButton->hide();  // the editor closes through OK only
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  buttons->addWidget(NextButton);
  buttons->addWidget(ExitButton);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);
  resize(520, 480);

  connect(AddBtn, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(NextButton, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(HelpBtn, &QPushButton::clicked, this,
          [this] { ShowHelpTopic(QStringLiteral("Halyard.hlp"), HelpTopic()); });
  connect(templates_, &TDataSet::CurrentRowChanged, this, [this](int) { TemplatesDataChange(); });
  connect(templates_, &TDataSet::RowsReset, this, [this] { TemplatesDataChange(); });
  templates_->AfterInsert = [this](TDataSet*) { TemplatesAfterInsert(); };
  templates_->BeforePost = [this](TDataSet*) { TemplatesBeforePost(); };
}

TTemplateDBWizardForm::~TTemplateDBWizardForm() {
  templates_->AfterInsert = nullptr;
  templates_->BeforePost = nullptr;
}

int TTemplateDBWizardForm::HelpTopic() const {
  return windowTitle() == QStringLiteral("Template Editor") ? 3902 : 6000;
}

int TTemplateDBWizardForm::ItemCount() const { return TemplateStringGrid->RowCount() - 1; }

void TTemplateDBWizardForm::GridFromText(const QString& stored) {
  TemplateStringGrid->HideEditor();
  TemplateStringGrid->SetRowCount(2);
  TemplateStringGrid->SetCells(0, 1, QString());
  TemplateStringGrid->SetCells(1, 1, QString());
  QString text = stored;
  while (!text.isEmpty()) {
    // A last item without its "#" is read to the end of the text.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const QString item = hash < 0 ? text : text.left(hash);
    text = hash < 0 ? QString() : text.mid(hash + 1);
    const int row = TemplateStringGrid->RowCount();
    TemplateStringGrid->SetRowCount(row + 1);
    const qsizetype gt = item.indexOf(QLatin1Char('>'));
    TemplateStringGrid->SetCells(0, row - 1, gt < 0 ? QString() : item.left(gt));
    TemplateStringGrid->SetCells(1, row - 1, gt < 0 ? item : item.mid(gt + 1));
  }
  if (TemplateStringGrid->RowCount() > 2) TemplateStringGrid->SetRowCount(TemplateStringGrid->RowCount() - 1);
  DeleteBtn->setEnabled(true);
}

QString TTemplateDBWizardForm::TextFromGrid() const {
  QString text;
  for (int row = 1; row < TemplateStringGrid->RowCount(); ++row)
    text += TemplateStringGrid->Cells(0, row) + QLatin1Char('>') + TemplateStringGrid->Cells(1, row) +
            QLatin1Char('#');
  return text;
}

void TTemplateDBWizardForm::MarkModified() {
  if (!templates_->Active()) return;
  if (templates_->State() == TDataSetState::Browse) {
    if (templates_->IsEmpty()) return;
    templates_->Edit();
  }
  templates_->FieldByName(QStringLiteral("Template"))->SetAsString(QString());
  modified_ = true;
}

void TTemplateDBWizardForm::AddClick() {
  TemplateStringGrid->HideEditor();
  const int row = std::max(1, TemplateStringGrid->Row());
  TemplateStringGrid->InsertRows(row, 1);
  TemplateStringGrid->SetRow(row);
  DeleteBtn->setEnabled(true);
  MarkModified();
}

void TTemplateDBWizardForm::DeleteClick() {
  TemplateStringGrid->HideEditor();
  if (ItemCount() <= 1) {
    TemplateStringGrid->SetCells(0, 1, QString());
    TemplateStringGrid->SetCells(1, 1, QString());
    DeleteBtn->setEnabled(false);
  } else {
    TemplateStringGrid->RemoveRows(std::max(1, TemplateStringGrid->Row()), 1);
  }
  MarkModified();
}

void TTemplateDBWizardForm::TemplatesDataChange() {
  if (templates_->State() != TDataSetState::Browse || templates_->IsEmpty()) return;
  modified_ = false;
  GridFromText(templates_->FieldByName(QStringLiteral("Template"))->AsString());
}

void TTemplateDBWizardForm::TemplatesAfterInsert() {
  modified_ = false;
  GridFromText(QString());
}

void TTemplateDBWizardForm::TemplatesBeforePost() {
  TemplateStringGrid->HideEditor();
  int empty = 0;
  for (int row = 1; row < TemplateStringGrid->RowCount() && empty == 0; ++row)
    if (TemplateStringGrid->Cells(0, row).isEmpty() || TemplateStringGrid->Cells(1, row).isEmpty())
      empty = row;
  TField* field = templates_->FieldByName(QStringLiteral("Template"));
  if (empty == 0) {
    if (modified_) field->SetAsString(TextFromGrid());
    modified_ = false;
  } else if (ItemCount() == 1) {
    field->SetAsString(QString());
    modified_ = false;
  } else {
    Host().ShowBox({"Template can not contain empty values.\nDelete empty strings or set the values.",
                    std::string(), TBoxIcon::kError, bbOk, mrOk, TBoxBeep::kDefault});
    TemplateStringGrid->setFocus();
    Abort();
  }
}

bool TTemplateDBWizardForm::PostTemplate() {
  TemplateStringGrid->HideEditor();
  if (templates_->State() != TDataSetState::Edit && templates_->State() != TDataSetState::Insert) return true;
  try {
    templates_->Post();
  } catch (const EAbort&) {
    return false;
  }
  return true;
}

void TTemplateDBWizardForm::ReadCharacteristics() {
  const QString text = templates_->Active() && !templates_->IsEmpty()
                           ? templates_->FieldByName(QStringLiteral("Template"))->AsString()
                           : QString();
  Convolved = text.contains(QStringLiteral("Scatter")) || text.contains(QStringLiteral("Reference"));
  WithBackground = text.contains(QStringLiteral("Background"));
  Polarized = text.contains(QStringLiteral("Parallel")) || text.contains(QStringLiteral("Perpendicular"));
  WithReference = text.contains(QStringLiteral("Reference"));
}

void TTemplateDBWizardForm::OkClick() {
  if (!PostTemplate()) return;
  ReadCharacteristics();
  accept();
}

void TTemplateDBWizardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  modified_ = false;
  if (templates_->Active() && !templates_->IsEmpty() && templates_->State() == TDataSetState::Browse)
    GridFromText(templates_->FieldByName(QStringLiteral("Template"))->AsString());
  else
    GridFromText(QString());
}

}  // namespace nv
