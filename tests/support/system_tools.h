#pragma once
// The system's own tools (losetup, mkfs.*, mount helpers) for the test support that makes
// file systems: found where root's PATH has them, run to their end.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kest::test {

// A tool of the system's, in PATH or in the folders root's PATH has; empty when missing.
std::string FindSystemTool(const std::string& name);

// Starts argv (argv[0] a path) as a child with its input and errors on /dev/null and its
// output on `out_fd` (-1: /dev/null); with `die_with_test`, the child is killed when the
// thread that started it ends. Its id, or -1.
pid_t StartSystemTool(const std::vector<std::string>& argv, int out_fd = -1,
                      bool die_with_test = false);

// Runs argv (argv[0] a path) to its end, its input and errors on /dev/null; true when it ended
// with status 0. Its output is `out` (without the last line end).
bool RunSystemTool(const std::vector<std::string>& argv, std::string* out = nullptr);

}  // namespace kest::test
