/*
 * Checks how the words after the tool name become prepare options: which lists are accepted, and
 * which reason is given when a list breaks a rule. The fixture puts real directories, files and a
 * link on disk, because the path rules look at what a path leads to as well as at its spelling.
 * The length limit is tested apart, through a file system double. Where a list breaks several
 * rules, the expected reason also fixes which rule is applied first.
 */
#include "prepare/prepare_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/explanation.h"
#include "support/forwarding_file_system.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

class PrepareOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::makeDirectories(project);
    // A directory whose name is three dots, to show that only a component of exactly two dots is
    // refused as a parent.
    test::makeDirectories(dir / "...");
    // The execute permission is what sets this file apart from not-executable below, which is
    // refused as a tool.
    test::writeFile(tool, "#!/bin/sh\n", 0755);
    test::writeFile(dir / "plain-file", "", 0644);
    test::writeFile(dir / "not-executable", "", 0644);
    ::symlink(project.c_str(), (dir / "project-link").c_str());
  }
  // The paths below are built from dir, so it must be declared before them. They are ready when
  // SetUp runs, since members are initialised first.
  test::TempDir dir;
  std::string project = dir / "project";
  std::string tool = dir / "agent";
  PosixFileSystem fs;
};

TEST_F(PrepareOptionsTest, FailureOrderAndAcceptedForms) {
  // Lower case and with hyphens, the base for the malformed variants: substr(1) drops the first
  // digit, and the braces row wraps the whole text.
  const std::string task = "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16";
  struct Case {
    const char* name;
    std::string tool;
    std::vector<std::string> words;
    std::optional<Reason> refused;  // absent: accepted
  };
  // Words are taken in pairs of name and value, and the earliest broken pair decides. In --task,
  // --project, project, --tool-path, tool the first pair gives --task the value --project, so the
  // reason is valueIsAnOption, although project would next stand where a name belongs and tool
  // would be left without a value. A missing required option is reported after faults in the
  // words: --project given twice is givenTwice, although --tool-path is absent too. In the row
  // joined with =, the extra x keeps the number of words even, so no value is missing. The rows
  // with .. lead to existing directories and are refused for their spelling alone.
  const Case cases[] = {
      {"minimal", "codex", {"--project", project, "--tool-path", tool}, std::nullopt},
      {"all four, any order",
       "claude-code",
       {"--launch-id", task, "--tool-path", tool, "--task", task, "--project", project},
       std::nullopt},
      {"tool name in other case", "Codex", {"--project", project, "--tool-path", tool}, Reason::unknownTool},
      {"unknown tool", "gemini", {"--project", project, "--tool-path", tool}, Reason::unknownTool},
      {"no options", "codex", {}, Reason::required},
      {"two words", "codex", {"--project", project}, Reason::required},
      {"five words", "codex", {"--project", project, "--tool-path", tool, "--task"}, Reason::withoutValue},
      {"ten words",
       "codex",
       {"--project", project, "--tool-path", tool, "--task", task, "--launch-id", task, "--x", "y"},
       Reason::unknownOption},
      {"repeated option", "codex", {"--project", project, "--project", project}, Reason::givenTwice},
      {"only the optional ones", "codex", {"--task", task, "--launch-id", task}, Reason::required},
      {"name in other case", "codex", {"--Project", project, "--tool-path", tool}, Reason::unknownOption},
      {"single hyphen", "codex", {"-project", project, "--tool-path", tool}, Reason::unknownOption},
      {"joined with =", "codex", {"--project=" + project, "x", "--tool-path", tool}, Reason::optionWithEquals},
      // Taken as the value, and refused by the value's rule, which says it
      // is an option's name: the value was left out.
      {"value looks like a name", "codex", {"--project", "--tool-path", "--tool-path", tool}, Reason::valueIsAnOption},
      {"task's value left out, five words",
       "codex",
       {"--task", "--project", project, "--tool-path", tool},
       Reason::valueIsAnOption},
      {"task's value left out, six words",
       "codex",
       {"--task", "--project", project, "--tool-path", tool, "--launch-id"},
       Reason::valueIsAnOption},
      {"launch ID's value left out",
       "codex",
       {"--launch-id", "--task", "--project", project, "--tool-path", tool},
       Reason::valueIsAnOption},
      {"task in upper case",
       "codex",
       {"--task", "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16", "--project", project, "--tool-path", tool},
       std::nullopt},
      {"task without hyphens",
       "codex",
       {"--task", "3f6a2c1e47b94d0ab8e291c57d04aa16", "--project", project, "--tool-path", tool},
       Reason::notAUuid},
      {"task in braces",
       "codex",
       {"--task", "{" + task + "}", "--project", project, "--tool-path", tool},
       Reason::notAUuid},
      {"task one digit short",
       "codex",
       {"--task", task.substr(1), "--project", project, "--tool-path", tool},
       Reason::notAUuid},
      {"launch ID not a UUID",
       "codex",
       {"--launch-id", "launch", "--project", project, "--tool-path", tool},
       Reason::notAUuid},
      {"relative project", "codex", {"--project", "project", "--tool-path", tool}, Reason::notAbsolute},
      {"empty project", "codex", {"--project", "", "--tool-path", tool}, Reason::empty},
      {"project with a line feed",
       "codex",
       {"--project", project + "\n", "--tool-path", tool},
       Reason::controlCharacter},
      {"project with a tab", "codex", {"--project", project + "\t", "--tool-path", tool}, Reason::controlCharacter},
      {"project is a file",
       "codex",
       {"--project", dir / "plain-file", "--tool-path", tool},
       Reason::notAnExistingDirectory},
      {"project missing", "codex", {"--project", dir / "missing", "--tool-path", tool}, Reason::notAnExistingDirectory},
      {"project through a link", "codex", {"--project", dir / "project-link", "--tool-path", tool}, std::nullopt},
      {"project with trailing slash", "codex", {"--project", project + "/", "--tool-path", tool}, std::nullopt},
      {"project with . and //", "codex", {"--project", dir / ".//project/.", "--tool-path", tool}, std::nullopt},
      {"project with ..",
       "codex",
       {"--project", project + "/../project", "--tool-path", tool},
       Reason::parentComponent},
      {"project ending in ..",
       "codex",
       {"--project", dir / "project-link/..", "--tool-path", tool},
       Reason::parentComponent},
      {"project named ...", "codex", {"--project", dir / "...", "--tool-path", tool}, std::nullopt},
      {"relative tool", "codex", {"--project", project, "--tool-path", "agent"}, Reason::notAbsolute},
      {"tool not executable",
       "codex",
       {"--project", project, "--tool-path", dir / "not-executable"},
       Reason::notAnExecutableFile},
      {"tool is a directory", "codex", {"--project", project, "--tool-path", project}, Reason::notAnExecutableFile},
      {"tool missing", "codex", {"--project", project, "--tool-path", dir / "missing"}, Reason::notAnExecutableFile},
  };
  for (const Case& c : cases) {
    const auto result = parsePrepareOptions(c.tool, c.words, fs);
    EXPECT_EQ(result.ok(), !c.refused) << c.name;
    // Reasons are compared only when a refusal was both expected and given; otherwise one of the
    // two sides does not exist. A mismatch in acceptance has already been reported above.
    if (!result.ok() && c.refused) {
      EXPECT_EQ(result.failure().reason(), *c.refused) << c.name << ": " << describeFailure(result.failure());
    }
  }
}

