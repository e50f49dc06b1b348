#pragma once
// Files and folders that belong to another user of the machine, for the tests of the checks
// that refuse them. Only root can give a file away (chown): the scripts and CI run as root;
// elsewhere the cases that need it say so and are left out.

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kest::test {

// A user id that no account of the machine uses.
inline constexpr uid_t kOtherUid = 4242;

// Why a file cannot be given to another user here; empty when it can.
inline std::string CannotGiveAway() {
  return ::geteuid() == 0 ? std::string() : "only root can give a file to another user";
}

// Gives `path` (not what a link leads to) to kOtherUid; true when it now belongs to them.
inline bool GiveToOtherUser(const std::string& path) {
  return ::lchown(path.c_str(), kOtherUid, kOtherUid) == 0;
}

}  // namespace kest::test
