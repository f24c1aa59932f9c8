/*
 * Builds a four-page dialog that edits a chart's colours, curves, axis ranges and titles, and axis
 * labels. It is filled either by LoadFromChart, which copies a TChart's state into the widgets, or
 * in advanced mode by a caller that uses the named accessors and reads the results back. The
 * widgets hold the working state: edits made in them reach the chart only on OK, when CheckEntries
 * must pass before the Apply methods write the pages and the chart is replotted. Chart must be set
 * before LoadFromChart. ConfigureChart wraps the chart-driven route in one call.
 */
#include "ui/teechartconfigdlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>
#include <typeinfo>

#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"

namespace nv {

namespace {

constexpr char kHelpFile[] = "Chart2DConfigDlg.hlp";
const std::string kPrefix = "Internal error of TeeChart ConfigDlg: ";

// Columns of the curves grid. ccSeries and ccColor are hidden and carry data for the code: the
// series pointer as item data, and the colour as decimal text.
enum TCurveColumn { ccShown = 0, ccSwatch = 1, ccName = 2, ccWidth = 3, ccSeries = 4, ccColor = 5 };

// Never returns, which lets the name lookups end with a call to it instead of a return value. The
// offending name appears in quotes after the prefix, followed by the suffix.
[[noreturn]] void Wrong(const std::string& name, const char* suffix) {
  throw std::runtime_error(kPrefix + "\"" + name + "\"" + suffix);
}

// Keeps the help topic as a dynamic property on the widget, where keyPressEvent looks for it when
// F1 is pressed.
void SetHelp(QWidget* w, int context) { w->setProperty("HelpContext", context); }

// The counterpart of StrToFloat, which parses the same edits in CheckEntries and the Apply
// methods.
QString Number(double v) { return QString::fromStdString(FloatToStr(v)); }

struct TNamedColor {
  TColor color;
  const char* name;
};
// Values have red in the low byte and blue in the high one, so 0x0000FF is Red and 0xFF0000 is
// Blue. clBtnFace has its own entry because it is the default margin colour; without it, selecting
// that default would add a Custom entry.
constexpr TNamedColor kColors[] = {
    {0x000000, "Black"},        {0x000080, "Maroon"},  {0x008000, "Green"}, {0x008080, "Olive"},
    {0x800000, "Navy"},         {0x800080, "Purple"},  {0x808000, "Teal"},  {0x808080, "Gray"},
    {0xC0C0C0, "Silver"},       {0x0000FF, "Red"},     {0x00FF00, "Lime"},  {0x00FFFF, "Yellow"},
    {0xFF0000, "Blue"},         {0xFF00FF, "Fuchsia"}, {0xFFFF00, "Aqua"},  {0xFFFFFF, "White"},
    {clBtnFace, "Button face"},
};

QIcon Swatch(TColor c) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ToQColor(c));
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  // A one-pixel outline covers one pixel more than the width and height given, so 15 by 11 exactly
  // frames the 16 by 12 pixmap. The frame also keeps a white swatch visible on a white list.
  p.drawRect(0, 0, 15, 11);
  return QIcon(pixmap);
}

// The curves grid: colour swatches in column 1, a numeric editor in column 3.
class TCurvesDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws the cell in the normal way first and then lays the colour box over it. The colour is
  // read from the hidden ccColor cell of the same row at each paint, so changing that text and
  // repainting is enough to recolour the swatch.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const auto* grid = qobject_cast<const QTableWidget*>(option.widget);
    // Row 0 holds the headings, and a disabled grid has no real curves, so neither gets a colour
    // box.
    if (index.column() != ccSwatch || index.row() == 0 || grid == nullptr || !grid->isEnabled()) return;
    const QTableWidgetItem* colour = grid->item(index.row(), ccColor);
    if (colour == nullptr) return;
    const QRect r = option.rect.adjusted(3, 1, -3, -5);
    painter->fillRect(r, ToQColor(static_cast<TColor>(colour->text().toInt())));
    painter->setPen(ToQColor(clWindowText));
    // Shrunk by one pixel so that the outline lies on the edge of the filled area and not just
    // outside it.
    painter->drawRect(r.adjusted(0, 0, -1, -1));
  }
  // Restricts typed curve widths to 0 to 999. The editor is the validator's parent, so both are
  // destroyed together; the other columns keep the standard editor.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && index.column() == ccWidth)
      edit->setValidator(new QIntValidator(0, 999, edit));
    return editor;
  }
};

// Draws the heading icons at run time: a tick for the shown column, four coloured squares for the
// swatch column.
QPixmap HeaderPicture(bool check) {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (check) {
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(2, 6, 5, 9);
    p.drawLine(5, 9, 10, 2);
  } else {
    p.fillRect(1, 1, 5, 5, Qt::red);
    p.fillRect(6, 1, 5, 5, Qt::green);
    p.fillRect(1, 6, 5, 5, Qt::blue);
    p.fillRect(6, 6, 5, 5, Qt::yellow);
  }
  return pixmap;
}

}  // namespace

// ---------------------------------------------------------------- colour box

TColorComboBox::TColorComboBox(QWidget* parent) : QComboBox(parent) {
  // The colour travels as item data, and lookups go by that data; the name is for display only.
  for (const TNamedColor& c : kColors)
    addItem(Swatch(c.color), QLatin1String(c.name), QVariant::fromValue(c.color));
}

// With no selection the result is 0, which is the same value as Black.
TColor TColorComboBox::ColorValue() const { return currentIndex() < 0 ? 0 : currentData().value<TColor>(); }

// Selects the entry whose data equals c. A colour missing from the list gets a Custom entry at the
// end, so ColorValue gives back exactly what was set. Setting 0x123456 twice adds one entry, as
// the second call finds the first; another unlisted colour then adds a second Custom entry.
void TColorComboBox::SetColorValue(TColor c) {
  int index = findData(QVariant::fromValue(c));
  if (index < 0) {
    addItem(Swatch(c), QStringLiteral("Custom"), QVariant::fromValue(c));
    index = count() - 1;
  }
  setCurrentIndex(index);
}

// ---------------------------------------------------------------- dialog

