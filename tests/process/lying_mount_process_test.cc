// A file system that lies about its owner: another user mounts a FUSE file
// system (tests/support/lying_fs.c) that reports every entry as the user's
// and every directory as 0700. Both commands must refuse to put anything
// through it, while the same file system mounted by root is used as any;
// and when its daemon never answers, refuse it without asking it anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "support/notices.h"
#include "support/privileges.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

#if defined(__linux__) && defined(TOLVANE_LYING_FS_BINARY)

// lying_fs serving `backing` at `mountPoint`, mounted so that the kernel
// records `mounter` as the user who mounted it, and reporting every entry
// as root's. The test process first moves into a mount namespace of its
// own whose mounts propagate nowhere, so that not even a killed test leaves
// the mount on the machine; on every way out of the scope it is detached
// and its daemon ended. With a `record` descriptor (a pipe's write end) the
// daemon stalls every call for `stallSeconds` and names each there first
// (lying_fs.c).
class LyingMount {
 public:
  LyingMount(const std::string& mountPoint, const std::string& backing, uid_t mounter, gid_t group,
             int stallSeconds = 0, int record = -1, bool allowOther = true)
      : mountPoint_(mountPoint) {
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      skipped = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      const int error = errno;
      ::close(fuse);
      skipped = std::string("mounting is not permitted here (a mount namespace of the test's own: ") +
                std::strerror(error) + ")";
      // EINVAL: "/" is no mount point here (a chroot), so no mount made
      // below it could be kept from the machine's own namespace.
      if (error == EINVAL) skipped += ": \"/\" is not a mount point here, as in a chroot";
      if (error != EPERM && error != EINVAL) ADD_FAILURE() << skipped;
      return;
    }
    // As fusermount would for `mounter`: user_id is who the kernel takes
    // for the mounter; allow_other lets the user's runs in at all.
    const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=" + std::to_string(mounter) +
                                ",group_id=" + std::to_string(group) + (allowOther ? ",allow_other" : "") +
                                ",default_permissions";
    if (::mount("tolvane-lying", mountPoint.c_str(), "fuse.tolvane-lying", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
      const int error = errno;
      ::close(fuse);
      skipped = std::string("mount(2) of a FUSE file system is not permitted here: ") + std::strerror(error);
      if (error != EPERM && error != EACCES && error != ENODEV) ADD_FAILURE() << skipped;
      return;
    }
    mounted_ = true;
    daemon_ = ::fork();
    if (daemon_ == 0) {
      // Ends with the test process, whatever ends it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::fcntl(fuse, F_SETFD, 0);  // handed on across exec
      const std::string fd = "/dev/fd/" + std::to_string(fuse), owner = "0", runAs = std::to_string(mounter);
      if (record >= 0) {
        ::fcntl(record, F_SETFD, 0);
        const std::string seconds = std::to_string(stallSeconds), recordFd = std::to_string(record);
        ::execl(TOLVANE_LYING_FS_BINARY, TOLVANE_LYING_FS_BINARY, fd.c_str(), backing.c_str(), owner.c_str(),
                runAs.c_str(), seconds.c_str(), recordFd.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(TOLVANE_LYING_FS_BINARY, TOLVANE_LYING_FS_BINARY, fd.c_str(), backing.c_str(), owner.c_str(),
                runAs.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    // The daemon's copy is then the only one: should it end, the file
    // system fails every call instead of leaving them waiting.
    ::close(fuse);
    if (daemon_ < 0) ADD_FAILURE() << "fork";
  }
  LyingMount(const LyingMount&) = delete;
  LyingMount& operator=(const LyingMount&) = delete;
  ~LyingMount() {
    if (mounted_ && ::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) ADD_FAILURE() << "cannot unmount " << mountPoint_;
    if (daemon_ > 0) {
      ::kill(daemon_, SIGKILL);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  std::string skipped;  // why there is no mount, if there is none

 private:
  std::string mountPoint_;
  bool mounted_ = false;
  pid_t daemon_ = -1;
};

const std::string kPayload = R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T"})";

TEST(LyingMountProcess, AFileSystemMountedByAnotherUserIsRefusedAndRootsOwnIsUsed) {
  TOLVANE_REQUIRE_ROOT("mount a FUSE file system as another user's");
  for (const bool byAnotherUser : {true, false}) {
    const std::string what = byAnotherUser ? "mounted by another user" : "mounted by root";
    test::TempDir dir;
    const std::string mountPoint = dir / "mnt";
    const std::string backing = dir / "store";
    test::makeDirectories(mountPoint, 0755);
    test::makeDirectories(backing, 0700);
    test::makeDirectories(dir / "project", 0755);
    const uid_t mounter = byAnotherUser ? test::otherUser() : 0;
    const gid_t group = byAnotherUser ? test::otherGroup() : 0;
    ASSERT_EQ(::chown(backing.c_str(), mounter, group), 0);
    const LyingMount mount(mountPoint, backing, mounter, group);
    if (!mount.skipped.empty()) GTEST_SKIP() << mount.skipped;

    // The lie is in place: another file system, and to fstat root's 0700.
    struct stat above {
    }, status{};
    ASSERT_EQ(::stat(dir.path().c_str(), &above), 0);
    ASSERT_EQ(::stat(mountPoint.c_str(), &status), 0) << what << ": " << std::strerror(errno);
    ASSERT_NE(status.st_dev, above.st_dev) << what;
    ASSERT_EQ(status.st_uid, 0u) << what;
    ASSERT_EQ(status.st_mode & 07777, 0700u) << what;

    std::map<std::string, std::string> environment = test::baseEnvironment(dir / "home");
    environment["TOLVANE_EVENT_DIR"] = mountPoint + "/base/events";
    environment["TOLVANE_EXPLAIN"] = "1";
    const auto run = [&](const std::vector<std::string>& arguments, const std::string& input) {
      return test::runProcess(test::programRun(test::bridgeBinary(), arguments, environment, input));
    };
    const test::ProcessResult hook = run({"hook", "codex"}, kPayload);
    const test::ProcessResult prepare =
        run({"prepare", "codex", "--project", dir / "project", "--tool-path", test::bridgeBinary()}, "");
    const std::vector<std::string> stored = test::listTree(backing);
    if (byAnotherUser) {
      const std::string reason = "reason: ancestor '" + mountPoint + "' is on a file system mounted by uid " +
                                 test::otherUserShown() +
                                 ", not by you or root (the events directory comes from TOLVANE_EVENT_DIR)\n";
      EXPECT_EQ(hook.status, 0) << what;
      EXPECT_EQ(hook.err, test::kHookNotice + reason) << what;
      EXPECT_EQ(prepare.status, 64) << what;
      EXPECT_EQ(prepare.out, "") << what;
      EXPECT_EQ(prepare.err, test::kPrepareNotice + reason) << what;
      EXPECT_EQ(stored, std::vector<std::string>{}) << what << ": nothing is written through it";
    } else {
      EXPECT_EQ(hook.status, 0) << what;
      EXPECT_EQ(hook.err, "") << what;
      int records = 0;
      for (const std::string& entry : stored) records += entry.starts_with("base/events/") && entry.ends_with(".json");
      EXPECT_EQ(records, 1) << what;
      EXPECT_EQ(prepare.status, 0) << what << ": " << prepare.err;
      ASSERT_TRUE(prepare.out.starts_with(mountPoint + "/base/launchers/")) << what << ": " << prepare.out;
      EXPECT_TRUE(
          test::exists(backing + prepare.out.substr(mountPoint.size(), prepare.out.size() - 1 - mountPoint.size())))
          << what << ": " << prepare.out;
    }
  }
}

// In a base that every user may write in (sticky, as /tmp is), another user
// makes one of the directories a run works in and mounts their lying file
// system on it; or root bind-mounts such a file system at the events
// directory. The walk of the base passes; the directory itself is the root
// of a mount that only its mounter answers for, so the run that would work
// in it refuses, and nothing reaches that user's store.
TEST(LyingMountProcess, AMountAtADirectoryTheRunWorksInIsRefused) {
  TOLVANE_REQUIRE_ROOT("mount a FUSE file system as another user's");
  struct Case {
    const char* name;
    const char* at;  // the needed directory the mount is at
    bool bound;      // mounted elsewhere, bound there by root
  };
  const Case cases[] = {
      {"another user's mount at the launchers directory", "launchers", false},
      {"another user's mount at the events directory", "events", false},
      {"root's bind mount of another user's file system at the events directory", "events", true},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string base = dir / "base";
    test::makeDirectories(base, 0777);
    ASSERT_EQ(::chmod(base.c_str(), 01777), 0);
    const std::string target = base + "/" + c.at;
    const std::string mountPoint = c.bound ? dir / "theirs" : target;
    const std::string backing = dir / "store";
    test::makeDirectories(mountPoint, 0755);
    test::makeDirectories(target, 0755);
    test::makeDirectories(backing, 0700);
    test::makeDirectories(dir / "project", 0755);
    for (const std::string& theirs : {mountPoint, target, backing}) test::giveToOtherUser(theirs);
    const LyingMount mount(mountPoint, backing, test::otherUser(), test::otherGroup());
    if (!mount.skipped.empty()) {
      GTEST_SKIP() << mount.skipped;
    }
    if (c.bound) {
      ASSERT_EQ(::mount(mountPoint.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0) << c.name;
    }
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0) << c.name;
    ASSERT_EQ(status.st_uid, 0u) << c.name << ": the lie is in place";

    std::map<std::string, std::string> environment = test::baseEnvironment(dir / "home");
    environment["TOLVANE_EVENT_DIR"] = base + "/events";
    environment["TOLVANE_EXPLAIN"] = "1";
    const auto run = [&](const std::vector<std::string>& arguments, const std::string& input) {
      return test::runProcess(test::programRun(test::bridgeBinary(), arguments, environment, input));
    };
    const test::ProcessResult prepare =
        run({"prepare", "codex", "--project", dir / "project", "--tool-path", test::bridgeBinary()}, "");
    const test::ProcessResult hook = run({"hook", "codex"}, kPayload);
    const std::string role = std::string(c.at) == "events" ? "events directory" : "launchers directory";
    const std::string reason = "reason: " + role + " '" + target + "' is on a file system mounted by uid " +
                               test::otherUserShown() +
                               ", not by you or root (the events directory comes from TOLVANE_EVENT_DIR)\n";
    EXPECT_EQ(prepare.status, 64) << c.name;
    EXPECT_EQ(prepare.out, "") << c.name << ": no launcher is printed, so none is run";
    EXPECT_EQ(prepare.err, test::kPrepareNotice + reason) << c.name;
    EXPECT_EQ(hook.status, 0) << c.name;
    // The hook does not work in the launchers directory: it records.
    if (std::string(c.at) == "events") {
      EXPECT_EQ(hook.err, test::kHookNotice + reason) << c.name;
    } else {
      EXPECT_EQ(hook.err, "") << c.name;
    }
    EXPECT_EQ(test::listTree(backing), std::vector<std::string>{}) << c.name << ": nothing reaches their store";
    if (c.bound) {
      EXPECT_EQ(::umount2(target.c_str(), MNT_DETACH), 0) << c.name;
    }
  }
}

// The daemon of another user's mount on the run's way stalls every call
// (for longer than any run takes): a run that called into the mount before
// refusing it would wait in the kernel, where not even SIGKILL ends the
// wait, until the daemon answered. Each run must end with its reason
// having asked the daemon nothing: the daemon names every call that
// reaches it on a pipe before it stalls, so the test learns of any such
// call however fast the run was, and the stall only bounds how long a
// failing run is held.
TEST(LyingMountProcess, AMountWhoseDaemonNeverAnswersIsRefusedWithoutAskingIt) {
  TOLVANE_REQUIRE_ROOT("mount a FUSE file system as another user's");
  constexpr int kStallSeconds = 5;
  struct Case {
    const char* name;
    const char* at;   // where the mount is: on the way ("mnt"), or a directory the run works in
    bool allowOther;  // without, the mount lets nobody but its mounter in
  };
  const Case cases[] = {
      {"another user's stalling mount on the way", "mnt", true},
      {"another user's stalling mount at the events directory", "events", true},
      {"another user's stalling mount at the launchers directory", "launchers", true},
      {"another user's stalling mount on the way that lets only its mounter in", "mnt", false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const bool onTheWay = std::string(c.at) == "mnt";
    // In a sticky base every user may write in, as /tmp is, the other user
    // made the mount point.
    const std::string base = onTheWay ? dir / "mnt/base" : dir / "base";
    const std::string mountPoint = onTheWay ? dir / "mnt" : base + "/" + c.at;
    const std::string backing = dir / "store";
    if (!onTheWay) {
      test::makeDirectories(base, 0777);
      ASSERT_EQ(::chmod(base.c_str(), 01777), 0);
    }
    test::makeDirectories(mountPoint, 0755);
    test::makeDirectories(backing, 0700);
    test::makeDirectories(dir / "project", 0755);
    for (const std::string& theirs : {mountPoint, backing}) test::giveToOtherUser(theirs);
    int record[2];
    ASSERT_EQ(::pipe2(record, O_CLOEXEC), 0);
    const LyingMount mount(mountPoint, backing, test::otherUser(), test::otherGroup(), kStallSeconds, record[1],
                           c.allowOther);
    ::close(record[1]);  // the daemon's copy is then the only one: its end is the pipe's
    if (!mount.skipped.empty()) {
      ::close(record[0]);
      GTEST_SKIP() << mount.skipped;
    }
    // The daemon answered the kernel's init: it serves, and records.
    char ready[6] = {};
    ASSERT_EQ(::read(record[0], ready, sizeof ready), static_cast<ssize_t>(sizeof ready)) << c.name;
    ASSERT_EQ(std::string(ready, sizeof ready), "ready\n") << c.name;

    std::map<std::string, std::string> environment = test::baseEnvironment(dir / "home");
    environment["TOLVANE_EVENT_DIR"] = base + "/events";
    environment["TOLVANE_EXPLAIN"] = "1";
    const auto run = [&](const std::vector<std::string>& arguments, const std::string& input) {
      return test::runProcess(test::programRun(test::bridgeBinary(), arguments, environment, input));
    };
    const test::ProcessResult hook = run({"hook", "codex"}, kPayload);
    const test::ProcessResult prepare =
        run({"prepare", "codex", "--project", dir / "project", "--tool-path", test::bridgeBinary()}, "");

    // Whatever reached the daemon is on the pipe by now: it writes the
    // name before it stalls, and a run waits for the answer.
    ASSERT_EQ(::fcntl(record[0], F_SETFL, O_NONBLOCK), 0);
    std::string reached(256, '\0');
    const ssize_t got = ::read(record[0], reached.data(), reached.size());
    const int error = errno;
    ::close(record[0]);
    reached.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(got < 0 && error == EAGAIN) << c.name << ": calls reached the stalled daemon: " << reached;

    const std::string subject = onTheWay                        ? "ancestor"
                                : std::string(c.at) == "events" ? "events directory"
                                                                : "launchers directory";
    const std::string reason = "reason: " + subject + " '" + mountPoint + "' is on a file system mounted by uid " +
                               test::otherUserShown() +
                               ", not by you or root (the events directory comes from TOLVANE_EVENT_DIR)\n";
    EXPECT_EQ(hook.status, 0) << c.name;
    // The hook does not work in the launchers directory: it records.
    EXPECT_EQ(hook.err, std::string(c.at) == "launchers" ? "" : test::kHookNotice + reason) << c.name;
    EXPECT_EQ(prepare.status, 64) << c.name;
    EXPECT_EQ(prepare.out, "") << c.name;
    EXPECT_EQ(prepare.err, test::kPrepareNotice + reason) << c.name;
  }
}

#else

TEST(LyingMountProcess, AFileSystemMountedByAnotherUserIsRefusedAndRootsOwnIsUsed) {
  GTEST_SKIP() << "needs Linux's /dev/fuse and the test's FUSE file system, built only where libfuse3 was found";
}

TEST(LyingMountProcess, AMountAtADirectoryTheRunWorksInIsRefused) {
  GTEST_SKIP() << "needs Linux's /dev/fuse and the test's FUSE file system, built only where libfuse3 was found";
}

TEST(LyingMountProcess, AMountWhoseDaemonNeverAnswersIsRefusedWithoutAskingIt) {
  GTEST_SKIP() << "needs Linux's /dev/fuse and the test's FUSE file system, built only where libfuse3 was found";
}

#endif

}  // namespace
}  // namespace tolvane
