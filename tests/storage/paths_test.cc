#include "storage/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// The components one after another, as the walk takes them: the "/"s
// between them skipped, however many; "." and ".." are components like any.
TEST(Paths, NextComponent) {
  struct Case {
    const char* path;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"/", {}},
      {"", {}},
      {"///", {}},
      {"/a", {"a"}},
      {"a/b", {"a", "b"}},
      {"//x//y//", {"x", "y"}},
      {"/a/./../b/", {"a", ".", "..", "b"}},
      {"/a b/项目", {"a b", "项目"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> taken;
    std::size_t at = 0;
    for (std::string_view name = nextComponent(c.path, at); !name.empty(); name = nextComponent(c.path, at)) {
      taken.emplace_back(name);
    }
    EXPECT_EQ(taken, c.components) << c.path;
    EXPECT_EQ(at, std::string_view(c.path).size()) << c.path;
  }
  // Taken up again where it was left: the walk reads a path a component at
  // a time and splices a link's target in front of the rest.
  const std::string_view path = "/x/y/z";
  std::size_t at = 0;
  EXPECT_EQ(nextComponent(path, at), "x");
  EXPECT_EQ(path.substr(at), "/y/z");
  EXPECT_EQ(nextComponent(path, at), "y");
}

}  // namespace
}  // namespace tolvane
