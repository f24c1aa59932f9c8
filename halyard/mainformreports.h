#pragma once
#include <functional>

class QWidget;

namespace nv {

class TReport;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

class TPreviewDataForm;
class TReportOptionsForm;

// The report commands of the main window: the data-sets report of a date range
// or of the current data set, and the preview of the observation files. Their
// windows are made on first use and kept (owned by owner).
class TReportCommands {
 public:
  // showPreview shows a report's preview (the window's, replaceable for tests).
  TReportCommands(TDBModule& module, QWidget* owner, const std::function<void(TReport&)>& showPreview)
      : module_(module), owner_(owner), show_preview_(showPreview) {}

  void DataSetsReportClick();
  void GenerateReport1Click();
  // Shows the preview of the observation files (made on first use).
  void PreviewClick();
  TPreviewDataForm* PreviewForm() const { return preview_form_; }

 private:
  void PreviewDataSetsReport();
  void ShowDataSetsAgain();

  TDBModule& module_;
  QWidget* owner_;
  const std::function<void(TReport&)>& show_preview_;
  TReportOptionsForm* report_options_ = nullptr;
  TPreviewDataForm* preview_form_ = nullptr;
};

}  // namespace nv::halyard
