// The hook run's standard input, read in bounded pieces straight into
// place: the payload's bytes, not yet checked as anything.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "storage/file_system.h"

namespace tolvane {

inline constexpr std::size_t kPayloadLimit = 1048576;
inline constexpr std::size_t kReadPieceSize = 16384;

// The bytes read from standard input, read straight into place.
class PayloadBytes {
 public:
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  friend Result<PayloadBytes> readPayloadBytes(FileSystem& fs, int fd);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// All of standard input, up to 1,048,576 bytes (more is payloadTooLarge).
// Reads interrupted by a signal are repeated; a failed read (not its end)
// fails with that read's system error.
Result<PayloadBytes> readPayloadBytes(FileSystem& fs, int fd);

}  // namespace tolvane
