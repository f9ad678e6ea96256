/* A FUSE file system that lies about owners, for the mount tests: it passes
 * every call through to a backing directory, but reports every entry as
 * owned by a chosen user and every directory as mode 0700, as a hostile
 * mounter could. It does not mount: the test opens /dev/fuse, calls mount(2)
 * with the mounter it wants the kernel to record, and hands the descriptor
 * over, which libfuse takes as the mount point "/dev/fd/N".
 *
 * Usage: lying_fs /dev/fd/N BACKING_DIRECTORY REPORTED_UID RUN_AS_UID
 *                [STALL_SECONDS RECORD_FD]
 * The backing directory is opened first, then the process becomes
 * RUN_AS_UID (its group the same number), as the mounter's own daemon
 * would run; it ends when the file system is unmounted.
 *
 * With RECORD_FD (a pipe's end) it writes "ready" there once the kernel's
 * first request (init) was answered, and it stalls: every operation that
 * reaches it writes its name there, then waits STALL_SECONDS before it
 * answers, as a hostile daemon would hold the caller (in the kernel, where
 * no signal ends the wait) for as long as it likes. A test reads the pipe
 * to learn which calls reached the file system; the wait only bounds how
 * long a run that did call it is held. */
#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int backing = -1;
static uid_t reported = 0;
static int record = -1;
static unsigned stallSeconds = 0;

static void tell(const char *what) {
  char line[64];
  const int length = snprintf(line, sizeof line, "%s\n", what);
  if (length > 0) (void)!write(record, line, (size_t)length);
}

