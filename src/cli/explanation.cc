/*
 * Turns a Failure into the single line of text that tells a person why a run failed. The failure's
 * reason picks a template from a constant table, the words in braces are replaced with facts taken
 * from the failure, and a closing remark may say which setting led to the place at fault. Two
 * quoting functions keep foreign text from disturbing the line: one writes for the eye, the other
 * writes a word that can be pasted into a shell. The table is indexed by the number of the reason,
 * so its order is part of the contract and is checked while compiling. Nothing here changes the
 * failure or touches the file system.
 */
#include "cli/explanation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unicode.h"
#include "records/code_points.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

// The line of each reason, in the order of the enum. A word in braces is
// filled in from the failure (fill() below says with what); a failure on
// the way to the events directory then gets the setting that named it.
struct ReasonText {
  // Not needed for the lookup, which goes by position; it is there so that inReasonOrder() can
  // compare each entry with its place.
  Reason reason;
  std::string_view text;
};

// A word in braces must match a comparison in fill() to the letter, punctuation included. Words
// such as "{: given}" and "{ (mode)}" carry their own lead-in, so that an absent value leaves no
// stray colon or empty brackets behind. Each '{' needs its '}': without one, line() would wrap
// round to the start of the text and never finish. A literal brace cannot be written in a text.
constexpr ReasonText kReasonTexts[] = {
    {Reason::unknownTool, "unknown tool {given}: expected codex or claude-code"},
    {Reason::unknownOption, "unknown option {given}: expected --task, --launch-id, --project or --tool-path"},
    {Reason::optionWithEquals, "options take their value as the next argument, not after '=': {given}"},
    {Reason::givenTwice, "{subject} given twice"},
    {Reason::withoutValue, "{subject} has no value after it"},
    {Reason::valueIsAnOption,
     "{subject} has no value: the option {given} after it was taken for its value: give {subject} its "
     "value{leaveOut}"},
    {Reason::required, "{subject} is required"},
    {Reason::notAUuid, "{subject}: {given} is not a UUID (8-4-4-4-12 hexadecimal digits)"},
    {Reason::notAbsolute, "{subject}: {given} {notAbsolute}{fix}"},
    {Reason::parentComponent, "{subject}: {given} holds a '..' component: give the path without it"},
    {Reason::notAnExistingDirectory, "{subject}: {given} is not a directory{error}"},
    {Reason::notAnExecutableFile, "{subject}: {given} is not an executable file{error}"},
    {Reason::ownPathNotExecutable, "{subject} is not an executable file{error}: start it by its path"},
    {Reason::noArgumentZero, "the program was started without its own name (argument zero): start it by its path"},
    {Reason::notTheRunningProgram,
     "{subject} leads to another file than the running program: start the program by its path, or by a link to it"},
    {Reason::empty, "{subject} is empty{fix}"},
    {Reason::tooLong, "{subject} is longer than {limit} bytes"},
    {Reason::controlCharacter, "{subject}{: given} holds a control or format character"},
    {Reason::payloadTooLarge, "the payload is larger than {limit} bytes"},
    {Reason::payloadNotJson, "the payload is not JSON: unexpected {found} at byte {offset}, expected {expected}"},
    {Reason::payloadNotAnObject, "the payload is a JSON {jsonType}, not an object"},
    {Reason::memberMissing, "the payload has no {name} string"},
    {Reason::notAString, "{subject} is a JSON {jsonType}, not a string"},
    {Reason::homeMissing,
     "HOME is not set, and neither is TOLVANE_EVENT_DIR: there is no events directory: set HOME to your home "
     "directory, or TOLVANE_EVENT_DIR to the events directory"},
    {Reason::processRelative,
     "{subject} names a process-relative path, {given}, which means another directory to every process that opens "
     "it: give a real directory"},
    {Reason::lookAlikeName,
     "{subject} has the name {lastName}, which the program gives to another directory beside it: choose another "
     "name"},
    {Reason::isTheRoot, "{subject} is the root directory"},
    {Reason::maskTooStrict,
     "the file-creation mask {mask} would leave the files unusable to their owner: set one that keeps the owner's "
     "bits, such as umask 022"},
    {Reason::effectiveUserDiffers,
     "the effective user ID differs from the real user ID: the program does not run set-user-ID"},
    {Reason::ownedByAnotherUser, "{subject} is owned by {owner}, not by you or root{ownerFix}"},
    {Reason::writableByOthers, "{subject} is writable by {writers}{ (mode)} and not sticky: chmod {chmod} {path}"},
    {Reason::writableThroughAcl,
     "{subject} lets others add or remove entries through an access control entry: chmod -N {path} removes the "
     "entries (ls -led shows them)"},
    {Reason::mountedByAnotherUser, "{subject} is on a file system mounted by {mounter}, not by you or root"},
    {Reason::notADirectory, "{subject} is not a directory"},
    {Reason::tooManyLinks, "{subject} leads through more than {limit} symbolic links"},
    {Reason::notOursToCreateIn, "{subject} is missing{missingBeside}{createFix}"},
    {Reason::climbsOutOfMissing,
     "{subject} is missing, and the path then climbs out of it with '..': create it first, or give a path without "
     "'..'"},
    {Reason::walkedParentChanged, "{subject} is no longer the parent of the directory below it"},
    {Reason::notSearchable,
     "{subject} does not let you in (owned by {owner}{, mode}): only its owner can let you in; choose a place of "
     "your own"},
    {Reason::ownNotSearchable, "{subject} is yours but does not let you in{ (mode)}: chmod {searchBits} {path}"},
    {Reason::parentNotWritable,
     "{subject} cannot be created: {holder} would hold it, which is yours but does not let you create in it{ (mode)}: "
     "chmod {ownerBits} {holderWord}"},
    {Reason::fileWritableByOthers, "{subject} is writable by {writers}{ (mode)}: chmod {chmod} {path}"},
    {Reason::ignoresOwnership,
     "{subject} is on a volume that ignores ownership, where every file shows as yours and any user may rename it: "
     "turn ownership on (sudo diskutil enableOwnership {path}, or uncheck \"Ignore ownership on this volume\" in "
     "the Finder's Get Info), or choose a place on another volume"},
    {Reason::notYours, "{subject} is owned by {owner}, not by you{notYoursFix}"},
    {Reason::othersMayHaveWritten,
     "{subject} is writable by {writers}{ (mode)} and not sticky, so others may have left files in it: remove what "
     "is not yours, then chmod {chmod} {path}"},
    {Reason::notAPlainName, "{subject} is not one plain name"},
    {Reason::isASymbolicLink, "{subject} is a symbolic link: the program writes only into a real directory"},
    {Reason::shared,
     "{subject} is a shared (sticky) directory: choose a directory of your own, or, if nobody else keeps files in "
     "it, clear its sticky bit: chmod -t {path}"},
    {Reason::notARegularFile, "{subject} is not a regular file"},
    {Reason::directoryInTheWay,
     "{subject} is a directory, where the program writes its file{untilGone}: remove it: rmdir {path}"},
    {Reason::notAnOutput,
     "{subject} is {outputKind}, where prepare prints the launcher's path: run it with standard output on a pipe, a "
     "file or a terminal"},
    {Reason::hasAnotherName,
     "{subject} has another name (a hard link), which may be another user's way to it: remove this name (rm "
     "{path}); the next run makes a new one"},
    {Reason::openToOthers,
     "{subject} has permission bits for its group or others{ (mode)}, so another user may have opened it and may "
     "hold its lock: remove it (rm {path}); the next run makes a private one"},
    {Reason::sameDirectoryAs,
     "{subject} is the same directory as {other}, under another name (one is mounted at the other's name): each "
     "must be a directory of its own: whoever made that mount (root) undoes it with umount"},
    // What the system showed is told in the words of the system's error
    // that comes nearest it.
    {Reason::programMissing, "{subject} cannot be opened{ENOENT}"},
    {Reason::mountNotListed, "{subject} cannot be examined{ENODATA}"},
    {Reason::emptyLinkTarget, "{subject} cannot be read{ENOENT}"},
    {Reason::linkTargetTooLong, "{subject} cannot be read{ENAMETOOLONG}"},
    {Reason::runningProgramUnknown, "{subject} cannot be examined{ENOENT}"},
    {Reason::cannotRead, "{subject} cannot be read{error}"},
    {Reason::cannotOpen, "{subject} cannot be opened{error}"},
    {Reason::cannotCreate, "{subject} cannot be created{error}"},
    {Reason::cannotExamine, "{subject} cannot be examined{error}"},
    {Reason::cannotChangeMode, "{subject} cannot be made private{error}"},
    {Reason::cannotLock, "{subject} cannot be locked{error}"},
    {Reason::cannotWrite, "{subject} cannot be written{error}"},
    {Reason::cannotFlush, "{subject} cannot be flushed{error}"},
    {Reason::cannotRename, "{subject} cannot be renamed into place{error}"},
    {Reason::cannotEncode, "a value cannot be encoded as JSON (the JSON library's error {library})"},
    {Reason::cannotDecode, "the text is not a record (the JSON library's error {library})"},
};

