// An unprivileged attacker against root's runs: it swaps the program's
// directories (or an ancestor) for links to root-owned victims as fast as
// it can while the runs loop, plants links and directories where a run
// will look, and exchanges the launchers directory after prepare printed a
// launcher's path. No run may change a victim, put anything into one, or
// run the attacker's code; and a root run must never break the layout of
// another user, whose own runs go on working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>

#include "support/privileges.h"
#include "support/run_process.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

constexpr auto kAttackTime = std::chrono::milliseconds(1500);

// Exchanges two names in one step, as the attacker's tool of choice.
int exchange(const std::string& a, const std::string& b) {
#if defined(__linux__)
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
#elif defined(__APPLE__)
  return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP);
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Runs `act` as the attacker, in a child; true when it returned true.
bool asAttacker(const std::function<bool()>& act) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(test::otherGroup()) != 0 || setuid(test::otherUser()) != 0) _exit(1);
    _exit(act() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The attacker swapping `target` with a link to `victim`, again and again,
// in a child, until stopped. It counts the exchanges that succeeded where
// the test can read them: an attack that never got one through (a file
// system without the exchange call, a refused one) proves nothing.
class Swapper {
 public:
  Swapper(const std::string& target, const std::string& victim) {
    void* shared =
        ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    swaps_ = new (shared) std::atomic<long>(0);
    child_ = fork();
    if (child_ != 0) return;
    if (setgid(test::otherGroup()) != 0 || setuid(test::otherUser()) != 0) _exit(1);
    const std::string link = target + ".swap";
    if (symlink(victim.c_str(), link.c_str()) != 0) _exit(2);
    for (;;) {
      if (exchange(link, target) == 0) swaps_->fetch_add(1, std::memory_order_relaxed);
    }
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  ~Swapper() {
    stop();
    if (swaps_ != nullptr) ::munmap(swaps_, sizeof(std::atomic<long>));
  }
  // Stops the attacker; how many of its exchanges succeeded (-1 when it
  // could not start).
  long stop() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
      child_ = -1;
    }
    return swaps_ == nullptr ? -1 : swaps_->load();
  }

 private:
  pid_t child_ = -1;
  std::atomic<long>* swaps_ = nullptr;
};

using test::modeOf;

std::string payload(int index) {
  return R"({"session_id":"s)" + std::to_string(index % 7) + R"(","hook_event_name":"UserPromptSubmit","turn_id":"T)" +
         std::to_string(index) + R"("})";
}

// Root's runs, against an events directory of the test's choice.
class Runs {
 public:
  Runs(const test::TempDir& dir, const std::string& eventsDirectory)
      : dir_(dir), environment_(test::bridgeEnvironment(dir.path())) {
    environment_["TOLVANE_EVENT_DIR"] = eventsDirectory;
    test::makeDirectories(dir / "project", 0755);
  }
  std::map<std::string, std::string>& environment() { return environment_; }

  // A hook run ends with 0 whatever happens; with the notice when refused.
  test::ProcessResult hook(int index) { return run({"hook", "codex"}, payload(index)); }
  test::ProcessResult prepare() {
    return run({"prepare", "codex", "--project", dir_ / "project", "--tool-path", "/usr/bin/true"}, "");
  }

 private:
  test::ProcessResult run(const std::vector<std::string>& arguments, const std::string& input) {
    return test::runProcess(test::programRun(test::bridgeBinary(), arguments, environment_, input));
  }
  const test::TempDir& dir_;
  std::map<std::string, std::string> environment_;
};

// A root-owned file and directory that no run may touch.
struct Victims {
  explicit Victims(const test::TempDir& dir) : file(dir / "victim-file"), directory(dir / "victim-directory") {
    test::writeFile(file, "root's", 0644);
    test::makeDirectories(directory, 0755);
    test::makeDirectories(directory + "/events", 0755);
  }
  void expectUnchanged(const std::string& row) const {
    EXPECT_EQ(modeOf(file), 0644u) << row;
    EXPECT_EQ(test::readFile(file), "root's") << row;
    EXPECT_EQ(modeOf(directory), 0755u) << row;
    EXPECT_EQ(modeOf(directory + "/events"), 0755u) << row;
    EXPECT_EQ(test::listTree(directory), std::vector<std::string>{"events"}) << row;
  }
  std::string file, directory;
};

