// Errors as values. A failure travels unchanged from where it is raised to
// the command front end, which alone turns it into a notice and a status.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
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

// Why a step failed, one value per cause, so that a refusal can explain
// itself to whoever asks (the opt-in reason line). No decision depends on it.
enum class Reason : std::uint8_t {
  unspecified,
  // The trust rules for a path and everything above it.
  ownedByAnotherUser,
  writableByOthers,
  notADirectory,
  tooManyLinks,
  notOursToCreateIn,
  walkedParentChanged,
  effectiveUserDiffers,
  mountedByAnotherUser,
  // Private directories and files.
  isTheRoot,
  isASymbolicLink,
  shared,
  notARegularFile,
  // What the environment or the options gave.
  notAbsolute,
  noHome,
  tooLong,
  controlCharacter,
  maskTooStrict,
  // A system call that failed; the errno is the failure's code.
  cannotOpen,
  cannotCreate,
  cannotExamine,
  cannotReadLink,
  cannotChangeMode,
  cannotLock,
  cannotWrite,
  cannotFlush,
  cannotRename,
};

// What the path in a failure is to the run.
enum class PathRole : std::uint8_t {
  none,
  eventDirectoryVariable,
  home,
  ancestor,
  symbolicLink,
  eventsDirectory,
  stateDirectory,
  launchersDirectory,
  privateDirectory,
  lockFile,
  temporaryFile,
  launcher,
};

struct Failure {
  enum class Origin {
    bridge,      // one of the program's own checks
    system,      // a failed system call whose errno is passed on unchanged
    jsonReader,  // the JSON reader rejected the text
    jsonWriter,  // the JSON writer could not encode a value
  };

  Origin origin = Origin::bridge;
  BridgeError kind = BridgeError::invalidArguments;  // meaningful for Origin::bridge
  // errno, or the JSON library's error id; for a bridge failure the errno
  // of the call behind it, if any (explanation only).
  int code = 0;
  // The explanation: why, and of which path.
  Reason reason = Reason::unspecified;
  PathRole role = PathRole::none;
  std::string path;

  static Failure make(Origin o, BridgeError k, int c) {
    Failure failure;
    failure.origin = o;
    failure.kind = k;
    failure.code = c;
    return failure;
  }
  static Failure bridge(BridgeError k) { return make(Origin::bridge, k, 0); }
  static Failure system(int err) { return make(Origin::system, BridgeError::invalidArguments, err); }
  static Failure jsonReader(int id) { return make(Origin::jsonReader, BridgeError::invalidArguments, id); }
  static Failure jsonWriter(int id) { return make(Origin::jsonWriter, BridgeError::invalidArguments, id); }
  // unsafePath for `why`, about `path` in its `role`, with the errno behind it.
  static Failure unsafe(Reason why, PathRole role, std::string path, int err = 0) {
    return make(Origin::bridge, BridgeError::unsafePath, err).because(why).about(role, std::move(path));
  }

  Failure because(Reason why) && {
    reason = why;
    return std::move(*this);
  }
  Failure about(PathRole r, std::string p) && {
    role = r;
    path = std::move(p);
    return std::move(*this);
  }
  Failure withErrno(int err) && {
    code = err;
    return std::move(*this);
  }

  bool is(BridgeError k) const { return origin == Origin::bridge && kind == k; }
  friend bool operator==(const Failure&, const Failure&) = default;
};

// The explanation of a failure as one line of text without its line feed:
// the role and path, what was wrong, and the system's words for the errno,
// e.g. "ancestor /srv/shared is writable by others and not sticky".
std::string describeFailure(const Failure& failure);

// Success, or the failure that ended the operation.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure f)
      : failure_(std::move(f)) {}  // NOLINT(google-explicit-constructor): lets `return failure;` read naturally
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
  Result(T value) : state_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const Failure& failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace tolvane
