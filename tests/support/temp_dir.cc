/*
 * Gives each test a directory of its own and the file system checks to run on it. The constructor
 * creates the directory and the destructor removes it, so paths built from it must not be used
 * after the object is gone. The free functions keep no state and look at the disk afresh on each
 * call; the search for temporary files is built on the tree listing.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvane::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, so `pattern` then
  // holds the real name.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tolvane-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The path the programs under test will see (getcwd, a resolved own
  // path): macOS's TMPDIR lies below /var, a link to /private/var, and ends
  // in "/".
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only or foreign-owned entries behind; make them removable.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The chmod comes before the increment, which is what opens the directory to descend. Links
    // are skipped because chmod follows them and would change a target outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content, unsigned mode) {
  {
    // The inner scope closes the stream, and so flushes it, before the mode is set; a read-only
    // mode such as 0400 therefore cannot hinder this write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

bool exists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a dangling link exists too.
  return ::lstat(path.c_str(), &status) == 0;
}

unsigned modeOf(const std::string& path) {
  struct stat status {};
  // Has bits outside 07777, so it equals no real mode.
  if (::lstat(path.c_str(), &status) != 0) return 07777777;
  return status.st_mode & 07777;
}

std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code ignored;
  // A missing root yields an empty list, not an exception.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    entries.push_back(it->path().lexically_relative(root).string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool isUnlocked(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDONLY);
  if (fd < 0) return true;
  // flock locks belong to the open file, so even a lock this process holds through another
  // descriptor makes the attempt fail. LOCK_NB returns at once instead of waiting.
  const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return unlocked;
}

bool holdsDirectory(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  // Device and inode together identify a directory; a new one put at the same path gives false.
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void makeDirectories(const std::string& path, unsigned mode) {
  // Missing parents are created too, but `mode` is applied to the last directory only.
  std::filesystem::create_directories(path);
  ::chmod(path.c_str(), mode);
}

bool isTemporaryFileName(const std::string& entry) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, keeping the whole entry; "a/.x.tmp"
  // gives ".x.tmp".
  const std::string name = entry.substr(entry.rfind('/') + 1);
  return name.starts_with(".") && name.ends_with(".tmp");
}

bool hasTemporaryFile(const std::string& directory) {
  const std::vector<std::string> entries = listTree(directory);
  return std::any_of(entries.begin(), entries.end(), isTemporaryFileName);
}

}  // namespace tolvane::test
