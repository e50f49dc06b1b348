/* A card for the tests whose file system program is this one: a FUSE file system that keeps
 * what it is given in a folder on the disk, as a card keeps it on its flash.
 *
 *   kest-test-card-layer BACKING MOUNT_POINT LOG FLIP_AT FLIPS
 *
 * - Every flush that reaches it (fsync of a file, of a folder) is noted in LOG as a line
 *   "fsync INODE" or "fsyncdir INODE", INODE being the backing entry's: a file keeps it across
 *   renames, so a test can tell which of the files it finds in the end were flushed, whatever
 *   names they had then. As on every FUSE mount, a sync of the whole file system (syncfs)
 *   reaches nothing here.
 * - A card that stores other bytes than it was given: with FLIP_AT >= 0, the byte at that
 *   offset of every file written is stored inverted, FLIPS times (-1: always). What the
 *   kernel keeps in its cache is what was written; only a read that reaches the card sees
 *   the flipped byte.
 *
 * It runs in the foreground and single-threaded, as a child of the test, until the mount goes.
 */

#define FUSE_USE_VERSION 26
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

static char g_backing[PATH_MAX];
static int g_log = -1;
static long long g_flip_at = -1;
static long long g_flips_left = 0;

static void Backing(char* out, const char* path) {
  snprintf(out, PATH_MAX, "%s%s", g_backing, path);
}

static int Fail(void) { return -errno; }

static void Note(const char* what, int fd) {
  struct stat st;
  if (g_log < 0 || fstat(fd, &st) != 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "%s %llu\n", what, (unsigned long long)st.st_ino);
  if (write(g_log, line, (size_t)n) != n) return;
}

static int LayerGetattr(const char* path, struct stat* st) {
  char real[PATH_MAX];
  Backing(real, path);
  return lstat(real, st) == 0 ? 0 : Fail();
}

static int LayerFgetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)path;
  return fstat((int)fi->fh, st) == 0 ? 0 : Fail();
}

static int LayerAccess(const char* path, int mask) {
  char real[PATH_MAX];
  Backing(real, path);
  return access(real, mask) == 0 ? 0 : Fail();
}

static int LayerOpendir(const char* path, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  Backing(real, path);
  DIR* dir = opendir(real);
  if (dir == NULL) return Fail();
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

static int LayerReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi) {
  (void)path;
  (void)offset;
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  rewinddir(dir);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)(DTTOIF(entry->d_type));
    if (fill(buf, entry->d_name, &st, 0)) break;
  }
  return 0;
}

static int LayerReleasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int LayerFsyncdir(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  (void)datasync;
  int fd = dirfd((DIR*)(uintptr_t)fi->fh);
  Note("fsyncdir", fd);
  return fsync(fd) == 0 ? 0 : Fail();
}

static int LayerMkdir(const char* path, mode_t mode) {
  char real[PATH_MAX];
  Backing(real, path);
  return mkdir(real, mode) == 0 ? 0 : Fail();
}

static int LayerUnlink(const char* path) {
  char real[PATH_MAX];
  Backing(real, path);
  return unlink(real) == 0 ? 0 : Fail();
}

static int LayerRmdir(const char* path) {
  char real[PATH_MAX];
  Backing(real, path);
  return rmdir(real) == 0 ? 0 : Fail();
}

static int LayerRename(const char* from, const char* to) {
  char real_from[PATH_MAX], real_to[PATH_MAX];
  Backing(real_from, from);
  Backing(real_to, to);
  return rename(real_from, real_to) == 0 ? 0 : Fail();
}

static int LayerChmod(const char* path, mode_t mode) {
  char real[PATH_MAX];
  Backing(real, path);
  return chmod(real, mode) == 0 ? 0 : Fail();
}

static int LayerChown(const char* path, uid_t uid, gid_t gid) {
  char real[PATH_MAX];
  Backing(real, path);
  return lchown(real, uid, gid) == 0 ? 0 : Fail();
}

