// The layouts above the events directory that both commands must accept,
// for root and for an ordinary user, and what a refused one leaves: nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/acl.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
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

using test::kHookNotice;
using test::kPrepareNotice;
// One fixed payload means that each hook() call reports the same turn of the same session, so a
// successful run in a fresh events directory leaves one record.
const std::string kPayload = R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T"})";

// Holds what stays the same between the runs of one layout, so that hook and prepare see the same
// environment, user and project.
struct Runner {
  std::string program;
  std::map<std::string, std::string> environment;
  // Empty means the run keeps the identity of the test process; a value needs root, as an ordinary
  // process may not switch to another user.
  std::optional<uid_t> uid;
  std::string project;

  ProcessResult run(const std::vector<std::string>& arguments, const std::string& input, mode_t mask = 022) const {
    test::ProcessSetup setup = test::programRun(program, arguments, environment, input);
    setup.uid = uid;
    setup.umask = mask;
    return test::runProcess(setup);
  }
  ProcessResult hook() const { return run({"hook", "codex"}, kPayload); }
  ProcessResult prepare(mode_t mask = 022) const {
    return run({"prepare", "codex", "--project", project, "--tool-path", "/usr/bin/true"}, "", mask);
  }
};

int eventRecords(const std::string& events) {
  int count = 0;
  for (const std::string& entry : test::listTree(events)) count += entry.ends_with(".json");
  return count;
}

// Hands a directory to `owner` (nothing to do when that is this process).
void own(const std::string& path, uid_t owner) {
  // lchown would change a link itself, not its target. A failed change marks the test as failed
  // but lets the row go on.
  if (owner != ::getuid() && ::lchown(path.c_str(), owner, test::otherGroup()) != 0) ADD_FAILURE() << path;
}

