/*
 * Turns the value range of one box edge into round ticks and shows them with a fixed pool of
 * FCount text objects. Edge reads the direction's reference geometry, RoundTicks picks the values,
 * and SetLabels places and writes the labels, hiding those left over. Setters that affect values
 * or positions run SetLabels again, while font, origin, shift and visibility changes go straight
 * to the existing labels. A change of count rebuilds the pool, and SetLabels returns early while
 * the list size differs from FCount.
 */
#include "charts3d/cslabels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "charts3d/coordinatescene3d.h"
#include "charts3d/csgrid.h"
#include "syslib/numtext.h"

namespace nv {

std::vector<double> RoundTicks(double low, double high, int maxCount, bool whole) {
  const double range = high - low;
  // The negated comparison also catches a NaN range, which would otherwise get into the step
  // search.
  if (!(range > 0) || !std::isfinite(range) || maxCount < 2) return {low};
  // The smallest round step that leaves at most maxCount ticks in the range;
  // ticks within a hair of an end count as on it (round-off of the bounds).
  const auto hair = [](double step) { return step * 1e-9; };
  // Counts the multiples of step inside the range. For 0 to 10 and at most 4 ticks, steps 1, 2 and
  // 2.5 give 11, 6 and 5 ticks, and step 5 gives 3, so the ticks are 0, 5 and 10.
  const auto count = [&](double step) {
    return std::floor((high + hair(step)) / step) - std::ceil((low - hair(step)) / step) + 1;
  };
  double step = 0;
  // Starting at the power of ten at or below range / maxCount skips no usable step, since smaller
  // ones give too many ticks. The search ends because a step longer than the range leaves at most
  // one multiple in it, or two counting the hair.
  for (double decade = std::pow(10.0, std::floor(std::log10(range / maxCount))); step == 0; decade *= 10)
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
      const double candidate = m * decade;
      // Whole ticks need a whole step: 0.5 and 2.5 are passed over, 25 is accepted. A range such
      // as 1.1 to 1.9 then holds no tick and the result is empty.
      if (whole && candidate != std::floor(candidate)) continue;
      if (count(candidate) <= maxCount) {
        step = candidate;
        break;
      }
    }
  std::vector<double> ticks;
  for (double k = std::ceil((low - hair(step)) / step); ticks.size() < static_cast<std::size_t>(maxCount);
       k += 1) {
    // Multiplying k instead of adding step repeatedly keeps round-off from building up along the
    // axis.
    double t = k * step;
    if (t > high + hair(step)) break;
    // Also turns a negative zero, which std::ceil gives for a low just below 0, into a plain 0
    // before it is formatted.
    if (std::fabs(t) < hair(step)) t = 0;
    ticks.push_back(t);
  }
  return ticks;
}

// Exponents within 1e-9 of a whole number count as whole decades, so 2 gives 100, while 1.5 gives
// 31.62. Between decades, values below 1 or from 1000 up use the exponent format.
std::string PowerOfTenText(double exponent) {
  const double whole = std::round(exponent);
  if (std::fabs(exponent - whole) < 1e-9) return FormatNumber(-3, std::pow(10.0, whole));
  const double value = std::pow(10.0, exponent);
  return FormatFloat(value < 1 || value >= 1000 ? "0.##E+0" : "##0.##", value);
}

// The direction must already provide its scene and reference geometry, because both calls read
// them.
TCS3D_Labels::TCS3D_Labels(TCS3D_Direction* direction) : FDirection(direction) {
  CreateLabels();
  SetLabels();
}

TCS3D_Labels::~TCS3D_Labels() { DestroyLabels(); }

void TCS3D_Labels::CreateLabels() {
  if (FCount < 1) {
    return;
  }
  // Each new label repaints a live window, which lays the labels out again:
  // the list shows them only once all exist.
  std::vector<TDX8_Text*> labels;
  labels.reserve(static_cast<std::size_t>(FCount));
  for (int i = 0; i < FCount; ++i) {
    auto* label = new TDX8_Text;
    labels.push_back(label);
    label->SetOwner3D(FDirection->GetScene());
    label->SetVisible(FVisible);
    // Visible labels count in the frame layout but not at rzData, so they do not widen the data
    // bounds they are computed from; hidden ones count in no layout.
    label->SetVisibleResizeType(rzFrame);
    label->SetInvisibleResizeType(rzNone);
    label->SetFont(FFont);
    label->SetHOrigin(FHOrigin);
    label->SetVOrigin(FVOrigin);
    // Re-created labels keep the current shifts.
    label->SetShiftX(FShiftX);
    label->SetShiftY(FShiftY);
  }
  FLabels = std::move(labels);
}

void TCS3D_Labels::DestroyLabels() {
  // Out of the list first: a label going repaints the window.
  std::vector<TDX8_Text*> labels;
  labels.swap(FLabels);
  for (TDX8_Text* label : labels) {
    delete label;
  }
}

// A letter other than X or Y selects z. The length is negative when the edge runs towards lower
// values.
void TCS3D_Labels::Edge(double& start, double& length) const {
  const TDX8_XYZ p0 = FDirection->GetRefPoint(FAxis);
  const TDX8_XYZ delta = FDirection->GetRefDelta();
  start = FAxisLetter == 'X' ? p0.x : FAxisLetter == 'Y' ? p0.y : p0.z;
  length = FAxisLetter == 'X' ? delta.x : FAxisLetter == 'Y' ? delta.y : delta.z;
}

