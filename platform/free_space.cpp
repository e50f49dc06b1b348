#include "platform/free_space.h"

#include <sys/statvfs.h>

namespace kest::platform {

std::optional<uint64_t> FreeBytesForUser(const std::string& folder) {
  std::optional<VolumeRoom> room = VolumeRoomOf(folder);
  if (!room) return std::nullopt;
  return room->free_bytes;
}

std::optional<VolumeRoom> VolumeRoomOf(const std::string& folder) {
  struct statvfs st {};
  if (folder.empty() || ::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_frsize is the unit of f_bavail; a file system that leaves it 0 counts in f_bsize.
  const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  return VolumeRoom{static_cast<uint64_t>(st.f_bavail) * unit, unit == 0 ? 1 : unit};
}

uint64_t RoundUpToUnit(uint64_t bytes, uint64_t unit) {
  if (unit <= 1) return bytes;
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace kest::platform