// Compares the sizes before the loop, so that no index can run past a table that is too short. A
// new reason therefore needs its text at the same position as its enumerator.
constexpr bool inReasonOrder() {
  if (std::size(kReasonTexts) != kReasonCount) return false;
  for (std::size_t at = 0; at < kReasonCount; ++at) {
    // With two entries swapped, each of the two failures would be explained with the other's text,
    // and nothing at run time would notice.
    if (static_cast<std::size_t>(kReasonTexts[at].reason) != at) return false;
  }
  return true;
}
// line() indexes the table without a check of its own and relies on this one.
static_assert(inReasonOrder(), "one text per reason, in the order of the enum");

std::string hexEscape(unsigned value, bool braced) {
  // The longest outcome, a 32-bit value in braces, takes 12 characters and the terminating null.
  char text[16];
  (void)std::snprintf(text, sizeof text, braced ? "\\u{%x}" : "\\x%02x", value);  // always fits
  return text;
}

// The mask drops the file type and keeps the permission, set-ID and sticky bits: 040775, a
// directory's full mode, gives "0775", and 041777 gives "1777".
std::string octal(mode_t mode) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));  // always fits
  return text;
}

// The switch has no default, so a compiler can warn when a new role lacks its name. The return
// after it serves values outside the enum.
std::string_view roleText(PathRole role) {
  switch (role) {
    case PathRole::none:
      // subject() takes the empty name as a sign to show the path alone, without a space before
      // it.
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
    case PathRole::stateFile:
      return "state file";
    case PathRole::eventRecord:
      return "event record";
    case PathRole::file:
      return "file";
    case PathRole::temporaryFile:
      return "temporary file";
    case PathRole::launcher:
      return "launcher";
    case PathRole::standardInput:
      return "standard input";
    case PathRole::program:
      return "program";
    case PathRole::runningProgram:
      return "running program";
    case PathRole::ownPath:
      return "the program's own path";
    case PathRole::standardOutput:
      return "standard output";
  }
  return "";
}

