/*
 * Prints the full report of an analysis: a tree of bands is laid out once, and callbacks on the
 * bands then fill it row by row while the report runs. The constructor creates the charts, takes
 * the page setup from the options form and builds the bands, in that order, because the layout
 * needs both the charts and the printable width. For each analysis the callbacks reopen the
 * queries of the shared data module, and for each data-set row they write the configuration as
 * "id=text" lines, which a sub-detail then prints one at a time. The same data module serves other
 * users, so the filters set here last as long as the report object and are switched off in its
 * destructor.
 */
#include "bramwell/experimreport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "analysisdb/analysisbrowse.h"
#include "bramwell/dbmodule.h"
#include "bramwell/reportoptionsform.h"
#include "bramwell/storeddataset.h"
#include "syslib/curvememo.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"

namespace nv::bramwell {

namespace {

// Design sizes are given in screen pixels (96 per inch).
constexpr double Px(double pixels) { return pixels * 25.4 / 96.0; }

// The first six colours belong to a block's six series in the order used by FillBlock; kBlack
// replaces all of them when the options ask for no colour, and it also draws the criterion curves.
constexpr TColor kMeasuredColor = 0x00FF00;
constexpr TColor kTheoryColor = 0x0000FF;
constexpr TColor kResponseColor = 0xFF0000;
constexpr TColor kBackgroundColor = 0xFFFF00;
constexpr TColor kResidualColor = 0xFF00FF;
constexpr TColor kAutocorrColor = 0x00FFFF;
constexpr TColor kBlack = 0x000000;

// These only form the object names of the charts. FillBlock packs the chosen blocks from the
// front, so with the anisotropy block unchecked the charts named "Anis..." may show the parallel
// curves; the visible title is set there.
const char* const kBlockNames[4] = {"Total", "Anis", "Par", "Perp"};

// A missing, closed or empty data set and an unknown field all give an empty string, so callbacks
// can read a row without checking first, but cannot tell these cases from a blank field.
QString Text(const TDataSet* d, const char* field) {
  if (!d || !d->Active() || d->IsEmpty()) return QString();
  const TField* f = d->FindField(QString::fromLatin1(field));
  return f ? f->AsString() : QString();
}

QVariant Value(const TDataSet* d, const char* field) {
  if (!d || !d->Active() || d->IsEmpty()) return QVariant();
  const TField* f = d->FindField(QString::fromLatin1(field));
  return f ? f->Value() : QVariant();
}

// Callers put the type in parentheses, so the stored "(None)" would print as "((None))"; with this
// it prints as "(None)".
QString TypeText(const QString& type) {
  return type == QLatin1String("(None)") ? QStringLiteral("None") : type;
}

// The chart is created without a parent, so the caller must take ownership; the constructor does
// so by placing it in chart_owner_ at once.
TChart* MakeReportChart(const QString& name) {
  auto* chart = new TChart;
  chart->setObjectName(name);
  chart->SetLegendVisible(false);
  chart->SetYLabelFormat("#0.###");
  chart->SetColor(0xFFFFFF);
  chart->SetBackColor(0xFFFFFF);
  return chart;
}

}  // namespace

// The steps depend on each other: series need their charts, and Build needs the charts, the page
// width and the two query pointers below. The module and the options form are held by reference
// and must outlive the report.
TFullExperimDBReport::TFullExperimDBReport(TDBModule& module, const TReportOptionsForm& options)
    : module_(module), options_(options) {
  // These point to queries that the data module owns; the report opens them through the module and
  // closes them with CloseReportLists, but does not delete them.
  ExpObjectsQuery = module_.ExpPropertiesQuery;
  FQTextCriteriaQuery = module_.TextCriteriaQuery;

  // The twelve curve charts in block order and their series: measured,
  // theory, response, background on the decay chart, one on each other.
  for (int b = 0; b < 4; ++b)
    for (const char* kind : {"DecayChart", "ResidualsChart", "AutocorrChart"}) {
      chart_owner_.emplace_back(
          MakeReportChart(QString::fromLatin1(kBlockNames[b]) + QString::fromLatin1(kind)));
      // Charts holds plain pointers to the charts owned by chart_owner_, at index block * 3 +
      // kind, where kind is 0 for decay, 1 for residuals and 2 for autocorrelation.
      Charts.push_back(chart_owner_.back().get());
    }
  for (int b = 0; b < 4; ++b) {
    for (int s = 0; s < 6; ++s) {
      series_.push_back(std::make_unique<TLineSeries>());
      // Series 0 to 3 go to the block's decay chart, series 4 to its residuals and series 5 to its
      // autocorrelation. For block 2 and series 5 the index is 2 * 3 + (5 - 3) = 8, the last chart
      // of the third block.
      series_.back()->SetParentChart(Charts[static_cast<std::size_t>(b * 3 + (s < 4 ? 0 : s - 3))]);
      series_.back()->SetActive(true);
    }
  }
  // The three arrays are read with one index, so names, titles and target members must stay in the
  // same order: total, parallel, anisotropy, perpendicular.
  const char* fqc[4] = {"FQCTotalChart", "FQCParChart", "FQCAnisChart", "FQCPerpChart"};
  const char* titles[4] = {"Total", "Parallel", "Anisotropy", "Perpendicular"};
  TChart** targets[4] = {&FQCTotalChart, &FQCParChart, &FQCAnisChart, &FQCPerpChart};
  for (int i = 0; i < 4; ++i) {
    chart_owner_.emplace_back(MakeReportChart(QString::fromLatin1(fqc[i])));
    *targets[i] = chart_owner_.back().get();
    (*targets[i])->SetTitleLines({QString::fromLatin1(titles[i])});
  }

  // Page setup: the design page unless the size texts were changed. The bands
  // are laid out for the page's printable width.
  const QString length = options_.LengthEdit->text();
  const QString width = options_.WidthEdit->text();
  const auto number = [](const QLineEdit* e) { return StrToFloat(e->text().toStdString()); };
  // The texts are compared, not the numbers, so "210.0" also counts as changed and is simply
  // converted. The margins below are taken over in either case.
  if (length != QLatin1String("210") || width != QLatin1String("297")) {
    QuickRep1.PageLength = number(options_.LengthEdit);
    QuickRep1.PageWidth = number(options_.WidthEdit);
  }
  QuickRep1.BottomMargin = number(options_.BottomMarginEdit);
  QuickRep1.TopMargin = number(options_.TopMarginEdit);
  QuickRep1.LeftMargin = number(options_.LeftMarginEdit);
  QuickRep1.RightMargin = number(options_.RightMarginEdit);

  // Must come after the page size and margins are set, since the layout takes the printable width
  // from them once and does not follow later changes.
  Build();

  // Only graphic criteria get charts; the results are filtered per chart.
  module_.tbCriterion->SetFilter(QStringLiteral("Type = 'Graphic'"));
  // This filter makes the criterion graphs band step through graphic criteria only. It acts on the
  // module's shared table until the destructor switches it off.
  module_.tbCriterion->SetFiltered(true);
  // Only the switch is set here; the filter text is written by FillCriterionChart for each chart
  // before it reads the rows.
  module_.tbCriteriaProps->SetFiltered(true);
  // The callbacks capture this, so the report object must stay at its address while QuickRep1 can
  // still print.
  QuickRep1.BeforePrint = [this](TReport&) { QuickRep1BeforePrint(); };
}

// Gives the shared tables back unfiltered and closes the report's lists, so that windows bound to
// them see all their rows again.
TFullExperimDBReport::~TFullExperimDBReport() {
  module_.CloseReportLists();
  module_.tbCriterion->SetFiltered(false);
  module_.tbCriteriaProps->SetFiltered(false);
  module_.tbCriteriaProps->SetFilter(QString());
  // The series are destroyed in the destructor's body, while the charts they are attached to still
  // exist; the members, chart_owner_ among them, go only after the body ends.
  criterion_series_.clear();
  series_.clear();
}

// Plain numbers in the layout are millimetres and Px turns 96-per-inch pixels into them, so Px(40)
// is about 10.6 mm. Items that a callback changes are given a Name, because the callbacks look
// them up by band name and item name; renaming one here means renaming it there too.
void TFullExperimDBReport::Build() {
  TReport& r = QuickRep1;
  // The printable width; the tables size their columns within it.
  const double w = std::max(20.0, r.PageWidth - r.LeftMargin - r.RightMargin);
  // A text of a table column; wrap: it may go on over more lines.
  const auto cell = [](TReportItem* item, TReportTable* table, int column, bool wrap = false, int span = 1) {
    item->Table = table;
    item->Column = column;
    item->Span = span;
    item->WordWrap = wrap;
    // The item is returned so that a call can go on with ->Name, ->Alignment or ->NumberText.
    return item;
  };

  TReportBand* title = r.SetTitle(QStringLiteral("TitleBand1"), Px(40));
  TReportItem* caption = title->AddLabel(QStringLiteral("Analysis Report"), 0, 0, w, 8);
  caption->Bold = true;
  caption->FontSize = 12;
  caption->Alignment = Qt::AlignCenter;
  title->AddRule(0, 9, w, Px(2));

  // One detail band prints for each row of tbExperims, and the property, data-set and parameter
  // bands below hang on it, so they are printed anew for each analysis.
  TReportBand* detail = r.SetDetail(QStringLiteral("DetailBand"), Px(66), module_.tbExperims);
  detail->AddLabel(QStringLiteral("Analysis"), 0, 0, 40, 5)->Bold = true;
  detail->AddLabel(QStringLiteral(" ID:"), 0, 6, 10, 4);
  detail->AddDataText(module_.tbExperims, QStringLiteral("AnalysisID"), 10, 6, 20, 4);
  detail->AddLabel(QStringLiteral("Name:"), 32, 6, 12, 4);
  detail->AddDataText(module_.tbExperims, QStringLiteral("Name"), 44, 6, w - 90, 4)->WordWrap = true;
  detail->AddLabel(QStringLiteral("Date:"), w - 44, 6, 10, 4);
  detail->AddDataText(module_.tbExperims, QStringLiteral("AnalysisDate"), w - 34, 6, 34, 4);
  detail->AddLabel(QStringLiteral("Description:"), 0, 11, 24, 4)->Name = QStringLiteral("DescriptionLabel");
  TReportItem* description = detail->AddRichText(QString(), 24, 11, w - 24, 5);
  description->Name = QStringLiteral("DescriptionText");
  description->AutoStretch = true;
  // Runs before the bands under this analysis are printed, which is why the queries they step
  // through are opened here and not in those bands.
  detail->BeforePrint = [this, detail](TReportBand&, bool&) {
    AnalysisChanged();
    const QVariant d = Value(module_.tbExperims, "Description");
    // Only a null description hides the label and the text and shrinks the band from 66 to 46
    // pixels; a stored empty text keeps the space.
    const bool has = !d.isNull();
    detail->Item(QStringLiteral("DescriptionLabel"))->Enabled = has;
    TReportItem* text = detail->Item(QStringLiteral("DescriptionText"));
    text->Enabled = has;
    text->Text = d.toString();
    detail->Height = Px(has ? 66 : 46);
  };

  // The head cells and the row cells join the same table with the same column numbers, which keeps
  // the heads above their values when the column widths are worked out.
  TReportTable* propsTable = r.AddTable(3, 40);
  TReportBand* expChild = detail->AddChild(QStringLiteral("ExperimentChild"), Px(20));
  expChild->AddLabel(QStringLiteral("Analysis Properties:"), 0, 0, 38, 4)->Bold = true;
  cell(expChild->AddLabel(QStringLiteral("Type"), 40, 0, 35, 4), propsTable, 0, true);
  cell(expChild->AddLabel(QStringLiteral("Name"), 75, 0, 40, 4), propsTable, 1, true);
  cell(expChild->AddLabel(QStringLiteral("Value"), 115, 0, 55, 4), propsTable, 2, true);
  TReportBand* expParams =
      detail->AddSubDetail(QStringLiteral("ExpParamsSubDetail"), Px(16), ExpObjectsQuery);
  cell(expParams->AddDataText(ExpObjectsQuery, QStringLiteral("Type"), 40, 0, 35, 4), propsTable, 0, true);
  cell(expParams->AddDataText(ExpObjectsQuery, QStringLiteral("Name"), 75, 0, 40, 4), propsTable, 1, true);
  cell(expParams->AddDataText(ExpObjectsQuery, QStringLiteral("Value"), 115, 0, 55, 4), propsTable, 2, true)
      ->NumberText = true;

  // Data sets.
  TReportTable* configTable = r.AddTable(9);
  // One band for each row of the data-set list. The files, configuration lines, charts and fit
  // criteria are nested in it and depend on the row its BeforePrint has prepared.
  TReportBand* files =
      detail->AddSubDetail(QStringLiteral("FilesModelsSubDetail"), Px(16), module_.FilesModelsQuery);
  TReportBand* configHeader = files->AddGroupHeader(QStringLiteral("ConfigHeader"), Px(36));
  configHeader->AddLabel(QStringLiteral("Analysis configuration:"), 0, 0, 60, 4)->Bold = true;
  struct TColumn {
    const char* head;
    const char* field;
    bool wrap;
  };
  // The index in this array is also the table column. An entry without a field gets only its head
  // here, and its value comes from a label below: "Data Set" is column 0 and "Convolution" column
  // 7. Adding or moving an entry means changing those two numbers, the loop's limit and the
  // table's column count.
  const TColumn columns[] = {{"Data Set", nullptr, true},
                             {"Date", "ObservDate", false},
                             {"Start", "StartAnalysisAt", false},
                             {"End", "EndAnalysisAt", false},
                             {"Start Crit.", "StartCriterionAt", false},
                             {"Start Conv.", "StartConvolutionAt", false},
                             {"Binning", "Binning", false},
                             {"Convolution", nullptr, false},
                             {"Data Set Type", "DataSetType", true}};
  for (int c = 0; c < 9; ++c) {
    // Column heads may wrap at their blanks.
    cell(configHeader->AddLabel(QString::fromLatin1(columns[c].head), 0, 5, 10, 4), configTable, c, true);
    if (columns[c].field)
      cell(files->AddDataText(module_.FilesModelsQuery, QString::fromLatin1(columns[c].field), 0, 0, 10, 4),
           configTable, c, columns[c].wrap);
  }
  // These two values are worked out from several fields, so they are labels filled by
  // FilesModelsSubDetailBeforePrint and not texts bound to a field.
  cell(files->AddLabel(QString(), 0, 0, 40, 4), configTable, 0, true)->Name = QStringLiteral("DataSetName");
  cell(files->AddLabel(QString(), 0, 0, 18, 4), configTable, 7)->Name = QStringLiteral("ConvolutionText");
  files->BeforePrint = [this](TReportBand&, bool& print) { FilesModelsSubDetailBeforePrint(print); };

  TReportTable* filesTable = r.AddTable(3, 10);
  TReportBand* fileRows = files->AddSubDetail(QStringLiteral("FilesSubDetail"), Px(16), module_.FilesQuery);
  fileRows->PrintIfEmpty = true;
  TReportBand* filesHeader = fileRows->AddGroupHeader(QStringLiteral("FilesHeader"), Px(16));
  cell(filesHeader->AddLabel(QStringLiteral("File Name"), 10, 0, 70, 4), filesTable, 0, true);
  cell(filesHeader->AddLabel(QStringLiteral("Type"), 80, 0, 40, 4), filesTable, 1, true);
  cell(filesHeader->AddLabel(QStringLiteral("Polarization"), 120, 0, 50, 4), filesTable, 2, true);
  cell(fileRows->AddDataText(module_.FilesQuery, QStringLiteral("FileName"), 10, 0, 70, 4), filesTable, 0,
       true);
  cell(fileRows->AddDataText(module_.FilesQuery, QStringLiteral("Type"), 80, 0, 40, 4), filesTable, 1, true);
  cell(fileRows->AddDataText(module_.FilesQuery, QStringLiteral("Polarization"), 120, 0, 50, 4), filesTable,
       2, true);
  // The files are in the measurements database, so neither the header nor the rows print unless
  // the join worked and the data set was found there. Both bands share the test so that a header
  // cannot appear without its rows.
  const auto joined = [this](TReportBand&, bool& print) {
    print = module_.MeasurementsJoined && module_.DataSetFound;
  };
  filesHeader->BeforePrint = joined;
  fileRows->BeforePrint = joined;

  // Configuration lines with the properties of their objects beside them.
  TReportTable* modelTable = r.AddTable(4);
  TReportBand* config = files->AddSubDetail(QStringLiteral("ConfigSubDetail"), Px(16));
  // This band has no data set. The report asks for one line after another until the callback
  // returns false.
  config->NeedData = [this] { return ConfigSubDetailNeedData(); };
  cell(config->AddLabel(QString(), 0, 0, 12, 4), modelTable, 0)->Name = QStringLiteral("IdLabel");
  cell(config->AddLabel(QString(), 12, 0, 98, 4), modelTable, 1, true)->Name = QStringLiteral("TextLabel");
  TReportBand* modHeader = config->AddGroupHeader(QStringLiteral("ModConfigHeader"), Px(16));
  cell(modHeader->AddLabel(QStringLiteral("ID"), 0, 0, 12, 4), modelTable, 0);
  cell(modHeader->AddLabel(QStringLiteral("Configuration:"), 12, 0, 60, 4), modelTable, 1, true);
  cell(modHeader->AddLabel(QStringLiteral("Properties:"), 110, 0, 40, 4), modelTable, 2, true)->Name =
      QStringLiteral("PropertiesLabel");
  // Steps through tbOwnModPars, which ConfigSubDetailNeedData reloads for each configuration line,
  // so the rows are the properties of the line just printed.
  TReportBand* props =
      config->AddSubDetail(QStringLiteral("ObjPropsSubDetail"), Px(16), module_.tbOwnModPars);
  TReportItem* marker = cell(props->AddLabel(QString(), 12, 0, 98, 4), modelTable, 1);
  marker->Name = QStringLiteral("Marker");
  marker->Alignment = Qt::AlignLeft | Qt::AlignTop;
  cell(props->AddDataText(module_.tbOwnModPars, QStringLiteral("Name"), 110, 0, 30, 4), modelTable, 2, true)
      ->Alignment = Qt::AlignLeft | Qt::AlignTop;
  // The value is a label filled in BeforePrint, because its line breaks have to be converted
  // before it is printed.
  TReportItem* propValue = cell(props->AddLabel(QString(), 140, 0, 30, 4), modelTable, 3, true);
  propValue->Name = QStringLiteral("Value");
  propValue->Alignment = Qt::AlignLeft | Qt::AlignTop;
  propValue->NumberText = true;
  props->BeforePrint = [this, props](TReportBand&, bool&) {
    const QString last = last_line_;
    // The marker copies the leading blanks of the configuration line, so the dash stands under the
    // first letter of that line. For a line that starts with 8 blanks the marker is 8 blanks and a
    // dash.
    int blanks = 0;
    while (blanks < last.size() && last[blanks] == QLatin1Char(' ')) ++blanks;
    props->Item(QStringLiteral("Marker"))->Text = QString(blanks, QLatin1Char(' ')) + QChar(0x2014);
    // A value holding line breaks prints whole, line by line.
    props->Item(QStringLiteral("Value"))->Text =
        Text(module_.tbOwnModPars, "Value").replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  };
  // The charts hang on the footer of the configuration lines, so they print after the last line of
  // a data-set row.
  TReportBand* footer = config->AddGroupFooter(QStringLiteral("ConfigPropsFooter"), Px(5));
  TReportBand* graphs = footer->AddChild(QStringLiteral("GraphsChild"), Px(310));
  // The position and size given here are placeholders that BuildCharts replaces for each row.
  // BuildCharts finds the items by their number in this band, so the twelve charts must be its
  // first items, in the order of Charts.
  for (int i = 0; i < 12; ++i) {
    TReportItem* item = graphs->AddChart(Charts[static_cast<std::size_t>(i)], 0, 0, 1, 1);
    item->Name = Charts[static_cast<std::size_t>(i)]->objectName();
  }

  TReportTable* criteriaTable = r.AddTable(3, 10);
  // The text results of the current data-set row, opened by OpenTextCriteria. Its cells are labels
  // because the value column joins two fields.
  TReportBand* fqText =
      files->AddSubDetail(QStringLiteral("FQCriteriaSubDetail"), Px(16), FQTextCriteriaQuery);
  fqText->PrintIfEmpty = true;
  TReportBand* fqHeader = fqText->AddGroupHeader(QStringLiteral("FQCriteriaHeader"), Px(36));
  fqHeader->AddLabel(QStringLiteral("FQ Criteria:"), 0, 0, 40, 4)->Bold = true;
  cell(fqHeader->AddLabel(QStringLiteral("Name"), 10, 5, 60, 4), criteriaTable, 0, true);
  cell(fqHeader->AddLabel(QStringLiteral("Value"), 70, 5, 70, 4), criteriaTable, 1, true);
  cell(fqHeader->AddLabel(QStringLiteral("Type"), 140, 5, 30, 4), criteriaTable, 2, true);
  cell(fqText->AddLabel(QString(), 10, 0, 60, 4), criteriaTable, 0, true)->Name = QStringLiteral("NameLabel");
  cell(fqText->AddLabel(QString(), 70, 0, 70, 4), criteriaTable, 1, true)->Name =
      QStringLiteral("ValueLabel");
  cell(fqText->AddLabel(QString(), 140, 0, 30, 4), criteriaTable, 2, true)->Name =
      QStringLiteral("TypeLabel");
  fqText->BeforePrint = [this](TReportBand&, bool&) { FQCriteriaSubDetailBeforePrint(); };

  TReportBand* fqGraphs =
      files->AddSubDetail(QStringLiteral("FQCGraphsSubDetail"), Px(165), module_.tbCriterion);
  fqGraphs->AddDataText(module_.tbCriterion, QStringLiteral("Name"), 0, 0, w, 4)->Name =
      QStringLiteral("CriterionName");
  // Two columns with a gap of 2 mm: for a printable width of 277 mm each chart is 137.5 mm wide
  // and the right one starts at 139.5 mm.
  const double half = (w - 2) / 2;
  fqGraphs->AddChart(FQCTotalChart, 0, 5, half, Px(150))->Name = QStringLiteral("FQCTotalChart");
  fqGraphs->AddChart(FQCParChart, half + 2, 5, half, Px(150))->Name = QStringLiteral("FQCParChart");
  fqGraphs->AddChart(FQCAnisChart, 0, 5 + Px(150), half, Px(150))->Name = QStringLiteral("FQCAnisChart");
  fqGraphs->AddChart(FQCPerpChart, half + 2, 5 + Px(150), half, Px(150))->Name =
      QStringLiteral("FQCPerpChart");
  fqGraphs->BeforePrint = [this](TReportBand& band, bool&) { FQCGraphsSubDetailBeforePrint(band); };

  // Parameters: the groups and the free parameters share the columns; a free
  // parameter's type letter has a narrow column of its own before its name.
  TReportTable* paramTable = r.AddTable(11);
  // heads, fields and numberText share one index. Entries 0 to 6 fill table columns 2 to 8; the
  // name takes columns 0 and 1, the model ID column 9 and the owner column 10.
  const char* heads[] = {"Value", "Minimum", "Maximum", "Fixed", "CI Left", "CI Right", "CI Analysis"};
  const char* fields[] = {"Value", "Minimum", "Maximum", "Fixed", "CILeft", "CIRight", "CIAnalysis"};
  // Minimum, Maximum and the interval's ends are numbers stored as text.
  const bool numberText[] = {false, true, true, false, true, true, false};
  TReportBand* groups = detail->AddSubDetail(QStringLiteral("GroupsSubDetail"), Px(16), module_.tbGroups);
  TReportBand* groupsHeader = groups->AddGroupHeader(QStringLiteral("GroupsHeader"), Px(36));
  TReportBand* params = detail->AddSubDetail(QStringLiteral("ParamsSubDetail"), Px(16), module_.ModParsQuery);
  TReportBand* paramsHeader = params->AddGroupHeader(QStringLiteral("ParamsHeader"), Px(36));
  // Both headers get the same titles because only one of them prints for an analysis:
  // ParamsHeaderBeforePrint drops the second when there are groups.
  for (TReportBand* h : {groupsHeader, paramsHeader}) {
    // A table that goes on to the next page takes its column titles along.
    h->RepeatOnNewPage = true;
    h->AddLabel(QStringLiteral("Parameters:"), 0, 0, 40, 4)->Bold = true;
    // The head covers the type-letter column and the name column together; the leading blanks move
    // the word to where the free parameters' names start.
    cell(h->AddLabel(h == paramsHeader ? QStringLiteral("       Name") : QStringLiteral("Name"), 0, 5, 30, 4),
         paramTable, 0, false, 2);
    for (int i = 0; i < 7; ++i)
      cell(h->AddLabel(QString::fromLatin1(heads[i]), 0, 5, 15.5, 4), paramTable, 2 + i, true);
    cell(h->AddLabel(QStringLiteral("Model ID"), 0, 5, 13, 4), paramTable, 9, true);
    cell(h->AddLabel(QStringLiteral("Owner"), 0, 5, 18.5, 4), paramTable, 10, true);
  }
  // A group has no type letter, so its name takes both of the first two columns.
  cell(groups->AddDataText(module_.tbGroups, QStringLiteral("Name"), 0, 0, 30, 4), paramTable, 0, true, 2);
  for (int i = 0; i < 7; ++i)
    cell(groups->AddDataText(module_.tbGroups, QString::fromLatin1(fields[i]), 0, 0, 15.5, 4), paramTable,
         2 + i)
        ->NumberText = numberText[i];
  // Loads the parameters linked into this group before the nested links band steps through
  // LinksQuery.
  groups->BeforePrint = [this](TReportBand&, bool&) {
    module_.OpenGroupMembers(Value(module_.tbGroups, "GroupID"));
  };
  TReportBand* linkRows = groups->AddSubDetail(QStringLiteral("LinksSubDetail"), Px(16), module_.LinksQuery);
  TReportItem* linked = linkRows->AddLabel(QString(), 10, 0, w - 10, 4);
  linked->Name = QStringLiteral("ParameterText");
  linked->WordWrap = true;
  linkRows->BeforePrint = [this](TReportBand&, bool&) { LinksSubDetailBeforePrint(); };
  paramsHeader->BeforePrint = [this](TReportBand&, bool& print) { ParamsHeaderBeforePrint(print); };
  cell(params->AddLabel(QString(), 0, 0, 4, 4), paramTable, 0)->Name = QStringLiteral("TypeLetter");
  cell(params->AddDataText(module_.ModParsQuery, QStringLiteral("Name"), 5, 0, 25, 4), paramTable, 1, true);
  for (int i = 0; i < 7; ++i)
    cell(params->AddDataText(module_.ModParsQuery, QString::fromLatin1(fields[i]), 0, 0, 15.5, 4), paramTable,
         2 + i)
        ->NumberText = numberText[i];
  cell(params->AddDataText(module_.ModParsQuery, QStringLiteral("ModelID"), 0, 0, 13, 4), paramTable, 9);
  cell(params->AddDataText(module_.ModParsQuery, QStringLiteral("Owner"), 0, 0, 18.5, 4), paramTable, 10,
       true);
  params->BeforePrint = [this](TReportBand&, bool&) { ParamsSubDetailBeforePrint(); };
  // The closing rule prints once for every analysis.
  TReportBand* summary = detail->AddSubDetail(QStringLiteral("SummuryBand"), Px(5));
  // The flag flips on each call: the first call makes it true and prints the rule, the second
  // makes it false and ends the band, which leaves it ready for the next analysis. It lives in a
  // shared_ptr because the callback outlives Build and copies of it must share one flag.
  auto once = std::make_shared<bool>(false);
  summary->NeedData = [once] { return *once = !*once; };
  summary->AddRule(0, 1, w, Px(2));

  TReportBand* pageFooter = r.SetPageFooter(QStringLiteral("PageFooterBand1"), Px(20));
  pageFooter->AddPrintDate(QStringLiteral("Printed "), 0, 1, 60, 4);
  TReportItem* page = pageFooter->AddPageNumber(QString(), w - 30, 1, 30, 4);
  page->Alignment = Qt::AlignRight | Qt::AlignVCenter;
}

bool TFullExperimDBReport::IsAnisotropy() const { return module_.IsAnisotropy(); }

// Brings the module's lists in line with the current row of tbExperims. It is called once before
// printing starts and again by the detail band for each analysis.
void TFullExperimDBReport::AnalysisChanged() {
  // A failure to open the data-set list must not stop the report; the type, parameters and
  // properties are still read.
  try {
    module_.OpenDataSetList();
  } catch (const std::exception&) {
    // The list stays as it could be opened.
  }
  const QVariant a = Value(module_.tbExperims, "AnalysisID");
  // Each analysis is printed with its own type.
  module_.ReadAnalysisType(a);
  // Relies on the module standing on the current analysis. The type read just before is what
  // IsAnisotropy answers with until the next analysis is reached.
  module_.OpenParameterList();
  module_.OpenExperimentProperties(a);
}

// Turns the check boxes of the options form into band switches. A header and its rows follow the
// same box, so a title is not left without its list.
void TFullExperimDBReport::QuickRep1BeforePrint() {
  AnalysisChanged();
  const TReportOptionsForm& o = options_;
  const auto enable = [this](const char* name, bool on) {
    // A name that matches no band is passed over silently, so a band renamed in Build would stop
    // following its check box without any message.
    if (TReportBand* b = QuickRep1.Band(QString::fromLatin1(name))) {
      b->Enabled = on;
    }
  };
  enable("ExperimentChild", o.ExpPropCheckBox->isChecked());
  enable("ExpParamsSubDetail", o.ExpPropCheckBox->isChecked());
  enable("ConfigHeader", o.ConfigCheckBox->isChecked());
  enable("FilesModelsSubDetail", o.ConfigCheckBox->isChecked());
  enable("FilesHeader", o.FilesCheckBox->isChecked());
  enable("FilesSubDetail", o.FilesCheckBox->isChecked());
  enable("ModConfigHeader", o.ModConfigCheckBox->isChecked());
  enable("ConfigSubDetail", o.ModConfigCheckBox->isChecked());
  enable("ObjPropsSubDetail", o.ModPropCheckBox->isChecked());
  QuickRep1.Band(QStringLiteral("ModConfigHeader"))->Item(QStringLiteral("PropertiesLabel"))->Enabled =
      o.ModPropCheckBox->isChecked();
  // The choice is remembered because BuildCharts switches the charts band off for a row without
  // curves, and the next row needs the user's choice back.
  graphs_chosen_ = o.GraphCheckBox->isChecked();
  enable("ConfigPropsFooter", graphs_chosen_);
  enable("GraphsChild", graphs_chosen_);
  enable("FQCriteriaHeader", o.FQCriterionCheckBox->isChecked());
  enable("FQCriteriaSubDetail", o.FQCriterionCheckBox->isChecked());
  enable("FQCGraphsSubDetail", o.FQCriterionCheckBox->isChecked());
  enable("GroupsHeader", o.ParamCheckBox->isChecked());
  enable("GroupsSubDetail", o.ParamCheckBox->isChecked());
  // The linked parameters have a box of their own, but their band is nested in the groups band.
  enable("LinksSubDetail", o.LinksCheckBox->isChecked());
  enable("ParamsHeader", o.ParamCheckBox->isChecked());
  enable("ParamsSubDetail", o.ParamCheckBox->isChecked());
}

// Prepares everything nested under one data-set row: it opens the row's files and text criteria,
// writes its name and convolution, collects the configuration lines and fills the charts.
// ConfigLines must be complete before ConfigIndex is reset at the end.
void TFullExperimDBReport::FilesModelsSubDetailBeforePrint(bool&) {
  TDataSet* list = module_.FilesModelsQuery;
  module_.OpenDataSetFiles();
  ConfigLines.clear();
  module_.OpenTextCriteria(Value(list, "ID"));
  // The detail tables of the row follow it (the report holds their notifications).
  module_.tbLinks->Refresh();

  TReportBand* band = QuickRep1.Band(QStringLiteral("FilesModelsSubDetail"));
  QString name = QStringLiteral("Not Found"), convolution = QStringLiteral("None");
  if (module_.MeasurementsJoined && module_.DataSetFound) {
    const QString measured = Text(list, "Name");
    const QString stored = Text(list, "DSName");
    // With the measured name "S1" and the stored name "S1" the cell shows "S1"; with the stored
    // name "S2" it shows "S1: S2", so a data set renamed since then is visible. Without a measured
    // name it stays "Not Found".
    name = measured.isEmpty()   ? QStringLiteral("Not Found")
           : measured == stored ? measured
                                : measured + QStringLiteral(": ") + stored;
    const bool conv = StoredFlag(Value(list, "IsConvolution"));
    const bool ref = StoredFlag(Value(list, "IsReference"));
    // IsReference counts only together with IsConvolution: both flags give "Reference",
    // convolution alone "Scatter", and anything else "None".
    convolution = conv && ref ? QStringLiteral("Reference")
                  : conv      ? QStringLiteral("Scatter")
                              : QStringLiteral("None");
  }
  band->Item(QStringLiteral("DataSetName"))->Text = name;
  band->Item(QStringLiteral("ConvolutionText"))->Text = convolution;

  TDatabase& db = *module_.CurrentDatabase;
  if (Text(list, "DataSetType") == QLatin1String("Simulated")) {
    // Each entry is "id=text". The id 0 stands for no object, so this line prints without
    // properties.
    ConfigLines << QStringLiteral("0=Source: Simulated data");
    TDataSet* links = module_.tbLinks;
    if (links->Active()) {
      const TField* modelField = links->FindField(QStringLiteral("ModelID"));
      // For simulated data the linked source models are listed one level in, with 8 blanks. A
      // model that can't be found keeps its id but gets no text.
      for (int row = 0; modelField && row < links->RecordCount(); ++row) {
        const QVariant model = links->ValueAt(row, modelField->Index());
        const auto found = StoredModel(db, model.toLongLong());
        const QString text = found ? found->modelClass + QStringLiteral(": ") + found->type : QString();
        ConfigLines << model.toString() + QStringLiteral("=        ") + text;
      }
    }
  }
  // A row without a model gives 0, which ShowObjectProperties takes as no node.
  const qlonglong m = DataSetRowModel(db, Value(list, "ID").toLongLong()).value_or(0);
  module_.ShowObjectProperties(m, 2, 0);
  {
    const auto found = StoredModel(db, m);
    ConfigLines << QString::number(m) + QStringLiteral("=Model: ") + (found ? found->name : QString()) +
                       QStringLiteral(" (") + TypeText(found ? found->type : QString()) + QStringLiteral(")");
  }
  // The model's constraints once, one level under its line; then its sub-models.
  AddConstraintLines(m, 1);
  // The sub-models start at level 0 because AddSubModelLines itself indents them by one level more
  // than the level it is given.
  AddSubModelLines(m, 0, 0);

  // Undoes a switch-off that BuildCharts may have made for the row before.
  TReportBand* graphs = QuickRep1.Band(QStringLiteral("GraphsChild"));
  graphs->Enabled = graphs_chosen_;
  // Charts print no text: the pass that measures the columns goes without them.
  if (graphs_chosen_ && !QuickRep1.Measuring()) BuildCharts(m);

  TReportBand* modHeader = QuickRep1.Band(QStringLiteral("ModConfigHeader"));
  TReportBand* config = QuickRep1.Band(QStringLiteral("ConfigSubDetail"));
  // The test keeps these bands off when the user left them out; without it, the lines collected
  // above would switch them on again. The index starts at 0 so that the new row prints from its
  // first line.
  if (options_.ModConfigCheckBox->isChecked()) {
    ConfigIndex = 0;
    modHeader->Enabled = !ConfigLines.isEmpty();
    config->Enabled = !ConfigLines.isEmpty();
  }
}

// Each level is 8 blanks. A constraint with id 12, name "K", type "T" and analysis type "A" at
// level 1 becomes "12=", 8 blanks and "Constraint: K: T (A)"; without a name the "K: " is left
// out. ConfigSubDetailNeedData recognises a constraint by the word "Constraint:", so the two must
// be changed together.
void TFullExperimDBReport::AddConstraintLines(qlonglong model, int level) {
  for (const TConstraintSummary& c : ModelConstraints(*module_.CurrentDatabase, model))
    ConfigLines << QString::number(c.id) + QLatin1Char('=') + QString(8 * level, QLatin1Char(' ')) +
                       QStringLiteral("Constraint: ") +
                       (c.name.isEmpty() ? QString() : c.name + QStringLiteral(": ")) + c.type +
                       QStringLiteral(" (") + c.analysisType + QLatin1Char(')');
}

// Lists the sub-models depth first, each one followed by its constraints and then its own
// sub-models. Called with level 0, it indents a sub-model by 8 blanks and both its constraints and
// its sub-models by 16. The depth grows by one with each call and serves only to stop the
// recursion.
void TFullExperimDBReport::AddSubModelLines(qlonglong model, int level, int depth) {
  // A Link loop in damaged data would otherwise never end.
  if (depth > 64) return;
  std::vector<std::pair<qlonglong, QString>> rows;
  for (const TModelSummary& sub : SubModels(*module_.CurrentDatabase, model))
    rows.emplace_back(sub.id, QString::number(sub.id) + QLatin1Char('=') +
                                  QString(8 * (level + 1), QLatin1Char(' ')) + QStringLiteral("Model: ") +
                                  sub.name + QStringLiteral(" (") + TypeText(sub.type) + QLatin1Char(')'));
  for (const auto& [id, line] : rows) {
    ConfigLines << line;
    // A sub-model's constraints sit one level under its own line.
    AddConstraintLines(id, level + 2);
    AddSubModelLines(id, level + 1, depth + 1);
  }
}

// Delivers the next configuration line and loads its object's properties, so that the nested
// property band finds them. It returns false when the lines are used up, and also at once when
// there are none.
bool TFullExperimDBReport::ConfigSubDetailNeedData() {
  if (ConfigIndex >= ConfigLines.size()) return false;
  const QString line = ConfigLines[ConfigIndex];
  // The line is split at the first "=", since the id before it is a number; a further "=" in a
  // model's name stays in the text.
  const int eq = line.indexOf(QLatin1Char('='));
  const QString id = line.left(eq);
  const QString text = line.mid(eq + 1);
  TReportBand* band = QuickRep1.Band(QStringLiteral("ConfigSubDetail"));
  band->Item(QStringLiteral("IdLabel"))->Text = id;
  band->Item(QStringLiteral("TextLabel"))->Text = text;
  // Kept for the property rows below this line, whose marker copies its indent.
  last_line_ = text;
  // The node kind decides which object the id names: 7 for a constraint, 2 for a model. The last
  // argument, 0, asks for properties and not parameters.
  module_.ShowObjectProperties(id.toLongLong(), text.contains(QStringLiteral("Constraint:")) ? 7 : 2, 0);
  ++ConfigIndex;
  return true;
}

// Rebuilds the stored data set for the current row, fills the chosen blocks and places their
// charts in the band. It needs the list to stand on the row being printed, because FillBlock reads
// the channel range from there.
void TFullExperimDBReport::BuildCharts(qlonglong model) {
  module_.BuildStoredDataSet(ds_, model);
  TReportBand* graphs = QuickRep1.Band(QStringLiteral("GraphsChild"));
  const bool t = options_.TotalCheckBox->isChecked(), a = options_.AnisCheckBox->isChecked(),
             p = options_.ParCheckBox->isChecked(), q = options_.PerpCheckBox->isChecked();
  const bool anis = IsAnisotropy();
  modified_ = module_.IsModelModified();
  // All charts are switched off first, as fewer blocks than last time may be used and the spare
  // charts would otherwise print old curves.
  for (auto& item : graphs->Items) item->Enabled = false;
  blocks_ = 0;
  // Only an anisotropy analysis has the other three blocks, so any other analysis needs the total
  // box checked. If nothing can be drawn, the band is switched off and its height set to 0, so it
  // takes no space.
  if (!(ds_ && ds_->ChannelCount() > 0 && (t || a || p || q) && (anis || t))) {
    graphs->Enabled = false;
    graphs->Height = 0;
    return;
  }
  const TDS& d = *ds_;
  // Stands in for the response and background, which the anisotropy curve does not have; FillBlock
  // draws nothing from an empty curve.
  const std::vector<double> none;
  // The block number goes up only for chosen blocks, so there are no gaps: with total and parallel
  // checked they become blocks 0 and 1 and use charts 0 to 5.
  if (t)
    FillBlock(blocks_++, QStringLiteral("Total"), d.TotalMeasured, d.TotalIrf, d.TotalBackground,
              d.TotalTheory, d.TotalResidual, d.TotalAutocorr, modified_);
  if (anis) {
    if (a)
      FillBlock(blocks_++, QStringLiteral("Anisotropy"), d.AnisMeasured, none, none, d.AnisTheory,
                d.AnisResidual, d.AnisAutocorr, modified_);
    if (p)
      FillBlock(blocks_++, QStringLiteral("Parallel"), d.ParMeasured, d.ParIrf, d.ParBackground, d.ParTheory,
                d.ParResidual, d.ParAutocorr, modified_);
    if (q)
      FillBlock(blocks_++, QStringLiteral("Perpendicular"), d.PerpMeasured, d.PerpIrf, d.PerpBackground,
                d.PerpTheory, d.PerpResidual, d.PerpAutocorr, modified_);
  }
  if (blocks_ == 0) {
    graphs->Enabled = false;
    graphs->Height = 0;
    return;
  }
  // One or two blocks fit in a single row, three or four need two rows. A modified model shows
  // only the decay charts, so about half the height is enough.
  double height = Px(blocks_ <= 2 ? 310 : 620);
  if (modified_) height = Px(blocks_ <= 2 ? 160 : 320);
  graphs->Height = height;
  // Blocks two by two; a block is its decay chart over its residuals and autocorrelation.
  const TReport& r = QuickRep1;
  const double width = (std::max(20.0, r.PageWidth - r.LeftMargin - r.RightMargin) - 2) / 2.0;
  const double blockHeight = height / (blocks_ <= 2 ? 1 : 2);
  for (int b = 0; b < blocks_; ++b) {
    // Blocks run left to right, then down: block 3 has b % 2 = 1 and b / 2 = 1, so it stands in
    // the right column of the second row.
    const double left = (b % 2) * (width + 2), top = (b / 2) * blockHeight;
    TReportItem* decay = graphs->Items[static_cast<std::size_t>(b * 3)].get();
    TReportItem* residuals = graphs->Items[static_cast<std::size_t>(b * 3 + 1)].get();
    TReportItem* autocorr = graphs->Items[static_cast<std::size_t>(b * 3 + 2)].get();
    // Normally the decay chart takes half of the block and the residuals and autocorrelation a
    // quarter each. For a modified model the decay chart takes the whole block and the other two
    // are switched off.
    const double decayHeight = modified_ ? blockHeight : blockHeight * 0.5;
    decay->Left = left;
    decay->Top = top;
    decay->Width = width;
    decay->Height = decayHeight;
    decay->Enabled = true;
    residuals->Left = autocorr->Left = left;
    residuals->Width = autocorr->Width = width;
    residuals->Top = top + decayHeight;
    residuals->Height = autocorr->Height = blockHeight * 0.25;
    autocorr->Top = residuals->Top + residuals->Height;
    residuals->Enabled = autocorr->Enabled = !modified_;
  }
}

// Fills the three charts of one block. The curves use two kinds of index: measured, response and
// background are read by absolute channel, while theory, residuals and autocorrelation start at
// the first analysed channel. With a range of 100 to 300, the first point takes measured[100] but
// theory[0].
void TFullExperimDBReport::FillBlock(int block, const QString& name, const std::vector<double>& measured,
                                     const std::vector<double>& response,
                                     const std::vector<double>& background, const std::vector<double>& theory,
                                     const std::vector<double>& residual, const std::vector<double>& autocorr,
                                     bool modified) {
  TChart* decay = Charts[static_cast<std::size_t>(block * 3)];
  TChart* residuals = Charts[static_cast<std::size_t>(block * 3 + 1)];
  TChart* autocorrelation = Charts[static_cast<std::size_t>(block * 3 + 2)];
  TLineSeries* s[6];
  for (int i = 0; i < 6; ++i) {
    s[i] = series_[static_cast<std::size_t>(block * 6 + i)].get();
    // The series are reused for each data-set row, so the points of the row before have to go
    // first.
    s[i]->Clear();
  }
  const bool colored = options_.Colored();
  const TColor colors[6] = {kMeasuredColor,   kTheoryColor,   kResponseColor,
                            kBackgroundColor, kResidualColor, kAutocorrColor};
  for (int i = 0; i < 6; ++i) s[i]->SetSeriesColor(colored ? colors[i] : kBlack);
  // The decay chart shows its own channel labels only when the charts below it are hidden.
  decay->BottomAxis().Axis()->setTickLabels(modified);
  decay->SetTitleLines({name});

  TDataSet* list = module_.FilesModelsQuery;
  const int a = static_cast<int>(Value(list, "StartAnalysisAt").toDouble());
  const int b = static_cast<int>(Value(list, "EndAnalysisAt").toDouble());
  bool ok = false;
  double timeStep = Value(list, "TimeStep").toDouble(&ok);
  // A missing or non-finite time step is replaced by 0, so that no invalid number reaches the x
  // values.
  if (!ok || !std::isfinite(timeStep)) timeStep = 0;
  const int xMode = options_.XMode(), yMode = options_.YMode();

  // Points either to the response as passed in or to the scaled copy; the copy is declared outside
  // the if so that it lives through the drawing loop.
  const std::vector<double>* drawnResponse = &response;
  std::vector<double> normalised;
  if (options_.CompoundCheckBox->isChecked() && options_.NormCheckBox->isChecked() && !measured.empty() &&
      !response.empty()) {
    // The shorter length is used so that neither curve is read past its end, and the copy gives
    // the output the full size of the response.
    const int n = static_cast<int>(std::min(measured.size(), response.size()));
    normalised = response;
    NormalizeToMax(response.data(), normalised.data(), MaxOfCurve(measured.data(), n), n);
    drawnResponse = &normalised;
  }
  // Returns false and leaves value alone when the index is outside the curve. Curves may thus be
  // empty or shorter than the analysed range, and simply stop.
  const auto at = [](const std::vector<double>& v, int i, double& value) {
    if (i < 0 || i >= static_cast<int>(v.size())) return false;
    value = v[static_cast<std::size_t>(i)];
    return true;
  };
  double maxTheory = 0;
  bool theoryDrawn = false;
  // Both ends of the range are drawn: 100 to 300 gives 201 points. If the end lies before the
  // start, the loop does not run.
  for (int i = 0; i <= b - a; ++i) {
    const int c = a + i;
    const double x = TDBModule::ChannelToX(c, xMode, timeStep);
    double v = 0;
    if (at(measured, c, v)) s[0]->AddXY(x, TDBModule::ScaleY(yMode, v));
    if (options_.CompoundCheckBox->isChecked() && at(*drawnResponse, c, v))
      s[2]->AddXY(x, TDBModule::ScaleY(yMode, v));
    if (options_.BackgrCheckBox->isChecked() && at(background, c, v))
      s[3]->AddXY(x, TDBModule::ScaleY(yMode, v));
    // Residuals and autocorrelation are drawn only where there is a theory value, and none of the
    // three for a modified model. They are plotted as stored, without the y scaling of the other
    // curves.
    if (!modified && at(theory, i, v)) {
      const double y = TDBModule::ScaleY(yMode, v);
      s[1]->AddXY(x, y);
      // The first value is taken as it is and not compared with 0, so a curve that is negative
      // throughout keeps its true maximum.
      maxTheory = theoryDrawn ? std::max(maxTheory, y) : y;
      theoryDrawn = true;
      if (at(residual, i, v)) s[4]->AddXY(x, v);
      if (at(autocorr, i, v)) s[5]->AddXY(x, v);
    }
  }
  for (TLineSeries* series : s) series->RefreshSeries();
  int digits = 0;
  if (theoryDrawn) {
    // The digits of the whole part set the label width: 12345.6 has 5 digits and gives 24, while
    // 1234567 has 7 and gives 6 * 7 - 12 = 30. Without a theory curve digits stays 0 and the width
    // is 24.
    const long long whole = static_cast<long long>(std::trunc(std::fabs(maxTheory)));
    digits = static_cast<int>(std::to_string(whole).size());
  }
  int labels = digits < 7 ? 24 : 6 * digits - 12;
  // The width above is a floor: the labels' own width at the chart's font wins,
  // so "1,000" is not cut at the left edge.
  for (TChart* c : {decay, residuals, autocorrelation}) {
    // Drawn once before measuring, so that the tick values belong to the new points and not to
    // those of the row before.
    c->replot();
    for (double tick : c->LeftAxis().TickValues())
      labels = std::max(labels, c->LeftAxis().LabelWidth(tick) + 3);
  }
  // A second pass is needed because the widest label is known only after all three charts are
  // measured. The common width lines up their left axes, so equal channels stand above each other.
  for (TChart* c : {decay, residuals, autocorrelation}) {
    c->LeftAxis().SetLabelsSize(labels);
    c->replot();
  }
}

void TFullExperimDBReport::FQCriteriaSubDetailBeforePrint() {
  TReportBand* band = QuickRep1.Band(QStringLiteral("FQCriteriaSubDetail"));
  const QString name = Text(FQTextCriteriaQuery, "Name");
  const QString ext = Text(FQTextCriteriaQuery, "ExtName");
  const QString value = ReportNumberText(Text(FQTextCriteriaQuery, "Value"));
  band->Item(QStringLiteral("NameLabel"))->Text = name;
  // The extended name is put in front only when it adds something: with the name "Chi", the
  // extended name "Par" and the value 1.05, the cell shows "Par:  1.05"; if it is empty or the
  // same as the name, just the value is shown.
  band->Item(QStringLiteral("ValueLabel"))->Text =
      ext.isEmpty() || ext == name ? value : ext + QStringLiteral(":  ") + value;
  band->Item(QStringLiteral("TypeLabel"))->Text = Text(FQTextCriteriaQuery, "Type");
}

// Redraws one chart from the results of the current criterion whose Type matches. Each matching
// row becomes a series of its own, and no matching row leaves the chart empty.
void TFullExperimDBReport::FillCriterionChart(TChart* chart, const QString& type) {
  for (auto it = criterion_series_.begin(); it != criterion_series_.end();) {
    // Only the series of this chart are removed, since criterion_series_ holds those of all four
    // charts.
    if ((*it)->ParentChart() == chart) {
      it = criterion_series_.erase(it);
    } else {
      ++it;
    }
  }
  TDataSet* props = module_.tbCriteriaProps;
  // The type goes into the filter's quotes unchanged, so it must not hold a quote character; the
  // callers pass fixed words.
  props->SetFilter(QStringLiteral("Type = '") + type + QLatin1Char('\''));
  props->SetFiltered(true);
  const TField* ext = props->Active() ? props->FindField(QStringLiteral("Extension")) : nullptr;
  for (int row = 0; ext && row < props->RecordCount(); ++row) {
    const std::string text = props->ValueAt(row, ext->Index()).toString().toStdString();
    // The curve is the part after the last semicolon, or the whole text when there is none.
    const std::size_t last = text.rfind(';');
    std::vector<double> values;
    try {
      values = ReadCurveMemo(last == std::string::npos ? text : text.substr(last + 1));
    } catch (const EConvertError&) {
      // A result that is no curve text draws nothing; the report goes on.
      continue;
    }
    auto series = std::make_unique<TLineSeries>();
    series->SetSeriesColor(kBlack);
    series->SetActive(true);
    // The values are x, y pairs. The test on i + 1 drops an unpaired last value, so 5 numbers give
    // 2 points, and it also copes with an empty list.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) series->AddXY(values[i], values[i + 1]);
    series->SetParentChart(chart);
    series->RefreshSeries();
    // The list owns the series, which stay until the chart is filled again or the report is
    // destroyed.
    criterion_series_.push_back(std::move(series));
  }
  chart->replot();
}

// Fills the criterion charts for the current row of tbCriterion. The Refresh has to come first, or
// the charts would show the results of the criterion before.
void TFullExperimDBReport::FQCGraphsSubDetailBeforePrint(TReportBand& band) {
  // The results follow the criterion row (the report holds their notifications).
  module_.tbCriteriaProps->Refresh();
  const bool anis = IsAnisotropy();
  const std::pair<TChart*, const char*> parts[] = {
      {FQCParChart, "Par"}, {FQCPerpChart, "Perp"}, {FQCAnisChart, "Anisotropy"}};
  for (const auto& [chart, type] : parts) {
    // The item is found by the chart's object name, so the names given in the constructor and in
    // Build must match.
    band.Item(chart->objectName())->Enabled = anis;
    if (anis) FillCriterionChart(chart, QString::fromLatin1(type));
  }
  // The title is needed only to tell the total chart from the other three; alone, it stands
  // without one, in a band of about half the height.
  FQCTotalChart->SetTitleLines(anis ? QStringList{QStringLiteral("Total")} : QStringList());
  band.Height = Px(anis ? 310 : 165);
  FillCriterionChart(FQCTotalChart, QStringLiteral("Total"));
}

// Prints a linked parameter with the top-level model it belongs to, as in "k1 (Main: Decay)".
// FindTopModel moves the shared tbModels to that model, so its name and type can be read only
// after the call succeeds; if it fails, the owner text stays empty.
void TFullExperimDBReport::LinksSubDetailBeforePrint() {
  TDataSet* links = module_.LinksQuery;
  QString owner;
  if (module_.FindTopModel(Value(links, "ModelID").toLongLong()))
    owner = Text(module_.tbModels, "Name") + QStringLiteral(": ") + Text(module_.tbModels, "Type");
  QuickRep1.Band(QStringLiteral("LinksSubDetail"))->Item(QStringLiteral("ParameterText"))->Text =
      Text(links, "Name") + QStringLiteral(" (") + owner + QLatin1Char(')');
}

// The groups header already carries the same column titles, so this one prints only when the
// analysis has no groups.
void TFullExperimDBReport::ParamsHeaderBeforePrint(bool& print) {
  TDataSet* groups = module_.tbGroups;
  print = !(groups->Active() && !groups->IsEmpty());
}

// The letter separates the two kinds of parameters of an anisotropy analysis and is hidden for
// other types. "Fluorescence" gives F, any other stored type A, and a blank type no letter.
void TFullExperimDBReport::ParamsSubDetailBeforePrint() {
  TReportItem* letter = QuickRep1.Band(QStringLiteral("ParamsSubDetail"))->Item(QStringLiteral("TypeLetter"));
  const QString type = Text(module_.ModParsQuery, "Type");
  letter->Enabled = IsAnisotropy();
  letter->Text = type.isEmpty()                          ? QString()
                 : type == QLatin1String("Fluorescence") ? QStringLiteral("F")
                                                         : QStringLiteral("A");
}

}  // namespace nv::bramwell
