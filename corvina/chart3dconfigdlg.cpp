/*
 * Edits the look of a 3D chart on four tabbed pages: window colours and mouse handling, scene,
 * curves and axes. With Chart3D set, LoadFromChart copies the chart's state into the controls, and
 * nothing goes back until OK has checked the rate and writes the pages under one paint lock. The
 * curves page stands apart: its rows come from AddCurve in advanced mode and are read back by
 * curve name. The three axes share one set of controls, so their values wait in per-axis buffers
 * that are swapped on a tab change.
 */
#include "corvina/chart3dconfigdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "charts3d/Primitives/text3d.h"
#include "charts3d/chart3d.h"
#include "charts3d/csdirection.h"
#include "charts3d/csgrid.h"
#include "charts3d/cslabels.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"
#include "ui/teechartconfigdlg.h"

namespace nv {

namespace {

const char* const kHelpFile = "Chart3DConfigDlg.hlp";
// Hidden column with each curve's colour as decimal text. GetCurveColor and the colour picker read
// this cell; column 1 only displays the colour.
constexpr int kColorColumn = 4;
// These three colours repeat one byte value (128, 192, 255), so the order of red and blue does not
// matter: 8421504 = 128 * 65536 + 128 * 256 + 128.
constexpr TColor kGray = 8421504;
constexpr TColor kSilver = 12632256;
constexpr TColor kWhite = 16777215;

// Being noreturn, it lets the lookups below end with this call instead of a return value.
[[noreturn]] void Wrong(const std::string& name, const char* suffix) {
  throw std::runtime_error("Internal error of Chart3D ConfigDlg: \"" + name + "\"" + suffix);
}

[[noreturn]] void NoChart() {
  throw std::runtime_error("Internal error of Chart3D ConfigDlg: Chart3D pointer is NULL!");
}

// Stores the help topic as a dynamic property, which keyPressEvent looks up from the focused
// widget outwards.
void Help(QWidget* w, int context) { w->setProperty("HelpContext", context); }

// The match is exact, so a lower-case "x" throws.
int AxisIndex(const std::string& axis) {
  if (axis == "X") return 0;
  if (axis == "Y") return 1;
  if (axis == "Z") return 2;
  Wrong(axis, " is wrong Axis!");
}

// Paints the window once when the last lock goes, on every path.
class TPaintLockGuard {
 public:
  explicit TPaintLockGuard(TDX8_Chart3D* w) : w_(w) {
    // A null window is accepted and makes both ends of the guard do nothing.
    if (w_ != nullptr) w_->LockPaint();
  }
  ~TPaintLockGuard() {
    if (w_ != nullptr) w_->UnLockPaint();
  }
  // A copy would unlock a second time for a single lock.
  TPaintLockGuard(const TPaintLockGuard&) = delete;
  TPaintLockGuard& operator=(const TPaintLockGuard&) = delete;

