/*
 * Runs the report commands over the module's shared sort query and its data-set list. Both report
 * commands prepare the query through ShowDataSetsQuery, show it through PreviewDataSetsReport and
 * end by making the data-set list the shown one again, also after a failure. The report options
 * form has to exist before PreviewDataSetsReport runs, since that method dereferences it; both
 * callers create it on first use.
 */
#include "halyard/mainformreports.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <memory>

#include "halyard/datasetreport.h"
#include "halyard/dbmodule.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbmaintenance.h"
#include "halyard/previewform.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "ui/reportbands.h"

namespace nv::halyard {

namespace {

// A date as the filter of a data set reads it: the short date format with a
// four-digit year.
QString FilterDate(const QDate& date) {
  const QLocale locale;
  QString format = locale.dateFormat(QLocale::ShortFormat);
  // A format such as M/d/yy becomes M/d/yyyy, so 5 March 2024 reads 3/5/2024. Testing for yyyy
  // first keeps a four-digit format from being doubled to eight letters.
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return locale.toString(date, format);
}

}  // namespace

void TReportCommands::PreviewDataSetsReport() {
  TWaitCursor wait;
  try {
    // The report form lives only until this block ends, so show_preview_ must be done with the
    // report when it returns.
    TGFReportForm form(*report_options_);
    if (show_preview_) show_preview_(form.QuickRep1());
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, false);
  }
  QCoreApplication::processEvents();
}

void TReportCommands::ShowDataSetsAgain() { module_.SetShownDataSet(module_.DataSets); }

void TReportCommands::DataSetsReportClick() {
  if (!report_options_) report_options_ = new TReportOptionsForm(module_, owner_);
  TDataSet* query = module_.SortQuery;
  TDataSet* dataSets = module_.DataSets;
  try {
    query->Close();
    module_.ShowDataSetsQuery(0);
    if (report_options_->exec() == QDialog::Accepted) {
      QCoreApplication::processEvents();
      const QDate start = report_options_->StartDateValue();
      const QDate end = report_options_->EndDateValue();
      // Both limits are inclusive and either may be missing: a start of 5 March 2024 alone gives
      // ObservDate >= '3/5/2024' under the format M/d/yyyy. With neither date the filter stays
      // empty.
      QString filter;
      if (start.isValid() && end.isValid())
        filter = QStringLiteral("ObservDate >= '%1' And ObservDate <= '%2'")
                     .arg(FilterDate(start), FilterDate(end));
      else if (start.isValid())
        filter = QStringLiteral("ObservDate >= '%1'").arg(FilterDate(start));
      else if (end.isValid())
        filter = QStringLiteral("ObservDate <= '%1'").arg(FilterDate(end));
      query->SetFilter(filter);
      if (!filter.isEmpty()) query->SetFiltered(true);
      if (!query->Active()) query->Open();
      PreviewDataSetsReport();
    }
    // A cancelled dialog reaches this point too, so the query's filter is handed back even when no
    // report was made.
    query->Close();
    // The filter goes back to the data sets unless it names a column only the query has.
    const QString filter = query->Filter();
    bool foreign = false;
    for (const char* column : {"Sample", "Guest", "Address", "Organization"})
      foreign = foreign || filter.contains(QLatin1String(column));
    if (!foreign) {
      dataSets->SetFilter(filter);
      dataSets->SetFilterOptions(query->FilterOptions());
      dataSets->SetFiltered(query->Filtered());
    } else {
      Host().MessageBox(
          "This filter is not allowed here.\nFilter with fields 'Guest', 'Address', 'Organization', 'Sample' "
          "can "
          "be applied only while sorting by fields 'Guest' or 'Sample' or while creating the Reports.",
          "Error", mkError, false);
      dataSets->SetFilter(QString());
      dataSets->SetFilterOptions(0);
      dataSets->SetFiltered(false);
    }
  } catch (const std::exception& e) {
    // A failure before the hand-over above leaves the data sets' own filter as it was.
    Host().MessageBox(e.what(), "", mkError, false);
  }
  ShowDataSetsAgain();
}

void TReportCommands::PreviewClick() {
  if (!preview_form_) preview_form_ = new TPreviewDataForm(module_, owner_);
  if (preview_form_->isVisible()) {
    preview_form_->raise();
    preview_form_->activateWindow();
  } else {
    preview_form_->show();
  }
  // Runs for a window that was already open as well, so a repeated click brings it up to date.
  preview_form_->Refresh();
}

void TReportCommands::GenerateReport1Click() {
  if (!module_.DataSets->Active() || module_.DataSets->IsEmpty()) return;
  if (!report_options_) report_options_ = new TReportOptionsForm(module_, owner_);
  try {
    // The key limits the query to the current data set, where DataSetsReportClick passes 0.
    module_.ShowDataSetsQuery(module_.DataSets->FieldByName(QStringLiteral("DataSetID"))->AsInteger());
    PreviewDataSetsReport();
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, false);
  }
  ShowDataSetsAgain();
}

}  // namespace nv::halyard
