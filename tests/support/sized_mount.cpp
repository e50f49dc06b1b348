/*
 * Gives a test a tmpfs of a set size. It first enters a mount namespace, either directly or
 * through a user namespace that maps the caller's own ids. It enters only once per process, so
 * later mounts reuse that namespace. OccupyRoom fills such a mount at once.
 */
#include "tests/support/sized_mount.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

namespace kest::test {
namespace {

// Set once a namespace is entered; it is never cleared, because the process cannot leave that
// namespace.
bool g_in_own_namespace = false;

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

size_t ThreadCount() {
  size_t n = 0;
  // Every thread appears as a numbered entry; "." and ".." are skipped.
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(tasks)) n += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(tasks);
  }
  return n;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool EnterOwnMountNamespace(std::string* why) {
  if (g_in_own_namespace) return true;
  // Root (or CAP_SYS_ADMIN): a mount namespace alone.
  if (::unshare(CLONE_NEWNS) == 0) {
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    g_in_own_namespace = true;
    return true;
  }
  // Anyone else: a user namespace of our own, in which we hold every capability, with the same
  // user and group ids mapped to themselves.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    // A process that already runs threads gets EINVAL here, so that case gets its own message.
    if (errno == EINVAL && ThreadCount() > 1) {
      *why = "a user namespace is not open to a process that already runs threads (make the "
             "mount before starting any)";
    } else {
      *why = Errno("this system allows no user namespace here (unshare)");
    }
    return false;
  }
  // Maps a single id to itself, e.g. uid 1000 gives "1000 1000 1".
  auto itself = [](unsigned id) {
    return std::to_string(id) + " " + std::to_string(id) + " 1";
  };
  // setgroups must be denied before gid_map can be written without privilege, so the order of
  // these writes matters.
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", itself(uid)) ||
      !WriteProcFile("/proc/self/gid_map", itself(gid))) {
    *why = Errno("cannot map the user into its own user namespace");
    return false;
  }
  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  g_in_own_namespace = true;
  return true;
}

SizedMount::SizedMount(uint64_t size_bytes, Options options) : dir_("kest-mount") {
  std::string why;
  if (!EnterOwnMountNamespace(&why)) {
    reason_ = "cannot mount a size-limited tmpfs: " + why;
  } else {
    // For example, 1 << 20 gives "size=1048576,mode=0755".
    std::string data = "size=" + std::to_string(size_bytes) + ",mode=0755";
    unsigned long flags = MS_NOSUID | MS_NODEV | (options.read_only ? MS_RDONLY : 0);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", flags, data.c_str()) == 0) {
      mounted_ = true;
    } else {
      reason_ = Errno("cannot mount a size-limited tmpfs (mount)");
    }
  }
  // The reason is printed so that a skipped test shows why in its output.
  if (!mounted_) std::printf("SizedMount: %s\n", reason_.c_str());
}

bool OccupyRoom(const std::string& file, uint64_t bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // fallocate reserves the blocks without writing them; it fails when the mount lacks room. A
  // failed close also makes the call return false.
  bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) == 0;
  return ::close(fd) == 0 && ok;
}

SizedMount::~SizedMount() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace kest::test
