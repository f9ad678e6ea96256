/* The floor for a recording hook run: a minimal C program that makes the
   same system calls as one (read the payload, check two directories, take
   the session lock, read the state file, write the state file and the event
   file atomically with fsync, release the lock), with no parsing, digests or
   formatting. Usage: baseline DIR (DIR/events and DIR/bridge-state). */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static void ensure(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) mkdir(path, 0700);
  lstat(path, &st);
  chmod(path, 0700);
}

static void writeAtomically(const char* dir, const char* name, const char* bytes) {
  char tmp[4096], dest[4096];
  ensure(dir);
  snprintf(tmp, sizeof tmp, "%s/.%s.tmp", dir, "00000000-0000-4000-8000-000000000000");
  snprintf(dest, sizeof dest, "%s/%s", dir, name);
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  write(fd, bytes, strlen(bytes));
  fsync(fd);
  rename(tmp, dest);
  close(fd);
}

int main(int argc, char** argv) {
  static char buffer[1 << 21];
  size_t used = 0;
  ssize_t got;
  while ((got = read(0, buffer + used, 16384)) > 0) used += (size_t)got;
  char events[4096], state[4096], lock[4096], statePath[4096];
  snprintf(events, sizeof events, "%s/events", argc > 1 ? argv[1] : ".");
  snprintf(state, sizeof state, "%s/bridge-state", argc > 1 ? argv[1] : ".");
  ensure(events);
  ensure(state);
  snprintf(lock, sizeof lock, "%s/session.lock", state);
  const int lockFd = open(lock, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  flock(lockFd, LOCK_EX);
  snprintf(statePath, sizeof statePath, "%s/session.json", state);
  struct stat st;
  if (lstat(statePath, &st) == 0) {
    const int fd = open(statePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    fstat(fd, &st);
    read(fd, buffer, 4097);
    close(fd);
  }
  writeAtomically(state, "session.json", "{\"lastEvent\":\"started\",\"waitSequence\":0}");
  writeAtomically(events, "event.json", "{\"event\":\"started\",\"version\":1}");
  flock(lockFd, LOCK_UN);
  close(lockFd);
  return 0;
}
