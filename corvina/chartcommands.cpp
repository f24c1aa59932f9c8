// The experiment window's chart menus: stored chart settings (save, load,
// reset, the designed settings cache) and the 2D graph configuration command.
#include <QAction>
#include <QMenu>
#include <memory>

#include "charts3d/chart3d.h"
#include "corvina/chart3dconfigdlg.h"
#include "corvina/experimentwindow.h"
#include "ui/teechartconfigdlg.h"

namespace nv {

namespace {

// The window's curve state seen as the chart-settings routines see it; the
// setters go through the window's own, so a load updates the curves.
class TPlaneCurves final : public TCurveDisplay {
 public:
  explicit TPlaneCurves(TExperimentWindow& w) : w_(w) {}
  bool ViewCurves(TCurveKind k) const override { return w_.CurveSettings(k).PlaneView; }
  TColor CurvesColor(TCurveKind k) const override { return w_.CurveSettings(k).PlaneColor; }
  int CurvesWidth(TCurveKind k) const override { return w_.CurveSettings(k).PlaneWidth; }
  void SetViewCurves(TCurveKind k, bool view) override { w_.SetPlaneView(k, view); }
  void SetCurvesColor(TCurveKind k, TColor color) override { w_.SetPlaneColor(k, color); }
  void SetCurvesWidth(TCurveKind k, int width) override { w_.SetPlaneWidth(k, width); }

 private:
  TExperimentWindow& w_;
};

class TSpaceCurves final : public TCurveDisplay {
 public:
  explicit TSpaceCurves(TExperimentWindow& w) : w_(w) {}
  bool ViewCurves(TCurveKind k) const override { return w_.CurveSettings(k).SpaceView; }
  TColor CurvesColor(TCurveKind k) const override { return w_.CurveSettings(k).SpaceColor; }
  int CurvesWidth(TCurveKind) const override { return 1; }
  void SetViewCurves(TCurveKind k, bool view) override { w_.SetSpaceView(k, view); }
  void SetCurvesColor(TCurveKind k, TColor color) override { w_.SetSpaceColor(k, color); }
  void SetCurvesWidth(TCurveKind, int) override {}

 private:
  TExperimentWindow& w_;
};

// The configuration dialog's rows of a chart's curve kinds.
struct TCurveRow {
  const char* Name;
  TCurveKind Kind;
};
const std::vector<TCurveRow>& CurveRows(TCurveKind firstKind) {
  static const std::vector<TCurveRow> decays{{"Experimental curve", ckExperimental},
                                             {"IRF/REF curve", ckInstrumental},
                                             {"Background curve", ckBackground},
                                             {"Theoretical curve", ckTheoretical}};
  static const std::vector<TCurveRow> residuals{{"Residuals", ckResiduals}};
  static const std::vector<TCurveRow> correlation{{"Residuals autocorrelation", ckCorrelation}};
  if (firstKind == ckResiduals) return residuals;
  if (firstKind == ckCorrelation) return correlation;
  return decays;
}

QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, const QString& hint) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  action->setStatusTip(hint);
  action->setToolTip(hint);
  return action;
}

}  // namespace

void TExperimentWindow::BuildChartMenus() {
  ChartMenu = new QMenu(this);
  ChartMenu->setObjectName("ChartMenu");
  ChartMenu->setProperty("HelpContext", 3700);
  PlaneConfigureItem =
      MenuItem(ChartMenu, "PlaneConfigureItem", "Graph configuration...", "Graph configuration");
  ChartMenu->addSeparator();
  PlaneSaveDefaultSettingsItem =
      MenuItem(ChartMenu, "PlaneSaveDefaultSettingsItem", "Save settings as default",
               "Save the settings of the current chart as default");
  PlaneLoadDefaultSettingsItem = MenuItem(ChartMenu, "PlaneLoadDefaultSettingsItem", "Load default settings ",
                                          "Applies default settings to the current chart");
  PlaneResetDefaultSettingsItem = MenuItem(ChartMenu, "PlaneResetDefaultSettingsItem",
                                           "Reset default settings", "Reset default settings");
  connect(PlaneConfigureItem, &QAction::triggered, this, &TExperimentWindow::PlaneConfigureItemClick);
  connect(PlaneSaveDefaultSettingsItem, &QAction::triggered, this,
          &TExperimentWindow::PlaneSaveDefaultSettingsClick);
  connect(PlaneLoadDefaultSettingsItem, &QAction::triggered, this,
          &TExperimentWindow::PlaneLoadDefaultSettingsClick);
  connect(PlaneResetDefaultSettingsItem, &QAction::triggered, this,
          &TExperimentWindow::PlaneResetDefaultSettingsClick);

  SGWMenu = new QMenu(this);
  SGWMenu->setObjectName("SGWMenu");
  SGWMenu->setProperty("HelpContext", 3600);
  SpaceConfigureItem =
      MenuItem(SGWMenu, "SpaceConfigureItem", "Graph configuration...", "Graph configuration");
  SGWMenu->addSeparator();
  SpaceSaveDefaultSettingsItem = MenuItem(SGWMenu, "SpaceSaveDefaultSettingsItem", "Save settings as default",
                                          "Save the settings of the current chart as default");
  SpaceLoadDefaultSettingsItem = MenuItem(SGWMenu, "SpaceLoadDefaultSettingsItem", "Load default settings ",
                                          "Applies default settings to the current chart");
  SpaceResetDefaultSettingsItem =
      MenuItem(SGWMenu, "SpaceResetDefaultSettingsItem", "Reset default settings", "Reset default settings");
  connect(SpaceConfigureItem, &QAction::triggered, this, &TExperimentWindow::SpaceConfigureItemClick);
  connect(SpaceSaveDefaultSettingsItem, &QAction::triggered, this,
          &TExperimentWindow::SpaceSaveDefaultSettingsClick);
  connect(SpaceLoadDefaultSettingsItem, &QAction::triggered, this,
          &TExperimentWindow::SpaceLoadDefaultSettingsClick);
  connect(SpaceResetDefaultSettingsItem, &QAction::triggered, this,
          &TExperimentWindow::SpaceResetDefaultSettingsClick);
  // The 3D windows open their menu themselves and name themselves its component.
  for (TDX8_Chart3D* w : {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
      SGWMenuPopupComponent = w;
      SGWMenu->popup(w->mapToGlobal(at));
    });
  }
}