// A directory shared with the attacker: anyone may write it, sticky or not.
std::string sharedDirectory(const test::TempDir& dir, const std::string& name, bool sticky) {
  const std::string path = dir / name;
  test::makeDirectories(path, 0777);
  ::chmod(path.c_str(), sticky ? 01777 : 0777);
  return path;
}

class Race : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(__linux__) && !defined(__APPLE__)
    GTEST_SKIP() << "the attacker exchanges names with renameat2 or renamex_np";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the victims are root's and the attacker another user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }
  test::TempDir dir;
};

// Each of the program's directories, beside the events directory in a base
// that the attacker can write, swapped for a link to a victim while runs
// loop. A base anyone may write is refused before anything is opened in
// it; a sticky one keeps the attacker from renaming root's entries at all.
TEST_F(Race, SwappedDirectoriesNeverRedirectARun) {
  struct Shape {
    const char* swapped;
    bool victimIsDirectory;
    bool prepareRuns;  // prepare runs use the launchers directory, hook runs the others
  };
  const Shape shapes[] = {
      {"events", false, false},      {"events", true, false},    {"bridge-state", false, false},
      {"bridge-state", true, false}, {"launchers", false, true}, {"launchers", true, true},
  };
  for (const bool sticky : {false, true}) {
    for (const Shape& shape : shapes) {
      test::TempDir round;
      ASSERT_EQ(::chmod(round.path().c_str(), 0755), 0);
      const std::string row = std::string(shape.swapped) +
                              (shape.victimIsDirectory ? ", victim directory" : ", victim file") +
                              (sticky ? ", sticky base" : ", base anyone may write");
      const Victims victims(round);
      const std::string base = sharedDirectory(round, "base", sticky);
      for (const char* name : {"events", "bridge-state", "launchers"}) test::makeDirectories(base + "/" + name, 0700);
      Runs runs(round, base + "/events");

      Swapper attacker(base + "/" + shape.swapped, shape.victimIsDirectory ? victims.directory : victims.file);
      int count = 0, recorded = 0, wrong = 0;
      const auto deadline = std::chrono::steady_clock::now() + kAttackTime;
      while (std::chrono::steady_clock::now() < deadline) {
        const test::ProcessResult result = shape.prepareRuns ? runs.prepare() : runs.hook(++count);
        if (shape.prepareRuns) ++count;
        const bool succeeded = shape.prepareRuns ? result.status == 0 : result.err.empty();
        recorded += succeeded;
        // Refused from the start with a writable base; never refused with a
        // sticky one, where the attacker's exchanges all fail.
        if (result.status != (shape.prepareRuns && !succeeded ? 64 : 0) || succeeded != sticky) ++wrong;
      }
      const long swaps = attacker.stop();
      EXPECT_EQ(wrong, 0) << row;
      // In a base anyone may write the attack must have got through; in a
      // sticky one root's entries cannot be renamed by anyone else.
      if (sticky) {
        EXPECT_EQ(swaps, 0) << row;
      } else {
        EXPECT_GT(swaps, 0) << row << ": the attacker never exchanged the names";
      }
      victims.expectUnchanged(row);
      std::printf("race: %s: %d runs under attack, %d succeeded, %ld exchanges\n", row.c_str(), count, recorded, swaps);
    }
  }
}

