#include "storage/events_directory.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(EventsDirectory, OverrideAndDefault) {
  const HomeLookup home = [](const EnvironmentSnapshot&) -> std::optional<std::string> { return "/home/u"; };
  const HomeLookup noHome = [](const EnvironmentSnapshot&) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(eventsDirectory({}, home).value(), "/home/u/Library/Application Support/Tolvane/events");
  EXPECT_EQ(eventsDirectory({{"TOLVANE_EVENT_DIR", "/tmp/a/./b/../c/"}}, home).value(), "/tmp/a/c");
  EXPECT_EQ(eventsDirectory({{"TOLVANE_EVENT_DIR", "/x y//events"}}, home).value(), "/x y/events");
  for (const std::string& bad :
       {std::string(""), std::string("events"), std::string("./events"), std::string("/tmp/a\0b", 8)}) {
    const auto result = eventsDirectory({{"TOLVANE_EVENT_DIR", bad}}, home);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_TRUE(result.failure().is(BridgeError::unsafePath));
  }
  EXPECT_FALSE(eventsDirectory({}, noHome).ok());
  // The home is only looked up when it is needed.
  EXPECT_TRUE(eventsDirectory({{"TOLVANE_EVENT_DIR", "/e"}}, noHome).ok());
  EXPECT_EQ(eventsDirectory({{"HOME", "/h"}}).value(), "/h/Library/Application Support/Tolvane/events");
  EXPECT_EQ(homeDirectory({{"HOME", "/h"}}), "/h");
  // Without an absolute HOME there is no home: the default is refused.
  for (const EnvironmentSnapshot& environment :
       {EnvironmentSnapshot{}, EnvironmentSnapshot{{"HOME", "relative"}}, EnvironmentSnapshot{{"HOME", ""}}}) {
    EXPECT_EQ(homeDirectory(environment), std::nullopt);
    EXPECT_TRUE(eventsDirectory(environment).failure().is(BridgeError::unsafePath));
  }
}

}  // namespace
}  // namespace tolvane
