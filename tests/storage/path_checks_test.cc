#include "storage/path_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/posix_file_system.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

// What each test says of each kind of path, links followed as starting a
// program or changing into a directory follows them. The file without an
// execute bit is refused by access() even as root, which needs one bit.
TEST(PathChecks, EachKindOfPathGetsItsErrno) {
  TempDir dir;
  test::writeFile(dir / "program", "#!/bin/sh\n", 0700);
  test::writeFile(dir / "text", "text\n", 0600);
  test::makeDirectories(dir / "directory");
  ASSERT_EQ(::symlink((dir / "program").c_str(), (dir / "link-to-program").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "directory").c_str(), (dir / "link-to-directory").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);

  struct Case {
    const char* name;
    int executable;  // executableFileError
    int directory;   // existingDirectoryError
  };
  const Case cases[] = {
      {"program", 0, ENOTDIR},      {"link-to-program", 0, ENOTDIR},     {"text", EACCES, ENOTDIR},
      {"directory", EISDIR, 0},     {"link-to-directory", EISDIR, 0},    {"missing", ENOENT, ENOENT},
      {"dangling", ENOENT, ENOENT}, {"program/below", ENOTDIR, ENOTDIR},
  };
  PosixFileSystem fs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(executableFileError(fs, dir / c.name), c.executable)
        << std::strerror(executableFileError(fs, dir / c.name));
    EXPECT_EQ(existingDirectoryError(fs, dir / c.name), c.directory);
  }
}

}  // namespace
}  // namespace tolvane
