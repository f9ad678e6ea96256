#include "base/failure.h"

#include <sys/stat.h>
#include <utf8proc.h>

#include <cstdio>
#include <cstring>

namespace tolvane {

Failure Failure::invalidArgument(Reason why, std::string subject, std::string given) {
  return Failure(Origin::bridge, BridgeError::invalidArguments, why).withSubject(std::move(subject), std::move(given));
}

Failure Failure::invalidPayload(Reason why, std::string subject, std::string given) {
  return Failure(Origin::bridge, BridgeError::invalidPayload, why).withSubject(std::move(subject), std::move(given));
}

Failure Failure::unsafePath(Reason why, PathRole role, std::string path, int error) {
  return Failure(Origin::bridge, BridgeError::unsafePath, why).at(role, std::move(path), error);
}

Failure Failure::writeFailed(Reason why, PathRole role, std::string path, int error) {
  return Failure(Origin::bridge, BridgeError::writeFailed, why).at(role, std::move(path), error);
}

Failure Failure::systemCall(Reason why, PathRole role, std::string path, int error) {
  return Failure(Origin::system, std::nullopt, why).at(role, std::move(path), error);
}

Failure Failure::at(PathRole role, std::string path, int error) && {
  role_ = role;
  path_ = std::move(path);
  error_ = error;
  return std::move(*this);
}

Failure Failure::notJson(std::size_t offset, std::string_view expected, std::string found) {
  Failure failure(Origin::jsonReader, std::nullopt, Reason::payloadNotJson);
  failure.offset_ = offset;
  failure.expected_ = expected;
  failure.given_ = std::move(found);
  return failure;
}

Failure Failure::jsonReader(int libraryId) {
  Failure failure(Origin::jsonReader, std::nullopt, Reason::cannotDecode);
  failure.libraryId_ = libraryId;
  return failure;
}

Failure Failure::jsonWriter(int libraryId) {
  Failure failure(Origin::jsonWriter, std::nullopt, Reason::cannotEncode);
  failure.libraryId_ = libraryId;
  return failure;
}

Failure Failure::withSubject(std::string subject, std::string given) && {
  subject_ = std::move(subject);
  given_ = std::move(given);
  return std::move(*this);
}
Failure Failure::withError(int error) && {
  error_ = error;
  return std::move(*this);
}
Failure Failure::withMode(mode_t mode) && {
  mode_ = mode;
  return std::move(*this);
}
Failure Failure::withOwner(uid_t owner) && {
  owner_ = owner;
  return std::move(*this);
}
Failure Failure::withLimit(std::size_t limit) && {
  limit_ = limit;
  return std::move(*this);
}
Failure Failure::from(LocationSource source) && {
  source_ = source;
  return std::move(*this);
}

namespace {

bool isHidden(utf8proc_int32_t codePoint) {
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

std::string hexEscape(unsigned value, bool braced) {
  char text[16];
  (void)std::snprintf(text, sizeof text, braced ? "\\u{%x}" : "\\x%02x", value);  // always fits
  return text;
}

std::string octal(mode_t mode) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));  // always fits
  return text;
}

const char* roleText(PathRole role) {
  switch (role) {
    case PathRole::none:
      return "";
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
      return "directory";
    case PathRole::lockFile:
      return "lock file";
    case PathRole::temporaryFile:
      return "temporary file";
    case PathRole::launcher:
      return "launcher";
    case PathRole::standardInput:
      return "standard input";
  }
  return "";
}

class Explanation {
 public:
  Explanation(const Failure& failure, UserNameLookup nameOf) : failure_(failure), nameOf_(nameOf) {}

