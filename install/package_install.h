#pragma once
// Installing one downloaded package file into a folder.
//
// A package is either a 7z archive (its first two bytes are "7z"), unpacked through the
// archive library, or a package container:
//
//   [member data][directory: one 32-byte entry per member][trailer: 40 bytes]
//
// all numbers decimal ASCII (leading blanks allowed, ending at the first non-digit). Trailer
// bytes 0-7: the directory's size; bytes 8-39: three fields that installation does not read.
// Entry bytes 0-8: the member's size; bytes 9-31: its file name (leading blanks skipped, ends
// at the first zero byte). Members lie one after the other from offset 0 in directory order.
// A member with an empty name and "upbase.exe" are skipped, a member whose name contains ".7z"
// is unpacked into the folder with the console tool (its name says only that), any other
// member is written into the folder under its name.

#include <string>

#include "install/extract.h"
#include "install/unpack_output.h"
#include "platform/expected.h"
#include "platform/job_control.h"

namespace kest {

// Installs the package, or says why it did not, in words. It fails for: a file that is neither
// a 7z archive nor a container; a container refused before anything is written (its directory
// would begin before the start of the file, its member sizes add up to more than its data
// part, the name of a member written as a file is no plain file name, or an archive member
// cannot be listed through the library or holds an item that climbs out, is absolute or is a
// link); a member that could not be written completely or unpacked (installation stops
// there); and a stop of `job` (looked at before each member; the job's checkpoint is passed
// between members and between chunks). A 7z archive reports its status lines to `output`, a
// refused container the reason; a container's members unpacked with the console tool print
// nothing; they pass through a file in `scratch` (a job's own folder; none: the temporary
// folder).
//
// Before anything is written, a package whose items (as the archive's headers and the
// container's directory state them, each file rounded up to the folder's unit of room, a
// container member's scratch copy counted) need more room than the folder's volume has is
// refused with "not enough room in the temporary folder (needs N, has M)", and unpacking that
// runs out of room ends with the same reason. That refusal and the refusal of an unsafe
// package are final errors (Error::is_final): another download of the same package cannot
// change them. A damaged or unreadable package is not. `at_stop` is what a stop of `job` does
// to an archive's extraction under way (extract.h); a container is looked at for a stop before
// each member either way.
[[nodiscard]] Status Install7Z(const std::string& package, const std::string& folder,
                               JobControl& job, UnpackOutput& output = DiscardUnpackOutput(),
                               const std::string& scratch = {},
                               UnpackAtStop at_stop = UnpackAtStop::kFinish);

}  // namespace kest
