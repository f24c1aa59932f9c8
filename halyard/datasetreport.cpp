/*
 * Collects the options of the data-sets report and builds the report from them. TReportOptionsForm
 * keeps the date range and the page set-up as plain editor texts; its done() lets the dialog close
 * only when the six page texts parse as numbers, because TGFReportForm parses them again and
 * catches nothing. TGFReportForm lays out bands over the module's datasets and gives two of them
 * BeforePrint handlers, which find items by name and fill them from the current row. The module
 * must therefore outlive the report.
 */
#include "halyard/datasetreport.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "dbcomponents/filterdialog.h"
#include "halyard/dbmodule.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "ui/reportbands.h"

namespace nv::halyard {

namespace {

void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

void Help(QObject* object, int context) { object->setProperty("HelpContext", context); }

// Tries the locale's short format first, then the two fixed ones, and takes the first that yields
// a valid date, so the order decides for text that fits more than one. Empty and unreadable text
// both give a null date; a caller that must tell them apart checks the text as well.
QDate ReadDate(const QLineEdit* edit) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return {};
  QLocale locale;
  for (const QString& format :
       {locale.dateFormat(QLocale::ShortFormat), QStringLiteral("yyyy-MM-dd"), QStringLiteral("d.M.yyyy")}) {
    const QDate date = locale.toDate(text, format);
    if (date.isValid()) return date;
  }
  return {};
}

// Band heights of the design, in screen pixels at 96 per inch, as millimetres.
double Px(double pixels) { return pixels * 25.4 / 96.0; }

}  // namespace

