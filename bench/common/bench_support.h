#pragma once
// What every benchmark shares. A benchmark measures our code and a reference tool in the same
// run on the same data, each as a process of its own (ours is the benchmark program started
// again in a child mode), over several rounds in which the two take turns at going first, and
// prints our figure, the reference's, the median ratio and the target; its exit status is 0
// only when the target is met.
//
//   kest::bench::ScratchFolder root("kest-bench-copy");
//   kest::bench::Side ours{.name = "CopyFolderTree", .argv = {SelfPath(), "--copy", src, a}};
//   kest::bench::Side cp{.name = "cp -r", .argv = {"cp", "-r", src, b}};
//   ours.prepare = cp.prepare = [&] { /* fresh output folders, sync */ };
//   kest::bench::Comparison c = kest::bench::RunPaired(RunsFromEnvironment(5), ours, cp);
//   bool met = kest::bench::PrintRatio(c, 1.10);

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kest::bench {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start);

// The middle value; the mean of the two middle ones for an even count; 0 when empty.
double Median(std::vector<double> values);

// $KEST_BENCH_RUNS when it is a positive number, else `fallback`.
int RunsFromEnvironment(int fallback);

// The running program's own path, to start itself again in a child mode.
std::string SelfPath();

struct Timing {
  double seconds = 0;
  double peak_mib = 0;  // peak resident memory of a child (0 for TimeCall)
  // The processor time (user and system) of a child and of the processes it waited for: on a
  // machine of few cores, work that runs side by side cannot take less wall time than this
  // divided by the cores it may use (0 for TimeCall).
  double cpu_seconds = 0;
  bool ok = false;      // the child ended with status 0, or the call returned true
};

struct ChildOptions {
  bool quiet = false;  // the child's standard output to /dev/null (listings of unpacking)
};

// Starts argv (argv[0] looked up in PATH) and waits for it: its wall time, and its own peak
// resident memory as /usr/bin/time reports it (the largest of the child and of the processes
// it waited for). Through time, the figure leaves out this process: wait4's figure for a
// direct child also counts the copy of this process that fork made until exec replaced it,
// which is large when a server runs in here. Without /usr/bin/time, wait4's figure.
Timing RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Times `call` in this process; with `quiet`, our standard output goes to /dev/null while it
// runs (the status lines of an extraction).
Timing TimeCall(const std::function<bool()>& call, bool quiet = false);

// The peak resident memory of this process so far (VmHWM), in KiB.
long PeakResidentKib();

// One side of a comparison: a process to start and what goes around each run of it, untimed.
struct Side {
  std::string name;
  std::vector<std::string> argv;
  ChildOptions options = {};
  std::function<void()> prepare = {};  // before each run: fresh output, a synced disk
  std::function<bool()> check = {};    // after each run: true when the result is right
  // The child's own peak resident memory in MiB when it reports it itself (VmHWM); otherwise
  // RunChild's figure.
  std::function<double()> peak_mib = {};
};

struct SideFigures {
  std::vector<double> seconds;
  double peak_mib = 0;  // the largest of the runs
  bool all_ok = true;   // every run ended well and passed its check
};

struct Comparison {
  std::string ours_name, reference_name;
  SideFigures ours, reference;
};

// `rounds` rounds of one run of each side; the order turns by one side each round (with two:
// ours goes first in the odd rounds, the other in the even ones), so that no side always meets
// a cold or a warm machine. Prints a line per run; the figures in the order of `sides`.
std::vector<SideFigures> RunRounds(int rounds, const std::vector<Side>& sides);

// RunRounds of two sides.
Comparison RunPaired(int rounds, const Side& ours, const Side& reference);

// PrintMedians for a comparison, and a note when a run failed its check. True when the target
// is met and every run was right.
bool PrintRatio(const Comparison& comparison, double target);

// The ratio of the medians, ours over the reference's.
double MedianRatio(const Comparison& comparison);

// The number in the file (a child's report of its peak, in KiB), or 0.
long ReadNumber(const std::string& path);

// Removes `path` with all it holds and syncs the disk: the output of a run that comes next
// is fresh, and neither side pays for the other's writes.
void RemoveAndSync(const std::string& path);

// A fresh folder "<temporary folder>/<tag>-XXXXXX", removed with all it holds when the object
// goes.
class ScratchFolder final {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Test data. Random bytes (xorshift) are what no layer can compress or deduplicate; "mixed"
// data alternates blocks of 64 KiB of random bytes and repeated text, so that an archive of it
// is partly compressed, as the maker's packages are.
bool WriteRandomFile(const std::string& path, uint64_t bytes, uint64_t seed);
void AppendMixedData(std::FILE* out, uint64_t bytes, uint64_t seed);
bool WriteMixedFile(const std::string& path, uint64_t bytes, uint64_t seed);

// Both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);
// Both folders hold the same entries, and their files the same bytes; false when empty. Reads
// through two buffers made once, whatever the number of files.
bool SameTree(const std::string& a, const std::string& b);

// The comparison line:
//   "  median: <ours> 1.346 s, <reference> 1.405 s (3 runs each); ratio 0.958 (target <= 1.10):
//    met"
// True when the ratio of the medians is within `target`; a target of 0 prints the ratio
// alone and is always met.
bool PrintMedians(const std::string& ours_name, const std::vector<double>& ours,
                  const std::string& reference_name, const std::vector<double>& reference,
                  double target);

// A figure against a limit: "  <what>: 12.9 MiB (target < 32 MiB): met", the figure with
// `decimals` places. True when below.
bool PrintBelow(const std::string& what, double value, const char* unit, double limit,
                int decimals = 1);

}  // namespace kest::bench
