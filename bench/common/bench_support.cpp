/*
 * Shared tools for the benchmarks: timing child processes and in-process calls, medians and ratio
 * reports, scratch folders, and writing and comparing test data. RunRounds drives a set of Sides:
 * for each run it calls prepare, runs argv through RunChild, checks the result and prints a line.
 * RunPaired and PrintRatio turn two sides into a median ratio against a target. Test data comes
 * from a xorshift generator seeded by each writer, so one seed always gives the same bytes.
 */
#include "bench/common/bench_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kest::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 64 << 10;
constexpr char kTimeTool[] = "/usr/bin/time";

// One step of the 64-bit xorshift generator with shifts 13, 7 and 17. A state of zero would stay
// zero, so every writer ORs its seed with 1.
uint64_t Next(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

void FillRandom(std::vector<char>& block, uint64_t& x) {
  // Only whole 8-byte words are filled; the blocks used here, 1 MiB and 64 KiB, are multiples of
  // 8.
  for (size_t i = 0; i + 8 <= block.size(); i += 8) {
    uint64_t value = Next(x);
    std::memcpy(&block[i], &value, 8);
  }
}

}  // namespace

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  // An odd count takes the middle value; an even count takes the mean of the two middle ones. {3,
  // 1, 2} gives 2, and {4, 1, 3, 2} gives 2.5.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int RunsFromEnvironment(int fallback) {
  const char* text = std::getenv("KEST_BENCH_RUNS");
  // An unset, non-numeric, zero or negative KEST_BENCH_RUNS gives the fallback.
  int runs = text ? std::atoi(text) : 0;
  return runs > 0 ? runs : fallback;
}

std::string SelfPath() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

Timing RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Checked once per process. Without the time tool, the peak comes from the rusage that wait4
  // returns.
  static const bool have_time = ::access(kTimeTool, X_OK) == 0;
  std::string peak_file;
  std::vector<std::string> command;
  if (have_time) {
    std::error_code ec;
    // mkstemp replaces the trailing X's in the string, which then names the file the tool writes
    // its %M figure to. If mkstemp fails, the tool is not used.
    peak_file = (fs::temp_directory_path(ec) / "kest-bench-peak-XXXXXX").string();
    const int fd = ::mkstemp(peak_file.data());
    if (fd >= 0) {
      ::close(fd);
      command = {kTimeTool, "-f", "%M", "-o", peak_file};
    } else {
      peak_file.clear();
    }
  }
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Clock::time_point start = Clock::now();
  pid_t pid = ::fork();
  // In the child, quiet sends standard output to /dev/null. A failed exec ends the child with 127,
  // which the parent counts as not ok.
  if (pid == 0) {
    if (options.quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDOUT_FILENO);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Timing timing;
  if (pid < 0) return timing;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  timing.seconds = SecondsSince(start);
  timing.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  timing.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  timing.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // When the time tool ran, its own figure replaces the one from wait4, and its file is removed
  // afterwards.
  if (!peak_file.empty()) {
    // The last line is the figure (a line before it tells of a failed command).
    std::ifstream in(peak_file);
    std::string line, last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    // A missing or empty file leaves last empty, and the peak then reads 0.
    timing.peak_mib = static_cast<double>(std::atol(last.c_str())) / 1024;  // %M is in KiB
    ::unlink(peak_file.c_str());
  }
  return timing;
}