TEST(AncestryProcess, LayoutsThatPass) {
  struct Row {
    const char* what;
    // Builds the layout in `root` for a user `owner`; returns the events
    // directory to give (empty: the default under HOME) and the events
    // directory that must receive the record.
    std::function<std::pair<std::string, std::string>(const std::string& root, uid_t owner)> arrange;
  };
  // In the pass for the ordinary user, root owns whatever a row does not hand over with own(); in
  // the first pass the test process owns it all.
  const Row rows[] = {
      {"the default under HOME",
       [](const std::string& root, uid_t owner) {
         test::makeDirectories(root + "/home", 0755);
         own(root + "/home", owner);
         // An empty first value leaves TOLVANE_EVENT_DIR unset. Nothing below home exists yet, so
         // the run has to make all four levels, from Library to events.
         return std::pair<std::string, std::string>{"", root + "/home/Library/Application Support/Tolvane/events"};
       }},
      {"the user's directory in a sticky directory anyone may write",
       [](const std::string& root, uid_t owner) {
         // The chmod that follows sets 01777 whatever the umask took away. The sticky bit keeps
         // other users from renaming or removing mine, which is what makes a world-writable
         // ancestor acceptable.
         test::makeDirectories(root + "/tmp", 0777);
         ::chmod((root + "/tmp").c_str(), 01777);
         test::makeDirectories(root + "/tmp/mine", 0700);
         own(root + "/tmp/mine", owner);
         return std::pair<std::string, std::string>{root + "/tmp/mine/events", root + "/tmp/mine/events"};
       }},
      {"a root-owned link in a root-owned directory, as /tmp -> private/tmp",
       [](const std::string& root, uid_t owner) {
         // The link target is relative, so it resolves beside the link: root/tmp leads to
         // root/private/tmp. The record is looked for at the real place, although the path given
         // runs through the link.
         test::makeDirectories(root + "/private/tmp", 0777);
         ::chmod((root + "/private/tmp").c_str(), 01777);
         ::symlink("private/tmp", (root + "/tmp").c_str());
         test::makeDirectories(root + "/private/tmp/mine", 0700);
         own(root + "/private/tmp/mine", owner);
         return std::pair<std::string, std::string>{root + "/tmp/mine/events", root + "/private/tmp/mine/events"};
       }},
      {"a search-only ancestor (0711) of root's, as the kernel's own lookup needs only search",
       [](const std::string& root, uid_t owner) {
         // 0711 gives other users search but not read permission, so opening this ancestor for
         // reading would fail for the ordinary user while a lookup through it works.
         test::makeDirectories(root + "/x/exonly/mine", 0700);
         ::chmod((root + "/x/exonly").c_str(), 0711);
         own(root + "/x/exonly/mine", owner);
         return std::pair<std::string, std::string>{root + "/x/exonly/mine/events", root + "/x/exonly/mine/events"};
       }},
      {"TOLVANE_EVENT_DIR with '.' and '//' components",
       [](const std::string& root, uid_t owner) {
         test::makeDirectories(root + "/mine", 0700);
         own(root + "/mine", owner);
         return std::pair<std::string, std::string>{root + "/./mine//events/.", root + "/mine/events"};
       }},
  };
  for (const bool asOtherUser : {false, true}) {
    if (asOtherUser && test::skipRowWithoutRoot("the layouts for an ordinary user")) continue;
    for (const Row& row : rows) {
      const std::string what = std::string(row.what) + (asOtherUser ? ", for an ordinary user" : "");
      test::TempDir dir;
      // The ordinary user has to pass through the temporary directory to reach the layout, the
      // program copy and the project.
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      const uid_t owner = asOtherUser ? test::otherUser() : ::getuid();
      const std::string root = dir / "root";
      test::makeDirectories(root, 0755);
      const auto [given, events] = row.arrange(root, owner);
      // The other user runs a copy inside the temporary directory, as the built program itself may
      // lie where that user cannot go.
      Runner runner{asOtherUser ? test::copyOfTheProgram(dir / "program") : test::bridgeBinary(),
                    test::baseEnvironment(root + "/home"), asOtherUser ? std::optional<uid_t>(owner) : std::nullopt,
                    dir / "project"};
      // The project is not handed over, so for the ordinary user prepare has to succeed in a
      // project it may only read.
      test::makeDirectories(runner.project, 0755);
      if (!given.empty()) runner.environment["TOLVANE_EVENT_DIR"] = given;

      const ProcessResult hook = runner.hook();
      // A refused hook also exits with 0, so the status alone proves little; the empty standard
      // error and the one record show that it wrote.
      EXPECT_EQ(hook.status, 0) << what;
      EXPECT_EQ(hook.err, "") << what;
      EXPECT_EQ(eventRecords(events), 1) << what;
      const ProcessResult prepare = runner.prepare();
      EXPECT_EQ(prepare.status, 0) << what << ": " << prepare.err;
      // prepare prints the launcher's path and a newline, which is cut off here. With empty
      // output, size() - 1 wraps to the largest value and substr returns an empty string.
      EXPECT_TRUE(test::exists(prepare.out.substr(0, prepare.out.size() - 1))) << what << ": " << prepare.out;
    }
  }
}

