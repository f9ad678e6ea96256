// Why an operation failed. A failure is a value that travels unchanged from
// where it is raised to the command front end, which alone turns it into a
// notice, an exit status and, when asked, one line of explanation.
//
// A failure is its reason (what went wrong, one value per cause) and what
// the reason is about (its subject: an option, a payload member, an
// environment variable or a path in its role), with what was observed:
// one field per kind of observation. No decision of the program depends on
// any of it; it is there for whoever asks why.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One value per cause. Each has one line of text in the front end's table
// (cli/explanation.cc), in this order; a new cause is one value here and
// one entry there.
enum class Reason : std::uint8_t {
  // The command line.
  unknownTool,             // given: the tool word
  unknownOption,           // given: the word
  optionWithEquals,        // given: the word, as --name=value
  givenTwice,              // an option
  withoutValue,            // an option
  valueIsAnOption,         // an option; given: the option word taken as its value
  required,                // an option
  notAUuid,                // an option, given
  notAbsolute,             // an option or a variable, given
  parentComponent,         // an option, given
  notAnExistingDirectory,  // an option, given; error: the system's, if any
  notAnExecutableFile,     // an option, given; error: the system's, if any
  ownPathNotExecutable,    // the program's own path; error: the system's, if any
  noArgumentZero,
  notTheRunningProgram,  // the program's own path
  // A bounded text: an option, a payload member, a variable or a path.
  empty,
  tooLong,           // limit
  controlCharacter,  // given, for an option
  // The hook payload.
  payloadTooLarge,     // limit
  payloadNotJson,      // offset, expected, found (absent at the end of the text)
  payloadNotAnObject,  // jsonType
  memberMissing,       // a member
  notAString,          // a member; jsonType
  // Where the files go.
  homeMissing,
  processRelative,  // a variable, given
  lookAlikeName,    // the events directory, whose last name is another directory's
  isTheRoot,
  maskTooStrict,  // mask
  effectiveUserDiffers,
  // The trust rules for a path and everything above it.
  ownedByAnotherUser,  // owner
  writableByOthers,    // fileMode: whoever may write it may rename what it holds
  writableThroughAcl,
  mountedByAnotherUser,  // mounter
  notADirectory,
  tooManyLinks,       // limit
  notOursToCreateIn,  // owner, fileMode: of the directory that would hold it; related: missing beside it
  climbsOutOfMissing,
  walkedParentChanged,
  notSearchable,  // owner, fileMode: another user's directory on the way the user may not enter
  // fileMode: the user's own directory on the way, which the user may not
  // enter; related: what the run needs in it and may have to make there
  // (the fix then adds the owner's write bit).
  ownNotSearchable,
  parentNotWritable,     // fileMode: of the user's directory that holds it, which does not let the user create in it
  fileWritableByOthers,  // fileMode: a program whoever may write it can change
  ignoresOwnership,      // a volume that shows every entry as the caller's (macOS)
  // The directories and files the program works in.
  notYours,              // owner
  othersMayHaveWritten,  // fileMode: whoever could write in it may have left anything there
  notAPlainName,
  isASymbolicLink,
  shared,
  notARegularFile,
  directoryInTheWay,  // a directory where the program writes a file
  notAnOutput,        // fileMode: what standard output is open on
  hasAnotherName,     // a hard link: the lock file
  openToOthers,       // fileMode: any bit for group or others; the lock file
  sameDirectoryAs,    // related: the path of the other name
  // What the system showed but no call failed with.
  programMissing,         // the program: a directory on its way is missing
  mountNotListed,         // a held directory whose mount the mount table does not list
  emptyLinkTarget,        // a symbolic link whose target is empty
  linkTargetTooLong,      // a symbolic link whose target does not fit a path
  runningProgramUnknown,  // the system does not say where the running program is (macOS)
  // A system call that failed; error: its errno.
  cannotRead,
  cannotOpen,
  cannotCreate,
  cannotExamine,
  cannotChangeMode,
  cannotLock,
  cannotWrite,
  cannotFlush,
  cannotRename,
  // The JSON library; libraryId: its error.
  cannotEncode,
  cannotDecode,
};
inline constexpr std::size_t kReasonCount = static_cast<std::size_t>(Reason::cannotDecode) + 1;

// What a path in a failure is to the run.
enum class PathRole : std::uint8_t {
  none,
  ancestor,
  symbolicLink,
  eventsDirectory,
  stateDirectory,
  launchersDirectory,
  privateDirectory,
  lockFile,
  stateFile,
  eventRecord,
  file,  // a file the program writes in a directory of its own
  temporaryFile,
  launcher,
  standardInput,
  program,         // the file a command path leads to
  runningProgram,  // the executable the kernel started
  ownPath,         // the path the hooks run the program by
  standardOutput,
};

// What kind of thing a failure is about.
enum class SubjectKind : std::uint8_t { none, option, member, variable, path };

