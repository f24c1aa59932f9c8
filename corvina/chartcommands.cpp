/*
 * Builds the context menus of the 2D and 3D result charts and runs their commands. A command asks
 * the host which chart its menu was opened on and matches that pointer against the six known
 * charts; the match yields the section name or the Y flag it works with, and no match ends the
 * command. Settings travel through two small adapters that present the session's per-curve
 * settings as either the 2D or the 3D half, so curve changes end up in the session and not in the
 * chart. The configure commands fill a modal dialog from the same settings and write its curve
 * rows back once it is accepted.
 */
#include "corvina/chartcommands.h"

#include <QAction>
#include <QMenu>
#include <memory>

#include "charts3d/chart3d.h"
#include "corvina/chart3dconfigdlg.h"
#include "ui/teechartconfigdlg.h"

namespace nv {

namespace {

// The session's curve settings seen as the chart-settings routines see them;
// a load edits the session, whose listeners redraw the curves.
template <class Change>
void EditCurves(TExperimentSession& s, TCurveKind k, Change change) {
  // Works on a copy of the whole record and hands it back in one call. A change that touches only
  // PlaneColor therefore leaves PlaneView, PlaneWidth and the Space fields of that curve as they
  // were.
  TCurveSettings settings = s.CurveSettings(k);
  change(settings);
  s.SetCurveSettings(k, settings);
}

// Shows the Plane half of each curve's settings. It holds only a reference to the session, so it
// is cheap to make on the stack for one save, load or cache call.
class TPlaneCurves final : public TCurveDisplay {
 public:
  explicit TPlaneCurves(TExperimentSession& s) : s_(s) {}
  bool ViewCurves(TCurveKind k) const override { return s_.CurveSettings(k).PlaneView; }
  TColor CurvesColor(TCurveKind k) const override { return s_.CurveSettings(k).PlaneColor; }
  int CurvesWidth(TCurveKind k) const override { return s_.CurveSettings(k).PlaneWidth; }
  void SetViewCurves(TCurveKind k, bool view) override {
    EditCurves(s_, k, [view](TCurveSettings& c) { c.PlaneView = view; });
  }
  void SetCurvesColor(TCurveKind k, TColor color) override {
    EditCurves(s_, k, [color](TCurveSettings& c) { c.PlaneColor = color; });
  }
  void SetCurvesWidth(TCurveKind k, int width) override {
    EditCurves(s_, k, [width](TCurveSettings& c) { c.PlaneWidth = width; });
  }

 private:
  TExperimentSession& s_;
};

// Shows the Space half of each curve's settings. There is no width for 3D curves: the getter
// reports 1 and the setter drops its value, so loading a 3D section cannot disturb the PlaneWidth
// used by the 2D chart.
class TSpaceCurves final : public TCurveDisplay {
 public:
  explicit TSpaceCurves(TExperimentSession& s) : s_(s) {}
  bool ViewCurves(TCurveKind k) const override { return s_.CurveSettings(k).SpaceView; }
  TColor CurvesColor(TCurveKind k) const override { return s_.CurveSettings(k).SpaceColor; }
  int CurvesWidth(TCurveKind) const override { return 1; }
  void SetViewCurves(TCurveKind k, bool view) override {
    EditCurves(s_, k, [view](TCurveSettings& c) { c.SpaceView = view; });
  }
  void SetCurvesColor(TCurveKind k, TColor color) override {
    EditCurves(s_, k, [color](TCurveSettings& c) { c.SpaceColor = color; });
  }
  void SetCurvesWidth(TCurveKind, int) override {}

 private:
  TExperimentSession& s_;
};

// The configuration dialog's rows of a chart's curve kinds.
struct TCurveRow {
  // Doubles as the key for reading the row back from the dialog after it closes, so AddCurve and
  // the getters must be given the same text.
  const char* Name;
  TCurveKind Kind;
};
// Picks the rows by a chart's first curve kind: ckResiduals and ckCorrelation give one row each,
// and any other kind gives the four decay rows. The lists are static, so the returned reference
// stays valid and a dialog is filled and read back over identical rows.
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

// The action is created by the menu, which owns it; callers keep only a plain pointer.
QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, const QString& hint) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  action->setStatusTip(hint);
  action->setToolTip(hint);
  return action;
}

}  // namespace

