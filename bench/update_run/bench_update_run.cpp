// bench_update_run: update runs from the stand-in server onto an empty card folder, against a
// shell pipeline doing the same work with the standard tools, one package after the other
// (curl, 7za x, cp -r, sync -f, rm -rf). Both put each package onto the card's disk before
// the next one: the update run says a row is done only once its files are on the card, not in
// the page cache (a card pulled out then keeps them).
//
//   bench_update_run [CASE...]     all by default; KEST_BENCH_RUNS rounds (default 5)
//
//   stored      20 car kinds of 50 MiB, stored          at most 0.4 times the pipeline
//   compressed  the same in LZMA2, as a server ships    at most 0.9 times the pipeline
//   small       one car kind of 20,000 files of 4 KiB   at most 0.8 times the pipeline
//   small-tmpfs the same onto a card on a tmpfs          at most 0.8 times the pipeline
//   memory      our peak memory with one car kind of 50 MiB and one of 2 GiB: within 10 %
//
// Ours is this program started again with --run: it logs in, searches, and runs the update
// over every car kind. Ours and the pipeline run as child processes against the server in this
// process, each onto a fresh card folder, in rounds in which they take turns at going first;
// the file system is synced before each run so that neither pays for the other's writes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/kest_helper_app.h"
#include "bench/common/bench_support.h"
#include "catalogue/kest_product.h"
#include "card/card_folder.h"
#include "platform/job_control.h"
#include "platform/text.h"
#include "resources/embedded_files.h"
#include "server/login.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "tools/update-server/demo_catalogue.h"
#include "tools/update-server/update_server.h"
#include "update/grid_rows.h"
#include "update/update_run.h"
#include "update/update_search.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;

constexpr double kMemorySpread = 0.10;
constexpr char kOtherFileSystem[] = "/dev/shm";

// What the front end does during the run, without a front end to show it.
class QuietRun final : public kest::RunReporter {
 public:
  explicit QuietRun(kest::JobControl& job) : job_(job) {}
  void WorkStarted() override {}
  void WorkFinished() override {}
  void WorkerEnded() override {}
  void StatusText(const std::string&) override {}
  void Progress(int) override {}
  void RowStatusChanged(int, kest::RowStatus) override {}
  void RowsDone(int, int) override {}
  void CardFull(int, uint64_t) override { job_.Stop(); }
  void ShowClosingMessage(kest::ClosingMessage) override {}

 private:
  kest::JobControl& job_;
};

