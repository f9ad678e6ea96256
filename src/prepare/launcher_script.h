// The one-off zsh launcher's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "prepare/prepare_options.h"

namespace tolvane {

// Nine lines, each ending in a line feed: the shebang, "set -eu", the cd into
// the project, the task and launch IDs exported (or unset, so that ones the
// launching shell inherited do not pass for this launch's), the project key
// and the events directory exported, the notice printed, and the exec of the
// agent with its arguments. Every value is one single-quoted word.
std::string launcherScript(const PrepareOptions& options, const std::string& eventsDirectory, std::string_view notice,
                           const std::vector<std::string>& toolArguments);

}  // namespace tolvane
