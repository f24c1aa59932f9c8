/*
 * Signals only real changes of data set or automatic edit, and lets a bound control ask for edit
 * mode before it changes a field.
 */
#include "dbcomponents/datasource.h"

#include "platform/dataset.h"

namespace nv {

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (data_set_ == dataSet) return;
  data_set_ = dataSet;
  emit DataSetChanged();
}

void TDataSource::SetAutoEdit(bool autoEdit) {
  if (auto_edit_ == autoEdit) return;
  auto_edit_ = autoEdit;
  emit AutoEditChanged(autoEdit);
}

bool TDataSource::Edit() {
  if (!data_set_ || !data_set_->Active()) return false;
  const TDataSetState state = data_set_->State();
  if (state == TDataSetState::Edit || state == TDataSetState::Insert) return true;
  if (!auto_edit_ || !data_set_->CanModify()) return false;
  data_set_->Edit();
  // The state is read again because the call may leave the cursor browsing.
  return data_set_->State() == TDataSetState::Edit || data_set_->State() == TDataSetState::Insert;
}

}  // namespace nv
