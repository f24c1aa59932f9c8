#include "halyard/convertpolards.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "dbcomponents/dbactivegrid.h"
#include "halyard/dbmodule.h"
#include "dbcomponents/gridfit.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv::halyard {

namespace {

void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

void Help(QObject* object, int context) { object->setProperty("HelpContext", context); }

}  // namespace

TConvertToPolarDS::TConvertToPolarDS(TDBModule& module, QWidget* owner, int dataSetID)
    : QDialog(owner), data_set_id_(dataSetID) {
  Name(this, "ConvertToPolarDS");
  setWindowTitle(QStringLiteral("Convert to Polarized Dataset "));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  Help(this, 6300);

  DataSetsTable = new TTable(this);
  Name(DataSetsTable, "DataSetsTable");
  DataSetsTable->SetDatabase(module.CurrentDatabase);
  DataSetsTable->SetTableName(QStringLiteral("DataSets.DB"));

  auto* label = new QLabel(
      QStringLiteral("Select two Datasets: one for parallel component, one for perpendicular  "), this);
  DBActiveGrid1 = new TDBActiveGrid(this);
  Name(DBActiveGrid1, "DBActiveGrid1");
  DBActiveGrid1->setWindowTitle(QStringLiteral("DataSets"));
  DBActiveGrid1->SetDataSet(DataSetsTable);
  DBActiveGrid1->SetReadOnly(true);
  FitColumnsToContents(DBActiveGrid1->Grid);
  DBActiveGrid1->SetAllowInsert(false);
  DBActiveGrid1->SetAutoEdit(false);
  TDBGridColumns& columns = DBActiveGrid1->GetColumns();
  columns.Add(QStringLiteral("DataSetID"), QStringLiteral("ID"));
  for (const char* field : {"Name", "ObservDate", "IsPolarization", "GroupName", "Type"})
    columns.Add(QLatin1String(field));

  auto* parLabel = new QLabel(QStringLiteral("Parallel "), this);
  SelectParBtn = new QPushButton(QStringLiteral("-->"), this);
  Name(SelectParBtn, "SelectParBtn");
  DSParEdit = new QLineEdit(this);
  Name(DSParEdit, "DSParEdit");
  DSParEdit->setReadOnly(true);
  auto* perpLabel = new QLabel(QStringLiteral("Perpendicular"), this);
  SelectPerpBtn = new QPushButton(QStringLiteral("-->"), this);
  Name(SelectPerpBtn, "SelectPerpBtn");
  DSPerpEdit = new QLineEdit(this);
  Name(DSPerpEdit, "DSPerpEdit");
  DSPerpEdit->setReadOnly(true);
  for (QPushButton* b : {SelectParBtn, SelectPerpBtn}) b->setAutoDefault(false);

  OkButton = new QPushButton(QStringLiteral("Convert"), this);
  Name(OkButton, "OkButton");
  Help(OkButton, 6310);
  OkButton->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  Name(CancelBtn, "CancelBtn");
  Help(CancelBtn, 6320);
  CancelBtn->setAutoDefault(false);

  auto* layout = new QGridLayout(this);
  layout->addWidget(label, 0, 0, 1, 3);
  layout->addWidget(DBActiveGrid1, 1, 0, 6, 1);
  layout->addWidget(parLabel, 1, 2);
  layout->addWidget(SelectParBtn, 2, 1);
  layout->addWidget(DSParEdit, 2, 2);
  layout->addWidget(perpLabel, 3, 2);
  layout->addWidget(SelectPerpBtn, 4, 1);
  layout->addWidget(DSPerpEdit, 4, 2);
  layout->setRowStretch(5, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons, 7, 0, 1, 3);
  layout->setColumnStretch(0, 1);
  resize(720, 360);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  connect(SelectParBtn, &QPushButton::clicked, this, [this] { SelectParBtnClick(); });
  connect(SelectPerpBtn, &QPushButton::clicked, this, [this] { SelectPerpBtnClick(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TConvertToPolarDS::~TConvertToPolarDS() { DataSetsTable->Close(); }

void TConvertToPolarDS::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TConvertToPolarDS::FormShow() {
  if (DataSetsTable->Active()) return;
  DataSetsTable->SetFilter(QStringLiteral("IsPolarization = 'False'"));
  DataSetsTable->SetFiltered(true);
  try {
    DataSetsTable->Open();
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "Database Error", mkError, false);
    return;
  }
  DataSetsTable->Locate(QStringLiteral("DataSetID"), data_set_id_);
}

void TConvertToPolarDS::SelectInto(QLineEdit* edit) {
  if (!DataSetsTable->Active() || DataSetsTable->RecordCount() == 0) return;
  if (DataSetsTable->FieldByName(QStringLiteral("IsPolarization"))->AsBoolean()) {
    Host().MessageBox("You have to select the non-polarized dataset.", "Convertion Warting", mkWarning,
                      false);
    return;
  }
  edit->setText(QString::number(DataSetsTable->Fields().at(0)->AsInteger()));
}

void TConvertToPolarDS::SelectParBtnClick() { SelectInto(DSParEdit); }

void TConvertToPolarDS::SelectPerpBtnClick() { SelectInto(DSPerpEdit); }

void TConvertToPolarDS::done(int result) {
  if (result == QDialog::Accepted) {
    const struct {
      bool failed;
      const char* text;
      QLineEdit* focus;
    } checks[] = {
        {DSParEdit->text().isEmpty(), "Please select Dataset for parallel component.", DSParEdit},
        {DSPerpEdit->text().isEmpty(), "Please select Dataset for perpendicular component.", DSPerpEdit},
        {DSParEdit->text() == DSPerpEdit->text(), "Datasets must be different.", DSPerpEdit},
    };
    for (const auto& check : checks) {
      if (!check.failed) continue;
      ShowInputWarning(check.text);
      check.focus->setFocus();
      return;
    }
  }
  DataSetsTable->Close();
  QDialog::done(result);
}

}  // namespace nv::halyard
