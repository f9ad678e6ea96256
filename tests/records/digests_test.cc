/*
 * Pins two hashes to exact text: SHA-256 in lower-case hex, and an ID made from a list of parts.
 * The ID is the first 32 digits of such a digest with hyphens set in, and the digest covers each
 * part's byte length as well as its bytes.
 */
#include "records/digests.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tolvane {
namespace {

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A NUL is digested as one zero byte, not a terminator.
  EXPECT_EQ(sha256Hex(std::string("a\0b", 3)), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
  // A digest that stopped at the NUL would equal that of "a".
  EXPECT_NE(sha256Hex(std::string("a\0b", 3)), sha256Hex("a"));
}

TEST(DeterministicID, WorkedExamples) {
  EXPECT_EQ(deterministicID({"1", "codex", "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05", "turn-3", "needsInput",
                             "PermissionRequest", "2", "", "call_01"}),
            "a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3");
  EXPECT_EQ(deterministicID({"1", "claude-code", "c41e8f27-0d5b-4f3a-a9c6-7e2b58d1f093", "p-17", "started",
                             "UserPromptSubmit", "", "", ""}),
            "7ba1a030-2cfb-7401-3bb1-ea410c6a1e1a");
}

TEST(DeterministicID, ShapeAndLengthPrefixes) {
  // No parts digest as the empty text, and no version digit is forced into the result.
  EXPECT_EQ(deterministicID({}), "e3b0c442-98fc-1c14-9afb-f4c8996fb924");
  // Joined without lengths, both lists would read "abc".
  EXPECT_NE(deterministicID({"a", "bc"}), deterministicID({"ab", "c"}));
  // "é" is two bytes: the prefix counts bytes, so this equals the digest of "2:é".
  EXPECT_EQ(deterministicID({"é"}).substr(0, 8), sha256Hex("2:é").substr(0, 8));
  const std::string id = deterministicID({"x", "", "y"});
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    EXPECT_TRUE(hyphen ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) && !std::isupper(id[i])) << id;
  }
}

}  // namespace
}  // namespace tolvane