// The system's text for an error, after ": "; nothing for none.
std::string systemError(int error) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
  return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// How to set a variable right, after a refusal of its value.
std::string_view variableFix(std::string_view variable) {
  // HOME is not to be unset like the others: with TOLVANE_EVENT_DIR missing too, the next run
  // would only fail with homeMissing.
  if (variable == "HOME") return ": set it to your home directory, or set TOLVANE_EVENT_DIR to the events directory";
  return ": unset it, or set it to an absolute path";
}

// Lives for the making of one line. The const helpers each produce one piece of text, and an empty
// piece means that there is nothing to say, so line() can append what it gets without asking.
class Explanation {
 public:
  // Keeps references to both arguments, which must outlive the object.
  Explanation(const Failure& failure, const ExplanationFacts& facts) : failure_(failure), facts_(facts) {}

  // Goes through the template once, from left to right. Filled-in text is appended and never
  // scanned again, so a path that holds "{path}" is shown as it is and not expanded.
  std::string line() const {
    const std::string_view text = kReasonTexts[static_cast<std::size_t>(failure_.reason())].text;
    std::string line;
    // For "unknown tool {given}: expected ...", open is 13 and close is 19; the first 13
    // characters are copied, the 5 between the braces go to fill(), and the scan goes on at 20.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t open = text.find('{', at);
      // After the last word, open is npos and the length is far too large; substr cuts it to what
      // is left, so the tail is copied before the loop ends.
      line.append(text.substr(at, open - at));
      if (open == std::string_view::npos) break;
      const std::size_t close = text.find('}', open);
      line += fill(text.substr(open + 1, close - open - 1));
      at = close + 1;
    }
    return line.append(location());
  }

 private:
  // What each word in braces stands for.
  std::string fill(std::string_view word) const {
    const Failure& f = failure_;
    if (word == "subject") return subject();
    // Leaves out the colon together with an empty value, where "given" below would show a pair of
    // quotes with nothing between them.
    if (word == ": given") return f.given().empty() ? std::string() : ": " + quotedForLine(f.given());
    if (word == "given") return quotedForLine(f.given());
    if (word == "name") return "\"" + f.subject() + "\"";
    if (word == "path") return commandWord(f.path());
    // The same directory in two forms: this one is for reading in a sentence, holderWord for the
    // command that the reader may paste.
    if (word == "holder") return quotedForLine(holder());
    if (word == "holderWord") return commandWord(holder());
    if (word == "fix") return f.subjectKind() == SubjectKind::variable ? std::string(variableFix(f.subject())) : "";
    if (word == "error") return systemError(f.error());
    if (word == "ENOENT") return systemError(ENOENT);
    if (word == "ENODATA") return systemError(ENODATA);
    if (word == "ENAMETOOLONG") return systemError(ENAMETOOLONG);
    if (word == "notAbsolute") {
      // --tool-path gets its own wording because it must name an executable file, not just any
      // absolute path.
      return f.subject() == "--tool-path" ? "must be an absolute path to an executable file"
                                          : "is not an absolute path";
    }
    if (word == "lastName") return quotedForLine(lastComponent(f.path()));
    if (word == "other") return quotedForLine(f.related().empty() ? std::string() : f.related().front());
    if (word == "limit") return std::to_string(f.limit().value_or(0));
    if (word == "offset") return std::to_string(f.offset().value_or(0));
    if (word == "expected") return std::string(f.expected());
    // Without a found text the input ended too early, and the line reads "unexpected end of the
    // text".
    if (word == "found") return f.found() ? quotedForLine(*f.found()) : "end of the text";
    if (word == "jsonType") return std::string(f.jsonType());
    if (word == "library") return std::to_string(f.libraryId());
    // Without a known mask the sentence still reads on: "the file-creation mask in force would
    // leave ...".
    if (word == "mask") return f.mask() ? octal(*f.mask()) : "in force";
    if (word == "owner") return user(f.owner());
    if (word == "mounter") return user(f.mounter());
    if (word == " (mode)") return f.fileMode() ? " (mode " + octal(*f.fileMode()) + ")" : "";
    if (word == ", mode") return f.fileMode() ? ", mode " + octal(*f.fileMode()) : "";
    // Must distinguish the same cases as "chmod" below, so that the command takes away just the
    // bits the sentence complains of: 0775 gives "its group" and g-w, 0777 gives "its group and
    // others" and go-w, 0757 gives "others" and o-w.
    if (word == "writers") return group() && others() ? "its group and others" : group() ? "its group" : "others";
    if (word == "chmod") return group() && others() ? "go-w" : group() ? "g-w" : "o-w";
    // Creating an entry takes the search bit as well as the write bit: 0500 needs only u+w, while
    // 0400 needs u+wx. An unknown mode counts as 0 and asks for both.
    if (word == "ownerBits") return (f.fileMode().value_or(0) & S_IXUSR) != 0 ? "u+w" : "u+wx";
    if (word == "leaveOut") {
      // Only these two options are optional, as the usage text shows with its brackets; leaving
      // out another would just lead to a different refusal.
      return f.subject() == "--task" || f.subject() == "--launch-id" ? ", or leave " + f.subject() + " out" : "";
    }
    if (word == "searchBits") {
      // Asks for the write bit too only when the failure names related paths and the owner lacks
      // that bit: then 0400 gives u+wx, while 0600 gives u+x.
      return !f.related().empty() && (f.fileMode().value_or(0) & S_IWUSR) == 0 ? "u+wx" : "u+x";
    }
    if (word == "ownerFix") return ownerFix();
    if (word == "missingBeside") return missingBeside();
    if (word == "createFix") return createFix();
    if (word == "notYoursFix") {
      // Another user's lock file can be cleared away by whoever may write in the directory, so the
      // advice is a command. With -f, rm does not stop to ask about a file that the caller may not
      // write.
      if (f.role() == PathRole::lockFile) {
        return ", who left it there while they could write in the directory: remove it: rm -f " + commandWord(f.path());
      }
      return ": only its owner can remove it; choose a place of your own";
    }
    if (word == "untilGone") {
      return f.role() == PathRole::stateFile
                 ? " (every run of this session fails until it is gone: the program removes nothing it did not make)"
                 : " (the program removes nothing it did not make)";
    }
    // An unknown mode counts as 0, which is not a directory, and so gets the second wording.
    if (word == "outputKind") return S_ISDIR(f.fileMode().value_or(0)) ? "a directory" : "open for reading only";
    // A word the table misspelt shows itself, and the tests see it.
    return "{" + std::string(word) + "}";
  }

  // The option, the member, the variable, or the role and the quoted path
  // ("ancestor '/srv/shared'").
  std::string subject() const {
    // The kind decides how the name is shown: options and variables bare, a member in double
    // quotes, a path after its role. Only a path goes on past the switch.
    const Failure& f = failure_;
    switch (f.subjectKind()) {
      case SubjectKind::none:
        return {};
      case SubjectKind::option:
      case SubjectKind::variable:
        return f.subject();
      case SubjectKind::member:
        return "the payload's \"" + f.subject() + "\"";
      case SubjectKind::path:
        break;
    }
    std::string text(roleText(f.role()));
    // Role and path may each be missing, and the space goes in only between two that are there:
    // "standard output" alone, '/srv/a' alone, or "launcher '/srv/a'".
    if (!f.path().empty()) {
      if (!text.empty()) text += ' ';
      text += quotedForLine(f.path());
    }
    return text;
  }

  // The directory that holds the path at fault, by its text.
  std::string holder() const {
    // Works on the text alone and follows no links: "/srv/a" gives "/srv" and "a" gives ".". A
    // path that ended in a slash would give itself without that slash.
    const std::string& path = failure_.path();
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a" the part before the slash is empty, which would name no directory, so the root is
    // written out.
    return slash == 0 ? "/" : path.substr(0, slash);
  }

  // What to do about a directory or link of another user's on the way.
  std::string ownerFix() const {
    // The order of the tests matters, because the first that fits wins. An unmapped ID comes first
    // since it does not tell who the owner is, which makes the other advice pointless.
    const Failure& f = failure_;
    if (f.owner() && facts_.isUnmapped != nullptr && facts_.isUnmapped(*f.owner())) {
      return ", and that ID stands for every owner this run's user namespace does not map (as under unshare -r), "
             "so the program cannot tell who owns it: run it outside the user namespace";
    }
    // Comes before the test for HOME, so another user's link on the way from HOME is explained by
    // what its owner can do with it.
    if (f.role() == PathRole::symbolicLink) return ", who can change where it leads: choose a place of your own";
    if (f.source() == LocationSource::home) {
      return ": HOME leads through another user's directory: set HOME to your own home directory, or run the "
             "program as that user";
    }
    return ", who can rename what lies below it: choose a place of your own";
  }

  // The other directories the run needs that are missing beside the one
  // at fault.
  std::string missingBeside() const {
    const std::vector<std::string>& related = failure_.related();
    if (related.empty()) return {};
    // One path gives ", and so is 'a' beside it"; three give ", and so are 'a', 'b' and 'c' beside
    // it".
    std::string text = related.size() == 1 ? ", and so is " : ", and so are ";
    for (std::size_t at = 0; at < related.size(); ++at) {
      // Runs before each path but the first, and puts " and " before the last: with two paths
      // there is no comma between them.
      if (at > 0) text += at + 1 == related.size() ? " and " : ", ";
      text += quotedForLine(related[at]);
    }
    return text + " beside it";
  }

  // Who can make what is missing in a directory that is not the user's: the
  // user, in a shared (sticky) one anyone may write in, with one command
  // that makes each private; else only its owner.
  std::string createFix() const {
    const Failure& f = failure_;
    const bool several = !f.related().empty();
    // An unknown mode counts as 0 here and leads to the owner's wording, unlike in group() and
    // others(), where it counts as both bits: a command to create something is given only when a
    // write bit was really seen.
    if ((f.fileMode().value_or(0) & (S_IWGRP | S_IWOTH)) != 0) {
      // mkdir -m sets the mode whatever the umask is. Every path is quoted by commandWord(), as
      // the command is meant to be pasted: mkdir -m 700 '/tmp/a' '/tmp/b'.
      std::string command = "mkdir -m 700 " + commandWord(f.path());
      for (const std::string& path : f.related()) command += " " + commandWord(path);
      return ", in " + quotedForLine(holder()) + ", a shared directory the program does not create in: make " +
             (several ? "them" : "it") + " yourself, private to you: " + command;
    }
    // The commas on both sides make this an aside, so the sentence also holds when the owner is
    // unknown and the aside is empty.
    const std::string owner = f.owner() ? ", " + user(f.owner()) + "," : "";
    return std::string(", and the directory that would hold ") + (several ? "them" : "it") + ", " +
           quotedForLine(holder()) + ", is not yours to create in: only its owner" + owner + " can create " +
           (several ? "them" : "it") + " there; choose a place of your own";
  }

  // Which write bits the mode has; both when no mode was observed.
  bool group() const { return (failure_.fileMode().value_or(S_IWGRP | S_IWOTH) & S_IWGRP) != 0; }
  bool others() const { return (failure_.fileMode().value_or(S_IWGRP | S_IWOTH) & S_IWOTH) != 0; }

  // Says as much as is known: "another user" without an ID, "uid 0" without a name, "uid 0 (root)"
  // with both.
  std::string user(std::optional<uid_t> uid) const {
    if (!uid) return "another user";
    std::string text = "uid " + std::to_string(*uid);
    // An unmapped ID's name is the name of whoever has that ID outside.
    if (facts_.isUnmapped != nullptr && facts_.isUnmapped(*uid)) return text;
    // Both the lookup itself and the name it returns may be absent; the ID then stands alone.
    if (facts_.nameOf != nullptr) {
      if (const std::optional<std::string> name = facts_.nameOf(*uid)) {
        // Quoted only when it holds something that would not show.
        const std::string quoted = quotedForLine(*name);
        // quotedForLine() adds two quotes, and each escape is longer than what it replaces, so a
        // growth of exactly 2 proves that nothing was escaped. "root" grows from 4 to 6 and is
        // shown bare; a name with a control character grows by more and is shown quoted.
        text += " (" + (quoted.size() == name->size() + 2 ? *name : quoted) + ")";
      }
    }
    return text;
  }

  // Which setting leads to a place on the way to the events directory, or
  // that it lies on the way to the program's own path.
  std::string location() const {
    // Each remark begins with its own space, because line() appends it straight after the filled
    // template.
    switch (failure_.source()) {
      case LocationSource::none:
        return {};
      case LocationSource::ownPath:
        return " (on the way to the program's own path " + quotedForLine(failure_.sourcePath()) +
               ", which the session's hooks run: start the program by a path that only you or root can change)";
      case LocationSource::eventDirectoryVariable:
        // Under a launcher the reader did not set the variable, so the line says where it came
        // from.
        return facts_.underLauncher ? " (the events directory comes from TOLVANE_EVENT_DIR, which the launcher that "
                                      "started the agent set)"
                                    : " (the events directory comes from TOLVANE_EVENT_DIR)";
      case LocationSource::home:
        return " (the events directory is the default one under HOME)";
    }
    return {};
  }

  const Failure& failure_;
  // Its two lookups may be null, so each is tested before it is called.
  const ExplanationFacts& facts_;
};

}  // namespace

