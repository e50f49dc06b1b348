// The name of a job's temporary folder, "<prefix>-<pid>-<random>", read for the process that
// made it (the next job removes the folders of processes that ended), against a reading
// written apart: the first line of the input is the prefix, the rest the name.

#include <climits>

#include "platform/run_folder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

pid_t Expected(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + 1 || name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  if (name[0] != '-') return 0;
  name.remove_prefix(1);
  size_t n = 0;
  long long pid = 0;
  while (n < name.size() && name[n] >= '0' && name[n] <= '9') {
    pid = pid * 10 + (name[n] - '0');
    if (pid > INT_MAX) return 0;
    ++n;
  }
  if (n == 0 || pid == 0 || n + 1 >= name.size() || name[n] != '-') return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = kest::fuzz::AsText(data, size);
  const std::string_view prefix = kest::fuzz::TakeLine(text);
  const pid_t pid = kest::platform::ProcessOfRunFolderName(text, prefix);
  FUZZ_CHECK(pid == Expected(text, prefix));
  FUZZ_CHECK(pid >= 0);
  return 0;
}
