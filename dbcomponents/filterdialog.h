#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>

#include "platform/dataset.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace nv {

class TFilterDialog;

// The modal form in which a user builds a filter for one data set: a list of
// conditions, each but the last ending with its connector (" And " or " Or "),
// a criteria row that builds a condition from a field, an operator and a value,
// and a free-text row that takes a condition as typed.
class TFFilterDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFFilterDialog(QWidget* parent = nullptr);

  // Working state, given by TFilterDialog::Execute and read back after OK.
  QPointer<TDataSet> FilterTable;
  QString FilterText;
  bool FilterOn = false;
  TFilterOptions Options = 0;
  int ConditionCount = 0;

  QGroupBox* gbListCondition;
  QListWidget* lbxListCondition;
  QPushButton* DeleteBtn;
  QCheckBox* chkCaseSensitive;
  QCheckBox* chkPartialCompare;
  QGroupBox* gbCondition;
  QRadioButton* rbAND;
  QRadioButton* rbOR;
  QComboBox* cbColNames;
  QComboBox* cbOperators;
  QLineEdit* edValue;
  QPushButton* BtnAdd1;
  QPushButton* BtnReplace1;
  QLineEdit* edEdit;
  QPushButton* BtnAdd2;
  QPushButton* BtnReplace2;
  QPushButton* ApplyBtn;
  QPushButton* SuppressBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // The condition the criteria row describes, its value checked against the
  // field's kind and written as a filter literal (texts quoted with inner quotes
  // doubled); empty when the field cannot take a condition or the value does
  // not convert (the conversion's message is shown).
  QString BuildCondition();
  void ResetCriteria();
  void UpdateControls();
  void AppendConnector(int index);
  // Whether the data set accepts the text as its filter (its own filter is kept).
  bool TestExpression(const QString& text);

 public slots:
  void FormShow();
  void FormClose();
  void BtnAdd1Click();
  void BtnReplace1Click();
  void BtnAdd2Click();
  void BtnReplace2Click();
  void DeleteBtnClick();
  void ApplyBtnClick();
  void SuppressBtnClick();
  void HelpBtnClick();
  void lbxListConditionClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool was_active_ = false;
  TBookmark saved_bookmark_;
  bool controls_disabled_ = false;
};

// Runs the filter form over one data set and sets the data set's filter text,
// options and switch from what the user accepted.
class TFilterDialog : public QObject {
  Q_OBJECT

 public:
  explicit TFilterDialog(QObject* owner = nullptr, QWidget* dialogParent = nullptr);
  ~TFilterDialog() override;

  const QString& Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  TDataSet* Table() const { return table_; }
  // Binds the data set (none allowed) and copies its filter text, options and switch.
  void SetTable(TDataSet* table);
  const QString& Filter() const { return filter_; }
  void SetFilter(const QString& filter) { filter_ = filter; }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool filtered) { filtered_ = filtered; }
  TFilterOptions FilterOptions() const { return options_; }
  void SetFilterOptions(TFilterOptions options) { options_ = options; }

  // Shows the form; true when the user closed it with Apply Filter or Remove
  // Filter and the result was set on the data set.
  bool Execute();
  void DoApplyFilter();
  TFFilterDialog* Form() const { return form_; }

 private:
  void RebuildList();

  QString title_;
  QPointer<TDataSet> table_;
  QString filter_;
  bool filtered_ = false;
  TFilterOptions options_ = 0;
  QPointer<TFFilterDialog> form_;
};

}  // namespace nv
