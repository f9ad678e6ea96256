// Errors as values. A failure travels unchanged from where it is raised to
// the command front end, which alone turns it into a notice and a status.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace tolvane {

// The JSON readers' codes: the JSON library's own ids, parse_error.101 for
// text that is not JSON and type_error.302 for JSON of another shape than
// the record's; the payload reader reports its syntax errors as the first.
inline constexpr int kJsonSyntaxError = 101;
inline constexpr int kJsonShapeError = 302;

// The program's own error kinds, in the order the design lists them.
enum class BridgeError { invalidArguments, unsafePath, invalidPayload, writeFailed };

struct Failure {
  enum class Origin {
    bridge,      // one of the program's own checks
    system,      // a failed system call whose errno is passed on unchanged
    jsonReader,  // the JSON reader rejected the text
    jsonWriter,  // the JSON writer could not encode a value
  };

  Origin origin = Origin::bridge;
  BridgeError kind = BridgeError::invalidArguments;  // meaningful for Origin::bridge
  int code = 0;                                      // errno, or the JSON library's error id

  static Failure bridge(BridgeError k) { return {Origin::bridge, k, 0}; }
  static Failure system(int err) { return {Origin::system, BridgeError::invalidArguments, err}; }
  static Failure jsonReader(int id) { return {Origin::jsonReader, BridgeError::invalidArguments, id}; }
  static Failure jsonWriter(int id) { return {Origin::jsonWriter, BridgeError::invalidArguments, id}; }

  bool is(BridgeError k) const { return origin == Origin::bridge && kind == k; }
  friend bool operator==(const Failure&, const Failure&) = default;
};

// Success, or the failure that ended the operation.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure f) : failure_(f) {}  // NOLINT(google-explicit-constructor): lets `return failure;` read naturally
  static Status success() { return {}; }

  bool ok() const { return !failure_.has_value(); }
  const Failure& failure() const {
    assert(failure_.has_value());
    return *failure_;
  }

 private:
  std::optional<Failure> failure_;
};

// A value, or the failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Failure failure) : state_(failure) {}   // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const Failure& failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace tolvane