// Gives one shell word: '/srv/a' when the text can stand as it is, $'it\'s' when something had to
// be escaped. The form is chosen only at the end, because a single escape anywhere changes the
// quoting of the whole word. Empty text gives '', which is still one argument.
std::string commandWord(std::string_view text) {
  std::string escaped;
  // Each branch that writes an escape must set this. Inside plain single quotes a shell takes a
  // backslash literally, so an escape left there would name another file.
  bool needsEscapes = false;
  for (const CodePoint& point : CodePoints(text)) {
    const std::int32_t codePoint = point.value;
    // Comes first, so that the value of a malformed sequence is never used as a code point.
    if (!point.wellFormed()) {
      // Without the cast, a byte such as 0xff would be negative where char is signed and come out
      // as \xffffffff.
      escaped += hexEscape(static_cast<unsigned char>(point.bytes.front()), false);
      needsEscapes = true;
    } else if (codePoint == '\'' || codePoint == '\\') {
      // Unescaped, a quote would end the word early and a backslash would start an escape inside
      // $'...'.
      escaped += '\\';
      escaped += static_cast<char>(codePoint);
      needsEscapes = true;
    } else if (isHiddenOnALine(codePoint)) {
      // zsh's $'...' reads \xHH, \uHHHH and \UHHHHHHHH, each with at most
      // that many digits, so the text after it cannot run into it.
      char text[16];
      const auto value = static_cast<unsigned>(codePoint);
      if (codePoint < 0x80) {
        (void)std::snprintf(text, sizeof text, "\\x%02x", value);  // always fits
      } else if (codePoint <= 0xffff) {
        (void)std::snprintf(text, sizeof text, "\\u%04x", value);
      } else {
        (void)std::snprintf(text, sizeof text, "\\U%08x", value);
      }
      escaped += text;
      needsEscapes = true;
    } else {
      escaped.append(point.bytes);
    }
  }
  return (needsEscapes ? "$'" : "'") + escaped + "'";
}

// For reading, not for pasting: the quotes are always plain, even around escapes. Since a
// backslash in the text is doubled, an escape cannot be mistaken for text that merely looks like
// one: a bell shows as \x07, the four typed characters as \\x07.
std::string quotedForLine(std::string_view text) {
  std::string quoted = "'";
  for (const CodePoint& point : CodePoints(text)) {
    const std::int32_t codePoint = point.value;
    if (!point.wellFormed()) {
      quoted += hexEscape(static_cast<unsigned char>(point.bytes.front()), false);
    } else if (codePoint == '\'' || codePoint == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(codePoint);
    } else if (isHiddenOnALine(codePoint)) {
      quoted += hexEscape(static_cast<unsigned>(codePoint), codePoint >= 0x80);
    } else {
      quoted.append(point.bytes);
    }
  }
  // user() relies on these two quotes being the only addition to plain text.
  quoted += '\'';
  return quoted;
}

// The temporary Explanation lasts until line() has returned a string of its own, so the result
// does not depend on either argument. It has no line break at the end; the caller adds that.
std::string describeFailure(const Failure& failure, const ExplanationFacts& facts) {
  return Explanation(failure, facts).line();
}

}  // namespace tolvane
