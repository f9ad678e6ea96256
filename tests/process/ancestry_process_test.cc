// The layouts above the events directory that both commands must accept,
// for root and for an ordinary user, and the opt-in reason line of the
// layouts they refuse (the default output stays byte for byte the same).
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

using testing::ProcessResult;

using testing::kHookNotice;
using testing::kPrepareNotice;
const std::string kPayload = R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T"})";

struct Runner {
  std::string program;
  std::map<std::string, std::string> environment;
  std::optional<uid_t> uid;
  std::string project;

  ProcessResult run(const std::vector<std::string>& arguments, const std::string& input, mode_t mask = 022) const {
    testing::ProcessSetup setup = testing::programRun(program, arguments, environment, input);
    setup.uid = uid;
    setup.umask = mask;
    return testing::runProcess(setup);
  }
  ProcessResult hook() const { return run({"hook", "codex"}, kPayload); }
  ProcessResult prepare(mode_t mask = 022) const {
    return run({"prepare", "codex", "--project", project, "--tool-path", "/usr/bin/true"}, "", mask);
  }
};

int eventRecords(const std::string& events) {
  int count = 0;
  for (const std::string& entry : testing::listTree(events)) count += entry.ends_with(".json");
  return count;
}

// Hands a directory to `owner` (nothing to do when that is this process).
void own(const std::string& path, uid_t owner) {
  if (owner != ::getuid() && ::lchown(path.c_str(), owner, testing::otherGroup()) != 0) ADD_FAILURE() << path;
}

TEST(AncestryProcess, LayoutsThatPass) {
  struct Row {
    const char* what;
    // Builds the layout in `root` for a user `owner`; returns the events
    // directory to give (empty: the default under HOME) and the events
    // directory that must receive the record.
    std::function<std::pair<std::string, std::string>(const std::string& root, uid_t owner)> arrange;
  };
  const Row rows[] = {
      {"the default under HOME",
       [](const std::string& root, uid_t owner) {
         testing::makeDirectories(root + "/home", 0755);
         own(root + "/home", owner);
         return std::pair<std::string, std::string>{"", root + "/home/Library/Application Support/Tolvane/events"};
       }},
      {"the user's directory in a sticky directory anyone may write",
       [](const std::string& root, uid_t owner) {
         testing::makeDirectories(root + "/tmp", 0777);
         ::chmod((root + "/tmp").c_str(), 01777);
         testing::makeDirectories(root + "/tmp/mine", 0700);
         own(root + "/tmp/mine", owner);
         return std::pair<std::string, std::string>{root + "/tmp/mine/events", root + "/tmp/mine/events"};
       }},
      {"a root-owned link in a root-owned directory, as /tmp -> private/tmp",
       [](const std::string& root, uid_t owner) {
         testing::makeDirectories(root + "/private/tmp", 0777);
         ::chmod((root + "/private/tmp").c_str(), 01777);
         ::symlink("private/tmp", (root + "/tmp").c_str());
         testing::makeDirectories(root + "/private/tmp/mine", 0700);
         own(root + "/private/tmp/mine", owner);
         return std::pair<std::string, std::string>{root + "/tmp/mine/events", root + "/private/tmp/mine/events"};
       }},
      {"TOLVANE_EVENT_DIR with '.' and '//' components",
       [](const std::string& root, uid_t owner) {
         testing::makeDirectories(root + "/mine", 0700);
         own(root + "/mine", owner);
         return std::pair<std::string, std::string>{root + "/./mine//events/.", root + "/mine/events"};
       }},
  };
  for (const bool asOtherUser : {false, true}) {
    if (asOtherUser && testing::skipRowWithoutRoot("the layouts for an ordinary user")) continue;
    for (const Row& row : rows) {
      const std::string what = std::string(row.what) + (asOtherUser ? ", for an ordinary user" : "");
      testing::TempDir dir;
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      const uid_t owner = asOtherUser ? testing::otherUser() : ::getuid();
      const std::string root = dir / "root";
      testing::makeDirectories(root, 0755);
      const auto [given, events] = row.arrange(root, owner);
      Runner runner{asOtherUser ? testing::copyOfTheProgram(dir / "program") : testing::bridgeBinary(),
                    testing::baseEnvironment(root + "/home"), asOtherUser ? std::optional<uid_t>(owner) : std::nullopt,
                    dir / "project"};
      testing::makeDirectories(runner.project, 0755);
      if (!given.empty()) runner.environment["TOLVANE_EVENT_DIR"] = given;

      const ProcessResult hook = runner.hook();
      EXPECT_EQ(hook.status, 0) << what;
      EXPECT_EQ(hook.err, "") << what;
      EXPECT_EQ(eventRecords(events), 1) << what;
      const ProcessResult prepare = runner.prepare();
      EXPECT_EQ(prepare.status, 0) << what << ": " << prepare.err;
      EXPECT_TRUE(testing::exists(prepare.out.substr(0, prepare.out.size() - 1))) << what << ": " << prepare.out;
    }
  }
}

