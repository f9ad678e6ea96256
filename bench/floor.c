/* The floor for a recording hook run: a minimal C program, linked
   statically like the bridge, that makes the bridge's system calls of the
   second run of a session call for call, with the same flags and sizes
   (bench/syscalls.sh --floor compares the two sequences), and the same
   digests (two SHA-256), with no parsing, decisions or formatting beyond
   filling in fixed-width fields:
   - the standard descriptors checked, SIGPIPE and SIGXFSZ ignored;
   - the payload read in 16 KiB pieces, into room for the whole limit once
     the first piece is full;
   - the mask and the user asked;
   - the base directory walked from "/" one component at a time, each
     located (its mount) and examined on its handle;
   - the events and state directories held for search, located, examined,
     then opened for reading as "." of the held handle;
   - the session lock taken, the state file read into room for its size;
   - with every signal held: the state and the event each written to a
     temporary file named by a random UUID and synced, then both renamed;
   - the lock released.
   The records it writes have the form and the size of the bridge's for the
   payload bench/run.sh and bench/targets.sh give it (a Codex
   UserPromptSubmit with its cwd /home/dev/project).
   Usage: floor DIR (an absolute path: DIR/events, DIR/bridge-state). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <sodium/crypto_hash_sha256.h>
#include <sodium/randombytes.h>
#include <stdarg.h>
#include <stdio.h> /* renameat */
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kPiece = 16384, kLimit = 1048576 };

static size_t readUpTo(char* buffer, size_t used, size_t size) {
  while (used < size) {
    const size_t room = size - used;
    const ssize_t got = read(0, buffer + used, room < kPiece ? room : kPiece);
    if (got <= 0) break;
    used += (size_t)got;
  }
  return used;
}

static char* readPayload(size_t* used) {
  char* buffer = malloc(kPiece);
  *used = readUpTo(buffer, 0, kPiece);
  if (*used == kPiece) {
    char* larger = malloc(kLimit + 1);
    memcpy(larger, buffer, kPiece);
    free(buffer);
    buffer = larger;
    *used = readUpTo(buffer, kPiece, kLimit + 1);
  }
  return buffer;
}

/* Where a held directory lies (its mount), asked of the kernel alone. */
static void locate(int fd) {
  struct statx where;
  statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &where);
}

/* The base directory, walked from the root one component at a time, each
   opened relative to the one above and examined on its handle, its mount
   first. */
static int walkFromRoot(const char* path) {
  char copy[4096];
  const size_t length = strnlen(path, sizeof copy - 1);
  memcpy(copy, path, length);
  copy[length] = '\0';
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

static int hold(int base, const char* name) {
  int held = openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (held < 0) {
    mkdirat(base, name, 0700);
    held = openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  struct stat st;
  locate(held);
  fstat(held, &st);
  return held;
}

static int openHeld(int held) {
  const int fd = openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(held);
  return fd;
}

static void hex(char* out, const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * count] = '\0';
}

static void uuidText(char* out, const unsigned char* bytes) {
  char h[33];
  hex(h, bytes, 16);
  memcpy(out, h, 8);
  out[8] = '-';
  memcpy(out + 9, h + 8, 4);
  out[13] = '-';
  memcpy(out + 14, h + 12, 4);
  out[18] = '-';
  memcpy(out + 19, h + 16, 4);
  out[23] = '-';
  memcpy(out + 24, h + 20, 12);
  out[36] = '\0';
}

/* Text pieces joined into `out`, NULL ending the list. */
static void join(char* out, ...) {
  va_list pieces;
  va_start(pieces, out);
  for (const char* piece = va_arg(pieces, const char*); piece != NULL; piece = va_arg(pieces, const char*)) {
    const size_t length = strlen(piece);
    memcpy(out, piece, length);
    out += length;
  }
  *out = '\0';
  va_end(pieces);
}

/* A staged write: a temporary file of a random name, written and synced;
   renamed later. */
struct Staged {
  int fd;
  char name[48];
};

static struct Staged stage(int dir, const char* bytes) {
  struct Staged staged;
  struct stat st;
  unsigned char random[16];
  char uuid[37];
  fstat(dir, &st);
  randombytes_buf(random, sizeof random);
  uuidText(uuid, random);
  join(staged.name, ".", uuid, ".tmp", NULL);
  (void)getpid(); /* the temporary file's owner, for a signal handler */
  staged.fd = openat(dir, staged.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  write(staged.fd, bytes, strlen(bytes));
  fsync(staged.fd);
  return staged;
}

/* A timestamp of the records' width, from the civil date of the time. */
static void digits(char* out, long value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = (char)('0' + value % 10);
}

static void timestamp(char* out) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long days = now.tv_sec / 86400;
  const long seconds = now.tv_sec % 86400;
  days += 719468;
  const long era = days / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2);
  memcpy(out, "0000-00-00T00:00:00.000Z", 25);
  digits(out, year, 4);
  digits(out + 5, month, 2);
  digits(out + 8, day, 2);
  digits(out + 11, seconds / 3600, 2);
  digits(out + 14, seconds / 60 % 60, 2);
  digits(out + 17, seconds % 60, 2);
  digits(out + 20, now.tv_nsec / 1000000, 3);
}

