/*
 * Stores the look of 2D and 3D charts and brings it back, from either the user's registry or an
 * in-memory cache. The writing helpers send key and text pairs to a TWriter and the reading
 * helpers ask a TReader for the same keys, so one set of helpers serves both stores, and a key
 * renamed on one side must be renamed on the other. A load uses the registry section if it exists
 * and otherwise the cache entry of that name, which must have been added before. The cacheForm
 * flag has to agree between writing and reading, because the two stores differ in axis ranges and
 * label separation.
 */
#include "ui/chartsettings.h"

#include <QColorDialog>
#include <functional>
#include <optional>

#include "charts3d/chart3d.h"
#include "charts3d/picturefile.h"
#include "charts3d/cslabels.h"
#include "charts3d/csgrid.h"
#include "charts3d/Primitives/text3d.h"
#include "platform/registry.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"

namespace nv {

// Parent key of the experiment window's sections; the generic save and load functions get their
// key from the caller instead.
const QString kChartSettingsKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");

namespace {

// One value written: the registry section or the lines of a cache entry.
class TWriter {
 public:
  virtual ~TWriter() = default;
  virtual void Put(const QString& key, const QString& text) = 0;
  void Int(const QString& key, std::int32_t v) { Put(key, QString::number(v)); }
  // A colour is kept as its signed 32-bit reading (system colours negative).
  void Color(const QString& key, TColor c) { Int(key, static_cast<std::int32_t>(c)); }
  // Written as a digit because TReader::Bool reads it back through Int.
  void Bool(const QString& key, bool b) { Put(key, b ? QStringLiteral("1") : QStringLiteral("0")); }
  void Number(const QString& key, double v) { Put(key, QString::fromStdString(FloatToStrWithPoint(v))); }
  void Text(const QString& key, const QString& text) { Put(key, text); }
};

// The section is created first: a write never creates a key.
class TRegistryWriter : public TWriter {
 public:
  // Creating the key also makes SectionExists true, so from the first save on the loaders take the
  // registry and no longer look at the cache.
  explicit TRegistryWriter(QString path) : FPath(std::move(path)) {
    CreateRegKey(TRegRoot::CurrentUser, FPath);
  }
  void Put(const QString& key, const QString& text) override {
    WriteRegString(TRegRoot::CurrentUser, FPath, key, text);
  }

 private:
  QString FPath;
};

// Collects one key=value string per setting, for example "WidthSeries1=2". The caller moves Lines
// into a cache entry by passing them to Add; TLinesReader parses the same form.
class TLinesWriter : public TWriter {
 public:
  void Put(const QString& key, const QString& text) override { Lines << key + QLatin1Char('=') + text; }
  QStringList Lines;
};

// Values read back; a missing or unreadable value leaves the setting as it is.
class TReader {
 public:
  virtual ~TReader() = default;
  virtual std::optional<QString> Get(const QString& key) const = 0;
  // Parses into a local first, so v changes only after a full success: with v = 3, a stored "abc"
  // or a missing value leaves 3.
  void Int(const QString& key, std::int32_t& v) const {
    int read = 0;
    if (const auto text = Get(key); text && TryStrToInt(text->toStdString(), read)) v = read;
  }
  // Starts from the present colour, so whatever Int rejects is cast back to the same colour.
  void Color(const QString& key, TColor& c) const {
    auto v = static_cast<std::int32_t>(c);
    Int(key, v);
    c = static_cast<TColor>(v);
  }
  // Any non-zero integer counts as true, so "2" reads as true; a missing or bad text returns the
  // flag that came in.
  void Bool(const QString& key, bool& b) const {
    std::int32_t v = b ? 1 : 0;
    Int(key, v);
    b = v != 0;
  }
  // An empty text that is present does replace t; just a missing one keeps it. This lets a caption
  // that was stored empty come back empty.
  void Text(const QString& key, QString& t) const {
    if (const auto text = Get(key)) t = *text;
  }
  // Numbers are read with "." or ","; false when the value is there but no number.
  bool Number(const QString& key, double& v) const {
    const auto text = Get(key);
    // A missing value counts as success with v untouched. Callers fill v with the current setting
    // first, so their setter then gets the value it already had.
    if (!text) return true;
    QString t = *text;
    // Accepts text with a decimal comma: "0,5" becomes "0.5" before the conversion.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    try {
      // If the conversion throws, the assignment does not take place and v still holds what the
      // caller put in.
      v = StrWithPointToFloat(t.toStdString());
      return true;
    } catch (...) {
      return false;
    }
  }
};

class TRegistryReader : public TReader {
 public:
  explicit TRegistryReader(QString path) : FPath(std::move(path)) {}
  std::optional<QString> Get(const QString& key) const override {
    // Checked separately because ReadRegString is given an empty default, which could not be told
    // from a value stored as an empty string.
    if (!RegValueExists(TRegRoot::CurrentUser, FPath, key)) return std::nullopt;
    return ReadRegString(TRegRoot::CurrentUser, FPath, key, QString());
  }

