#include "records/digests.h"

#include <gtest/gtest.h>

#include <cctype>

#include "records/timestamp.h"
#include "records/uuid_text.h"
#include "support/fixed_seams.h"

namespace tolvane {
namespace {

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A NUL is digested as one zero byte, not a terminator.
  EXPECT_EQ(sha256Hex(std::string("a\0b", 3)), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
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
  EXPECT_EQ(deterministicID({}), "e3b0c442-98fc-1c14-9afb-f4c8996fb924");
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

TEST(RunTimestamp, UtcWithMilliseconds) {
  using testing::utcInstant;
  EXPECT_EQ(formatTimestamp(utcInstant(2025, 3, 14, 9, 26, 53, 589)), "2025-03-14T09:26:53.589Z");
  EXPECT_EQ(formatTimestamp(utcInstant(2025, 1, 1, 0, 0, 0, 0)), "2025-01-01T00:00:00.000Z");
  // Finer resolution is truncated, not rounded up into the next second.
  EXPECT_EQ(formatTimestamp(utcInstant(1999, 12, 31, 23, 59, 59, 999) + std::chrono::microseconds(900)),
            "1999-12-31T23:59:59.999Z");
  EXPECT_EQ(formatTimestamp(utcInstant(1969, 12, 31, 23, 59, 59, 500)), "1969-12-31T23:59:59.500Z");

  // The local time zone never shows.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  testing::FixedClock clock(utcInstant(2025, 3, 14, 9, 26, 53, 589));
  EXPECT_EQ(runTimestamp(clock), "2025-03-14T09:26:53.589Z");
  unsetenv("TZ");
  tzset();
}

TEST(UuidText, StrictFormInEitherCase) {
  EXPECT_EQ(canonicalUuidText("3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"), "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16");
  EXPECT_EQ(canonicalUuidText("3F6a2C1e-47B9-4d0A-b8E2-91c57D04aa16"), "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16");
  for (const char* bad : {"{3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16}", "3f6a2c1e47b94d0ab8e291c57d04aa16",
                          "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa1", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16 ",
                          " 3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa1g",
                          "3f6a2c1e-47b9-4d0ab-8e2-91c57d04aa16", ""}) {
    EXPECT_EQ(parseUuidText(bad), std::nullopt) << bad;
  }
  SystemRandomSource random;
  const Uuid a = random.randomUuid();
  EXPECT_NE(a, random.randomUuid());
  EXPECT_EQ(a[6] >> 4, 4) << "version 4";
  EXPECT_EQ(a[8] >> 6, 2) << "the RFC variant";
  // Its text has the canonical form, with those two digits in place.
  const std::string text = upperUuidText(a);
  EXPECT_EQ(canonicalUuidText(text), text);
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
}

}  // namespace
}  // namespace tolvane
