#pragma once
// Room in the temporary folder for what a package unpacks to. A package states what it holds
// (an archive's headers give each item's size, a container its members'), so a package that
// cannot fit is refused before anything is written, instead of filling the temporary folder
// to the last byte; unpacking that runs out of room all the same ends with the same reason.
//
//   UnpackRoom room(folder);
//   for each file: room.AddFile(size);
//   if (Status fits = room.Check(); !fits) return fits;

#include <cstdint>
#include <string>

#include "platform/expected.h"

namespace kest {

class UnpackRoom final {
 public:
  // The volume of `folder`, or of the nearest folder above it when it does not exist yet.
  explicit UnpackRoom(const std::string& folder);
  // A file of `bytes`, as the volume stores it (whole units of its room).
  void AddFile(uint64_t bytes);
  // A folder: one unit.
  void AddFolder();
  // Bytes that stay only for a while (a container member's scratch copy).
  void AddBytes(uint64_t bytes) { needed_ += bytes; }
  // The final refusal "not enough room in the temporary folder (needs N, has M)" when what
  // was added does not fit. Ok also when the volume cannot tell its room.
  Status Check() const;
  // The same refusal, for unpacking that ran out of room all the same.
  Error OutOfRoom() const;

 private:
  bool known_ = false;
  uint64_t free_ = 0;
  uint64_t unit_ = 1;
  uint64_t needed_ = 0;
};

// The refusal for a package that needs `needs` bytes of a temporary folder that has `has`.
Error NoRoomToUnpack(uint64_t needs, uint64_t has);

// Whether `error` (an errno) is a full volume: ENOSPC, or the user's quota (EDQUOT).
bool IsOutOfRoom(int error);
// Whether the volume of `folder` has less than one unit of room left: what a tool that failed
// for want of room leaves behind (its partial file took the rest).
bool VolumeIsFull(const std::string& folder);

}  // namespace kest
