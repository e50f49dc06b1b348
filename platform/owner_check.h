#pragma once
// Whether a folder or a file is the user's own: the checks that keep another user of the
// machine from planting files where the programs read them (the temporary folder, whose staged
// files are copied onto the card) or from holding their lock files (the single-instance guard,
// the companion's wait). Each check says why not, or nothing when the path may be used; the
// callers then fail closed with that text and never fall back to a shared folder.
//
// Header only, with no dependency on the rest of the program: the companion tolvoHelperUpdate
// includes it through named_mutex_protocol.h and links nothing of the main program.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kest::protocol {

inline std::string OwnerText(const std::string& what, const struct stat& st) {
  return what + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
}

inline std::string ModeText(const std::string& what, const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return what + " is open to other users (mode " + mode + ")";
}

// Why the folder `path` (which must exist) may not hold the user's private files: it is a
// link or no folder, it belongs to another user, or another user may write in it (group or
// others may write: with an access list, the group bits hold its mask, so a list that lets
// another user write shows here too). Empty when it may. `what` names it in the text.
inline std::string PrivateFolderProblem(const std::string& path, const std::string& what) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return what + " cannot be read";
  if (S_ISLNK(st.st_mode)) return what + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return what + " is no folder";
  if (st.st_uid != ::getuid()) return OwnerText(what, st);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return ModeText(what, st);
  return {};
}

// Inside a user namespace that does not map every user (a rootless container; a test that took
// one to mount a file system), the files of users outside it, root's among them, show as the
// kernel's overflow id. Nobody inside the namespace can act as that id: above the user's own
// folders it counts as the system's.
inline bool OwnedOutsideThisUserNamespace(uid_t owner) {
  std::FILE* overflow = std::fopen("/proc/sys/kernel/overflowuid", "r");
  unsigned long overflow_uid = 65534;
  if (overflow) {
    if (std::fscanf(overflow, "%lu", &overflow_uid) != 1) overflow_uid = 65534;
    std::fclose(overflow);
  }
  if (owner != overflow_uid) return false;
  std::FILE* map = std::fopen("/proc/self/uid_map", "r");
  if (!map) return false;
  unsigned long inside = 0, outside = 0, count = 0;
  const int fields = std::fscanf(map, "%lu %lu %lu", &inside, &outside, &count);
  std::fclose(map);
  // The initial namespace maps all 2^32 - 1 ids onto themselves.
  return !(fields == 3 && inside == 0 && outside == 0 && count == 4294967295ul);
}

// Why the folder `path` and the folders above it may not hold a private folder or file of the
// user: one of them belongs to neither the user nor the system (uid 0), or others may write in
// it without the sticky bit (where anyone who may write may also rename or remove what another
// made). A shared folder such as /tmp (root's, sticky) passes. The path is resolved first, so
// a link on the way is judged by what it leads to. Empty when it may.
inline std::string SafeParentProblem(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return "the folder " + path + " cannot be read";
  std::string full = resolved;
  std::free(resolved);
  // "/", then every folder down to the full path.
  std::vector<std::string> folders = {"/"};
  for (size_t slash = full.find('/', 1); slash != std::string::npos;
       slash = full.find('/', slash + 1)) {
    folders.push_back(full.substr(0, slash));
  }
  if (full != "/") folders.push_back(full);
  for (const std::string& folder : folders) {
    struct stat st {};
    const std::string what = "the folder " + folder;
    if (::stat(folder.c_str(), &st) != 0) return what + " cannot be read";
    if (st.st_uid != 0 && st.st_uid != ::getuid() && !OwnedOutsideThisUserNamespace(st.st_uid)) {
      return OwnerText(what, st);
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
      return ModeText(what, st);
    }
  }
  return {};
}

// Why an open lock file (its fstat in `st`) may not serve as the user's lock: no regular file,
// another user's, or open to others in any way (anyone who may open it, even only to read,
// may take its lock and hold the user's programs). Empty when it may.
inline std::string PrivateFileProblem(const struct stat& st, const std::string& what) {
  if (!S_ISREG(st.st_mode)) return what + " is no regular file";
  if (st.st_uid != ::getuid()) return OwnerText(what, st);
  if ((st.st_mode & 077) != 0) return ModeText(what, st);
  return {};
}

}  // namespace kest::protocol
