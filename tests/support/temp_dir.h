// A private temporary directory for one test, removed with everything in it;
// its path is canonical (no link, no "." or "..", no doubled "/").
#pragma once

#include <string>
#include <vector>

namespace tolvane::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    std::string joined = path_;
    return joined.append("/").append(name);
  }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content, unsigned mode = 0600);
bool exists(const std::string& path);
unsigned modeOf(const std::string& path);  // permission bits, lstat
// Every entry below `root`, as paths relative to it, sorted.
std::vector<std::string> listTree(const std::string& root);
void makeDirectories(const std::string& path, unsigned mode = 0700);
// True when nobody holds a flock on the file (or it does not exist): a run
// that left its session lock held would make this false.
bool isUnlocked(const std::string& lockPath);

// A write's hidden temporary file (".<UUID>.tmp"), by its entry's name.
bool isTemporaryFileName(const std::string& entry);
// One anywhere below `directory`.
bool hasTemporaryFile(const std::string& directory);
// True when the open descriptor is the directory at `path` (links followed).
bool holdsDirectory(int fd, const std::string& path);

}  // namespace tolvane::test
