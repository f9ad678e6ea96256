// What a person can get wrong, for both commands, and the reason line each
// refusal gives when TOLVANE_EXPLAIN asks for it: the argument, the payload
// member, the variable, the place and the bit at fault, and the fix. Run
// without the variable, the same refusals print the notice alone, byte for
// byte, with the same status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "hook/session_state.h"
#include "support/notices.h"
#include "support/privileges.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::ProcessResult;

// Runs the program as a child process for each table row and compares its exit status and printed
// text with what the row expects. The first test arranges a fault once, then repeats the same
// refused run with TOLVANE_EXPLAIN unset, empty and set. The second takes a refusal, applies the
// fix its reason line prints, and runs again from the same setup, so a wrong or incomplete fix
// shows up as a second refusal. Each row gets a fresh temporary directory, and placeholders such
// as "<root>" in its texts are filled in once that directory is known. The session "s" in this
// payload and the tool word codex together give the key that the lock and state file rows build
// their names from, so they must change together.
const std::string kPayload = R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T"})";

// `both`: the hook run of kPayload and a prepare run that is fine but for
// the row's arrangement, each with the row's reason.
enum class Command { hook, prepare, both };

// Rows are initialised by position, so the order of the members is part of the table. The last two
// have defaults, and a row that needs `needsRoot` has to spell out the mask before it.
struct Row {
  const char* what;
  Command command;
  // The words after the command; "<tool-path>" and "<project>" stand for
  // an executable and a directory that are fine. None for `both`.
  std::vector<std::string> words;
  // Read only for a row whose command is `hook`: `both` sends kPayload and a prepare run gets
  // empty input, whatever stands here.
  std::string input;  // the hook's standard input
  // Builds what the row needs below `root` and changes the environment
  // (which holds HOME=<root>/home and TOLVANE_EVENT_DIR=<root>/base/events).
  std::function<void(const std::string& root, std::map<std::string, std::string>& env)> arrange;
  // The text after "reason: " and before the closing line feed; the check adds both.
  std::string reason;  // "<root>" stands for the root, "<other>" for the other user
  mode_t mask = 022;
  bool needsRoot = false;
};

// Replaces in place, going on after the inserted text and not inside it, so a `to` that contains
// `from` cannot loop. With "<root>" set to "/t", "<root>/a <root>/b" matches at 0, resumes at 2,
// and ends as "/t/a /t/b". `from` must not be empty, since an empty string is found at every
// position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// For rows whose fault lies in the words, the input or the mask alone: the tree and the
// environment stay as the loop set them up.
const auto kNothing = [](const std::string&, std::map<std::string, std::string>&) {};

