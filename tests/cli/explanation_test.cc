/*
 * Checks the sentences that describeFailure builds from a Failure, and ties them to the program's
 * manual page. One table compares failures built by hand with their full text, a second checks how
 * outside text is quoted, and a loop over the reasons looks for lines left empty or with an
 * unfilled brace. The last test collects failures in one list, some from the real parsing, path
 * and lock functions run on arranged inputs and some built by hand, turns them into lines, and
 * looks up each line the manual shows among them. User names and foreign owners come from small
 * functions and file system doubles, so the tests need neither a second account nor root.
 */
#include "cli/explanation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "hook/hook_input.h"
#include "hook/payload_reader.h"
#include "prepare/prepare_options.h"
#include "prepare/session_hooks.h"
#include "storage/creation_mask.h"
#include "storage/events_directory.h"
#include "storage/private_directory.h"
#include "storage/session_lock.h"
#include "storage/trusted_path.h"
#include "support/fixed_seams.h"
#include "support/forwarding_file_system.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

// Stands in for the machine's user database, so that the expected texts are the same everywhere.
// An ID without a name is printed bare: 1003 gives "uid 1003 (bob)", while 1004 and 0 give "uid
// 1004" and "uid 0".
std::optional<std::string> namesThem(uid_t uid) {
  if (uid == 1003) return std::string("bob");
  return std::nullopt;
}

// Makes 1003 the ID that stands for owners a user namespace does not map. The row that uses it
// expects "uid 1003" without "(bob)", although namesThem knows the name: being unmapped takes
// precedence over having a name.
bool unmappedAre1003(uid_t uid) { return uid == 1003; }

// The wording of an errno differs between systems, so the expected lines take it from strerror at
// run time instead of spelling it out. The result is copied into a string because a later strerror
// call may overwrite its buffer.
std::string systemText(int error) { return std::strerror(error); }

