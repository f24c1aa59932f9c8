#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "charts3d/Common/dx8utils.h"

class QWidget;

namespace nv {

class TChart;
class TDX8_Chart3D;

// The key below which every chart section of the user is stored.
extern const QString kChartSettingsKey;

// The designed settings of charts, by chart name: lines "key=value" in the
// order they were written. Entries are added once and kept until cleared.
class TChartSettingsCache {
 public:
  bool Contains(const QString& name) const { return Entry(name) != nullptr; }
  // Adds an entry; a name already present keeps its first entry (false).
  bool Add(const QString& name, const QStringList& lines);
  const QStringList* Entry(const QString& name) const;
  int Count() const { return static_cast<int>(FEntries.size()); }
  void Clear() { FEntries.clear(); }

 private:
  std::vector<std::pair<QString, QStringList>> FEntries;
};

// The process's cache; the main program clears it when it ends.
TChartSettingsCache& ChartSettingsCache();

// The curve kinds of the experiment window's charts.
enum TCurveKind { ckExperimental, ckInstrumental, ckBackground, ckTheoretical, ckResiduals, ckCorrelation };
QString CurveKindName(TCurveKind kind);
// The kinds whose curve keys a section of the experiment window holds (none for other sections).
std::vector<TCurveKind> SectionCurveKinds(const QString& section);

// A window's display state of its curve kinds: shown, colour and, in 2D, pen width.
class TCurveDisplay {
 public:
  virtual ~TCurveDisplay();
  virtual bool ViewCurves(TCurveKind kind) const = 0;
  virtual TColor CurvesColor(TCurveKind kind) const = 0;
  virtual int CurvesWidth(TCurveKind kind) const = 0;
  virtual void SetViewCurves(TCurveKind kind, bool view) = 0;
  virtual void SetCurvesColor(TCurveKind kind, TColor color) = 0;
  virtual void SetCurvesWidth(TCurveKind kind, int width) = 0;
};

// The state alone, starting from the designed values.
class TCurveDisplayState : public TCurveDisplay {
 public:
  TCurveDisplayState();
  bool ViewCurves(TCurveKind kind) const override { return FView[kind]; }
  TColor CurvesColor(TCurveKind kind) const override { return FColor[kind]; }
  int CurvesWidth(TCurveKind kind) const override { return FWidth[kind]; }
  void SetViewCurves(TCurveKind kind, bool view) override { FView[kind] = view; }
  void SetCurvesColor(TCurveKind kind, TColor color) override { FColor[kind] = color; }
  void SetCurvesWidth(TCurveKind kind, int width) override { FWidth[kind] = width; }

 private:
  bool FView[6];
  TColor FColor[6];
  int FWidth[6];
};

// The experiment window's 2D charts: the axis keys and the curve keys (with
// width) of the section's kinds. Loading applies the section when it exists,
// else the cache entry of that name, else changes nothing.
void SavePlaneChartSettings(const TChart& chart, const TCurveDisplay& curves, const QString& name);
void LoadPlaneChartSettings(TChart& chart, TCurveDisplay& curves, const QString& name,
                            const TChartSettingsCache& cache = ChartSettingsCache());
void CachePlaneChartSettings(const TChart& chart, const TCurveDisplay& curves, const QString& name,
                             TChartSettingsCache& cache = ChartSettingsCache());
void LoadPlaneChartSettingsFromCache(TChart& chart, TCurveDisplay& curves, const QString& name,
                                     const TChartSettingsCache& cache = ChartSettingsCache());

// The experiment window's 3D charts: the 3D keys and the curve keys (without
// width). The load runs under the chart's paint lock and paints once at the
// end; the cache loader leaves locking and painting to its caller.
void SaveSpaceChartSettings(const TDX8_Chart3D& chart, const TCurveDisplay& curves, const QString& name);
void LoadSpaceChartSettings(TDX8_Chart3D& chart, TCurveDisplay& curves, const QString& name,
                            const TChartSettingsCache& cache = ChartSettingsCache());
void CacheSpaceChartSettings(const TDX8_Chart3D& chart, const TCurveDisplay& curves, const QString& name,
                             TChartSettingsCache& cache = ChartSettingsCache());
void LoadSpaceChartSettingsFromCache(TDX8_Chart3D& chart, TCurveDisplay& curves, const QString& name,
                                     const TChartSettingsCache& cache = ChartSettingsCache());

// Any 2D chart: the axis keys and, per series n from 1, ViewSeries<n>,
// ColorSeries<n> and WidthSeries<n>; a chart that uses its Tag flags also
// keeps them as AxisValuesFormatAuto.
void CacheChartSettings(const TChart& chart, TChartSettingsCache& cache, const QString& name);
void LoadChartSettingsFromCache(TChart& chart, const TChartSettingsCache& cache, const QString& name);
void SaveChartSettings(const TChart& chart, const QString& key, const QString& section);
void LoadChartSettings(TChart& chart, const TChartSettingsCache& cache, const QString& key,
                       const QString& section);
void DeleteChartSettings(const QString& key, const QString& section);

// A solid colour chosen in a colour dialog; the start colour when cancelled.
TColor SelectColor(TColor start, QWidget* parent = nullptr);
// Asks for a picture file (starting in the user's Documents folder) and saves
// the chart as shown into it, in the format its name gives (SavePictureAs of
// charts3d/picturefile.h); nothing for no chart.
void SaveChartAsBitmap(TChart* chart, QWidget* parent = nullptr);

}  // namespace nv
