// The randomness seam: every random UUID the program makes (temporary file
// names, run directories) comes from a handed-in source, so that tests can
// fix them.
#pragma once

#include "records/uuid_text.h"

namespace tolvane {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Uuid randomUuid() = 0;
};

// Version 4 UUIDs from the system's randomness.
class SystemRandomSource final : public RandomSource {
 public:
  Uuid randomUuid() override;
};

}  // namespace tolvane
