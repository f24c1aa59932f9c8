#pragma once
#include <QString>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nv {

// A failure of a call on a database library, for the caller to show: the
// library shows nothing itself.
struct TDbFailure {
  // The engine's error code (EDBEngineError::ErrorCode), 0 for other failures.
  int code = 0;
  // The text of the failure as the error boxes show it.
  QString message;
  // The failure as it was raised, so a program shows it through its usual
  // error box (ShowEscapedException) word for word.
  std::exception_ptr cause;
  // The server connection was lost: the database layer has told the user
  // once already, and the caller shows nothing more.
  bool lost = false;
};

// The failure of the exception in flight or of `exception`: engine errors keep
// their code, a lost connection is marked, anything else keeps its text.
TDbFailure FailureOf(std::exception_ptr exception);

// A value or the failure that prevented it.
template <class T>
class TDbResult {
 public:
  TDbResult(T value) : value_(std::move(value)) {}
  TDbResult(TDbFailure failure) : failure_(std::move(failure)) {}

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  // The value; only on success.
  const T& Value() const& { return *value_; }
  T& Value() & { return *value_; }
  T&& Value() && { return std::move(*value_); }
  const T& operator*() const { return *value_; }
  // The failure; only when not Ok.
  const TDbFailure& Failure() const { return failure_; }
  // The value; throws the failure's exception when there is none.
  const T& Take() const {
    if (!value_) std::rethrow_exception(failure_.cause);
    return *value_;
  }

 private:
  std::optional<T> value_;
  TDbFailure failure_;
};

// The result of a call that returns nothing.
using TDbStatus = TDbResult<std::monostate>;

// Runs body and returns its value, or the failure of whatever it throws.
template <class F>
auto Attempt(F&& body)
    -> TDbResult<std::conditional_t<std::is_void_v<decltype(body())>, std::monostate, decltype(body())>> {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return std::monostate{};
    } else {
      return body();
    }
  } catch (...) {
    return FailureOf(std::current_exception());
  }
}

}  // namespace nv