  std::string line() {
    const Failure& f = failure_;
    switch (f.reason()) {
      case Reason::unknownTool:
        return "unknown tool " + quotedForLine(f.given()) + ": expected codex or claude-code";
      case Reason::unknownOption:
        return "unknown option " + quotedForLine(f.given()) +
               ": expected --task, --launch-id, --project or --tool-path";
      case Reason::optionWithEquals:
        return "options take their value as the next argument, not after '=': " + quotedForLine(f.given());
      case Reason::optionGivenTwice:
        return f.subject() + " given twice";
      case Reason::optionWithoutValue:
        return f.subject() + " has no value after it";
      case Reason::optionMissing:
        return f.subject() + " is required";
      case Reason::notAUuid:
        return valued("is not a UUID (8-4-4-4-12 hexadecimal digits)");
      case Reason::notAbsolute:
        return valued("is not an absolute path");
      case Reason::notAnAbsoluteExecutable:
        return valued("must be an absolute path to an executable file");
      case Reason::parentComponent:
        return valued("holds a '..' component: give the path without it");
      case Reason::notAnExistingDirectory:
        return withError(valued("is not a directory"));
      case Reason::notAnExecutableFile:
        if (f.subject().empty()) {
          return withError("the program's own path " + quotedForLine(f.given()) + " is not an executable file") +
                 ": start it by its path";
        }
        return withError(valued("is not an executable file"));
      case Reason::valueTooLong:
        return f.subject() + " is longer than " + limit() + " bytes";
      case Reason::valueEmpty:
        return f.subject() + " is empty";
      case Reason::controlCharacter:
        return valued("holds a control or format character");
      case Reason::noArgumentZero:
        return "the program was started without its own name (argument zero): start it by its path";

      case Reason::payloadTooLarge:
        return "the payload is larger than " + limit() + " bytes";
      case Reason::payloadNotJson:
        return "the payload is not JSON: " +
               (f.given().empty() ? std::string("unexpected end of the text")
                                  : "unexpected " + quotedForLine(f.given())) +
               " at byte " + offset() + ", expected " + std::string(f.expected());
      case Reason::payloadNotAnObject:
        return "the payload is a JSON " + f.given() + ", not an object";
      case Reason::memberMissing:
        return "the payload has no " + member() + " string";
      case Reason::memberNotAString:
        return "the payload's " + member() + " is a JSON " + f.given() + ", not a string";
      case Reason::memberEmpty:
        return "the payload's " + member() + " is an empty string";
      case Reason::memberTooLong:
        return "the payload's " + member() + " is longer than " + limit() + " bytes";
      case Reason::memberControlCharacter:
        return "the payload's " + member() + " holds a control or format character";

      case Reason::variableEmpty:
        return f.subject() + " is set but empty: unset it, or set it to an absolute path";
      case Reason::variableRelative:
        return f.subject() + " is relative: " + quotedForLine(f.given()) + "; it must be an absolute path";
      case Reason::homeMissing:
        return "HOME is not set, and neither is TOLVANE_EVENT_DIR: there is no events directory";
      case Reason::processRelative:
        return f.subject() + " names a process-relative path, " + quotedForLine(f.given()) +
               ", which means another directory to every process that opens it: give a real directory";
      case Reason::lookAlikeName:
        return located(thing() + " has the name " + quotedForLine(f.given()) +
                       ", which the program gives to another directory beside it: choose another name");
      case Reason::isTheRoot:
        return located(thing() + " is the root directory");
      case Reason::pathTooLong:
        return located(thing() + " is longer than the system's path limit (" + limit() + " bytes)");
      case Reason::pathControlCharacter:
        return located(thing() + " holds a control character");
      case Reason::maskTooStrict:
        return "the file-creation mask " + (f.mode() ? octal(*f.mode()) : std::string("in force")) +
               " would leave the files unusable to their owner: set one that keeps the owner's bits, such as "
               "umask 022";
      case Reason::effectiveUserDiffers:
        return "the effective user ID differs from the real user ID: the program does not run set-user-ID";

      case Reason::ownedByAnotherUser:
        return located(thing() + " is owned by " + user() + ", not by you or root");
      case Reason::writableByOthers:
        return located(writable());
      case Reason::writableThroughAcl:
        return located(thing() + " lets others add or remove entries through an access control entry: chmod -N " +
                       quotedForLine(f.path()) + " removes the entries (ls -led shows them)");
      case Reason::mountedByAnotherUser:
        return located(thing() + " is on a file system mounted by " + user() + ", not by you or root");
      case Reason::notADirectory:
        return located(thing() + " is not a directory");
      case Reason::tooManyLinks:
        return located(thing() + " leads through more than " + limit() + " symbolic links");
      case Reason::notOursToCreateIn:
        return located(thing() +
                       " is missing, and the directory that would hold it is not yours to create in: create it "
                       "yourself, or choose a place of your own");
      case Reason::climbsOutOfMissing:
        return located(thing() +
                       " is missing, and the path then climbs out of it with '..': create it first, or give a path "
                       "without '..'");
      case Reason::walkedParentChanged:
        return located(thing() + " is no longer the parent of the directory below it");

      case Reason::notYours:
        return located(thing() + " is owned by " + user() + ", not by you");
      case Reason::notAPlainName:
        return thing() + " is not one plain name";
      case Reason::isASymbolicLink:
        return located(thing() + " is a symbolic link: the program writes only into a real directory");
      case Reason::shared:
        return located(thing() + " is a shared (sticky) directory: choose a directory of your own");
      case Reason::notARegularFile:
        return thing() + " is not a regular file";

      case Reason::cannotRead:
        return withError(subjectOrThing() + " cannot be read");
      case Reason::cannotOpen:
        return located(withError(thing() + " cannot be opened"));
      case Reason::cannotCreate:
        return located(withError(thing() + " cannot be created"));
      case Reason::cannotExamine:
        return located(withError(thing() + " cannot be examined"));
      case Reason::cannotReadLink:
        return located(withError(thing() + " cannot be read"));
      case Reason::cannotChangeMode:
        return located(withError(thing() + " cannot be made private"));
      case Reason::cannotLock:
        return withError(thing() + " cannot be locked");
      case Reason::cannotWrite:
        return withError(thing() + " cannot be written");
      case Reason::cannotFlush:
        return withError(thing() + " cannot be flushed");
      case Reason::cannotRename:
        return withError(thing() + " cannot be renamed into place");

      case Reason::cannotEncode:
        return "a value cannot be encoded as JSON (the JSON library's error " + std::to_string(f.libraryId()) + ")";
      case Reason::cannotDecode:
        return "the text is not a record (the JSON library's error " + std::to_string(f.libraryId()) + ")";
    }
    return "the run failed";
  }

