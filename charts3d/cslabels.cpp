#include "charts3d/cslabels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "charts3d/coordinatescene3d.h"
#include "syslib/numtext.h"

namespace nv {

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

void TCS3D_Labels::SetLabels() {
  if (FCount <= 0 || static_cast<int>(FLabels.size()) != FCount) {
    return;
  }
  const TDX8_XYZ p0 = FDirection->GetRefPoint(FAxis);
  const TDX8_XYZ step = FDirection->GetRefDelta() / (FCount - 1);
  double start = p0.z;
  double valueStep = step.z;
  if (FAxisLetter == 'X') {
    start = p0.x;
    valueStep = step.x;
  } else if (FAxisLetter == 'Y') {
    start = p0.y;
    valueStep = step.y;
  }
  // A value within a few ulps of the axis's largest magnitude from zero is
  // round-off (a data bound such as -1.5E-12 beside 2E+4, or the sum of the
  // steps), and reads as the zero it stands for.
  const double magnitude = std::max(std::fabs(start), std::fabs(start + (FCount - 1) * valueStep));
  const double roundOff = 64 * std::numeric_limits<double>::epsilon() * magnitude;
  for (int i = 0; i < FCount; ++i) {
    TDX8_Text* label = FLabels[static_cast<std::size_t>(i)];
    label->SetPosition(p0 + step * i);
    double value = i * valueStep + start;
    if (std::fabs(value) <= roundOff) value = 0;
    label->SetText(FAutoFormat ? FormatNumber(-3, value) : FormatFloat(FFormat, value));
  }
}

void TCS3D_Labels::SetCount(int n) {
  if (n == FCount || n < 2) {
    return;
  }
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
  for (TDX8_Text* label : FLabels) {
    label->SetVisible(v);
  }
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