TTeeChartConfigDlg::TTeeChartConfigDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TeeChartConfigDlg"));
  setWindowTitle(QStringLiteral("2D chart configuration"));
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(PageControl);

  // Sets the object name and returns the widget with its own type, so that creating, naming and
  // storing it fit in one statement.
  auto named = [](auto* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
  };

  // Window page.
  WindowTab = named(new QWidget, "WindowTab");
  auto* window = new QGridLayout(WindowTab);
  auto colorRow = [&](int row, const char* label, const char* name, int help) {
    auto* box = named(new TColorComboBox(WindowTab), name);
    SetHelp(box, help);
    window->addWidget(new QLabel(QLatin1String(label), WindowTab), row, 0);
    window->addWidget(box, row, 1);
    return box;
  };
  BackgroundBox = colorRow(0, "Background color:", "BackgroundBox", 1010);
  GridBox = colorRow(1, "Grid color:", "GridBox", 1020);
  FontBox = colorRow(2, "Font color:", "FontBox", 1030);
  MarginsBox = colorRow(3, "Margins color:", "MarginsBox", 1040);
  DefaultColorsBtn = named(new QPushButton(QStringLiteral("Default"), WindowTab), "DefaultColorsBtn");
  SetHelp(DefaultColorsBtn, 1050);
  window->addWidget(DefaultColorsBtn, 4, 1, Qt::AlignRight);
  // The same four colours as in DefaultColorsBtnClick, so that a new dialog and the Default button
  // agree. Change both places together.
  BackgroundBox->SetColorValue(clGray);
  GridBox->SetColorValue(clSilver);
  FontBox->SetColorValue(clBlack);
  MarginsBox->SetColorValue(clBtnFace);
  PageControl->addTab(WindowTab, QStringLiteral("Window"));

  // Curves page.
  CurvesTab = named(new QWidget, "CurvesTab");
  auto* curves = new QVBoxLayout(CurvesTab);
  CurvesGrid = named(new QTableWidget(CurvesTab), "CurvesGrid");
  SetHelp(CurvesGrid, 2010);
  // setItemDelegate does not take ownership, so the grid is made the parent to free the delegate.
  CurvesGrid->setItemDelegate(new TCurvesDelegate(CurvesGrid));
  // The built-in headers are replaced by the grid's own first row, which ResetCurvesGrid fills.
  CurvesGrid->horizontalHeader()->hide();
  CurvesGrid->verticalHeader()->hide();
  CurvesGrid->verticalHeader()->setDefaultSectionSize(18);
  CurvesGrid->horizontalHeader()->setStretchLastSection(true);
  CurvesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  CurvesGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
  curves->addWidget(CurvesGrid);
  PageControl->addTab(CurvesTab, QStringLiteral("Curves"));
  // The order matters: ResetCurvesGrid creates the columns and headings, and ShowNoCurves then
  // puts its message into a cell of that grid.
  ResetCurvesGrid(2);
  ShowNoCurves();

  // Axes page.
  AxesTab = named(new QWidget, "AxesTab");
  auto* axes = new QHBoxLayout(AxesTab);
  // Builds the same group for either axis, with x choosing the bottom one. Object names get X or Y
  // in front, giving XMinEdit or YMinEdit, and the widgets end up in the members of the same
  // names.
  auto axisGroup = [&](bool x) {
    auto* group = new QGroupBox(x ? QStringLiteral(" Bottom: ") : QStringLiteral(" Left: "), AxesTab);
    auto* g = new QGridLayout(group);
    const char* p = x ? "X" : "Y";
    auto name = [p](const char* rest) { return QByteArray(p) + rest; };
    auto* titleCheck = new QCheckBox(QStringLiteral("Title:"), group);
    titleCheck->setObjectName(name("TitleCheckBox"));
    SetHelp(titleCheck, 3010);
    auto* titleEdit = new QLineEdit(group);
    titleEdit->setObjectName(name("TitleEdit"));
    SetHelp(titleEdit, 3020);
    auto* titleAuto = new QCheckBox(QStringLiteral("Auto"), group);
    titleAuto->setObjectName(name("TitleAutoCheckBox"));
    // An explicitly hidden child stays hidden when the dialog is shown. ConfigureChart makes this
    // box visible when bit 0x20 of its pages argument is set.
    titleAuto->hide();
    auto* autoCheck = new QCheckBox(QStringLiteral("Automatic range"), group);
    autoCheck->setObjectName(name("AutoCheckBox"));
    SetHelp(autoCheck, 3030);
    autoCheck->setChecked(true);
    auto* minLabel = new QLabel(QStringLiteral("Min:"), group);
    minLabel->setObjectName(name("MinLabel"));
    auto* minEdit = new QLineEdit(QStringLiteral("0"), group);
    minEdit->setObjectName(name("MinEdit"));
    SetHelp(minEdit, 3040);
    auto* maxLabel = new QLabel(QStringLiteral("Max:"), group);
    maxLabel->setObjectName(name("MaxLabel"));
    auto* maxEdit = new QLineEdit(QStringLiteral("0"), group);
    maxEdit->setObjectName(name("MaxEdit"));
    SetHelp(maxEdit, 3050);
    // The range fields have to be disabled by hand to match the checked Automatic range box,
    // because its signal is not connected yet and AutoCheckBoxClick has not run.
    for (QWidget* w : {static_cast<QWidget*>(minLabel), static_cast<QWidget*>(minEdit),
                       static_cast<QWidget*>(maxLabel), static_cast<QWidget*>(maxEdit)})
      w->setEnabled(false);
    auto* log = new QCheckBox(QStringLiteral("Logarithmic"), group);
    log->setObjectName(name("LogCheckBox"));
    // Even while hidden, this box carries the logarithmic flag from LoadAxesPage or SetLogarithmic
    // to ApplyAxesPage.
    log->hide();
    g->addWidget(titleCheck, 0, 0);
    g->addWidget(titleEdit, 0, 1, 1, 3);
    g->addWidget(titleAuto, 1, 0);
    g->addWidget(autoCheck, 2, 0, 1, 4);
    g->addWidget(minLabel, 3, 0);
    g->addWidget(minEdit, 3, 1);
    g->addWidget(maxLabel, 3, 2);
    g->addWidget(maxEdit, 3, 3);
    g->addWidget(log, 4, 0, 1, 4);
    (x ? XTitleCheckBox : YTitleCheckBox) = titleCheck;
    (x ? XTitleEdit : YTitleEdit) = titleEdit;
    (x ? XTitleAutoCheckBox : YTitleAutoCheckBox) = titleAuto;
    (x ? XAutoCheckBox : YAutoCheckBox) = autoCheck;
    (x ? XMinLabel : YMinLabel) = minLabel;
    (x ? XMinEdit : YMinEdit) = minEdit;
    (x ? XMaxLabel : YMaxLabel) = maxLabel;
    (x ? XMaxEdit : YMaxEdit) = maxEdit;
    (x ? XLogCheckBox : YLogCheckBox) = log;
    // Connected only after the members are assigned, because the handler reaches the widgets
    // through them.
    connect(autoCheck, &QCheckBox::toggled, this, [this, x] { AutoCheckBoxClick(x); });
    return group;
  };
  axes->addWidget(axisGroup(false));
  axes->addWidget(axisGroup(true));
  PageControl->addTab(AxesTab, QStringLiteral("Axes"));

  // Labels page.
  LabelsTab = named(new QWidget, "LabelsTab");
  auto* labels = new QHBoxLayout(LabelsTab);
  // The counterpart of axisGroup for the Labels page, with the same naming scheme and the same
  // late connection of the signal.
  auto labelsGroup = [&](bool x) {
    auto* group =
        new QGroupBox(x ? QStringLiteral(" Bottom axis:") : QStringLiteral(" Left axis:"), LabelsTab);
    auto* g = new QGridLayout(group);
    const char* p = x ? "X" : "Y";
    auto name = [p](const char* rest) { return QByteArray(p) + rest; };
    auto* autoLabels = new QCheckBox(QStringLiteral("Automatic"), group);
    autoLabels->setObjectName(name("AutoLabelsCheckBox"));
    SetHelp(autoLabels, 4010);
    autoLabels->setChecked(true);
    auto* incrementLabel = new QLabel(QStringLiteral("Increment:"), group);
    incrementLabel->setObjectName(name("IncrementLabel"));
    auto* increment = new QLineEdit(QStringLiteral("0"), group);
    increment->setObjectName(name("IncrementEdit"));
    SetHelp(increment, 4020);
    auto* noOverlapping = new QCheckBox(QStringLiteral("No overlapping"), group);
    noOverlapping->setObjectName(name("NoOverlappingCheckBox"));
    SetHelp(noOverlapping, 4030);
    auto* format = new QLineEdit(QStringLiteral("0"), group);
    format->setObjectName(name("LabelFormatEdit"));
    SetHelp(format, 4040);
    auto* formatAuto = new QCheckBox(QStringLiteral("Automatic"), group);
    formatAuto->setObjectName(name("FormatAutoCheckBox"));
    // ConfigureChart shows this box when bit 0x10 of its pages argument is set.
    formatAuto->hide();
    for (QWidget* w : {static_cast<QWidget*>(incrementLabel), static_cast<QWidget*>(increment),
                       static_cast<QWidget*>(noOverlapping)})
      w->setEnabled(false);
    // Automatic labels go together with no overlapping, so the box starts checked although the
    // user can change it only after clearing Automatic.
    noOverlapping->setChecked(true);
    g->addWidget(autoLabels, 0, 0, 1, 2);
    g->addWidget(incrementLabel, 1, 0);
    g->addWidget(increment, 1, 1);
    g->addWidget(noOverlapping, 2, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Format:"), group), 3, 0);
    g->addWidget(format, 3, 1);
    g->addWidget(formatAuto, 4, 1);
    (x ? XAutoLabelsCheckBox : YAutoLabelsCheckBox) = autoLabels;
    (x ? XIncrementLabel : YIncrementLabel) = incrementLabel;
    (x ? XIncrementEdit : YIncrementEdit) = increment;
    (x ? XNoOverlappingCheckBox : YNoOverlappingCheckBox) = noOverlapping;
    (x ? XLabelFormatEdit : YLabelFormatEdit) = format;
    (x ? XFormatAutoCheckBox : YFormatAutoCheckBox) = formatAuto;
    connect(autoLabels, &QCheckBox::toggled, this, [this, x] { AutoLabelsCheckBoxClick(x); });
    return group;
  };
  labels->addWidget(labelsGroup(false));
  labels->addWidget(labelsGroup(true));
  PageControl->addTab(LabelsTab, QStringLiteral("Labels"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKBtn = named(new QPushButton(QStringLiteral("&OK"), this), "OKBtn");
  CancelBtn = named(new QPushButton(QStringLiteral("&Cancel"), this), "CancelBtn");
  HelpBtn = named(new QPushButton(QStringLiteral("&Help"), this), "HelpBtn");
  SetHelp(OKBtn, 100);
  SetHelp(CancelBtn, 110);
  SetHelp(HelpBtn, 120);
  OKBtn->setDefault(true);
  for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  layout->addLayout(buttons);
  // OK goes through OKBtnClick and not straight to accept, so a bad entry can keep the dialog
  // open.
  connect(OKBtn, &QPushButton::clicked, this, &TTeeChartConfigDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TTeeChartConfigDlg::HelpBtnClick);
  connect(DefaultColorsBtn, &QPushButton::clicked, this, &TTeeChartConfigDlg::DefaultColorsBtnClick);
  connect(CurvesGrid, &QTableWidget::cellClicked, this, &TTeeChartConfigDlg::CurvesGridClickCell);
}

// Empties the grid and rebuilds its headings; rows includes the heading row and is raised to at
// least 1. The grid is left disabled, and that state has a meaning: an enabled grid holds real
// curves, a disabled one does not. AddCurve, FindCurve, ApplyCurvesPage and the delegate all rely
// on it.
void TTeeChartConfigDlg::ResetCurvesGrid(int rows) {
  CurvesGrid->clearContents();
  CurvesGrid->setColumnCount(6);
  CurvesGrid->setRowCount(std::max(rows, 1));
  // Brings back the columns that ShowNoCurves may have hidden. The two data columns are hidden
  // again at the end.
  for (int c = 0; c < 6; ++c) CurvesGrid->setColumnHidden(c, false);
  for (int r = 0; r < CurvesGrid->rowCount(); ++r) CurvesGrid->setRowHidden(r, false);
  const int widths[] = {18, 18, 135, 56};
  for (int c = 0; c < 4; ++c) CurvesGrid->setColumnWidth(c, widths[c]);
  // Row 0 is the header row.
  const QString titles[] = {QString(), QString(), QStringLiteral("Name"), QStringLiteral("Width")};
  for (int c = 0; c < 4; ++c) {
    auto* header = new QTableWidgetItem(titles[c]);
    // Enabled is the only flag, so a heading cannot be selected, edited or ticked.
    header->setFlags(Qt::ItemIsEnabled);
    header->setBackground(palette().button());
    if (c < 2) header->setIcon(QIcon(HeaderPicture(c == 0)));
    CurvesGrid->setItem(0, c, header);
  }
  CurvesGrid->setEnabled(false);
  CurvesGrid->setColumnHidden(ccSeries, true);
  CurvesGrid->setColumnHidden(ccColor, true);
}

// Turns row 1 into a message row and marks the grid as holding no curves by disabling it. The tick
// and swatch columns are hidden because they would have nothing to show.
void TTeeChartConfigDlg::ShowNoCurves() {
  CurvesGrid->setRowCount(2);
  // takeItem passes ownership to the caller, so the old cells are deleted here; for an empty cell
  // it returns null, which delete ignores. This also drops a series pointer left in the row.
  for (int c = 0; c < 6; ++c) delete CurvesGrid->takeItem(1, c);
  CurvesGrid->setColumnHidden(ccShown, true);
  CurvesGrid->setColumnHidden(ccSwatch, true);
  auto* item = new QTableWidgetItem(QStringLiteral("No Curves"));
  item->setFlags(Qt::ItemIsEnabled);
  CurvesGrid->setItem(1, ccName, item);
  CurvesGrid->setEnabled(false);
}

namespace {

// Fills one data row with new items, which the grid owns; setItem deletes whatever the cell held
// before. The ccSeries item starts without data, which marks the row as not linked to a series.
// LoadCurvesPage adds the pointer afterwards, while rows from AddCurve stay unlinked.
void FillCurveRow(QTableWidget* grid, int row, const QString& name, bool shown, TColor color,
                  const QString& width) {
  auto* check = new QTableWidgetItem;
  check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  check->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
  grid->setItem(row, ccShown, check);
  auto* swatch = new QTableWidgetItem;
  swatch->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  grid->setItem(row, ccSwatch, swatch);
  auto* title = new QTableWidgetItem(name);
  title->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  grid->setItem(row, ccName, title);
  auto* w = new QTableWidgetItem(width);
  // "-" marks a series whose width is not kept.
  w->setFlags(width == QLatin1String("-") ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                          : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  grid->setItem(row, ccWidth, w);
  grid->setItem(row, ccSeries, new QTableWidgetItem);
  // Written as a signed number so that toInt can read it back. A value with the top bit set, such
  // as 0x80000000, becomes -2147483648; written as unsigned 2147483648 it would be out of range
  // for toInt and come back as 0.
  grid->setItem(row, ccColor, new QTableWidgetItem(QString::number(static_cast<std::int32_t>(color))));
}

// Compares the exact class, where dynamic_cast would also accept derived ones. A series of a
// derived class therefore shows a dash as its width, and its pen width is not written.
bool IsPlainLineSeries(const TLineSeries* s) { return typeid(*s) == typeid(TLineSeries); }

}  // namespace

// Switching on cuts the grid down to its headings, ready for AddCurve, and so discards curves
// already listed, even if the mode was on before. Switching off leaves the grid as it is.
void TTeeChartConfigDlg::SetAdvancedMode(bool on) {
  FAdvancedMode = on;
  if (on) ResetCurvesGrid(1);
}

// Marks a page as handled by the caller through the accessors. The flag counts only in advanced
// mode, where PageLoaded then keeps loading, checking and applying away from the page; otherwise
// it is just stored. An unknown name throws.
void TTeeChartConfigDlg::SetPageExternal(const std::string& page, bool external) {
  if (page == "Window")
    FWindowExternal = external;
  else if (page == "Curves")
    FCurvesExternal = external;
  else if (page == "Axes")
    FAxesExternal = external;
  else if (page == "Labels")
    FLabelsExternal = external;
  else
    Wrong(page, " is wrong Page!");
}

bool TTeeChartConfigDlg::IsPageExternal(const std::string& page) const {
  if (page == "Window") return FWindowExternal;
  if (page == "Curves") return FCurvesExternal;
  if (page == "Axes") return FAxesExternal;
  if (page == "Labels") return FLabelsExternal;
  Wrong(page, " is wrong Page!");
}

namespace {

// Names here end in the word page, unlike those of SetPageExternal: "Axes page" is found, while
// "Axes" alone throws.
QWidget* PageTab(const TTeeChartConfigDlg& d, const std::string& page) {
  if (page == "Window page") return d.WindowTab;
  if (page == "Curves page") return d.CurvesTab;
  if (page == "Axes page") return d.AxesTab;
  if (page == "Labels page") return d.LabelsTab;
  Wrong(page, " is wrong Control!");
}

}  // namespace

// Asks the tab bar and not the page widget, so the answer also holds before the dialog is shown
// and for pages behind the current one.
bool TTeeChartConfigDlg::IsPageVisible(const std::string& page) const {
  return PageControl->isTabVisible(PageControl->indexOf(PageTab(*this, page)));
}

void TTeeChartConfigDlg::SetPageVisible(const std::string& page, bool visible) {
  PageControl->setTabVisible(PageControl->indexOf(PageTab(*this, page)), visible);
}

// Decides whether a page exchanges data with the chart: its tab must be visible and, in advanced
// mode, the page must not be external. Loading, checking and applying all ask this, so a page that
// was skipped on loading does not overwrite the chart with its initial values, provided
// visibility, mode and flags stay the same in between.
bool TTeeChartConfigDlg::PageLoaded(QWidget* tab, bool external) const {
  return PageControl->isTabVisible(PageControl->indexOf(tab)) && (!FAdvancedMode || !external);
}

void TTeeChartConfigDlg::LoadFromChart() {
  // Needs Chart to be set and throws otherwise, while OKBtnClick accepts a dialog without a chart.
  if (Chart == nullptr) throw std::runtime_error(kPrefix + "TeeChart pointer is NULL!");
  if (PageLoaded(WindowTab, FWindowExternal)) LoadWindowPage();
  if (PageLoaded(CurvesTab, FCurvesExternal)) LoadCurvesPage();
  if (PageLoaded(AxesTab, FAxesExternal)) LoadAxesPage();
  if (PageLoaded(LabelsTab, FLabelsExternal)) LoadLabelsPage();
  // These four flags are bits of Chart->Tag and are copied whichever pages were loaded; OKBtnClick
  // writes them back just as unconditionally.
  XFormatAutoCheckBox->setChecked(Chart->Tag & ctXValuesFormatAuto);
  YFormatAutoCheckBox->setChecked(Chart->Tag & ctYValuesFormatAuto);
  XTitleAutoCheckBox->setChecked(Chart->Tag & ctXTitleAuto);
  YTitleAutoCheckBox->setChecked(Chart->Tag & ctYTitleAuto);
}

// One box can stand for several chart colours. The grid colour is taken from the bottom axis and
// the font colour from the chart title, as samples for the whole group.
void TTeeChartConfigDlg::LoadWindowPage() {
  MarginsBox->SetColorValue(Chart->Color());
  BackgroundBox->SetColorValue(Chart->BackColor());
  GridBox->SetColorValue(Chart->BottomAxis().GridColor());
  FontBox->SetColorValue(Chart->TitleColor());
}

void TTeeChartConfigDlg::LoadCurvesPage() {
  // One row per series plus the headings is the upper limit, because series without points are
  // skipped. With 5 series of which 2 are empty, 6 rows are made, rows 1 to 3 are filled, row ends
  // at 4 and the grid is cut to 4 rows.
  ResetCurvesGrid(Chart->SeriesCount() + 1);
  int row = 1;
  for (int i = 0; i < Chart->SeriesCount(); ++i) {
    TLineSeries* s = Chart->Series(i);
    // A skipped series gets no row, so pressing OK leaves its settings alone.
    if (s->Count() == 0) continue;
    FillCurveRow(CurvesGrid, row, QString::fromStdString(s->GetTitle()), s->GetActive(), s->GetSeriesColor(),
                 IsPlainLineSeries(s) ? QString::number(s->GetLinePenWidth()) : QStringLiteral("-"));
    // Row and series index drift apart once a series is skipped, so each row keeps its own
    // pointer, stored as an integer. The series must stay alive until ApplyCurvesPage has used it.
    CurvesGrid->item(row, ccSeries)
        ->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(s)));
    ++row;
  }
  CurvesGrid->setColumnHidden(ccSeries, true);
  CurvesGrid->setColumnHidden(ccColor, true);
  // Enabled before the test below, because ShowNoCurves disables the grid again when no row was
  // filled.
  CurvesGrid->setEnabled(true);
  if (row == 1)
    ShowNoCurves();
  else
    CurvesGrid->setRowCount(row);
}

void TTeeChartConfigDlg::LoadAxesPage() {
  const TChartAxis& left = Chart->LeftAxis();
  const TChartAxis& bottom = Chart->BottomAxis();
  // A change of these boxes runs AutoCheckBoxClick, which enables or disables the range fields.
  // The numbers are filled in either way, so an automatic axis shows its current range.
  YAutoCheckBox->setChecked(left.Automatic());
  XAutoCheckBox->setChecked(bottom.Automatic());
  YMinEdit->setText(Number(left.Minimum()));
  YMaxEdit->setText(Number(left.Maximum()));
  XMinEdit->setText(Number(bottom.Minimum()));
  XMaxEdit->setText(Number(bottom.Maximum()));
  // The opposite axis stores a title that is switched off. If the left axis has no title and the
  // right one has "Volts", the edit shows Volts and the box is unchecked; if the left axis has it,
  // the box is checked.
  auto title = [](const TChartAxis& main, const TChartAxis& spare, QLineEdit* edit, QCheckBox* check) {
    const bool shown = !main.Title().isEmpty();
    edit->setText(shown ? main.Title() : spare.Title());
    check->setChecked(shown);
  };
  title(left, Chart->RightAxis(), YTitleEdit, YTitleCheckBox);
  title(bottom, Chart->TopAxis(), XTitleEdit, XTitleCheckBox);
  XLogCheckBox->setChecked(Chart->GetLogarithmicX());
  YLogCheckBox->setChecked(Chart->GetLogarithmicY());
}

void TTeeChartConfigDlg::LoadLabelsPage() {
  YLabelFormatEdit->setText(QString::fromStdString(Chart->YLabelFormat()));
  XLabelFormatEdit->setText(QString::fromStdString(Chart->XLabelFormat()));
  for (bool x : {false, true}) {
    const TChartAxis& axis = x ? Chart->BottomAxis() : Chart->LeftAxis();
    QCheckBox* autoLabels = x ? XAutoLabelsCheckBox : YAutoLabelsCheckBox;
    // An increment of 0 stands for automatic. A change here runs AutoLabelsCheckBoxClick, which
    // may put its own text into the increment field, so the chart's value has to be set after this
    // line.
    autoLabels->setChecked(axis.Increment() == 0);
    (x ? XIncrementEdit : YIncrementEdit)->setText(Number(axis.Increment()));
    (x ? XNoOverlappingCheckBox : YNoOverlappingCheckBox)
        ->setChecked(axis.LabelsSeparation() != 0 || autoLabels->isChecked());
    // The toggled signal fires only on a real change, so the enabled state is also set here and
    // does not depend on the handler having run.
    const bool enabled = !autoLabels->isChecked();
    (x ? XIncrementLabel : YIncrementLabel)->setEnabled(enabled);
    (x ? XIncrementEdit : YIncrementEdit)->setEnabled(enabled);
    (x ? XNoOverlappingCheckBox : YNoOverlappingCheckBox)->setEnabled(enabled);
  }
}

// Spreads each choice over its group: the grid colour goes to both axes, and the font colour to
// the labels of both axes and the chart title. Axes whose grid colours differed before are equal
// afterwards.
void TTeeChartConfigDlg::ApplyWindowPage() {
  Chart->SetColor(MarginsBox->ColorValue());
  Chart->SetBackColor(BackgroundBox->ColorValue());
  Chart->BottomAxis().SetGridColor(GridBox->ColorValue());
  Chart->LeftAxis().SetGridColor(GridBox->ColorValue());
  Chart->BottomAxis().SetLabelsColor(FontBox->ColorValue());
  Chart->LeftAxis().SetLabelsColor(FontBox->ColorValue());
  Chart->SetTitleColor(FontBox->ColorValue());
}

void TTeeChartConfigDlg::ApplyCurvesPage() {
  // A disabled grid has no curves to write, only headings or the message row.
  if (!CurvesGrid->isEnabled()) return;
  for (int row = 1; row < CurvesGrid->rowCount(); ++row) {
    const QTableWidgetItem* link = CurvesGrid->item(row, ccSeries);
    // Rows made by AddCurve have no series behind them; their owner reads them through the
    // GetCurve methods.
    if (link == nullptr || !link->data(Qt::UserRole).isValid()) continue;
    auto* s = reinterpret_cast<TLineSeries*>(link->data(Qt::UserRole).value<quintptr>());
    s->SetActive(CurvesGrid->item(row, ccShown)->checkState() == Qt::Checked);
    s->SetSeriesColor(static_cast<TColor>(CurvesGrid->item(row, ccColor)->text().toInt()));
    // toInt gives 0 for text it cannot parse, so it reports no error here; CheckEntries has
    // already refused such text.
    if (IsPlainLineSeries(s)) s->SetLinePenWidth(CurvesGrid->item(row, ccWidth)->text().toInt());
  }
}

void TTeeChartConfigDlg::ApplyAxesPage() {
  // Done before the ranges are set, so that a range restored by undoing the zoom cannot replace
  // the ones entered here.
  Chart->UndoZoom();
  for (bool x : {false, true}) {
    TChartAxis& axis = x ? Chart->BottomAxis() : Chart->LeftAxis();
    if ((x ? XAutoCheckBox : YAutoCheckBox)->isChecked()) {
      // When the matching External flag is set, a checked box leaves the axis untouched, and the
      // caller can read the choice with GetAutomatic.
      if (!(x ? ExternalXAuto : ExternalYAuto)) axis.SetAutomatic(true);
    } else {
      // StrToFloat throws on bad text. CheckEntries has parsed the same two fields under the same
      // condition, so OK does not get this far with one.
      axis.SetMinMax(StrToFloat((x ? XMinEdit : YMinEdit)->text().toStdString()),
                     StrToFloat((x ? XMaxEdit : YMaxEdit)->text().toStdString()));
    }
  }
  // One axis of the pair receives the text and the other an empty title, which is the form
  // LoadAxesPage reads back. A checked box with an empty text leaves both empty and so comes back
  // unchecked.
  auto title = [](TChartAxis& main, TChartAxis& spare, QLineEdit* edit, QCheckBox* check) {
    main.SetTitle(check->isChecked() ? edit->text() : QString());
    spare.SetTitle(check->isChecked() ? QString() : edit->text());
  };
  title(Chart->LeftAxis(), Chart->RightAxis(), YTitleEdit, YTitleCheckBox);
  title(Chart->BottomAxis(), Chart->TopAxis(), XTitleEdit, XTitleCheckBox);
  Chart->SetLogarithmicX(XLogCheckBox->isChecked());
  Chart->SetLogarithmicY(YLogCheckBox->isChecked());
}

void TTeeChartConfigDlg::ApplyLabelsPage() {
  Chart->SetYLabelFormat(YLabelFormatEdit->text().toStdString());
  Chart->SetXLabelFormat(XLabelFormatEdit->text().toStdString());
  // The Automatic box is not read here: while it is checked, its handler has put 0 into the field,
  // and 0 is what stands for automatic.
  Chart->LeftAxis().SetIncrement(StrToFloat(YIncrementEdit->text().toStdString()));
  Chart->BottomAxis().SetIncrement(StrToFloat(XIncrementEdit->text().toStdString()));
  // The box knows only on and off. Loading treats every nonzero separation as checked and a
  // checked box writes 5, so a separation of 10 becomes 5 after OK.
  Chart->LeftAxis().SetLabelsSeparation(YNoOverlappingCheckBox->isChecked() ? 5 : 0);
  Chart->BottomAxis().SetLabelsSeparation(XNoOverlappingCheckBox->isChecked() ? 5 : 0);
}

// Tests the numeric entries before OKBtnClick applies anything, so a bad number stops OK with the
// chart unchanged and not half written. Only pages that will be applied are examined, and the
// first bad entry ends the search.
bool TTeeChartConfigDlg::CheckEntries() {
  auto fail = [this](QWidget* tab, const std::string& message, QWidget* focus) {
    // The page is brought to the front first, because a widget on a page behind another cannot
    // take the focus. The result is false so that callers can return it directly.
    PageControl->setCurrentWidget(tab);
    TBoxRequest request;
    request.text = message;
    request.icon = TBoxIcon::kError;
    request.beep = TBoxBeep::kDefault;
    Host().ShowBox(request);
    focus->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) edit->selectAll();
    return false;
  };
  // Runs the parser that the Apply methods use, so both accept the same texts, and takes the
  // exception's text as the message for the user.
  auto number = [](QLineEdit* edit, std::string& message) {
    try {
      StrToFloat(edit->text().toStdString());
      return true;
    } catch (const std::exception& e) {
      message = e.what();
      return false;
    }
  };
  std::string message;
  if (PageLoaded(CurvesTab, FCurvesExternal) && CurvesGrid->isEnabled() && Chart != nullptr) {
    for (int row = 1; row < CurvesGrid->rowCount(); ++row) {
      const QTableWidgetItem* width = CurvesGrid->item(row, ccWidth);
      const QTableWidgetItem* link = CurvesGrid->item(row, ccSeries);
      // Skips rows without a series, as ApplyCurvesPage does.
      if (width == nullptr || link == nullptr || !link->data(Qt::UserRole).isValid()) continue;
      if (width->text() == QLatin1String("-")) continue;
      bool ok = true;
      // An emptied cell stands for width 0.
      if (!width->text().trimmed().isEmpty()) width->text().trimmed().toInt(&ok);
      if (!ok) {
        // Makes the bad cell current, so that the focus given to the grid lands on it.
        CurvesGrid->setCurrentCell(row, ccWidth);
        return fail(CurvesTab, "'" + width->text().toStdString() + "' is not a valid integer value.",
                    CurvesGrid);
      }
    }
  }
  if (PageLoaded(AxesTab, FAxesExternal)) {
    for (bool x : {false, true}) {
      // The range fields are used only when automatic is off, so old text in disabled fields must
      // not block OK.
      if ((x ? XAutoCheckBox : YAutoCheckBox)->isChecked()) continue;
      for (QLineEdit* edit : {x ? XMinEdit : YMinEdit, x ? XMaxEdit : YMaxEdit})
        if (!number(edit, message)) return fail(AxesTab, message, edit);
    }
  }
  if (PageLoaded(LabelsTab, FLabelsExternal)) {
    // Both increments are checked even when their fields are disabled, because ApplyLabelsPage
    // parses them in every case.
    for (QLineEdit* edit : {YIncrementEdit, XIncrementEdit})
      if (!number(edit, message)) return fail(LabelsTab, message, edit);
  }
  return true;
}