 private:
  TDX8_Chart3D* w_;
};

}  // namespace

TChart3DConfigDlg::TChart3DConfigDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("Chart3DConfigDlg");
  setWindowTitle("3D chart configuration");
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  resize(389, 260);
  auto* outer = new QHBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  outer->addWidget(PageControl, 1);
  auto* buttons = new QVBoxLayout;
  OKBtn = new QPushButton("&OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("&Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  HelpBtn = new QPushButton("&Help", this);
  HelpBtn->setObjectName("HelpBtn");
  for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch();
  outer->addLayout(buttons);

  // Window page.
  WindowTab = new QWidget;
  WindowTab->setObjectName("WindowTab");
  auto* windowLayout = new QVBoxLayout(WindowTab);
  auto* colors = new QGroupBox("Colors:", WindowTab);
  auto* colorsLayout = new QFormLayout(colors);
  // Builds one labelled colour row. The colours passed below equal those in DefaultColorsBtnClick,
  // so change both places together.
  auto box = [colors, colorsLayout](const char* name, const QString& label, TColor designed) {
    auto* b = new TColorComboBox(colors);
    b->setObjectName(name);
    b->SetColorValue(designed);
    colorsLayout->addRow(label, b);
    return b;
  };
  BackgroundBox = box("BackgroundBox", "Background:", 0);
  GridBox = box("GridBox", "Grid:", kGray);
  TitlesFontBox = box("TitlesFontBox", "Titles font:", kWhite);
  AxesBox = box("AxesBox", "Axes:", kSilver);
  LabelsFontBox = box("LabelsFontBox", "Labels font:", kSilver);
  DefaultColorsBtn = new QPushButton("Default", colors);
  DefaultColorsBtn->setObjectName("DefaultColorsBtn");
  colorsLayout->addRow(DefaultColorsBtn);
  windowLayout->addWidget(colors);
  ChBoxWProportional = new QCheckBox("Proportional", WindowTab);
  ChBoxWProportional->setObjectName("ChBoxWProportional");
  windowLayout->addWidget(ChBoxWProportional);
  auto* mouse = new QGroupBox("Mouse action:", WindowTab);
  auto* mouseLayout = new QHBoxLayout(mouse);
  ComboBoxTransformType = new QComboBox(mouse);
  ComboBoxTransformType->setObjectName("ComboBoxTransformType");
  // The order matters: OK casts the index to TTransformType, and index 0 is the one that shows the
  // rotation type box.
  ComboBoxTransformType->addItems({"Rotate", "Scale", "Move"});
  ComboBoxRotationType = new QComboBox(mouse);
  ComboBoxRotationType->setObjectName("ComboBoxRotationType");
  // This index is cast to TRotationType on OK, so the order must follow that enum.
  ComboBoxRotationType->addItems({"Absolute", "Relative"});
  EditRate = new QLineEdit("1", mouse);
  EditRate->setObjectName("EditRate");
  mouseLayout->addWidget(ComboBoxTransformType);
  mouseLayout->addWidget(ComboBoxRotationType);
  mouseLayout->addWidget(new QLabel("Rate:", mouse));
  mouseLayout->addWidget(EditRate);
  windowLayout->addWidget(mouse);
  windowLayout->addStretch();
  PageControl->addTab(WindowTab, "Window");

  // Scene page.
  SceneTab = new QWidget;
  SceneTab->setObjectName("SceneTab");
  auto* sceneLayout = new QVBoxLayout(SceneTab);
  ChBoxSProportional = new QCheckBox("Proportional", SceneTab);
  ChBoxSProportional->setObjectName("ChBoxSProportional");
  ChBoxPerspective = new QCheckBox("Perspective", SceneTab);
  ChBoxPerspective->setObjectName("ChBoxPerspective");
  sceneLayout->addWidget(ChBoxSProportional);
  sceneLayout->addWidget(ChBoxPerspective);
  sceneLayout->addStretch();
  PageControl->addTab(SceneTab, "Scene");

  // Curves page.
  CurvesTab = new QWidget;
  CurvesTab->setObjectName("CurvesTab");
  auto* curvesLayout = new QVBoxLayout(CurvesTab);
  CurvesGrid = new QTableWidget(CurvesTab);
  CurvesGrid->setObjectName("CurvesGrid");
  // The columns must exist before ResetCurvesGrid places items in them. Column 0 is the check box,
  // 1 the swatch, 2 the name and 4 the colour value.
  CurvesGrid->setColumnCount(5);
  CurvesGrid->horizontalHeader()->hide();
  CurvesGrid->verticalHeader()->hide();
  CurvesGrid->verticalHeader()->setDefaultSectionSize(18);
  CurvesGrid->setColumnWidth(0, 18);
  CurvesGrid->setColumnWidth(1, 18);
  CurvesGrid->setColumnWidth(2, 247);
  CurvesGrid->setColumnHidden(3, true);
  CurvesGrid->setColumnHidden(kColorColumn, true);
  CurvesGrid->horizontalHeader()->setStretchLastSection(true);
  // Stops typing in the cells; the check boxes still toggle, as that depends on the item flags.
  CurvesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  curvesLayout->addWidget(CurvesGrid);
  PageControl->addTab(CurvesTab, "Curves");
  ResetCurvesGrid();

  // Axes page.
  AxesTab = new QWidget;
  AxesTab->setObjectName("AxesTab");
  auto* axesLayout = new QVBoxLayout(AxesTab);
  TabControlAxis = new QTabBar(AxesTab);
  TabControlAxis->setObjectName("TabControlAxis");
  for (const char* letter : {"X", "Y", "Z"}) TabControlAxis->addTab(letter);
  axesLayout->addWidget(TabControlAxis);
  auto* axisForm = new QFormLayout;
  ChBoxTitle = new QCheckBox("Title:", AxesTab);
  ChBoxTitle->setObjectName("ChBoxTitle");
  TitleEdit = new QLineEdit(AxesTab);
  TitleEdit->setObjectName("TitleEdit");
  axisForm->addRow(ChBoxTitle, TitleEdit);
  ChBoxLabels = new QCheckBox("Labels:", AxesTab);
  ChBoxLabels->setObjectName("ChBoxLabels");
  axisForm->addRow(ChBoxLabels);
  LabelFormatEdit = new QLineEdit("0", AxesTab);
  LabelFormatEdit->setObjectName("LabelFormatEdit");
  axisForm->addRow("Format:", LabelFormatEdit);
  ChBoxGrid = new QCheckBox("Grid:", AxesTab);
  ChBoxGrid->setObjectName("ChBoxGrid");
  // Hidden and in no layout, but ShowAxisBuffer and StoreAxisBuffer use it, so it must exist.
  ChBoxGrid->setVisible(false);
  axesLayout->addLayout(axisForm);
  axesLayout->addStretch();
  PageControl->addTab(AxesTab, "Axes");

  // Help contexts.
  Help(BackgroundBox, 1010);
  Help(GridBox, 1020);
  Help(TitlesFontBox, 1030);
  Help(LabelsFontBox, 1040);
  Help(DefaultColorsBtn, 1050);
  Help(AxesBox, 1060);
  Help(ChBoxWProportional, 1100);
  Help(ComboBoxTransformType, 1200);
  Help(ComboBoxRotationType, 1210);
  Help(EditRate, 1220);
  Help(CurvesGrid, 2010);
  Help(ChBoxTitle, 3010);
  Help(TitleEdit, 3020);
  Help(TabControlAxis, 3030);
  Help(ChBoxLabels, 3130);
  Help(LabelFormatEdit, 3140);
  Help(ChBoxSProportional, 4010);
  Help(ChBoxPerspective, 4020);
  Help(OKBtn, 100);
  Help(CancelBtn, 110);
  Help(HelpBtn, 120);
  HelpBtn->setVisible(true);

  connect(OKBtn, &QPushButton::clicked, this, &TChart3DConfigDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TChart3DConfigDlg::HelpBtnClick);
  connect(DefaultColorsBtn, &QPushButton::clicked, this, &TChart3DConfigDlg::DefaultColorsBtnClick);
  // Scale and Move hide the rotation type box but keep its index, which OK still applies.
  connect(ComboBoxTransformType, &QComboBox::currentIndexChanged, this,
          [this](int index) { ComboBoxRotationType->setVisible(index == 0); });
  // Connected after the three tabs are added, so that X becoming current while the bar fills does
  // not trigger a buffer swap.
  connect(TabControlAxis, &QTabBar::currentChanged, this, [this](int index) {
    // The buffer of the tab being left is stored first; the switch is always allowed.
    StoreAxisBuffer();
    // FAxisTab must hold the old index during StoreAxisBuffer and the new one before
    // ShowAxisBuffer. Going from X to Z stores into slot 0 and then shows slot 2; set any earlier,
    // X's edits would overwrite Z's.
    FAxisTab = index;
    // The tab bar's topic follows the axis: 3030 for X, 3040 for Y, 3050 for Z.
    Help(TabControlAxis, 3030 + 10 * index);
    ShowAxisBuffer();
  });
  connect(CurvesGrid, &QTableWidget::cellClicked, this, [this](int row, int col) {
    // Row 0 is the heading, and a disabled grid holds only the placeholder row, which has no
    // colour cell to read.
    if (!CurvesGrid->isEnabled() || row < 1 || col != 1) return;
    QTableWidgetItem* color = CurvesGrid->item(row, kColorColumn);
    const TColor chosen = SelectColor(static_cast<TColor>(color->text().toLongLong()), this);
    // Text and swatch change together: the text is the value handed out later, the background only
    // what the user sees.
    color->setText(QString::number(chosen));
    CurvesGrid->item(row, 1)->setBackground(ToQColor(chosen));
  });
}

TChart3DConfigDlg::~TChart3DConfigDlg() = default;

// Puts the grid in its empty state, with the heading in row 0 and a placeholder in row 1. The
// disabled grid doubles as the "no curves yet" mark that AddCurve and FindCurve test.
void TChart3DConfigDlg::ResetCurvesGrid() {
  CurvesGrid->setRowCount(2);
  auto* header = new QTableWidgetItem("Name");
  CurvesGrid->setItem(0, 2, header);
  CurvesGrid->setItem(1, 2, new QTableWidgetItem("No Graphs"));
  CurvesGrid->setColumnHidden(0, true);
  CurvesGrid->setColumnHidden(1, true);
  CurvesGrid->setEnabled(false);
}

// Turning the mode on reveals the check box and swatch columns and empties row 1 for the first
// curve, so do it before any AddCurve. Turning it off changes only the flag.
void TChart3DConfigDlg::SetAdvancedMode(bool on) {
  FAdvancedMode = on;
  if (!on) return;
  CurvesGrid->setColumnHidden(0, false);
  CurvesGrid->setColumnHidden(1, false);
  // takeItem passes ownership to the caller, hence the delete; an empty cell yields null, which
  // delete ignores.
  for (int c = 0; c < CurvesGrid->columnCount(); ++c) delete CurvesGrid->takeItem(1, c);
}

// Takes short names such as "Window". The flag only has an effect in advanced mode, through
// PageApplies.
void TChart3DConfigDlg::SetPageExternal(const std::string& page, bool external) {
  if (page == "Window")
    FWindowExternal = external;
  else if (page == "Scene")
    FSceneExternal = external;
  else if (page == "Curves")
    FCurvesExternal = external;
  else if (page == "Axes")
    FAxesExternal = external;
  else
    Wrong(page, " is wrong Page!");
}

bool TChart3DConfigDlg::IsPageExternal(const std::string& page) const {
  if (page == "Window") return FWindowExternal;
  if (page == "Scene") return FSceneExternal;
  if (page == "Curves") return FCurvesExternal;
  if (page == "Axes") return FAxesExternal;
  Wrong(page, " is wrong Page!");
}

// Takes the longer names ending in " page", so "Scene" alone throws here. The answer is whether
// the tab is shown in the bar, not whether it is the current one.
bool TChart3DConfigDlg::IsPageVisible(const std::string& page) const {
  QWidget* tab = page == "Window page"   ? WindowTab
                 : page == "Scene page"  ? SceneTab
                 : page == "Curves page" ? CurvesTab
                 : page == "Axes page"   ? AxesTab
                                         : nullptr;
  if (tab == nullptr) Wrong(page, " is wrong Control!");
  return PageControl->isTabVisible(PageControl->indexOf(tab));
}

// Loading and OK share this test, so a page skipped on loading is also skipped on writing,
// provided its tab and flags stay the same in between. Outside advanced mode an external page
// still applies.
bool TChart3DConfigDlg::PageApplies(QWidget* tab, bool external) const {
  return PageControl->isTabVisible(PageControl->indexOf(tab)) && !(FAdvancedMode && external);
}

// Needs Chart3D to be set. The curves page is not read here, since its rows come from AddCurve.
void TChart3DConfigDlg::LoadFromChart() {
  if (Chart3D == nullptr) NoChart();
  if (PageApplies(WindowTab, FWindowExternal)) LoadWindowPage();
  if (PageApplies(SceneTab, FSceneExternal)) LoadScenePage();
  if (PageApplies(AxesTab, FAxesExternal)) LoadAxesPage();
}

// Names are not checked for duplicates: a repeated name gets its own row, but lookups by name find
// the first.
void TChart3DConfigDlg::AddCurve(const std::string& name, bool shown, TColor color) {
  if (!FAdvancedMode) throw std::runtime_error("Internal error: Only in advanced mode!");
  // The first curve takes over the placeholder's row 1 and enables the grid; later ones are
  // appended. With the heading and one curve rowCount is 2, so the next curve goes to row 2.
  int row = 1;
  if (!CurvesGrid->isEnabled()) {
    CurvesGrid->setEnabled(true);
  } else {
    row = CurvesGrid->rowCount();
    CurvesGrid->setRowCount(row + 1);
  }
  auto* check = new QTableWidgetItem;
  check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  check->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
  CurvesGrid->setItem(row, 0, check);
  auto* swatch = new QTableWidgetItem;
  swatch->setFlags(Qt::ItemIsEnabled);
  swatch->setBackground(ToQColor(color));
  CurvesGrid->setItem(row, 1, swatch);
  CurvesGrid->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(name)));
  CurvesGrid->setItem(row, kColorColumn, new QTableWidgetItem(QString::number(color)));
}

