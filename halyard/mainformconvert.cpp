// The main window's convert command: a polarized data set is split into its
// two components, two non-polarized ones are joined into a polarized one.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "halyard/convertpolards.h"
#include "halyard/dbmodule.h"
#include "halyard/mainform.h"
#include "halyard/shiftdetection.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv::halyard {

void TMainDBForm::BuildConvertCommands() {
  if (DBModule && !DBModule->ShiftDialog) {
    shift_dialog_ = std::make_unique<TShiftDetectionService>(this);
    DBModule->ShiftDialog = shift_dialog_.get();
  }
  if (auto* action = Find<QAction>("ConvertDataset1"))
    connect(action, &QAction::triggered, this, &TMainDBForm::DSConvertBtnClick);
  for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("DSConvertBtn")))
    connect(button, &QPushButton::clicked, this, &TMainDBForm::DSConvertBtnClick);
}

void TMainDBForm::DSConvertBtnClick() {
  if (!DBModule) return;
  TDataSet* d = DBModule->DataSets;
  if (!d->Active() || d->IsEmpty()) return;
  if (d->FieldByName(QStringLiteral("IsPolarization"))->AsBoolean()) {
    bool withTotal = false;
    if (d->FieldByName(QStringLiteral("IsConvolution"))->AsBoolean()) {
      TBoxRequest request;
      request.text =
          "Calculate the Total IRF/Ref and replace with it the Parallel and Perpendicular IRF/Ref in both "
          "resulted Datasets?\r\n\r\nAnisotropy Analysis via Global Analysis of Parallel and Perpendicular "
          "components is advantageous using the Total IRF/Ref in a presence of shifts. Sample G-factor is "
          "used while calculation the Total curve in the case of Reference measurements). Relative shifts "
          "are estimated and applied automatically.";
      request.caption = "Confirmation";
      request.icon = TBoxIcon::kQuestion;
      request.buttons = bbYes | bbNo | bbCancel;
      request.defaultButton = mrYes;
      const int answer = Host().ShowBox(request);
      if (answer == mrCancel) return;
      withTotal = answer == mrYes;
    }
    DBModule->SplitPolarizedDataSet(withTotal);
    return;
  }
  const int current = d->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
  auto builder = std::make_unique<TConvertToPolarDS>(this, current);
  if (builder->exec() != QDialog::Accepted) return;
  const int parallel = builder->DSParEdit->text().toInt();
  const int perpendicular = builder->DSPerpEdit->text().toInt();
  builder.reset();
  DBModule->JoinToPolarizedDataSet(parallel, perpendicular);
}

}  // namespace nv::halyard