// Which setting named the events directory, so that a refusal on its way
// says which one leads there: TOLVANE_EVENT_DIR or the default under HOME.
// Or that the place lies on the way to the program's own path (the
// failure's sourcePath), which the session's hooks run.
enum class LocationSource : std::uint8_t { none, eventDirectoryVariable, home, ownPath };

class Failure {
 public:
  // About nothing in particular (the payload as a whole, the process).
  static Failure of(Reason why);
  // About a command-line option ("--task"), with the value given for it.
  static Failure option(Reason why, std::string option, std::string given = {});
  // About a member of the hook payload ("session_id").
  static Failure member(Reason why, std::string member);
  // About an environment variable, with its value.
  static Failure variable(Reason why, std::string variable, std::string given = {});
  // About a path in its role; `path` may be empty where the role says it
  // all (standard input). `error`: the errno of the call that failed.
  static Failure at(Reason why, PathRole role, std::string path, int error = 0);
  // The payload reader: the text is not JSON at byte `offset`, where
  // `expected` (a static text) was expected; `found` is the character
  // there (at most four bytes, one UTF-8 sequence; longer is cut there),
  // absent at the end.
  static Failure notJson(std::size_t offset, std::string_view expected, std::optional<std::string> found);
  // The JSON library's own error, by its id (parse_error.101 and so on).
  static Failure jsonReader(int libraryId);
  static Failure jsonWriter(int libraryId);

  // What was observed, for the explanation.
  Failure withGiven(std::string given) &&;
  Failure withError(int error) &&;
  Failure withFileMode(mode_t mode) &&;
  Failure withMask(mode_t mask) &&;
  Failure withOwner(uid_t owner) &&;
  Failure withMounter(uid_t mounter) &&;
  Failure withLimit(std::size_t limit) &&;
  Failure withJsonType(std::string_view type) &&;  // a static text
  Failure withRelated(std::vector<std::string> paths) &&;
  // What leads to the place at fault; `path`: the path it lies on the way
  // to, for LocationSource::ownPath.
  Failure from(LocationSource source, std::string path = {}) &&;

  Reason reason() const { return reason_; }
  SubjectKind subjectKind() const { return subjectKind_; }
  // The option, payload member or environment variable at fault.
  const std::string &subject() const { return subject_; }
  PathRole role() const { return role_; }
  const std::string &path() const { return path_; }
  // The value given for the subject (an option's, a variable's), or the
  // word given where one was expected (the tool); never a path the run
  // found or made.
  const std::string &given() const { return given_; }
  // The errno a system call behind it returned; 0 when none did.
  int error() const { return error_; }
  // The JSON library's error id; 0 when the library was not involved.
  int libraryId() const { return libraryId_; }
  std::optional<std::size_t> offset() const { return offset_; }
  std::string_view expected() const { return expected_; }
  std::optional<std::string_view> found() const {
    if (!hasFound_) return std::nullopt;
    return std::string_view(found_.data(), foundLength_);
  }
  std::string_view jsonType() const { return jsonType_; }
  // The mode of the file or directory at fault.
  std::optional<mode_t> fileMode() const { return fileMode_; }
  // The file-creation mask in force.
  std::optional<mode_t> mask() const { return mask_; }
  std::optional<uid_t> owner() const { return owner_; }
  // Who mounted the file system the path lies on.
  std::optional<uid_t> mounter() const { return mounter_; }
  std::optional<std::size_t> limit() const { return limit_; }
  // Other paths the line names beside the one at fault (the directories
  // missing beside it, the other name of the same directory).
  const std::vector<std::string> &related() const { return related_; }
  LocationSource source() const { return source_; }
  const std::string &sourcePath() const { return sourcePath_; }

  friend bool operator==(const Failure &, const Failure &) = default;

 private:
  Failure(Reason why, SubjectKind kind) : reason_(why), subjectKind_(kind) {}

  Reason reason_;
  SubjectKind subjectKind_;
  std::string subject_;
  PathRole role_ = PathRole::none;
  std::string path_;
  std::string given_;
  int error_ = 0;
  int libraryId_ = 0;
  std::optional<std::size_t> offset_;
  std::string_view expected_;  // a static text
  // The found character kept in place: a failure is moved and destroyed
  // on every way a run ends, and a string here would cost every run.
  std::array<char, 4> found_{};
  std::uint8_t foundLength_ = 0;
  bool hasFound_ = false;
  std::string_view jsonType_;  // a static text
  std::optional<mode_t> fileMode_;
  std::optional<mode_t> mask_;
  std::optional<uid_t> owner_;
  std::optional<uid_t> mounter_;
  std::optional<std::size_t> limit_;
  std::vector<std::string> related_;
  LocationSource source_ = LocationSource::none;
  std::string sourcePath_;
};

}  // namespace tolvane