int TChart3DConfigDlg::FindCurve(const std::string& name) const {
  if (!FAdvancedMode) throw std::runtime_error("Internal error: Only in advanced mode!");
  if (!CurvesGrid->isEnabled()) return -1;
  // Starting below the heading keeps a curve called "Name" from matching the heading's text.
  for (int row = 1; row < CurvesGrid->rowCount(); ++row)
    if (const QTableWidgetItem* it = CurvesGrid->item(row, 2); it && it->text().toStdString() == name)
      return row;
  return -1;
}

// An unknown curve counts as visible, and GetCurveColor gives 0 for it, so neither result tells a
// missing curve from a real one with that value.
bool TChart3DConfigDlg::GetCurveVisible(const std::string& name) const {
  const int row = FindCurve(name);
  return row < 0 || CurvesGrid->item(row, 0)->checkState() == Qt::Checked;
}

TColor TChart3DConfigDlg::GetCurveColor(const std::string& name) const {
  const int row = FindCurve(name);
  return row < 0 ? 0 : static_cast<TColor>(CurvesGrid->item(row, kColorColumn)->text().toLongLong());
}

// The single mapping from item names to boxes, so SetColor and GetColor accept the same names and
// throw on the same ones.
TColorComboBox* TChart3DConfigDlg::ColorBox(const std::string& item) const {
  if (item == "Background") return BackgroundBox;
  if (item == "Grid") return GridBox;
  if (item == "Labels font") return LabelsFontBox;
  if (item == "Titles font") return TitlesFontBox;
  if (item == "Axes") return AxesBox;
  Wrong(item, " is wrong Item!");
}