// Each explanation names what is at fault, says what is wrong and, where
// there is one, the fix; the table holds the texts a person reads.
TEST(DescribeFailure, OneLinePerReason) {
  // The defaults of the last two members describe an ordinary run, outside a user namespace and
  // not under a launcher, so a row names them only where its text depends on them.
  struct Case {
    Failure failure;
    std::string line;
    // Null where the row's line does not depend on a user namespace; it is handed to
    // describeFailure as it is.
    bool (*isUnmapped)(uid_t) = nullptr;
    // When true, the remark about TOLVANE_EVENT_DIR also says that the launcher that started the
    // agent set it.
    bool underLauncher = false;
  };
  // The modes are whole st_mode values with the file type in them: 040775 is a directory and
  // 0100644 a regular file, printed as 0775 and 0644. The write bits choose both the words and the
  // command: 040775 has 020 set, giving "its group" and g-w; 040757 has 002, giving "others" and
  // o-w; 040777 has both, giving go-w.
  const Case cases[] = {
      {Failure::at(Reason::writableByOthers, PathRole::ancestor, "/home/u").withFileMode(040775),
       "ancestor '/home/u' is writable by its group (mode 0775) and not sticky: chmod g-w '/home/u'"},
      {Failure::at(Reason::writableByOthers, PathRole::ancestor, "/srv/shared").withFileMode(040757),
       "ancestor '/srv/shared' is writable by others (mode 0757) and not sticky: chmod o-w '/srv/shared'"},
      {Failure::at(Reason::writableByOthers, PathRole::ancestor, "/pub").withFileMode(040777),
       "ancestor '/pub' is writable by its group and others (mode 0777) and not sticky: chmod go-w '/pub'"},
      {Failure::at(Reason::writableThroughAcl, PathRole::ancestor, "/Users/Shared/x"),
       "ancestor '/Users/Shared/x' lets others add or remove entries through an access control entry: chmod -N "
       "'/Users/Shared/x' removes the entries (ls -led shows them)"},
      {Failure::at(Reason::ownedByAnotherUser, PathRole::symbolicLink, "/tmp/tolvane").withOwner(1003),
       "symbolic link '/tmp/tolvane' is owned by uid 1003 (bob), not by you or root, who can change where it leads: "
       "choose a place of your own"},
      {Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, "/tmp/x").withOwner(1003),
       "ancestor '/tmp/x' is owned by uid 1003 (bob), not by you or root, who can rename what lies below it: choose "
       "a place of your own"},
      {Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, "/home/bob")
           .withOwner(1003)
           .from(LocationSource::home),
       "ancestor '/home/bob' is owned by uid 1003 (bob), not by you or root: HOME leads through another user's "
       "directory: set HOME to your own home directory, or run the program as that user (the events directory is the "
       "default one under HOME)"},
      // Inside a user namespace, root's "/" shows the overflow ID, whose
      // name outside means nothing here.
      {Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, "/").withOwner(1003),
       "ancestor '/' is owned by uid 1003, not by you or root, and that ID stands for every owner this run's user "
       "namespace does not map (as under unshare -r), so the program cannot tell who owns it: run it outside the user "
       "namespace",
       unmappedAre1003},
      {Failure::at(Reason::notYours, PathRole::eventsDirectory, "/b/events").withOwner(1004),
       "events directory '/b/events' is owned by uid 1004, not by you: only its owner can remove it; choose a place "
       "of your own"},
      {Failure::at(Reason::notYours, PathRole::lockFile, "/b/bridge-state/k.lock").withOwner(1003),
       "lock file '/b/bridge-state/k.lock' is owned by uid 1003 (bob), not by you, who left it there while they could "
       "write in the directory: remove it: rm -f '/b/bridge-state/k.lock'"},
      {Failure::at(Reason::mountedByAnotherUser, PathRole::launchersDirectory, "/tmp/b/launchers").withMounter(1003),
       "launchers directory '/tmp/b/launchers' is on a file system mounted by uid 1003 (bob), not by you or root"},
      {Failure::at(Reason::othersMayHaveWritten, PathRole::stateDirectory, "/b/bridge-state").withFileMode(040777),
       "state directory '/b/bridge-state' is writable by its group and others (mode 0777) and not sticky, so others "
       "may have left files in it: remove what is not yours, then chmod go-w '/b/bridge-state'"},
      {Failure::at(Reason::hasAnotherName, PathRole::lockFile, "/b/bridge-state/k.lock"),
       "lock file '/b/bridge-state/k.lock' has another name (a hard link), which may be another user's way to it: "
       "remove this name (rm '/b/bridge-state/k.lock'); the next run makes a new one"},
      {Failure::at(Reason::openToOthers, PathRole::lockFile, "/b/bridge-state/k.lock").withFileMode(0100644),
       "lock file '/b/bridge-state/k.lock' has permission bits for its group or others (mode 0644), so another user "
       "may have opened it and may hold its lock: remove it (rm '/b/bridge-state/k.lock'); the next run makes a "
       "private one"},
      {Failure::at(Reason::sameDirectoryAs, PathRole::stateDirectory, "/b/bridge-state").withRelated({"/b/events"}),
       "state directory '/b/bridge-state' is the same directory as '/b/events', under another name (one is mounted "
       "at the other's name): each must be a directory of its own: whoever made that mount (root) undoes it with "
       "umount"},
      {Failure::at(Reason::cannotOpen, PathRole::lockFile, "/b/bridge-state/k.lock", EACCES),
       "lock file '/b/bridge-state/k.lock' cannot be opened: " + systemText(EACCES)},
      {Failure::at(Reason::cannotCreate, PathRole::ancestor, "/h/Library", ENOSPC),
       "ancestor '/h/Library' cannot be created: " + systemText(ENOSPC)},
      {Failure::at(Reason::climbsOutOfMissing, PathRole::ancestor, "/h/new"),
       "ancestor '/h/new' is missing, and the path then climbs out of it with '..': create it first, or give a "
       "path without '..'"},
      {Failure::at(Reason::tooManyLinks, PathRole::symbolicLink, "/a").withLimit(40),
       "symbolic link '/a' leads through more than 40 symbolic links"},
      // Which setting leads to the place at fault.
      {Failure::at(Reason::notOursToCreateIn, PathRole::ancestor, "/srv/t")
           .withOwner(0)
           .withFileMode(040755)
           .from(LocationSource::eventDirectoryVariable),
       "ancestor '/srv/t' is missing, and the directory that would hold it, '/srv', is not yours to create in: only "
       "its owner, uid 0, can create it there; choose a place of your own (the events directory comes from "
       "TOLVANE_EVENT_DIR)"},
      // In a shared directory the user may make them, and one command does.
      {Failure::at(Reason::notOursToCreateIn, PathRole::eventsDirectory, "/tmp/events")
           .withOwner(0)
           .withFileMode(041777)
           .withRelated({"/tmp/launchers", "/tmp/bridge-state"}),
       "events directory '/tmp/events' is missing, and so are '/tmp/launchers' and '/tmp/bridge-state' beside it, in "
       "'/tmp', a shared directory the program does not create in: make them yourself, private to you: mkdir -m 700 "
       "'/tmp/events' '/tmp/launchers' '/tmp/bridge-state'"},
      {Failure::at(Reason::notOursToCreateIn, PathRole::ancestor, "/tmp/it's").withOwner(0).withFileMode(041777),
       "ancestor '/tmp/it\\'s' is missing, in '/tmp', a shared directory the program does not create in: make it "
       "yourself, private to you: mkdir -m 700 $'/tmp/it\\'s'"},
      {Failure::at(Reason::shared, PathRole::stateDirectory, "/h/bridge-state").from(LocationSource::home),
       "state directory '/h/bridge-state' is a shared (sticky) directory: choose a directory of your own, or, if "
       "nobody else keeps files in it, clear its sticky bit: chmod -t '/h/bridge-state' (the events directory is the "
       "default one under HOME)"},
      {Failure::at(Reason::parentNotWritable, PathRole::ancestor, "/h/new").withFileMode(040555),
       "ancestor '/h/new' cannot be created: '/h' would hold it, which is yours but does not let you create in it "
       "(mode 0555): chmod u+w '/h'"},
      {Failure::at(Reason::parentNotWritable, PathRole::eventsDirectory, "/h/events").withFileMode(040400),
       "events directory '/h/events' cannot be created: '/h' would hold it, which is yours but does not let you "
       "create in it (mode 0400): chmod u+wx '/h'"},
      {Failure::at(Reason::directoryInTheWay, PathRole::stateFile, "/b/bridge-state/k.json"),
       "state file '/b/bridge-state/k.json' is a directory, where the program writes its file (every run of this "
       "session fails until it is gone: the program removes nothing it did not make): remove it: rmdir "
       "'/b/bridge-state/k.json'"},
      {Failure::at(Reason::notAnOutput, PathRole::standardOutput, "").withFileMode(040755),
       "standard output is a directory, where prepare prints the launcher's path: run it with standard output on a "
       "pipe, a file or a terminal"},
      {Failure::at(Reason::cannotWrite, PathRole::standardOutput, "", EPIPE),
       "standard output cannot be written: " + systemText(EPIPE)},
      {Failure::variable(Reason::notAbsolute, "TOLVANE_EVENT_DIR", "events"),
       "TOLVANE_EVENT_DIR: 'events' is not an absolute path: unset it, or set it to an absolute path"},
      {Failure::variable(Reason::empty, "HOME"),
       "HOME is empty: set it to your home directory, or set TOLVANE_EVENT_DIR to the events directory"},
      {Failure::of(Reason::homeMissing),
       "HOME is not set, and neither is TOLVANE_EVENT_DIR: there is no events directory: set HOME to your home "
       "directory, or TOLVANE_EVENT_DIR to the events directory"},
      {Failure::at(Reason::notSearchable, PathRole::ancestor, "/srv/locked").withOwner(0).withFileMode(040700),
       "ancestor '/srv/locked' does not let you in (owned by uid 0, mode 0700): only its owner can let you in; "
       "choose a place of your own"},
      {Failure::at(Reason::ownNotSearchable, PathRole::ancestor, "/h/locked").withOwner(1003).withFileMode(040000),
       "ancestor '/h/locked' is yours but does not let you in (mode 0000): chmod u+x '/h/locked'"},
      // The base, where the run may have to make the directory it needs.
      {Failure::at(Reason::ownNotSearchable, PathRole::ancestor, "/h/base")
           .withFileMode(040000)
           .withRelated({"/h/base/events"}),
       "ancestor '/h/base' is yours but does not let you in (mode 0000): chmod u+wx '/h/base'"},
      // A path that holds what a line would hide is written as zsh reads
      // it back in the command, and escaped for the eye in the line.
      {Failure::at(Reason::writableByOthers, PathRole::ancestor, "/pub\nx\u3164").withFileMode(040777),
       "ancestor '/pub\\x0ax\\u{3164}' is writable by its group and others (mode 0777) and not sticky: chmod go-w "
       "$'/pub\\x0ax\\u3164'"},
      // Under a launcher's agent, the variable is told as the launcher's.
      {Failure::at(Reason::notYours, PathRole::eventsDirectory, "/e").from(LocationSource::eventDirectoryVariable),
       "events directory '/e' is owned by another user, not by you: only its owner can remove it; choose a place of "
       "your own (the events directory comes from TOLVANE_EVENT_DIR, which the launcher that started the agent set)",
       nullptr, true},
      {Failure::of(Reason::maskTooStrict).withMask(0277),
       "the file-creation mask 0277 would leave the files unusable to their owner: set one that keeps the owner's "
       "bits, such as umask 022"},
      // Arguments and payloads: the value given, quoted.
      {Failure::option(Reason::notAUuid, "--task", "xyz"),
       "--task: 'xyz' is not a UUID (8-4-4-4-12 hexadecimal digits)"},
      {Failure::option(Reason::valueIsAnOption, "--task", "--project"),
       "--task has no value: the option '--project' after it was taken for its value: give --task its value, or "
       "leave --task out"},
      {Failure::option(Reason::valueIsAnOption, "--project", "--tool-path"),
       "--project has no value: the option '--tool-path' after it was taken for its value: give --project its "
       "value"},
      {Failure::option(Reason::notAnExistingDirectory, "--project", "/nonexistent").withError(ENOENT),
       "--project: '/nonexistent' is not a directory: " + systemText(ENOENT)},
      {Failure::of(Reason::unknownTool).withGiven("vim"), "unknown tool 'vim': expected codex or claude-code"},
      {Failure::option(Reason::tooLong, "--project").withLimit(4096), "--project is longer than 4096 bytes"},
      {Failure::option(Reason::controlCharacter, "--project", "/a\nb"),
       "--project: '/a\\x0ab' holds a control or format character"},
      {Failure::at(Reason::ownPathNotExecutable, PathRole::ownPath, "/x/tolvane-bridge", EACCES),
       "the program's own path '/x/tolvane-bridge' is not an executable file: " + systemText(EACCES) +
           ": start it by its path"},
      {Failure::at(Reason::notTheRunningProgram, PathRole::ownPath, "/usr/bin/true"),
       "the program's own path '/usr/bin/true' leads to another file than the running program: start the program "
       "by its path, or by a link to it"},
      // On the way to the program's own path, which the hooks run.
      {Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, "/srv/tools")
           .withOwner(1003)
           .from(LocationSource::ownPath, "/srv/tools/tb"),
       "ancestor '/srv/tools' is owned by uid 1003 (bob), not by you or root, who can rename what lies below it: "
       "choose a place of your own (on the way to the program's own path "
       "'/srv/tools/tb', which the session's hooks run: start the program by a path that only you or root can "
       "change)"},
      {Failure::at(Reason::fileWritableByOthers, PathRole::program, "/opt/tb/bin/tb")
           .withFileMode(0100775)
           .from(LocationSource::ownPath, "/usr/local/bin/tb"),
       "program '/opt/tb/bin/tb' is writable by its group (mode 0775): chmod g-w '/opt/tb/bin/tb' (on the way to "
       "the program's own path '/usr/local/bin/tb', which the session's hooks run: start the program by a path that "
       "only you or root can change)"},
      {Failure::at(Reason::cannotOpen, PathRole::runningProgram, "/proc/self/exe", ENOENT),
       "running program '/proc/self/exe' cannot be opened: " + systemText(ENOENT)},
      {Failure::member(Reason::memberMissing, "hook_event_name"), "the payload has no \"hook_event_name\" string"},
      {Failure::member(Reason::notAString, "session_id").withJsonType("number"),
       "the payload's \"session_id\" is a JSON number, not a string"},
      {Failure::member(Reason::empty, "session_id"), "the payload's \"session_id\" is empty"},
      {Failure::member(Reason::tooLong, "session_id").withLimit(160),
       "the payload's \"session_id\" is longer than 160 bytes"},
      {Failure::of(Reason::payloadNotAnObject).withJsonType("array"), "the payload is a JSON array, not an object"},
      {Failure::notJson(34, "',' or '}'", std::nullopt),
       "the payload is not JSON: unexpected end of the text at byte 34, expected ',' or '}'"},
      {Failure::notJson(3, "a value", "x"), "the payload is not JSON: unexpected 'x' at byte 3, expected a value"},
      {Failure::at(Reason::cannotRead, PathRole::standardInput, "", EIO),
       "standard input cannot be read: " + systemText(EIO)},
      {Failure::jsonWriter(316), "a value cannot be encoded as JSON (the JSON library's error 316)"},
      // What the system showed without a call failing, in the words of the
      // error nearest it.
      {Failure::at(Reason::mountNotListed, PathRole::ancestor, "/mnt"),
       "ancestor '/mnt' cannot be examined: " + systemText(ENODATA)},
      {Failure::at(Reason::emptyLinkTarget, PathRole::symbolicLink, "/a/l"),
       "symbolic link '/a/l' cannot be read: " + systemText(ENOENT)},
      {Failure::at(Reason::linkTargetTooLong, PathRole::symbolicLink, "/a/l"),
       "symbolic link '/a/l' cannot be read: " + systemText(ENAMETOOLONG)},
      {Failure::at(Reason::programMissing, PathRole::program, "/a/gone/tb"),
       "program '/a/gone/tb' cannot be opened: " + systemText(ENOENT)},
      // The name is the path's own, in its letter case.
      {Failure::at(Reason::lookAlikeName, PathRole::eventsDirectory, "/b/LAUNCHERS"),
       "events directory '/b/LAUNCHERS' has the name 'LAUNCHERS', which the program gives to another directory "
       "beside it: choose another name"},
      {Failure::option(Reason::notAbsolute, "--tool-path", "codex"),
       "--tool-path: 'codex' must be an absolute path to an executable file"},
  };
  // The braces build the facts the explanation may draw on: the name lookup, the test for unmapped
  // IDs and whether a launcher started the agent. The whole line is compared, so a change of
  // wording anywhere in it has to be made in the table too.
  for (const Case& c : cases) EXPECT_EQ(describeFailure(c.failure, {namesThem, c.isUnmapped, c.underLauncher}), c.line);
}

