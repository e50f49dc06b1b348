#pragma once
// The user's temporary folder and uniquely named files in it.

#include <string>
#include <string_view>

#include "platform/expected.h"

namespace kest::platform {

// The user's temporary folder, always with a trailing "/", read at every call as the system's
// temporary path is. What we put there (the 7-Zip library we load, answers that carry tokens,
// the staged files that are copied onto the card) must be neither readable nor replaceable by
// another user, so it is one of:
// - $TMPDIR itself, when it names a folder of the user's own that nobody else may write in,
//   below folders that are the user's or the system's;
// - otherwise a folder "kest-UID" of the user's own inside $TMPDIR, or inside /tmp when
//   $TMPDIR is unset or names no folder, made on first use with mode 0700.
// It fails closed: when the folder is another user's or open to others (group or others may
// write), or the folder it would be made in lets others rename it away, the error says which
// folder and why, and no shared folder is used instead.
Expected<std::string> UserTempFolder();

// UserTempFolder(), or an empty text when there is none (CreateUniqueTempFile then fails). The
// front ends check UserTempFolder() at start-up and end with its message.
std::string TempFolder();

// Creates an empty file with a unique name in `folder` and returns its full path; the name
// starts with the first three characters of `prefix`. Empty result when no file could be made.
std::string CreateUniqueTempFile(const std::string& folder, std::string_view prefix);

}  // namespace kest::platform
