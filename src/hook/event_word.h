// The bridge event words, the values of an event record's "event".
#pragma once

#include <string_view>

namespace tolvane {

enum class EventWord { idle, started, needsInput, resultReady, failed, unknown, disconnected };

constexpr std::string_view eventWordText(EventWord word) {
  switch (word) {
    case EventWord::idle:
      return "idle";
    case EventWord::started:
      return "started";
    case EventWord::needsInput:
      return "needsInput";
    case EventWord::resultReady:
      return "resultReady";
    case EventWord::failed:
      return "failed";
    case EventWord::unknown:
      return "unknown";
    case EventWord::disconnected:
      return "disconnected";
  }
  return "unknown";
}

}  // namespace tolvane
