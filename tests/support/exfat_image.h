#pragma once
// A card as the scanner has it: an exFAT file system (the FAT family of real cards: names
// without letter case, no links, no Unix modes) in an image file of a fixed size, mounted
// through FUSE (this machine's kernel has no vfat module). Needs root (a loop device) and the
// tools of the Debian packages exfatprogs and exfat-fuse; where either is missing, mounted()
// is false and reason() says why, and the test reports that it skipped:
//
//   ExfatImage card(64 << 20, desktop / "card");
//   if (!card.mounted()) GTEST_SKIP() << card.reason();
//
// The file system's program runs as a child of the test, so a test can take the card away
// under a running update: Pull() ends that program (every access then fails, as with a card
// pulled out) and takes the mount away, Mount() puts the same image back. The program dies
// with the test process.

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace kest::test {

class ExfatImage final {
 public:
  // Makes a `size_bytes` image and mounts it on `mount_dir` (made when missing). With
  // `cluster_bytes`, the file system hands out room in clusters of that size (mkfs.exfat -c;
  // 128 KiB is what cards above 32 GB come with), else in mkfs.exfat's for that size.
  ExfatImage(uint64_t size_bytes, std::string mount_dir, uint64_t cluster_bytes = 0);
  ~ExfatImage();
  ExfatImage(const ExfatImage&) = delete;
  ExfatImage& operator=(const ExfatImage&) = delete;

  bool mounted() const { return daemon_ > 0; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return mount_dir_; }

  // The card is pulled out: the file system's program is killed, and the mount is taken
  // away (lazily: a process inside it keeps failing, never reaches the folder below).
  void Pull();
  // Mounts the image again (after Pull); false with reason() when that failed.
  bool Mount();

 private:
  void Unmount();

  TempDir dir_;
  std::string image_;
  std::string mount_dir_;
  pid_t daemon_ = -1;
  std::string reason_;
};

}  // namespace kest::test