// Checks, applies and closes, in that order. Without a chart the dialog is accepted as it stands
// and no entry is checked; the caller then takes the values from the widgets.
void TTeeChartConfigDlg::OKBtnClick() {
  if (Chart != nullptr) {
    if (!CheckEntries()) return;
    if (PageLoaded(WindowTab, FWindowExternal)) ApplyWindowPage();
    if (PageLoaded(CurvesTab, FCurvesExternal)) ApplyCurvesPage();
    if (PageLoaded(AxesTab, FAxesExternal)) ApplyAxesPage();
    if (PageLoaded(LabelsTab, FLabelsExternal)) ApplyLabelsPage();
    // The four flags are cleared first so that an unchecked box removes its bit. Other bits of Tag
    // are kept.
    int tag = Chart->Tag & ~(ctXValuesFormatAuto | ctYValuesFormatAuto | ctXTitleAuto | ctYTitleAuto);
    if (XFormatAutoCheckBox->isChecked()) tag |= ctXValuesFormatAuto;
    if (YFormatAutoCheckBox->isChecked()) tag |= ctYValuesFormatAuto;
    if (XTitleAutoCheckBox->isChecked()) tag |= ctXTitleAuto;
    if (YTitleAutoCheckBox->isChecked()) tag |= ctYTitleAuto;
    Chart->Tag = tag;
    Chart->replot();
  }
  accept();
}