QString TExperimentWindow::PlaneChartSection(const QWidget* chart) const {
  if (chart == nullptr) return {};
  if (chart == IntensityPlaneWindow) return "2D Characteristics chart";
  if (chart == ResidualsPlaneWindow) return "2D Residuals chart";
  if (chart == CorrelationPlaneWindow) return "2D Residuals autocorrelation chart";
  return {};
}

QString TExperimentWindow::SpaceChartSection(const QWidget* chart) const {
  if (chart == nullptr) return {};
  if (chart == Intensity3DGraphWindow) return "3D Characteristics chart";
  if (chart == Residuals3DGraphWindow) return "3D Residuals chart";
  if (chart == Correlation3DGraphWindow) return "3D Residuals autocorrelation chart";
  return {};
}

bool* TExperimentWindow::PlaneYAxisAuto(const QWidget* chart) {
  if (chart == IntensityPlaneWindow) return &IntensityYAxisAuto;
  if (chart == ResidualsPlaneWindow) return &ResidualsYAxisAuto;
  if (chart == CorrelationPlaneWindow) return &CorrelationYAxisAuto;
  return nullptr;
}

void TExperimentWindow::SavePlaneChartSettings(TChart* chart, const QString& name) {
  TPlaneCurves curves(*this);
  nv::SavePlaneChartSettings(*chart, curves, name);
}

void TExperimentWindow::LoadPlaneChartSettings(TChart* chart, const QString& name) {
  TPlaneCurves curves(*this);
  nv::LoadPlaneChartSettings(*chart, curves, name);
}

void TExperimentWindow::SaveSpaceChartSettings(TDX8_Chart3D* chart, const QString& name) {
  TSpaceCurves curves(*this);
  nv::SaveSpaceChartSettings(*chart, curves, name);
}

void TExperimentWindow::LoadSpaceChartSettings(TDX8_Chart3D* chart, const QString& name) {
  TSpaceCurves curves(*this);
  nv::LoadSpaceChartSettings(*chart, curves, name);
  // A stored transform mode reaches the buttons and the other two windows.
  SyncSpaceTransformButtons(chart);
}

void TExperimentWindow::CacheDefaultChartSettings() {
  TSpaceCurves space(*this);
  for (TDX8_Chart3D* w : {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow})
    if (!ChartSettingsCache().Contains(SpaceChartSection(w)))
      CacheSpaceChartSettings(*w, space, SpaceChartSection(w));
  TPlaneCurves plane(*this);
  for (TChart* c : {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow})
    if (!ChartSettingsCache().Contains(PlaneChartSection(c)))
      CachePlaneChartSettings(*c, plane, PlaneChartSection(c));
}

void TExperimentWindow::LoadAllChartSettings() {
  for (TDX8_Chart3D* w : {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow})
    LoadSpaceChartSettings(w, SpaceChartSection(w));
  for (TChart* c : {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow})
    LoadPlaneChartSettings(c, PlaneChartSection(c));
}

void TExperimentWindow::PlaneSaveDefaultSettingsClick() {
  const QString name = PlaneChartSection(ChartMenuPopupComponent);
  if (!name.isEmpty()) SavePlaneChartSettings(static_cast<TChart*>(ChartMenuPopupComponent), name);
}

