/*
 * Makes a folder unwritable in one of two ways. A user other than root gets the folder's write
 * bits cleared; root gets the folder bound over itself in a private mount namespace, and that bind
 * is then remounted read-only. Either way, ok() comes only from testing whether the folder can
 * still be written, and the destructor undoes whichever step was taken.
 */
#include "tests/support/read_only_folder.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace kest::test {

ReadOnlyFolder::ReadOnlyFolder(std::string path) : path_(std::move(path)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    reason_ = path_ + ": " + std::strerror(errno);
    return;
  }
  if (::geteuid() != 0) {
    // For example, 0755 becomes 0555, and the setuid, setgid and sticky bits come back as they
    // were.
    saved_mode_ = st.st_mode & 07777;
    ::chmod(path_.c_str(), saved_mode_ & ~0222u);
  } else if (::unshare(CLONE_NEWNS) != 0 ||
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    reason_ = std::string("cannot bind a folder read-only here (") + std::strerror(errno) +
              "); as root the test needs CAP_SYS_ADMIN";
    return;
  } else {
    mounted_ = true;
    ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
  }
  // The read-only remount's result is not checked, so this write test alone decides ok().
  ok_ = !platform::CanWriteInFolder(path_);
  if (!ok_) reason_ = "the folder " + path_ + " stayed writable";
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_) {
    ::umount2(path_.c_str(), MNT_DETACH);
  } else if (saved_mode_ != 0) {
    ::chmod(path_.c_str(), saved_mode_);
  }
}

}  // namespace kest::test