Timing TimeCall(const std::function<bool()>& call, bool quiet) {
  int saved = -1;
  if (quiet) {
    // Flushing first keeps earlier output on the real standard output; saved keeps a duplicate of
    // it to put back.
    std::fflush(stdout);
    saved = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  Timing timing;
  Clock::time_point start = Clock::now();
  timing.ok = call();
  timing.seconds = SecondsSince(start);
  if (saved >= 0) {
    // Flushed before the restore, so output the call buffered goes to /dev/null and does not
    // appear afterwards.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  return timing;
}

long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is the process's peak resident size in kB, with the number after the six-character
    // label; a missing line gives 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

ScratchFolder::ScratchFolder(const std::string& tag) {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / (tag + "-XXXXXX")).string();
  // On failure path_ stays empty, which the destructor takes as nothing to remove.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

bool WriteRandomFile(const std::string& path, uint64_t bytes, uint64_t seed) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::vector<char> block(1 << 20);
  uint64_t x = seed | 1;
  bool ok = true;
  // 2.5 MiB takes three passes, of 1 MiB, 1 MiB and 0.5 MiB; a failed write stops the loop.
  for (uint64_t done = 0; ok && done < bytes; done += block.size()) {
    FillRandom(block, x);
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
    ok = std::fwrite(block.data(), 1, n, out) == n;
  }
  // The file is closed in every case; the result is false when the close or any write failed.
  return std::fclose(out) == 0 && ok;
}

void AppendMixedData(std::FILE* out, uint64_t bytes, uint64_t seed) {
  static const char kText[] = "CarDB AUDI V20.01 data.en vehicle menu special function ";
  std::vector<char> block(kBlock);
  uint64_t x = seed | 1;
  for (uint64_t done = 0; done < bytes; done += block.size()) {
    // Even-numbered blocks are random and odd ones repeat the text. The offset done / 5 moves
    // where the text starts, so text blocks differ from one another.
    if ((done / block.size()) % 2 == 0) {
      FillRandom(block, x);
    } else {
      for (size_t i = 0; i < block.size(); ++i) {
        block[i] = kText[(i + done / 5) % (sizeof kText - 1)];
      }
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
    std::fwrite(block.data(), 1, n, out);
  }
}

bool WriteMixedFile(const std::string& path, uint64_t bytes, uint64_t seed) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  AppendMixedData(out, bytes, seed);
  bool ok = !std::ferror(out);
  return std::fclose(out) == 0 && ok;
}

// Compares through the caller's buffers, of one size.
bool SameContentThrough(const std::string& a, const std::string& b, std::vector<char>& ba,
                        std::vector<char>& bb) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  while (same) {
    size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    // Chunks are compared in step, so a shorter file gives unequal counts at some read. Two reads
    // of 0 bytes mean both files ended together, and the loop stops with the answer it has.
    same = na == nb && std::equal(ba.begin(), ba.begin() + static_cast<long>(na), bb.begin());
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

bool SameContent(const std::string& a, const std::string& b) {
  std::vector<char> ba(1 << 20), bb(1 << 20);
  return SameContentThrough(a, b, ba, bb);
}

bool SameTree(const std::string& a, const std::string& b) {
  std::vector<char> ba(1 << 20), bb(1 << 20);
  std::error_code ec;
  size_t count_a = 0, count_b = 0;
  for (auto it = fs::recursive_directory_iterator(a, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    ++count_a;
    // The walk's paths begin with `a` and "/": the rest is the path in `b`.
    const std::string path = it->path().string();
    // For a = "/t/x" the walk gives "/t/x/f", rest is 5 and the path in b is b + "/f". A trailing
    // slash, "/t/x/", also gives 5.
    const size_t rest = a.size() + (a.back() == '/' ? 0 : 1);
    // Only regular files are compared by content; folders and other entries count only toward the
    // totals.
    if (it->is_regular_file() &&
        !SameContentThrough(path, b + "/" + path.substr(rest), ba, bb)) {
      return false;
    }
  }
  for (auto it = fs::recursive_directory_iterator(b, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    ++count_b;
  }
  // The entry counts must match, so an extra entry in b fails, and two empty or unreadable trees
  // count as different.
  return !ec && count_a == count_b && count_a > 0;
}

bool PrintMedians(const std::string& ours_name, const std::vector<double>& ours,
                  const std::string& reference_name, const std::vector<double>& reference,
                  double target) {
  double ratio = Median(ours) / Median(reference);
  // A target of zero or less means no target: the comparison counts as met, and the target part of
  // the line is left out.
  bool met = target <= 0 || ratio <= target;
  std::printf("  median: %s %.3f s, %s %.3f s (%zu runs each); ratio %.3f", ours_name.c_str(),
              Median(ours), reference_name.c_str(), Median(reference), ours.size(), ratio);
  if (target > 0) std::printf(" (target <= %.2f): %s", target, met ? "met" : "MISSED");
  std::printf("\n");
  std::fflush(stdout);
  return met;
}

std::vector<SideFigures> RunRounds(int rounds, const std::vector<Side>& sides) {
  std::vector<SideFigures> figures(sides.size());
  size_t width = 0;
  for (const Side& side : sides) width = std::max(width, side.name.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t turn = 0; turn < sides.size(); ++turn) {
      // The starting side rotates each round as (turn + round) % size. With two sides, round 0
      // runs 0 then 1 and round 1 runs 1 then 0, so neither side always goes first.
      const size_t index = (turn + static_cast<size_t>(round)) % sides.size();
      const Side& side = sides[index];
      SideFigures& mine = figures[index];
      // prepare runs before RunChild takes its start time, so its work is not timed.
      if (side.prepare) side.prepare();
      Timing t = RunChild(side.argv, side.options);
      if (side.peak_mib) t.peak_mib = side.peak_mib();
      // A run is right only when it exited with 0 and the side's check, if set, passes.
      const bool right = t.ok && (!side.check || side.check());
      mine.seconds.push_back(t.seconds);
      // Seconds are kept per round for the median; the peak keeps only its highest value, and a
      // single wrong run clears all_ok.
      mine.peak_mib = std::max(mine.peak_mib, t.peak_mib);
      mine.all_ok = mine.all_ok && right;
      std::printf("  round %d  %-*s %8.3f s  cpu %7.3f s  peak %7.1f MiB%s\n", round + 1,
                  static_cast<int>(width), side.name.c_str(), t.seconds, t.cpu_seconds,
                  t.peak_mib, right ? "" : "  WRONG RESULT");
      std::fflush(stdout);
    }
  }
  return figures;
}

Comparison RunPaired(int rounds, const Side& ours, const Side& reference) {
  std::vector<SideFigures> figures = RunRounds(rounds, {ours, reference});
  return Comparison{ours.name, reference.name, std::move(figures[0]), std::move(figures[1])};
}

double MedianRatio(const Comparison& c) {
  return Median(c.ours.seconds) / Median(c.reference.seconds);
}

bool PrintRatio(const Comparison& c, double target) {
  bool met = PrintMedians(c.ours_name, c.ours.seconds, c.reference_name, c.reference.seconds,
                          target);
  if (!c.ours.all_ok || !c.reference.all_ok) {
    std::printf("  a run of %s gave a wrong result: not met\n",
                !c.ours.all_ok ? c.ours_name.c_str() : c.reference_name.c_str());
  }
  // A wrong run fails the comparison even when the time ratio is within the target.
  return met && c.ours.all_ok && c.reference.all_ok;
}

void RemoveAndSync(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  ::sync();
}

long ReadNumber(const std::string& path) {
  long value = 0;
  std::ifstream(path) >> value;
  return value;
}

bool PrintBelow(const std::string& what, double value, const char* unit, double limit,
                int decimals) {
  // Strictly below, so a value equal to the limit is missed.
  bool met = value < limit;
  std::printf("  %s: %.*f %s (target < %g %s): %s\n", what.c_str(), decimals, value, unit,
              limit, unit, met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

}  // namespace kest::bench
