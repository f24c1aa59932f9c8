/*
 * Shows the record position or the state of a data set in a label. SetDataSource and the source's
 * DataSetChanged lead to Bind, which connects the data set's signals to UpdateText, and UpdateText
 * reads everything afresh at each call.
 */
#include "dbcomponents/dbstatuslabel.h"

#include "dbcomponents/datasource.h"
#include "platform/dataset.h"

namespace nv {

TDBStatusLabel::TDBStatusLabel(TStyle style, QWidget* parent) : QLabel(parent), style_(style) {
  UpdateText();
}

void TDBStatusLabel::SetDataSource(TDataSource* source) {
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source) connect(source, &TDataSource::DataSetChanged, this, &TDBStatusLabel::Bind);
  Bind();
}

void TDBStatusLabel::SetStyle(TStyle style) {
  style_ = style;
  UpdateText();
}

void TDBStatusLabel::Bind() {
  // Drops the links to the former data set first; otherwise its signals would go on triggering
  // updates here.
  for (auto* c : {&state_connection_, &row_connection_, &reset_connection_, &removed_connection_})
    disconnect(*c);
  if (TDataSet* ds = source_ ? source_->DataSet() : nullptr) {
    state_connection_ = connect(ds, &TDataSet::StateChanged, this, &TDBStatusLabel::UpdateText);
    row_connection_ = connect(ds, &TDataSet::CurrentRowChanged, this, &TDBStatusLabel::UpdateText);
    reset_connection_ = connect(ds, &TDataSet::RowsReset, this, &TDBStatusLabel::UpdateText);
    removed_connection_ = connect(ds, &TDataSet::RowRemoved, this, &TDBStatusLabel::UpdateText);
  }
  UpdateText();
}

void TDBStatusLabel::UpdateText() {
  TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  const bool active = ds && ds->Active();
  if (style_ == TStyle::RecordNo) {
    // Without an active data set this style shows an empty label.
    setText(active ? QStringLiteral("%1 of %2").arg(ds->RecNo()).arg(ds->RecordCount()) : QString());
    return;
  }
  // Indexed by the numeric value of TDataSetState, so the order must match that enumeration and a
  // new state needs an entry here.
  static const char* const kStates[] = {"Inactive", "Browse",     "Edit",      "Insert",
                                        "SetKey",   "CalcFields", "Filter",    "NewValue",
                                        "OldValue", "CurValue",   "BlockRead", "InternalCalc"};
  setText(QLatin1String(kStates[static_cast<int>(active ? ds->State() : TDataSetState::Inactive)]));
}

}  // namespace nv
