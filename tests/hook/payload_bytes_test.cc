/*
 * Checks that readPayloadBytes returns the whole content of a descriptor up to kPayloadLimit,
 * refuses anything larger, repeats interrupted reads and reports failed ones with their error
 * number.
 */
#include "hook/payload_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

TEST(ReadPayloadBytes, LimitIsExact) {
  test::TempDir dir;
  PosixFileSystem fs;
  // Around the first piece's room too, where the buffer grows once.
  for (const std::size_t size : {std::size_t{0}, kReadPieceSize - 1, kReadPieceSize, kReadPieceSize + 1,
                                 kPayloadLimit - 1, kPayloadLimit, kPayloadLimit + 1}) {
    std::string content(size, ' ');
    // Changing letters make bytes that land in the wrong place visible, which a single repeated
    // letter would hide.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    test::writeFile(dir / "in", content);
    const int fd = ::open((dir / "in").c_str(), O_RDONLY);
    const auto bytes = readPayloadBytes(fs, fd);
    ::close(fd);
    // The limit itself is still accepted; one byte more is refused as a whole, not cut short.
    if (size <= kPayloadLimit) {
      ASSERT_TRUE(bytes.ok()) << size;
      EXPECT_EQ(bytes.value().view(), content) << size;
    } else {
      EXPECT_EQ(bytes.failure().reason(), Reason::payloadTooLarge);
    }
  }
}

TEST(ReadPayloadBytes, InterruptedReadsAreRepeatedAndAFailedReadIsAnError) {
  test::TempDir dir;
  test::writeFile(dir / "in", std::string(50000, 'x'));
  const int fd = ::open((dir / "in").c_str(), O_RDONLY);
  test::FaultyFileSystem interrupted;
  interrupted.interruptReads(5);
  const auto bytes = readPayloadBytes(interrupted, fd);
  ::close(fd);
  ASSERT_TRUE(bytes.ok());
  // Comparing all 50000 bytes shows that the repeated reads neither lost nor doubled anything.
  EXPECT_EQ(bytes.value().view(), std::string(50000, 'x'));

  test::FaultyFileSystem fs;
  fs.inject({test::FaultyFileSystem::Call::read, 1, EIO});
  EXPECT_EQ(readPayloadBytes(fs, 0).failure(), Failure::at(Reason::cannotRead, PathRole::standardInput, "", EIO));
  // No open file has descriptor -1, so this error comes from the system and not from an injected
  // fault.
  EXPECT_EQ(readPayloadBytes(fs, -1).failure().error(), EBADF);
}

}  // namespace
}  // namespace tolvane
