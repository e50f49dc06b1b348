#pragma once
// Unpacking a 7z archive into a folder: in process through the archive library, or with the
// console tool.

#include <cstdint>
#include <string>
#include <vector>

#include "install/unpack_output.h"
#include "platform/expected.h"
#include "platform/job_control.h"

namespace kest {

// What a stop of the job does to an unpacking under way: nothing, it is finished (the update
// run's current row, which the user sees installing), or it ends at the library's next
// checkpoint with an error (a package unpacked ahead for a row that the run will not reach).
enum class UnpackAtStop { kFinish, kEnd };

// Unpacks every item of the 7z archive `archive` into `folder` (created when missing) through
// the library that start-up wrote (SevenZipDllPath(); written again from the resource when the
// file is gone). Status lines go to `output`; `job`'s checkpoint is passed as the library
// reports progress and between writes, so pausing the job holds the extraction.
//
// Ok when the archive opened and every item came out without an error; else the reason, in
// words. Refused before anything is written: an archive with an item path that is absolute or
// climbs out of the folder, and one whose items (as its headers state their sizes) need more
// room than the folder's volume has. Refusals are final errors (an unsafe item, no room:
// unpack_room.h); so is a volume that fills up while the items are written, which ends with
// the same reason as a refusal for room. Also failures: no usable library, not a 7z archive,
// damaged headers, an encrypted archive ("Password is not defined"), an item that could not
// be written, and an item whose data was damaged (the item's file stays behind with what the
// library produced, and the extraction goes on with the other items).
[[nodiscard]] Status Extract7ZWithLibrary(const std::string& archive, const std::string& folder,
                                          JobControl& job, UnpackOutput& output,
                                          UnpackAtStop at_stop = UnpackAtStop::kFinish);

// One item of an archive as the library lists it.
struct ArchiveItem {
  std::string path;         // as stored ("/" or "\" between folders); empty when none is
  bool is_folder = false;
  bool is_link = false;     // a symbolic link or another reparse point (a junction)
  uint64_t size = 0;        // the unpacked size the headers state
};

// Lists the items of the 7z archive that lies in `size` bytes of `file` from `offset` on (an
// archive inside a package container, read where it lies), through the library as
// Extract7ZWithLibrary loads it. An error when the library cannot be loaded or the bytes are
// no 7z archive it can open (damaged, or encrypted headers).
Expected<std::vector<ArchiveItem>> ListArchive(const std::string& file, uint64_t offset,
                                               uint64_t size);

// Runs the console tool (SevenZipExePath(); written again from the resource when the file is
// gone) as `7z x ARCHIVE -oFOLDER -y -bso0 -bsp0` from an argument vector, with standard input
// from /dev/null (an encrypted archive then fails instead of waiting for a password), and
// waits for it. -bso0 -bsp0 keep the tool's listing and progress off our standard output; its
// error lines are dropped. Ok when the tool ran and reported success (exit status 0, or 1 for
// warnings only); else the reason, in words: the tool's own text never reaches the user (it
// says "System ERROR: errno=28"); a failure that leaves the folder's volume full ends with the
// refusal for room (unpack_room.h).
[[nodiscard]] Status Extract7ZWithTool(const std::string& archive, const std::string& folder);

}  // namespace kest