void TTeeChartConfigDlg::HelpBtnClick() {
  QWidget* page = PageControl->currentWidget();
  // Page topics are round thousands, with the topics of the page's controls above them, such as
  // 2010 for the curves grid. The last value serves Labels and also the case of no current page.
  const int context = page == WindowTab ? 1000 : page == CurvesTab ? 2000 : page == AxesTab ? 3000 : 4000;
  Host().ShowHelp(kHelpFile, context);
}

// Resets only the boxes; the chart takes the colours on OK.
void TTeeChartConfigDlg::DefaultColorsBtnClick() {
  BackgroundBox->SetColorValue(clGray);
  GridBox->SetColorValue(clSilver);
  FontBox->SetColorValue(clBlack);
  MarginsBox->SetColorValue(clBtnFace);
}

// The fields keep their text while disabled, so clearing the box again brings back the earlier
// range.
void TTeeChartConfigDlg::AutoCheckBoxClick(bool x) {
  const bool enabled = !(x ? XAutoCheckBox : YAutoCheckBox)->isChecked();
  for (QWidget* w :
       {static_cast<QWidget*>(x ? XMinLabel : YMinLabel), static_cast<QWidget*>(x ? XMinEdit : YMinEdit),
        static_cast<QWidget*>(x ? XMaxLabel : YMaxLabel), static_cast<QWidget*>(x ? XMaxEdit : YMaxEdit)})
    w->setEnabled(enabled);
}

