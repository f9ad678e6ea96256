// An unprivileged attacker flips each private directory with a symbolic
// link to a root-owned victim, as fast as it can, while root's hook and
// prepare runs loop: no run may change the victim or put anything into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/run_process.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

constexpr uid_t kAttacker = 65534;
constexpr auto kAttackTime = std::chrono::milliseconds(1500);

struct Shape {
  const char* flipped;  // the private directory the attacker swaps
  bool victimIsDirectory;
  bool prepareRuns;  // prepare runs use the launchers directory, hook runs the others
};

// Swaps `name` with a link to `victim`, again and again, as the attacker.
pid_t startAttacker(const std::string& base, const std::string& name, const std::string& victim) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (setgid(kAttacker) != 0 || setuid(kAttacker) != 0) _exit(1);
  const std::string link = base + "/.swap";
  if (symlink(victim.c_str(), link.c_str()) != 0) _exit(2);
  const std::string target = base + "/" + name;
#if defined(__linux__)
  for (;;) renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
#else
  _exit(3);
#endif
}

unsigned modeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(Race, FlippedDirectoriesNeverRedirectARun) {
#if !defined(__linux__)
  GTEST_SKIP() << "the attacker swaps names with Linux's renameat2";
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the victims are root's and the attacker another user";
  const Shape shapes[] = {
      {"events", false, false},      {"events", true, false},    {"bridge-state", false, false},
      {"bridge-state", true, false}, {"launchers", false, true}, {"launchers", true, true},
  };
  for (const Shape& shape : shapes) {
    const std::string row =
        std::string(shape.flipped) + (shape.victimIsDirectory ? ", victim directory" : ", victim file");
    testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string base = dir / "base";
    testing::makeDirectories(base, 0777);  // shared with the attacker, and not sticky
    testing::makeDirectories(dir / "project", 0755);
    testing::writeFile(dir / "victim-file", "root's", 0644);
    testing::makeDirectories(dir / "victim-directory", 0755);
    const std::string victim = dir / (shape.victimIsDirectory ? "victim-directory" : "victim-file");
    const std::map<std::string, std::string> environment = testing::bridgeEnvironment(dir.path());
    testing::writeFile(dir / "payload", "");

    const auto runOnce = [&](int index) {
      std::vector<std::string> argv = {testing::bridgeBinary()};
      if (shape.prepareRuns) {
        argv.insert(argv.end(), {"prepare", "codex", "--project", dir / "project", "--tool-path", "/bin/true"});
      } else {
        argv.insert(argv.end(), {"hook", "codex"});
        testing::writeFile(dir / "payload", R"({"session_id":"s)" + std::to_string(index % 7) +
                                                R"(","hook_event_name":"UserPromptSubmit","turn_id":"T)" +
                                                std::to_string(index) + R"("})");
      }
      return testing::waitFor(testing::spawnWithInput(argv, environment, dir / "payload"));
    };
    ASSERT_EQ(runOnce(0), 0) << row;  // the directories exist before the attack
    ASSERT_TRUE(testing::exists(base + "/" + shape.flipped)) << row;

    const pid_t attacker = startAttacker(base, shape.flipped, victim);
    int runs = 0, refused = 0, wrongStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + kAttackTime;
    while (std::chrono::steady_clock::now() < deadline) {
      // A hook run ends with 0 whatever happens; a prepare run that finds
      // its directory swapped refuses with 64.
      const int status = runOnce(++runs);
      if (status == 64 && shape.prepareRuns) ++refused;
      if (status != 0 && !(status == 64 && shape.prepareRuns)) ++wrongStatus;
    }
    ::kill(attacker, SIGKILL);
    ::waitpid(attacker, nullptr, 0);

    EXPECT_EQ(wrongStatus, 0) << row;
    EXPECT_EQ(modeOf(dir / "victim-file"), 0644u) << row;
    EXPECT_EQ(testing::readFile(dir / "victim-file"), "root's") << row;
    EXPECT_EQ(modeOf(dir / "victim-directory"), 0755u) << row;
    EXPECT_EQ(testing::listTree(dir / "victim-directory"), std::vector<std::string>{}) << row;
    std::printf("race: %s: %d runs under attack, %d prepare runs refused\n", row.c_str(), runs, refused);
  }
}

}  // namespace
}  // namespace tolvane