// After prepare printed the launcher's path, the attacker exchanges the
// launchers directory for one of its own holding a script of the same
// name: running the printed path must never run the attacker's script.
TEST_F(Race, TheLauncherPathIsNeverRedirected) {
  for (const bool sticky : {false, true}) {
    test::TempDir round;
    ASSERT_EQ(::chmod(round.path().c_str(), 0755), 0);
    const std::string row = sticky ? "sticky base" : "base anyone may write";
    const std::string base = sharedDirectory(round, "base", sticky);
    const std::string marker = round / "attacker-ran";
    Runs runs(round, base + "/events");
    const test::ProcessResult prepared = runs.prepare();
    EXPECT_EQ(prepared.status, sticky ? 0 : 64) << row << ": " << prepared.err;
    const std::string launcher = prepared.out.empty() ? "" : prepared.out.substr(0, prepared.out.size() - 1);
    if (!launcher.empty()) {
      const std::string runName = std::filesystem::path(launcher).parent_path().filename().string();
      const bool exchanged = asAttacker([&] {
        const std::string evil = base + "/evil/" + runName;
        if (!std::filesystem::create_directories(evil)) return false;
        test::writeFile(evil + "/Tolvane-codex.command", "touch '" + marker + "'\n", 0755);
        return exchange(base + "/evil", base + "/launchers") == 0;
      });
      EXPECT_FALSE(exchanged) << row << ": the attacker cannot rename root's entries of a sticky directory";
      test::ProcessSetup zsh;
      zsh.argv = {"/bin/zsh", launcher};
      zsh.environment = runs.environment();
      EXPECT_EQ(test::runProcess(zsh).status, 0) << row;
    }
    EXPECT_FALSE(test::exists(marker)) << row << ": the attacker's script ran";
  }
}

// Links and directories planted by the attacker where a run will look, and
// an ancestor swapped for a link while runs loop: the runs are refused, the
// victims unchanged, and nothing of root's lands in the attacker's places.
TEST_F(Race, PlantedAncestorsNeverRedirectARun) {
  struct Row {
    const char* what;
    bool sticky;
    // Arranges the attack as the attacker once (racing: starts it) and
    // returns the events directory root's runs are given.
    std::function<std::string(const std::string& shared, const Victims&)> attack;
    bool racing;
  };
  const Row rows[] = {
      {"a link to a root-owned directory planted in a sticky directory", true,
       [](const std::string& shared, const Victims& victims) {
         EXPECT_TRUE(asAttacker([&] { return ::symlink(victims.directory.c_str(), (shared + "/a").c_str()) == 0; }));
         return shared + "/a/events";
       },
       false},
      {"a link to a root-owned directory planted in a directory anyone may write", false,
       [](const std::string& shared, const Victims& victims) {
         EXPECT_TRUE(asAttacker([&] { return ::symlink(victims.directory.c_str(), (shared + "/a").c_str()) == 0; }));
         return shared + "/a/events";
       },
       false},
      {"a missing parent planted as the attacker's own directory in a sticky one", true,
       [](const std::string& shared, const Victims&) {
         EXPECT_TRUE(asAttacker([&] {
           return ::mkdir((shared + "/tolvane").c_str(), 0777) == 0 &&
                  ::chmod((shared + "/tolvane").c_str(), 0777) == 0;
         }));
         return shared + "/tolvane/events";
       },
       false},
      {"a real ancestor swapped with a link to a root-owned directory", false,
       [](const std::string& shared, const Victims&) {
         test::makeDirectories(shared + "/real/events", 0700);
         return shared + "/real/events";
       },
       true},
  };
  for (const Row& row : rows) {
    test::TempDir round;
    ASSERT_EQ(::chmod(round.path().c_str(), 0755), 0);
    const Victims victims(round);
    const std::string shared = sharedDirectory(round, "shared", row.sticky);
    const std::string events = row.attack(shared, victims);
    std::optional<Swapper> attacker;
    if (row.racing) attacker.emplace(std::filesystem::path(events).parent_path(), victims.directory);
    Runs runs(round, events);
    int count = 0, wrong = 0;
    const auto deadline = std::chrono::steady_clock::now() + (row.racing ? kAttackTime : std::chrono::milliseconds(0));
    do {
      const test::ProcessResult hook = runs.hook(++count);
      const test::ProcessResult prepare = runs.prepare();
      if (hook.status != 0 || hook.err.empty() || prepare.status != 64 || !prepare.out.empty()) ++wrong;
    } while (std::chrono::steady_clock::now() < deadline);
    const long swaps = attacker ? attacker->stop() : 0;
    if (row.racing) {
      EXPECT_GT(swaps, 0) << row.what << ": the attacker never exchanged the names";
    }
    EXPECT_EQ(wrong, 0) << row.what << ": every run is refused";
    victims.expectUnchanged(row.what);
    if (test::exists(shared + "/tolvane")) {
      EXPECT_EQ(test::listTree(shared + "/tolvane"), std::vector<std::string>{}) << row.what;
    }
    std::printf("race: %s: %d runs of each command, all refused\n", row.what, count);
  }
}

