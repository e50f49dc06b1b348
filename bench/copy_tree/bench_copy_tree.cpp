// CopyFolderTree of a staged tree (10,000 small files in 100 folders and four large files)
// against `cp -r` of the same tree, in the same run. Target: at most 10% longer.
// Ours is this program started again with --copy; each side runs five times (KEST_BENCH_RUNS),
// in rounds in which the two take turns at going first, from a synced disk onto a fresh
// folder; the medians are compared.

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/common/bench_support.h"
#include "install/folder_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kLargeFiles = 4;
constexpr uint64_t kLargeSize = 96u << 20;
constexpr double kTarget = 1.10;

int Copy(const std::string& src, const std::string& out) {
  kest::JobControl job;
  return kest::CopyFolderTree(src, out, job) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--copy") return Copy(argv[2], argv[3]);
  ScratchFolder root("kest-bench-copy");
  if (!root.ok()) return 2;
  std::string src = root / "KestSD";
  uint64_t seed = 1;
  uint64_t total = 0;
  for (int f = 0; f < kFolders; ++f) {
    std::string folder = src + "/CarDB/MAKE" + std::to_string(f) + "/V1.0";
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      uint64_t size = 512 + (seed * 2654435761u) % 8192;  // 0.5 to 8.5 KiB
      if (!WriteRandomFile(folder + "/f" + std::to_string(i) + ".dat", size, seed++)) return 2;
      total += size;
    }
  }
  for (int i = 0; i < kLargeFiles; ++i) {
    std::string large = src + "/CarDB/large" + std::to_string(i) + ".bin";
    if (!WriteRandomFile(large, kLargeSize, seed++)) return 2;
    total += kLargeSize;
  }

  std::printf("copy_tree: %d small files in %d folders + %d large, %.0f MiB\n",
              kFolders * kFilesPerFolder, kFolders, kLargeFiles,
              static_cast<double>(total) / (1 << 20));
  std::fflush(stdout);
  const std::string out_ours = root / "card-ours", out_ref = root / "card-ref";
  // Each copy is checked against the other side's last one: the same files with the same
  // bytes (a copy that skipped or cut anything does not count).
  Side ours{.name = "CopyFolderTree",
            .argv = {SelfPath(), "--copy", src, out_ours},
            .prepare = [&] { RemoveAndSync(out_ours); },
            .check = [&] { return SameTree(src, out_ours); }};
  Side cp{.name = "cp -r",
          .argv = {"cp", "-r", src, out_ref},
          .prepare = [&] { RemoveAndSync(out_ref); },
          .check = [&] { return SameTree(src, out_ref); }};
  return PrintRatio(RunPaired(RunsFromEnvironment(5), ours, cp), kTarget) ? 0 : 1;
}
