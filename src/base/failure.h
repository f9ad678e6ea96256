// Why an operation failed. A failure is a value that travels unchanged from
// where it is raised to the command front end, which alone turns it into a
// notice, an exit status and, when asked, one line of explanation.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The program's own error kinds, in the order the design lists them.
enum class BridgeError { invalidArguments, unsafePath, invalidPayload, writeFailed };

// Why a step failed, one value per cause, so that a refusal can tell a
// person what to fix. No decision of the program depends on it.
enum class Reason : std::uint8_t {
  // The command line.
  unknownTool,              // given: the tool word
  unknownOption,            // given: the word
  optionWithEquals,         // given: the word, as --name=value
  optionGivenTwice,         // subject: the option
  optionWithoutValue,       // subject: the option
  optionMissing,            // subject: the option
  notAUuid,                 // subject, given
  notAbsolute,              // subject, given
  notAnAbsoluteExecutable,  // subject, given
  parentComponent,          // subject, given
  notAnExistingDirectory,   // subject, given; error: the system's, if any
  notAnExecutableFile,      // subject, given; error: the system's, if any
  valueTooLong,             // subject; limit
  valueEmpty,               // subject
  controlCharacter,         // subject, given
  noArgumentZero,
  // The hook payload.
  payloadTooLarge,         // limit
  payloadNotJson,          // offset, expected; given: the character found there (empty at the end)
  payloadNotAnObject,      // given: the JSON type of the value
  memberMissing,           // subject: the member
  memberNotAString,        // subject; given: its JSON type
  memberEmpty,             // subject
  memberTooLong,           // subject; limit
  memberControlCharacter,  // subject
  // Where the files go.
  variableEmpty,     // subject: the variable
  variableRelative,  // subject, given
  homeMissing,
  processRelative,  // subject: the variable; given: its value
  lookAlikeName,    // path: the events directory; given: the name it shares
  isTheRoot,
  pathTooLong,           // limit
  pathControlCharacter,  // path
  maskTooStrict,         // mode: the mask
  effectiveUserDiffers,
  // The trust rules for a path and everything above it.
  ownedByAnotherUser,  // owner
  writableByOthers,    // mode
  writableThroughAcl,
  mountedByAnotherUser,  // owner: who mounted it
  notADirectory,
  tooManyLinks,  // limit
  notOursToCreateIn,
  climbsOutOfMissing,
  walkedParentChanged,
  // Private directories and files.
  notYours,  // owner
  notAPlainName,
  isASymbolicLink,
  shared,
  notARegularFile,
  // A system call that failed; the errno is the failure's error.
  cannotRead,
  cannotOpen,
  cannotCreate,
  cannotExamine,
  cannotReadLink,
  cannotChangeMode,
  cannotLock,
  cannotWrite,
  cannotFlush,
  cannotRename,
  // The JSON library.
  cannotEncode,
  cannotDecode,
};

// What the path in a failure is to the run.
enum class PathRole : std::uint8_t {
  none,
  ancestor,
  symbolicLink,
  eventsDirectory,
  stateDirectory,
  launchersDirectory,
  privateDirectory,
  lockFile,
  temporaryFile,
  launcher,
  standardInput,
};

// Which setting named the events directory, so that a refusal on its way
// says which variable leads there.
enum class LocationSource : std::uint8_t { none, eventDirectoryVariable, home };

class Failure {
 public:
  enum class Origin {
    bridge,      // one of the program's own checks: kind() says which kind
    system,      // a failed system call, passed on unchanged: error() is its errno
    jsonReader,  // the text is not JSON, or not JSON of the record's shape
    jsonWriter,  // a value could not be encoded
  };

  // The program's own checks, one maker per kind.
  static Failure invalidArgument(Reason why, std::string subject = {}, std::string given = {});
  static Failure invalidPayload(Reason why, std::string subject = {}, std::string given = {});
  static Failure unsafePath(Reason why, PathRole role, std::string path, int error = 0);
  static Failure writeFailed(Reason why, PathRole role, std::string path, int error = 0);
  // A system call whose error is the failure itself (a directory that could
  // not be created, standard input that could not be read).
  static Failure systemCall(Reason why, PathRole role, std::string path, int error);
  // The payload reader: the text is not JSON at byte `offset`, where
  // `expected` was expected; `found` is the byte there, empty at the end.
  static Failure notJson(std::size_t offset, std::string_view expected, std::string found);
  // The JSON library's own error, by its id (parse_error.101 and so on).
  static Failure jsonReader(int libraryId);
  static Failure jsonWriter(int libraryId);

  // What was observed, for the explanation.
  Failure withSubject(std::string subject, std::string given = {}) &&;
  Failure withError(int error) &&;
  Failure withMode(mode_t mode) &&;
  Failure withOwner(uid_t owner) &&;
  Failure withLimit(std::size_t limit) &&;
  Failure from(LocationSource source) &&;

  Origin origin() const { return origin_; }
  // The kind, for the program's own checks only.
  std::optional<BridgeError> kind() const { return kind_; }
  bool is(BridgeError kind) const { return kind_ == kind; }

  Reason reason() const { return reason_; }
  PathRole role() const { return role_; }
  const std::string &path() const { return path_; }
  // The option, payload member or environment variable at fault.
  const std::string &subject() const { return subject_; }
  // The text that was given for it, or found where it failed.
  const std::string &given() const { return given_; }
  // The errno of the system call behind it; 0 when there was none.
  int error() const { return error_; }
  // The JSON library's error id; 0 when the library was not involved.
  int libraryId() const { return libraryId_; }
  std::optional<std::size_t> offset() const { return offset_; }
  std::string_view expected() const { return expected_; }
  std::optional<mode_t> mode() const { return mode_; }
  std::optional<uid_t> owner() const { return owner_; }
  std::optional<std::size_t> limit() const { return limit_; }
  LocationSource source() const { return source_; }

  friend bool operator==(const Failure &, const Failure &) = default;

 private:
  Failure(Origin origin, std::optional<BridgeError> kind, Reason why) : origin_(origin), kind_(kind), reason_(why) {}
  Failure at(PathRole role, std::string path, int error) &&;

  Origin origin_;
  std::optional<BridgeError> kind_;
  Reason reason_;
  PathRole role_ = PathRole::none;
  std::string path_;
  std::string subject_;
  std::string given_;
  int error_ = 0;
  int libraryId_ = 0;
  std::optional<std::size_t> offset_;
  std::string_view expected_;  // a static text
  std::optional<mode_t> mode_;
  std::optional<uid_t> owner_;
  std::optional<std::size_t> limit_;
  LocationSource source_ = LocationSource::none;
};

// The name of a user ID, if the system knows one; handed in by the front
// end, which alone may look anything up for an explanation.
using UserNameLookup = std::optional<std::string> (*)(uid_t uid);

// The explanation of a failure as one line without its line feed: what is
// at fault (the argument, the payload member, the variable, the path in its
// role), what is wrong with it, and where one exists the fix, e.g.
// "ancestor '/home/u' is writable by its group (mode 0775) and not sticky:
// chmod g-w '/home/u'". Every text that came from outside is quoted with
// its control characters escaped, so the line stays one line.
std::string describeFailure(const Failure &failure, UserNameLookup nameOf = nullptr);

// `text` in single quotes, each control or format character, each byte
// that is not UTF-8, and the quote and backslash themselves escaped
// (\x0a, \u{202e}, \', \\): one line that shows what the text holds.
std::string quotedForLine(std::string_view text);

}  // namespace tolvane
