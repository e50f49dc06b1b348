// A path as archives, containers and server answers give it: the item path checks and the
// server path splitting. Whatever they accept, joined below a folder, stays below it.

#include <filesystem>
#include <optional>

#include "card/item_path.h"
#include "catalogue/card_path.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The components as the kernel would meet them below /card, after "..", "." and double
// separators are resolved: inside /card, or not.
bool StaysInside(const std::vector<std::string>& parts) {
  std::filesystem::path path = "/card";
  for (const std::string& part : parts) path /= part;
  std::string normal = path.lexically_normal().string();
  return normal.rfind("/card/", 0) == 0 || normal == "/card" || normal == "/card/";
}

void CheckComponents(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    FUZZ_CHECK(!part.empty() && part != ".");
    for (char c : part) FUZZ_CHECK(!IsSeparator(c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string_view path = fuzz::AsText(data, size);

  std::vector<std::string> parts = SplitItemPath(path);
  CheckComponents(parts);
  std::string rejoined;
  for (const std::string& part : parts) rejoined += (rejoined.empty() ? "" : "/") + part;
  FUZZ_CHECK(SplitItemPath(rejoined) == parts);

  bool has_dot_dot = false;
  for (const std::string& part : parts) has_dot_dot = has_dot_dot || part == "..";
  bool absolute = !path.empty() && IsSeparator(path.front());
  if (IsSafeItemPath(path)) {
    FUZZ_CHECK(StaysInside(parts));
  } else {
    FUZZ_CHECK(absolute || has_dot_dot);  // refused for a reason
  }

  if (IsPlainFileName(path)) {
    FUZZ_CHECK(parts.size() == 1 && parts[0] == path && IsSafeItemPath(path));
    for (char c : path) FUZZ_CHECK(!IsControl(c));
  }

  std::string printable = PrintablePath(path);
  FUZZ_CHECK(printable.size() == path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    FUZZ_CHECK(IsControl(path[i]) ? printable[i] == '_' : printable[i] == path[i]);
  }

  if (std::optional<std::vector<std::string>> server = SplitServerPath(path)) {
    FUZZ_CHECK(!server->empty());
    CheckComponents(*server);
    for (const std::string& part : *server) {
      FUZZ_CHECK(part != ".." && part.find('\0') == std::string::npos);
    }
    FUZZ_CHECK(StaysInside(*server));
  }
  return 0;
}
