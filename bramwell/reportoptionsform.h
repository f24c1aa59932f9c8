#pragma once
#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace nv {

class TFilterDialog;

}  // namespace nv

namespace nv::bramwell {

class TDBModule;

// The choices of the analysis report: the sections, the charts' options and
// the page setup. One instance is kept for the program's life, so the choices
// persist between reports.
class TReportOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TReportOptionsForm(TDBModule& module, QWidget* parent = nullptr);

  void ConfigCheckBoxClick();
  void ModConfigCheckBoxClick();
  void ParamCheckBoxClick();
  void GraphCheckBoxClick();
  void FilterBtnClick();
  // The first page becomes active and the parameter names of the current analysis are listed.
  void FormShow();
  // True when the six page texts convert to numbers; else the warning "Convert Error" (the dialog stays).
  bool FormCloseQuery();

  QTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet3, *GraphOptionsTabSheet, *TabSheet2;
  QCheckBox *ExpPropCheckBox, *ConfigCheckBox, *FilesCheckBox, *ModConfigCheckBox, *ModPropCheckBox,
      *GraphCheckBox, *ParamCheckBox, *LinksCheckBox, *FQCriterionCheckBox;
  QTableWidget* ParsGrid;
  QCheckBox *TotalCheckBox, *AnisCheckBox, *ParCheckBox, *PerpCheckBox, *CompoundCheckBox, *BackgrCheckBox,
      *NormCheckBox;
  QRadioButton *BlackWhiteRadio, *ColoredRadio, *ChannelsRadio, *TimeRadio, *LinearRadio, *LogRadio;
  QLineEdit *LengthEdit, *WidthEdit, *LeftMarginEdit, *RightMarginEdit, *TopMarginEdit, *BottomMarginEdit;
  QPushButton *OKBtn, *CancelBtn, *HelpBtn, *FilterBtn;
  TFilterDialog* FilterDialog1;

  // Choices read by the report.
  bool Colored() const;
  int XMode() const;
  int YMode() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  TDBModule& module_;
};

}  // namespace nv::bramwell