 private:
  QString FPath;
};

// Keeps a reference to the list, not a copy, so the list must outlive the reader. The loaders
// build it as a local on top of a cache entry.
class TLinesReader : public TReader {
 public:
  explicit TLinesReader(const QStringList& lines) : FLines(lines) {}
  std::optional<QString> Get(const QString& key) const override {
    // The "=" belongs to the prefix so that "ColorSeries1" does not match the line
    // "ColorSeries10=255". Only the prefix is cut off, so a caption may itself contain "=":
    // "XAxisCaption=a=b" gives "a=b". The first matching line wins.
    const QString prefix = key + QLatin1Char('=');
    for (const QString& line : FLines)
      if (line.startsWith(prefix)) return line.mid(prefix.size());
    return std::nullopt;
  }

 private:
  const QStringList& FLines;
};

QString SectionPath(const QString& key, const QString& section) { return key + QLatin1Char('\\') + section; }

// ---------------------------------------------------------------- 2D axis keys

void WriteAxis(TWriter& w, const TChart& chart, bool x, bool cacheForm) {
  // The letter starts each key of the axis: with "X" the bottom axis title goes to XAxisCaption
  // and the top axis title to X2AxisCaption. For "Y" the pair is left and right.
  const QString p = QLatin1String(x ? "X" : "Y");
  const TChartAxis& main = x ? chart.BottomAxis() : chart.LeftAxis();
  const TChartAxis& spare = x ? chart.TopAxis() : chart.RightAxis();
  w.Text(p + "AxisCaption", main.Title());
  w.Text(p + "2AxisCaption", spare.Title());
  // Cache entries carry no range, so restoring from one leaves the minimum, maximum and automatic
  // flag as they are on the chart.
  if (!cacheForm) {
    w.Bool(p + "AxisAutomatic", main.Automatic());
    w.Number(p + "AxisMin", main.Minimum());
    w.Number(p + "AxisMax", main.Maximum());
  }
  w.Bool(p + "AxisLogarithmic", x ? chart.GetLogarithmicX() : chart.GetLogarithmicY());
  w.Number(p + "AxisIncrement", main.Increment());
  // The same key has two forms. A separation of 10 is kept as "10" in the cache but as "1" in the
  // registry, from where it comes back as 1.
  if (cacheForm)
    w.Int(p + "AxisLabelsSeparation", main.LabelsSeparation());
  else
    w.Bool(p + "AxisLabelsSeparation", main.LabelsSeparation() != 0);
  w.Text(p + "AxisValuesFormat", QString::fromStdString(x ? chart.XLabelFormat() : chart.YLabelFormat()));
}

// One grid colour is stored for both axes, taken from the bottom one; ReadLook gives it to the
// left axis as well.
void WriteAxisKeys(TWriter& w, const TChart& chart, bool cacheForm) {
  w.Color(QStringLiteral("BgColor"), chart.BackColor());
  w.Color(QStringLiteral("GridColor"), chart.BottomAxis().GridColor());
  w.Color(QStringLiteral("FontColor"), chart.TitleColor());
  w.Color(QStringLiteral("MarginsColor"), chart.Color());
  WriteAxis(w, chart, true, cacheForm);
  WriteAxis(w, chart, false, cacheForm);
}

// How the minimum, maximum and automatic flag of an axis are loaded.
enum class TRangeStyle {
  kNone,      // cache entries hold no range
  kOneByOne,  // the experiment window: automatic, then minimum, then maximum, each guarded
  kTogether   // the generic loader: minimum and maximum at once, then automatic
};

// Each step starts from the chart's current colour, lets the reader replace it and sets the
// result, so a missing key changes nothing. The font colour serves the title and the labels of the
// bottom and left axes, which therefore follow the title even when the key is absent.
void ReadLook(const TReader& r, TChart& chart) {
  TColor c = chart.BackColor();
  r.Color(QStringLiteral("BgColor"), c);
  chart.SetBackColor(c);
  c = chart.BottomAxis().GridColor();
  r.Color(QStringLiteral("GridColor"), c);
  chart.BottomAxis().SetGridColor(c);
  chart.LeftAxis().SetGridColor(chart.BottomAxis().GridColor());
  c = chart.TitleColor();
  r.Color(QStringLiteral("FontColor"), c);
  chart.SetTitleColor(c);
  chart.BottomAxis().SetLabelsColor(chart.TitleColor());
  chart.LeftAxis().SetLabelsColor(chart.TitleColor());
  c = chart.Color();
  r.Color(QStringLiteral("MarginsColor"), c);
  chart.SetColor(c);
}

// The counterpart of WriteAxis. The range argument picks how the limits are applied, and cacheForm
// must be the value used for writing, or a cached separation of 10 would be read as a flag and
// shrink to 1.
void ReadAxis(const TReader& r, TChart& chart, bool x, TRangeStyle range, bool cacheForm) {
  const QString p = QLatin1String(x ? "X" : "Y");
  TChartAxis& main = x ? chart.BottomAxis() : chart.LeftAxis();
  TChartAxis& spare = x ? chart.TopAxis() : chart.RightAxis();
  QString title = main.Title();
  r.Text(p + "AxisCaption", title);
  main.SetTitle(title);
  title = spare.Title();
  r.Text(p + "2AxisCaption", title);
  spare.SetTitle(title);

  // Shared by both range styles, which call it at different points: before the limits in one,
  // after them in the other.
  auto readAutomatic = [&] {
    bool automatic = main.Automatic();
    r.Bool(p + "AxisAutomatic", automatic);
    main.SetAutomatic(automatic);
  };
  // Guarded steps: a value that does not convert or that the axis refuses changes nothing.
  if (range == TRangeStyle::kOneByOne) {
    readAutomatic();
    double v = main.Minimum();
    // The two limits are independent here: an unreadable minimum is skipped and the maximum is
    // still applied.
    if (r.Number(p + "AxisMin", v)) main.SetMinimum(v);
    v = main.Maximum();
    if (r.Number(p + "AxisMax", v)) main.SetMaximum(v);
  } else if (range == TRangeStyle::kTogether) {
    double lo = main.Minimum(), hi = main.Maximum();
    const bool readLo = r.Number(p + "AxisMin", lo);
    const bool readHi = r.Number(p + "AxisMax", hi);
    // Both limits go in with one call, and one unreadable text drops both. A missing limit is no
    // obstacle: with a current range of 0 to 5 and just a stored maximum of 10, the call is
    // SetMinMax(0, 10).
    if (readLo && readHi) main.SetMinMax(lo, hi);
    // Comes after SetMinMax so that the stored flag has the last word over whatever setting the
    // range did to it.
    readAutomatic();
  }

  bool log = x ? chart.GetLogarithmicX() : chart.GetLogarithmicY();
  r.Bool(p + "AxisLogarithmic", log);
  if (x)
    chart.SetLogarithmicX(log);
  else
    chart.SetLogarithmicY(log);
  double increment = main.Increment();
  // An unreadable increment skips the setter; a missing one sets the current increment again.
  if (r.Number(p + "AxisIncrement", increment)) main.SetIncrement(increment);
  if (cacheForm) {
    std::int32_t separation = main.LabelsSeparation();
    r.Int(p + "AxisLabelsSeparation", separation);
    main.SetLabelsSeparation(separation);
  } else {
    // The registry form knows only separated or not, so the result is 1 or 0 and not the earlier
    // distance.
    bool separated = main.LabelsSeparation() != 0;
    r.Bool(p + "AxisLabelsSeparation", separated);
    main.SetLabelsSeparation(separated ? 1 : 0);
  }
  QString format = QString::fromStdString(x ? chart.XLabelFormat() : chart.YLabelFormat());
  r.Text(p + "AxisValuesFormat", format);
  if (x)
    chart.SetXLabelFormat(format.toStdString());
  else
    chart.SetYLabelFormat(format.toStdString());
}

void ReadAxisKeys(const TReader& r, TChart& chart, TRangeStyle range, bool cacheForm) {
  ReadLook(r, chart);
  ReadAxis(r, chart, true, range, cacheForm);
  ReadAxis(r, chart, false, range, cacheForm);
}

// ---------------------------------------------------------------- curve and series keys

void WriteCurveKeys(TWriter& w, const TCurveDisplay& curves, const QString& name, bool width) {
  // The section name decides which kinds have keys; a name unknown to SectionCurveKinds writes
  // none. For the background curves the keys are ViewBackgroundCurves, BackgroundCurvesColor and,
  // in the 2D sections, BackgroundCurvesWidth.
  for (TCurveKind kind : SectionCurveKinds(name)) {
    const QString k = CurveKindName(kind);
    w.Bool("View" + k + "Curves", curves.ViewCurves(kind));
    w.Color(k + "CurvesColor", curves.CurvesColor(kind));
    if (width) w.Int(k + "CurvesWidth", curves.CurvesWidth(kind));
  }
}

// Must be called with the same name and width flag as WriteCurveKeys. Kinds outside the section
// keep their state, and a missing key keeps the current value.
void ReadCurveKeys(const TReader& r, TCurveDisplay& curves, const QString& name, bool width) {
  for (TCurveKind kind : SectionCurveKinds(name)) {
    const QString k = CurveKindName(kind);
    bool view = curves.ViewCurves(kind);
    r.Bool("View" + k + "Curves", view);
    curves.SetViewCurves(kind, view);
    TColor color = curves.CurvesColor(kind);
    r.Color(k + "CurvesColor", color);
    curves.SetCurvesColor(kind, color);
    if (width) {
      std::int32_t w = curves.CurvesWidth(kind);
      r.Int(k + "CurvesWidth", w);
      curves.SetCurvesWidth(kind, w);
    }
  }
}

void WriteFlags(TWriter& w, const TChart& chart) {
  // The whole Tag is stored as one integer, and just for charts that mark it as used for flags.
  if (chart.TagFlagsUsed) w.Int(QStringLiteral("AxisValuesFormatAuto"), chart.Tag);
}

void ReadFlags(const TReader& r, TChart& chart) {
  // Without this check a stored number could overwrite a Tag that the chart uses for something
  // else.
  if (!chart.TagFlagsUsed) return;
  std::int32_t tag = chart.Tag;
  r.Int(QStringLiteral("AxisValuesFormatAuto"), tag);
  chart.Tag = tag;
}

void WriteSeriesKeys(TWriter& w, const TChart& chart) {
  for (int i = 0; i < chart.SeriesCount(); ++i) {
    const TLineSeries* s = chart.Series(i);
    // Series are known by position, counted from 1: the series at index 0 uses ViewSeries1. If the
    // order of the series changes between saving and loading, the settings stay with the position
    // and not with the curve.
    const QString n = QString::number(i + 1);
    w.Bool("ViewSeries" + n, s->GetActive());
    w.Color("ColorSeries" + n, s->GetSeriesColor());
    w.Int("WidthSeries" + n, s->GetLinePenWidth());
  }
}

void ReadSeriesKeys(const TReader& r, TChart& chart) {
  for (int i = 0; i < chart.SeriesCount(); ++i) {
    TLineSeries* s = chart.Series(i);
    const QString n = QString::number(i + 1);
    // Unlike the other readers, this one starts from fixed defaults and not from the series'
    // current state. A series without stored keys, such as a third one when two were saved,
    // becomes active, lime and 1 wide.
    bool active = true;
    r.Bool("ViewSeries" + n, active);
    TColor color = clLime;
    r.Color("ColorSeries" + n, color);
    std::int32_t width = 1;
    r.Int("WidthSeries" + n, width);
    s->SetActive(active);
    s->SetSeriesColor(color);
    s->SetLinePenWidth(width);
  }
}

// ---------------------------------------------------------------- 3D keys

void WriteSpaceKeys(TWriter& w, const TDX8_Chart3D& chart) {
  w.Bool(QStringLiteral("Proportional"), chart.GetProportional());
  w.Int(QStringLiteral("TransformType"), chart.GetTransformType());
  w.Int(QStringLiteral("RotationType"), chart.GetRotationType());
  w.Color(QStringLiteral("BgColor"), chart.GetBgColor());
  w.Number(QStringLiteral("XRate"), chart.GetXRate());
  w.Number(QStringLiteral("YRate"), chart.GetYRate());
  const TDX8_CoordinateScene3D* scene = chart.Scene3D();
  // The three directions share one loop; the letter gives prefixes such as "XAxis", from which
  // keys like XAxisTitleColor are built.
  const std::pair<const char*, TCS3D_Direction*> directions[] = {
      {"X", scene->X()}, {"Y", scene->Y()}, {"Z", scene->Z()}};
  for (const auto& [letter, d] : directions) {
    const QString p = QLatin1String(letter) + QStringLiteral("Axis");
    w.Color(p + "Color", d->GetColor());
    w.Bool(p + "TitleVisible", d->Title()->GetVisible());
    w.Color(p + "TitleColor", d->Title()->GetFont().Color);
    w.Text(p + "TitleText", QString::fromStdString(d->Title()->GetText()));
    w.Color(p + "GridColor", d->Grid()->GetColor());
    w.Bool(p + "LabelsVisible", d->Labels()->GetVisible());
    w.Color(p + "LabelsColor", d->Labels()->GetFont().Color);
    w.Text(p + "LabelsFormat", QString::fromStdString(d->Labels()->GetFormat()));
  }
  w.Bool(QStringLiteral("SceneProportional"), scene->GetProportional());
  w.Bool(QStringLiteral("ScenePerspective"), scene->GetPerspective());
}

// Applies what WriteSpaceKeys stored, each value starting from the chart's current one. The
// guarded flag matters just for the two rates.
void ReadSpaceKeys(const TReader& r, TDX8_Chart3D& chart, bool guarded) {
  bool b = chart.GetProportional();
  r.Bool(QStringLiteral("Proportional"), b);
  chart.SetProportional(b);
  // Values outside the enumerations are ignored.
  std::int32_t v = chart.GetTransformType();
  r.Int(QStringLiteral("TransformType"), v);
  if (v >= ttRotate && v <= ttMove) chart.SetTransformType(static_cast<TTransformType>(v));
  v = chart.GetRotationType();
  r.Int(QStringLiteral("RotationType"), v);
  if (v >= rtAbsolute && v <= rtRelative) chart.SetRotationType(static_cast<TRotationType>(v));
  TColor c = chart.GetBgColor();
  r.Color(QStringLiteral("BgColor"), c);
  chart.SetBgColor(c);
  double rate = chart.GetXRate();
  // An unreadable text leaves rate at its current value. If guarded, the setter is then skipped;
  // otherwise it is called with that unchanged value.
  if (r.Number(QStringLiteral("XRate"), rate) || !guarded) chart.SetXRate(static_cast<float>(rate));
  rate = chart.GetYRate();
  if (r.Number(QStringLiteral("YRate"), rate) || !guarded) chart.SetYRate(static_cast<float>(rate));
  TDX8_CoordinateScene3D* scene = chart.Scene3D();
  const std::pair<const char*, TCS3D_Direction*> directions[] = {
      {"X", scene->X()}, {"Y", scene->Y()}, {"Z", scene->Z()}};
  for (const auto& [letter, d] : directions) {
    const QString p = QLatin1String(letter) + QStringLiteral("Axis");
    c = d->GetColor();
    r.Color(p + "Color", c);
    d->SetColor(c);
    b = d->Title()->GetVisible();
    r.Bool(p + "TitleVisible", b);
    d->Title()->SetVisible(b);
    // Works on a copy of the font and replaces just the colour, so the title's other font
    // properties survive. The labels are handled the same way below.
    TDX8_Font font = d->Title()->GetFont();
    r.Color(p + "TitleColor", font.Color);
    d->Title()->SetFont(font);
    QString text = QString::fromStdString(d->Title()->GetText());
    r.Text(p + "TitleText", text);
    d->Title()->SetText(text.toStdString());
    c = d->Grid()->GetColor();
    r.Color(p + "GridColor", c);
    d->Grid()->SetColor(c);
    b = d->Labels()->GetVisible();
    r.Bool(p + "LabelsVisible", b);
    d->Labels()->SetVisible(b);
    font = d->Labels()->GetFont();
    r.Color(p + "LabelsColor", font.Color);
    d->Labels()->SetFont(font);
    text = QString::fromStdString(d->Labels()->GetFormat());
    r.Text(p + "LabelsFormat", text);
    d->Labels()->SetFormat(text.toStdString());
  }
  b = scene->GetProportional();
  r.Bool(QStringLiteral("SceneProportional"), b);
  scene->SetProportional(b);
  b = scene->GetPerspective();
  r.Bool(QStringLiteral("ScenePerspective"), b);
  scene->SetPerspective(b);
}

// Looks at the key alone, not at its values: an empty section still counts as existing, and the
// loaders then do not turn to the cache.
bool SectionExists(const QString& key, const QString& section) {
  return RegKeyExists(TRegRoot::CurrentUser, SectionPath(key, section));
}

}  // namespace

