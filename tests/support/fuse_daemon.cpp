#include "tests/support/fuse_daemon.h"

#include <chrono>
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/system_tools.h"

namespace kest::test {
namespace {

bool IsMountPoint(const std::string& dir) {
  struct stat self {}, parent {};
  return ::stat(dir.c_str(), &self) == 0 && ::stat((dir + "/..").c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

}  // namespace

pid_t StartFuseDaemon(const std::vector<std::string>& argv, const std::string& mount_dir) {
  // The card goes with the test, however it ends.
  const pid_t pid = StartSystemTool(argv, -1, /*die_with_test=*/true);
  for (int i = 0; i < 1000 && pid > 0; ++i) {
    if (IsMountPoint(mount_dir)) return pid;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return -1;
}

void UnmountFuseDaemon(pid_t pid, const std::string& mount_dir) {
  ::umount2(mount_dir.c_str(), MNT_DETACH);
  // The file system's program ends by itself when the last user of the mount is gone.
  for (int i = 0; i < 500 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (::waitpid(pid, nullptr, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace kest::test
