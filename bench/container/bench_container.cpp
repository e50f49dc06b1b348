// Installing a 1 GiB package container against writing its members out with standard tools
// (dd for plain members; dd and then `7za x` for the archive member), in the same run.
// Targets: the installation's peak memory stays under 64 MiB, and it takes at most 10% longer
// than the tools.
//
// The installation runs in a child process of its own (this program started again with
// --install), so that its peak resident size is the installation's alone; the tools run as one
// shell script. Each side runs five times (KEST_BENCH_RUNS), in rounds in which the two take
// turns at going first, from a synced disk; the medians are compared, and the two results.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/common/bench_support.h"
#include "install/package_install.h"
#include "resources/embedded_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;

constexpr double kTimeTarget = 1.10;
constexpr double kMemoryTargetMiB = 64;

struct Member {
  std::string name;
  uint64_t size;
};

void AppendFile(FILE* out, const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  std::vector<char> buffer(1 << 20);
  size_t n;
  while (in && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    std::fwrite(buffer.data(), 1, n, out);
  }
  if (in) std::fclose(in);
}

// Child mode: the installation alone.
int InstallMode(const std::string& tool, const std::string& package, const std::string& out) {
  kest::SetSevenZipExePath(tool);
  kest::JobControl job;
  return kest::Install7Z(package, out, job) ? 0 : 1;
}

// The reference: every member written out with dd, the archive member unpacked with 7za, as
// a script whose arguments are the package, the output folder and a scratch file.
std::string ReferenceScript(const std::vector<Member>& members) {
  std::string script = "set -e\nmkdir -p \"$2\"\n";
  uint64_t offset = 0;
  for (const Member& m : members) {
    const std::string dd = "dd if=\"$1\" bs=1M iflag=skip_bytes,count_bytes skip=" +
                           std::to_string(offset) + " count=" + std::to_string(m.size) +
                           " status=none";
    if (m.name == "upbase.exe") {
      // skipped, as the installation skips it
    } else if (m.name.find(".7z") != std::string::npos) {
      script += dd + " of=\"$3\"\n7za x \"$3\" -o\"$2\" -y\nrm -f \"$3\"\n";
    } else {
      script += dd + " of=\"$2/" + m.name + "\"\n";
    }
    offset += m.size;
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--install") {
    return InstallMode(argv[2], argv[3], argv[4]);
  }

  ScratchFolder root("kest-bench-container");
  if (!root.ok()) return 2;
  ::setenv("TMPDIR", root.path().c_str(), 1);
  kest::ExtractEmbeddedFiles();
  std::string tool = kest::SevenZipExePath();

  // The archive member: 400 MiB of mixed data, packed as the maker's packages are.
  fs::create_directories(root / "member-src");
  for (int i = 0; i < 4; ++i) {
    std::string table = root / ("member-src/table" + std::to_string(i) + ".db");
    if (!WriteMixedFile(table, 100u << 20, 77 + static_cast<uint64_t>(i))) return 2;
  }
  std::string member_archive = root / "member.7z";
  if (!RunChild({tool, "a", "-mx1", "-bso0", "-bsp0", member_archive, root / "member-src/*"},
                {.quiet = true})
           .ok) {
    return 2;
  }
  fs::remove_all(root / "member-src");
  uint64_t archive_size = fs::file_size(member_archive);

  std::vector<Member> members = {{"upbase.exe", 4u << 20},
                                 {"map.dat", 410u << 20},
                                 {"voice.dat", 410u << 20},
                                 {"data_v20.7z", archive_size},
                                 {"config.txt", 4096}};
  std::string package = root / "package.bin";
  FILE* out = std::fopen(package.c_str(), "wb");
  if (!out) return 2;
  std::string directory;
  uint64_t seed = 1;
  for (const Member& m : members) {
    if (m.name == "data_v20.7z") {
      AppendFile(out, member_archive);
    } else {
      AppendMixedData(out, m.size, seed++);
    }
    std::string entry(32, '\0');
    std::string size = std::to_string(m.size);
    entry.replace(0, size.size(), size);
    entry.replace(9, m.name.size(), m.name);
    directory += entry;
  }
  std::string trailer(40, '\0');
  std::string directory_size = std::to_string(directory.size());
  trailer.replace(0, directory_size.size(), directory_size);
  std::fwrite(directory.data(), 1, directory.size(), out);
  std::fwrite(trailer.data(), 1, trailer.size(), out);
  std::fclose(out);
  fs::remove(member_archive);
  double package_mib = static_cast<double>(fs::file_size(package)) / (1 << 20);

  std::printf("container: %.0f MiB package, %zu members (one 7z archive)\n", package_mib,
              members.size());
  std::fflush(stdout);
  const std::string out_ours = root / "ours", out_ref = root / "ref";
  Side ours{.name = "Install7Z",
            .argv = {SelfPath(), "--install", tool, package, out_ours},
            .options = {.quiet = true},
            .prepare = [&] { RemoveAndSync(out_ours); }};
  Side tools{.name = "dd + 7za",
             .argv = {"bash", "-c", ReferenceScript(members), "reference", package, out_ref,
                      root / "scratch.7z"},
             .options = {.quiet = true},
             .prepare = [&] { RemoveAndSync(out_ref); }};
  Comparison c = RunPaired(RunsFromEnvironment(5), ours, tools);
  if (!SameTree(out_ours, out_ref)) {
    std::fprintf(stderr, "bench_container: the installation differs from the tools' result\n");
    return 2;
  }
  bool fast = PrintRatio(c, kTimeTarget);
  bool small = PrintBelow("peak memory of Install7Z", c.ours.peak_mib, "MiB", kMemoryTargetMiB);
  return fast && small ? 0 : 1;
}