// ---------------------------------------------------------------- cache

bool TChartSettingsCache::Add(const QString& name, const QStringList& lines) {
  // The first entry under a name stays. Caching the same chart again changes nothing, and the
  // caching functions here ignore the false result.
  if (Contains(name)) return false;
  FEntries.emplace_back(name, lines);
  return true;
}

// Compares names one after another and returns null when none matches. The pointer leads into the
// cache's own storage, so use it before the cache is changed.
const QStringList* TChartSettingsCache::Entry(const QString& name) const {
  for (const auto& [entryName, lines] : FEntries)
    if (entryName == name) return &lines;
  return nullptr;
}

// The one instance is built at the first call and shared by all callers.
TChartSettingsCache& ChartSettingsCache() {
  static TChartSettingsCache cache;
  return cache;
}

QString CurveKindName(TCurveKind kind) {
  // Indexed by the kind's value, so the order must follow TCurveKind. The names are parts of
  // stored keys: changing one cuts off the settings already saved under it.
  static const char* const names[] = {"Experimental", "Instrumental", "Background",
                                      "Theoretical",  "Residuals",    "Correlation"};
  return QLatin1String(names[kind]);
}

// Ties section names to curve kinds by exact comparison. A changed section name gives an empty
// list, and the curve keys are then silently neither written nor read.
std::vector<TCurveKind> SectionCurveKinds(const QString& section) {
  if (section == QLatin1String("2D Characteristics chart") ||
      section == QLatin1String("3D Characteristics chart"))
    return {ckExperimental, ckInstrumental, ckBackground, ckTheoretical};
  if (section == QLatin1String("2D Residuals chart") || section == QLatin1String("3D Residuals chart"))
    return {ckResiduals};
  if (section == QLatin1String("2D Residuals autocorrelation chart") ||
      section == QLatin1String("3D Residuals autocorrelation chart"))
    return {ckCorrelation};
  return {};
}

