/*
 * Writes session state records into a private temporary directory and checks what is read back:
 * the stored value, or an empty SessionPointer for a record that is too long, damaged or owned by
 * another user. Reading reports no failure, so the tests tell the two outcomes apart by values
 * that differ from the empty one. The last test goes the other way, staging and committing a
 * record and comparing its exact bytes.
 */
#include "hook/session_state_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/held_private_directory.h"
#include "support/privileges.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

class SessionStateFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  PosixFileSystem fs;
  // Built from fs and dir, so it must stay declared after both: members are initialised in order
  // of declaration.
  PrivateDirectory state = std::move(test::ensurePrivateDirectory(fs, dir.path())).value();
  const std::string valid = R"({"lastEvent":"started","roundID":"T1","waitSequence":4})";
};

TEST_F(SessionStateFile, AValidRecordOfUpTo4096BytesIsRead) {
  std::string padded = valid;
  // The spaces go before the closing brace, where JSON allows them, so only the length changes: 55
  // bytes plus 4041 spaces make 4096.
  padded.insert(padded.size() - 1, std::string(4096 - padded.size(), ' '));
  ASSERT_EQ(padded.size(), 4096u);
  test::writeFile(dir / "k.json", padded);
  EXPECT_EQ(readSessionPointer(fs, state, "k.json").waitSequence, 4);
  // One space more makes 4097 bytes of still well-formed JSON, so the length alone makes it read
  // as empty.
  padded.insert(padded.size() - 1, " ");
  test::writeFile(dir / "k.json", padded);
  EXPECT_EQ(readSessionPointer(fs, state, "k.json"), SessionPointer{});
}

TEST_F(SessionStateFile, UnsafeOrDamagedReadsAsEmpty) {
  for (const char* damaged :
       {"{}", "{\"waitSequence\":1", "[]", "", "{\"waitSequence\":1,\"lastEvent\":2}", "{\"waitSequence\":\"1\"}"}) {
    test::writeFile(dir / "k.json", damaged);
    EXPECT_EQ(readSessionPointer(fs, state, "k.json"), SessionPointer{}) << damaged;
  }
  // Changing a file's owner needs root, so without it the test ends here, with the damaged records
  // already checked.
  if (test::skipRowWithoutRoot("a state file of another user")) return;
  // The record is valid, which leaves the owner as the one cause for an empty result.
  test::writeFile(dir / "k.json", valid);
  test::giveToOtherUser(dir / "k.json");
  EXPECT_EQ(readSessionPointer(fs, state, "k.json"), SessionPointer{}) << "another user's";
}

// Every text read back is held to the rule a payload's texts are held to:
// one that breaks it (a forged line with a terminal escape and a direction
// override, an empty text, one over the limit) makes the state damaged,
// whichever member holds it.
TEST_F(SessionStateFile, ATextThePayloadCouldNotGiveMakesTheStateDamaged) {
  struct Row {
    std::string text;  // as JSON
    bool read;
  };
  const Row rows[] = {
      {R"("T1")", true},
      {R"(" 项目 turn, with spaces ")", true},
      {R"("line\u2028separator")", true},  // text, as in a payload (only control and format characters are refused)
      {"\"" + std::string(160, 'x') + "\"", true},
      {"\"" + std::string(161, 'x') + "\"", false},
      {R"("")", false},
      {R"("T1\n\u001b[31mFAKE\u202e")", false},
      {R"("T1\u202e")", false},
      {R"("T\u0000")", false},
      {R"("tab\there")", false},
  };
  for (const char* member : {"roundID", "lastTimestamp", "lastEvent", "waitingTool"}) {
    for (const Row& row : rows) {
      // Each record also holds a valid waitSequence of 4. Reading 0 therefore shows that one bad
      // text discards the whole record, not just its own member.
      test::writeFile(dir / "k.json", std::string(R"({"waitSequence":4,")") + member + "\":" + row.text + "}");
      const SessionPointer read = readSessionPointer(fs, state, "k.json");
      EXPECT_EQ(read.waitSequence, row.read ? 4 : 0) << member << ": " << row.text;
      if (!row.read) {
        EXPECT_EQ(read, SessionPointer{}) << member << ": " << row.text;
      }
    }
  }
}

TEST_F(SessionStateFile, WrittenAsTheRecordWriterEncodesIt) {
  test::CountingRandomSource random;
  SessionPointer pointer;
  pointer.roundID = "turn-3";
  pointer.lastEvent = "started";
  pointer.lastTimestamp = "2025-03-14T09:26:53.589Z";
  pointer.waitSequence = 2;
  Result<StagedFile> staged = stageSessionPointer(fs, random, state, "k.json", pointer);
  ASSERT_TRUE(staged.ok());
  EXPECT_FALSE(test::exists(dir / "k.json")) << "in place only once committed";
  ASSERT_TRUE(staged.value().commit().ok());
  // The members come in alphabetical order without spaces, and waitingTool, which was not set, is
  // left out rather than written as null.
  EXPECT_EQ(
      test::readFile(dir / "k.json"),
      R"({"lastEvent":"started","lastTimestamp":"2025-03-14T09:26:53.589Z","roundID":"turn-3","waitSequence":2})");
  EXPECT_EQ(test::modeOf(dir / "k.json"), 0600u);
  EXPECT_EQ(readSessionPointer(fs, state, "k.json"), pointer);
}

}  // namespace
}  // namespace tolvane
