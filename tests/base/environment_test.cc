#include "base/environment.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(EnvironmentSnapshot, LookupsAreExactAndCaseSensitive) {
  const EnvironmentSnapshot environment = {{"TOLVANE_TASK_ID", "x"}};
  EXPECT_EQ(environment.lookup("TOLVANE_TASK_ID"), "x");
  EXPECT_EQ(environment.lookup("tolvane_task_id"), std::nullopt);
  EXPECT_EQ(EnvironmentSnapshot{}.lookup("TOLVANE_TASK_ID"), std::nullopt);

  // The process's own entries: the first of a repeated name wins, as getenv
  // has it; an entry without "=" is no variable; an empty value is one.
  char first[] = "TOLVANE_TASK_ID=first", second[] = "TOLVANE_TASK_ID=second", bare[] = "HOME",
       empty[] = "TOLVANE_LAUNCH_ID=", withEquals[] = "TOLVANE_PROJECT_KEY=/a=b";
  char* entries[] = {first, bare, second, empty, withEquals, nullptr};
  const EnvironmentSnapshot process = EnvironmentSnapshot::ofProcess(entries);
  EXPECT_EQ(process.lookup("TOLVANE_TASK_ID"), "first");
  EXPECT_EQ(process.lookup("HOME"), std::nullopt);
  EXPECT_EQ(process.lookup("TOLVANE_LAUNCH_ID"), "");
  EXPECT_EQ(process.lookup("TOLVANE_PROJECT_KEY"), "/a=b");
  EXPECT_EQ(EnvironmentSnapshot::ofProcess(nullptr).lookup("HOME"), std::nullopt);
}

}  // namespace
}  // namespace tolvane