// Keeps the increment field in line with the Automatic box, as ApplyLabelsPage reads only the
// field. Checking it writes 0 and ticks No overlapping. Clearing it offers the increment the chart
// calculates as a starting value, since a 0 left there would be loaded as automatic the next time;
// without a chart the text stays as it is.
void TTeeChartConfigDlg::AutoLabelsCheckBoxClick(bool x) {
  const bool automatic = (x ? XAutoLabelsCheckBox : YAutoLabelsCheckBox)->isChecked();
  QLineEdit* increment = x ? XIncrementEdit : YIncrementEdit;
  QCheckBox* noOverlapping = x ? XNoOverlappingCheckBox : YNoOverlappingCheckBox;
  (x ? XIncrementLabel : YIncrementLabel)->setEnabled(!automatic);
  increment->setEnabled(!automatic);
  noOverlapping->setEnabled(!automatic);
  if (automatic) {
    increment->setText(Number(0));
    noOverlapping->setChecked(true);
  } else if (Chart != nullptr) {
    increment->setText(Number((x ? Chart->BottomAxis() : Chart->LeftAxis()).CalcIncrement()));
  }
}

void TTeeChartConfigDlg::CurvesGridClickCell(int row, int col) {
  // Only the swatch of a curve row opens the colour choice; clicks on headings, other columns or a
  // grid without curves do nothing.
  if (col != ccSwatch || row < 1 || !CurvesGrid->isEnabled()) return;
  QTableWidgetItem* colour = CurvesGrid->item(row, ccColor);
  if (colour == nullptr) return;
  const TColor chosen = SelectColor(static_cast<TColor>(colour->text().toInt()), this);
  colour->setText(QString::number(static_cast<std::int32_t>(chosen)));
  // The text was changed in a hidden column while the swatch is painted in another cell, so the
  // view has to be told to repaint.
  CurvesGrid->viewport()->update();
}

