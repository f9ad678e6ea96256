// Reading the hook payload: the whole text checked against the JSON grammar
// (RFC 8259), keeping only the members the run reads.
#pragma once

#include <string_view>

#include "base/result.h"
#include "hook/payload.h"

namespace tolvane {

// Checks all of `text` against the grammar (UTF-8 text, one value,
// surrounding whitespace; a leading byte-order mark is skipped) with no
// limit on nesting depth or number size, and keeps the members above.
// Not JSON: payloadNotJson (Failure::notJson) with the offset of the first
// byte that cannot continue the text and what was expected there; JSON that is not
// an object: payloadNotAnObject, naming the value's type.
Result<Payload> readPayload(std::string_view text);

}  // namespace tolvane
