#include "records/random_source.h"

#include <gtest/gtest.h>

#include "records/uuid_text.h"

namespace tolvane {
namespace {

TEST(SystemRandomSource, VersionFourUuidsInTheirCanonicalText) {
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