TCurveDisplay::~TCurveDisplay() = default;

// All view flags start true but the third, and all widths start at 1. The loaders leave these
// values in place where nothing is stored.
TCurveDisplayState::TCurveDisplayState()
    : FView{true, true, false, true, true, true},
      FColor{clLime, clBlue, clAqua, clRed, clFuchsia, clYellow},
      FWidth{1, 1, 1, 1, 1, 1} {}

// ---------------------------------------------------------------- experiment window, 2D

void SavePlaneChartSettings(const TChart& chart, const TCurveDisplay& curves, const QString& name) {
  // The name serves twice, as the registry section and as the choice of curve kinds, so loading
  // needs exactly the same name.
  TRegistryWriter w(SectionPath(kChartSettingsKey, name));
  WriteAxisKeys(w, chart, false);
  WriteCurveKeys(w, curves, name, true);
}

// The registry section and the cache are alternatives and are not merged: values missing from an
// existing section are not looked up in the cache but stay as they are on the chart.
void LoadPlaneChartSettings(TChart& chart, TCurveDisplay& curves, const QString& name,
                            const TChartSettingsCache& cache) {
  if (SectionExists(kChartSettingsKey, name)) {
    const TRegistryReader r(SectionPath(kChartSettingsKey, name));
    ReadAxisKeys(r, chart, TRangeStyle::kOneByOne, false);
    ReadCurveKeys(r, curves, name, true);
  } else {
    LoadPlaneChartSettingsFromCache(chart, curves, name, cache);
  }
  // Redraws once after all settings are in, and also when neither store had anything.
  chart.replot();
}

