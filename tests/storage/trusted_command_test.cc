/*
 * Runs walkTrustedCommand over real symbolic links in a temporary tree and checks where each one
 * ends. One program in bin serves all the cases; each case adds its own link under links and walks
 * it. A walk that succeeds must return the status of that same program, and one that fails must
 * return the exact failure expected.
 */
#include "storage/trusted_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/explanation.h"
#include "storage/posix_file_system.h"
#include "storage/trusted_path.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

// Where a link at the end of a command's path leads: to the program, which
// is found and examined, or to what names no program.
TEST(TrustedCommand, LinksAtTheEndAreFollowedToTheProgramOrRefused) {
  test::TempDir dir;
  test::makeDirectories(dir / "bin", 0755);
  test::makeDirectories(dir / "links", 0755);
  test::writeFile(dir / "bin/program", "", 0755);
  struct stat expected {};
  ASSERT_EQ(::stat((dir / "bin/program").c_str(), &expected), 0);
  struct Case {
    const char* link;
    std::string target;
    std::optional<Failure> refused;  // none: the program is reached
  };
  // Relative targets are resolved from links, and the paths in failures keep the '..' as written:
  // ../bin/gone becomes links/../bin/gone.
  const Case cases[] = {
      {"relative", "../bin/program", std::nullopt},
      {"absolute", dir / "bin/program", std::nullopt},
      {"through a linked directory", "../via/program", std::nullopt},
      {"a directory", "../bin", Failure::at(Reason::notARegularFile, PathRole::program, dir / "links/../bin")},
      {"ends in a slash", "../bin/program/",
       Failure::at(Reason::notARegularFile, PathRole::program, dir / "links/../bin/program/")},
      {"ends in '..'", "../bin/..", Failure::at(Reason::notARegularFile, PathRole::program, dir / "links/../bin/..")},
      {"missing", "../bin/gone",
       Failure::at(Reason::cannotExamine, PathRole::program, dir / "links/../bin/gone", ENOENT)},
      {"itself", "itself",
       Failure::at(Reason::tooManyLinks, PathRole::symbolicLink, dir / "links/itself").withLimit(kMaxSymbolicLinks)},
  };
  ASSERT_EQ(::symlink("bin", (dir / "via").c_str()), 0);
  PosixFileSystem fs;
  for (const Case& c : cases) {
    // The link takes the case's name, so names must differ, and the target "itself" makes that
    // link point to itself.
    const std::string link = dir / (std::string("links/") + c.link);
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0) << c.link;
    const Result<struct stat> program = walkTrustedCommand(fs, link);
    if (c.refused) {
      ASSERT_FALSE(program.ok()) << c.link;
      EXPECT_EQ(program.failure(), *c.refused) << c.link << ": " << describeFailure(program.failure());
      continue;
    }
    ASSERT_TRUE(program.ok()) << c.link << ": " << describeFailure(program.failure());
    // Inode numbers can repeat across devices, so both numbers are needed to identify the program.
    EXPECT_EQ(program.value().st_ino, expected.st_ino) << c.link;
    EXPECT_EQ(program.value().st_dev, expected.st_dev) << c.link;
  }
}

}  // namespace
}  // namespace tolvane
