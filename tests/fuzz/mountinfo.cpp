// A mountinfo text as libmount reads it, and the mount it gives for a path. The first line of
// the input is the path (made absolute), the rest the mountinfo text.
//
// The mount given is the deepest of the mounts holding the path, and of equally deep ones
// the last, which is mounted over the others: worked out here from the parsed entries with a
// containment test of the target's own.

#include "platform/removable_drive.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// `point` is "/", the path itself, or a folder above it.
bool Holds(const std::string& point, const std::string& path) {
  if (point == "/" || point == path) return true;
  return path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
         path[point.size()] == '/';
}

bool SameEntry(const kest::platform::MountEntry& a, const kest::platform::MountEntry& b) {
  return a.mountPoint == b.mountPoint && a.fileSystem == b.fileSystem && a.source == b.source &&
         a.major == b.major && a.minor == b.minor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string_view text = fuzz::AsText(data, size);
  std::string path(fuzz::TakeLine(text));
  if (path.empty() || path[0] != '/') path = "/" + path;

  const platform::MountEntry* deepest = nullptr;
  const std::vector<platform::MountEntry> entries = platform::ParseMountInfo(text);
  for (const platform::MountEntry& entry : entries) {
    if (!Holds(entry.mountPoint, path)) continue;
    if (!deepest || entry.mountPoint.size() >= deepest->mountPoint.size()) deepest = &entry;
  }

  std::optional<platform::MountEntry> mount = platform::FindMountForPath(text, path);
  FUZZ_CHECK(mount.has_value() == (deepest != nullptr));
  if (mount) FUZZ_CHECK(SameEntry(*mount, *deepest));
  return 0;
}
