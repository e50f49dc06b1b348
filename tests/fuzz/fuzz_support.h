#pragma once
// What the fuzz targets share. Each target is one LLVMFuzzerTestOneInput: under libFuzzer
// (scripts/fuzz, a clang build with KEST_FUZZ) it meets millions of generated inputs; in the
// normal test build the replay (replay_main.cpp) feeds it every file of its corpus once.
//
// A target checks the properties its parser promises with FUZZ_CHECK: a broken promise aborts,
// which libFuzzer reports as a crash and saves the input, like a sanitizer's finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__, __LINE__,       \
                   #condition);                                                        \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

namespace kest::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text up to the first '\n' (taken off `text`), and the rest in `text`. Targets that take
// several values read them as lines, so that seeds stay readable.
std::string_view TakeLine(std::string_view& text);

// A folder of the process's own for the targets that work through files, removed when the
// process ends normally. It lies in $KEST_FUZZ_SCRATCH when set (scripts/fuzz points it at
// one folder per run, which it removes after a crash too), else in /dev/shm when it may be
// written (files there cost no disk: a saved option.ini is synced at every input), else in
// $TMPDIR or /tmp.
const std::string& ScratchFolder();

bool WriteWholeFile(const std::string& path, std::string_view content);
// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);

// Everything below `folder` except `folder` itself is removed (no link is followed).
void EmptyFolder(const std::string& folder);

// The names in `folder` (not "." and ".."), sorted.
std::vector<std::string> FolderNames(const std::string& folder);

}  // namespace kest::fuzz
