#include "framework/graphicsinfo.h"

#include <stdexcept>

namespace nv {

TGraphicsInfo::TGraphicsInfo() = default;
TGraphicsInfo::~TGraphicsInfo() {
  views_.clear();
  delete[] X;
  delete[] Y;
}
void TGraphicsInfo::SetData(const double*, int, double, double, double, double) {
  throw std::logic_error("not yet built");
}
void TGraphicsInfo::SetLogY2D(bool) { throw std::logic_error("not yet built"); }
void TGraphicsInfo::SetLogY3D(bool) { throw std::logic_error("not yet built"); }
double TGraphicsInfo::DisplayX2D(int) const { throw std::logic_error("not yet built"); }
double TGraphicsInfo::DisplayY2D(int) const { throw std::logic_error("not yet built"); }
void TGraphicsInfo::Position3D(int, double&, double&, double&) const {
  throw std::logic_error("not yet built");
}
void TGraphicsInfo::SetEnabled(bool) { throw std::logic_error("not yet built"); }
void TGraphicsInfo::Show2D(bool) { throw std::logic_error("not yet built"); }
void TGraphicsInfo::Show3D(bool) { throw std::logic_error("not yet built"); }
void TGraphicsInfo::DblClick() { throw std::logic_error("not yet built"); }
TGraphicsView* TGraphicsInfo::AttachView(std::unique_ptr<TGraphicsView>) {
  throw std::logic_error("not yet built");
}
std::unique_ptr<TGraphicsView> TGraphicsInfo::DetachView(TGraphicsView*) {
  throw std::logic_error("not yet built");
}

}  // namespace nv
