// One single-quoted zsh word for any text: nothing inside is expanded.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// "'" + text with every apostrophe written as '\'' + "'"; "" becomes ''.
std::string shellQuoted(std::string_view text);

}  // namespace tolvane
