// Fuzzes the session state record decoder: any bytes decode or are
// refused; what decodes encodes to a record that decodes to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  const Result<SessionPointer> decoded =
      decodeSessionPointer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok()) return 0;
  const Result<std::string> encoded = encodeSessionPointer(decoded.value());
  if (!encoded.ok()) std::abort();
  const Result<SessionPointer> again = decodeSessionPointer(encoded.value());
  if (!again.ok() || !(again.value() == decoded.value())) std::abort();
  return 0;
}
