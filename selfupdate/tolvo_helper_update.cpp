// tolvoHelperUpdate: replaces the main executable with the new copy that waits in "temp/",
// once the main program has ended.
//
// It links nothing of the main program. The two programs share only names and the named-mutex
// protocol, through one header (platform/named_mutex_protocol.h, header only): the executable
// "KEST update utility", the new copy "temp/KEST update utility" in the same folder as this
// program, and the named mutexes "kestHelperMutex" (held while the main program runs) and
// "kestHelperUpdateMutex" (held while a companion runs).
//
// Exit status 1 when another companion runs or its own lock file is not the user's own, 0
// otherwise (also when nothing was replaced, for instance because the main program's lock file
// is not the user's own). Arguments are ignored.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/named_mutex_protocol.h"

namespace kest {
namespace {

using protocol::kCompanionMutex;
using protocol::kMainFileName;
using protocol::kMainInstanceMutex;
using protocol::LockOutcome;
using protocol::TakeNamedMutex;

void SleepOneSecond() { ::sleep(1); }

std::string OwnFolder() {
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool AddModeBits(const std::string& path, mode_t bits) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & bits) == bits || ::chmod(path.c_str(), (st.st_mode & 07777) | bits) == 0;
}

// The permission bits of the executable `path`, when there is one.
bool PermissionBits(const std::string& path, mode_t* mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *mode = st.st_mode & 0777;
  return true;
}

// When temp/ is another file system, rename cannot cross it: copy beside the target, then
// rename that copy over the target and remove the new copy.
bool CopyAcross(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string part = to + ".part";
  int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
  }
  ::close(in);
  if (out >= 0) {
    // Both calls, whatever the first one says: a failed fsync must not leave the file open.
    const bool synced = ::fsync(out) == 0;
    const bool closed = ::close(out) == 0;
    ok = ok && synced && closed;
  }
  if (ok) ok = ::rename(part.c_str(), to.c_str()) == 0;
  if (!ok) {
    ::unlink(part.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

// One attempt to put the new copy in place of the target. rename() replaces the target in one
// step, so there is never a moment without a main executable, and a read-only target does not
// stand in the way (only the folder's permissions count).
bool MoveOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  return errno == EXDEV && CopyAcross(from, to);
}

}  // namespace

int Main() {
  int own = -1;
  std::string problem;
  LockOutcome own_outcome = TakeNamedMutex(kCompanionMutex, &own, &problem);
  if (own_outcome != LockOutcome::kTaken) {
    if (own_outcome == LockOutcome::kUnsafe) {
      std::fprintf(stderr, "tolvoHelperUpdate: %s\n", problem.c_str());
    }
    return 1;
  }

  // Wait for the main program, without a time limit: it holds its mutex until it has ended.
  for (;;) {
    int probe = -1;
    LockOutcome main_program = TakeNamedMutex(kMainInstanceMutex, &probe, &problem);
    if (main_program == LockOutcome::kUnsafe) {
      // Another user's lock file could say "ended" while the main program still runs:
      // replace nothing.
      std::fprintf(stderr, "tolvoHelperUpdate: %s; nothing replaced\n", problem.c_str());
      ::close(own);
      return 0;
    }
    if (main_program != LockOutcome::kBusy) {
      if (probe >= 0) ::close(probe);
      break;
    }
    SleepOneSecond();
  }
  SleepOneSecond();

  std::string folder = OwnFolder();
  if (!folder.empty()) {
    std::string new_copy = folder + "/temp/" + kMainFileName;
    std::string target = folder + "/" + kMainFileName;
    // The new executable keeps the replaced one's permission bits: in a shared installation
    // every user it served must still be able to start it, however the copy was delivered.
    mode_t old_mode = 0;
    const bool had_old = PermissionBits(target, &old_mode);
    // Without a new copy nothing is touched: deleting the executable first, as a delete-then-
    // move would, left the user without a program whenever the move then failed.
    if (IsFile(new_copy)) AddModeBits(target, S_IWUSR);  // clear the read-only attribute
    bool replaced = MoveOver(new_copy, target);
    if (!replaced) {
      SleepOneSecond();
      replaced = MoveOver(new_copy, target);
      if (!replaced && !IsFile(target)) replaced = MoveOver(new_copy, target);
    }
    if (replaced) {
      mode_t mode = old_mode;
      if (had_old || PermissionBits(target, &mode)) {
        // A new copy that came without any execute bit, and no old one to take the bits
        // from, must not leave a program that cannot start: its owner may execute it.
        if ((mode & 0111) == 0) mode |= S_IXUSR;
        ::chmod(target.c_str(), mode);
      }
      ::rmdir((folder + "/temp").c_str());  // only when it is empty now
    }
  }
  ::close(own);
  return 0;
}

}  // namespace kest

int main() { return kest::Main(); }