void TChart3DConfigDlg::SetColor(const std::string& item, TColor c) { ColorBox(item)->SetColorValue(c); }
TColor TChart3DConfigDlg::GetColor(const std::string& item) const { return ColorBox(item)->ColorValue(); }

QCheckBox* TChart3DConfigDlg::ProportionalBox(const std::string& item) const {
  if (item == "Window") return ChBoxWProportional;
  if (item == "Scene") return ChBoxSProportional;
  Wrong(item, " is wrong Control!");
}

void TChart3DConfigDlg::SetProportional(const std::string& item, bool on) {
  ProportionalBox(item)->setChecked(on);
}
bool TChart3DConfigDlg::GetProportional(const std::string& item) const {
  return ProportionalBox(item)->isChecked();
}

// The axis name is checked before the chart pointer, so a wrong name is reported even when no
// chart is set.
TCS3D_Direction* TChart3DConfigDlg::GetDirection(const std::string& axis) const {
  const int i = AxisIndex(axis);
  if (Chart3D == nullptr) NoChart();
  TDX8_CoordinateScene3D* scene = Chart3D->Scene3D();
  return i == 0 ? scene->X() : i == 1 ? scene->Y() : scene->Z();
}

// ---- pages

void TChart3DConfigDlg::LoadWindowPage() {
  // X stands for all three axes, because the page has one box per colour; ApplyWindowPage writes
  // that colour to X, Y and Z.
  TCS3D_Direction* x = GetDirection("X");
  BackgroundBox->SetColorValue(Chart3D->GetBgColor());
  GridBox->SetColorValue(x->Grid()->GetColor());
  LabelsFontBox->SetColorValue(x->Labels()->GetFont().Color);
  TitlesFontBox->SetColorValue(x->Title()->GetFont().Color);
  AxesBox->SetColorValue(x->GetColor());
  ChBoxWProportional->setChecked(Chart3D->GetProportional());
  ComboBoxTransformType->setCurrentIndex(Chart3D->GetTransformType());
  ComboBoxRotationType->setCurrentIndex(Chart3D->GetRotationType());
  // Set directly, because currentIndexChanged is not emitted when the loaded index equals the
  // current one.
  ComboBoxRotationType->setVisible(ComboBoxTransformType->currentIndex() == 0);
  // Only the X rate is shown; on OK the one value goes to both the X and Y rates.
  EditRate->setText(QString::fromStdString(FloatToStr(Chart3D->GetXRate())));
}