// Starts on the Window page at each show, whichever page was current before; if that tab is
// hidden, the current page stays.
void TTeeChartConfigDlg::showEvent(QShowEvent* event) {
  if (PageControl->isTabVisible(PageControl->indexOf(WindowTab))) PageControl->setCurrentWidget(WindowTab);
  QDialog::showEvent(event);
}

void TTeeChartConfigDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    // Walks up from the focused widget and shows the first topic it meets. A cell editor has none
    // of its own, so the walk reaches the grid and shows 2010. The Auto box for an axis title
    // finds none on the way up, and the page's topic 3000 is shown.
    for (QWidget* w = focusWidget(); w != nullptr; w = w->parentWidget()) {
      const QVariant v = w->property("HelpContext");
      if (v.isValid()) {
        Host().ShowHelp(kHelpFile, v.toInt());
        event->accept();
        return;
      }
      // Stops at the dialog, so that a topic set on a parent window is not looked up in this
      // dialog's help file.
      if (w == this) break;
    }
    HelpBtnClick();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- accessors

void TTeeChartConfigDlg::AddCurve(const std::string& name, bool shown, TColor color, int width) {
  // Curves listed here have no series pointer, so OK does not write them to the chart; the caller
  // reads the outcome by name.
  if (!FAdvancedMode) throw std::runtime_error("Internal error: Only in advanced mode!");
  int row;
  // A disabled grid has either its headings alone or the message row below them. Setting two rows
  // and filling row 1 covers both cases, as the new items replace the message. Later curves are
  // appended at the end.
  if (!CurvesGrid->isEnabled()) {
    CurvesGrid->setRowCount(2);
    CurvesGrid->setColumnHidden(ccShown, false);
    CurvesGrid->setColumnHidden(ccSwatch, false);
    CurvesGrid->setEnabled(true);
    row = 1;
  } else {
    row = CurvesGrid->rowCount();
    CurvesGrid->setRowCount(row + 1);
  }
  FillCurveRow(CurvesGrid, row, QString::fromStdString(name), shown, color, QString::number(width));
}