TEST_F(PrepareOptionsTest, ValuesAreKeptAsGiven) {
  const auto options = parsePrepareOptions(
      "codex", {"--task", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16", "--project", project + "/", "--tool-path", tool}, fs);
  ASSERT_TRUE(options.ok());
  // The trailing slash is still there: the path is checked but not normalised.
  EXPECT_EQ(options.value().projectPath, project + "/");
  EXPECT_EQ(options.value().toolPath, tool);
  // The ID was given in lower case; upperUuidText writes it in upper case whichever way it was
  // typed.
  EXPECT_EQ(upperUuidText(*options.value().taskID), "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16");
  EXPECT_FALSE(options.value().launchID.has_value()) << "no ID is made up";
}

TEST_F(PrepareOptionsTest, PathBoundIs4096Bytes) {
  // No directory path of 4096 bytes exists on Linux, so the bound is
  // checked with a double that answers the directory test for any path.
  struct AnyDirectory final : test::ForwardingFileSystem {
    // The one path that is still looked up on the real file system. It must be set before parsing,
    // or the tool too would be answered as a directory, which is refused as a tool.
    std::string tool;
    int fstatat(int d, const char* p, struct stat* s, int flags) override {
      if (tool == p) return real.fstatat(d, p, s, flags);
      *s = {};
      // The rest of the structure was zeroed just above, so the caller reads a directory with
      // owner permissions and no leftover values.
      s->st_mode = S_IFDIR | 0700;
      return 0;
    }
  } anyDirectory;
  anyDirectory.tool = tool;
  // The slash and 4095 letters make 4096 bytes, the longest path accepted; the p added in the
  // second check makes 4097. The path is a single component, far longer than Linux allows for a
  // name, which the double does not mind.
  const std::string at = "/" + std::string(4095, 'p');
  EXPECT_TRUE(parsePrepareOptions("codex", {"--project", at, "--tool-path", tool}, anyDirectory).ok());
  EXPECT_FALSE(parsePrepareOptions("codex", {"--project", at + "p", "--tool-path", tool}, anyDirectory).ok());
  // The slash and 2047 two-byte letters come to 4095 bytes, where the loop stops because another
  // letter would make 4097. The final p fills the last byte, so 2049 characters take up exactly
  // the limit.
  std::string twoByte = "/";
  while (twoByte.size() + 2 <= 4096) twoByte += "é";
  twoByte += "p";  // 4096 bytes
  ASSERT_EQ(twoByte.size(), 4096u);
  EXPECT_TRUE(parsePrepareOptions("codex", {"--project", twoByte, "--tool-path", tool}, anyDirectory).ok());
}

}  // namespace
}  // namespace tolvane