// The rate arrives already parsed, so bad text cannot stop the page half applied.
void TChart3DConfigDlg::ApplyWindowPage(float rate) {
  Chart3D->SetProportional(ChBoxWProportional->isChecked());
  Chart3D->SetTransformType(static_cast<TTransformType>(ComboBoxTransformType->currentIndex()));
  Chart3D->SetRotationType(static_cast<TRotationType>(ComboBoxRotationType->currentIndex()));
  Chart3D->SetBgColor(BackgroundBox->ColorValue());
  Chart3D->SetXRate(rate);
  Chart3D->SetYRate(rate);
  for (const char* axis : {"X", "Y", "Z"}) GetDirection(axis)->Grid()->SetColor(GridBox->ColorValue());
  for (const char* axis : {"X", "Y", "Z"}) {
    TCS3D_Direction* d = GetDirection(axis);
    // The font is copied whole and only its colour replaced, which keeps the axis's other font
    // settings.
    TDX8_Font labels = d->Labels()->GetFont();
    labels.Color = LabelsFontBox->ColorValue();
    d->Labels()->SetFont(labels);
    TDX8_Font title = d->Title()->GetFont();
    title.Color = TitlesFontBox->ColorValue();
    d->Title()->SetFont(title);
    d->SetColor(AxesBox->ColorValue());
  }
}

