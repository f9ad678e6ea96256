#include "records/utf8_check.h"

#include <simdjson.h>

namespace tolvane {

// simdjson's validator looks at 64 bytes at a time with the widest vector
// unit the processor has (chosen once, at the first call): a megabyte of
// Chinese text costs about a million instructions, against 25 million for
// utf8proc's code point at a time (bench/README.md).
[[gnu::hot]] bool isWellFormedUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

}  // namespace tolvane