// Returns the grid row, 1 or higher, of the first curve with exactly this name, or -1. Of two
// curves with the same name only the first can be reached.
int TTeeChartConfigDlg::FindCurve(const std::string& name) const {
  if (!FAdvancedMode) throw std::runtime_error("Internal error: Only in advanced mode!");
  // Without this test, asking for "No Curves" would find the message row.
  if (!CurvesGrid->isEnabled()) return -1;
  const QString wanted = QString::fromStdString(name);
  for (int row = 1; row < CurvesGrid->rowCount(); ++row)
    if (const QTableWidgetItem* it = CurvesGrid->item(row, ccName); it && it->text() == wanted) return row;
  return -1;
}

// A curve that is not listed counts as visible. The colour and width getters likewise answer with
// a fixed value, but all three throw outside advanced mode, through FindCurve.
bool TTeeChartConfigDlg::GetCurveVisible(const std::string& name) const {
  const int row = FindCurve(name);
  return row < 0 || CurvesGrid->item(row, ccShown)->checkState() == Qt::Checked;
}

TColor TTeeChartConfigDlg::GetCurveColor(const std::string& name) const {
  const int row = FindCurve(name);
  return row < 0 ? 0 : static_cast<TColor>(CurvesGrid->item(row, ccColor)->text().toInt());
}

// An unlisted curve gives 1, while a listed one whose width cell was emptied gives 0.
int TTeeChartConfigDlg::GetCurveWidth(const std::string& name) const {
  const int row = FindCurve(name);
  return row < 0 ? 1 : CurvesGrid->item(row, ccWidth)->text().trimmed().toInt();
}

namespace {

// Used for both setting and reading, so the two accept the same names; any other name throws.
TColorComboBox* ColorBox(const TTeeChartConfigDlg& d, const std::string& item) {
  if (item == "Background") return d.BackgroundBox;
  if (item == "Grid") return d.GridBox;
  if (item == "Fonts") return d.FontBox;
  if (item == "Margins") return d.MarginsBox;
  Wrong(item, " is wrong Item!");
}

// Covers two kinds of box: the axis names lead to the automatic range, the labels names to the
// automatic increment.
QCheckBox* AutoBox(const TTeeChartConfigDlg& d, const std::string& item) {
  if (item == "X axis") return d.XAutoCheckBox;
  if (item == "Y axis") return d.YAutoCheckBox;
  if (item == "X labels") return d.XAutoLabelsCheckBox;
  if (item == "Y labels") return d.YAutoLabelsCheckBox;
  Wrong(item, " is wrong Item!");
}

// true for "X", false for "Y".
bool AxisX(const std::string& axis) {
  if (axis == "X") return true;
  if (axis == "Y") return false;
  Wrong(axis, " is wrong Axis!");
}

}  // namespace

