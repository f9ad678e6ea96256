/*
 * Checks that UUID text is accepted in one strict layout, with digits in either case, and comes
 * out in upper case.
 */
#include "records/uuid_text.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(UuidText, StrictFormInEitherCase) {
  EXPECT_EQ(canonicalUuidText("3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"), "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16");
  EXPECT_EQ(canonicalUuidText("3F6a2C1e-47B9-4d0A-b8E2-91c57D04aa16"), "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16");
  // Braces, missing hyphens and surrounding spaces are refused, not tolerated. The seventh text
  // has the right length but one hyphen a place late.
  for (const char* bad : {"{3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16}", "3f6a2c1e47b94d0ab8e291c57d04aa16",
                          "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa1", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16 ",
                          " 3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa1g",
                          "3f6a2c1e-47b9-4d0ab-8e2-91c57d04aa16", ""}) {
    EXPECT_EQ(parseUuidText(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tolvane
