#include "tests/support/exfat_image.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/system_tools.h"

namespace kest::test {
namespace {

bool IsMountPoint(const std::string& dir) {
  struct stat self {}, parent {};
  return ::stat(dir.c_str(), &self) == 0 &&
         ::stat((dir + "/..").c_str(), &parent) == 0 && self.st_dev != parent.st_dev;
}

}  // namespace

ExfatImage::ExfatImage(uint64_t size_bytes, std::string mount_dir, uint64_t cluster_bytes)
    : dir_("kest-exfat"), image_(dir_ / "card.img"), mount_dir_(std::move(mount_dir)) {
  if (::geteuid() != 0) {
    reason_ = "an exFAT card image needs root here (a loop device for mount.exfat-fuse)";
    return;
  }
  const std::string mkfs = FindSystemTool("mkfs.exfat");
  if (mkfs.empty() || FindSystemTool("mount.exfat-fuse").empty() ||
      FindSystemTool("losetup").empty()) {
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
      !(cluster_bytes == 0
            ? RunSystemTool({mkfs, image_})
            : RunSystemTool({mkfs, "-c", std::to_string(cluster_bytes), image_}))) {
    reason_ = "mkfs.exfat failed on " + image_;
    return;
  }
  Mount();
}

bool ExfatImage::Mount() {
  if (daemon_ > 0) return true;
  std::string loop;
  if (!RunSystemTool({FindSystemTool("losetup"), "--find", "--show", image_}, &loop) ||
      loop.empty()) {
    reason_ = "losetup found no free loop device for " + image_;
    return false;
  }
  const std::string fuse = FindSystemTool("mount.exfat-fuse");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the card goes with the test, however it ends
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // -d: in the foreground (a child of ours), with its trace on /dev/null.
    ::execl(fuse.c_str(), fuse.c_str(), "-d", loop.c_str(), mount_dir_.c_str(), nullptr);
    ::_exit(127);
  }
  bool up = false;
  for (int i = 0; i < 1000 && pid > 0 && !up; ++i) {
    up = IsMountPoint(mount_dir_);
    if (!up && ::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Detached now, the loop device goes by itself when the file system's program closes it.
  RunSystemTool({FindSystemTool("losetup"), "-d", loop});
  if (!up) {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    reason_ = "mount.exfat-fuse did not mount " + image_;
    return false;
  }
  daemon_ = pid;
  return true;
}

void ExfatImage::Unmount() {
  if (daemon_ <= 0) return;
  ::umount2(mount_dir_.c_str(), MNT_DETACH);
  // The file system's program ends by itself when the last user of the mount is gone.
  for (int i = 0; i < 500 && ::waitpid(daemon_, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (::waitpid(daemon_, nullptr, WNOHANG) == 0) {
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, nullptr, 0);
  }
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
