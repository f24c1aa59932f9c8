#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/dataset.h"

class QFrame;
class QLineEdit;

namespace nv {

// The borderless popup of the quick search: every change of the text moves the
// data set to the first record whose field starts with it; for a lookup search
// the text is found in the lookup table and the data set moves to the record
// with that key. Enter keeps the record, Escape returns to the starting one.
class TSearchDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TSearchDlg(QWidget* parent = nullptr);

  QFrame* Panel;
  QLineEdit* Edit1;

  TDataSet* DataSet = nullptr;
  TField* SearchField = nullptr;
  TDataSet* LookupQuery = nullptr;
  TField* LookupField = nullptr;  // set: a lookup search
  bool CaseInsensitive = false;

 public slots:
  void Edit1Change(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool LocateStep(TDataSet* dataSet, const TField* field, const QString& text, TLocateOptions options);
  TLocateOptions options_ = loPartialKey;
  TBookmark bookmark_;
  bool shown_ = false;
};

// Finds a record while the user types, in a popup placed against a control of
// the owning form.
class TQuickSearch : public QObject {
  Q_OBJECT

 public:
  explicit TQuickSearch(QObject* owner = nullptr);

  bool CaseInsensitive() const { return case_insensitive_; }
  void SetCaseInsensitive(bool value) { case_insensitive_ = value; }
  QWidget* DisplayControl() const { return display_control_; }
  void SetDisplayControl(QWidget* control) { display_control_ = control; }
  QWidget* SearchControl() const { return search_control_; }
  void SetSearchControl(QWidget* control) { search_control_ = control; }
  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* dataSet) { data_set_ = dataSet; }
  const QString& DataField() const { return data_field_; }
  void SetDataField(const QString& field) { data_field_ = field; }
  const QString& LookupDataSet() const { return lookup_data_set_; }
  void SetLookupDataSet(const QString& table) { lookup_data_set_ = table; }
  const QString& LookupDataField() const { return lookup_data_field_; }
  void SetLookupDataField(const QString& field) { lookup_data_field_ = field; }
  bool IsLookupField() const { return is_lookup_field_; }
  void SetIsLookupField(bool value) { is_lookup_field_ = value; }

  // True when the user closed the popup with Enter.
  bool Execute();

 private:
  bool case_insensitive_ = false;
  QPointer<QWidget> display_control_;
  QPointer<QWidget> search_control_;
  QPointer<TDataSet> data_set_;
  QString data_field_;
  QString lookup_data_set_;
  QString lookup_data_field_;
  bool is_lookup_field_ = false;
};

}  // namespace nv