void TChart3DConfigDlg::LoadScenePage() {
  ChBoxSProportional->setChecked(Chart3D->Scene3D()->GetProportional());
  ChBoxPerspective->setChecked(Chart3D->Scene3D()->GetPerspective());
}

void TChart3DConfigDlg::ApplyScenePage() {
  Chart3D->Scene3D()->SetProportional(ChBoxSProportional->isChecked());
  Chart3D->Scene3D()->SetPerspective(ChBoxPerspective->isChecked());
}

// Fills buffer slot i from the chart. AxisFlags is laid out in threes, title 0 to 2, grid 3 to 5
// and labels 6 to 8, so Y (i = 1) owns entries 1, 4 and 7.
void TChart3DConfigDlg::LoadAxis(const std::string& name, int i) {
  TCS3D_Direction* d = GetDirection(name);
  AxisFlags[static_cast<std::size_t>(i)] = d->Title()->GetVisible();
  AxisFlags[static_cast<std::size_t>(i + 6)] = d->Labels()->GetVisible();
  AxisTitles[static_cast<std::size_t>(i)] = d->Title()->GetText();
  AxisLabelFormats[static_cast<std::size_t>(i)] = d->Labels()->GetFormat();
  const std::string& title = AxisTitles[static_cast<std::size_t>(i)];
  // An axis without a title shows its letter, so that its tab is not blank.
  TabControlAxis->setTabText(i, QString::fromStdString(title.empty() ? name : title));
}

void TChart3DConfigDlg::LoadAxesPage() {
  LoadAxis("X", 0);
  LoadAxis("Y", 1);
  LoadAxis("Z", 2);
  // The controls must be refreshed after loading; otherwise the next StoreAxisBuffer would write
  // their old contents over the loaded slot.
  ShowAxisBuffer();
}

void TChart3DConfigDlg::ShowAxisBuffer() {
  const auto i = static_cast<std::size_t>(FAxisTab);
  ChBoxTitle->setChecked(AxisFlags[i]);
  ChBoxGrid->setChecked(AxisFlags[i + 3]);
  ChBoxLabels->setChecked(AxisFlags[i + 6]);
  TitleEdit->setText(QString::fromStdString(AxisTitles[i]));
  LabelFormatEdit->setText(QString::fromStdString(AxisLabelFormats[i]));
}

