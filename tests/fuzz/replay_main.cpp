// The replay of the fuzz corpora in the normal test build, without libFuzzer:
//
//   fuzz_replay TARGET PATH...
//
// feeds every file of each PATH (a folder: its files in name order) once to TARGET. Each
// target's source is compiled into this program with its entry point renamed to
// KestFuzz_<target> (CMakeLists.txt); a failed check or a sanitizer report ends the program,
// and the name printed last is the input that did it.

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "tests/fuzz/fuzz_support.h"

#define KEST_FUZZ_TARGET(name) \
  extern "C" int KestFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef KEST_FUZZ_TARGET

namespace {

using Entry = int (*)(const uint8_t*, size_t);

struct Target {
  const char* name;
  Entry entry;
};

#define KEST_FUZZ_TARGET(name) {#name, &KestFuzz_##name},
constexpr Target kTargets[] = {
#include "fuzz_targets.inc"
};
#undef KEST_FUZZ_TARGET

bool Replay(Entry entry, const std::string& file) {
  std::string content;
  if (!kest::fuzz::ReadWholeFile(file, content)) {
    std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
    return false;
  }
  std::fprintf(stderr, "fuzz_replay: %s\n", file.c_str());
  entry(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET PATH...\n");
    return 2;
  }
  Entry entry = nullptr;
  for (const Target& target : kTargets) {
    if (std::strcmp(target.name, argv[1]) == 0) entry = target.entry;
  }
  if (!entry) {
    std::fprintf(stderr, "fuzz_replay: no target %s\n", argv[1]);
    return 2;
  }
  size_t replayed = 0;
  for (int i = 2; i < argc; ++i) {
    struct stat st {};
    if (::stat(argv[i], &st) != 0) {
      std::fprintf(stderr, "fuzz_replay: %s is missing\n", argv[i]);
      return 1;
    }
    std::vector<std::string> files;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& name : kest::fuzz::FolderNames(argv[i])) {
        files.push_back(std::string(argv[i]) + "/" + name);
      }
    } else {
      files.push_back(argv[i]);
    }
    for (const std::string& file : files) {
      if (!Replay(entry, file)) return 1;
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "fuzz_replay: no inputs for %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], replayed);
  return 0;
}