// The child: log in, search, update every row onto `card`; its peak memory into `peak_file`.
int RunUpdate(const std::string& url, const std::string& card, const std::string& peak_file) {
  using namespace kest;
  ExtractEmbeddedFiles();
  LoadLanguageTable("en");
  OverrideServerUrl(url);
  LoginSession& session = TheApp().session;
  if (Login(session, "workshop1", "secret01") != kLoginOk || !SetCardFolder(card)) return 2;
  session.packageLanguage = "EN";
  CKestProduct catalogue;
  CatalogueCollector collector(catalogue);
  JobControl search;
  SearchInputs inputs{search, TakeJobSession(session), card, "1", "EN"};
  if (UpdateSearch(collector, std::move(inputs)).Run() != SearchOutcome::kReady) return 3;
  ListedRows rows(RowsAfterSearch(catalogue));
  JobControl job;
  QuietRun quiet(job);
  UpdateRun run(catalogue, rows, quiet,
                RunInputs{.control = job,
                          .session = TakeJobSession(session),
                          .cardFolder = card,
                          .productInfoID = lastProductInfoID.load(),
                          .languageCode = "EN"});
  run.Run();
  // wait4's figure would count the forked copy of the parent, server and all.
  std::ofstream(peak_file) << PeakResidentKib();
  return run.AnyRowFailed() ? 1 : 0;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

struct Case {
  const char* name;
  int kinds;
  uint64_t data_bytes;
  kest::demo::PackageShape shape;
  double target;  // ratio to the pipeline; 0: no comparison (memory)
  // The card on another file system than the temporary folder (a tmpfs, as a removable card
  // is another disk): the staged files are copied, where on the same disk they move.
  bool card_elsewhere = false;
};

// A catalogue of the case's car kinds and the server on it, in `folder`.
class CaseSetUp {
 public:
  CaseSetUp(const std::string& folder, const Case& c)
      : folder_(folder), card_(folder + "/card"), case_(c) {
    if (c.card_elsewhere) {
      card_ = std::string(kOtherFileSystem) + "/kest-bench-card-" + std::to_string(::getpid());
    }
    kest::demo::DemoOptions options;
    options.carKinds = c.kinds;
    options.versionsPerKind = 1;
    options.dataBytes = c.data_bytes;
    options.languages = {{"1", "EN", "English"}};
    options.productItems = false;
    options.packages = c.shape;
    Clock::time_point made_at = Clock::now();
    kest::Status made = kest::demo::MakeDemoCatalogue(folder + "/catalogue", options);
    if (!made) {
      std::fprintf(stderr, "bench_update_run: %s\n", made.error().message.c_str());
      return;
    }
    kest::Expected<int> port = server_.Start(folder + "/catalogue");
    if (!port) {
      std::fprintf(stderr, "bench_update_run: %s\n", port.error().message.c_str());
      return;
    }
    uint64_t package_bytes = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder + "/catalogue/packages")) {
      urls_.push_back(server_.BaseUrl() + "/files/packages/" + e.path().filename().string());
      package_bytes += e.file_size();
    }
    std::sort(urls_.begin(), urls_.end());
    std::printf("%s: %d car kind(s) of %.0f MiB of data%s%s, packages %.0f MiB, made in %.1f s;"
                " card %s\n",
                c.name, c.kinds, static_cast<double>(c.data_bytes) / (1 << 20),
                c.shape.lzma2 ? ", LZMA2" : ", stored",
                c.shape.smallFiles
                    ? kest::Format(" and %d files of 4 KiB", c.shape.smallFiles).c_str()
                    : "",
                static_cast<double>(package_bytes) / (1 << 20), SecondsSince(made_at),
                c.card_elsewhere ? "on a tmpfs (staged files copied)"
                                 : "on the temporary folder's disk (staged folders moved)");
    std::fflush(stdout);
    ok_ = true;
  }
  ~CaseSetUp() {
    server_.Stop();
    std::error_code ec;
    if (case_.card_elsewhere) fs::remove_all(card_, ec);
  }

  bool ok() const { return ok_; }
  std::string card() const { return card_; }
  std::string work() const { return folder_ + "/work"; }
  std::string peak() const { return folder_ + "/peak"; }

  Side Ours() const {
    const std::string peak_file = peak();
    return {.name = "UpdateRun",
            .argv = {SelfPath(), "--run", server_.BaseUrl(), card(), peak_file},
            .options = {.quiet = true},
            .prepare = [this] { FreshFolders(); },
            .check = [this] { return Complete(); },
            .peak_mib = [peak_file] {
              return static_cast<double>(ReadNumber(peak_file)) / 1024;
            }};
  }

  Side Pipeline() const {
    std::string script = "set -e\n";
    for (const std::string& url : urls_) {
      script += "curl -s -o \"$1/pkg\" " + Quote(url) + "\n" +
                "7za x -y -bso0 -bsp0 -o\"$1/staging\" \"$1/pkg\"\n" +
                "cp -r \"$1/staging/CarDB\" \"$2/\"\n" + "sync -f \"$2\"\n" +
                "rm -rf \"$1/staging\" \"$1/pkg\"\n";
    }
    return {.name = "curl | 7za x | cp -r | sync",
            .argv = {"bash", "-c", script, "pipeline", work(), card()},
            .options = {.quiet = true},
            .prepare = [this] { FreshFolders(); },
            .check = [this] { return Complete(); }};
  }

 private:
  void FreshFolders() const {
    std::error_code ec;
    fs::remove_all(card(), ec);
    fs::remove_all(work(), ec);
    fs::create_directories(card());
    fs::create_directories(work());
    ::sync();
    ::setenv("TMPDIR", work().c_str(), 1);
  }

  // Every car kind's data file whole, and every small file there.
  bool Complete() const {
    std::error_code ec;
    int data_files = 0;
    int small_files = 0;
    for (auto it = fs::recursive_directory_iterator(card() + "/CarDB", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename() == "data.en") {
        data_files += it->file_size(ec) == case_.data_bytes ? 1 : 0;
      } else if (it->path().extension() == ".bin") {
        small_files += it->file_size(ec) == 4096 ? 1 : 0;
      }
    }
    return !ec && data_files == case_.kinds &&
           small_files == case_.kinds * case_.shape.smallFiles;
  }

  std::string folder_;
  std::string card_;
  Case case_;
  kest::update_server::UpdateServer server_;
  std::vector<std::string> urls_;
  bool ok_ = false;
};