// Edits live only in the controls until this runs, on leaving an axis tab and at the start of
// ApplyAxesPage.
void TChart3DConfigDlg::StoreAxisBuffer() {
  const auto i = static_cast<std::size_t>(FAxisTab);
  AxisFlags[i] = ChBoxTitle->isChecked();
  AxisFlags[i + 3] = ChBoxGrid->isChecked();
  AxisFlags[i + 6] = ChBoxLabels->isChecked();
  AxisTitles[i] = TitleEdit->text().toStdString();
  AxisLabelFormats[i] = LabelFormatEdit->text().toStdString();
}

void TChart3DConfigDlg::ApplyAxis(const std::string& name, int i) {
  TCS3D_Direction* d = GetDirection(name);
  d->Title()->SetVisible(AxisFlags[static_cast<std::size_t>(i)]);
  d->Labels()->SetVisible(AxisFlags[static_cast<std::size_t>(i + 6)]);
  d->Title()->SetText(AxisTitles[static_cast<std::size_t>(i)]);
  d->Labels()->SetFormat(AxisLabelFormats[static_cast<std::size_t>(i)]);
}

void TChart3DConfigDlg::ApplyAxesPage() {
  // Without this, the axis on show would be written with its values from before the latest edits.
  StoreAxisBuffer();
  ApplyAxis("X", 0);
  ApplyAxis("Y", 1);
  ApplyAxis("Z", 2);
}

void TChart3DConfigDlg::OKBtnClick() {
  if (Chart3D == nullptr) NoChart();
  // A window page that does not apply is not checked either, so its rate text cannot block OK.
  const bool window = PageApplies(WindowTab, FWindowExternal);
  // The rate is checked before any page reaches the window.
  double rate = 0;
  if (window && !TryStrToFloat(EditRate->text().toStdString(), rate)) {
    // OK may be pressed from any page, so the rate field is brought into view first. Returning
    // before accept leaves the dialog open and the chart unchanged.
    PageControl->setCurrentWidget(WindowTab);
    EditRate->setFocus();
    EditRate->selectAll();
    Host().MessageBox("'" + EditRate->text().toStdString() + "' is not a valid floating point value", "",
                      mkError, true);
    return;
  }
  {
    // The inner block releases the paint lock before accept closes the dialog.
    TPaintLockGuard lock(Chart3D);
    if (window) ApplyWindowPage(static_cast<float>(rate));
    if (PageApplies(SceneTab, FSceneExternal)) ApplyScenePage();
    if (PageApplies(AxesTab, FAxesExternal)) ApplyAxesPage();
  }
  // Curve choices are not written to the chart above; they stay in the grid, to be read with
  // GetCurveVisible and GetCurveColor.
  accept();
}

// Resets only the boxes; the chart gets these colours on OK, and Cancel drops them.
void TChart3DConfigDlg::DefaultColorsBtnClick() {
  BackgroundBox->SetColorValue(0);
  GridBox->SetColorValue(kGray);
  LabelsFontBox->SetColorValue(kSilver);
  TitlesFontBox->SetColorValue(kWhite);
  AxesBox->SetColorValue(kSilver);
}

void TChart3DConfigDlg::HelpBtnClick() {
  QWidget* page = PageControl->currentWidget();
  // Axes is the fallback, so a further page would need its own case here to avoid opening topic
  // 3000.
  const int context = page == WindowTab ? 1000 : page == SceneTab ? 4000 : page == CurvesTab ? 2000 : 3000;
  Host().ShowHelp(kHelpFile, context);
}

void TChart3DConfigDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each show returns to the Window page; when its tab is hidden, the current page stays.
  if (PageControl->isTabVisible(PageControl->indexOf(WindowTab))) PageControl->setCurrentWidget(WindowTab);
}

void TChart3DConfigDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    // Climbs from the focused widget to the nearest one with a topic, so an inner part of a
    // compound control finds its owner's help. With no focus or no topic on the way, the current
    // page's topic opens, such as 1000 for Window.
    for (QWidget* w = focusWidget(); w != nullptr && w != this; w = w->parentWidget()) {
      const QVariant v = w->property("HelpContext");
      if (v.isValid()) {
        Host().ShowHelp(kHelpFile, v.toInt());
        return;
      }
    }
    HelpBtnClick();
    return;
  }
  // Other keys keep the standard QDialog handling, such as Escape to reject.
  QDialog::keyPressEvent(event);
}

}  // namespace nv
