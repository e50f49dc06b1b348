/* Preloaded into the companion by its tests (LD_PRELOAD): every fsync fails with EIO, and a
 * rename out of a "temp/" folder fails with EXDEV, as when temp/ lies on another file system,
 * so that the companion copies the new executable across and meets the failed fsync. When the
 * program ends, the descriptors it opened and still holds (those it inherited do not count) are
 * written to the file that $KEST_OPEN_FDS_FILE names, one "fd -> target" per line. */

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int fsync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}

int rename(const char* from, const char* to) {
  if (strstr(from, "/temp/") != NULL) {
    errno = EXDEV;
    return -1;
  }
  int (*real_rename)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real_rename(from, to);
}

enum { kMaxFd = 4096 };
static char g_inherited[kMaxFd];

static void ForEachOpenFd(void (*visit)(int fd, void* context), void* context) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == NULL) return;
  struct dirent* entry;
  while ((entry = readdir(fds)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    int fd = atoi(entry->d_name);
    if (fd != dirfd(fds)) visit(fd, context);
  }
  closedir(fds);
}

static void NoteInherited(int fd, void* context) {
  (void)context;
  if (fd >= 0 && fd < kMaxFd) g_inherited[fd] = 1;
}

__attribute__((constructor)) static void NoteInheritedDescriptors(void) {
  ForEachOpenFd(NoteInherited, NULL);
}

static void Report(int fd, void* context) {
  FILE* out = (FILE*)context;
  if (fd == fileno(out) || (fd >= 0 && fd < kMaxFd && g_inherited[fd])) return;
  char path[64];
  char target[4096];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(path, target, sizeof target - 1);
  target[n > 0 ? n : 0] = '\0';
  fprintf(out, "%d -> %s\n", fd, target);
}

__attribute__((destructor)) static void ReportOpenDescriptors(void) {
  const char* report = getenv("KEST_OPEN_FDS_FILE");
  if (report == NULL) return;
  FILE* out = fopen(report, "w");
  if (out == NULL) return;
  ForEachOpenFd(Report, out);
  fclose(out);
}