// A refused run has created and changed nothing, whichever command it was
// and wherever on the way the refusal came.
TEST(AncestryProcess, ARefusedRunCreatesAndChangesNothing) {
  struct Row {
    const char* what;
    bool asOtherUser;  // the runs are the other user's, the layout root's
    std::function<std::string(const std::string& root, uid_t user)> arrange;  // returns TOLVANE_EVENT_DIR
    const char* reason;                                                       // what the reason line says, in part
  };
  const Row rows[] = {
      {"a link whose target makes a directory only to climb out of it", false,
       [](const std::string& root, uid_t user) {
         test::makeDirectories(root + "/base", 0700);
         own(root + "/base", user);
         ::symlink("new/../../theirs", (root + "/base/l").c_str());
         return root + "/base/l/events";
       },
       "and the path then climbs out of it with '..'"},
      {"the user's events directory in a directory of root's, where the state directory cannot be made", true,
       [](const std::string& root, uid_t user) {
         test::makeDirectories(root + "/shared/events", 0755);
         own(root + "/shared/events", user);
         return root + "/shared/events";
       },
       "/root/shared', is not yours to create in: only its owner, uid 0"},
      // The directory at fault is the one the user may not enter, not the
      // entry below it that could not be looked up.
      {"an ancestor of root's the user may not search", true,
       [](const std::string& root, uid_t) {
         test::makeDirectories(root + "/srv/locked/x", 0755);
         ::chmod((root + "/srv/locked").c_str(), 0700);
         return root + "/srv/locked/x/events";
       },
       "/root/srv/locked' does not let you in (owned by uid 0"},
  };
  for (const Row& row : rows) {
    if (row.asOtherUser && test::skipRowWithoutRoot(row.what)) continue;
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const uid_t user = row.asOtherUser ? test::otherUser() : ::getuid();
    const std::string root = dir / "root";
    test::makeDirectories(root, 0755);
    Runner runner{row.asOtherUser ? test::copyOfTheProgram(dir / "program") : test::bridgeBinary(),
                  test::baseEnvironment(root + "/home"), row.asOtherUser ? std::optional<uid_t>(user) : std::nullopt,
                  dir / "project"};
    test::makeDirectories(runner.project, 0755);
    runner.environment["TOLVANE_EVENT_DIR"] = row.arrange(root, user);
    const auto snapshot = [&root] {
      std::vector<std::string> entries;
      for (const std::string& entry : test::listTree(root)) {
        entries.push_back(entry + " " + std::to_string(test::modeOf(root + "/" + entry)));
      }
      return entries;
    };
    const std::vector<std::string> before = snapshot();
    EXPECT_EQ(runner.hook().err, kHookNotice) << row.what;
    EXPECT_EQ(snapshot(), before) << row.what << ": the hook run";
    EXPECT_EQ(runner.prepare().status, 64) << row.what;
    EXPECT_EQ(snapshot(), before) << row.what << ": the prepare run";
    runner.environment["TOLVANE_EXPLAIN"] = "1";
    const std::string reason = runner.hook().err;
    EXPECT_NE(reason.find(row.reason), std::string::npos) << row.what << ": " << reason;
  }
}

// ".." in HOME means what it means in TOLVANE_EVENT_DIR: the text before it
// goes, whatever a link there points at. So prepare, the launcher it writes
// and the hooks that launcher starts all name one events directory.
TEST(AncestryProcess, HomeWithDotDotNamesOneEventsDirectory) {
  test::TempDir dir;
  const std::string home = dir / "h";
  test::makeDirectories(home + "/deep/x/y", 0700);
  ::symlink("deep/x/y", (home + "/lnk").c_str());
  // h/lnk points at h/deep/x/y. The kernel would read h/lnk/.. as h/deep/x; read as text it is h,
  // and the expected events directory follows that reading.
  Runner runner{test::bridgeBinary(), test::baseEnvironment(home + "/lnk/.."), std::nullopt, dir / "project"};
  test::makeDirectories(runner.project, 0755);
  const std::string events = home + "/Library/Application Support/Tolvane/events";

  const ProcessResult prepared =
      runner.run({"prepare", "codex", "--project", runner.project, "--tool-path", TOLVANE_STAND_IN_AGENT}, "");
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const std::string launcher = prepared.out.substr(0, prepared.out.size() - 1);
  EXPECT_TRUE(launcher.starts_with(home + "/Library/Application Support/Tolvane/launchers/")) << launcher;
  // The launcher needs the single quotes, as the path holds a space in 'Application Support'.
  EXPECT_NE(test::readFile(launcher).find("export TOLVANE_EVENT_DIR='" + events + "'\n"), std::string::npos);

  // The launcher runs with the same environment as prepare did, so HOME still holds '..' while the
  // exported TOLVANE_EVENT_DIR names the resolved path.
  test::ProcessSetup session = test::programRun("/usr/bin/env", {"zsh", launcher}, runner.environment, "");
  ASSERT_EQ(test::runProcess(session).status, 0);
  EXPECT_GT(eventRecords(events), 0);
  EXPECT_FALSE(test::exists(home + "/deep/x/Library")) << "nothing under the link's target";
}