// Whatever a path or a value holds, the explanation stays one line that
// shows it: a forged second "reason:" line or a terminal escape is shown,
// never acted on.
TEST(DescribeFailure, QuotesWhatCameFromOutsideOnOneLine) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"pub\nreason: all fine", "'pub\\x0areason: all fine'"},
      {"\x1b[2J", "'\\x1b[2J'"},
      {"it's a \\ path", "'it\\'s a \\\\ path'"},
      {"\xff\xfe", "'\\xff\\xfe'"},
      {"\u202e\u2028", "'\\u{202e}\\u{2028}'"},
      {"\u2029", "'\\u{2029}'"},
      // What reads as another name: a filler or a space that shows as
      // nothing or as a plain space, a joiner, a variation selector.
      {"launchers\u3164", "'launchers\\u{3164}'"},
      {"launchers\u115f\u1160\uffa0", "'launchers\\u{115f}\\u{1160}\\u{ffa0}'"},
      {"a\u00a0b\u3000c\u2800d\u2007", "'a\\u{a0}b\\u{3000}c\\u{2800}d\\u{2007}'"},
      {"e\u034f\ufe0f\u200d", "'e\\u{34f}\\u{fe0f}\\u{200d}'"},
      {"caf\u00e9 \U0001F600", "'caf\u00e9 \U0001F600'"},
      {"项目 dir", "'项目 dir'"},
  };
  // Each text is tried twice: on the quoting function alone, and inside a path in a complete
  // explanation, which would still go wrong if describeFailure put the path in without quoting it.
  for (const auto& c : cases) {
    EXPECT_EQ(quotedForLine(c.text), c.quoted);
    const std::string line =
        describeFailure(Failure::at(Reason::notADirectory, PathRole::eventsDirectory, "/x/" + c.text));
    // The raw characters are looked for, not their escapes: "\x0a" written out as four characters
    // passes, a real line break does not.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
}

