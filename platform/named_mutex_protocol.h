#pragma once
// The named-mutex protocol and the names that the window program and its companion
// tolvoHelperUpdate share. Header only, with no dependency on the rest of the program: the
// companion includes it and links nothing of the main program, so the two cannot drift apart.
//
// The mutex NAME is an exclusive flock(2) on $XDG_RUNTIME_DIR/NAME.lock, or on
// /tmp/NAME-UID.lock when XDG_RUNTIME_DIR is unset (UID the numeric user id). Whoever holds the
// lock holds the mutex; "already existed" means another open file holds that lock. The kernel
// drops the lock when the holder ends in any way, SIGKILL included, so a crashed program never
// leaves it behind. The lock file itself stays; its existence means nothing.
//
// A lock file serves only while it is the user's own: a regular file that nobody else may open
// (anyone who may open it may take its lock), in a folder where nobody else may replace it
// (the user's own runtime folder, or the sticky /tmp). When another user made the file first,
// or made it open to others, or the folder lets others replace it, the outcome is kUnsafe with
// the reason, and the programs fail closed: the window program does not start, the companion
// does not replace anything.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/owner_check.h"

namespace kest::protocol {

// Held while the window program runs (its single-instance mutex).
inline constexpr const char* kMainInstanceMutex = "kestHelperMutex";
// Held while a companion runs.
inline constexpr const char* kCompanionMutex = "kestHelperUpdateMutex";
// The window program's executable, and its new copy "temp/<this name>" beside it.
inline constexpr const char* kMainFileName = "KEST update utility";
// The companion's executable, beside the window program's.
inline constexpr const char* kCompanionFileName = "tolvoHelperUpdate";

inline std::string NamedMutexPath(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    std::string path = runtime;
    if (path.back() != '/') path += '/';
    return path + std::string(name) + ".lock";
  }
  return "/tmp/" + std::string(name) + "-" + std::to_string(::getuid()) + ".lock";
}

enum class LockOutcome { kTaken, kBusy, kFailed, kUnsafe };

// Takes the named mutex `name`. kTaken: `*fd` holds it until closed. kBusy: another holder has
// it. kFailed: the lock file could not be opened (no such folder). kUnsafe: the lock file or
// its folder is not the user's own (above); `*problem`, when given, says which and why. `*fd`
// is -1 unless taken.
inline LockOutcome TakeNamedMutex(std::string_view name, int* fd,
                                  std::string* problem = nullptr) {
  *fd = -1;
  const std::string path = NamedMutexPath(name);
  auto unsafe = [&](std::string why) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
    if (problem) *problem = std::move(why);
    return LockOutcome::kUnsafe;
  };
  const std::string folder = path.substr(0, path.rfind('/'));
  if (std::string why = SafeParentProblem(folder.empty() ? "/" : folder); !why.empty()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return LockOutcome::kFailed;  // no such folder
    return unsafe("the lock file " + path + " cannot be kept safely: " + why);
  }
  // O_NOFOLLOW: in the shared /tmp another user could plant a symbolic link under our name.
  *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (*fd < 0) {
    // Another user's file that we may not open is theirs to lock: not ours.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return unsafe("the lock file " + path + " is a symbolic link");
      std::string why = PrivateFileProblem(st, "the lock file " + path);
      if (!why.empty()) return unsafe(why);
    }
    return LockOutcome::kFailed;
  }
  struct stat st {};
  if (::fstat(*fd, &st) != 0) {
    ::close(*fd);
    *fd = -1;
    return LockOutcome::kFailed;
  }
  if (std::string why = PrivateFileProblem(st, "the lock file " + path); !why.empty()) {
    return unsafe(why);
  }
  while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(*fd);
    *fd = -1;
    return error == EWOULDBLOCK ? LockOutcome::kBusy : LockOutcome::kFailed;
  }
  return LockOutcome::kTaken;
}

}  // namespace kest::protocol