void CachePlaneChartSettings(const TChart& chart, const TCurveDisplay& curves, const QString& name,
                             TChartSettingsCache& cache) {
  TLinesWriter w;
  WriteAxisKeys(w, chart, true);
  WriteCurveKeys(w, curves, name, true);
  // Add refuses a name it already has, so an entry keeps the state of the first call even if the
  // chart has changed since.
  cache.Add(name, w.Lines);
}

void LoadPlaneChartSettingsFromCache(TChart& chart, TCurveDisplay& curves, const QString& name,
                                     const TChartSettingsCache& cache) {
  const QStringList* lines = cache.Entry(name);
  // No entry means no change to the chart or the curves.
  if (lines == nullptr) return;
  const TLinesReader r(*lines);
  // No range and cache form, matching what CachePlaneChartSettings wrote.
  ReadAxisKeys(r, chart, TRangeStyle::kNone, true);
  ReadCurveKeys(r, curves, name, true);
}

// ---------------------------------------------------------------- experiment window, 3D

void SaveSpaceChartSettings(const TDX8_Chart3D& chart, const TCurveDisplay& curves, const QString& name) {
  TRegistryWriter w(SectionPath(kChartSettingsKey, name));
  WriteSpaceKeys(w, chart);
  // The 3D sections hold no curve widths; every 3D function here passes false, which keeps writing
  // and reading in step.
  WriteCurveKeys(w, curves, name, false);
}