bool Compare(const std::string& root, const Case& c, int rounds) {
  CaseSetUp set_up(root + "/" + c.name, c);
  if (!set_up.ok()) return false;
  const Side ours = set_up.Ours();
  const Side pipeline = set_up.Pipeline();
  // Untimed: the packages' pages are then cached for every run alike.
  if (pipeline.prepare) pipeline.prepare();
  RunChild(pipeline.argv, pipeline.options);
  Comparison comparison = RunPaired(rounds, ours, pipeline);
  const bool met = PrintRatio(comparison, c.target);
  std::printf("  peak memory of UpdateRun: %.1f MiB\n", comparison.ours.peak_mib);
  return met;
}

// Our peak memory with a small and a large package: it must not grow with the package.
bool CompareMemory(const std::string& root) {
  const Case sizes[] = {{"memory-50MiB", 1, 50ull << 20, {}, 0},
                        {"memory-2GiB", 1, 2ull << 30, {}, 0}};
  double peaks[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    CaseSetUp set_up(root + "/" + sizes[i].name, sizes[i]);
    if (!set_up.ok()) return false;
    const Side ours = set_up.Ours();
    ours.prepare();
    const Timing t = RunChild(ours.argv, ours.options);
    const bool right = t.ok && ours.check();
    peaks[i] = ours.peak_mib();
    std::printf("  UpdateRun %8.3f s  peak %7.1f MiB%s\n", t.seconds, peaks[i],
                right ? "" : "  WRONG RESULT");
    if (!right) return false;
    std::error_code ec;
    fs::remove_all(root + "/" + sizes[i].name, ec);  // 6 GiB for the large one
  }
  const double spread = peaks[1] / peaks[0] - 1;
  const bool flat = std::abs(spread) <= kMemorySpread;
  std::printf("  peak memory with 2 GiB against 50 MiB: %.1f against %.1f MiB, %+.1f %% "
              "(target within %.0f %%): %s\n",
              peaks[1], peaks[0], spread * 100, kMemorySpread * 100, flat ? "met" : "MISSED");
  return flat;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--run") {
    return RunUpdate(argv[2], argv[3], argv[4]);
  }
  const Case cases[] = {
      {"stored", 20, 50ull << 20, {}, 0.4},
      {"compressed", 20, 50ull << 20, {.lzma2 = true}, 0.9},
      {"small", 1, 4096, {.smallFiles = 20000}, 0.8},
      {"small-tmpfs", 1, 4096, {.smallFiles = 20000}, 0.8, true},
  };
  std::vector<std::string> chosen(argv + 1, argv + argc);
  auto wanted = [&](const std::string& name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };
  for (const std::string& name : chosen) {
    if (name != "memory" && std::none_of(std::begin(cases), std::end(cases),
                                         [&](const Case& c) { return name == c.name; })) {
      std::fprintf(stderr,
                   "usage: bench_update_run [stored|compressed|small|small-tmpfs|memory...]\n");
      return 2;
    }
  }
  ScratchFolder base("kest-bench-update");
  if (!base.ok()) return 1;
  const int rounds = RunsFromEnvironment(5);
  bool all_met = true;
  for (const Case& c : cases) {
    if (wanted(c.name)) all_met = Compare(base.path(), c, rounds) && all_met;
  }
  if (wanted("memory")) {
    std::printf("memory: one car kind of 50 MiB, then one of 2 GiB\n");
    all_met = CompareMemory(base.path()) && all_met;
  }
  return all_met ? 0 : 1;
}
