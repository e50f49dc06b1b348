// bench_download: HttpGetToFile against the curl tool, fetching one large package from the
// stand-in update server on loopback. Each client runs as a child process, in rounds in which
// the two take turns at going first, so both meet the same server, disk and cache state; the
// child's wall time and peak resident memory (wait4) are measured. Prints the medians, the
// ratio and the peak memory. Then curl under the stand-in's bandwidth fault at a low and at a
// high rate: the fault must give the rate asked for, whatever it is.
//
//   bench_download [MiB]       default 1024 (1 GiB); KEST_BENCH_RUNS rounds (default 5)
//
// Targets: our median within 10% of curl's; our peak memory under 32 MiB whatever the size;
// the throttled rates within 10 % of those asked for.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "server/http_get.h"
#include "tools/update-server/update_server.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;

constexpr double kTimeTarget = 1.10;
constexpr double kMemoryTargetMiB = 32;
constexpr double kRateSpread = 0.10;

// curl under "bandwidth:<rate>" fetching `mib` MiB of the package: the rate it got.
bool ThrottledRate(kest::update_server::UpdateServer& server, const std::string& url,
                   const std::string& target, uint64_t mib, long mib_per_second) {
  namespace us = kest::update_server;
  const long rate = mib_per_second << 20;
  server.SetFault("files", us::Fault{us::FaultKind::kBandwidth, rate, {}});
  const std::string range = "0-" + std::to_string((mib << 20) - 1);
  Timing t = RunChild({"curl", "-s", "-r", range, "-o", target, url});
  server.ClearFaults();
  std::error_code ec;
  const bool whole = t.ok && fs::file_size(target, ec) == mib << 20;
  fs::remove(target, ec);
  const double got = static_cast<double>(mib) / t.seconds;
  const double off = got / static_cast<double>(mib_per_second) - 1;
  const bool met = whole && std::abs(off) <= kRateSpread;
  std::printf("  bandwidth:%ld (%ld MiB/s): %llu MiB in %.3f s, %.1f MiB/s, %+.1f %% "
              "(target within %.0f %%): %s\n",
              rate, mib_per_second, static_cast<unsigned long long>(mib), t.seconds, got,
              off * 100, kRateSpread * 100, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fetch") {
    return kest::HttpGetToFile(argv[2], argv[3], kest::HttpLimits{}) ? 0 : 1;
  }
  uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  int runs = RunsFromEnvironment(5);
  if (mib == 0) {
    std::fprintf(stderr, "usage: bench_download [MiB]\n");
    return 2;
  }

  ScratchFolder base("kest-bench-download");
  if (!base.ok()) return 1;
  const uint64_t bytes = mib << 20;
  std::printf("download: %llu MiB package, %d rounds\n",
              static_cast<unsigned long long>(mib), runs);
  std::ofstream(base / "catalogue.json")
      << R"({"carKinds": [{"langID": "1", "carKindName": "Bench", "path": "BENCH",
            "versions": [{"version": "V1", "file": "big.bin"}]}]})";
  if (!WriteRandomFile(base / "big.bin", bytes, 88172645463325252ull)) return 1;
  kest::update_server::UpdateServer server;
  kest::Expected<int> port = server.Start(base.path());
  if (!port) {
    std::fprintf(stderr, "bench_download: %s\n", port.error().message.c_str());
    return 1;
  }
  std::string url = server.BaseUrl() + "/files/big.bin";
  std::string target = base / "out.bin";
  // One untimed download first: the package's pages are then cached for every timed run
  // alike, instead of the first client paying for reading it from disk.
  RunChild({"curl", "-s", "-o", target, url});
  auto fresh = [&] {
    std::error_code ec;
    fs::remove(target, ec);
  };
  auto whole = [&] {
    std::error_code ec;
    return fs::file_size(target, ec) == bytes;
  };
  Side ours{.name = "HttpGetToFile",
            .argv = {SelfPath(), "--fetch", url, target},
            .prepare = fresh,
            .check = whole};
  Side curl{.name = "curl -o",
            .argv = {"curl", "-s", "-o", target, url},
            .prepare = fresh,
            .check = whole};
  Comparison c = RunPaired(runs, ours, curl);
  fresh();
  bool fast = PrintRatio(c, kTimeTarget);
  bool small = PrintBelow("peak memory of HttpGetToFile", c.ours.peak_mib, "MiB",
                          kMemoryTargetMiB);
  std::printf("  peak memory of curl -o: %.1f MiB\n", c.reference.peak_mib);
  bool slow_rate = ThrottledRate(server, url, target, std::min<uint64_t>(mib, 64), 32);
  bool fast_rate = ThrottledRate(server, url, target, std::min<uint64_t>(mib, 512), 256);
  server.Stop();
  return fast && small && slow_rate && fast_rate ? 0 : 1;
}
