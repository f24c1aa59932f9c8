/*
 * Builds the dialog where the user picks a report's sections, parameters, chart options and page
 * setup, and keeps dependent choices consistent. The constructor creates the pages and connects
 * the section boxes to handlers, which clear and disable dependent boxes and show or hide the
 * Parameters and Graphical Options pages. On each show, showEvent centres the window and FormShow
 * refills the parameter grid from the current analysis, while the other pages keep their last
 * settings. Closing goes through done, which lets the dialog go only when FormCloseQuery can
 * convert the page setup texts.
 */
#include "bramwell/reportoptionsform.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysisdb/analysisbrowse.h"
#include "bramwell/dbmodule.h"
#include "dbcomponents/filterdialog.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv::bramwell {

namespace {

void SetHelp(QObject* object, int context) { object->setProperty("HelpContext", context); }

// Creates a box, adds it to the given layout and returns it for the member pointer. A help number
// of 0 leaves the HelpContext property unset, as for the boxes on the graphics page, where the
// page itself carries the number.
QCheckBox* Check(QWidget* parent, QLayout* layout, const char* name, const char* caption, bool checked,
                 int help) {
  auto* c = new QCheckBox(QString::fromLatin1(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setChecked(checked);
  if (help) SetHelp(c, help);
  layout->addWidget(c);
  return c;
}

// A group of two radio buttons, the first checked.
QGroupBox* Radios(QWidget* parent, const char* name, const char* caption, const char* first,
                  const char* second, QRadioButton*& a, QRadioButton*& b) {
  auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  auto* l = new QVBoxLayout(box);
  // Qt makes radio buttons with the same parent exclusive, so the box must be the parent of both.
  // With one box per pair, a choice of colour does not disturb the choice of an axis.
  a = new QRadioButton(QString::fromLatin1(first), box);
  b = new QRadioButton(QString::fromLatin1(second), box);
  a->setChecked(true);
  l->addWidget(a);
  l->addWidget(b);
  return box;
}

}  // namespace

TReportOptionsForm::TReportOptionsForm(TDBModule& module, QWidget* parent)
    : QDialog(parent), module_(module) {
  setObjectName(QStringLiteral("ReportOptionsForm"));
  setWindowTitle(QStringLiteral("Report Options"));
  SetHelp(this, 3200);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));

  // The four pages are created without a parent; addTab below hands them to PageControl1, which
  // then owns them and the controls on them.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  auto* l1 = new QVBoxLayout(TabSheet1);
  l1->addWidget(
      new QLabel(QStringLiteral("Select the items you want to include into the Report:"), TabSheet1));
  ExpPropCheckBox = Check(TabSheet1, l1, "ExpPropCheckBox", "Analysis Properties", true, 3260);
  ConfigCheckBox = Check(TabSheet1, l1, "ConfigCheckBox", "Analysis Configuration", true, 3210);
  FilesCheckBox = Check(TabSheet1, l1, "FilesCheckBox", "Files Information", false, 3460);
  ModConfigCheckBox = Check(TabSheet1, l1, "ModConfigCheckBox", "Model Configuration", true, 3450);
  ModPropCheckBox = Check(TabSheet1, l1, "ModPropCheckBox", "Model Properties", false, 3220);
  GraphCheckBox = Check(TabSheet1, l1, "GraphCheckBox", "Graphical Representation", false, 3250);
  ParamCheckBox = Check(TabSheet1, l1, "ParamCheckBox", "Parameters", true, 3270);
  LinksCheckBox = Check(TabSheet1, l1, "LinksCheckBox", "Linked Parameters", false, 3280);
  FQCriterionCheckBox = Check(TabSheet1, l1, "FQCriterionCheckBox", "FQ Criterion", false, 3275);
  l1->addStretch(1);

  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  SetHelp(TabSheet3, 3430);
  auto* l3 = new QVBoxLayout(TabSheet3);
  // Column 0 takes a parameter name and column 1 its check box. The two rows are only a start
  // size; FormShow fills the grid and sets the final count.
  ParsGrid = new QTableWidget(2, 2, TabSheet3);
  ParsGrid->setObjectName(QStringLiteral("ParsGrid"));
  l3->addWidget(ParsGrid);