TEST(AncestryProcess, TheReasonLineIsThereOnlyWhenAskedFor) {
  struct Row {
    const char* what;
    bool needsRoot;
    // Builds the layout in `root` and sets what it needs in `env`.
    std::function<void(const std::string& root, std::map<std::string, std::string>& env)> arrange;
    // The second line for each command, the root's path written as "<root>".
    std::string hookReason;
    std::string prepareReason;
    mode_t mask = 022;
  };
  const std::string lock = "bridge-state/" + sessionKey("codex", "s") + ".lock";
  const Row rows[] = {
      {"an ancestor anyone may write", false,
       [](const std::string& root, auto& env) {
         testing::makeDirectories(root + "/pub/base", 0755);
         ::chmod((root + "/pub").c_str(), 0777);
         env["TOLVANE_EVENT_DIR"] = root + "/pub/base/events";
       },
       "ancestor <root>/pub is writable by others and not sticky",
       "ancestor <root>/pub is writable by others and not sticky"},
      {"a relative TOLVANE_EVENT_DIR", false,
       [](const std::string&, auto& env) { env["TOLVANE_EVENT_DIR"] = "base/events"; },
       "TOLVANE_EVENT_DIR is not an absolute path", "TOLVANE_EVENT_DIR is not an absolute path"},
      {"the events directory and the launchers directory are links", false,
       [](const std::string& root, auto& env) {
         testing::makeDirectories(root + "/base", 0700);
         testing::makeDirectories(root + "/elsewhere", 0700);
         ::symlink((root + "/elsewhere").c_str(), (root + "/base/events").c_str());
         ::symlink((root + "/elsewhere").c_str(), (root + "/base/launchers").c_str());
         env["TOLVANE_EVENT_DIR"] = root + "/base/events";
       },
       "events directory <root>/base/events is a symbolic link",
       "launchers directory <root>/base/launchers is a symbolic link"},
      {"the lock file is a directory and the mask takes the owner's read bit", false,
       [&lock](const std::string& root, auto& env) {
         testing::makeDirectories(root + "/base/" + lock, 0700);
         env["TOLVANE_EVENT_DIR"] = root + "/base/events";
       },
       "lock file <root>/base/" + lock + " is not a regular file",
       "the file-creation mask would leave the files unusable to their owner", 0477},
      {"an ancestor of another user", true,
       [](const std::string& root, auto& env) {
         testing::makeDirectories(root + "/theirs/base", 0755);
         testing::giveToOtherUser(root + "/theirs");
         env["TOLVANE_EVENT_DIR"] = root + "/theirs/base/events";
       },
       "ancestor <root>/theirs is owned by another user", "ancestor <root>/theirs is owned by another user"},
  };
  for (const Row& row : rows) {
    if (row.needsRoot && testing::skipRowWithoutRoot(row.what)) continue;
    testing::TempDir dir;
    const std::string root = dir / "root";
    testing::makeDirectories(root, 0700);
    Runner runner{testing::bridgeBinary(), testing::baseEnvironment(root + "/home"), std::nullopt, dir / "project"};
    testing::makeDirectories(runner.project, 0755);
    row.arrange(root, runner.environment);
    const auto withRoot = [&root](std::string text) {
      for (std::size_t at; (at = text.find("<root>")) != std::string::npos;) text.replace(at, 6, root);
      return text;
    };
    // The hook's mask is the ordinary one: its refusal comes from the row's
    // layout (only the prepare run takes the row's mask).
    for (const bool asked : {false, true}) {
      const std::string what = std::string(row.what) + (asked ? ", TOLVANE_EXPLAIN=1" : "");
      if (asked) runner.environment["TOLVANE_EXPLAIN"] = "1";
      const ProcessResult hook = runner.hook();
      EXPECT_EQ(hook.status, 0) << what;
      EXPECT_EQ(hook.out, "") << what;
      EXPECT_EQ(hook.err, kHookNotice + (asked ? "reason: " + withRoot(row.hookReason) + "\n" : "")) << what;
      const ProcessResult prepare = runner.prepare(row.mask);
      EXPECT_EQ(prepare.status, 64) << what;
      EXPECT_EQ(prepare.out, "") << what;
      EXPECT_EQ(prepare.err, kPrepareNotice + (asked ? "reason: " + withRoot(row.prepareReason) + "\n" : "")) << what;
    }
    // An empty value asks for nothing.
    runner.environment["TOLVANE_EXPLAIN"] = "";
    EXPECT_EQ(runner.hook().err, kHookNotice) << row.what;
  }
}