void TExperimentWindow::PlaneLoadDefaultSettingsClick() {
  const QString name = PlaneChartSection(ChartMenuPopupComponent);
  if (!name.isEmpty()) LoadPlaneChartSettings(static_cast<TChart*>(ChartMenuPopupComponent), name);
}

void TExperimentWindow::PlaneResetDefaultSettingsClick() {
  const QString name = PlaneChartSection(ChartMenuPopupComponent);
  if (name.isEmpty()) return;
  DeleteChartSettings(kChartSettingsKey, name);
  LoadPlaneChartSettings(static_cast<TChart*>(ChartMenuPopupComponent), name);
}

void TExperimentWindow::SpaceSaveDefaultSettingsClick() {
  const QString name = SpaceChartSection(SGWMenuPopupComponent);
  if (!name.isEmpty()) SaveSpaceChartSettings(static_cast<TDX8_Chart3D*>(SGWMenuPopupComponent), name);
}

void TExperimentWindow::SpaceLoadDefaultSettingsClick() {
  const QString name = SpaceChartSection(SGWMenuPopupComponent);
  if (!name.isEmpty()) LoadSpaceChartSettings(static_cast<TDX8_Chart3D*>(SGWMenuPopupComponent), name);
}

void TExperimentWindow::SpaceResetDefaultSettingsClick() {
  const QString name = SpaceChartSection(SGWMenuPopupComponent);
  if (name.isEmpty()) return;
  DeleteChartSettings(kChartSettingsKey, name);
  LoadSpaceChartSettings(static_cast<TDX8_Chart3D*>(SGWMenuPopupComponent), name);
}

void TExperimentWindow::PlaneConfigureItemClick() {
  bool* yAuto = PlaneYAxisAuto(ChartMenuPopupComponent);
  if (yAuto == nullptr) return;
  auto* chart = static_cast<TChart*>(ChartMenuPopupComponent);
  const TCurveKind first = chart == ResidualsPlaneWindow     ? ckResiduals
                           : chart == CorrelationPlaneWindow ? ckCorrelation
                                                             : ckExperimental;
  {
    auto dialog = std::make_unique<TTeeChartConfigDlg>(this);
    dialog->SetAdvancedMode(true);
    for (const char* page : {"Window", "Axes", "Labels"}) dialog->SetPageExternal(page, false);
    dialog->SetPageExternal("Curves", true);
    dialog->ExternalYAuto = true;
    dialog->Chart = chart;
    for (const TCurveRow& row : CurveRows(first)) {
      const TCurveSettings& s = CurveSettings(row.Kind);
      dialog->AddCurve(row.Name, s.PlaneView, s.PlaneColor, s.PlaneWidth);
    }
    dialog->LoadFromChart();
    dialog->SetAutomatic("Y axis", *yAuto);
    if (dialog->exec() == QDialog::Accepted) {
      for (const TCurveRow& row : CurveRows(first)) {
        SetPlaneView(row.Kind, dialog->GetCurveVisible(row.Name));
        SetPlaneColor(row.Kind, dialog->GetCurveColor(row.Name));
        SetPlaneWidth(row.Kind, dialog->GetCurveWidth(row.Name));
      }
      *yAuto = dialog->GetAutomatic("Y axis");
    }
  }
  chart->CancelMouse = true;
  AlignPlaneAxes();
}

void TExperimentWindow::SpaceConfigureItemClick() {
  const QString name = SpaceChartSection(SGWMenuPopupComponent);
  if (name.isEmpty()) return;
  auto* chart = static_cast<TDX8_Chart3D*>(SGWMenuPopupComponent);
  const TCurveKind first = chart == Residuals3DGraphWindow     ? ckResiduals
                           : chart == Correlation3DGraphWindow ? ckCorrelation
                                                               : ckExperimental;
  auto dialog = std::make_unique<TChart3DConfigDlg>(this);
  dialog->SetAdvancedMode(true);
  for (const char* page : {"Window", "Scene", "Axes"}) dialog->SetPageExternal(page, false);
  dialog->SetPageExternal("Curves", true);
  dialog->Chart3D = chart;
  for (const TCurveRow& row : CurveRows(first)) {
    const TCurveSettings& s = CurveSettings(row.Kind);
    dialog->AddCurve(row.Name, s.SpaceView, s.SpaceColor);
  }
  dialog->LoadFromChart();
  if (dialog->exec() != QDialog::Accepted) return;
  for (const TCurveRow& row : CurveRows(first)) {
    SetSpaceView(row.Kind, dialog->GetCurveVisible(row.Name));
    SetSpaceColor(row.Kind, dialog->GetCurveColor(row.Name));
  }
  dialog.reset();
  SyncSpaceTransformButtons(chart);
}

}  // namespace nv