// The chart pointers are copied here, so they must already be filled in. The session, the host and
// the menus struct are kept by reference and have to outlive this object.
TChartCommands::TChartCommands(QWidget* window, TExperimentSession& session, TChartCommandsHost& host,
                               const TResultCharts& charts, TChartMenus& menus)
    : QObject(window), window_(window), session_(session), host_(host), charts_(charts), menus_(menus) {
  menus_.ChartMenu = new QMenu(window);
  menus_.ChartMenu->setObjectName("ChartMenu");
  menus_.ChartMenu->setProperty("HelpContext", 3700);
  menus_.PlaneConfigureItem =
      MenuItem(menus_.ChartMenu, "PlaneConfigureItem", "Graph configuration...", "Graph configuration");
  menus_.ChartMenu->addSeparator();
  menus_.PlaneSaveDefaultSettingsItem =
      MenuItem(menus_.ChartMenu, "PlaneSaveDefaultSettingsItem", "Save settings as default",
               "Save the settings of the current chart as default");
  menus_.PlaneLoadDefaultSettingsItem =
      MenuItem(menus_.ChartMenu, "PlaneLoadDefaultSettingsItem", "Load default settings ",
               "Applies default settings to the current chart");
  menus_.PlaneResetDefaultSettingsItem = MenuItem(menus_.ChartMenu, "PlaneResetDefaultSettingsItem",
                                                  "Reset default settings", "Reset default settings");
  // Passing this as the receiver makes Qt drop the connections when this object is destroyed, so a
  // menu that lives on in the window cannot call into it.
  connect(menus_.PlaneConfigureItem, &QAction::triggered, this, &TChartCommands::PlaneConfigureItemClick);
  connect(menus_.PlaneSaveDefaultSettingsItem, &QAction::triggered, this,
          &TChartCommands::PlaneSaveDefaultSettingsClick);
  connect(menus_.PlaneLoadDefaultSettingsItem, &QAction::triggered, this,
          &TChartCommands::PlaneLoadDefaultSettingsClick);
  connect(menus_.PlaneResetDefaultSettingsItem, &QAction::triggered, this,
          &TChartCommands::PlaneResetDefaultSettingsClick);

  menus_.SGWMenu = new QMenu(window);
  menus_.SGWMenu->setObjectName("SGWMenu");
  menus_.SGWMenu->setProperty("HelpContext", 3600);
  menus_.SpaceConfigureItem =
      MenuItem(menus_.SGWMenu, "SpaceConfigureItem", "Graph configuration...", "Graph configuration");
  menus_.SGWMenu->addSeparator();
  menus_.SpaceSaveDefaultSettingsItem =
      MenuItem(menus_.SGWMenu, "SpaceSaveDefaultSettingsItem", "Save settings as default",
               "Save the settings of the current chart as default");
  menus_.SpaceLoadDefaultSettingsItem =
      MenuItem(menus_.SGWMenu, "SpaceLoadDefaultSettingsItem", "Load default settings ",
               "Applies default settings to the current chart");
  menus_.SpaceResetDefaultSettingsItem = MenuItem(menus_.SGWMenu, "SpaceResetDefaultSettingsItem",
                                                  "Reset default settings", "Reset default settings");
  connect(menus_.SpaceConfigureItem, &QAction::triggered, this, &TChartCommands::SpaceConfigureItemClick);
  connect(menus_.SpaceSaveDefaultSettingsItem, &QAction::triggered, this,
          &TChartCommands::SpaceSaveDefaultSettingsClick);
  connect(menus_.SpaceLoadDefaultSettingsItem, &QAction::triggered, this,
          &TChartCommands::SpaceLoadDefaultSettingsClick);
  connect(menus_.SpaceResetDefaultSettingsItem, &QAction::triggered, this,
          &TChartCommands::SpaceResetDefaultSettingsClick);
  // The 3D windows open their menu themselves and name themselves its component.
  for (TDX8_Chart3D* w : charts_.Space) {
    // With this policy Qt emits customContextMenuRequested instead of handling the event in the
    // widget.
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    // The host must learn the chart before the menu opens, because popup returns at once and the
    // chosen command later asks the host for it. The position arrives in the chart's own
    // coordinates, hence mapToGlobal.
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
      host_.SetSpaceMenuChart(w);
      menus_.SGWMenu->popup(w->mapToGlobal(at));
    });
  }
}

// These texts are the keys under which settings are cached, stored and deleted, so rewording one
// cuts the chart off from what was saved under the old text. The null test comes first so that a
// null widget cannot match a chart slot left null.
QString TChartCommands::PlaneChartSection(const QWidget* chart) const {
  if (chart == nullptr) return {};
  if (chart == charts_.Plane[0]) return "2D Characteristics chart";
  if (chart == charts_.Plane[1]) return "2D Residuals chart";
  if (chart == charts_.Plane[2]) return "2D Residuals autocorrelation chart";
  return {};
}

