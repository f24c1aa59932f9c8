#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nv {

class TBaseObject;
class TGraphicsInfo;

// A view of one curve binding: a 2D series or a 3D line that a program attaches.
// The binding keeps the data and tells its views what changed; a view reads the
// displayed coordinates back through the binding (DisplayX2D, DisplayY2D,
// Position3D), so the logarithmic rules live in one place.
class TGraphicsView {
 public:
  virtual ~TGraphicsView() = default;
  // X, Y and Depth were replaced (SetData): the point count may differ.
  virtual void DataChanged(TGraphicsInfo& info) = 0;
  // The displayed 2D Y values changed (SetLogY2D).
  virtual void Log2DChanged(TGraphicsInfo& info) = 0;
  // The 3D positions changed (SetLogY3D).
  virtual void Log3DChanged(TGraphicsInfo& info) = 0;
  // Visible2D() or Visible3D() changed.
  virtual void VisibilityChanged(TGraphicsInfo& info) = 0;
};

// Binds one curve (equally spaced samples) to the views that show it. The 2D
// view applies log10 to X and Y when LogX2D / LogY2D are set, the 3D view
// when LogX3D / LogY3D are set. A 3D vertex i stands at (x, Depth, z): the
// curve runs along the first axis, curves of different data sets stand side
// by side along the second, values rise along the third.
//
// The samples are Y(i) at X(i) = start + step × i, i < Count(). A binding holds
// no copy of a curve that can be read where it lives (SetSource) and makes a
// derived curve only when it is first asked for (SetComputed): a curve that
// no view shows costs no memory. SetData keeps a copy.
class TGraphicsInfo {
 public:
  TGraphicsInfo();
  // Deletes the views, then what the binding holds.
  ~TGraphicsInfo();
  TGraphicsInfo(const TGraphicsInfo&) = delete;
  TGraphicsInfo& operator=(const TGraphicsInfo&) = delete;

  // The object the curve belongs to; passed to OnDblClick as the sender.
  TBaseObject* Owner = nullptr;
  // Raised when the user double-clicks a 2D view of the curve.
  std::function<void(TBaseObject* sender)> OnDblClick;
  double Depth = 0.0;
  // The curve has data to show; false forces every view hidden.
  bool Enabled = false;
  // Tag set by the owner; nothing here depends on it.
  std::uint8_t Kind = 1;
  // With LogY2D, values not above it are drawn at 0 in the 2D view.
  double LogYMin = 0.0;
  bool LogX2D = false;
  bool LogY2D = false;
  bool LogX3D = false;
  bool LogY3D = false;

  int Count() const { return count_; }

  // Each replaces the samples and tells the views once; Depth = depth.
  // A copy: Y(i) = factor × values[i]. values may be null only when count is 0.
  void SetData(const double* values, int count, double start, double step, double factor, double depth);
  // Read where they live: Y(i) = factor × (*array)[offset + i] (0 while *array
  // is null; 0 at i = 0 with zeroFirst), through the owner's pointer to its
  // array at every request. The owner keeps the array as it was when the curve
  // was set, or calls KeepValues before it changes or frees it.
  void SetSource(double* const* array, int offset, int count, double start, double step, double factor,
                 double depth, bool zeroFirst = false);
  // Made when first asked for: fill(out) writes the count values of Y.
  void SetComputed(std::function<void(double* out)> fill, int count, double start, double step, double depth);
  // What the curve shows now is copied: it no longer reads its owner's arrays.
  void KeepValues();
  // The samples (without logarithms).
  double X(int index) const { return start_ + step_ * index; }
  double Y(int index) const;
  // The binding holds a copy or a made curve (not only a reference).
  bool HoldsValues() const { return !values_.empty(); }
  // Each stores a changed flag and tells the views; an unchanged flag does nothing.
  void SetLogY2D(bool on);
  void SetLogY3D(bool on);
  // The values the 2D view holds at index (0 <= index < Count()).
  double GetXValue(int index) const { return DisplayX2D(index); }
  double GetYValue(int index) const { return DisplayY2D(index); }
  double DisplayX2D(int index) const;
  double DisplayY2D(int index) const;
  // The 3D vertex of sample index.
  void Position3D(int index, double& x, double& y, double& z) const;

  // Stores the flag; false hides every view, true shows nothing by itself.
  void SetEnabled(bool enabled);
  void SetKind(std::uint8_t kind) { Kind = kind; }
  // The pane's switch: the 2D (3D) view becomes visible exactly when Enabled and
  // the switch are both true; views are told only of a change.
  void Show2D(bool show);
  void Show3D(bool show);
  // Whether the 2D / 3D view is to be shown; the 2D one is the series' Active.
  bool Visible2D() const { return visible2D_; }
  bool Visible3D() const { return visible3D_; }
  bool SeriesActive() const { return visible2D_; }
  // Called by a 2D view on a double click: raises OnDblClick with Owner when set.
  void DblClick();

  // Views are owned by the binding and deleted with it.
  TGraphicsView* AttachView(std::unique_ptr<TGraphicsView> view);
  // Takes a view out without deleting it; null when it is not attached.
  std::unique_ptr<TGraphicsView> DetachView(TGraphicsView* view);
  int ViewCount() const { return static_cast<int>(views_.size()); }
  TGraphicsView* View(int index) const { return views_[static_cast<std::size_t>(index)].get(); }

 private:
  template <typename F>
  void Notify(F f);

  // The values of a copy or of a computed curve once made.
  const std::vector<double>& Values() const;

  int count_ = 0;
  double start_ = 0.0;
  double step_ = 1.0;
  // A source curve.
  double* const* array_ = nullptr;
  int offset_ = 0;
  double factor_ = 1.0;
  bool zeroFirst_ = false;
  // A computed curve not made yet.
  std::function<void(double*)> fill_;
  mutable std::vector<double> values_;
  bool visible2D_ = false;
  bool visible3D_ = false;
  std::vector<std::unique_ptr<TGraphicsView>> views_;
};

}  // namespace nv
