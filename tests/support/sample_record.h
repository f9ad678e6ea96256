// The sample event record of the design's worked example (a Codex
// permission request with a project key and a task): 379 bytes, the exact
// content of its file, with no newline at the end.
#pragma once

namespace tolvane::test {

inline constexpr const char* kSampleRecord =
    R"({"event":"needsInput","eventID":"a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3","projectKey":"/Users/dev/src/demo",)"
    R"("returnURL":"codex://threads/5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05","roundID":"turn-3",)"
    R"("sessionID":"5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05","source":"codex-hook",)"
    R"("taskID":"3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16","timestamp":"2025-03-14T09:26:53.589Z","tool":"codex",)"
    R"("version":1})";

}  // namespace tolvane::test