// Widgets created with a parent, and the pages taken over by the tab widget, are deleted with the
// dialog.
TReportOptionsForm::TReportOptionsForm(TDBModule& module, QWidget* parent)
    : QDialog(parent), module_(module) {
  Name(this, "ReportOptionsForm");
  setWindowTitle(QStringLiteral("Report Options"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  Help(this, 3200);
  PageControl = new QTabWidget(this);
  Name(PageControl, "PageControl1");

  auto* filterPage = new QWidget;
  auto* range = new QGroupBox(QStringLiteral("&Range of date: "), filterPage);
  Help(range, 3210);
  auto* rangeLayout = new QGridLayout(range);
  StartDate = new QLineEdit(range);
  Name(StartDate, "StartDate");
  EndDate = new QLineEdit(range);
  Name(EndDate, "EndDate");
  rangeLayout->addWidget(new QLabel(QStringLiteral("From:"), range), 0, 0);
  rangeLayout->addWidget(StartDate, 0, 1);
  rangeLayout->addWidget(new QLabel(QStringLiteral("To:"), range), 1, 0);
  rangeLayout->addWidget(EndDate, 1, 1);
  // Only warns: the text stays and the dialog can still be closed, in which case StartDateValue()
  // or EndDateValue() gives a null date.
  for (QLineEdit* edit : {StartDate, EndDate})
    connect(edit, &QLineEdit::editingFinished, this, [edit] {
      if (!edit->text().trimmed().isEmpty() && !ReadDate(edit).isValid())
        Host().MessageBox(("'" + edit->text().toStdString() + "' is not a valid date"), "Error", mkError,
                          false);
    });
  FilterBtn = new QPushButton(QStringLiteral("&Filter"), filterPage);
  Name(FilterBtn, "FilterBtn");
  FilterBtn->setToolTip(QStringLiteral("Filter"));
  Help(FilterBtn, 3250);
  FilterDialog1 = new TFilterDialog(this, this);
  Name(FilterDialog1, "FilterDialog1");
  FilterDialog1->SetTitle(QStringLiteral("Filter"));
  connect(FilterBtn, &QPushButton::clicked, this, [this] { FilterBtnClick(); });
  auto* filterLayout = new QVBoxLayout(filterPage);
  filterLayout->addWidget(range);
  filterLayout->addWidget(FilterBtn, 0, Qt::AlignLeft);
  filterLayout->addStretch();
  PageControl->addTab(filterPage, QStringLiteral("Filter parameters"));

  auto* setupPage = new QWidget;
  auto* setupLayout = new QGridLayout(setupPage);
  // Each entry points to the member that receives the new editor, so one loop creates, names,
  // labels and places all six. TGFReportForm compares the first two texts with "210" and "297", so
  // a default changed here has to be changed there too.
  const struct {
    QLineEdit** edit;
    const char* name;
    const char* label;
    const char* value;
  } edits[] = {
      {&LengthEdit, "LengthEdit", "Len&gth", "210"},
      {&WidthEdit, "WidthEdit", " &Width", "297"},
      {&LeftMarginEdit, "LeftMarginEdit", "&Left Margin", "20"},
      {&RightMarginEdit, "RightMarginEdit", "&Right Margin", "10"},
      {&TopMarginEdit, "TopMarginEdit", "&Top Margin", "10"},
      {&BottomMarginEdit, "BottomMarginEdit", "&Bottom Margin", "10"},
  };
  int row = 0;
  for (const auto& e : edits) {
    *e.edit = new QLineEdit(QLatin1String(e.value), setupPage);
    Name(*e.edit, e.name);
    auto* label = new QLabel(QLatin1String(e.label), setupPage);
    label->setBuddy(*e.edit);
    setupLayout->addWidget(label, row, 0);
    setupLayout->addWidget(*e.edit, row, 1);
    ++row;
  }
  // row is 6 here, one past the last editor, so the spare height goes below them.
  setupLayout->setRowStretch(row, 1);
  PageControl->addTab(setupPage, QStringLiteral("Page Setup"));

  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  Name(OkBtn, "OkBtn");
  Help(OkBtn, 3230);
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  Name(CancelBtn, "CancelBtn");
  Help(CancelBtn, 3240);
  auto* helpBtn = new QPushButton(QStringLiteral("&Help"), this);
  Name(helpBtn, "HelpBtn");
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp("Halyard.hlp", 3200); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(helpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);
  resize(360, 300);
}

QDate TReportOptionsForm::StartDateValue() const { return ReadDate(StartDate); }
QDate TReportOptionsForm::EndDateValue() const { return ReadDate(EndDate); }

void TReportOptionsForm::FilterBtnClick() {
  // Bound at each use: the copy of the query's filter is taken when bound.
  FilterDialog1->SetTable(module_.SortQuery);
  FilterDialog1->Execute();
}

// A window restored by the window system keeps its page and focus; only a show made by the program
// goes back to the first page.
void TReportOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  PageControl->setCurrentIndex(0);
  StartDate->setFocus();
}

// The parsed values are dropped; StrToFloat is called for its EConvertError. The first text that
// fails is reported and the dialog stays open.
void TReportOptionsForm::done(int result) {
  for (QLineEdit* edit :
       {LengthEdit, WidthEdit, LeftMarginEdit, RightMarginEdit, TopMarginEdit, BottomMarginEdit}) {
    try {
      StrToFloat(edit->text().toStdString());
    } catch (const EConvertError& e) {
      Host().MessageBox(e.what(), "Convert Error", mkWarning, false);
      return;
    }
  }
  QDialog::done(result);
}

// An EConvertError from a page text leaves this constructor. The options form refuses to close on
// such a text, so build the report after the dialog has closed.
TGFReportForm::TGFReportForm(const TReportOptionsForm& options) : report_(std::make_unique<TReport>()) {
  TReport& r = *report_;
  r.PageLength = 297;
  r.PageWidth = 210;
  r.LeftMargin = 15;
  r.RightMargin = 10;
  r.TopMargin = 10;
  r.BottomMargin = 10;
  r.FontFamily = QStringLiteral("Arial");
  r.NotPrintedWhenEmpty = true;
  r.PageHeaderOnFirstPage = true;
  r.PageFooterOnLastPage = true;
  const auto number = [](const QLineEdit* edit) { return StrToFloat(edit->text().toStdString()); };
  // Untouched defaults keep the design page; anything else sets the page size.
  if (options.LengthEdit->text() != QLatin1String("210") ||
      options.WidthEdit->text() != QLatin1String("297")) {
    // Both numbers are taken even if only one of the texts was changed.
    r.PageLength = number(options.LengthEdit);
    r.PageWidth = number(options.WidthEdit);
  }
  // The margins come from the form in either case, whether or not the page size was changed.
  r.BottomMargin = number(options.BottomMarginEdit);
  r.TopMargin = number(options.TopMarginEdit);
  r.LeftMargin = number(options.LeftMarginEdit);
  r.RightMargin = number(options.RightMarginEdit);

  TDBModule& m = options.Module();
  TDataSet* q = m.SortQuery;
  // The bands are laid out for the printable width; the design's positions
  // (for 180 mm) are scaled to it, and texts that do not fit wrap.
  const double width = std::max(20.0, r.PageWidth - r.LeftMargin - r.RightMargin);
  // With the form's defaults 210 - 20 - 10 gives a width of 180 and k = 1. A 200 mm wide page with
  // the same margins gives 170 and k = 0.944, so an item at 120 * k starts at 113.3. The floor of
  // 20 keeps the width positive when the margins use up the page.
  const double k = width / 180;

  TReportBand* title = r.SetTitle(QStringLiteral("TitleBand1"), 14);
  TReportItem* heading = title->AddLabel(QStringLiteral("Data Sets Report"), 0, 2, width, 8);
  heading->Bold = true;
  heading->FontSize = 14;
  heading->Alignment = Qt::AlignCenter;
  title->AddRule(0, 12, width, 0.8);

  // Px(132) is 34.9 mm, room for the parameter headings, which end at 32.5 mm. BeforePrint lowers
  // the height for a data set without parameters.
  TReportBand* detail = r.SetDetail(QStringLiteral("DetailBand1"), Px(132), q);
  const auto label = [](TReportBand* band, const char* text, double left, double top, double w) {
    TReportItem* item = band->AddLabel(QLatin1String(text), left, top, w, 4.5);
    item->Bold = true;
    item->WordWrap = true;
    return item;
  };
  const auto value = [q](TReportBand* band, const char* field, double left, double top, double w) {
    TReportItem* item = band->AddDataText(q, QLatin1String(field), left, top, w, 4.5);
    item->WordWrap = true;
    return item;
  };
  // A text of a table column; wrap: it may go on over more lines.
  const auto cell = [](TReportItem* item, TReportTable* table, int column, bool wrap) {
    item->Table = table;
    item->Column = column;
    item->WordWrap = wrap;
    return item;
  };
  label(detail, "Name:", 0, 1, 14 * k);
  value(detail, "Name", 14 * k, 1, 94 * k);
  label(detail, " ID:", 110 * k, 1, 10 * k);
  value(detail, "DataSetID", 120 * k, 1, 20 * k);
  label(detail, "Date:", 140 * k, 1, 12 * k);
  value(detail, "ObservDate", 152 * k, 1, 28 * k);
  label(detail, "Guest:", 0, 6, 14 * k);
  value(detail, "LookupGuest", 14 * k, 6, 74 * k);
  label(detail, "Sample:", 90 * k, 6, 16 * k);
  value(detail, "LookupSample", 106 * k, 6, 74 * k);
  label(detail, "Time Step:", 0, 11, 22 * k);
  value(detail, "TimeStep", 22 * k, 11, 31 * k);
  label(detail, "Dimension:", 55 * k, 11, 22 * k);
  value(detail, "Dimension", 77 * k, 11, 16 * k);
  // This label and its value are named so that BeforePrint can find them and switch them off for a
  // data set that is not a reference.
  label(detail, "Ref. Life Time:", 95 * k, 11, 30 * k)->Name = QStringLiteral("RefLifeTimeQRLabel");
  value(detail, "RefLifeTime", 125 * k, 11, 55 * k)->Name = QStringLiteral("RefLifeTimeDBText");
  label(detail, "Description:", 0, 16, 25 * k);
  // Starts empty; BeforePrint puts in the Description of the row being printed.
  TReportItem* description = detail->AddRichText(QString(), 25 * k, 16, width - 25 * k, 5);
  description->Name = QStringLiteral("DescriptionRichText");
  // A long description prints whole; what follows moves down.
  description->AutoStretch = true;
  label(detail, "Experimental parameters:", 0, 23, 60 * k)->Name = QStringLiteral("ExpParsLabel");
  // Experimental and external parameters share the columns of one table.
  TReportTable* parsTable = r.AddTable(2, 10);
  TReportItem* parName = cell(label(detail, "Name", 10, 28, 60), parsTable, 0, true);
  parName->Name = QStringLiteral("ParNameLabel");
  parName->Underline = true;
  TReportItem* parValue = cell(label(detail, "Value", 80, 28, 40), parsTable, 1, true);
  parValue->Name = QStringLiteral("ParValueLabel");
  parValue->Underline = true;
  // The items are shared by all printed rows, so each state is assigned in both directions: what
  // one data set switches off, the next one that needs it switches on again. The handler keeps a
  // reference to the module and the pointer q, and both must stay valid until printing is over.
  detail->BeforePrint = [&m, q](TReportBand& band, bool& print) {
    print = true;
    // The file list follows the printed data set.
    m.Observations->DisableControls();
    // Controls are held off while the filter and the position change. They are switched on again
    // on both paths, before an exception is passed on, or bound controls would stay frozen.
    try {
      m.FilterObservationsByRelation();
      m.Observations->First();
    } catch (...) {
      m.Observations->EnableControls();
      throw;
    }
    m.Observations->EnableControls();
    const bool reference = q->FieldByName(QStringLiteral("IsReference"))->AsBoolean();
    band.Item(QStringLiteral("RefLifeTimeQRLabel"))->Enabled = reference;
    band.Item(QStringLiteral("RefLifeTimeDBText"))->Enabled = reference;
    band.Item(QStringLiteral("DescriptionRichText"))->Text =
        q->FieldByName(QStringLiteral("Description"))->AsString();
    // Read for this row here: the band is set up before its sub-details are read.
    if (m.Parameters->Active()) m.Parameters->Refresh();
    // A closed dataset counts as having no parameters; Active() is asked first so that IsEmpty()
    // is not called on it.
    const bool parameters = m.Parameters->Active() && !m.Parameters->IsEmpty();
    // Without parameters the band ends at Px(98), 25.9 mm, a little below the description at 16 to
    // 21 mm. The headings at 23 and 28 mm would not fit in it and are switched off below.
    band.Height = parameters ? Px(132) : Px(98);
    for (const char* name : {"ExpParsLabel", "ParNameLabel", "ParValueLabel"})
      band.Item(QLatin1String(name))->Enabled = parameters;
  };

  // The headings for this band are ParNameLabel and ParValueLabel in the detail band, while the
  // external parameters below bring a group header of their own.
  TReportBand* pars = detail->AddSubDetail(QStringLiteral("ParsSubDetail"), 5, m.Parameters);
  cell(pars->AddDataText(m.Parameters, QStringLiteral("Name"), 10, 0.5, 68, 4.5), parsTable, 0, true);
  cell(pars->AddDataText(m.Parameters, QStringLiteral("Value"), 80, 0.5, 60, 4.5), parsTable, 1, true);

  TReportBand* ext = detail->AddSubDetail(QStringLiteral("ExtParsSubDetail"), 5, m.ExtParameters);
  cell(ext->AddDataText(m.ExtParameters, QStringLiteral("LookupName"), 10, 0.5, 68, 4.5), parsTable, 0, true);
  cell(ext->AddDataText(m.ExtParameters, QStringLiteral("Value"), 80, 0.5, 60, 4.5), parsTable, 1, true);
  TReportBand* extHeader = ext->AddGroupHeader(QStringLiteral("ExtParsHeaderBand"), 11);
  label(extHeader, "External parameters:", 0, 1, 60);
  cell(label(extHeader, "Name", 10, 6, 60), parsTable, 0, true)->Underline = true;
  cell(label(extHeader, "Value", 80, 6, 40), parsTable, 1, true)->Underline = true;

  TReportBand* files = detail->AddSubDetail(QStringLiteral("FilesSubDetail"), 5, m.Observations);
  // The index in this array is also the column number in filesTable, so the array, AddTable(8) and
  // the loop bound of 8 have to change together.
  const struct {
    const char* field;
    const char* title;
    bool wrap;  // a text that may go on over more lines
  } columns[] = {
      {"ObservationID", "ID", false},
      {"FileName", "File Name", true},
      {"Type", "Type", false},
      {"Polarization", "Polar.", false},
      {"NumChannels", "Number Channels", false},
      {"Duration", "Duration", false},
      {"DetectionRate", "Detection Rate", false},
      {"FilesGroupName", "Files Group name", true},
  };
  TReportTable* filesTable = r.AddTable(8);
  TReportBand* filesHeader = files->AddGroupHeader(QStringLiteral("FilesHeader"), 11);
  label(filesHeader, "Files:", 0, 1, 30);
  // Titles and cells all get left 0 and width 10; what sets the columns apart is the table and
  // column number given by cell().
  for (int c = 0; c < 8; ++c) {
    // Column titles may wrap at their blanks.
    cell(label(filesHeader, columns[c].title, 0, 6, 10), filesTable, c, true)->Underline = true;
    if (QLatin1String(columns[c].field) == QLatin1String("Polarization")) {
      // The polarization as a sign: ⊤ not polarized, ∥ parallel, ⊥ perpendicular.
      TReportItem* sign = cell(files->AddLabel(QString(), 0, 0.5, 10, 4.5), filesTable, c, false);
      // The label starts empty; the handler of the files band finds it by this name and sets the
      // sign.
      sign->Name = QStringLiteral("PolarizationExpr");
      sign->FontFamily = QStringLiteral("Symbol");
    } else {
      cell(files->AddDataText(m.Observations, QLatin1String(columns[c].field), 0, 0.5, 10, 4.5), filesTable,
           c, columns[c].wrap);
    }
  }
  // The texts compared here are the ones the import plans carry as polarization, so they must stay
  // spelled alike. A different text leaves the sign empty.
  files->BeforePrint = [&m](TReportBand& band, bool& print) {
    print = true;
    const QString p = m.Observations->FieldByName(QStringLiteral("Polarization"))->AsString();
    QString sign;
    if (p == QLatin1String("Not Polarized"))
      sign = QString(QChar(0x22A4));
    else if (p == QLatin1String("Parallel"))
      sign = QString(QChar(0x2225));
    else if (p == QLatin1String("Perpendicular"))
      sign = QString(QChar(0x22A5));
    band.Item(QStringLiteral("PolarizationExpr"))->Text = sign;
  };
  TReportBand* filesFooter = files->AddGroupFooter(QStringLiteral("FilesFooter"), 3);
  filesFooter->AddRule(0, 1, width, 0.8);

  TReportBand* footer = r.SetPageFooter(QStringLiteral("PageFooterBand1"), 8);
  footer->AddPrintDate(QStringLiteral("Printed "), 0, 2, 80, 5);
  // Ends at the printable edge: at a width of 180 the 40 mm block starts at 140.
  TReportItem* page = footer->AddPageNumber(QStringLiteral("Page "), width - 40, 2, 40, 5);
  page->Alignment = Qt::AlignRight | Qt::AlignVCenter;
}

TGFReportForm::~TGFReportForm() = default;

}  // namespace nv::halyard