  GraphOptionsTabSheet = new QWidget;
  GraphOptionsTabSheet->setObjectName(QStringLiteral("GraphOptionsTabSheet"));
  SetHelp(GraphOptionsTabSheet, 3440);
  auto* lg = new QHBoxLayout(GraphOptionsTabSheet);
  auto* decays = new QGroupBox(QStringLiteral(" &Decays "), GraphOptionsTabSheet);
  auto* ld = new QVBoxLayout(decays);
  TotalCheckBox = Check(decays, ld, "TotalCheckBox", "Total", true, 0);
  AnisCheckBox = Check(decays, ld, "AnisCheckBox", "Anisotropy", true, 0);
  ParCheckBox = Check(decays, ld, "ParCheckBox", "Parallel", true, 0);
  PerpCheckBox = Check(decays, ld, "PerpCheckBox", "Perpendicular", true, 0);
  lg->addWidget(decays);
  auto* curves = new QVBoxLayout;
  CompoundCheckBox = Check(GraphOptionsTabSheet, curves, "CompoundCheckBox", "Compound", true, 0);
  BackgrCheckBox = Check(GraphOptionsTabSheet, curves, "BackgrCheckBox", "Background", true, 0);
  NormCheckBox = Check(GraphOptionsTabSheet, curves, "NormCheckBox", "Normalize", true, 0);
  lg->addLayout(curves);
  lg->addWidget(Radios(GraphOptionsTabSheet, "ColorRadioGroup", " &Color ", "Black and White", "Colored",
                       BlackWhiteRadio, ColoredRadio));
  lg->addWidget(
      Radios(GraphOptionsTabSheet, "XRadioGroup", " &X axis ", "Channels", "Time", ChannelsRadio, TimeRadio));
  lg->addWidget(Radios(GraphOptionsTabSheet, "YRadioGroup", " &Y axis ", "Linear", "Logarithmic", LinearRadio,
                       LogRadio));

  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  SetHelp(TabSheet2, 3355);
  auto* l2 = new QFormLayout(TabSheet2);
  // The pointer is taken by reference so that the call fills the member itself. The object name
  // and the visible caption are separate: LengthEdit is shown as Height.
  const auto edit = [&](QLineEdit*& e, const char* name, const char* caption, const char* text) {
    e = new QLineEdit(QString::fromLatin1(text), TabSheet2);
    e->setObjectName(QString::fromLatin1(name));
    l2->addRow(QString::fromLatin1(caption), e);
  };
  // The defaults are kept as text and become numbers only when converted, so a new default must
  // pass the check in FormCloseQuery or the dialog cannot close.
  edit(LengthEdit, "LengthEdit", "Height", "210");
  edit(WidthEdit, "WidthEdit", "Width", "297");
  edit(LeftMarginEdit, "LeftMarginEdit", "Left Margin", "20");
  edit(RightMarginEdit, "RightMarginEdit", "Right Margin", "20");
  edit(TopMarginEdit, "TopMarginEdit", "Top Margin", "10");
  edit(BottomMarginEdit, "BottomMarginEdit", "Bottom Margin", "10");

  PageControl1->addTab(TabSheet1, QStringLiteral("Report Options"));
  PageControl1->addTab(TabSheet3, QStringLiteral("Parameters"));
  PageControl1->addTab(GraphOptionsTabSheet, QStringLiteral("Graphical Options"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Page Setup"));
  // Matches the unticked start state of GraphCheckBox. The page is hidden rather than removed, so
  // indexOf keeps finding it when the handlers show it again. The Parameters page needs no such
  // call because ParamCheckBox starts ticked.
  PageControl1->setTabVisible(PageControl1->indexOf(GraphOptionsTabSheet), false);

  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  FilterBtn = new QPushButton(QStringLiteral("&Filter"), this);
  FilterBtn->setObjectName(QStringLiteral("FilterBtn"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FilterBtn);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);

  FilterDialog1 = new TFilterDialog(this, this);
  // The filter works on the same table from which FormShow takes the current analysis.
  FilterDialog1->SetTable(module_.tbExperims);

  // Both accept and reject end in done, so the number check there applies to OK and Cancel alike.
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp("Bramwell.hlp", 3200); });
  connect(FilterBtn, &QPushButton::clicked, this, &TReportOptionsForm::FilterBtnClick);
  // The clicked signal comes from the user's action and not from setChecked. A handler that
  // changes another box in code must therefore bring about the consequences itself.
  connect(ConfigCheckBox, &QCheckBox::clicked, this, &TReportOptionsForm::ConfigCheckBoxClick);
  connect(ModConfigCheckBox, &QCheckBox::clicked, this, &TReportOptionsForm::ModConfigCheckBoxClick);
  connect(FilesCheckBox, &QCheckBox::clicked, this, &TReportOptionsForm::ModConfigCheckBoxClick);
  connect(ParamCheckBox, &QCheckBox::clicked, this, &TReportOptionsForm::ParamCheckBoxClick);
  connect(FQCriterionCheckBox, &QCheckBox::clicked, this, &TReportOptionsForm::ParamCheckBoxClick);
  connect(GraphCheckBox, &QCheckBox::clicked, this, &TReportOptionsForm::GraphCheckBoxClick);
}

// Unticking the configuration clears and disables the three model boxes. Ticking it again only
// enables them: if Graphical Representation was ticked before, it comes back enabled but unticked,
// and its page stays hidden.
void TReportOptionsForm::ConfigCheckBoxClick() {
  const bool on = ConfigCheckBox->isChecked();
  for (QCheckBox* c : {ModConfigCheckBox, ModPropCheckBox, GraphCheckBox}) {
    if (!on) c->setChecked(false);
    c->setEnabled(on);
  }
  // The loop may have cleared GraphCheckBox in code, which emits no clicked signal, so the page's
  // visibility is brought up to date by this direct call.
  GraphCheckBoxClick();
}

