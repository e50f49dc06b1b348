/*
 * Measures the room left on a folder's volume, adds up an unpacking's needs in the volume's units,
 * and turns a shortfall into the final no-room error.
 */
#include "install/unpack_room.h"

#include <cerrno>
#include <optional>

#include "platform/free_space.h"
#include "platform/text.h"

namespace kest {

UnpackRoom::UnpackRoom(const std::string& folder) {
  std::string place = folder;
  std::optional<platform::VolumeRoom> room;
  // Climbs from `folder` toward "/" one component at a time until a volume answers; e.g.
  // "/tmp/a/b/" drops its trailing slash, then tries "/tmp/a", then "/tmp".
  for (;;) {
    room = platform::VolumeRoomOf(place.empty() ? "/" : place);
    if (room || place.empty() || place == "/") break;
    while (place.size() > 1 && place.back() == '/') place.pop_back();
    const size_t slash = place.rfind('/');
    if (slash == std::string::npos) break;  // a relative path: its volume is unknown
    place.resize(slash);
  }
  // Unknown room leaves known_ false, so Check() always answers Ok.
  if (!room) return;
  known_ = true;
  free_ = room->free_bytes;
  unit_ = room->unit;
}

void UnpackRoom::AddFile(uint64_t bytes) { needed_ += platform::RoundUpToUnit(bytes, unit_); }

void UnpackRoom::AddFolder() { needed_ += unit_; }

Status UnpackRoom::Check() const {
  if (!known_ || needed_ <= free_) return Ok();
  return NoRoomToUnpack(needed_, free_);
}

Error UnpackRoom::OutOfRoom() const { return NoRoomToUnpack(needed_, free_); }

Error NoRoomToUnpack(uint64_t needs, uint64_t has) {
  return Final(Error{ENOSPC, "not enough room in the temporary folder (needs " + HumanSize(needs) +
                                 ", has " + HumanSize(has) + ")"});
}

bool IsOutOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

bool VolumeIsFull(const std::string& folder) {
  std::optional<platform::VolumeRoom> room = platform::VolumeRoomOf(folder);
  // Below one unit free, no further file block fits on the volume.
  return room && room->free_bytes < room->unit;
}

}  // namespace kest
