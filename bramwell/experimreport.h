#pragma once
#include <QStringList>
#include <memory>
#include <vector>

#include "ui/reportbands.h"

namespace nv {

class TChart;
class TLineSeries;
class TDataSet;

}  // namespace nv

namespace nv::bramwell {

class TDBModule;
class TDS;
class TReportOptionsForm;

// The report of stored analyses: for every row of the module's analysis table
// under its filter, its header and properties, its data sets with files,
// configuration lines with their properties and curve charts, the fit-quality
// criteria, and its parameter groups and parameters, as chosen in the options.
class TFullExperimDBReport {
 public:
  TFullExperimDBReport(TDBModule& module, const TReportOptionsForm& options);
  // Closes the queries the report used and switches the criteria filters off.
  ~TFullExperimDBReport();
  TFullExperimDBReport(const TFullExperimDBReport&) = delete;
  TFullExperimDBReport& operator=(const TFullExperimDBReport&) = delete;

  TReport QuickRep1;

  // Handlers.
  void AnalysisChanged();
  void QuickRep1BeforePrint();
  void FilesModelsSubDetailBeforePrint(bool& print);
  bool ConfigSubDetailNeedData();
  void FQCriteriaSubDetailBeforePrint();
  void FQCGraphsSubDetailBeforePrint(TReportBand& band);
  void LinksSubDetailBeforePrint();
  void ParamsHeaderBeforePrint(bool& print);
  void ParamsSubDetailBeforePrint();

  // Configuration lines of the current data-set row ("id=text").
  QStringList ConfigLines;
  int ConfigIndex = 0;

  // The twelve curve charts in block order (decay, residuals, autocorrelation
  // of the blocks 0..3), and the four criterion charts.
  std::vector<TChart*> Charts;
  TChart *FQCTotalChart, *FQCParChart, *FQCAnisChart, *FQCPerpChart;
  // The module's report lists (TDBModule::ExpPropertiesQuery, TextCriteriaQuery).
  TDataSet* ExpObjectsQuery;
  TDataSet* FQTextCriteriaQuery;

 private:
  void Build();
  void AddConstraintLines(qlonglong model, int level);
  void AddSubModelLines(qlonglong model, int level, int depth);
  void BuildCharts(qlonglong model);
  void FillBlock(int block, const QString& name, const std::vector<double>& measured,
                 const std::vector<double>& response, const std::vector<double>& background,
                 const std::vector<double>& theory, const std::vector<double>& residual,
                 const std::vector<double>& autocorr, bool modified);
  void FillCriterionChart(TChart* chart, const QString& type);
  bool IsAnisotropy() const;
  QString LastLineText() const;

  TDBModule& module_;
  const TReportOptionsForm& options_;
  std::unique_ptr<TDS> ds_;
  std::vector<std::unique_ptr<TChart>> chart_owner_;
  std::vector<std::unique_ptr<TLineSeries>> series_;  // 4 + 1 + 1 per block
  std::vector<std::unique_ptr<TLineSeries>> criterion_series_;
  bool graphs_chosen_ = false;
  int blocks_ = 0;
  bool modified_ = false;
  QString last_line_;
};

}  // namespace nv::bramwell
