#include "storage/events_directory.h"

#include <gtest/gtest.h>

#include "cli/explanation.h"
#include "storage/paths.h"

namespace tolvane {
namespace {

TEST(EventsDirectory, OverrideAndDefault) {
  const auto path = [](const EnvironmentSnapshot& environment) { return eventsDirectory(environment).value().path; };
  EXPECT_EQ(path({{"HOME", "/home/u"}}), "/home/u/Library/Application Support/Tolvane/events");
  EXPECT_EQ(eventsDirectory({{"HOME", "/home/u"}}).value().source, LocationSource::home);
  EXPECT_EQ(path({{"TOLVANE_EVENT_DIR", "/tmp/a/./b/../c/"}}), "/tmp/a/c");
  EXPECT_EQ(eventsDirectory({{"TOLVANE_EVENT_DIR", "/e"}}).value().source, LocationSource::eventDirectoryVariable);
  EXPECT_EQ(path({{"TOLVANE_EVENT_DIR", "/x y//events"}, {"HOME", "relative"}}), "/x y/events");
  // The home is only looked up when it is needed.
  EXPECT_TRUE(eventsDirectory({{"TOLVANE_EVENT_DIR", "/e"}}).ok());
  // The default is standardised as text by the same rule as the variable,
  // so that ".." in HOME means what it means in TOLVANE_EVENT_DIR.
  EXPECT_EQ(path({{"HOME", "/h/lnk/.."}}), "/h/Library/Application Support/Tolvane/events");
  EXPECT_EQ(path({{"HOME", "/h//"}}), "/h/Library/Application Support/Tolvane/events");
}

// The base and the name are the path's, taken once, for the directories
// beside the events directory and the launchers' path.
TEST(EventsDirectory, BaseAndName) {
  struct Row {
    EnvironmentSnapshot environment;
    std::string base;
    std::string name;
  };
  const Row rows[] = {
      {{{"TOLVANE_EVENT_DIR", "/tmp/a/./b/../c/"}}, "/tmp/a", "c"},
      {{{"TOLVANE_EVENT_DIR", "//events//"}}, "/", "events"},
      {{{"TOLVANE_EVENT_DIR", "/x y/ev ents"}}, "/x y", "ev ents"},
      {{{"HOME", "/"}}, "/Library/Application Support/Tolvane", "events"},
      {{{"HOME", "/h/lnk/.."}}, "/h/Library/Application Support/Tolvane", "events"},
  };
  for (const Row& row : rows) {
    const Result<EventsLocation> location = eventsDirectory(row.environment);
    ASSERT_TRUE(location.ok()) << row.base;
    EXPECT_EQ(location.value().base, row.base) << location.value().path;
    EXPECT_EQ(location.value().name, row.name) << location.value().path;
    EXPECT_EQ(joinPath(location.value().base, location.value().name), location.value().path);
  }
}

TEST(EventsDirectory, Refusals) {
  struct Row {
    EnvironmentSnapshot environment;
    Reason reason;
    std::string subject;
    std::string given;
    std::string path = {};  // the events directory's, where the refusal is about it
  };
  const std::string tooLong = "/" + std::string(kSystemPathLimit, 'a');
  const Row rows[] = {
      {{{"TOLVANE_EVENT_DIR", ""}}, Reason::empty, "TOLVANE_EVENT_DIR", ""},
      {{{"TOLVANE_EVENT_DIR", "events"}}, Reason::notAbsolute, "TOLVANE_EVENT_DIR", "events"},
      {{{"TOLVANE_EVENT_DIR", "./events"}}, Reason::notAbsolute, "TOLVANE_EVENT_DIR", "./events"},
      {{{"HOME", "relative"}}, Reason::notAbsolute, "HOME", "relative"},
      {{{"HOME", ""}}, Reason::empty, "HOME", ""},
      {{}, Reason::homeMissing, "", ""},
      // Names that mean another directory to every process that opens them.
      {{{"TOLVANE_EVENT_DIR", "/proc/self/cwd/events"}},
       Reason::processRelative,
       "TOLVANE_EVENT_DIR",
       "/proc/self/cwd/events"},
      {{{"TOLVANE_EVENT_DIR", "/proc/thread-self/cwd/e"}},
       Reason::processRelative,
       "TOLVANE_EVENT_DIR",
       "/proc/thread-self/cwd/e"},
      {{{"TOLVANE_EVENT_DIR", "/x/../dev/fd/3/events"}},
       Reason::processRelative,
       "TOLVANE_EVENT_DIR",
       "/x/../dev/fd/3/events"},
      {{{"TOLVANE_EVENT_DIR", "/dev/stdout"}}, Reason::processRelative, "TOLVANE_EVENT_DIR", "/dev/stdout"},
      {{{"HOME", "/proc/self/cwd"}}, Reason::processRelative, "HOME", "/proc/self/cwd"},
      // Names the program gives to the directories beside the events.
      {{{"TOLVANE_EVENT_DIR", "/b/bridge-state"}}, Reason::lookAlikeName, "", "", "/b/bridge-state"},
      {{{"TOLVANE_EVENT_DIR", "/b/launchers/"}}, Reason::lookAlikeName, "", "", "/b/launchers"},
      // On a disk that ignores case (a Mac's, by default) these are the same.
      {{{"TOLVANE_EVENT_DIR", "/b/Bridge-State"}}, Reason::lookAlikeName, "", "", "/b/Bridge-State"},
      {{{"TOLVANE_EVENT_DIR", "/b/LAUNCHERS"}}, Reason::lookAlikeName, "", "", "/b/LAUNCHERS"},
      {{{"TOLVANE_EVENT_DIR", "/b/lAuNcHeRs"}}, Reason::lookAlikeName, "", "", "/b/lAuNcHeRs"},
      {{{"TOLVANE_EVENT_DIR", "/x/.."}}, Reason::isTheRoot, "", "", "/"},
      {{{"TOLVANE_EVENT_DIR", tooLong}}, Reason::tooLong, "", ""},
  };
  for (const Row& row : rows) {
    const auto result = eventsDirectory(row.environment);
    ASSERT_FALSE(result.ok()) << row.given;
    EXPECT_EQ(result.failure().reason(), row.reason) << describeFailure(result.failure());
    EXPECT_EQ(result.failure().subject(), row.subject) << describeFailure(result.failure());
    EXPECT_EQ(result.failure().given(), row.given) << describeFailure(result.failure());
    EXPECT_EQ(result.failure().path(), row.path) << describeFailure(result.failure());
  }
  // A name that only begins like one of those is a name of its own.
  EXPECT_TRUE(eventsDirectory({{"TOLVANE_EVENT_DIR", "/b/launchers-old"}}).ok());
  EXPECT_TRUE(eventsDirectory({{"TOLVANE_EVENT_DIR", "/b/Launcher"}}).ok());
  EXPECT_TRUE(eventsDirectory({{"TOLVANE_EVENT_DIR", "/b/bridge-stat\xc3\xa9"}}).ok());
  EXPECT_TRUE(eventsDirectory({{"TOLVANE_EVENT_DIR", "/procs/events"}}).ok());
}

}  // namespace
}  // namespace tolvane
