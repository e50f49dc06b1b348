#include "tests/support/exfat_image.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/fuse_daemon.h"

namespace kest::test {
namespace {

// A tool of the system's, in PATH or in the folders root's PATH has.
std::string FindTool(const std::string& name) {
  std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs a tool to its end; its output is `out` (one line, without the line end).
bool Run(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (out) *out = text;
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ExfatImage::ExfatImage(uint64_t size_bytes, std::string mount_dir)
    : dir_("kest-exfat"), image_(dir_ / "card.img"), mount_dir_(std::move(mount_dir)) {
  if (::geteuid() != 0) {
    reason_ = "an exFAT card image needs root here (a loop device for mount.exfat-fuse)";
    return;
  }
  const std::string mkfs = FindTool("mkfs.exfat");
  if (mkfs.empty() || FindTool("mount.exfat-fuse").empty() || FindTool("losetup").empty()) {
    reason_ = "mkfs.exfat, mount.exfat-fuse or losetup missing (Debian: exfatprogs exfat-fuse "
              "mount; scripts/setup installs them)";
    return;
  }
  // No mount namespace of our own: when the file system's program (FUSE, on a block device)
  // is the last process of a namespace that holds its mount, its death unmounts it and the
  // kernel then waits for that very program's answer for ever. The mount goes in the
  // destructor instead (or, when the test dies, the program with it, leaving a dead mount).
  std::filesystem::create_directories(mount_dir_);
  int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  if (::truncate(image_.c_str(), static_cast<off_t>(size_bytes)) != 0 ||
      !Run({mkfs, image_})) {
    reason_ = "mkfs.exfat failed on " + image_;
    return;
  }
  Mount();
}

bool ExfatImage::Mount() {
  if (daemon_ > 0) return true;
  std::string loop;
  if (!Run({FindTool("losetup"), "--find", "--show", image_}, &loop) || loop.empty()) {
    reason_ = "losetup found no free loop device for " + image_;
    return false;
  }
  // -d: in the foreground (a child of ours), with its trace on /dev/null.
  const pid_t pid =
      StartFuseDaemon({FindTool("mount.exfat-fuse"), "-d", loop, mount_dir_}, mount_dir_);
  // Detached now, the loop device goes by itself when the file system's program closes it.
  Run({FindTool("losetup"), "-d", loop});
  if (pid < 0) {
    reason_ = "mount.exfat-fuse did not mount " + image_;
    return false;
  }
  daemon_ = pid;
  return true;
}

void ExfatImage::Unmount() {
  if (daemon_ <= 0) return;
  UnmountFuseDaemon(daemon_, mount_dir_);
  daemon_ = -1;
}

void ExfatImage::Pull() {
  if (daemon_ <= 0) return;
  ::kill(daemon_, SIGKILL);
  ::waitpid(daemon_, nullptr, 0);
  ::umount2(mount_dir_.c_str(), MNT_DETACH);
  daemon_ = -1;
}

ExfatImage::~ExfatImage() { Unmount(); }

}  // namespace kest::test