std::vector<double> TCS3D_Labels::Ticks() const {
  double start = 0;
  double length = 0;
  Edge(start, length);
  const double end = start + length;
  // The ends are sorted because RoundTicks treats a reversed range as empty; the ticks ascend
  // whichever way the edge runs.
  std::vector<double> ticks =
      RoundTicks(std::min(start, end), std::max(start, end), std::max(FCount, 2), FWholeNumbers);
  if (ticks.size() > static_cast<std::size_t>(std::max(FCount, 0)))
    ticks.resize(static_cast<std::size_t>(FCount));
  return ticks;
}

std::vector<double> TCS3D_Labels::TickFractions() const {
  double start = 0;
  double length = 0;
  Edge(start, length);
  std::vector<double> fractions;
  // Dividing by the signed length keeps the fractions right on a falling edge: from 10 to 0, tick
  // 0 gives 1 and tick 10 gives 0. An edge without length puts its ticks at the start.
  for (double t : Ticks()) fractions.push_back(length != 0 ? (t - start) / length : 0);
  return fractions;
}

void TCS3D_Labels::SetLabels() {
  if (FCount <= 0 || static_cast<int>(FLabels.size()) != FCount) {
    return;
  }
  const TDX8_XYZ p0 = FDirection->GetRefPoint(FAxis);
  const TDX8_XYZ delta = FDirection->GetRefDelta();
  const std::vector<double> ticks = Ticks();
  const std::vector<double> fractions = TickFractions();
  // SetVisible relies on this count to leave the surplus labels hidden.
  FShown = static_cast<int>(ticks.size());
  for (int i = 0; i < FCount; ++i) {
    TDX8_Text* label = FLabels[static_cast<std::size_t>(i)];
    if (i >= FShown) {
      label->SetVisible(false);
      continue;
    }
    const double value = ticks[static_cast<std::size_t>(i)];
    label->SetPosition(p0 + delta * fractions[static_cast<std::size_t>(i)]);
    // Power labels take precedence over automatic format, and FFormat applies only when both are
    // off.
    label->SetText(FPowerLabels  ? PowerOfTenText(value)
                   : FAutoFormat ? FormatNumber(-3, value)
                                 : FormatFloat(FFormat, value));
    label->SetVisible(FVisible);
  }
}

void TCS3D_Labels::SetCount(int n) {
  if (n == FCount || n < 2) {
    return;
  }
  // The old labels go while FCount still has its old value, so a repaint in between finds an empty
  // list and SetLabels does nothing.
  DestroyLabels();
  FCount = n;
  CreateLabels();
  SetLabels();
}

void TCS3D_Labels::SetVisible(bool v) {
  if (v == FVisible) {
    return;
  }
  FVisible = v;
  for (int i = 0; i < FShown && i < static_cast<int>(FLabels.size()); ++i) {
    FLabels[static_cast<std::size_t>(i)]->SetVisible(v);
  }
}

void TCS3D_Labels::SetWholeNumbers(bool v) {
  if (v == FWholeNumbers) {
    return;
  }
  FWholeNumbers = v;
  SetLabels();
  // The grid draws its lines at the tick fractions, which have just moved.
  if (TCS3D_Grid* grid = FDirection->Grid()) grid->SetGrids();
}

void TCS3D_Labels::SetPowerLabels(bool v) {
  if (v == FPowerLabels) {
    return;
  }
  FPowerLabels = v;
  SetLabels();
}

void TCS3D_Labels::SetFont(const TDX8_Font& font) {
  if (font == FFont) {
    return;
  }
  FFont = font;
  for (TDX8_Text* label : FLabels) {
    label->SetFont(font);
  }
}

void TCS3D_Labels::SetAxis(TAxisNumber a) {
  if (a == FAxis) {
    return;
  }
  FAxis = a;
  SetLabels();
}

void TCS3D_Labels::SetFormat(const std::string& format) {
  if (format == FFormat) {
    return;
  }
  FFormat = format;
  SetLabels();
}

void TCS3D_Labels::SetAutoFormat(bool v) {
  if (v == FAutoFormat) {
    return;
  }
  FAutoFormat = v;
  SetLabels();
}

// Origins, shifts and font are kept in fields as well as passed on, so labels created by a later
// SetCount start with them.
void TCS3D_Labels::SetHOrigin(THorizontalOrigin o) {
  if (o == FHOrigin) {
    return;
  }
  FHOrigin = o;
  for (TDX8_Text* label : FLabels) {
    label->SetHOrigin(o);
  }
}

void TCS3D_Labels::SetVOrigin(TVerticalOrigin o) {
  if (o == FVOrigin) {
    return;
  }
  FVOrigin = o;
  for (TDX8_Text* label : FLabels) {
    label->SetVOrigin(o);
  }
}

void TCS3D_Labels::SetShiftX(int v) {
  if (v == FShiftX) {
    return;
  }
  FShiftX = v;
  for (TDX8_Text* label : FLabels) {
    label->SetShiftX(v);
  }
}

void TCS3D_Labels::SetShiftY(int v) {
  if (v == FShiftY) {
    return;
  }
  FShiftY = v;
  for (TDX8_Text* label : FLabels) {
    label->SetShiftY(v);
  }
}

}  // namespace nv
