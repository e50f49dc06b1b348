#pragma once
// The removable drives mounted now (USB sticks, cards in a reader or an SD slot), with their
// labels and free space: what the card folder dialog offers, so that the user picks the card
// with one click instead of browsing for it.
//
// As in removable_drive.h, reading and parsing are apart: the choice of mounts is made on
// parsed mountinfo entries with the device test handed in, and labels are decoded from the
// names udev gives them under /dev/disk/by-label.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/removable_drive.h"

namespace kest::platform {

struct RemovableMount {
  std::string mountPoint;
  std::string label;  // the file system's label; the mount point's last name when it has none
  std::string device;  // "/dev/sdb1"
  uint64_t freeBytes = 0;   // for the calling user
  uint64_t totalBytes = 0;
};

// The mounts of removable block devices among `entries`, in their order; a device mounted at
// several places counts once, at its first mount point. `removable(major, minor)` judges the
// device; devices without a block device (major 0: tmpfs, proc, ...) are never asked about.
std::vector<MountEntry> SelectRemovableMounts(
    const std::vector<MountEntry>& entries,
    const std::function<bool(unsigned major, unsigned minor)>& removable);

// udev writes unsafe bytes of a label as "\xHH" ("KEST\x20SD" is "KEST SD").
std::string DecodeUdevName(std::string_view name);

// Reading: the removable drives mounted in this process's view now.
std::vector<RemovableMount> ListRemovableMounts();

}  // namespace kest::platform
