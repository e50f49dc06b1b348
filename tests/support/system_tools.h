#pragma once
// The system's own tools (losetup, mkfs.*, mount helpers) for the test support that makes
// file systems: found where root's PATH has them, run to their end.

#include <string>
#include <vector>

namespace kest::test {

// A tool of the system's, in PATH or in the folders root's PATH has; empty when missing.
std::string FindSystemTool(const std::string& name);

// Runs argv (argv[0] a path) to its end, its input and errors on /dev/null; true when it ended
// with status 0. Its output is `out` (without the last line end).
bool RunSystemTool(const std::vector<std::string>& argv, std::string* out = nullptr);

}  // namespace kest::test
