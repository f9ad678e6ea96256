/*
 * Tests how determineOwnPath turns argument zero into the program path that hooks will run, and
 * how buildSessionHookDocument puts a hook command into JSON for an agent. The path tests use real
 * files, links and modes, while a fixed process supplies the working directory, the executable's
 * path and the identity that the file found must match. SystemProcessInfo, the real source of
 * those facts, is checked against the test process itself. The document tests look at both the
 * parsed JSON and the raw bytes, since parsing loses the order of keys.
 */
#include "prepare/session_hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "cli/explanation.h"
#include "storage/posix_file_system.h"
#include "support/fixed_seams.h"
#include "support/privileges.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;
using FixedProcess = test::FixedProcessInfo;

TEST(OwnPath, FromArgumentZero) {
  test::TempDir dir;
  test::makeDirectories(dir / "bin");
  test::writeFile(dir / "bin/tolvane-bridge", "", 0755);
  // It has no execute bit at all, so the refusal further down holds for root too.
  test::writeFile(dir / "bin/not-executable", "", 0644);
  PosixFileSystem fs;
  FixedProcess process;
  // This directory is never created. The relative cases pass because '..' is taken out of the
  // text: bin/sub joined with ../tolvane-bridge becomes bin/tolvane-bridge without a lookup of
  // sub.
  process.directory = dir / "bin/sub";
  process.executable = dir / "bin/tolvane-bridge";
  process.identity = test::identityOf(dir / "bin/tolvane-bridge");

  EXPECT_EQ(determineOwnPath(dir / "bin/tolvane-bridge", process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("../tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("./.././/tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(dir / "bin/./x/../tolvane-bridge", process, fs).value(), dir / "bin/tolvane-bridge");

  // A bare name is never looked up in the working directory.
  process.directory = dir / "bin";
  // The '/./' shows that the fallback path is standardised as well: the results below come without
  // it.
  process.executable = dir / "bin/./tolvane-bridge";
  EXPECT_EQ(determineOwnPath(std::string("not-executable"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  // So is a name that means "this process" to whoever resolves it.
  process.directory = "/dev";
  // With /dev as the working directory, fd/3 becomes /dev/fd/3, and /dev/../proc/self/exe becomes
  // /proc/self/exe. Both are recognised only if the check looks at the joined and standardised
  // path, not at the text given.
  for (const char* processRelative :
       {"/proc/self/exe", "/proc/4242/exe", "/dev/fd/3", "fd/3", "/dev/../proc/self/exe"}) {
    EXPECT_EQ(determineOwnPath(std::string(processRelative), process, fs).value(), dir / "bin/tolvane-bridge")
        << processRelative;
  }
  // Bare names and process-relative names rely on the executable's path, so without it they fail
  // instead of falling back on a guess.
  process.executable.reset();
  EXPECT_FALSE(determineOwnPath(std::string("tolvane-bridge"), process, fs).ok());
  EXPECT_FALSE(determineOwnPath(std::string("/proc/self/exe"), process, fs).ok());

  EXPECT_EQ(determineOwnPath(std::nullopt, process, fs).failure().reason(), Reason::noArgumentZero);
  // The errno kept in the failure tells a file that may not be executed (EACCES) from one that is
  // not there (ENOENT).
  EXPECT_EQ(determineOwnPath(dir / "bin/not-executable", process, fs).failure(),
            Failure::at(Reason::ownPathNotExecutable, PathRole::ownPath, dir / "bin/not-executable", EACCES));
  EXPECT_EQ(determineOwnPath(dir / "bin/missing", process, fs).failure(),
            Failure::at(Reason::ownPathNotExecutable, PathRole::ownPath, dir / "bin/missing", ENOENT));
}

// The own path as the hooks will run it: a program nobody but root and the
// user can change, and this very one.
class TrustedOwnPath : public ::testing::Test {
 protected:
  void SetUp() override {
    test::makeDirectories(dir / "bin", 0755);
    test::writeFile(program, "", 0755);
    ASSERT_EQ(::link(program.c_str(), (dir / "bin/hard").c_str()), 0);
    // Same empty content as the program but a file of its own, whereas bin/hard is a second name
    // for the same inode. One must be refused and the other accepted, so content cannot be what
    // decides.
    test::writeFile(dir / "bin/copy", "", 0755);
    test::makeDirectories(dir / "links", 0755);
    ASSERT_EQ(::symlink("../bin/tolvane-bridge", (dir / "links/tb").c_str()), 0);
    // A link to a link: chain leads to tb, and tb to ../bin/tolvane-bridge, each target being read
    // from the links directory.
    ASSERT_EQ(::symlink("tb", (dir / "links/chain").c_str()), 0);
    ASSERT_EQ(::symlink(program.c_str(), (dir / "links/absolute").c_str()), 0);
    ASSERT_EQ(::symlink("../bin/copy", (dir / "links/other").c_str()), 0);
    ASSERT_EQ(::symlink("bin", (dir / "via").c_str()), 0);
    // Each place holds a link to the same program, so an outcome depends on the directory or the
    // link alone. They start out acceptable; the refusal cases spoil shared, theirs and the link
    // in sticky as needed.
    for (const char* place : {"shared", "theirs", "sticky"}) {
      test::makeDirectories(dir / place, 0755);
      ASSERT_EQ(::symlink(program.c_str(), (dir / place + "/tb").c_str()), 0);
    }
    ::chmod((dir / "sticky").c_str(), 01777);
    process.directory = "/";
    process.executable = program;
    process.identity = test::identityOf(program);
  }

  Result<std::string> ownPath(const std::string& argumentZero) { return determineOwnPath(argumentZero, process, fs); }

  test::TempDir dir;
  std::string program = dir / "bin/tolvane-bridge";
  PosixFileSystem fs;
  FixedProcess process;
};

// sticky is writable by everyone and still accepted: its sticky bit keeps other users from
// removing or renaming entries they do not own.
TEST_F(TrustedOwnPath, LinksAndPlacesOfRootOrTheUserLeadingToThisProgram) {
  // The path as given, never what it resolves to.
  for (const std::string& path : {program, dir / "bin/hard", dir / "links/tb", dir / "links/chain",
                                  dir / "links/absolute", dir / "via/tolvane-bridge", dir / "sticky/tb"}) {
    const Result<std::string> own = ownPath(path);
    ASSERT_TRUE(own.ok()) << path << ": " << describeFailure(own.failure());
    EXPECT_EQ(own.value(), path);
  }
}

// Each refusal with the failure it reports; where the reason gives a fix,
// the fix as its line says it, after which the same path is accepted.
TEST_F(TrustedOwnPath, RefusedWithTheReasonAndAcceptedOnceMended) {
  const std::string shared = dir / "shared";
  const std::string theirs = dir / "theirs";
  const std::string stickyLink = dir / "sticky/tb";
  // The returned closure holds copies, because it runs in the loop below, when the temporary paths
  // passed in are gone. A failed ASSERT inside it leaves the closure, not the test.
  const auto chmodOf = [](const std::string& path, mode_t mode) {
    return [path, mode] { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; };
  };
  // lchown changes the link itself, where chown would follow it and change the program. A group of
  // -1 leaves the group as it is.
  const auto chownOf = [](const std::string& path, uid_t owner, bool link) {
    return [path, owner, link] {
      ASSERT_EQ(link ? ::lchown(path.c_str(), owner, static_cast<gid_t>(-1))
                     : ::chown(path.c_str(), owner, static_cast<gid_t>(-1)),
                0)
          << path;
    };
  };
  // Adds the own path being checked to a failure about one entry on the way to it, so the expected
  // value names both.
  const auto onTheWay = [](Failure failure, const std::string& ownPath) {
    return std::move(failure).from(LocationSource::ownPath, ownPath);
  };
  struct Case {
    const char* name;
    std::string argumentZero;
    std::function<void()> arrange;
    Failure refused;
    std::function<void()> mend;  // none where no fix makes this path the program
    // Last and false by default, so that rows which only change modes can leave it out; giving a
    // file to another user takes root.
    bool needsRoot = false;
  };
  // The expected modes include the file type: 040777 is a directory with 0777, 0100775 a regular
  // file with 0775. A program reached through a link is named by the link's directory joined with
  // its target, unstandardised: links/tb pointing to ../bin/tolvane-bridge gives
  // links/../bin/tolvane-bridge.
  const Case cases[] = {
      {"argument zero names another program", "/usr/bin/true", nullptr,
       Failure::at(Reason::notTheRunningProgram, PathRole::ownPath, "/usr/bin/true"), nullptr},
      {"a copy of the program", dir / "bin/copy", nullptr,
       Failure::at(Reason::notTheRunningProgram, PathRole::ownPath, dir / "bin/copy"), nullptr},
      {"a link to another file", dir / "links/other", nullptr,
       Failure::at(Reason::notTheRunningProgram, PathRole::ownPath, dir / "links/other"), nullptr},
      {"a directory others may write in", shared + "/tb", chmodOf(shared, 0777),
       onTheWay(Failure::at(Reason::writableByOthers, PathRole::ancestor, shared).withFileMode(040777), shared + "/tb"),
       chmodOf(shared, 0755)},
      {"the program writable by its group, reached through a link", dir / "links/tb", chmodOf(program, 0775),
       onTheWay(Failure::at(Reason::fileWritableByOthers, PathRole::program, dir / "links/../bin/tolvane-bridge")
                    .withFileMode(0100775),
                dir / "links/tb"),
       chmodOf(program, 0755)},
      {"a directory of another user", theirs + "/tb", chownOf(theirs, test::otherUser(), false),
       onTheWay(Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, theirs).withOwner(test::otherUser()),
                theirs + "/tb"),
       chownOf(theirs, 0, false), true},
      {"another user's link in a sticky directory", stickyLink, chownOf(stickyLink, test::otherUser(), true),
       onTheWay(
           Failure::at(Reason::ownedByAnotherUser, PathRole::symbolicLink, stickyLink).withOwner(test::otherUser()),
           stickyLink),
       chownOf(stickyLink, 0, true), true},
      {"the program owned by another user", program, chownOf(program, test::otherUser(), false),
       onTheWay(Failure::at(Reason::ownedByAnotherUser, PathRole::program, program).withOwner(test::otherUser()),
                program),
       chownOf(program, 0, false), true},
  };
  // The rows share one tree, so each must undo its change before the next. A program left at 0775,
  // for example, would make the later rows fail for the wrong reason.
  for (const Case& c : cases) {
    if (c.needsRoot && test::skipRowWithoutRoot(c.name)) continue;
    if (c.arrange) c.arrange();
    const Result<std::string> own = ownPath(c.argumentZero);
    ASSERT_FALSE(own.ok()) << c.name;
    EXPECT_EQ(own.failure(), c.refused) << c.name << ": " << describeFailure(own.failure());
    if (!c.mend) continue;
    c.mend();
    const Result<std::string> mended = ownPath(c.argumentZero);
    ASSERT_TRUE(mended.ok()) << c.name << ": " << describeFailure(mended.failure());
    EXPECT_EQ(mended.value(), c.argumentZero) << c.name;
  }
}

TEST_F(TrustedOwnPath, RefusedWhenTheRunningProgramCannotBeTold) {
  // The path is one accepted above. With no identity to compare it with, it must be refused rather
  // than taken on its name.
  process.identity.reset();
  EXPECT_EQ(ownPath(program).failure(),
            Failure::at(Reason::cannotOpen, PathRole::runningProgram, "/proc/self/exe", ENOENT));
}

// Where the executable came from is the system's word: /proc/self/exe (or
// the start's path on macOS), whatever argument zero says.
TEST(SystemProcessInfo, NamesTheFileThisProcessRuns) {
  SystemProcessInfo process;
  const std::optional<std::string> executable = process.runningExecutable();
  ASSERT_TRUE(executable);
  const Result<FileIdentity> identity = process.runningExecutableIdentity();
  ASSERT_TRUE(identity.ok()) << describeFailure(identity.failure());
  EXPECT_EQ(identity.value(), test::identityOf(*executable));
  // Shows that identities of different files do differ, without which the equality above would
  // prove nothing.
  EXPECT_NE(identity.value(), test::identityOf("/usr/bin/true"));
}

TEST(SessionHookDocument, Shape) {
  // The shell form of /opt/it's here/tolvane-bridge: the quote is closed, an escaped quote added
  // and the quoting reopened. The builder takes the command as finished text, so the same one
  // serves for both tools.
  const std::string command = "'/opt/it'\\''s here/tolvane-bridge' hook 'claude-code'";
  for (const std::string tool : {"codex", "claude-code"}) {
    const std::string bytes = buildSessionHookDocument(hookEventList(tool), command).value();
    const json document = json::parse(bytes);
    const json& hooks = document.at("hooks");
    EXPECT_EQ(hooks.size(), 9u);
    for (const auto& [event, entries] : hooks.items()) {
      ASSERT_EQ(entries.size(), 1u);
      const json& entry = entries[0];
      // Codex has no Notification event, as its list at the end shows, so its document must carry
      // no matcher anywhere.
      EXPECT_EQ(entry.contains("matcher"), event == "Notification") << event;
      if (event == "Notification") {
        EXPECT_EQ(entry["matcher"], "permission_prompt|elicitation_dialog");
      }
      ASSERT_EQ(entry.at("hooks").size(), 1u);
      EXPECT_EQ(entry["hooks"][0], (json{{"type", "command"}, {"command", command}, {"timeout", 3}}));
      // The comparison above would also accept 3.0, since the JSON library compares numbers by
      // value.
      EXPECT_TRUE(entry["hooks"][0]["timeout"].is_number_integer());
    }
    // Slashes bare, the backslash doubled as JSON requires, keys sorted.
    EXPECT_NE(bytes.find(R"("command": "'/opt/it'\\''s here/tolvane-bridge' hook 'claude-code'")"), std::string::npos);
    EXPECT_LT(bytes.find("\"command\""), bytes.find("\"timeout\""));
    EXPECT_LT(bytes.find("\"timeout\""), bytes.find("\"type\""));
  }
  const std::string claude = buildSessionHookDocument(hookEventList("claude-code"), command).value();
  // With two spaces a level, ten spaces put the brace at the fifth level, inside an event's entry.
  // The outer "hooks" opens an object, not a list, so it cannot match.
  EXPECT_LT(claude.find("\"hooks\": [\n          {"), claude.find("\"matcher\""));
  EXPECT_LT(claude.find("\"Elicitation\""), claude.find("\"Notification\""));
  EXPECT_LT(claude.find("\"StopFailure\""), claude.find("\"UserPromptSubmit\""));
  const json codex = json::parse(buildSessionHookDocument(hookEventList("codex"), command).value())["hooks"];
  std::vector<std::string> codexEvents;
  // The parsed object yields its keys sorted whatever the bytes say, so this comparison is about
  // which events there are, not their order in the file.
  for (const auto& [event, entries] : codex.items()) codexEvents.push_back(event);
  EXPECT_EQ(codexEvents,
            (std::vector<std::string>{"Interrupt", "PermissionRequest", "PostModelRequest", "PostToolUse",
                                      "PreModelRequest", "SessionEnd", "SessionStart", "Stop", "UserPromptSubmit"}));
}

}  // namespace
}  // namespace tolvane