// Applies the same clear-and-disable rule one level down, to the boxes that depend on the model
// configuration. It reads the state of ModConfigCheckBox itself, not of the box that sent the
// signal.
void TReportOptionsForm::ModConfigCheckBoxClick() {
  const bool on = ModConfigCheckBox->isChecked();
  for (QCheckBox* c : {ModPropCheckBox, GraphCheckBox}) {
    if (!on) c->setChecked(false);
    c->setEnabled(on);
  }
  GraphCheckBoxClick();
}

// Linked parameters and the Parameters page make sense only with the parameter section, so both
// follow ParamCheckBox. The link box loses its tick when disabled, so a report reading isChecked
// does not find a leftover choice.
void TReportOptionsForm::ParamCheckBoxClick() {
  const bool on = ParamCheckBox->isChecked();
  if (!on) LinksCheckBox->setChecked(false);
  LinksCheckBox->setEnabled(on);
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), on);
}

// Sets the visibility from the box's present state, so it can be called at any time and repeated
// without effect. The other handlers rely on this.
void TReportOptionsForm::GraphCheckBoxClick() {
  PageControl1->setTabVisible(PageControl1->indexOf(GraphOptionsTabSheet), GraphCheckBox->isChecked());
}

void TReportOptionsForm::FilterBtnClick() { FilterDialog1->Execute(); }

void TReportOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The rectangle's centre is relative to the window, so subtracting it from the screen's centre
  // gives the top left corner for move. Without a primary screen the position is left alone.
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  FormShow();
}

void TReportOptionsForm::FormShow() {
  PageControl1->setCurrentWidget(TabSheet1);
  // Removes the items of the previous show along with their check marks, so parameter choices do
  // not carry over from one show to the next, unlike those on the other pages.
  ParsGrid->clearContents();
  ParsGrid->setRowCount(2);
  QStringList names;
  TDataSet* analyses = module_.tbExperims;
  // A closed or empty table has no current record to take AnalysisID from. The name list then
  // stays empty and the grid shows two blank rows.
  if (analyses->Active() && !analyses->IsEmpty()) {
    // A failed lookup is treated like an analysis without parameters: the dialog still opens, and
    // no partial list is shown.
    try {
      names =
          UngroupedParameterNames(*module_.CurrentDatabase,
                                  analyses->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong());
    } catch (const std::exception&) {
      names.clear();
    }
  }
  for (int i = 0; i < names.size(); ++i) {
    // The grid starts with two rows and grows only when a name needs one. With three names, i = 2
    // raises the count to 3; with one name, the count stays 2 until it is cut to 1 after the loop.
    if (i >= ParsGrid->rowCount()) ParsGrid->setRowCount(i + 1);
    auto* name = new QTableWidgetItem(names[i]);
    // Only the editable flag is taken away, so the name can still be selected but not retyped.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    ParsGrid->setItem(i, 0, name);
    auto* box = new QTableWidgetItem;
    // These flags replace the defaults: the cell can be ticked but neither edited nor selected.
    // The check state must be set as well, since an item without one shows no box.
    box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    box->setCheckState(Qt::Unchecked);
    ParsGrid->setItem(i, 1, box);
  }
  // The spare last row goes when there are names.
  if (!names.isEmpty()) ParsGrid->setRowCount(static_cast<int>(names.size()));
}

// Tries the fields in the listed order and stops at the first that fails, so one attempt to close
// gives at most one message. The converted values are discarded; only the ability to convert
// counts here, not the range.
bool TReportOptionsForm::FormCloseQuery() {
  for (QLineEdit* e :
       {LengthEdit, WidthEdit, LeftMarginEdit, RightMarginEdit, TopMarginEdit, BottomMarginEdit}) {
    try {
      StrToFloat(e->text().toStdString());
    } catch (const EConvertError& error) {
      Host().MessageBox(error.what(), "Convert Error", mkWarning, true);
      return false;
    }
  }
  return true;
}

// Returning without calling the base keeps the dialog open and its result unset. This holds for
// every result code, so Cancel also waits until the six texts are numbers.
void TReportOptionsForm::done(int result) {
  if (!FormCloseQuery()) return;
  QDialog::done(result);
}

bool TReportOptionsForm::Colored() const { return ColoredRadio->isChecked(); }
// The two buttons exclude each other, so testing one is enough: Time gives 1, Channels gives 0.
// YMode does the same with Logarithmic as 1 and Linear as 0.
int TReportOptionsForm::XMode() const { return TimeRadio->isChecked() ? 1 : 0; }
int TReportOptionsForm::YMode() const { return LogRadio->isChecked() ? 1 : 0; }

}  // namespace nv::bramwell
