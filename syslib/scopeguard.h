#pragma once
#include <exception>
#include <utility>

namespace nv {

// Runs a clean-up when the scope ends, by return or by exception:
//   const auto restore = OnScopeExit([&] { p->SetValue(value); });
// The clean-up must not throw while an exception leaves the scope; one that may
// throw is run inside a try and its own failure dropped then, so the first error
// reaches the caller.
template <class F>
class TScopeGuard {
 public:
  // onFailureOnly: run only when the scope is left by an exception.
  TScopeGuard(F cleanUp, bool onFailureOnly)
      : cleanUp_(std::move(cleanUp)),
        onFailureOnly_(onFailureOnly),
        exceptions_(std::uncaught_exceptions()) {}
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  ~TScopeGuard() noexcept(false) {
    const bool failing = std::uncaught_exceptions() > exceptions_;
    if (onFailureOnly_ && !failing) return;
    if (!failing) {
      cleanUp_();  // a clean-up's error on a normal exit reaches the caller
      return;
    }
    try {
      cleanUp_();
    } catch (...) {
      // The exception leaving the scope is the one to report.
    }
  }

 private:
  F cleanUp_;
  bool onFailureOnly_;
  int exceptions_;
};

template <class F>
[[nodiscard]] TScopeGuard<F> OnScopeExit(F cleanUp) {
  return TScopeGuard<F>(std::move(cleanUp), false);
}

// Runs the clean-up only when the scope is left by an exception: the undo of a
// step that stays done when the scope succeeds.
template <class F>
[[nodiscard]] TScopeGuard<F> OnScopeFailure(F cleanUp) {
  return TScopeGuard<F>(std::move(cleanUp), true);
}

}  // namespace nv
