#pragma once
// The experiment window's chart menus: stored chart settings (save, load,
// reset, the designed settings cache) and the graph configuration commands.
#include <QObject>
#include <QString>
#include <array>

#include "engine/experimentsession.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"

class QAction;
class QMenu;
class QWidget;

namespace nv {

class TDX8_Chart3D;

// What the chart commands ask of the window that shows the charts.
class TChartCommandsHost {
 public:
  // The chart a menu was opened on (null or another widget: the command does nothing).
  virtual QWidget* PlaneMenuChart() const = 0;
  virtual QWidget* SpaceMenuChart() const = 0;
  virtual void SetSpaceMenuChart(QWidget* chart) = 0;
  // A 3D window's transform mode reaches the buttons and the other windows.
  virtual void SyncSpaceTransformButtons(TDX8_Chart3D* window) = 0;
  virtual void AlignPlaneAxes() = 0;

 protected:
  ~TChartCommandsHost() = default;
};

// The six result charts, each list in the order intensity, residuals,
// autocorrelation; PlaneYAuto are the 2D charts' "automatic Y range" flags.
struct TResultCharts {
  std::array<TChart*, 3> Plane{};
  std::array<TDX8_Chart3D*, 3> Space{};
  std::array<bool*, 3> PlaneYAuto{};
};

// The two menus and their items, made by the chart commands; the window
// holds them as public members.
struct TChartMenus {
  QMenu* ChartMenu = nullptr;
  QAction* PlaneConfigureItem = nullptr;
  QAction* PlaneSaveDefaultSettingsItem = nullptr;
  QAction* PlaneLoadDefaultSettingsItem = nullptr;
  QAction* PlaneResetDefaultSettingsItem = nullptr;
  QMenu* SGWMenu = nullptr;
  QAction* SpaceConfigureItem = nullptr;
  QAction* SpaceSaveDefaultSettingsItem = nullptr;
  QAction* SpaceLoadDefaultSettingsItem = nullptr;
  QAction* SpaceResetDefaultSettingsItem = nullptr;
};

// Builds the 2D chart menu and the 3D window menu on the window and runs
// their commands; the curves' dialogs edit the session's curve settings.
class TChartCommands : public QObject {
 public:
  TChartCommands(QWidget* window, TExperimentSession& session, TChartCommandsHost& host,
                 const TResultCharts& charts, TChartMenus& menus);

  // Section names of the six charts (empty for another widget).
  // The menus and items it made.
  const TChartMenus& Menus() const { return menus_; }
  QString PlaneChartSection(const QWidget* chart) const;
  QString SpaceChartSection(const QWidget* chart) const;
  // The designed settings of the six charts into the process's cache (names
  // already there are kept), then the stored settings of each, 3D first.
  void CacheDefaultChartSettings();
  void LoadAllChartSettings();

 private:
  void SavePlaneChartSettings(TChart* chart, const QString& name);
  void LoadPlaneChartSettings(TChart* chart, const QString& name);
  void SaveSpaceChartSettings(TDX8_Chart3D* chart, const QString& name);
  void LoadSpaceChartSettings(TDX8_Chart3D* chart, const QString& name);
  void PlaneSaveDefaultSettingsClick();
  void PlaneLoadDefaultSettingsClick();
  void PlaneResetDefaultSettingsClick();
  void SpaceSaveDefaultSettingsClick();
  void SpaceLoadDefaultSettingsClick();
  void SpaceResetDefaultSettingsClick();
  void PlaneConfigureItemClick();
  void SpaceConfigureItemClick();
  // The Y flag of a 2D chart; null for another widget.
  bool* PlaneYAxisAuto(const QWidget* chart) const;

  QWidget* window_;
  TExperimentSession& session_;
  TChartCommandsHost& host_;
  TResultCharts charts_;
  TChartMenus& menus_;
};

}  // namespace nv