void LoadSpaceChartSettings(TDX8_Chart3D& chart, TCurveDisplay& curves, const QString& name,
                            const TChartSettingsCache& cache) {
  // Holds painting back while the many setters run. The unlock at the end must be reached on both
  // branches, so a return added in between would leave the chart locked.
  chart.LockPaint();
  if (SectionExists(kChartSettingsKey, name)) {
    const TRegistryReader r(SectionPath(kChartSettingsKey, name));
    ReadSpaceKeys(r, chart, true);
    ReadCurveKeys(r, curves, name, false);
  } else {
    LoadSpaceChartSettingsFromCache(chart, curves, name, cache);
  }
  chart.UnLockPaint();
}

void CacheSpaceChartSettings(const TDX8_Chart3D& chart, const TCurveDisplay& curves, const QString& name,
                             TChartSettingsCache& cache) {
  TLinesWriter w;
  WriteSpaceKeys(w, chart);
  WriteCurveKeys(w, curves, name, false);
  cache.Add(name, w.Lines);
}

// Does not lock painting itself; LoadSpaceChartSettings does so around its call, and a direct
// caller has to see to it if needed.
void LoadSpaceChartSettingsFromCache(TDX8_Chart3D& chart, TCurveDisplay& curves, const QString& name,
                                     const TChartSettingsCache& cache) {
  const QStringList* lines = cache.Entry(name);
  if (lines == nullptr) return;
  const TLinesReader r(*lines);
  ReadSpaceKeys(r, chart, false);
  ReadCurveKeys(r, curves, name, false);
}