QString TChartCommands::SpaceChartSection(const QWidget* chart) const {
  if (chart == nullptr) return {};
  if (chart == charts_.Space[0]) return "3D Characteristics chart";
  if (chart == charts_.Space[1]) return "3D Residuals chart";
  if (chart == charts_.Space[2]) return "3D Residuals autocorrelation chart";
  return {};
}

// Returns the flag's address rather than its value, so the configure command can write the user's
// choice straight back through it.
bool* TChartCommands::PlaneYAxisAuto(const QWidget* chart) const {
  for (int i = 0; i < 3; ++i)
    if (chart == charts_.Plane[i]) return charts_.PlaneYAuto[i];
  return nullptr;
}

void TChartCommands::SavePlaneChartSettings(TChart* chart, const QString& name) {
  TPlaneCurves curves(session_);
  // The nv:: prefix is needed: inside the class the member of the same name hides the free
  // function.
  nv::SavePlaneChartSettings(*chart, curves, name);
}

void TChartCommands::LoadPlaneChartSettings(TChart* chart, const QString& name) {
  TPlaneCurves curves(session_);
  nv::LoadPlaneChartSettings(*chart, curves, name);
}

void TChartCommands::SaveSpaceChartSettings(TDX8_Chart3D* chart, const QString& name) {
  TSpaceCurves curves(session_);
  nv::SaveSpaceChartSettings(*chart, curves, name);
}

void TChartCommands::LoadSpaceChartSettings(TDX8_Chart3D* chart, const QString& name) {
  TSpaceCurves curves(session_);
  nv::LoadSpaceChartSettings(*chart, curves, name);
  // A stored transform mode reaches the buttons and the other two windows.
  host_.SyncSpaceTransformButtons(chart);
}

// Captures the charts as they stand at the time of the call, so it has to run before
// LoadAllChartSettings; afterwards it would record loaded values as the designed ones.
void TChartCommands::CacheDefaultChartSettings() {
  TSpaceCurves space(session_);
  for (TDX8_Chart3D* w : charts_.Space)
    if (!ChartSettingsCache().Contains(SpaceChartSection(w)))
      CacheSpaceChartSettings(*w, space, SpaceChartSection(w));
  TPlaneCurves plane(session_);
  for (TChart* c : charts_.Plane)
    if (!ChartSettingsCache().Contains(PlaneChartSection(c)))
      CachePlaneChartSettings(*c, plane, PlaneChartSection(c));
}

// Each 3D load also passes its transform mode on to the other windows, so the mode left at the end
// is the one of the last window, Space[2].
void TChartCommands::LoadAllChartSettings() {
  for (TDX8_Chart3D* w : charts_.Space) LoadSpaceChartSettings(w, SpaceChartSection(w));
  for (TChart* c : charts_.Plane) LoadPlaneChartSettings(c, PlaneChartSection(c));
}

void TChartCommands::PlaneSaveDefaultSettingsClick() {
  const QString name = PlaneChartSection(host_.PlaneMenuChart());
  // A non-empty name proves that the widget is one of the Plane charts, which is what makes the
  // downcast valid. The other menu commands rely on the same test.
  if (!name.isEmpty()) SavePlaneChartSettings(static_cast<TChart*>(host_.PlaneMenuChart()), name);
}

void TChartCommands::PlaneLoadDefaultSettingsClick() {
  const QString name = PlaneChartSection(host_.PlaneMenuChart());
  if (!name.isEmpty()) LoadPlaneChartSettings(static_cast<TChart*>(host_.PlaneMenuChart()), name);
}

void TChartCommands::PlaneResetDefaultSettingsClick() {
  const QString name = PlaneChartSection(host_.PlaneMenuChart());
  if (name.isEmpty()) return;
  // The stored section goes first; loading before deleting would bring back the very values being
  // discarded.
  DeleteChartSettings(kChartSettingsKey, name);
  LoadPlaneChartSettings(static_cast<TChart*>(host_.PlaneMenuChart()), name);
}

void TChartCommands::SpaceSaveDefaultSettingsClick() {
  const QString name = SpaceChartSection(host_.SpaceMenuChart());
  if (!name.isEmpty()) SaveSpaceChartSettings(static_cast<TDX8_Chart3D*>(host_.SpaceMenuChart()), name);
}

void TChartCommands::SpaceLoadDefaultSettingsClick() {
  const QString name = SpaceChartSection(host_.SpaceMenuChart());
  if (!name.isEmpty()) LoadSpaceChartSettings(static_cast<TDX8_Chart3D*>(host_.SpaceMenuChart()), name);
}

