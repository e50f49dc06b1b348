// Extracting a ~500 MiB 7z archive through the archive library against `7za x` on the same
// archive, in the same run. Target: ours takes at most 5% longer.
//
// The data is made here: mixed files (blocks of random bytes and repeated text), so the
// archive is partly compressed (LZMA2, several blocks, multi-threaded), as packages are. Ours
// is this program started again with --extract. Each side runs five times (KEST_BENCH_RUNS),
// in rounds in which the two take turns at going first, from a synced disk; the medians are
// compared, and each run's files against the originals.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/common/bench_support.h"
#include "install/extract.h"
#include "resources/embedded_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;

constexpr int kFiles = 40;
constexpr uint64_t kFileSize = 12800u << 10;  // 40 x 12.5 MiB = 500 MiB
constexpr double kTarget = 1.05;

int Extract(const std::string& archive, const std::string& out) {
  kest::ExtractEmbeddedFiles();
  kest::JobControl job;
  return kest::Extract7ZWithLibrary(archive, out, job, kest::DiscardUnpackOutput()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--extract") return Extract(argv[2], argv[3]);
  ScratchFolder root("kest-bench-extract");
  if (!root.ok()) return 2;
  ::setenv("TMPDIR", root.path().c_str(), 1);
  kest::ExtractEmbeddedFiles();
  std::string tool = kest::SevenZipExePath();

  std::string src = root / "src";
  fs::create_directories(src);
  for (int i = 0; i < kFiles; ++i) {
    if (!WriteMixedFile(src + "/part" + std::to_string(i) + ".dat", kFileSize,
                        0x9E3779B97F4A7C15u * static_cast<uint64_t>(i + 1))) {
      return 2;
    }
  }
  std::string archive = root / "package.7z";
  if (!RunChild({tool, "a", "-mx1", "-mmt=on", "-bso0", "-bsp0", archive, src + "/*"}).ok) {
    return 2;
  }
  std::printf("extract: %d files, %.0f MiB unpacked from a %.0f MiB archive\n", kFiles,
              kFiles * static_cast<double>(kFileSize) / (1 << 20),
              static_cast<double>(fs::file_size(archive)) / (1 << 20));
  std::fflush(stdout);
  const std::string out_ours = root / "ours", out_ref = root / "ref";
  // Both sides must produce the original bytes, or the comparison means nothing.
  Side ours{.name = "library",
            .argv = {SelfPath(), "--extract", archive, out_ours},
            .options = {.quiet = true},
            .prepare = [&] { RemoveAndSync(out_ours); },
            .check = [&] { return SameTree(src, out_ours); }};
  Side reference{.name = "7za x",
                 .argv = {"7za", "x", archive, "-o" + out_ref, "-y"},
                 .options = {.quiet = true},
                 .prepare = [&] { RemoveAndSync(out_ref); },
                 .check = [&] { return SameTree(src, out_ref); }};
  return PrintRatio(RunPaired(RunsFromEnvironment(5), ours, reference), kTarget) ? 0 : 1;
}