// ---------------------------------------------------------------- generic

void CacheChartSettings(const TChart& chart, TChartSettingsCache& cache, const QString& name) {
  // Generic charts store flags and numbered series in place of the curve kinds.
  // LoadChartSettingsFromCache reads the same three groups.
  TLinesWriter w;
  WriteAxisKeys(w, chart, true);
  WriteFlags(w, chart);
  WriteSeriesKeys(w, chart);
  cache.Add(name, w.Lines);
}

void LoadChartSettingsFromCache(TChart& chart, const TChartSettingsCache& cache, const QString& name) {
  const QStringList* lines = cache.Entry(name);
  if (lines == nullptr) return;
  const TLinesReader r(*lines);
  ReadAxisKeys(r, chart, TRangeStyle::kNone, true);
  ReadFlags(r, chart);
  ReadSeriesKeys(r, chart);
}

void SaveChartSettings(const TChart& chart, const QString& key, const QString& section) {
  TRegistryWriter w(SectionPath(key, section));
  WriteAxisKeys(w, chart, false);
  WriteFlags(w, chart);
  WriteSeriesKeys(w, chart);
}

// The section also serves as the cache name, so defaults must be cached under the section name to
// be found here. Redrawing is left to the caller.
void LoadChartSettings(TChart& chart, const TChartSettingsCache& cache, const QString& key,
                       const QString& section) {
  if (!SectionExists(key, section)) {
    LoadChartSettingsFromCache(chart, cache, section);
    return;
  }
  const TRegistryReader r(SectionPath(key, section));
  // Applies both limits together, unlike the experiment window's loader, and expects the registry
  // form written by SaveChartSettings.
  ReadAxisKeys(r, chart, TRangeStyle::kTogether, false);
  ReadFlags(r, chart);
  ReadSeriesKeys(r, chart);
}

// With the section gone, the next LoadChartSettings for it falls back to the cache entry of that
// name.
void DeleteChartSettings(const QString& key, const QString& section) {
  DeleteRegKey(TRegRoot::CurrentUser, SectionPath(key, section));
}

TColor SelectColor(TColor start, QWidget* parent) {
  const QColor chosen = QColorDialog::getColor(ToQColor(start), parent);
  // A cancelled dialog returns an invalid colour, in which case the caller gets its start colour
  // back.
  return chosen.isValid() ? FromQColor(chosen) : start;
}

void SaveChartAsBitmap(TChart* chart, QWidget* parent) {
  if (chart == nullptr) return;
  SavePictureAs(chart->toPixmap().toImage(), parent);
}

}  // namespace nv