void TChartCommands::SpaceResetDefaultSettingsClick() {
  const QString name = SpaceChartSection(host_.SpaceMenuChart());
  if (name.isEmpty()) return;
  DeleteChartSettings(kChartSettingsKey, name);
  LoadSpaceChartSettings(static_cast<TDX8_Chart3D*>(host_.SpaceMenuChart()), name);
}

void TChartCommands::PlaneConfigureItemClick() {
  bool* yAuto = PlaneYAxisAuto(host_.PlaneMenuChart());
  if (yAuto == nullptr) return;
  auto* chart = static_cast<TChart*>(host_.PlaneMenuChart());
  // Plane[1] starts at ckResiduals and so gets a single row, while Plane[0] falls through to
  // ckExperimental and gets four.
  const TCurveKind first = chart == charts_.Plane[1]   ? ckResiduals
                           : chart == charts_.Plane[2] ? ckCorrelation
                                                       : ckExperimental;
  {
    auto dialog = std::make_unique<TTeeChartConfigDlg>(window_);
    dialog->SetAdvancedMode(true);
    // The dialog handles these pages itself from the chart. The curve rows and the automatic Y
    // setting belong to the session and the window, so this method fills them and reads them back.
    for (const char* page : {"Window", "Axes", "Labels"}) dialog->SetPageExternal(page, false);
    dialog->SetPageExternal("Curves", true);
    dialog->ExternalYAuto = true;
    dialog->Chart = chart;
    for (const TCurveRow& row : CurveRows(first)) {
      const TCurveSettings& s = session_.CurveSettings(row.Kind);
      dialog->AddCurve(row.Name, s.PlaneView, s.PlaneColor, s.PlaneWidth);
    }
    dialog->LoadFromChart();
    // Set after the load, so the box shows the window's flag whatever the load put there.
    dialog->SetAutomatic("Y axis", *yAuto);
    if (dialog->exec() == QDialog::Accepted) {
      // One session update per row: accepting the dialog for Plane[0] makes four, even if no curve
      // was changed.
      for (const TCurveRow& row : CurveRows(first))
        EditCurves(session_, row.Kind, [&](TCurveSettings& c) {
          c.PlaneView = dialog->GetCurveVisible(row.Name);
          c.PlaneColor = dialog->GetCurveColor(row.Name);
          c.PlaneWidth = dialog->GetCurveWidth(row.Name);
        });
      *yAuto = dialog->GetAutomatic("Y axis");
    }
  }
  // Reached after a cancel as well as an accept, and only once the inner block has destroyed the
  // dialog.
  chart->CancelMouse = true;
  host_.AlignPlaneAxes();
}

void TChartCommands::SpaceConfigureItemClick() {
  const QString name = SpaceChartSection(host_.SpaceMenuChart());
  if (name.isEmpty()) return;
  auto* chart = static_cast<TDX8_Chart3D*>(host_.SpaceMenuChart());
  const TCurveKind first = chart == charts_.Space[1]   ? ckResiduals
                           : chart == charts_.Space[2] ? ckCorrelation
                                                       : ckExperimental;
  auto dialog = std::make_unique<TChart3DConfigDlg>(window_);
  dialog->SetAdvancedMode(true);
  // The dialog starts with Window and Axes marked external, so they must be cleared here for it to
  // read and write those pages itself.
  for (const char* page : {"Window", "Scene", "Axes"}) dialog->SetPageExternal(page, false);
  dialog->SetPageExternal("Curves", true);
  // Must be set before LoadFromChart, which reads its pages from this window.
  dialog->Chart3D = chart;
  for (const TCurveRow& row : CurveRows(first)) {
    const TCurveSettings& s = session_.CurveSettings(row.Kind);
    dialog->AddCurve(row.Name, s.SpaceView, s.SpaceColor);
  }
  dialog->LoadFromChart();
  // Nothing has reached the window or the session at this point, so a cancel needs no undo and no
  // button update.
  if (dialog->exec() != QDialog::Accepted) return;
  for (const TCurveRow& row : CurveRows(first))
    EditCurves(session_, row.Kind, [&](TCurveSettings& c) {
      c.SpaceView = dialog->GetCurveVisible(row.Name);
      c.SpaceColor = dialog->GetCurveColor(row.Name);
    });
  // The curve rows are read from the dialog above, so it can be released only now.
  dialog.reset();
  // The accepted pages may have changed this window's transform mode, which the buttons and the
  // other 3D windows have to follow.
  host_.SyncSpaceTransformButtons(chart);
}

}  // namespace nv
