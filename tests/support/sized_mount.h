#pragma once
// A small file system of a fixed size (tmpfs) for a "card" that fills up, or a read-only one.
// Mounting needs CAP_SYS_ADMIN in the mount namespace: as root the test process takes a mount
// namespace of its own; otherwise it takes a user namespace of its own with one (as
// `unshare -Urm` does, but keeping its user id, so that ownership checks see the user as
// before), where it may mount. Where neither is allowed (a process that already runs threads
// cannot enter a user namespace; a system may forbid them), mounted() is false, reason() says
// why, the reason is printed, and the test reports that it skipped:
//
//   SizedMount card(1 << 20);
//   if (!card.mounted()) GTEST_SKIP() << card.reason();
//
// Make it before anything starts a thread (a server, a worker). The mount lives in the
// process's own namespace, so it vanishes with the process even if the test dies; it is also
// unmounted when the object goes.

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace kest::test {

// Puts the calling process into a mount namespace of its own, in which it may mount: true, or
// false with the reason in `why`. Once in one, later calls do nothing.
bool EnterOwnMountNamespace(std::string* why);

// A file of `bytes` at `file` (its folders made), its blocks taken at once without writing
// them (fallocate): a card that fills up in a moment. False when the room is not there.
bool OccupyRoom(const std::string& file, uint64_t bytes);

class SizedMount final {
 public:
  struct Options {
    bool read_only = false;
  };
  explicit SizedMount(uint64_t size_bytes) : SizedMount(size_bytes, Options{}) {}
  SizedMount(uint64_t size_bytes, Options options);
  ~SizedMount();
  SizedMount(const SizedMount&) = delete;
  SizedMount& operator=(const SizedMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace kest::test
