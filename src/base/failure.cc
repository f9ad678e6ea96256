#include "base/failure.h"

#include <cstring>

namespace tolvane {

namespace {

const char* roleText(PathRole role) {
  switch (role) {
    case PathRole::none:
      return "";
    case PathRole::eventDirectoryVariable:
      return "TOLVANE_EVENT_DIR";
    case PathRole::home:
      return "HOME";
    case PathRole::ancestor:
      return "ancestor";
    case PathRole::symbolicLink:
      return "symbolic link";
    case PathRole::eventsDirectory:
      return "events directory";
    case PathRole::stateDirectory:
      return "state directory";
    case PathRole::launchersDirectory:
      return "launchers directory";
    case PathRole::privateDirectory:
      return "private directory";
    case PathRole::lockFile:
      return "lock file";
    case PathRole::temporaryFile:
      return "temporary file";
    case PathRole::launcher:
      return "launcher";
  }
  return "";
}

// What was wrong, as a predicate of the role and path before it.
const char* reasonText(Reason reason) {
  switch (reason) {
    case Reason::unspecified:
      return "";
    case Reason::ownedByAnotherUser:
      return "is owned by another user";
    case Reason::writableByOthers:
      return "is writable by others and not sticky";
    case Reason::notADirectory:
      return "is not a directory";
    case Reason::tooManyLinks:
      return "leads through more than 40 symbolic links";
    case Reason::notOursToCreateIn:
      return "is missing, and the directory that would hold it is not the user's to create in";
    case Reason::walkedParentChanged:
      return "is no longer the parent of the directory below it";
    case Reason::effectiveUserDiffers:
      return "the effective user ID differs from the real user ID";
    case Reason::mountedByAnotherUser:
      return "is on a file system mounted by another user";
    case Reason::isTheRoot:
      return "is the root directory";
    case Reason::isASymbolicLink:
      return "is a symbolic link";
    case Reason::shared:
      return "is a shared (sticky) directory";
    case Reason::notARegularFile:
      return "is not a regular file";
    case Reason::notAbsolute:
      return "is not an absolute path";
    case Reason::noHome:
      return "is not an absolute path, so there is no default events directory";
    case Reason::tooLong:
      return "is longer than the system's path limit";
    case Reason::controlCharacter:
      return "holds a control character";
    case Reason::maskTooStrict:
      return "the file-creation mask would leave the files unusable to their owner";
    case Reason::cannotOpen:
      return "cannot be opened";
    case Reason::cannotCreate:
      return "cannot be created";
    case Reason::cannotExamine:
      return "cannot be examined";
    case Reason::cannotReadLink:
      return "cannot be read";
    case Reason::cannotChangeMode:
      return "cannot be made private";
    case Reason::cannotLock:
      return "cannot be locked";
    case Reason::cannotWrite:
      return "cannot be written";
    case Reason::cannotFlush:
      return "cannot be flushed";
    case Reason::cannotRename:
      return "cannot be renamed into place";
  }
  return "";
}

const char* kindText(const Failure& failure) {
  switch (failure.origin) {
    case Failure::Origin::system:
      return "a system call failed";
    case Failure::Origin::jsonReader:
      return "the JSON reader refused the text";
    case Failure::Origin::jsonWriter:
      return "the JSON writer could not encode a value";
    case Failure::Origin::bridge:
      break;
  }
  switch (failure.kind) {
    case BridgeError::invalidArguments:
      return "the arguments were refused";
    case BridgeError::unsafePath:
      return "a path was refused";
    case BridgeError::invalidPayload:
      return "the hook payload was refused";
    case BridgeError::writeFailed:
      return "a file could not be written";
  }
  return "";
}

}  // namespace

std::string describeFailure(const Failure& failure) {
  std::string line;
  const auto add = [&line](std::string_view part) {
    if (part.empty()) return;
    if (!line.empty()) line += ' ';
    line += part;
  };
  add(roleText(failure.role));
  add(failure.path);
  add(reasonText(failure.reason));
  if (line.empty()) add(kindText(failure));
  const bool isErrno = failure.origin == Failure::Origin::system || failure.origin == Failure::Origin::bridge;
  if (isErrno && failure.code != 0) {
    line.append(": ").append(std::strerror(failure.code));  // NOLINT(concurrency-mt-unsafe): one thread
  } else if (!isErrno && failure.code != 0) {
    line.append(" (error ").append(std::to_string(failure.code)).append(")");
  }
  return line;
}

}  // namespace tolvane