static int LayerTruncate(const char* path, off_t size) {
  char real[PATH_MAX];
  Backing(real, path);
  return truncate(real, size) == 0 ? 0 : Fail();
}

static int LayerFtruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  (void)path;
  return ftruncate((int)fi->fh, size) == 0 ? 0 : Fail();
}

static int LayerUtimens(const char* path, const struct timespec times[2]) {
  char real[PATH_MAX];
  Backing(real, path);
  return utimensat(AT_FDCWD, real, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}

static int LayerCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  Backing(real, path);
  int fd = open(real, fi->flags | O_CLOEXEC, mode);
  if (fd < 0) return Fail();
  fi->fh = (uint64_t)fd;
  return 0;
}

static int LayerOpen(const char* path, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  Backing(real, path);
  int fd = open(real, fi->flags | O_CLOEXEC);
  if (fd < 0) return Fail();
  fi->fh = (uint64_t)fd;
  return 0;
}

static int LayerRead(const char* path, char* buf, size_t size, off_t offset,
                     struct fuse_file_info* fi) {
  (void)path;
  ssize_t n = pread((int)fi->fh, buf, size, offset);
  return n < 0 ? Fail() : (int)n;
}

static int LayerWrite(const char* path, const char* buf, size_t size, off_t offset,
                      struct fuse_file_info* fi) {
  (void)path;
  const char* data = buf;
  char* flipped = NULL;
  if (g_flip_at >= 0 && g_flips_left != 0 && offset <= g_flip_at &&
      g_flip_at < offset + (off_t)size) {
    flipped = malloc(size);
    if (flipped == NULL) return -ENOMEM;
    memcpy(flipped, buf, size);
    flipped[g_flip_at - offset] = (char)~flipped[g_flip_at - offset];
    data = flipped;
    if (g_flips_left > 0) --g_flips_left;
  }
  ssize_t n = pwrite((int)fi->fh, data, size, offset);
  int error = errno;
  free(flipped);
  errno = error;
  return n < 0 ? Fail() : (int)n;
}

static int LayerStatfs(const char* path, struct statvfs* st) {
  (void)path;
  return statvfs(g_backing, st) == 0 ? 0 : Fail();
}

static int LayerRelease(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int LayerFsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  (void)datasync;
  Note("fsync", (int)fi->fh);
  return fsync((int)fi->fh) == 0 ? 0 : Fail();
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s BACKING MOUNT_POINT LOG FLIP_AT FLIPS\n", argv[0]);
    return 2;
  }
  if (realpath(argv[1], g_backing) == NULL) return 2;
  g_log = open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  g_flip_at = atoll(argv[4]);
  g_flips_left = atoll(argv[5]);
  umask(0);

  static struct fuse_operations ops;
  ops.getattr = LayerGetattr;
  ops.fgetattr = LayerFgetattr;
  ops.access = LayerAccess;
  ops.opendir = LayerOpendir;
  ops.readdir = LayerReaddir;
  ops.releasedir = LayerReleasedir;
  ops.fsyncdir = LayerFsyncdir;
  ops.mkdir = LayerMkdir;
  ops.unlink = LayerUnlink;
  ops.rmdir = LayerRmdir;
  ops.rename = LayerRename;
  ops.chmod = LayerChmod;
  ops.chown = LayerChown;
  ops.truncate = LayerTruncate;
  ops.ftruncate = LayerFtruncate;
  ops.utimens = LayerUtimens;
  ops.create = LayerCreate;
  ops.open = LayerOpen;
  ops.read = LayerRead;
  ops.write = LayerWrite;
  ops.statfs = LayerStatfs;
  ops.release = LayerRelease;
  ops.fsync = LayerFsync;
  ops.flag_utime_omit_ok = 1;

  char* fuse_argv[] = {argv[0], "-f", "-s", "-o", "big_writes,fsname=kest-test-card",
                       argv[2], NULL};
  return fuse_main(6, fuse_argv, &ops, NULL);
}
