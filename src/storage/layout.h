// Every name the program gives to what it makes on disk, spelled here and
// nowhere else. The events directory is the one exception: its path, name
// included, comes from TOLVANE_EVENT_DIR, or is the default below.
//
//   <home>/Library/Application Support/Tolvane/   the base directory
//     events/<eventID>.json                        one event record each
//     bridge-state/<key>.json, <key>.lock          a session's state and lock
//     launchers/<UUID>/                            one run directory a prepare
//       hooks.json                                 the session hook document
//       Tolvane-<tool>.command                     the launcher
//       tolvane-status-plugin/                     Claude Code only
//         .claude-plugin/plugin.json
//         hooks/hooks.json
//   .<UUID>.tmp                                    a write under way, anywhere
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Below the home directory, when TOLVANE_EVENT_DIR is not set.
inline constexpr const char* kDefaultEventsSubpath = "Library/Application Support/Tolvane/events";

// In the base directory, beside the events directory.
inline constexpr const char* kStateDirectoryName = "bridge-state";
inline constexpr const char* kLaunchersDirectoryName = "launchers";

// A session's two files in the state directory: session key + suffix.
inline constexpr std::string_view kStateFileSuffix = ".json";
inline constexpr std::string_view kLockFileSuffix = ".lock";
// An event record in the events directory: event ID + suffix.
inline constexpr std::string_view kEventFileSuffix = ".json";

// In a run directory.
inline constexpr const char* kHookDocumentName = "hooks.json";
inline constexpr const char* kPluginDirectoryName = "tolvane-status-plugin";
inline constexpr const char* kPluginManifestDirectoryName = ".claude-plugin";
inline constexpr const char* kPluginManifestName = "plugin.json";
inline constexpr const char* kPluginHooksDirectoryName = "hooks";

// "Tolvane-" + tool + ".command".
inline std::string launcherName(std::string_view tool) {
  return std::string("Tolvane-").append(tool).append(".command");
}

// A temporary file: hidden, so that readers skip it.
inline constexpr std::string_view kTemporaryPrefix = ".";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

}  // namespace tolvane