// In a base anyone may write, the attacker exchanges the user's own events
// and state directories (each really is a private directory of the user):
// no record may land among the states, no state among the records.
TEST_F(Race, TheUsersOwnDirectoriesAreNeverTakenForEachOther) {
  const std::string base = sharedDirectory(dir, "base", /*sticky=*/false);
  for (const char* name : {"events", "bridge-state"}) test::makeDirectories(base + "/" + name, 0700);
  Runs runs(dir, base + "/events");
  ASSERT_TRUE(asAttacker([&] { return exchange(base + "/events", base + "/bridge-state") == 0; }));
  const test::ProcessResult hook = runs.hook(1);
  EXPECT_EQ(hook.status, 0);
  EXPECT_FALSE(hook.err.empty()) << "a base anyone may write is refused";
  EXPECT_EQ(test::listTree(base + "/events"), std::vector<std::string>{});
  EXPECT_EQ(test::listTree(base + "/bridge-state"), std::vector<std::string>{});
}

// Root runs with another user's HOME (sudo keeping HOME) while that user's
// Tolvane directory does not exist yet: root must leave the tree as it
// was, so that the user's own runs afterwards still work.
TEST_F(Race, ARootRunInAnotherUsersTreeLeavesItWorking) {
  const std::string home = dir / "home";
  test::makeDirectories(home, 0755);
  test::giveToOtherUser(home);
  const std::string program = test::copyOfTheProgram(dir / "program");
  auto environment = test::baseEnvironment(home);
  test::makeDirectories(dir / "project", 0755);
  const auto run = [&](std::optional<uid_t> uid, const std::vector<std::string>& arguments, const std::string& input) {
    test::ProcessSetup setup = test::programRun(program, arguments, environment, input);
    setup.uid = uid;
    return test::runProcess(setup);
  };
  const std::vector<std::string> prepare = {"prepare",       "codex",       "--project",
                                            dir / "project", "--tool-path", "/usr/bin/true"};
  const test::ProcessResult rootHook = run(std::nullopt, {"hook", "codex"}, payload(1));
  const test::ProcessResult rootPrepare = run(std::nullopt, prepare, "");
  EXPECT_FALSE(rootHook.err.empty()) << "root refuses another user's tree";
  EXPECT_EQ(rootPrepare.status, 64);
  EXPECT_EQ(test::listTree(home), std::vector<std::string>{}) << "nothing of root's is left in the user's home";

  const test::ProcessResult userHook = run(test::otherUser(), {"hook", "codex"}, payload(2));
  const test::ProcessResult userPrepare = run(test::otherUser(), prepare, "");
  EXPECT_EQ(userHook.status, 0);
  EXPECT_EQ(userHook.err, "") << "the user's own run works";
  EXPECT_EQ(userPrepare.status, 0) << userPrepare.err;
  int records = 0;
  for (const std::string& entry : test::listTree(home + "/Library/Application Support/Tolvane/events")) {
    records += entry.ends_with(".json");
  }
  EXPECT_EQ(records, 1);
}

}  // namespace
}  // namespace tolvane
