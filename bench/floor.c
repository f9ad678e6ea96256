/* The floor for a recording hook run: a minimal C program, linked
   statically like the bridge, that makes the same system calls as one (read
   the payload in 16 KiB pieces, the mask check, walk the base directory
   from "/" one component at a time, open and check the events and state
   directories by handle relative to it, take the session lock, read the state
   file, write the state file and the event file atomically with fsync
   with the signals held from before the first write until after the second,
   release the lock) and the
   same digests (two SHA-256), with no parsing, decisions or formatting.
   Usage: floor DIR (an absolute path: DIR/events, DIR/bridge-state). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <sodium/crypto_hash_sha256.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "read_all.h"

/* Where a held directory lies (its mount), asked of the kernel alone. */
static void locate(int fd) {
  struct statx where;
  statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &where);
}

/* The base directory, walked from the root one component at a time, each
   opened relative to the one above and examined on its handle, its mount
   first. */
static int walkFromRoot(const char* path) {
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", path);
  struct stat st;
  int fd = open("/", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  locate(fd);
  fstat(fd, &st);
  for (char* name = strtok(copy, "/"); name != NULL; name = strtok(NULL, "/")) {
    const int next = openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    locate(next);
    fstat(next, &st);
    close(fd);
    fd = next;
  }
  return fd;
}

/* Held for search only and checked, then opened for reading as "." of
   the checked handle. */
static int holdDirectory(int base, const char* name) {
  int held = openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (held < 0) {
    mkdirat(base, name, 0700);
    held = openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  locate(held);
  struct stat st;
  fstat(held, &st);
  const int fd = openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(held);
  return fd;
}

static void writeAtomically(int dir, const char* name, const char* bytes) {
  struct stat st;
  unsigned char random[16];
  char tmp[64];
  fstat(dir, &st);
  getrandom(random, sizeof random, GRND_NONBLOCK);
  snprintf(tmp, sizeof tmp, ".%02X%02X%02X%02X-0000-4000-8000-000000000000.tmp", random[0], random[1], random[2],
           random[3]);
  (void)getpid(); /* the temporary file's owner, for a signal handler */
  const int fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  write(fd, bytes, strlen(bytes));
  fsync(fd);
  renameat(dir, tmp, dir, name);
  close(fd);
}

int main(int argc, char** argv) {
  size_t used;
  char* buffer = readAllOfStandardInput(&used);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, (const unsigned char*)buffer, used < 200 ? used : 200);
  const mode_t mask = umask(0);
  umask(mask);
  const int base = walkFromRoot(argc > 1 ? argv[1] : "/tmp");
  const int eventsFd = holdDirectory(base, "events");
  const int stateFd = holdDirectory(base, "bridge-state");
  int lockFd = openat(stateFd, "session.lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lockFd < 0) lockFd = openat(stateFd, "session.lock", O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st;
  fstat(lockFd, &st);
  flock(lockFd, LOCK_EX);
  if (fstatat(stateFd, "session.json", &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const int fd = openat(stateFd, "session.json", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    char content[4097];
    fstat(fd, &st);
    while (read(fd, content, sizeof content) > 0) {
    }
    close(fd);
  }
  crypto_hash_sha256(digest, (const unsigned char*)buffer, 64);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
  writeAtomically(stateFd, "session.json", "{\"lastEvent\":\"started\",\"waitSequence\":0}");
  writeAtomically(eventsFd, "event.json", "{\"event\":\"started\",\"version\":1}");
  sigprocmask(SIG_SETMASK, &saved, NULL);
  flock(lockFd, LOCK_UN);
  close(lockFd);
  close(stateFd);
  close(eventsFd);
  close(base);
  free(buffer);
  return 0;
}
