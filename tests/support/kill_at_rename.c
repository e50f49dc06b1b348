/* Preloaded into kest by the tests (LD_PRELOAD): kest kills itself, as a crash or a power cut
 * would end it, at a chosen rename of a copy onto the card, the renames whose old or new name
 * is one of the copy's temporary names (".kest-..."; the journal's own rename aside).
 *
 *   KEST_KILL_AT_RENAME=0   before the first such rename
 *   KEST_KILL_AT_RENAME=N   right after the N-th
 *
 * A run that makes fewer renames ends as it would without this. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long g_renames = 0;

static int IsCopyName(const char* path) {
  const char* base = strrchr(path, '/');
  base = base != NULL ? base + 1 : path;
  return strncmp(base, ".kest-", 6) == 0;
}

static int Counts(const char* from, const char* to) {
  size_t n = strlen(to);
  if (n >= 8 && strcmp(to + n - 8, ".journal") == 0) return 0;
  return IsCopyName(from) || IsCopyName(to);
}

static long Target(void) {
  const char* text = getenv("KEST_KILL_AT_RENAME");
  return text != NULL && *text != '\0' ? atol(text) : -1;
}

static void Before(const char* from, const char* to) {
  if (Counts(from, to) && Target() == 0 && g_renames == 0) raise(SIGKILL);
}

static void After(const char* from, const char* to, int result) {
  if (result == 0 && Counts(from, to) && ++g_renames == Target()) raise(SIGKILL);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  Before(from, to);
  int result = real(from_dir, from, to_dir, to);
  After(from, to, result);
  return result;
}

int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  Before(from, to);
  int result = real(from, to);
  After(from, to, result);
  return result;
}
