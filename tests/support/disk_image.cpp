/*
 * Builds an ext4 file system in a sparse image file, attaches it to a loop device and mounts it
 * under a temporary folder, all from the constructor. SetUp returns an empty string on success or
 * the reason it stopped, and that string alone decides mounted_ and whether the destructor
 * unmounts. Sync and BytesWritten work through the mount path and the device name that SetUp
 * records.
 */
#include "tests/support/disk_image.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/sized_mount.h"
#include "tests/support/system_tools.h"

namespace kest::test {

DiskImage::DiskImage(uint64_t size_bytes) : dir_("kest-disk") {
  reason_ = SetUp(size_bytes);
  mounted_ = reason_.empty();
  if (!mounted_) std::printf("DiskImage: %s\n", reason_.c_str());
}

std::string DiskImage::SetUp(uint64_t size_bytes) {
  const std::string image = dir_ / "disk.img";
  const std::string mkfs = FindSystemTool("mkfs.ext4");
  const std::string losetup = FindSystemTool("losetup");
  if (::geteuid() != 0) return "an ext4 disk image needs root here (a loop device)";
  if (mkfs.empty() || losetup.empty()) {
    return "mkfs.ext4 or losetup missing (Debian: e2fsprogs mount; scripts/setup installs them)";
  }
  std::string why;
  if (!EnterOwnMountNamespace(&why)) return "cannot mount the disk image: " + why;
  // Creating the file first lets truncate, which needs an existing file, give it its size as a
  // hole, so the image takes no disk space until written.
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // Inode tables and journal made now: the kernel zeroes nothing in the background later.
  if (::truncate(image.c_str(), static_cast<off_t>(size_bytes)) != 0 ||
      !RunSystemTool({mkfs, "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image})) {
    return "mkfs.ext4 failed on " + image;
  }
  std::string loop;
  if (!RunSystemTool({losetup, "--find", "--show", image}, &loop) || loop.empty()) {
    return "losetup found no free loop device for " + image;
  }
  std::filesystem::create_directories(path());
  const bool mounted = ::mount(loop.c_str(), path().c_str(), "ext4", MS_NOSUID | MS_NODEV,
                               "commit=600") == 0;
  // Detached now, the device goes by itself once the mount does (with this process at the
  // latest).
  RunSystemTool({losetup, "-d", loop});
  // The loop device was detached before this check, so a failed mount leaves no device attached.
  if (!mounted) return "cannot mount " + loop + " (ext4) on " + path();
  device_ = std::filesystem::path(loop).filename().string();
  ::chmod(path().c_str(), 0700);
  return {};
}

DiskImage::~DiskImage() {
  // A lazy unmount, so it succeeds even while files under path() are still open.
  if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

void DiskImage::Sync() const {
  const int fd = ::open(path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

uint64_t DiskImage::BytesWritten() const {
  // The block layer's counters: the seventh field is the sectors (512 bytes) written.
  std::ifstream stat("/sys/block/" + device_ + "/stat");
  uint64_t field = 0;
  // Each pass overwrites field, so after seven reads it holds the seventh number; 2048 sectors,
  // for example, give 1048576 bytes.
  for (int i = 0; i < 7 && stat >> field; ++i) {
  }
  return field * 512;
}

}  // namespace kest::test