int main(int argc, char** argv) {
  for (int fd = 0; fd <= 2; ++fd) (void)fcntl(fd, F_GETFD);
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
  size_t used;
  char* buffer = readPayload(&used);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, (const unsigned char*)buffer, used < 200 ? used : 200);
  const mode_t mask = umask(0);
  umask(mask);
  (void)getuid();
  (void)geteuid();
  const int base = walkFromRoot(argc > 1 ? argv[1] : "/tmp");
  const int eventsHeld = hold(base, "events");
  const int stateHeld = hold(base, "bridge-state");
  const int eventsFd = openHeld(eventsHeld);
  const int stateFd = openHeld(stateHeld);
  close(base);

  char key[65];
  char lockName[80];
  char stateName[80];
  hex(key, digest, sizeof digest);
  join(lockName, key, ".lock", NULL);
  join(stateName, key, ".json", NULL);
  int lockFd = openat(stateFd, lockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lockFd < 0) lockFd = openat(stateFd, lockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st;
  fstat(lockFd, &st);
  flock(lockFd, LOCK_EX);
  if (fstatat(stateFd, stateName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const int fd = openat(stateFd, stateName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    fstat(fd, &st);
    char* content = malloc((size_t)st.st_size + 1);
    size_t got = 0;
    for (;;) {
      const ssize_t piece = read(fd, content + got, (size_t)st.st_size + 1 - got);
      if (piece <= 0) break;
      got += (size_t)piece;
      if (got == (size_t)st.st_size + 1) break;
    }
    close(fd);
    free(content);
  }
  crypto_hash_sha256(digest, (const unsigned char*)buffer, 64);
  char eventID[37];
  uuidText(eventID, digest);
  char when[32];
  timestamp(when);
  char state[256];
  join(state, "{\"lastEvent\":\"started\",\"lastTimestamp\":\"", when, "\",\"roundID\":\"turn-1\",\"waitSequence\":0}",
       NULL);
  char event[512];
  join(event, "{\"event\":\"started\",\"eventID\":\"", eventID,
       "\",\"projectKey\":\"/home/dev/project\",\"returnURL\":\"codex://threads/", eventID,
       "\",\"roundID\":\"turn-1\",\"sessionID\":\"", eventID, "\",\"source\":\"codex-hook\",\"timestamp\":\"", when,
       "\",\"tool\":\"codex\",\"version\":1}", NULL);
  char eventName[48];
  join(eventName, eventID, ".json", NULL);

  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
  const struct Staged stagedState = stage(stateFd, state);
  const struct Staged stagedEvent = stage(eventsFd, event);
  renameat(stateFd, stagedState.name, stateFd, stateName);
  renameat(eventsFd, stagedEvent.name, eventsFd, eventName);
  close(stagedEvent.fd);
  close(stagedState.fd);
  sigprocmask(SIG_SETMASK, &saved, NULL);
  flock(lockFd, LOCK_UN);
  close(lockFd);
  close(eventsFd);
  close(stateFd);
  free(buffer);
  return 0;
}
