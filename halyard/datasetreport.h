#pragma once
// The data-sets report: its options dialog (date range, filter, page set-up)
// and the report over the data module's report query.
#include <QDate>
#include <QDialog>
#include <memory>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace nv {

class TFilterDialog;
class TReport;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

class TReportOptionsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TReportOptionsForm(TDBModule& module, QWidget* parent = nullptr);
  TDBModule& Module() const { return module_; }

  QTabWidget* PageControl;
  QLineEdit* StartDate;
  QLineEdit* EndDate;
  QPushButton* FilterBtn;
  TFilterDialog* FilterDialog1;
  QLineEdit* LengthEdit;
  QLineEdit* WidthEdit;
  QLineEdit* LeftMarginEdit;
  QLineEdit* RightMarginEdit;
  QLineEdit* TopMarginEdit;
  QLineEdit* BottomMarginEdit;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  // The dates of the range; a null date when its editor is empty or unreadable.
  QDate StartDateValue() const;
  QDate EndDateValue() const;
  void FilterBtnClick();
  // Closes unless a page-set-up entry is not a number.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDBModule& module_;
};

// Builds the report of the data sets of the module's report query, with the
// page set up from the options form.
class TGFReportForm {
 public:
  // The report of the data sets the options' module shows.
  explicit TGFReportForm(const TReportOptionsForm& options);
  ~TGFReportForm();
  TReport& QuickRep1() { return *report_; }

 private:
  std::unique_ptr<TReport> report_;
};

}  // namespace nv::halyard
