/*
 * Turns the current data set into its polarized or component counterpart, with the direction
 * chosen by its own IsPolarization field. Splitting may first put a question to the user, and
 * joining takes two data set numbers from a modal dialog. The database work itself is left to the
 * module, which is called after the user has confirmed.
 */
#include "halyard/mainformconvert.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "halyard/convertpolards.h"
#include "halyard/dbmodule.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv::halyard {

void ConvertPolarization(TDBModule& module, QWidget* owner) {
  TDataSet* d = module.DataSets;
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
      // Cancel drops the whole command, while No still splits, with withTotal left false.
      if (answer == mrCancel) return;
      withTotal = answer == mrYes;
    }
    module.SplitPolarizedDataSet(withTotal);
    return;
  }
  const int current = d->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
  auto builder = std::make_unique<TConvertToPolarDS>(module, owner, current);
  if (builder->exec() != QDialog::Accepted) return;
  const int parallel = builder->DSParEdit->text().toInt();
  const int perpendicular = builder->DSPerpEdit->text().toInt();
  // The numbers are read out before the dialog is destroyed, and it is gone before the join
  // starts.
  builder.reset();
  module.JoinToPolarizedDataSet(parallel, perpendicular);
}

}  // namespace nv::halyard
