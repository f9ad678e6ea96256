#include "storage/creation_mask.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/forwarding_file_system.h"

namespace tolvane {
namespace {

class FixedMask final : public test::ForwardingFileSystem {
 public:
  explicit FixedMask(mode_t mask) : mask_(mask) {}
  mode_t fileCreationMask() override { return mask_; }

 private:
  mode_t mask_;
};

// Only the owner's bits a kind of file needs decide: any other bit of the
// mask, the owner's write bit included, is the user's to take.
TEST(CreationMask, RefusesOnlyAMaskThatTakesANeededBit) {
  struct Case {
    mode_t mask;
    bool readable;  // a record or JSON document stays of use
    bool runnable;  // the launcher does
  };
  const Case cases[] = {
      {022, true, true},    {077, true, true},    {0277, true, true},   {0177, true, false}, {0100, true, false},
      {0400, false, false}, {0477, false, false}, {0777, false, false}, {0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask 0" << std::oct << c.mask);
    FixedMask fs(c.mask);
    for (const auto& [needed, fine] :
         {std::pair{kReadableByOwner, c.readable}, std::pair{kRunnableByOwner, c.runnable}}) {
      const Status status = checkCreationMask(fs, needed);
      ASSERT_EQ(status.ok(), fine) << "needed 0" << std::oct << needed;
      if (fine) continue;
      EXPECT_EQ(status.failure().reason(), Reason::maskTooStrict);
      EXPECT_EQ(status.failure().mask(), c.mask);
    }
  }
}

}  // namespace
}  // namespace tolvane
