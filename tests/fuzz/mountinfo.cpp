// A mountinfo text as libmount reads it, and the mount it gives for a path. The first line of
// the input is the path (made absolute), the rest the mountinfo text.

#include "platform/removable_drive.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string_view text = fuzz::AsText(data, size);
  std::string path(fuzz::TakeLine(text));
  if (path.empty() || path[0] != '/') path = "/" + path;

  std::optional<platform::MountEntry> mount = platform::FindMountForPath(text, path);
  if (!mount) return 0;
  // The mount point holds the path: it is "/", the path itself, or a folder above it.
  const std::string& point = mount->mountPoint;
  FUZZ_CHECK(point == "/" || path == point ||
             (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
              path[point.size()] == '/'));
  return 0;
}
