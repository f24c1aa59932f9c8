/*
 * Supplies the points of one curve to the attached views and tells them about changes. The values
 * come from one of three sources: a scaled copy, a live array read at each access, or a function
 * run at first need. Each setter drops the other two, stores the new state and only then notifies,
 * so a view can read complete data from its callback. Y hides which source is active, and the
 * display methods apply the logarithmic scales on top.
 */
#include "framework/graphicsinfo.h"

#include <algorithm>
#include <cmath>

namespace nv {

namespace {
// Values at or below the floor, and NaN, give 0; 1000 with floor 0 gives 3.
double Log10OrZero(double v, double floor) { return v > floor ? std::log10(v) : 0.0; }
}  // namespace

TGraphicsInfo::TGraphicsInfo() = default;

TGraphicsInfo::~TGraphicsInfo() {
  // Views may read the binding while they go, so they go first.
  views_.clear();
}

template <typename F>
void TGraphicsInfo::Notify(F f) {
  // A view must not attach or detach views from its callback, since that would change the vector
  // being walked.
  for (const auto& view : views_) f(*view);
}

void TGraphicsInfo::SetData(const double* values, int count, double start, double step, double factor,
                            double depth) {
  array_ = nullptr;
  fill_ = nullptr;
  count_ = std::max(count, 0);
  start_ = start;
  step_ = step;
  // The points are copied with the factor applied, so the caller's array may go afterwards. It
  // must not be this object's own values_, which is overwritten here first.
  values_.assign(static_cast<std::size_t>(count_), 0.0);
  for (int i = 0; i < count_; ++i) values_[static_cast<std::size_t>(i)] = factor * values[i];
  Depth = depth;
  Notify([this](TGraphicsView& v) { v.DataChanged(*this); });
}

void TGraphicsInfo::SetSource(double* const* array, int offset, int count, double start, double step,
                              double factor, double depth, bool zeroFirst) {
  // Swapping with an empty vector releases the memory, which clear would keep.
  std::vector<double>().swap(values_);
  fill_ = nullptr;
  // The address of the array pointer is kept, not the array, so a reallocated array is followed
  // without another call. The pointer variable must outlive its use here.
  array_ = array;
  offset_ = offset;
  factor_ = factor;
  zeroFirst_ = zeroFirst;
  count_ = std::max(count, 0);
  start_ = start;
  step_ = step;
  Depth = depth;
  Notify([this](TGraphicsView& v) { v.DataChanged(*this); });
}

void TGraphicsInfo::SetComputed(std::function<void(double*)> fill, int count, double start, double step,
                                double depth) {
  // Leaves values_ empty, which marks the points as not yet computed.
  std::vector<double>().swap(values_);
  array_ = nullptr;
  fill_ = std::move(fill);
  count_ = std::max(count, 0);
  start_ = start;
  step_ = step;
  Depth = depth;
  Notify([this](TGraphicsView& v) { v.DataChanged(*this); });
}

const std::vector<double>& TGraphicsInfo::Values() const {
  // A size different from count_ means the function has not run yet; with count_ 0 the sizes agree
  // and it is never called. The first read writes the cache although the method is const, so two
  // threads must not make it together. For a live array the result is an empty vector.
  if (fill_ && values_.size() != static_cast<std::size_t>(count_)) {
    values_.assign(static_cast<std::size_t>(count_), 0.0);
    if (count_ > 0) fill_(values_.data());
  }
  return values_;
}

double TGraphicsInfo::Y(int index) const {
  if (array_ != nullptr) {
    if (*array_ == nullptr || (zeroFirst_ && index == 0)) return 0.0;
    // With offset 10, index 3 reads element 13 and multiplies it by the factor. The index is not
    // range-checked.
    return factor_ * (*array_)[offset_ + index];
  }
  return Values()[static_cast<std::size_t>(index)];
}

void TGraphicsInfo::KeepValues() {
  if (array_ != nullptr) {
    std::vector<double> kept(static_cast<std::size_t>(count_));
    // Y reads the live array, so array_ may be reset only after this loop. The points keep their
    // values, hence no notification.
    for (int i = 0; i < count_; ++i) kept[static_cast<std::size_t>(i)] = Y(i);
    array_ = nullptr;
    values_ = std::move(kept);
  } else if (fill_) {
    Values();
  }
  fill_ = nullptr;
}

void TGraphicsInfo::SetLogY2D(bool on) {
  if (LogY2D == on) return;
  LogY2D = on;
  Notify([this](TGraphicsView& v) { v.Log2DChanged(*this); });
}

void TGraphicsInfo::SetLogY3D(bool on) {
  if (LogY3D == on) return;
  LogY3D = on;
  Notify([this](TGraphicsView& v) { v.Log3DChanged(*this); });
}

double TGraphicsInfo::DisplayX2D(int index) const { return LogX2D ? Log10OrZero(X(index), 0.0) : X(index); }

double TGraphicsInfo::DisplayY2D(int index) const {
  // The 2D floor is LogYMin, but the 3D one is 0: with LogYMin at 0.1, a value of 0.01 is drawn at
  // 0 in 2D and at -2 in 3D.
  return LogY2D ? Log10OrZero(Y(index), LogYMin) : Y(index);
}

void TGraphicsInfo::Position3D(int index, double& x, double& y, double& z) const {
  x = LogX3D ? Log10OrZero(X(index), 0.0) : X(index);
  y = Depth;
  z = LogY3D ? Log10OrZero(Y(index), 0.0) : Y(index);
}

void TGraphicsInfo::SetEnabled(bool enabled) {
  Enabled = enabled;
  // Enabling shows nothing by itself: the pane decides through Show2D / Show3D.
  if (enabled || (!visible2D_ && !visible3D_)) return;
  // Both flags drop before the views hear of it, so hiding in 2D and 3D takes one notification.
  visible2D_ = false;
  visible3D_ = false;
  Notify([this](TGraphicsView& v) { v.VisibilityChanged(*this); });
}

void TGraphicsInfo::Show2D(bool show) {
  // A request made while disabled is not remembered; it has to be repeated after enabling.
  const bool visible = Enabled && show;
  if (visible2D_ == visible) return;
  visible2D_ = visible;
  Notify([this](TGraphicsView& v) { v.VisibilityChanged(*this); });
}

void TGraphicsInfo::Show3D(bool show) {
  const bool visible = Enabled && show;
  if (visible3D_ == visible) return;
  visible3D_ = visible;
  Notify([this](TGraphicsView& v) { v.VisibilityChanged(*this); });
}

void TGraphicsInfo::DblClick() {
  if (OnDblClick) OnDblClick(Owner);
}

// Takes ownership and returns a plain pointer that serves as the key for DetachView. A null view
// is not stored, and the new view gets no notification here.
TGraphicsView* TGraphicsInfo::AttachView(std::unique_ptr<TGraphicsView> view) {
  TGraphicsView* raw = view.get();
  if (raw != nullptr) views_.push_back(std::move(view));
  return raw;
}

std::unique_ptr<TGraphicsView> TGraphicsInfo::DetachView(TGraphicsView* view) {
  const auto it =
      std::find_if(views_.begin(), views_.end(), [view](const auto& p) { return p.get() == view; });
  // An unknown view changes nothing; otherwise ownership passes to the caller.
  if (it == views_.end()) return nullptr;
  std::unique_ptr<TGraphicsView> out = std::move(*it);
  views_.erase(it);
  return out;
}

}  // namespace nv
