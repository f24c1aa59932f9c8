#pragma once
#include <QObject>
#include <QPointer>

namespace nv {

class TDataSet;

// What data-aware controls bind to: a cursor and whether typing into a bound
// control puts the cursor into edit by itself (automatic edit). Navigators,
// record labels, editors and grids bound to one source agree on both.
class TDataSource : public QObject {
  Q_OBJECT
 public:
  explicit TDataSource(QObject* parent = nullptr) : QObject(parent) {}
  explicit TDataSource(TDataSet* dataSet, QObject* parent = nullptr) : QObject(parent), data_set_(dataSet) {}

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* dataSet);
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool autoEdit);
  // Puts the cursor into edit for a control that is about to change a field: true
  // when it is (or already was) editing; false when automatic edit is off and the
  // cursor browses, or nothing is bound.
  bool Edit();

 signals:
  void DataSetChanged();
  void AutoEditChanged(bool autoEdit);

 private:
  QPointer<TDataSet> data_set_;
  bool auto_edit_ = true;
};

}  // namespace nv