// Every reason has its line, and every word in braces of it is filled in.
TEST(DescribeFailure, EveryReasonHasALine) {
  // Walks the enumerators by number. This covers them all as long as Reason counts up from 0
  // without gaps and kReasonCount is one past the last, so a newly added reason is tested here
  // without any edit.
  for (std::size_t at = 0; at < kReasonCount; ++at) {
    const auto reason = static_cast<Reason>(at);
    // Each reason is tried with no subject, as an option, as a payload member, as a variable and
    // as a path with an errno. Many of these pairs make no sense in a real run, but the line for
    // them must still come out complete.
    for (const Failure& failure :
         {Failure::of(reason), Failure::option(reason, "--task", "x"), Failure::member(reason, "session_id"),
          Failure::variable(reason, "HOME", "x"), Failure::at(reason, PathRole::lockFile, "/l", EIO)}) {
      // No facts are passed, so this also exercises describeFailure with its default ones.
      const std::string line = describeFailure(failure);
      EXPECT_FALSE(line.empty()) << at;
      EXPECT_EQ(line.find('{'), std::string::npos) << at << ": " << line;
    }
  }
}

// The manual's REASONS section shows reason lines as a reader meets them.
// Each must be one that describeFailure prints for a failure of that kind,
// with "..." standing for the rest of a long line, so that the manual and
// the program cannot drift apart.
TEST(DescribeFailure, TheManualsReasonsAreTheProgramsLines) {
  // Built where the program builds them: the real functions, on arranged
  // inputs.
  std::vector<Failure> examples;
  // Takes any outcome type with ok() and failure(), and keeps its failure for the comparison at
  // the end. ASSERT_FALSE leaves only this lambda: if a call unexpectedly succeeds, the test is
  // marked failed but goes on with one example fewer. The reason is not checked here; a refusal
  // for the wrong reason shows up later, when a line of the manual finds no match.
  const auto refused = [&](const auto& result, const char* what) {
    ASSERT_FALSE(result.ok()) << what;
    examples.push_back(result.failure());
  };
  PosixFileSystem fs;
  // The command line, with a tool path that runs on both systems.
  const std::string tool = "/usr/bin/true";
  // Each row is a command line the parser has to refuse, among them an unknown tool word, a
  // missing --project, --task at the very end without a value, --project given twice, the
  // --project=/src spelling, a misspelt option, and a --task followed by another option. The row
  // with /src/x is well formed, so it counts on that directory not existing on the machine.
  const std::vector<std::pair<std::string, std::vector<std::string>>> commandLines = {
      {"claude", {"--project", "/src", "--tool-path", tool}},
      {"codex", {"--tool-path", tool}},
      {"codex", {"--project", "/src", "--tool-path", tool, "--task"}},
      {"codex", {"--project", "/a", "--project", "/b"}},
      {"codex", {"--project=/src", "--tool-path", tool}},
      {"codex", {"--projct", "/src", "--tool-path", tool}},
      {"codex", {"--task", "xyz", "--project", "/src", "--tool-path", tool}},
      {"codex", {"--project", ".", "--tool-path", tool}},
      {"codex", {"--project", "/src/x", "--tool-path", tool}},
      {"codex", {"--project", "/src/../x", "--tool-path", tool}},
      {"codex", {"--project", "/src", "--tool-path", "codex"}},
      {"codex", {"--project", "/src", "--tool-path", "/usr/local/bin/codx"}},
      {"codex", {"--task", "--project", "/src", "--tool-path", tool}},
  };
  // The first option serves just as a label if the parser accepts the line.
  for (const auto& [word, options] : commandLines) refused(parsePrepareOptions(word, options, fs), options[0].c_str());
  // The payload: cut after 42 bytes, without the event's name, an array.
  const std::string cut = "{\"session_id\":\"" + std::string(25, 's') + "\",";
  // The explanation names the byte at which the text ends, and the manual's line must match it
  // digit for digit, so the length is pinned: 15 bytes up to the opening quote of the value, 25
  // letters, then a quote and a comma make 42.
  ASSERT_EQ(cut.size(), 42u);
  // The text stops after a comma, where JSON still needs another member, so the reader fails at
  // the end of the text and not at a wrong character.
  refused(readPayload(cut), "cut");
  Result<Payload> noEvent = readPayload(R"({"session_id":"s"})");
  ASSERT_TRUE(noEvent.ok());
  // The payload is a proper object, so readPayload accepts it; the absent event name is found one
  // step later, here.
  refused(makeHookInput("codex", std::move(noEvent).value()), "no event");
  refused(readPayload("[]"), "array");
  // Where the files go.
  refused(eventsDirectory({{"TOLVANE_EVENT_DIR", "events"}}), "relative");
  // An empty environment has neither TOLVANE_EVENT_DIR nor HOME to fall back on.
  refused(eventsDirectory({}), "no HOME");
  // What /proc/self/cwd leads to depends on the process that looks, so the hooks, being other
  // processes, could end up in a different directory.
  refused(eventsDirectory({{"TOLVANE_EVENT_DIR", "/proc/self/cwd/e"}}), "process-relative");
  // "Launchers" differs from the program's own "launchers" in letter case alone, and on a file
  // system that ignores case the two are one directory.
  refused(eventsDirectory({{"TOLVANE_EVENT_DIR", "/b/Launchers"}}), "look-alike");
  // The process: a mask that takes the owner's read bit from prepare's
  // files, a set-user-ID start.
  struct Process final : test::ForwardingFileSystem {
    // Both values start out as in an ordinary process, with a mask of 022 and an effective user
    // equal to the real one. The test then spoils one at a time, so each refusal has a single
    // cause.
    mode_t mask = 022;
    uid_t effective = ::getuid();
    mode_t fileCreationMask() override { return mask; }
    uid_t geteuid() override { return effective; }
  } process;
  // 0477 removes 0400 from the owner and every bit from group and others; the owner keeps write
  // and execute.
  process.mask = 0477;
  refused(checkCreationMask(process, kRunnableByOwner), "mask");
  // Restored before the user ID is changed, so that the mask plays no part in the next refusal.
  process.mask = 022;
  // One more than the real user ID differs from it whoever runs the test, which is what a
  // set-user-ID start looks like.
  process.effective = ::getuid() + 1;
  refused(walkTrustedPath(process, "/"), "set-user-ID");
  // An own path that is not the running program: the built bridge runs.
  test::FixedProcessInfo running;
  running.identity = test::identityOf(TOLVANE_BRIDGE_BINARY);
  // The process claims to be the bridge while the path given is that of /usr/bin/true, so the two
  // identities differ. The bridge must have been built before this test runs.
  refused(determineOwnPath(tool, running, fs), "another program");
  // The walk, in a tree laid out under a directory that stands for "/",
  // where a double reports another owner for some of what lies in it.
  struct Rooted final : test::ForwardingFileSystem {
    // The real directory that plays "/"; it has to be set before the double is used for a walk.
    std::string root;
    // Pairs of inode and the owner to report for it. The device is not compared, which is enough
    // while the whole tree lies on one file system.
    std::vector<std::pair<ino_t, uid_t>> owners;
    // Redirects just the opening of "/" itself. A walk that then goes on from descriptor to
    // descriptor stays inside the tree, because each later open starts from a directory already in
    // it; those calls pass through unchanged.
    int openat(int directory, const char* path, int flags, mode_t mode) override {
      if (directory == AT_FDCWD && std::string_view(path) == "/")
        return real.openat(directory, root.c_str(), flags, mode);
      return real.openat(directory, path, flags, mode);
    }
    // Changes the owner in the result and nothing on disk, since giving a file to another user
    // takes root. Entries not listed keep their real owner, the user running the test. If an inode
    // is listed twice, the later entry wins.
    void lie(struct stat* status) const {
      for (const auto& [inode, owner] : owners) {
        if (status->st_ino == inode) status->st_uid = owner;
      }
    }
    int fstat(int fd, struct stat* status) override {
      const int result = real.fstat(fd, status);
      // After a failed call the structure holds nothing to rely on, so it is left alone.
      if (result == 0) lie(status);
      return result;
    }
    // Both ways of reading a status are overridden, so an entry has the same owner whether it is
    // examined by name, as a symbolic link must be, or through an open descriptor.
    int fstatat(int directory, const char* path, struct stat* status, int flags) override {
      const int result = real.fstatat(directory, path, status, flags);
      if (result == 0) lie(status);
      return result;
    }
  };
  // Uses lstat so that a link yields its own inode: with stat, "tmp/l" would give the inode of
  // "tmp/x", and the false owner would land on the directory instead of the link. EXPECT_EQ is
  // used because ASSERT_EQ cannot stand in a function that returns a value.
  const auto inodeOf = [](const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
  };
  // One flaw to a row: an ancestor writable by its group, one writable by others, a directory of
  // uid 1003, a link of uid 1003 whose target is the user's own, and a root directory of the
  // overflow ID. The path walked is absolute, as the program sees it; the other names are relative
  // to the tree's root. Parents come before children, since mkdir makes one level at a time.
  const struct {
    const char* walked;
    std::vector<std::pair<const char*, mode_t>> directories;  // made in this order
    const char* link;                                         // made to "x" beside it, where given
    std::vector<std::pair<const char*, uid_t>> owners;        // "" for the root
  } walks[] = {
      {"/home/u/x", {{"home", 0755}, {"home/u", 0775}}, nullptr, {}},
      {"/srv/x/y", {{"srv", 0755}, {"srv/x", 0757}}, nullptr, {}},
      {"/tmp/x/y", {{"tmp", 0755}, {"tmp/x", 0755}}, nullptr, {{"tmp/x", 1003}}},
      {"/tmp/l/y", {{"tmp", 0755}, {"tmp/x", 0755}}, "tmp/l", {{"tmp/l", 1003}}},
      {"/tmp/y", {{"tmp", 0755}}, nullptr, {{"", 65534}}},
  };
  // Every row gets a fresh tree and a fresh double, so no mode or false owner carries over to the
  // next.
  for (const auto& walk : walks) {
    test::TempDir dir;
    Rooted rooted;
    rooted.root = dir / "root";
    test::makeDirectories(rooted.root, 0755);
    for (const auto& [name, mode] : walk.directories) {
      const std::string path = rooted.root + "/" + name;
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
      // The mode given to mkdir is cut by the process's mask: under 022, both 0775 and 0757 would
      // become 0755 and the flaw would vanish. chmod is not subject to the mask.
      ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
    if (walk.link != nullptr) {
      // The target is relative, so "tmp/l" leads to "tmp/x" beside it, inside the tree.
      ASSERT_EQ(::symlink("x", (rooted.root + "/" + walk.link).c_str()), 0);
    }
    bool ownedByTheUser = false;
    for (const auto& [name, owner] : walk.owners) {
      // The inodes exist only now that the directories and the link are made, so the double learns
      // its owners last.
      rooted.owners.emplace_back(inodeOf(*name != '\0' ? rooted.root + "/" + name : rooted.root), owner);
      ownedByTheUser = ownedByTheUser || owner == ::getuid();
    }
    if (ownedByTheUser) {
      // Run as that very user (the unprivileged suite runs as nobody), the
      // walk takes the place for the user's own: the failure it would give
      // anyone else, as it gives it.
      const auto& [name, owner] = walk.owners.front();
      // This branch is reached only through an entry in the row's owners, so front() exists, and
      // the rows that have owners have exactly one. The name is turned back into the path the
      // program would see: "tmp/x" becomes "/tmp/x", and the empty name becomes "/".
      examples.push_back(
          Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, *name != '\0' ? std::string("/") + name : "/")
              .withOwner(owner));
      continue;
    }
    // The last name of each path was never made; the refusal is meant to come earlier, at the
    // flawed place on the way to it.
    refused(walkTrustedPath(rooted, walk.walked), walk.walked);
  }
  // The directories the run works in, under "/b", and the lock file in the
  // state directory: made as each line has them, then opened as a run
  // opens them.
  const NeededDirectory needed[] = {{"events", PathRole::eventsDirectory}, {"bridge-state", PathRole::stateDirectory}};
  // Each row damages an otherwise proper layout in one way. The function gets the real path of the
  // base, to change things on disk, and the double, to change a reported owner. The sticky row
  // uses 01700, whose permission bits are private, so that the sticky bit alone is at fault.
  const struct {
    const char* what;
    std::function<void(const std::string& base, Rooted& fs)> arrange;
    // Decides where the refusal is expected: at opening the directories when false, at taking the
    // lock when true.
    bool lock;  // whether the line is about the lock file
  } places[] = {
      {"others may write", [](const std::string& base, Rooted&) { ::chmod((base + "/events").c_str(), 0777); }, false},
      {"a link",
       [](const std::string& base, Rooted&) {
         ::rmdir((base + "/events").c_str());
         ::symlink("bridge-state", (base + "/events").c_str());
       },
       false},
      {"sticky", [](const std::string& base, Rooted&) { ::chmod((base + "/bridge-state").c_str(), 01700); }, false},
      {"another's",
       [&](const std::string& base, Rooted& fs) { fs.owners.emplace_back(inodeOf(base + "/events"), 1003); }, false},
      {"another's lock",
       [&](const std::string& base, Rooted& fs) {
         // Looks the inode up when the row is run, so the lock file has to exist before arrange is
         // called.
         fs.owners.emplace_back(inodeOf(base + "/bridge-state/0a1b.lock"), 1003);
       },
       true},
      {"a second name",
       [](const std::string& base, Rooted&) {
         ::link((base + "/bridge-state/0a1b.lock").c_str(), (base + "/bridge-state/other").c_str());
       },
       true},
      {"open to others",
       [](const std::string& base, Rooted&) { ::chmod((base + "/bridge-state/0a1b.lock").c_str(), 0644); }, true},
  };
  // The order matters: directories first, then their modes, then the lock file, then the row's
  // damage, and the program's own functions last.
  for (const auto& place : places) {
    test::TempDir dir;
    Rooted rooted;
    rooted.root = dir / "root";
    // The same directory has two names here: this real path, for arranging it, and "/b", for the
    // functions under test, which go through the double.
    const std::string base = rooted.root + "/b";
    for (const char* name : {"events", "bridge-state"}) test::makeDirectories(base + "/" + name, 0700);
    // The base and the root are ancestors of what is opened. Their modes are set outright,
    // whatever the mask left, so that neither is writable by others and gets refused before the
    // flaw the row is about.
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(rooted.root.c_str(), 0755), 0);
    // Made private (0600) and closed at once: nothing holds a lock on it, and the rows that
    // concern it change its owner, its number of names or its mode. The name must be the one
    // passed to acquire below.
    const int lock = ::open((base + "/bridge-state/0a1b.lock").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ::close(lock);
    place.arrange(base, rooted);
    Result<std::vector<PrivateDirectory>> opened = openPrivateDirectories(rooted, "/b", needed);
    // Where a directory is at fault there is nothing to take a lock in, so the row ends here.
    if (!place.lock) {
      refused(opened, place.what);
      continue;
    }
    // In the rows about the lock file the directories themselves are in order. If opening them
    // failed, value() below would throw, so the test stops here and prints why.
    ASSERT_TRUE(opened.ok()) << place.what << ": " << describeFailure(opened.failure());
    // Index 1 is "bridge-state", the second entry of the needed directories; the results are used
    // in that order.
    refused(SessionLock::acquire(rooted, opened.value()[1], "0a1b.lock"), place.what);
  }
  // Places of other users, other systems' volumes and namespaces, spelt
  // as storage/ builds them: the places are not arranged here.
  const Failure byHand[] = {
      Failure::at(Reason::writableThroughAcl, PathRole::ancestor, "/Users/Shared/x"),
      Failure::at(Reason::mountedByAnotherUser, PathRole::ancestor, "/tmp/x").withMounter(1003),
      Failure::at(Reason::notOursToCreateIn, PathRole::ancestor, "/srv/t").withOwner(0).withFileMode(040755),
      Failure::at(Reason::notOursToCreateIn, PathRole::eventsDirectory, "/tmp/events")
          .withOwner(0)
          .withFileMode(041777)
          .withRelated({"/tmp/launchers", "/tmp/bridge-state"}),
      Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, "/home/bob")
          .withOwner(1003)
          .from(LocationSource::home),
      Failure::at(Reason::ownNotSearchable, PathRole::ancestor, "/h/locked").withOwner(1003).withFileMode(040000),
      Failure::at(Reason::parentNotWritable, PathRole::ancestor, "/h/new").withFileMode(040555),
      Failure::at(Reason::directoryInTheWay, PathRole::stateFile, "/b/bridge-state/0a1b.json"),
      Failure::at(Reason::notAnOutput, PathRole::standardOutput, "").withFileMode(040755),
      Failure::at(Reason::sameDirectoryAs, PathRole::stateDirectory, "/b/bridge-state").withRelated({"/b/events"}),
      Failure::at(Reason::fileWritableByOthers, PathRole::program, "/opt/tb/bin/tb")
          .withFileMode(0100775)
          .from(LocationSource::ownPath, "/usr/local/bin/tb"),
      Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, "/srv/tools")
          .withOwner(1003)
          .from(LocationSource::ownPath, "/srv/tools/tb"),
      Failure::at(Reason::notSearchable, PathRole::ancestor, "/srv/locked").withOwner(0).withFileMode(040700),
      Failure::at(Reason::ignoresOwnership, PathRole::ancestor, "/Volumes/Disk"),
  };
  examples.insert(examples.end(), std::begin(byHand), std::end(byHand));
  std::vector<std::string> lines;
  // 65534 stands for the overflow ID of a user namespace.
  const ExplanationFacts facts{namesThem, [](uid_t uid) { return uid == 65534; }};
  // With these facts an owner of 1003 appears as "uid 1003 (bob)", and 65534 brings in the
  // sentence about user namespaces.
  for (const Failure& example : examples) lines.push_back(describeFailure(example, facts));

  // The roff escapes the section uses, undone.
  const auto plain = [](std::string text) {
    // The pairs are applied one after another, and "\e" has to come last: it yields a backslash,
    // which an earlier pass would take for the start of a new escape. The text "\e-" correctly
    // becomes "\-"; were "\e" undone first, the "\-" would then shrink to "-".
    const std::pair<std::string, std::string> escapes[] = {
        {"\\-", "-"}, {"\\(dq", "\""}, {"\\(lq", "\""}, {"\\(rq", "\""}, {"\\e", "\\"}};
    for (const auto& [from, to] : escapes) {
      // The search resumes behind the text just put in, so a replacement is never examined again
      // by the same pair and the loop ends.
      for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    }
    return text;
  };
  // "..." stands for any text; everything else must match exactly.
  const auto matches = [](const std::string& shown, const std::string& line) {
    // Here `at` is how far the program's line has been matched, and `from` is where the next piece
    // of the manual's text begins. The text is cut at each "..." and its pieces are looked for in
    // order.
    std::size_t at = 0;
    std::size_t from = 0;
    bool anything = false;  // the piece may start anywhere after a "..."
    while (true) {
      const std::size_t gap = shown.find("...", from);
      const std::string piece = shown.substr(from, gap == std::string::npos ? std::string::npos : gap - from);
      if (gap == std::string::npos) {
        // The last piece ends the line.
        if (line.size() < at + piece.size()) return false;
        // Without any "..." the lengths must agree as well, so a line that merely begins with the
        // manual's text does not count.
        if (!anything) return line.size() == at + piece.size() && line.compare(at, piece.size(), piece) == 0;
        // The last piece is compared with the end of the line, not searched for, as a search would
        // stop at its first occurrence: "a...b" matches "abcb", although a "b" already follows the
        // "a". The length check above keeps this piece from overlapping what was matched before,
        // so "ab...b" does not match "ab". If the text ends in "...", the piece is empty and any
        // ending will do.
        return line.compare(line.size() - piece.size(), piece.size(), piece) == 0;
      }
      // The first piece has to stand at the very start of the line. A later one is taken at its
      // earliest place, which leaves the most room for the pieces after it.
      const std::size_t found =
          anything ? line.find(piece, at) : (line.compare(at, piece.size(), piece) == 0 ? at : std::string::npos);
      if (found == std::string::npos) return false;
      at = found + piece.size();
      // Steps over the three dots.
      from = gap + 3;
      anything = true;
    }
  };

  // Read from the source tree, so the test sees the manual as it is being edited, without
  // installing it.
  std::istringstream manual(test::readFile(std::string(TOLVANE_SOURCE_DIR) + "/docs/tolvane-bridge.1"));
  std::string line;
  bool inReasons = false;
  bool afterTag = false;
  std::vector<std::string> shown;
  while (std::getline(manual, line)) {
    // Each section heading sets the flag anew, so it holds from REASONS up to the next heading.
    // The heading must be exactly this line.
    if (line.starts_with(".SH")) inReasons = line == ".SH REASONS";
    if (!inReasons) continue;
    // In man pages .TP starts a paragraph whose next line is its tag, and .TQ adds a further tag
    // to the same paragraph. The reason lines are such tags.
    if (line == ".TP" || line == ".TQ") {
      afterTag = true;
      continue;
    }
    // Drops the three characters of ".B ". Bold text in the body of a paragraph is not collected,
    // because the flag covers only the line right after .TP or .TQ.
    if (afterTag && line.starts_with(".B ")) shown.push_back(plain(line.substr(3)));
    if (afterTag && line.starts_with(".BR ")) {
      // Alternating bold and roman words: the bold ones, in quotes, are lines.
      std::vector<std::string> words;
      // Jumps from one opening quote to the next, past the closing one in between. This works on
      // the raw line: a quote that belongs to a reason is written as an escape such as "\(dq",
      // which does not split the word and is undone afterwards.
      for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', line.find('"', at + 1) + 1)) {
        words.push_back(line.substr(at + 1, line.find('"', at + 1) - at - 1));
      }
      // Takes the first, third, fifth quoted word and so on: "a" ", " "b" yields a and b. The
      // roman words between must be in quotes too, since unquoted ones are not counted and would
      // shift the rest.
      for (std::size_t word = 0; word < words.size(); word += 2) shown.push_back(plain(words[word]));
    }
    afterTag = false;
  }
  // If the heading were renamed or the macros changed, nothing would be collected and the loop
  // below would pass without checking anything; the minimum prevents that.
  ASSERT_GE(shown.size(), 20u) << "the REASONS section was not found where it was";
  // The check runs one way: each line of the manual needs a counterpart in the program, while an
  // example that the manual does not show is no error.
  for (const std::string& example : shown) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return matches(example, l); }))
        << "the manual shows a reason line the program does not print: " << example;
  }
}

}  // namespace
}  // namespace tolvane