// macOS: an extended ACL granting everyone access is not governed by the
// mode; a run removes it from the events directory and from what it writes.
TEST(AncestryProcess, AnExtendedAclOnTheEventsDirectoryIsRemoved) {
#if !defined(__APPLE__)
  GTEST_SKIP() << "extended ACLs outside the mode are macOS's; Linux's mode masks every POSIX ACL entry";
#else
  test::TempDir dir;
  Runner runner{test::bridgeBinary(), test::bridgeEnvironment(dir.path()), std::nullopt, dir / "project"};
  // The first run makes the events directory, so that there is something to put the ACL on.
  ASSERT_EQ(runner.hook().err, "");
  const std::string events = dir / "base/events";
  const std::string grant = "chmod +a 'everyone allow read,list,search' '" + events + "'";
  ASSERT_EQ(std::system(grant.c_str()), 0);
  const auto hasAcl = [](const std::string& path) {
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_EXTENDED);
    if (acl == nullptr) return false;
    acl_entry_t entry = nullptr;
    // On macOS 0 means that an entry was found; Linux's function of the same name returns 1 for
    // that.
    const bool any = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 0;
    acl_free(acl);
    return any;
  };
  // Without this check, a grant that never took effect, or a hasAcl that always says no, would let
  // the test pass.
  ASSERT_TRUE(hasAcl(events)) << "the test's own ACL did not take";
  // An ACL on the events directory itself is taken off and the run goes on; one on an ancestor, in
  // the next test, is refused.
  EXPECT_EQ(runner.hook().err, "");
  EXPECT_FALSE(hasAcl(events));
  for (const std::string& name : test::listTree(events)) EXPECT_FALSE(hasAcl(events + "/" + name)) << name;
#endif
}

// macOS: an allow entry of an extended ACL that lets everyone add entries
// to an ancestor makes it as writable as a mode of 0777 would, whatever its
// mode says.
TEST(AncestryProcess, AnAncestorWritableThroughAnAclIsRefused) {
#if !defined(__APPLE__)
  GTEST_SKIP() << "extended ACLs beside the mode are macOS's; on Linux the mode's group bits mask every ACL entry";
#else
  test::TempDir dir;
  // The mode 0755 alone would pass, so a refusal can only come from the ACL.
  test::makeDirectories(dir / "shared/base", 0755);
  const std::string grant =
      "chmod +a 'everyone allow add_file,add_subdirectory,delete_child' '" + (dir / "shared") + "'";
  ASSERT_EQ(std::system(grant.c_str()), 0);
  Runner runner{test::bridgeBinary(), test::baseEnvironment(dir / "home"), std::nullopt, dir / "project"};
  test::makeDirectories(runner.project, 0755);
  runner.environment["TOLVANE_EVENT_DIR"] = dir / "shared/base/events";
  runner.environment["TOLVANE_EXPLAIN"] = "1";
  // Both commands must give the same reason word for word; only the notice before it differs.
  const std::string refused = "ancestor '" + (dir / "shared") +
                              "' lets others add or remove entries through an access control entry: chmod -N '" +
                              (dir / "shared") +
                              "' removes the entries (ls -led shows them) (the events directory comes from "
                              "TOLVANE_EVENT_DIR)\n";
  EXPECT_EQ(runner.hook().err, kHookNotice + "reason: " + refused);
  EXPECT_EQ(runner.prepare().err, kPrepareNotice + "reason: " + refused);
  EXPECT_FALSE(test::exists(dir / "shared/base/events"));
  // Once the entry is gone, the same place is fine.
  ASSERT_EQ(std::system(("chmod -N '" + (dir / "shared") + "'").c_str()), 0);
  EXPECT_EQ(runner.hook().err, "");
#endif
}

// A successful run says nothing more when the reason is asked for.
TEST(AncestryProcess, ASuccessfulRunPrintsNoReason) {
  test::TempDir dir;
  Runner runner{test::bridgeBinary(), test::bridgeEnvironment(dir.path()), std::nullopt, dir / "project"};
  test::makeDirectories(runner.project, 0755);
  runner.environment["TOLVANE_EXPLAIN"] = "1";
  const ProcessResult hook = runner.hook();
  EXPECT_EQ(hook.err, "");
  const ProcessResult prepare = runner.prepare();
  EXPECT_EQ(prepare.status, 0);
  EXPECT_EQ(prepare.err, "");
}

}  // namespace
}  // namespace tolvane