 private:
  // The role and the quoted path, e.g. "ancestor '/srv/shared'".
  std::string thing() const {
    std::string text = roleText(failure_.role());
    if (!failure_.path().empty()) {
      if (!text.empty()) text += ' ';
      text += quotedForLine(failure_.path());
    }
    return text;
  }
  std::string subjectOrThing() const { return failure_.subject().empty() ? thing() : failure_.subject(); }
  // "--task: 'xyz'", the option and the value given for it.
  std::string valued(const char* predicate) const {
    return subjectOrThing() + ": " + quotedForLine(failure_.given()) + " " + predicate;
  }
  std::string member() const { return "\"" + failure_.subject() + "\""; }
  std::string limit() const { return std::to_string(failure_.limit().value_or(0)); }
  std::string offset() const { return std::to_string(failure_.offset().value_or(0)); }
  std::string withError(std::string text) const {
    if (failure_.error() != 0)
      text.append(": ").append(std::strerror(failure_.error()));  // NOLINT(concurrency-mt-unsafe): one thread
    return text;
  }
  std::string user() const {
    if (!failure_.owner()) return "another user";
    std::string text = "uid " + std::to_string(*failure_.owner());
    if (nameOf_ != nullptr) {
      if (const std::optional<std::string> name = nameOf_(*failure_.owner())) {
        // Quoted only when it holds something that would not show.
        const std::string quoted = quotedForLine(*name);
        text += " (" + (quoted.size() == name->size() + 2 ? *name : quoted) + ")";
      }
    }
    return text;
  }
  std::string writable() const {
    const mode_t mode = failure_.mode().value_or(S_IWGRP | S_IWOTH);
    const bool group = (mode & S_IWGRP) != 0;
    const bool others = (mode & S_IWOTH) != 0;
    std::string text = thing() + " is writable by " +
                       (group && others ? "its group and others"
                        : group         ? "its group"
                                        : "others");
    if (failure_.mode()) text += " (mode " + octal(mode) + ")";
    // A directory the run works in may hold what others left there.
    text += failure_.role() == PathRole::ancestor
                ? " and not sticky:"
                : " and not sticky, so others may have left files in it: remove what is not yours, then";
    text += " chmod ";
    text += group && others ? "go-w " : group ? "g-w " : "o-w ";
    return text + quotedForLine(failure_.path());
  }
  // Says which setting leads to a place on the way to the events directory.
  std::string located(std::string text) const {
    switch (failure_.source()) {
      case LocationSource::none:
        return text;
      case LocationSource::eventDirectoryVariable:
        return text + " (the events directory comes from TOLVANE_EVENT_DIR)";
      case LocationSource::home:
        return text + " (the events directory is the default one under HOME)";
    }
    return text;
  }

  const Failure& failure_;
  UserNameLookup nameOf_;
};

}  // namespace

std::string quotedForLine(std::string_view text) {
  std::string quoted = "'";
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(bytes, remaining, &codePoint);
    if (used <= 0 || codePoint < 0) {
      quoted += hexEscape(*bytes, false);
      ++bytes;
      --remaining;
      continue;
    }
    if (codePoint == '\'' || codePoint == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(codePoint);
    } else if (isHidden(codePoint)) {
      quoted += hexEscape(static_cast<unsigned>(codePoint), codePoint >= 0x80);
    } else {
      quoted.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(used));
    }
    bytes += used;
    remaining -= used;
  }
  quoted += '\'';
  return quoted;
}

std::string describeFailure(const Failure& failure, UserNameLookup nameOf) {
  return Explanation(failure, nameOf).line();
}

}  // namespace tolvane