/* Every operation starts here: recorded, then held, when stalling. */
static void reached(const char *operation) {
  if (record < 0) return;
  tell(operation);
  struct timespec wait = {(time_t)stallSeconds, 0};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

static void *lying_init(struct fuse_conn_info *connection, struct fuse_config *config) {
  (void)connection, (void)config;
  if (record >= 0) tell("ready");
  return NULL;
}

/* FUSE's paths start with "/"; the backing directory's are relative. */
static const char *relative(const char *path) {
  while (*path == '/') ++path;
  return *path == '\0' ? "." : path;
}

static void lie(struct stat *status) {
  status->st_uid = reported;
  status->st_gid = reported;
  if (S_ISDIR(status->st_mode)) status->st_mode = S_IFDIR | 0700;
}

static int lying_getattr(const char *path, struct stat *status, struct fuse_file_info *file) {
  reached("getattr");
  const int got =
      file != NULL ? fstat((int)file->fh, status) : fstatat(backing, relative(path), status, AT_SYMLINK_NOFOLLOW);
  if (got != 0) return -errno;
  lie(status);
  return 0;
}

static int lying_readlink(const char *path, char *buffer, size_t size) {
  reached("readlink");
  const ssize_t length = readlinkat(backing, relative(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

static int lying_mkdir(const char *path, mode_t mode) {
  reached("mkdir");
  return mkdirat(backing, relative(path), mode) == 0 ? 0 : -errno;
}

static int lying_unlink(const char *path) {
  reached("unlink");
  return unlinkat(backing, relative(path), 0) == 0 ? 0 : -errno;
}

static int lying_rmdir(const char *path) {
  reached("rmdir");
  return unlinkat(backing, relative(path), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

static int lying_rename(const char *from, const char *to, unsigned int flags) {
  reached("rename");
  if (flags != 0) return -EINVAL;
  return renameat(backing, relative(from), backing, relative(to)) == 0 ? 0 : -errno;
}

static int lying_chmod(const char *path, mode_t mode, struct fuse_file_info *file) {
  reached("chmod");
  const int changed = file != NULL ? fchmod((int)file->fh, mode) : fchmodat(backing, relative(path), mode, 0);
  return changed == 0 ? 0 : -errno;
}

static int lying_chown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *file) {
  reached("chown");
  (void)path, (void)uid, (void)gid, (void)file;
  return 0; /* every entry is the reported user's anyway */
}

static int lying_truncate(const char *path, off_t size, struct fuse_file_info *file) {
  reached("truncate");
  if (file != NULL) return ftruncate((int)file->fh, size) == 0 ? 0 : -errno;
  const int fd = openat(backing, relative(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int cut = ftruncate(fd, size) == 0 ? 0 : -errno;
  close(fd);
  return cut;
}

static int lying_utimens(const char *path, const struct timespec times[2], struct fuse_file_info *file) {
  reached("utimens");
  const int set = file != NULL ? futimens((int)file->fh, times) : utimensat(backing, relative(path), times, 0);
  return set == 0 ? 0 : -errno;
}

static int lying_open(const char *path, struct fuse_file_info *file) {
  reached("open");
  const int fd = openat(backing, relative(path), file->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int lying_create(const char *path, mode_t mode, struct fuse_file_info *file) {
  reached("create");
  const int fd = openat(backing, relative(path), file->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int lying_read(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *file) {
  reached("read");
  (void)path;
  const ssize_t got = pread((int)file->fh, buffer, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int lying_write(const char *path, const char *buffer, size_t size, off_t offset, struct fuse_file_info *file) {
  reached("write");
  (void)path;
  const ssize_t put = pwrite((int)file->fh, buffer, size, offset);
  return put < 0 ? -errno : (int)put;
}

static int lying_fsync(const char *path, int dataOnly, struct fuse_file_info *file) {
  reached("fsync");
  (void)path;
  return (dataOnly ? fdatasync((int)file->fh) : fsync((int)file->fh)) == 0 ? 0 : -errno;
}

static int lying_release(const char *path, struct fuse_file_info *file) {
  reached("release");
  (void)path;
  close((int)file->fh);
  return 0;
}

static int lying_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info *file, enum fuse_readdir_flags flags) {
  reached("readdir");
  (void)offset, (void)file, (void)flags;
  const int fd = openat(backing, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR *directory = fdopendir(fd);
  if (directory == NULL) {
    const int error = errno;
    close(fd);
    return -error;
  }
  for (struct dirent *entry; (entry = readdir(directory)) != NULL;) {
    if (fill(buffer, entry->d_name, NULL, 0, 0) != 0) break;
  }
  closedir(directory);
  return 0;
}

static int lying_statfs(const char *path, struct statvfs *status) {
  reached("statfs");
  (void)path;
  return fstatvfs(backing, status) == 0 ? 0 : -errno;
}

static int lying_opendir(const char *path, struct fuse_file_info *file) {
  reached("opendir");
  (void)path, (void)file;
  return 0;
}

static int lying_access(const char *path, int mode) {
  reached("access");
  return faccessat(backing, relative(path), mode, 0) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .init = lying_init,
    .statfs = lying_statfs,
    .opendir = lying_opendir,
    .access = lying_access,
    .getattr = lying_getattr,
    .readlink = lying_readlink,
    .mkdir = lying_mkdir,
    .unlink = lying_unlink,
    .rmdir = lying_rmdir,
    .rename = lying_rename,
    .chmod = lying_chmod,
    .chown = lying_chown,
    .truncate = lying_truncate,
    .open = lying_open,
    .read = lying_read,
    .write = lying_write,
    .fsync = lying_fsync,
    .release = lying_release,
    .readdir = lying_readdir,
    .create = lying_create,
    .utimens = lying_utimens,
};

int main(int argc, char *argv[]) {
  if (argc != 5 && argc != 7) {
    (void)fputs("usage: lying_fs /dev/fd/N BACKING_DIRECTORY REPORTED_UID RUN_AS_UID [STALL_SECONDS RECORD_FD]\n",
                stderr);
    return 64;
  }
  if (argc == 7) {
    stallSeconds = (unsigned)strtoul(argv[5], NULL, 10);
    record = (int)strtol(argv[6], NULL, 10);
  }
  const char *mountpoint = argv[1];
  reported = (uid_t)strtoul(argv[3], NULL, 10);
  const uid_t runAs = (uid_t)strtoul(argv[4], NULL, 10);
  backing = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (backing < 0) {
    perror("lying_fs: backing directory");
    return 1;
  }
  if ((runAs != 0 && setgroups(0, NULL) != 0) || setgid(runAs) != 0 || setuid(runAs) != 0) {
    perror("lying_fs: cannot become the mounter");
    return 1;
  }
  /* Created files keep the modes the caller asked for. */
  umask(0);
  char *arguments[] = {argv[0], NULL};
  struct fuse_args args = FUSE_ARGS_INIT(1, arguments);
  struct fuse *fuse = fuse_new(&args, &operations, sizeof operations, NULL);
  if (fuse == NULL) return 1;
  if (fuse_mount(fuse, mountpoint) != 0) {
    fuse_destroy(fuse);
    return 1;
  }
  const int ended = fuse_loop(fuse); /* until the test unmounts it */
  fuse_destroy(fuse);
  return ended == 0 ? 0 : 1;
}