// macOS: an extended ACL granting everyone access is not governed by the
// mode; a run removes it from the events directory and from what it writes.
TEST(AncestryProcess, AnExtendedAclOnTheEventsDirectoryIsRemoved) {
#if !defined(__APPLE__)
  GTEST_SKIP() << "extended ACLs outside the mode are macOS's; Linux's mode masks every POSIX ACL entry";
#else
  testing::TempDir dir;
  Runner runner{testing::bridgeBinary(), testing::bridgeEnvironment(dir.path()), std::nullopt, dir / "project"};
  ASSERT_EQ(runner.hook().err, "");
  const std::string events = dir / "base/events";
  const std::string grant = "chmod +a 'everyone allow read,list,search' '" + events + "'";
  ASSERT_EQ(std::system(grant.c_str()), 0);
  const auto hasAcl = [](const std::string& path) {
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_EXTENDED);
    if (acl == nullptr) return false;
    acl_entry_t entry = nullptr;
    const bool any = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 0;
    acl_free(acl);
    return any;
  };
  ASSERT_TRUE(hasAcl(events)) << "the test's own ACL did not take";
  EXPECT_EQ(runner.hook().err, "");
  EXPECT_FALSE(hasAcl(events));
  for (const std::string& name : testing::listTree(events)) EXPECT_FALSE(hasAcl(events + "/" + name)) << name;
#endif
}

// A successful run says nothing more when the reason is asked for.
TEST(AncestryProcess, ASuccessfulRunPrintsNoReason) {
  testing::TempDir dir;
  Runner runner{testing::bridgeBinary(), testing::bridgeEnvironment(dir.path()), std::nullopt, dir / "project"};
  testing::makeDirectories(runner.project, 0755);
  runner.environment["TOLVANE_EXPLAIN"] = "1";
  const ProcessResult hook = runner.hook();
  EXPECT_EQ(hook.err, "");
  const ProcessResult prepare = runner.prepare();
  EXPECT_EQ(prepare.status, 0);
  EXPECT_EQ(prepare.err, "");
}

}  // namespace
}  // namespace tolvane
