/*
 * Failures are built in two stages. A static factory fixes the reason and the subject kind through
 * the private constructor and fills in what identifies the subject; chained calls on the resulting
 * temporary then add observations. Fields nobody sets keep their defaults, which readers see as
 * absent, empty or zero.
 */
#include "base/failure.h"

#include <algorithm>
#include <utility>

namespace tolvane {

Failure Failure::of(Reason why) { return Failure(why, SubjectKind::none); }

Failure Failure::option(Reason why, std::string option, std::string given) {
  Failure failure(why, SubjectKind::option);
  failure.subject_ = std::move(option);
  failure.given_ = std::move(given);
  return failure;
}

Failure Failure::member(Reason why, std::string member) {
  Failure failure(why, SubjectKind::member);
  failure.subject_ = std::move(member);
  return failure;
}

Failure Failure::variable(Reason why, std::string variable, std::string given) {
  Failure failure(why, SubjectKind::variable);
  failure.subject_ = std::move(variable);
  failure.given_ = std::move(given);
  return failure;
}

Failure Failure::at(Reason why, PathRole role, std::string path, int error) {
  Failure failure(why, SubjectKind::path);
  failure.role_ = role;
  failure.path_ = std::move(path);
  failure.error_ = error;
  return failure;
}

Failure Failure::notJson(std::size_t offset, std::string_view expected, std::optional<std::string> found) {
  Failure failure(Reason::payloadNotJson, SubjectKind::none);
  failure.offset_ = offset;
  // Only the view is stored, so the text must outlive the failure and its copies.
  failure.expected_ = expected;
  // The flag is separate from the length, so an empty `found` still differs from the end of the
  // text.
  if (found) {
    failure.hasFound_ = true;
    // Clamped to the array: three bytes give length 3, six give 4. Unused bytes stay zero, which
    // the defaulted equality relies on, as it compares the whole array.
    failure.foundLength_ = static_cast<std::uint8_t>(std::min(found->size(), failure.found_.size()));
    std::copy_n(found->begin(), failure.foundLength_, failure.found_.begin());
  }
  return failure;
}

Failure Failure::jsonReader(int libraryId) {
  Failure failure(Reason::cannotDecode, SubjectKind::none);
  failure.libraryId_ = libraryId;
  return failure;
}

Failure Failure::jsonWriter(int libraryId) {
  Failure failure(Reason::cannotEncode, SubjectKind::none);
  failure.libraryId_ = libraryId;
  return failure;
}

// Moves the whole object into the result, so a named failure needs std::move and the caller must
// keep what is returned.
Failure Failure::withGiven(std::string given) && {
  given_ = std::move(given);
  return std::move(*this);
}
// Replaces an errno already passed to at().
Failure Failure::withError(int error) && {
  error_ = error;
  return std::move(*this);
}
// Mode 0 is still recorded as present, distinct from no mode observed.
Failure Failure::withFileMode(mode_t mode) && {
  fileMode_ = mode;
  return std::move(*this);
}
Failure Failure::withMask(mode_t mask) && {
  mask_ = mask;
  return std::move(*this);
}
Failure Failure::withOwner(uid_t owner) && {
  owner_ = owner;
  return std::move(*this);
}
Failure Failure::withMounter(uid_t mounter) && {
  mounter_ = mounter;
  return std::move(*this);
}
Failure Failure::withLimit(std::size_t limit) && {
  limit_ = limit;
  return std::move(*this);
}
Failure Failure::withJsonType(std::string_view type) && {
  jsonType_ = type;
  return std::move(*this);
}
Failure Failure::withRelated(std::vector<std::string> paths) && {
  related_ = std::move(paths);
  return std::move(*this);
}
// Sets both fields, so omitting `path` clears an earlier one.
Failure Failure::from(LocationSource source, std::string path) && {
  source_ = source;
  sourcePath_ = std::move(path);
  return std::move(*this);
}

}  // namespace tolvane