void TTeeChartConfigDlg::SetColor(const std::string& item, TColor c) {
  ColorBox(*this, item)->SetColorValue(c);
}

TColor TTeeChartConfigDlg::GetColor(const std::string& item) const {
  return ColorBox(*this, item)->ColorValue();
}

void TTeeChartConfigDlg::SetTitle(const std::string& item, const std::string& text) {
  // "Chart" is accepted and ignored here and in SetTitleVisible, and GetTitleVisible answers false
  // for it, while GetTitle throws.
  if (item == "Chart") return;
  if (item != "X axis" && item != "Y axis") Wrong(item, " is wrong Item!");
  (item == "X axis" ? XTitleEdit : YTitleEdit)->setText(QString::fromStdString(text));
}

std::string TTeeChartConfigDlg::GetTitle(const std::string& item) const {
  if (item != "X axis" && item != "Y axis") Wrong(item, " is wrong Item!");
  return (item == "X axis" ? XTitleEdit : YTitleEdit)->text().toStdString();
}

// Visibility is separate from the text: an axis title that is switched off keeps its text in the
// edit, and OK moves it to the opposite axis.
void TTeeChartConfigDlg::SetTitleVisible(const std::string& item, bool visible) {
  if (item == "Chart") return;
  if (item != "X axis" && item != "Y axis") Wrong(item, " is wrong Item!");
  (item == "X axis" ? XTitleCheckBox : YTitleCheckBox)->setChecked(visible);
}

bool TTeeChartConfigDlg::GetTitleVisible(const std::string& item) const {
  if (item == "Chart") return false;
  if (item != "X axis" && item != "Y axis") Wrong(item, " is wrong Item!");
  return (item == "X axis" ? XTitleCheckBox : YTitleCheckBox)->isChecked();
}

// A change runs the same handler as a click. Switching "X labels" on sets the increment to 0 and
// ticks No overlapping, so call this before SetIncrement and SetNoOverlapping for the same axis.
void TTeeChartConfigDlg::SetAutomatic(const std::string& item, bool on) {
  AutoBox(*this, item)->setChecked(on);
}

bool TTeeChartConfigDlg::GetAutomatic(const std::string& item) const {
  return AutoBox(*this, item)->isChecked();
}

// Fills the edit only. The value reaches the axis on OK, and only if its automatic range is off.
void TTeeChartConfigDlg::SetMinimum(const std::string& axis, double v) {
  (AxisX(axis) ? XMinEdit : YMinEdit)->setText(Number(v));
}

void TTeeChartConfigDlg::SetMaximum(const std::string& axis, double v) {
  (AxisX(axis) ? XMaxEdit : YMaxEdit)->setText(Number(v));
}

void TTeeChartConfigDlg::SetIncrement(const std::string& axis, double v) {
  (AxisX(axis) ? XIncrementEdit : YIncrementEdit)->setText(Number(v));
}

double TTeeChartConfigDlg::GetIncrement(const std::string& axis) const {
  // Parsed at each call, so text that StrToFloat refuses throws here. CheckEntries covers this
  // field only while the Labels page counts as loaded.
  return StrToFloat((AxisX(axis) ? XIncrementEdit : YIncrementEdit)->text().toStdString());
}

void TTeeChartConfigDlg::SetNoOverlapping(const std::string& axis, bool on) {
  (AxisX(axis) ? XNoOverlappingCheckBox : YNoOverlappingCheckBox)->setChecked(on);
}

bool TTeeChartConfigDlg::GetNoOverlapping(const std::string& axis) const {
  return (AxisX(axis) ? XNoOverlappingCheckBox : YNoOverlappingCheckBox)->isChecked();
}

void TTeeChartConfigDlg::SetLabelsFormat(const std::string& axis, const std::string& format) {
  (AxisX(axis) ? XLabelFormatEdit : YLabelFormatEdit)->setText(QString::fromStdString(format));
}

std::string TTeeChartConfigDlg::GetLabelsFormat(const std::string& axis) const {
  return (AxisX(axis) ? XLabelFormatEdit : YLabelFormatEdit)->text().toStdString();
}

void TTeeChartConfigDlg::SetLogarithmic(const std::string& axis, bool on) {
  (AxisX(axis) ? XLogCheckBox : YLogCheckBox)->setChecked(on);
}

bool TTeeChartConfigDlg::GetLogarithmic(const std::string& axis) const {
  return (AxisX(axis) ? XLogCheckBox : YLogCheckBox)->isChecked();
}

// Unlike the other accessors this returns the chart's own axis, so changes made through it do not
// wait for OK. X2 and Y2 are the top and right axes, where switched-off titles are stored.
TChartAxis& TTeeChartConfigDlg::GetChartAxis(const std::string& axis) const {
  if (Chart == nullptr) throw std::runtime_error(kPrefix + "TeeChart pointer is NULL!");
  if (axis == "X") return Chart->BottomAxis();
  if (axis == "Y") return Chart->LeftAxis();
  if (axis == "X2") return Chart->TopAxis();
  if (axis == "Y2") return Chart->RightAxis();
  Wrong(axis, " is wrong Axis!");
}

// ---------------------------------------------------------------- ConfigureChart

bool ConfigureChart(TChart* chart, int pages, QWidget* parent) {
  // A missing chart gives the same result as Cancel, where LoadFromChart would throw.
  if (chart == nullptr) return false;
  TTeeChartConfigDlg dialog(parent);
  dialog.Chart = chart;
  // pages is a bit mask: 1, 2, 4 and 8 show the four pages, 0x10 the automatic format boxes and
  // 0x20 the automatic title boxes. For example 0x1C is 4 + 8 + 16 and shows Axes and Labels with
  // the format boxes but without the title boxes.
  dialog.SetPageVisible("Window page", pages & 1);
  dialog.SetPageVisible("Curves page", pages & 2);
  dialog.SetPageVisible("Axes page", pages & 4);
  dialog.SetPageVisible("Labels page", pages & 8);
  const bool formats = pages & 0x10;
  dialog.XFormatAutoCheckBox->setVisible(formats);
  dialog.YFormatAutoCheckBox->setVisible(formats);
  dialog.XTitleAutoCheckBox->setVisible(pages & 0x20);
  dialog.YTitleAutoCheckBox->setVisible(pages & 0x20);
  // Comes after the visibility calls, because only visible pages are loaded.
  dialog.LoadFromChart();
  if (formats) {
    // Replaces the state just read from Tag: format boxes that are offered start out checked,
    // while the title boxes keep what Tag says.
    dialog.XFormatAutoCheckBox->setChecked(true);
    dialog.YFormatAutoCheckBox->setChecked(true);
  }
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace nv
