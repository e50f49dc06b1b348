#pragma once
// Free space on a folder's volume.

#include <cstdint>
#include <optional>
#include <string>

namespace kest::platform {

// Bytes that the calling user may still write on the volume holding `folder` (statvfs
// f_bavail: without the blocks reserved for root), or nothing when the system cannot tell.
std::optional<uint64_t> FreeBytesForUser(const std::string& folder);

// The volume holding `folder` as it counts room: what the user may still write, and the unit
// in which it hands out room, every file and folder taking a whole number of them (statvfs
// f_frsize: a FAT or exFAT card's cluster, 128 KiB on an exFAT card above 32 GB, as
// exfat-fuse reports it too; a page on tmpfs). Nothing when the system cannot tell.
struct VolumeRoom {
  uint64_t free_bytes = 0;
  uint64_t unit = 1;
};
std::optional<VolumeRoom> VolumeRoomOf(const std::string& folder);

// `bytes` rounded up to a whole number of `unit`s (a unit of 0 counts as 1).
uint64_t RoundUpToUnit(uint64_t bytes, uint64_t unit);

}  // namespace kest::platform