TEST(ReasonLine, EveryRefusalSaysWhatToFix) {
  // Puts the valid tool word first, so that the fault a row shows lies in its options. The list is
  // taken by value because it is changed here.
  const auto prepareWith = [](std::vector<std::string> words) {
    words.insert(words.begin(), "codex");
    return words;
  };
  // Has to be the very name the hook derives from the tool word codex and kPayload's session, or
  // the directory a row puts there would not be in the hook's way. That row captures it by
  // reference, so it must outlive the table.
  const std::string lock = "bridge-state/" + sessionKey("codex", "s") + ".lock";
  // Byte positions in the payload reasons count from zero. The cut payload is 42 bytes long, so
  // its end is byte 42; in the stray-word payload the first member and its comma fill bytes 0 to
  // 18, so the 'n' is byte 19. The oversized payload is one byte more than the 1048576 its reason
  // names.
  const Row rows[] = {
      // The command line.
      {"a misspelt tool word",
       Command::hook,
       {"claude"},
       kPayload,
       kNothing,
       "unknown tool 'claude': expected codex or claude-code"},
      {"an unknown tool",
       Command::prepare,
       {"vim", "--project", "<project>", "--tool-path", "<tool-path>"},
       "",
       kNothing,
       "unknown tool 'vim': expected codex or claude-code"},
      {"no --project", Command::prepare, prepareWith({"--tool-path", "<tool-path>"}), "", kNothing,
       "--project is required"},
      {"no options at all", Command::prepare, {"claude-code"}, "", kNothing, "--project is required"},
      {"a relative project", Command::prepare, prepareWith({"--project", ".", "--tool-path", "<tool-path>"}), "",
       kNothing, "--project: '.' is not an absolute path"},
      {"a missing project", Command::prepare, prepareWith({"--project", "/nonexistent", "--tool-path", "<tool-path>"}),
       "", kNothing, "--project: '/nonexistent' is not a directory: No such file or directory"},
      {"a project with '..'", Command::prepare, prepareWith({"--project", "<root>/../x", "--tool-path", "<tool-path>"}),
       "", kNothing, "--project: '<root>/../x' holds a '..' component: give the path without it"},
      {"a tool by bare name", Command::prepare, prepareWith({"--project", "<project>", "--tool-path", "codex"}), "",
       kNothing, "--tool-path: 'codex' must be an absolute path to an executable file"},
      {"a tool that is not there", Command::prepare,
       prepareWith({"--project", "<project>", "--tool-path", "<root>/codex"}), "", kNothing,
       "--tool-path: '<root>/codex' is not an executable file: No such file or directory"},
      {"a task that is no UUID", Command::prepare,
       prepareWith({"--task", "xyz", "--project", "<project>", "--tool-path", "<tool-path>"}), "", kNothing,
       "--task: 'xyz' is not a UUID (8-4-4-4-12 hexadecimal digits)"},
      {"an option joined to its value", Command::prepare,
       prepareWith({"--project=<project>", "--tool-path", "<tool-path>"}), "", kNothing,
       "options take their value as the next argument, not after '=': '--project=<project>'"},
      {"an option given twice", Command::prepare, prepareWith({"--project", "<project>", "--project", "<project>"}), "",
       kNothing, "--project given twice"},
      {"an unknown option", Command::prepare, prepareWith({"--projct", "<project>", "--tool-path", "<tool-path>"}), "",
       kNothing, "unknown option '--projct': expected --task, --launch-id, --project or --tool-path"},
      {"an option without its value", Command::prepare,
       prepareWith({"--project", "<project>", "--tool-path", "<tool-path>", "--task"}), "", kNothing,
       "--task has no value after it"},
      // The payload.
      {"a payload cut short",
       Command::hook,
       {"codex"},
       R"({"session_id":"s1","hook_event_name":"Sess)",
       kNothing,
       "the payload is not JSON: unexpected end of the text at byte 42, expected the rest of the string (control "
       "characters are written escaped)"},
      {"a payload with a stray word",
       Command::hook,
       {"codex"},
       R"({"session_id":"s1",nope})",
       kNothing,
       "the payload is not JSON: unexpected 'n' at byte 19, expected a member name in quotation marks"},
      {"no hook event name",
       Command::hook,
       {"codex"},
       R"({"session_id":"s1"})",
       kNothing,
       "the payload has no \"hook_event_name\" string"},
      {"no session ID",
       Command::hook,
       {"codex"},
       R"({"hook_event_name":"SessionStart"})",
       kNothing,
       "the payload has no \"session_id\" string"},
      {"a session ID that is a number",
       Command::hook,
       {"codex"},
       R"({"session_id":7,"hook_event_name":"Stop"})",
       kNothing,
       "the payload's \"session_id\" is a JSON number, not a string"},
      {"an array", Command::hook, {"codex"}, "[1,2]", kNothing, "the payload is a JSON array, not an object"},
      {"a payload over the limit",
       Command::hook,
       {"codex"},
       std::string(1048577, ' '),
       kNothing,
       "the payload is larger than 1048576 bytes"},
      // Where the files go: the variable at fault.
      {"a relative TOLVANE_EVENT_DIR",
       Command::both,
       {},
       "",
       [](const std::string&, auto& env) { env["TOLVANE_EVENT_DIR"] = "events"; },
       "TOLVANE_EVENT_DIR: 'events' is not an absolute path: unset it, or set it to an absolute path"},
      {"neither HOME nor TOLVANE_EVENT_DIR",
       Command::both,
       {},
       "",
       [](const std::string&, auto& env) {
         // Both have to go, because the starting environment holds both and either one alone would
         // name a place.
         env.erase("TOLVANE_EVENT_DIR");
         env.erase("HOME");
       },
       "HOME is not set, and neither is TOLVANE_EVENT_DIR: there is no events directory: set HOME to your home "
       "directory, or TOLVANE_EVENT_DIR to the events directory"},
      {"an empty HOME",
       Command::both,
       {},
       "",
       [](const std::string&, auto& env) {
         env.erase("TOLVANE_EVENT_DIR");
         // Set but empty is a case of its own, with another reason than the unset HOME of the row
         // above.
         env["HOME"] = "";
       },
       "HOME is empty: set it to your home directory, or set TOLVANE_EVENT_DIR to the events directory"},
      {"a launcher's TOLVANE_EVENT_DIR",
       Command::hook,
       {"codex"},
       kPayload,
       [](const std::string& root, auto& env) {
         // The directory below is left in good order, so the fault is the mode of pub alone. That
         // mode is set by a separate chmod, which, unlike mkdir, is not narrowed by the umask of
         // the test process.
         test::makeDirectories(root + "/pub/base", 0755);
         ::chmod((root + "/pub").c_str(), 0777);
         env["TOLVANE_EVENT_DIR"] = root + "/pub/base/events";
         // This variable is what changes the end of the line: the same layout without it, in the
         // row about an ancestor anyone may write, ends in "(the events directory comes from
         // TOLVANE_EVENT_DIR)" and does not mention a launcher.
         env["TOLVANE_PROJECT_KEY"] = "/src/demo";
       },
       "ancestor '<root>/pub' is writable by its group and others (mode 0777) and not sticky: chmod go-w "
       "'<root>/pub' (the events directory comes from TOLVANE_EVENT_DIR, which the launcher that started the agent "
       "set)"},
      {"a process-relative TOLVANE_EVENT_DIR",
       Command::both,
       {},
       "",
       [](const std::string&, auto& env) { env["TOLVANE_EVENT_DIR"] = "/proc/self/cwd/events"; },
       "TOLVANE_EVENT_DIR names a process-relative path, '/proc/self/cwd/events', which means another directory to "
       "every process that opens it: give a real directory"},
      {"TOLVANE_EVENT_DIR through a descriptor",
       Command::both,
       {},
       "",
       [](const std::string&, auto& env) { env["TOLVANE_EVENT_DIR"] = "/dev/fd/0/events"; },
       "TOLVANE_EVENT_DIR names a process-relative path, '/dev/fd/0/events', which means another directory to "
       "every process that opens it: give a real directory"},
      {"a process-relative HOME",
       Command::both,
       {},
       "",
       [](const std::string&, auto& env) {
         // While TOLVANE_EVENT_DIR is set the line would speak of that variable, so it is removed
         // to bring HOME into play.
         env.erase("TOLVANE_EVENT_DIR");
         env["HOME"] = "/proc/self/cwd";
       },
       "HOME names a process-relative path, '/proc/self/cwd', which means another directory to every process that "
       "opens it: give a real directory"},
      {"events named like the state directory",
       Command::both,
       {},
       "",
       [](const std::string& root, auto& env) { env["TOLVANE_EVENT_DIR"] = root + "/base/bridge-state"; },
       "events directory '<root>/base/bridge-state' has the name 'bridge-state', which the program gives to another "
       "directory beside it: choose another name (the events directory comes from TOLVANE_EVENT_DIR)"},
      {"events named like the launchers directory",
       Command::both,
       {},
       "",
       [](const std::string& root, auto& env) { env["TOLVANE_EVENT_DIR"] = root + "/base/launchers"; },
       "events directory '<root>/base/launchers' has the name 'launchers', which the program gives to another "
       "directory beside it: choose another name (the events directory comes from TOLVANE_EVENT_DIR)"},
      {"events named like the launchers directory in other letters",
       Command::both,
       {},
       "",
       [](const std::string& root, auto& env) { env["TOLVANE_EVENT_DIR"] = root + "/base/LAUNCHERS"; },
       "events directory '<root>/base/LAUNCHERS' has the name 'LAUNCHERS', which the program gives to another "
       "directory beside it: choose another name (the events directory comes from TOLVANE_EVENT_DIR)"},
      // A name that reads as "launchers" is shown as what it holds.
      {"events named like the launchers directory with a filler that shows as nothing",
       Command::both,
       {},
       "",
       [](const std::string& root, auto& env) { env["TOLVANE_EVENT_DIR"] = root + "/base/launchers\u3164"; },
       "events directory '<root>/base/launchers\\u{3164}' has the name 'launchers\\u{3164}', which the program "
       "gives to another directory beside it: choose another name (the events directory comes from "
       "TOLVANE_EVENT_DIR)"},
      {"an events directory others may write in",
       Command::hook,
       {"codex"},
       kPayload,
       [](const std::string& root, auto&) {
         // The directory already exists and is open to others, so the expected line differs from
         // the one for an ancestor: files may have been left in it, and they have to be removed
         // before the chmod.
         test::makeDirectories(root + "/base/events", 0700);
         ::chmod((root + "/base/events").c_str(), 0777);
       },
       "events directory '<root>/base/events' is writable by its group and others (mode 0777) and not sticky, so "
       "others may have left files in it: remove what is not yours, then chmod go-w '<root>/base/events' (the events "
       "directory comes from TOLVANE_EVENT_DIR)"},
      {"a launchers directory its group may write in", Command::prepare,
       prepareWith({"--project", "<project>", "--tool-path", "<tool-path>"}), "",
       [](const std::string& root, auto&) {
         // Mode 0770 has the group's write bit but not the others', so the line says "its group"
         // and g-w, where 0777 gives "its group and others" and go-w. The fault is in the
         // launchers directory, which is why the row runs prepare.
         test::makeDirectories(root + "/base/launchers", 0700);
         ::chmod((root + "/base/launchers").c_str(), 0770);
       },
       "launchers directory '<root>/base/launchers' is writable by its group (mode 0770) and not sticky, so others "
       "may have left files in it: remove what is not yours, then chmod g-w '<root>/base/launchers' (the events "
       "directory comes from TOLVANE_EVENT_DIR)"},
      {"a line feed in the events directory", Command::prepare,
       prepareWith({"--project", "<project>", "--tool-path", "<tool-path>"}), "",
       [](const std::string& root, auto& env) { env["TOLVANE_EVENT_DIR"] = root + "/pub\nreason: all fine/events"; },
       "events directory '<root>/pub\\x0areason: all fine/events' holds a control or format character (the events "
       "directory comes from TOLVANE_EVENT_DIR)"},
      {"a line feed on the way, refused by the walk",
       Command::hook,
       {"codex"},
       kPayload,
       [](const std::string& root, auto& env) {
         // Printed raw, this name would break the line and start a new one reading "reason: all
         // fine". The expected text therefore shows the line feed as \x0a, and the path in the
         // chmod command is quoted as $'...', where the shell turns that escape back into the real
         // byte.
         test::makeDirectories(root + "/pub\nreason: all fine/base", 0755);
         ::chmod((root + "/pub\nreason: all fine").c_str(), 0777);
         env["TOLVANE_EVENT_DIR"] = root + "/pub\nreason: all fine/base/events";
       },
       "ancestor '<root>/pub\\x0areason: all fine' is writable by its group and others (mode 0777) and not sticky: "
       "chmod go-w $'<root>/pub\\x0areason: all fine' (the events directory comes from TOLVANE_EVENT_DIR)"},
      // Permissions: the bit, and the command that mends it.
      {"a home its group may write",
       Command::both,
       {},
       "",
       [](const std::string& root, auto& env) {
         // The mode is set again by chmod after this call so that the group's write bit is there
         // whatever umask the test runs under.
         test::makeDirectories(root + "/home", 0775);
         ::chmod((root + "/home").c_str(), 0775);
         // Leaves HOME to decide the place, which the end of the expected line confirms: the
         // directory is "the default one under HOME".
         env.erase("TOLVANE_EVENT_DIR");
       },
       "ancestor '<root>/home' is writable by its group (mode 0775) and not sticky: chmod g-w '<root>/home' (the "
       "events directory is the default one under HOME)"},
      {"an ancestor anyone may write",
       Command::both,
       {},
       "",
       [](const std::string& root, auto& env) {
         test::makeDirectories(root + "/pub/base", 0755);
         ::chmod((root + "/pub").c_str(), 0777);
         // The refused directory is pub, two levels above the events directory, which does not
         // exist yet: the line has to name the ancestor at fault and not the path that was set.
         env["TOLVANE_EVENT_DIR"] = root + "/pub/base/events";
       },
       "ancestor '<root>/pub' is writable by its group and others (mode 0777) and not sticky: chmod go-w "
       "'<root>/pub' (the events directory comes from TOLVANE_EVENT_DIR)"},
      // The directories themselves.
      {"the events directory is a link",
       Command::hook,
       {"codex"},
       kPayload,
       [](const std::string& root, auto&) {
         test::makeDirectories(root + "/base", 0700);
         // The link's target is a real, private directory, so nothing but the link itself can be
         // the ground for refusing.
         test::makeDirectories(root + "/elsewhere", 0700);
         ::symlink((root + "/elsewhere").c_str(), (root + "/base/events").c_str());
       },
       "events directory '<root>/base/events' is a symbolic link: the program writes only into a real directory "
       "(the events directory comes from TOLVANE_EVENT_DIR)"},
      {"the launchers directory is a link", Command::prepare,
       prepareWith({"--project", "<project>", "--tool-path", "<tool-path>"}), "",
       [](const std::string& root, auto&) {
         // The events directory is not made here, so the link at the launchers name is the one
         // thing out of order.
         test::makeDirectories(root + "/base", 0700);
         test::makeDirectories(root + "/elsewhere", 0700);
         ::symlink((root + "/elsewhere").c_str(), (root + "/base/launchers").c_str());
       },
       "launchers directory '<root>/base/launchers' is a symbolic link: the program writes only into a real "
       "directory (the events directory comes from TOLVANE_EVENT_DIR)"},
      {"the lock file is a directory",
       Command::hook,
       {"codex"},
       kPayload,
       [&lock](const std::string& root, auto&) { test::makeDirectories(root + "/base/" + lock, 0700); },
       "lock file '<root>/base/" + lock + "' is not a regular file"},
      {"a mask that takes the owner's read bit",
       Command::both,
       {},
       "",
       kNothing,
       "the file-creation mask 0477 would leave the files unusable to their owner: set one that keeps the owner's "
       "bits, such as umask 022",
       0477},
      {"another user's directory on the way",
       Command::both,
       {},
       "",
       [](const std::string& root, auto& env) {
         // Built while the test's user still owns it, and given away afterwards.
         test::makeDirectories(root + "/theirs/base", 0755);
         test::giveToOtherUser(root + "/theirs");
         env["TOLVANE_EVENT_DIR"] = root + "/theirs/base/events";
       },
       "ancestor '<root>/theirs' is owned by uid <other>, not by you or root, who can rename what lies below it: "
       "choose a place of your own (the events directory comes from TOLVANE_EVENT_DIR)",
       022,
       true},
  };
  // Rows are independent: a failed expectation is reported with the row's `what` and the loop goes
  // on to the next.
  for (const Row& row : rows) {
    if (row.needsRoot && test::skipRowWithoutRoot(row.what)) continue;
    test::TempDir dir;
    // The root lies beside the project and not above it, so a mode or owner that a row changes
    // below the root cannot spoil the project path as well.
    const std::string root = dir / "root";
    test::makeDirectories(root, 0700);
    const std::string project = dir / "project";
    test::makeDirectories(project, 0755);
    std::map<std::string, std::string> environment = test::bridgeEnvironment(root);
    // Runs once, before any check. A `both` row then makes six runs on the same tree, two commands
    // with three values of the variable each, so a refusal that changed the tree would show in the
    // runs after it.
    row.arrange(root, environment);
    // Takes a copy, so the table keeps its placeholders. Words and reasons go through the same
    // function, which keeps the path given to the program and the path expected in its line
    // identical.
    const auto fill = [&](std::string text) {
      replaceAll(text, "<project>", project);
      replaceAll(text, "<tool-path>", test::bridgeBinary());
      replaceAll(text, "<root>", root);
      replaceAll(text, "<other>", test::otherUserShown());
      return text;
    };
    // Checks one command three times. The command is passed in and not read from the row, because
    // a `both` row calls this once for each.
    const auto check = [&](Command command, const std::vector<std::string>& words, const std::string& input) {
      std::vector<std::string> arguments = {command == Command::hook ? "hook" : "prepare"};
      for (const std::string& word : words) arguments.push_back(fill(word));
      const std::string notice = command == Command::hook ? test::kHookNotice : test::kPrepareNotice;
      const std::string what = std::string(row.what) + (command == Command::hook ? " (hook)" : " (prepare)");
      // Without the variable, and with an empty one, the notice alone.
      for (const char* explain : {static_cast<const char*>(nullptr), "", "1"}) {
        // A fresh copy for each run, so that a value of TOLVANE_EXPLAIN does not carry over into
        // the next.
        std::map<std::string, std::string> asked = environment;
        // A null pointer means that the variable is left out altogether, which is a different case
        // from setting it to "".
        if (explain != nullptr) asked["TOLVANE_EXPLAIN"] = explain;
        test::ProcessSetup setup = test::programRun(test::bridgeBinary(), arguments, asked, input);
        // The row's mask goes to the child through its setup; the umask of the test process is not
        // touched. With 0477 the child would create files without the owner's read bit.
        setup.umask = row.mask;
        const ProcessResult result = test::runProcess(setup);
        const bool explained = explain != nullptr && *explain != '\0';
        // A refused hook still ends with 0, so for it the error text is the only sign of the
        // refusal; prepare ends with 64.
        EXPECT_EQ(result.status, command == Command::hook ? 0 : 64) << what;
        EXPECT_EQ(result.out, "") << what;
        // Compares the whole text, so an extra line or a missing line feed fails too. For the row
        // without --project the explained run must print the prepare notice followed by "reason:
        // --project is required" and one line feed.
        EXPECT_EQ(result.err, notice + (explained ? "reason: " + fill(row.reason) + "\n" : "")) << what;
      }
    };
    if (row.command != Command::prepare) {
      // A `both` row has no words or input of its own, so the sound codex run is put together
      // here.
      check(Command::hook, row.command == Command::both ? std::vector<std::string>{"codex"} : row.words,
            row.command == Command::both ? kPayload : row.input);
    }
    if (row.command != Command::hook) {
      check(Command::prepare,
            row.command == Command::both
                ? std::vector<std::string>{"codex", "--project", "<project>", "--tool-path", "<tool-path>"}
                : row.words,
            "");
    }
  }
}

