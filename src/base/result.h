// Success or failure as a value: Status for an operation that returns
// nothing, Result<T> for one that returns a T.
//
// One contract for both: ok() says which it is; failure() of a success and
// value() of a failure are programming errors, and throw std::logic_error
// (in every build, never undefined), which the front end ends the run with
// like any other failure.
#pragma once

#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "base/failure.h"

namespace tolvane {

namespace detail {
[[noreturn]] inline void misusedOutcome(const char* what) { throw std::logic_error(what); }
}  // namespace detail

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure)  // NOLINT(google-explicit-constructor): lets `return failure;` read naturally
      : failure_(std::move(failure)) {}
  static Status success() { return {}; }

  bool ok() const { return !failure_.has_value(); }
  const Failure& failure() const {
    if (!failure_) detail::misusedOutcome("the failure of a success was taken");
    return *failure_;
  }

 private:
  std::optional<Failure> failure_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() & { return *checkedValue(); }
  const T& value() const& { return *checkedValue(); }
  T&& value() && { return std::move(*checkedValue()); }
  const Failure& failure() const {
    const Failure* failure = std::get_if<Failure>(&state_);
    if (failure == nullptr) detail::misusedOutcome("the failure of a success was taken");
    return *failure;
  }

 private:
  T* checkedValue() {
    T* value = std::get_if<T>(&state_);
    if (value == nullptr) detail::misusedOutcome("the value of a failure was taken");
    return value;
  }
  const T* checkedValue() const {
    const T* value = std::get_if<T>(&state_);
    if (value == nullptr) detail::misusedOutcome("the value of a failure was taken");
    return value;
  }

  std::variant<T, Failure> state_;
};

}  // namespace tolvane
