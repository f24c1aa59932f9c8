/*
 * Keeps a list of child objects and passes device events, drawing and size queries on to them in
 * list order. AddObject3D and RemoveObject3D maintain both the list and the child's FOwner3D, and
 * connect or disconnect the child on the way. FConnected and FDeviceLost are changed before the
 * children are called, so a child sees its parent's new state.
 */
#include "charts3d/container3d.h"

#include <algorithm>

#include "charts3d/window3d.h"

namespace nv {

TDX8_Container3D::TDX8_Container3D() = default;

TDX8_Container3D::~TDX8_Container3D() {
  // Has to run first: RemoveAllObjects3D empties the list without deleting, so the owned children
  // would leak.
  DeleteAllObjects3D();
  // Children owned elsewhere must not keep a pointer to this container.
  RemoveAllObjects3D();
}

void TDX8_Container3D::ConnectToDX3D() {
  // Without a device nothing is marked connected, so a later call can still do the work.
  if (FConnected || GetDevice3D() == nullptr) {
    return;
  }
  FConnected = true;
  for (std::size_t i = 0; i < FObjects3D.size(); ++i) {
    FObjects3D[i]->ConnectToDX3D();
  }
}

void TDX8_Container3D::DisconnectFromDX3D() {
  if (!FConnected) {
    return;
  }
  FConnected = false;
  for (std::size_t i = 0; i < FObjects3D.size(); ++i) {
    FObjects3D[i]->DisconnectFromDX3D();
  }
}

void TDX8_Container3D::OnLostDevice3D() {
  if (GetDevice3D() == nullptr) {
    return;
  }
  FDeviceLost = true;
  for (std::size_t i = 0; i < FObjects3D.size(); ++i) {
    FObjects3D[i]->OnLostDevice3D();
  }
}

void TDX8_Container3D::OnResetDevice3D() {
  if (GetDevice3D() == nullptr) {
    return;
  }
  FDeviceLost = false;
  for (std::size_t i = 0; i < FObjects3D.size(); ++i) {
    FObjects3D[i]->OnResetDevice3D();
  }
}

void TDX8_Container3D::AfterRender(TRenderState s) {
  // Any other state skips the drawing of all children.
  if (s != rsOk) {
    return;
  }
  for (std::size_t i = 0; i < FObjects3D.size(); ++i) {
    FObjects3D[i]->FullRender();
  }
}

void TDX8_Container3D::Normalize(TDX8_XYZ* scale, TDX8_XYZ* offset) {
  if (!FVisible) {
    return;
  }
  for (std::size_t i = 0; i < FObjects3D.size(); ++i) {
    FObjects3D[i]->Normalize(scale, offset);
  }
}

void TDX8_Container3D::GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) {
  if (GetResizeType() > level) {
    return;
  }
  std::size_t i = 0;
  while (i < FObjects3D.size() && FObjects3D[i]->GetResizeType() > level) {
    ++i;
  }
  // When no child qualifies, min and max stay as the caller passed them.
  if (i == FObjects3D.size()) {
    return;
  }
  // The first qualifying child gets min and max directly, so the caller's old values are not
  // merged in. Children reporting x 2..5 and 1..3 give 1..5, even if the caller passed zeros.
  FObjects3D[i]->GetRefPoints(min, max, level);
  TDX8_XYZ tmin, tmax;
  for (++i; i < FObjects3D.size(); ++i) {
    if (FObjects3D[i]->GetResizeType() <= level) {
      FObjects3D[i]->GetRefPoints(&tmin, &tmax, level);
      *min = Min(*min, tmin);
      *max = Max(*max, tmax);
    }
  }
}

TDX8_XYZ TDX8_Container3D::Get25Size(TResizeType level) {
  if (level < GetResizeType() || FObjects3D.empty()) {
    return {};
  }
  TDX8_XYZ size = FObjects3D[0]->Get25Size(level);
  for (std::size_t i = 1; i < FObjects3D.size(); ++i) {
    // Unlike in GetRefPoints, the children's resize types are not tested here; level is just
    // passed on.
    size = Max(size, FObjects3D[i]->Get25Size(level));
  }
  return size;
}

TResizeType TDX8_Container3D::GetResizeType() { return TDX8_Object3D::GetResizeType(); }

void TDX8_Container3D::DoResize() {}

void TDX8_Container3D::AddObject3D(TDX8_Object3D* o) {
  if (o == nullptr || IndexOfObject3D(o) >= 0) {
    return;
  }
  FObjects3D.push_back(o);
  // The owner is set before connecting, and RemoveObject3D clears it only after disconnecting, so
  // the child is attached during both calls.
  o->FOwner3D = this;
  o->ConnectToDX3D();
}

void TDX8_Container3D::RemoveObject3D(TDX8_Object3D* o) {
  const int i = IndexOfObject3D(o);
  if (i >= 0) {
    RemoveObject3D(i);
  }
}

TDX8_Object3D* TDX8_Container3D::RemoveObject3D(int i) {
  if (i < 0 || i >= GetObject3DCount()) {
    return nullptr;
  }
  TDX8_Object3D* o = FObjects3D[i];
  o->DisconnectFromDX3D();
  o->FOwner3D = nullptr;
  FObjects3D.erase(FObjects3D.begin() + i);
  return o;
}

int TDX8_Container3D::IndexOfObject3D(TDX8_Object3D* o) const {
  if (o == nullptr) {
    return -1;
  }
  const auto it = std::find(FObjects3D.begin(), FObjects3D.end(), o);
  return it == FObjects3D.end() ? -1 : static_cast<int>(it - FObjects3D.begin());
}

TDX8_Object3D* TDX8_Container3D::GetObject3D(int i) const {
  // A bad index throws std::out_of_range; a negative one becomes a huge unsigned value and throws
  // as well.
  return FObjects3D.at(static_cast<std::size_t>(i));
}

void TDX8_Container3D::RemoveAllObjects3D() {
  // Going from the back, each erase leaves the remaining indexes valid.
  for (int i = GetObject3DCount() - 1; i >= 0; --i) {
    RemoveObject3D(i);
  }
}

void TDX8_Container3D::DeleteAllObjects3D() {
  // Entries are not erased here, yet a delete may shrink the list. If deleting child 4 leaves two
  // entries, 3 and 2 are skipped and the loop resumes at 1.
  for (int i = GetObject3DCount() - 1; i >= 0; --i) {
    if (i >= GetObject3DCount()) {
      continue;  // a deleted child took others with it
    }
    TDX8_Object3D* o = FObjects3D[i];
    if (o->FOwned) {
      delete o;
    }
  }
}

void TDX8_Container3D::LockPaint() {
  // Does nothing without a window, so both calls of a pair need the same window attached.
  if (TDX8_CustomWindow3D* w = GetWindow3D()) {
    w->LockPaint();
  }
}

void TDX8_Container3D::UnLockPaint() {
  if (TDX8_CustomWindow3D* w = GetWindow3D()) {
    w->UnLockPaint();
  }
}

}  // namespace nv