// The fix at the end of a reason line: the text after its last ": ",
// without the setting that named the place.
std::string printedFix(const std::string& err) {
  // For "reason: ancestor '/r/grp' is writable by its group (mode 0775) and not sticky: chmod g-w
  // '/r/grp' (the events directory comes from TOLVANE_EVENT_DIR)", the prefix and the bracket are
  // cut, then the text after the last ": " is returned: "chmod g-w '/r/grp'". Without a reason
  // line or a ": " the result is empty.
  const std::size_t start = err.find("reason: ");
  if (start == std::string::npos) return {};
  std::string line = err.substr(start + 8);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // Left on, the bracketed setting would be pasted into the shell as part of the command.
  if (const std::size_t setting = line.rfind(" (the events directory "); setting != std::string::npos) {
    line.resize(setting);
  }
  // Searching from the end skips colons in the explanation, but it also means that a path in the
  // command must not hold ": " itself, or the command would be cut inside the path.
  const std::size_t colon = line.rfind(": ");
  return colon == std::string::npos ? std::string() : line.substr(colon + 2);
}

// Each refusal a person can mend, mended as the line says: its command
// pasted into zsh as the same user, or the setting it names changed; then
// the same run again, which now works (a prepare's also makes the hook
// runs of its launcher work). Where only someone else can mend it, the
// line names who.
TEST(ReasonLine, ThePrintedFixMakesTheNextRunWork) {
  enum class Fix {
    command,      // the line's last part, run with zsh -f -c
    asSaid,       // `change` does what the line asks (a setting, a word)
    someoneElse,  // the line names who can
  };
  // The state both runs share: `arrange` writes the fault into it, `change` takes the fault out,
  // and the runner reads it anew each time.
  struct Setup {
    std::map<std::string, std::string> environment;
    std::vector<std::string> words;    // after the command word
    std::vector<std::string> wrapper;  // what the run is started through
  };
  struct FixRow {
    const char* what;
    Command command;  // hook or prepare
    // Run, and mended, by a user who is not root (root may enter and write
    // anything): the other user when the test runs as root.
    bool unprivileged;
    bool needsRoot;  // to give something to another user
    // Builds the layout below `root` for `user` and changes the setup.
    std::function<void(const std::string& root, uid_t user, Setup& setup)> arrange;
    // Searched for anywhere in the error text; for a `command` row it must also equal the whole of
    // the extracted command.
    std::string says;  // part of the line: the fix, or who can make it
    Fix fix;
    // Must be given for `asSaid`, since calling an empty std::function throws. The other two kinds
    // do not call it.
    std::function<void(const std::string& root, Setup& setup)> change = nullptr;
  };
  // Does nothing when the run uses the test's own user, who already owns what was just made.
  // Otherwise the test is root and hands the path over; a failure is recorded with the path, and
  // the row goes on.
  const auto own = [](const std::string& path, uid_t user) {
    if (user != ::getuid() && ::lchown(path.c_str(), user, test::otherGroup()) != 0) ADD_FAILURE() << path;
  };
  const std::string key = sessionKey("codex", "s");
  const FixRow rows[] = {
    {"the user's own directory of mode 0000 on the way", Command::hook, true, false,
     [&](const std::string& root, uid_t user, Setup& setup) {
       // Both levels are made and handed over before the mode drops to 0000, because a user who is
       // not root can reach nothing below such a directory. The base already exists, so entering
       // mine is all that is missing, and the fix is u+x alone.
       test::makeDirectories(root + "/mine/base", 0700);
       own(root + "/mine", user);
       own(root + "/mine/base", user);
       ::chmod((root + "/mine").c_str(), 0000);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/mine/base/events";
     },
     "chmod u+x '<root>/mine'", Fix::command},
    {"the user's own base of mode 0000, where the events directory is still to be made", Command::hook, true, false,
     [&](const std::string& root, uid_t user, Setup& setup) {
       // Here the events directory has to be created directly in mine, so the fix must give write
       // as well as search permission: u+wx, against u+x in the row above.
       test::makeDirectories(root + "/mine", 0700);
       own(root + "/mine", user);
       ::chmod((root + "/mine").c_str(), 0000);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/mine/events";
     },
     "chmod u+wx '<root>/mine'", Fix::command},
    {"a shared sticky base, prepared", Command::prepare, true, true,
     [](const std::string& root, uid_t, Setup& setup) {
       // The base belongs to root and is open to all with the sticky bit, while the run is another
       // user's. The printed mkdir makes the user's own private directories ahead of time, and
       // prepare's line lists three of them.
       test::makeDirectories(root + "/tmp", 0777);
       ::chmod((root + "/tmp").c_str(), 01777);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/tmp/events";
     },
     "mkdir -m 700 '<root>/tmp/events' '<root>/tmp/launchers' '<root>/tmp/bridge-state'", Fix::command},
    {"a shared sticky base, hooked", Command::hook, true, true,
     [](const std::string& root, uid_t, Setup& setup) {
       // Same base as for prepare, but the hook's line leaves the launchers directory out.
       test::makeDirectories(root + "/tmp", 0777);
       ::chmod((root + "/tmp").c_str(), 01777);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/tmp/events";
     },
     "mkdir -m 700 '<root>/tmp/events' '<root>/tmp/bridge-state'", Fix::command},
    {"the user's own directory that lets no one create in it", Command::hook, true, false,
     [&](const std::string& root, uid_t user, Setup& setup) {
       test::makeDirectories(root + "/ro", 0700);
       own(root + "/ro", user);
       ::chmod((root + "/ro").c_str(), 0555);
       // Two levels are missing here, T and events. The line has to name ro, the nearest directory
       // that exists, since that is where creation fails.
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/ro/T/events";
     },
     "chmod u+w '<root>/ro'", Fix::command},
    {"the user's own sticky events directory", Command::hook, false, false,
     [](const std::string& root, uid_t, Setup&) {
       test::makeDirectories(root + "/base/events", 0700);
       ::chmod((root + "/base/events").c_str(), 01700);
     },
     "chmod -t '<root>/base/events'", Fix::command},
    {"a directory at the state file's name", Command::hook, false, false,
     [&](const std::string& root, uid_t, Setup&) {
       // Left empty, so that the rmdir in the line can remove it. The name comes from the same key
       // as the payload's session.
       test::makeDirectories(root + "/base/bridge-state/" + key + ".json", 0700);
     },
     "rmdir '<root>/base/bridge-state/" + key + ".json'", Fix::command},
    {"a lock file another user left", Command::hook, false, true,
     [&](const std::string& root, uid_t, Setup&) {
       test::makeDirectories(root + "/base/bridge-state", 0700);
       test::writeFile(root + "/base/bridge-state/" + key + ".lock", "");
       // The file goes to the other user but bridge-state stays with the one who runs the test.
       // Deleting a file is decided by its directory, so the printed rm works although the file is
       // not the user's own.
       test::giveToOtherUser(root + "/base/bridge-state/" + key + ".lock");
     },
     "rm -f '<root>/base/bridge-state/" + key + ".lock'", Fix::command},
    {"an ancestor writable by others whose name holds an apostrophe and a line feed", Command::hook, false, false,
     [](const std::string& root, uid_t, Setup& setup) {
       // The apostrophe would end an ordinary quoted word, and the line feed would split the
       // reason line. Inside $'...' they are written \' and \x0a, and running the command in zsh
       // proves that the quoting leads back to the real name.
       test::makeDirectories(root + "/it's\nhere/base", 0700);
       ::chmod((root + "/it's\nhere").c_str(), 0777);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/it's\nhere/base/events";
     },
     "chmod go-w $'<root>/it\\'s\\x0ahere'", Fix::command},
    // Made by hand under umask 002 with a group of one's own: refused all
    // the same, since the program cannot tell whose the group is.
    {"a directory made under umask 002", Command::hook, false, false,
     [](const std::string& root, uid_t, Setup& setup) {
       test::makeDirectories(root + "/grp/base", 0700);
       ::chmod((root + "/grp").c_str(), 0775);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/grp/base/events";
     },
     "chmod g-w '<root>/grp'", Fix::command},
    {"--task's value left out", Command::prepare, false, false,
     [](const std::string&, uid_t, Setup& setup) { setup.words.insert(setup.words.begin() + 1, "--task"); },
     "--task has no value: the option '--project' after it was taken for its value: give --task its value, or "
     "leave --task out",
     Fix::asSaid, [](const std::string&, Setup& setup) { setup.words.erase(setup.words.begin() + 1); }},
    {"standard output on a directory", Command::prepare, false, false,
     [](const std::string&, uid_t, Setup& setup) {
       // The runner appends the program and its arguments after this list. The last "zsh" becomes
       // $0, so "$@" is exactly the program's command line, and 1</ opens the root directory as
       // its standard output; it is opened for reading because a directory cannot be opened for
       // writing.
       setup.wrapper = {"/usr/bin/env", "zsh", "-f", "-c", "exec \"$@\" 1</", "zsh"};
     },
     "standard output is a directory, where prepare prints the launcher's path: run it with standard output on a "
     "pipe, a file or a terminal",
     Fix::asSaid,
     [](const std::string& root, Setup& setup) {
       // Refused before anything was made.
       EXPECT_FALSE(test::exists(root + "/base"));
       // Started directly again, prepare writes to the output that the test collects, where the
       // launcher's path is looked for below.
       setup.wrapper.clear();
     }},
    {"root's run with another user's HOME", Command::hook, false, true,
     [](const std::string& root, uid_t, Setup& setup) {
       test::makeDirectories(root + "/theirs", 0755);
       test::giveToOtherUser(root + "/theirs");
       // With no TOLVANE_EVENT_DIR the place follows from HOME, which now belongs to someone other
       // than the root user making the run.
       setup.environment.erase("TOLVANE_EVENT_DIR");
       setup.environment["HOME"] = root + "/theirs";
     },
     "HOME leads through another user's directory: set HOME to your own home directory, or run the program as "
     "that user",
     Fix::asSaid,
     [](const std::string& root, Setup& setup) {
       test::makeDirectories(root + "/own", 0700);
       // HOME is still the only setting, so the search for the record at the end of the loop
       // follows it to this new home.
       setup.environment["HOME"] = root + "/own";
     }},
    {"another user's directory on the way", Command::hook, false, true,
     [](const std::string& root, uid_t, Setup& setup) {
       test::makeDirectories(root + "/theirs/base", 0755);
       test::giveToOtherUser(root + "/theirs");
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/theirs/base/events";
     },
     "is owned by uid <other>, not by you or root, who can rename what lies below it: choose a place of your own",
     Fix::asSaid,
     [](const std::string& root, Setup& setup) { setup.environment["TOLVANE_EVENT_DIR"] = root + "/base/events"; }},
    {"another user's private directory in a sticky base", Command::hook, true, true,
     [](const std::string& root, uid_t, Setup& setup) {
       // Root owns this directory and the sticky bit keeps other users from removing it, so there
       // is no command the running user could paste, and the row ends after the check of the line.
       test::makeDirectories(root + "/tmp/events", 0700);
       ::chmod((root + "/tmp").c_str(), 01777);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/tmp/events";
     },
     "events directory '<root>/tmp/events' is owned by uid 0 (root), not by you: only its owner can remove it",
     Fix::someoneElse},
    {"another user's directory on the way that the user may not enter", Command::hook, true, true,
     [](const std::string& root, uid_t, Setup& setup) {
       // The line names locked and not x: the user cannot look past the first directory that keeps
       // them out.
       test::makeDirectories(root + "/locked/x", 0700);
       ::chmod((root + "/locked").c_str(), 0700);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/locked/x/events";
     },
     "ancestor '<root>/locked' does not let you in (owned by uid 0 (root), mode 0700): only its owner can let you in",
     Fix::someoneElse},
#if defined(__linux__)
    {"a run inside a user namespace", Command::hook, true, false,
     [&](const std::string& root, uid_t user, Setup& setup) {
       test::makeDirectories(root + "/ns", 0700);
       own(root + "/ns", user);
       setup.environment["TOLVANE_EVENT_DIR"] = root + "/ns/events";
       // unshare -r maps just the current user, to root, and other owners then show as 65534. That
       // needs an ordinary user: started by real root, uid 0 would map to itself and '/' would
       // look like the run's own.
       setup.wrapper = {"/usr/bin/unshare", "-r"};
     },
     "ancestor '/' is owned by uid 65534, not by you or root, and that ID stands for every owner this run's user "
     "namespace does not map (as under unshare -r), so the program cannot tell who owns it: run it outside the user "
     "namespace",
     Fix::asSaid, [](const std::string&, Setup& setup) { setup.wrapper.clear(); }},
#endif
  };
  for (const FixRow& row : rows) {
    if (row.needsRoot && test::skipRowWithoutRoot(row.what)) continue;
    test::TempDir dir;
    // The other user has to pass through this directory to reach the root, the project and the
    // program copy, so it must be open for entering.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // An unprivileged row run by root switches to the other user; in all other cases the test's
    // own user is kept, who for an unprivileged row is then already not root.
    const uid_t user = row.unprivileged && test::isRoot() ? test::otherUser() : ::getuid();
    const bool asOtherUser = user != ::getuid();
    const std::string root = dir / "root";
    test::makeDirectories(root, 0755);
    const std::string project = dir / "project";
    test::makeDirectories(project, 0755);
    // The copy lies in the directory just opened, so the other user can run it even if the place
    // of the built program is closed to them.
    const std::string program = asOtherUser ? test::copyOfTheProgram(dir / "program") : test::bridgeBinary();
    // Words that work as they stand. The row about --task relies on the tool word being first: it
    // inserts at index 1, giving codex --task --project and so on, so "--project" is taken for the
    // value, and its change erases index 1 again.
    Setup setup{test::bridgeEnvironment(root), {"codex", "--project", project, "--tool-path", "/usr/bin/true"}, {}};
    // Stays set for the second run too, so if that one is refused as well, its failure message
    // shows the reason.
    setup.environment["TOLVANE_EXPLAIN"] = "1";
    row.arrange(root, user, setup);
    const auto fill = [&](std::string text) {
      replaceAll(text, "<root>", root);
      replaceAll(text, "<other>", test::otherUserShown());
      return text;
    };
    // Captures `setup` by reference, so the same call repeats the run with whatever `change` has
    // altered in between.
    const auto run = [&](Command command) {
      test::ProcessSetup process;
      // The wrapper comes first and the program follows as its arguments; an empty wrapper starts
      // the program directly.
      process.argv = setup.wrapper;
      process.argv.insert(process.argv.end(), {program, command == Command::hook ? "hook" : "prepare"});
      if (command == Command::hook) {
        process.argv.emplace_back("codex");
        process.input = kPayload;
      } else {
        process.argv.insert(process.argv.end(), setup.words.begin(), setup.words.end());
      }
      process.environment = setup.environment;
      // A directory any user can enter, so the run does not depend on where the test was started.
      process.workingDirectory = "/";
      if (asOtherUser) process.uid = user;
      return test::runProcess(process);
    };

    const ProcessResult refused = run(row.command);
    // Where the system does not allow a user namespace, unshare fails before the program starts
    // and no reason line appears. That is taken as a missing feature and the row is skipped; for
    // any other row a missing reason fails at the assertion below.
    if (!setup.wrapper.empty() && setup.wrapper.front() == "/usr/bin/unshare" &&
        refused.err.find("reason: ") == std::string::npos) {
      std::printf("row \"%s\": no user namespace here (%s): skipped\n", row.what, refused.err.c_str());
      continue;
    }
    const std::string notice = row.command == Command::hook ? test::kHookNotice : test::kPrepareNotice;
    EXPECT_EQ(refused.status, row.command == Command::hook ? 0 : 64) << row.what;
    // Stops the test here, since without a reason line there is no fix to extract or apply.
    ASSERT_TRUE(refused.err.starts_with(notice + "reason: ")) << row.what << ": " << refused.err;
    EXPECT_NE(refused.err.find(fill(row.says)), std::string::npos) << row.what << ": " << refused.err;
    switch (row.fix) {
      case Fix::someoneElse:
        // Goes on with the next row, not just out of the switch: nothing was mended, so a second
        // run would be refused again.
        continue;
      case Fix::asSaid:
        row.change(root, setup);
        break;
      case Fix::command: {
        // The line's own command, as the user pastes it.
        const std::string command = printedFix(refused.err);
        // Equality catches stray text around the command, which the search above would let
        // through.
        EXPECT_EQ(command, fill(row.says)) << row.what;
        test::ProcessSetup shell;
        // zsh and not sh, because the line may use $'...' quoting; -f keeps the user's own startup
        // files out of the result.
        shell.argv = {"/usr/bin/env", "zsh", "-f", "-c", command};
        shell.environment = test::baseEnvironment(root + "/home");
        shell.workingDirectory = "/";
        // Has to be the user of the refused run: done as root, a chmod or mkdir that the user may
        // not do would pass, and the new directories would belong to root.
        if (asOtherUser) shell.uid = user;
        const ProcessResult mended = test::runProcess(shell);
        EXPECT_EQ(mended.status, 0) << row.what << ": " << command << ": " << mended.err;
        break;
      }
    }
    // prepare writes no event record itself, so a hook run on the same setup follows it, which
    // also gives the count below something to find.
    std::vector<Command> again = {row.command};
    if (row.command == Command::prepare) again.push_back(Command::hook);
    for (const Command command : again) {
      const ProcessResult result = run(command);
      const std::string what = std::string(row.what) + (command == Command::hook ? " (hook)" : " (prepare)");
      EXPECT_EQ(result.status, 0) << what;
      // For the hook this is the check that counts, since its status is 0 even when it refuses.
      EXPECT_EQ(result.err, "") << what;
      if (command == Command::prepare) {
        EXPECT_TRUE(result.out.ends_with(".command\n")) << what << ": " << result.out;
      }
    }
    // A row that removed the variable works from HOME, so the default place below it is spelled
    // out here and must match the one the program uses.
    const std::string events = setup.environment.contains("TOLVANE_EVENT_DIR")
                                   ? setup.environment["TOLVANE_EVENT_DIR"]
                                   : setup.environment["HOME"] + "/Library/Application Support/Tolvane/events";
    int records = 0;
    for (const std::string& entry : test::listTree(events)) records += entry.ends_with(".json");
    // Exactly one record, from the one hook run that was accepted. Zero would mean that the hook
    // stayed silent without writing, two that the refused run had left a record as well.
    EXPECT_EQ(records, 1) << row.what << ": " << events;
  }
}

}  // namespace
}  // namespace tolvane
