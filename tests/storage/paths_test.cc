/*
 * Checks the path helpers on plain strings, with no file system involved, so ".." simply drops the
 * component before it.
 */
#include "storage/paths.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Paths, Standardise) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A ".." at the root stays there: /a/b/../../.. has one step too many and still gives /. Only
  // whole components count, so .b, ..b and ... are ordinary names.
  const Case cases[] = {
      {"/tmp/a/./b/../c/", "/tmp/a/c"},
      {"//x//y//", "/x/y"},
      {"/", "/"},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
      {"/a b/c", "/a b/c"},
      {"/a/.b", "/a/.b"},
      {"/a/...", "/a/..."},
      {"/a/b/..", "/a"},
      {"/../a", "/a"},
      {"//", "/"},
      {"/a/./", "/a"},
      {"/a//b/../c/.", "/a/c"},
      {"/a/..b/c", "/a/..b/c"},
      {"/a/b/c/../../d", "/a/d"},
      {"/项目/./x", "/项目/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(standardisePath(c.in), c.out) << c.in;
  EXPECT_EQ(parentDirectory("/x/y/events"), "/x/y");
  EXPECT_EQ(parentDirectory("/events"), "/");
  EXPECT_EQ(joinPath("/", "bridge-state"), "/bridge-state");
  EXPECT_EQ(joinPath("/x", "y"), "/x/y");
  EXPECT_EQ(lastComponent("/x/y/events"), "events");
  // The root has no last component, hence the empty string.
  EXPECT_EQ(lastComponent("/"), "");
  EXPECT_TRUE(hasComponent("/a/../b", ".."));
  EXPECT_TRUE(hasComponent("/a/..", ".."));
  EXPECT_FALSE(hasComponent("/a/..b/c.../...", ".."));
}

}  // namespace
}  // namespace tolvane
