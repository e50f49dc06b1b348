/*
 * Mounts a FUSE card run by the tests' own card layer. The constructor starts that program as a
 * child, giving it the backing folder, the mount point, a flush log and the two fault numbers, and
 * stops at the first missing need. The destructor unmounts only a card that did mount. Flushed()
 * reads back the log that program writes.
 */
#include "tests/support/fuse_card.h"

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "tests/support/fuse_daemon.h"

namespace kest::test {

FuseCard::FuseCard(std::string mount_dir, Faults faults)
    : dir_("kest-fuse-card"), mount_dir_(std::move(mount_dir)) {
  if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
    reason_ = "a FUSE card of the tests' own needs root and /dev/fuse here";
    return;
  }
  std::filesystem::create_directories(backing());
  std::filesystem::create_directories(mount_dir_);
  daemon_ = StartFuseDaemon({KEST_CARD_LAYER_PATH, backing(), mount_dir_, dir_ / "flushes",
                             std::to_string(faults.flip_at), std::to_string(faults.flips)},
                            mount_dir_);
  if (daemon_ < 0) reason_ = "the tests' FUSE card did not mount on " + mount_dir_;
}

FuseCard::~FuseCard() {
  if (daemon_ > 0) UnmountFuseDaemon(daemon_, mount_dir_);
}

std::set<uint64_t> FuseCard::Flushed() const {
  std::istringstream log(ReadFile(dir_ / "flushes"));
  std::set<uint64_t> inodes;
  std::string what;
  uint64_t inode = 0;
  while (log >> what >> inode) inodes.insert(inode);
  return inodes;
}

}  // namespace kest::test
