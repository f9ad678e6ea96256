#include "hook/payload_bytes.h"

#include <cerrno>
#include <cstring>

#include "storage/bounded_read.h"

namespace tolvane {

[[gnu::hot]] Result<PayloadBytes> readPayloadBytes(FileSystem& fs, int fd) {
  // Most payloads are a few KiB and fit the first piece's room. A larger one
  // gets room for the whole limit at once, so that it is copied only once
  // (the first piece) and only the pages it fills are ever touched. One
  // byte more than the limit: that byte over it is seen, and nothing past
  // it is ever read.
  PayloadBytes bytes;
  bytes.data_.reset(new char[kReadPieceSize]);
  const auto unreadable = [] { return Failure::at(Reason::cannotRead, PathRole::standardInput, "", errno); };
  ssize_t got = readUpTo(fs, fd, bytes.data_.get(), 0, kReadPieceSize, kReadPieceSize);
  if (got < 0) return unreadable();
  if (static_cast<std::size_t>(got) == kReadPieceSize) {
    std::unique_ptr<char[]> larger(new char[kPayloadLimit + 1]);
    std::memcpy(larger.get(), bytes.data_.get(), kReadPieceSize);
    bytes.data_ = std::move(larger);
    got = readUpTo(fs, fd, bytes.data_.get(), kReadPieceSize, kPayloadLimit + 1, kReadPieceSize);
    if (got < 0) return unreadable();
  }
  bytes.size_ = static_cast<std::size_t>(got);
  if (bytes.size_ > kPayloadLimit) return Failure::of(Reason::payloadTooLarge).withLimit(kPayloadLimit);
  return bytes;
}

}  // namespace tolvane
