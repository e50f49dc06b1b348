// bench_update_run: update runs from the stand-in server onto a card, against shell scripts
// doing the same work with the standard tools, in the same run. The card is a file system of
// its own, as a real card is (bench_card.h): a tmpfs, or an exFAT image through FUSE; the
// card on the staging folder's disk is one extra line, without a target.
//
//   bench_update_run [CASE...]     all by default; KEST_BENCH_RUNS rounds (default 5, 3 for
//                                  the exFAT card)
//
//   stored            20 stored packages of 50 MiB, tmpfs card: at most 0.40 of the
//                     sequential pipeline, 0.65 of the overlapped one, 1.05 of the download
//                     alone
//   stored-exfat      the same on an exFAT card: at most 0.75 of the overlapped pipeline
//   compressed        5 LZMA2 packages of 100 MiB, tmpfs card: at most 1.05 of unpacking alone
//   small             one package of 20,000 files of 4 KiB, tmpfs card: at most 0.8 of the
//                     sequential pipeline
//   stored-same-disk  the stored packages onto a card on the staging disk: the extra line
//   memory            our peak memory with one package of 50 MiB and one of 2 GiB: within 10 %
//
// Ours reads back every file it copied onto the card (RunInputs::readBack); the cases with a
// target also run ours without it (kest's --no-verify) as a line without a target: the ratio
// is what the read-back costs.
//
// The references, each a bash script of the tools:
//   sequential   per package: curl, 7za x, cp -r onto the card, sync, rm
//   overlapped   the same, with the next package's curl in the background meanwhile
//   download     curl of every package, one after the other, each removed
//   unpacking    7za x of every package from the server's folder, each staged tree removed
// Both sides make the card durable alike: the update run syncs the files it wrote on the card
// (the card's file system for a package of many files), the scripts run `sync` on every file
// and folder they copied; neither syncs the machine's other disks.
//
// Ours is this program started again with --run: it logs in, searches, and runs the update
// over every car kind. Every side runs as a child process against the server in this process,
// onto an emptied card, in rounds in which the order turns; the machine is synced before each
// run (untimed) so that no side pays for another's writes. Peak memory is every side's own, as
// /usr/bin/time reports it (bench_support.h: RunChild).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/kest_helper_app.h"
#include "bench/common/bench_support.h"
#include "bench/update_run/bench_card.h"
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
  void ShowClosingMessage(kest::ClosingMessage, const std::vector<std::string>&) override {}
  void RowFailureReason(int, const std::string&) override {}
  void RowWarning(int, const std::string&) override {}

 private:
  kest::JobControl& job_;
};

// The child: log in, search, update every row onto `card`, reading back what it copied unless
// `read_back` is off.
int RunUpdate(const std::string& url, const std::string& card, bool read_back) {
  using namespace kest;
  ExtractEmbeddedFiles();
  LoadLanguageTable("en");
  const ServerAccess server{url, {}};
  LoginSession& session = TheApp().session;
  if (Login(session, "workshop1", "secret01", server).value_or(kLoginNoAnswer) != kLoginOk ||
      !SetCardFolder(card)) {
    return 2;
  }
  session.packageLanguage = "EN";
  CKestProduct catalogue;
  CatalogueCollector collector(catalogue);
  JobControl search;
  SearchInputs inputs{search, TakeJobSession(session), card, server, "1", "EN"};
  if (UpdateSearch(collector, std::move(inputs)).Run() != SearchOutcome::kReady) return 3;
  ListedRows rows(RowsAfterSearch(catalogue));
  JobControl job;
  QuietRun quiet(job);
  UpdateRun run(catalogue, rows, quiet,
                RunInputs{.control = job,
                          .session = TakeJobSession(session),
                          .cardFolder = card,
                          .server = server,
                          .productInfoID = lastProductInfoID.load(),
                          .languageCode = "EN",
                          .readBack = read_back});
  run.Run();
  return run.AnyRowFailed() ? 1 : 0;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

enum class Reference { kSequential, kOverlapped, kDownload, kUnpacking, kNoReadBack };

struct Against {
  Reference reference;
  double target;  // the most our median may be of the reference's; 0: the ratio alone
};

struct Case {
  const char* name;
  int kinds;
  uint64_t data_bytes;
  kest::demo::PackageShape shape;
  CardKind card;
  std::vector<Against> references;
  int rounds = 5;  // unless KEST_BENCH_RUNS says
};

// The case's catalogue (made once for every case with the same packages) and the server on it,
// the card, and the sides.
class CaseSetUp {
 public:
  CaseSetUp(const std::string& root, const Case& c)
      : work_(root + "/" + c.name + "-work"),
        catalogue_(root + "/catalogue-" + std::to_string(c.kinds) + "x" +
                   std::to_string(c.data_bytes) + (c.shape.lzma2 ? "-lzma2" : "") + "-" +
                   std::to_string(c.shape.smallFiles)),
        card_(c.card, root, CardBytes(c)),
        case_(c) {
    if (!card_.ok()) {
      std::printf("%s: no card: %s\n", c.name, card_.reason().c_str());
      return;
    }
    kest::demo::DemoOptions options;
    options.carKinds = c.kinds;
    options.versionsPerKind = 1;
    options.dataBytes = c.data_bytes;
    options.languages = {{"1", "EN", "English"}};
    options.productItems = false;
    options.packages = c.shape;
    Clock::time_point made_at = Clock::now();
    if (!fs::exists(catalogue_ + "/catalogue.json")) {
      kest::Status made = kest::demo::MakeDemoCatalogue(catalogue_, options);
      if (!made) {
        std::printf("%s: %s\n", c.name, made.error().message.c_str());
        return;
      }
    }
    kest::Expected<int> port = server_.Start(catalogue_);
    if (!port) {
      std::printf("%s: %s\n", c.name, port.error().message.c_str());
      return;
    }
    uint64_t package_bytes = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(catalogue_ + "/packages")) {
      const std::string file = e.path().filename().string();
      urls_.push_back(server_.BaseUrl() + "/files/packages/" + file);
      packages_.push_back(e.path().string());
      package_bytes += e.file_size();
    }
    std::sort(urls_.begin(), urls_.end());
    std::sort(packages_.begin(), packages_.end());
    std::printf("%s: %d package(s) of %.0f MiB of data%s%s, %.0f MiB in all, ready in %.1f s;"
                " card %s\n",
                c.name, c.kinds, static_cast<double>(c.data_bytes) / (1 << 20),
                c.shape.lzma2 ? ", LZMA2" : ", stored",
                c.shape.smallFiles
                    ? kest::Format(" in %d files of 4 KiB", c.shape.smallFiles).c_str()
                    : "",
                static_cast<double>(package_bytes) / (1 << 20), SecondsSince(made_at),
                card_.description());
    std::fflush(stdout);
    ok_ = true;
  }
  ~CaseSetUp() {
    server_.Stop();
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  bool ok() const { return ok_; }

  Side Ours() const {
    return {.name = "UpdateRun",
            .argv = {SelfPath(), "--run", server_.BaseUrl(), card_.path()},
            .options = {.quiet = true},
            .prepare = [this] { Fresh(); },
            .check = [this] { return Complete(); }};
  }

  Side Of(Reference reference) const {
    if (reference == Reference::kNoReadBack) {
      Side side = Ours();
      side.name = "UpdateRun without the read-back";
      side.argv.push_back("--no-verify");
      return side;
    }
    Side side{.name = "",
              .argv = {"bash", "-c", "", "reference", work_, card_.path()},
              .options = {.quiet = true},
              .prepare = [this] { Fresh(); }};
    std::string& script = side.argv[2];
    script = "set -e\n";
    switch (reference) {
      case Reference::kSequential:
        side.name = "sequential: curl, 7za x, cp -r, sync";
        side.check = [this] { return Complete(); };
        script += kDurable;
        for (size_t i = 0; i < urls_.size(); ++i) script += Fetch(i, "pkg") + Install("pkg");
        break;
      case Reference::kOverlapped:
        side.name = "overlapped: the same, next curl meanwhile";
        side.check = [this] { return Complete(); };
        script += kDurable + Fetch(0, "pkg0");
        for (size_t i = 0; i < urls_.size(); ++i) {
          const bool next = i + 1 < urls_.size();
          if (next) script += Fetch(i + 1, "pkg" + std::to_string(i + 1), " & next=$!");
          script += Install("pkg" + std::to_string(i));
          if (next) script += "wait $next\n";
        }
        break;
      case Reference::kDownload:
        side.name = "download alone: curl";
        for (size_t i = 0; i < urls_.size(); ++i) {
          script += Fetch(i, "pkg") + "rm -f \"$1/pkg\"\n";
        }
        break;
      case Reference::kNoReadBack:
        break;  // above
      case Reference::kUnpacking:
        side.name = "unpacking alone: 7za x";
        for (const std::string& package : packages_) {
          script += "7za x -y -bso0 -bsp0 -o\"$1/staging\" " + Quote(package) +
                    "\nrm -rf \"$1/staging\"\n";
        }
        break;
    }
    return side;
  }

 private:
  // `sync` on every file and folder of the staged tree as copied onto the card: fsync each,
  // as the update run does for a package of a few files.
  static constexpr const char* kDurable =
      "durable() { (cd \"$1/staging\" && find CarDB -print0) | "
      "(cd \"$2\" && xargs -0 sync --); }\n";

  static uint64_t CardBytes(const Case& c) {
    // The packages' data with room to spare for the file system and the run's margin.
    return static_cast<uint64_t>(c.kinds) * (c.data_bytes + 4096ull * c.shape.smallFiles) * 3 /
               2 + (256ull << 20);
  }

  std::string Fetch(size_t index, const std::string& file, const std::string& tail = "") const {
    return "curl -sf -o \"$1/" + file + "\" " + Quote(urls_[index]) + tail + "\n";
  }

  static std::string Install(const std::string& file) {
    return "7za x -y -bso0 -bsp0 -o\"$1/staging\" \"$1/" + file + "\"\n" +
           "rm -f \"$1/" + file + "\"\n" +
           "cp -r \"$1/staging/CarDB\" \"$2/\"\n" +
           "durable \"$1\" \"$2\"\n" +
           "rm -rf \"$1/staging\"\n";
  }

  void Fresh() const {
    std::error_code ec;
    card_.Empty();
    fs::remove_all(work_, ec);
    fs::create_directories(work_);
    ::sync();
    ::setenv("TMPDIR", work_.c_str(), 1);
  }

  // Every car kind's data file whole, and every small file there.
  bool Complete() const {
    std::error_code ec;
    int data_files = 0;
    int small_files = 0;
    for (auto it = fs::recursive_directory_iterator(card_.path() + "/CarDB", ec);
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

  std::string work_;  // the staging disk's folder: TMPDIR of ours, $1 of the scripts
  std::string catalogue_;
  BenchCard card_;
  Case case_;
  kest::update_server::UpdateServer server_;
  std::vector<std::string> urls_;
  std::vector<std::string> packages_;
  bool ok_ = false;
};

bool Compare(const std::string& root, const Case& c) {
  CaseSetUp set_up(root, c);
  if (!set_up.ok()) return false;
  std::vector<Side> sides = {set_up.Ours()};
  for (const Against& against : c.references) sides.push_back(set_up.Of(against.reference));
  // Untimed: the packages' pages are then cached for every run alike.
  sides[1].prepare();
  RunChild(sides[1].argv, sides[1].options);
  const std::vector<SideFigures> figures = RunRounds(RunsFromEnvironment(c.rounds), sides);
  bool met = true;
  for (size_t i = 0; i < c.references.size(); ++i) {
    met = PrintRatio(Comparison{sides[0].name, sides[i + 1].name, figures[0], figures[i + 1]},
                     c.references[i].target) &&
          met;
  }
  std::printf("  peak memory, each side's own:");
  for (size_t i = 0; i < sides.size(); ++i) {
    std::printf("%s %s %.1f MiB", i ? ";" : "", sides[i].name.c_str(), figures[i].peak_mib);
  }
  std::printf("\n");
  std::fflush(stdout);
  return met;
}

// Our peak memory with a small and a large package: it must not grow with the package.
bool CompareMemory(const std::string& root) {
  const Case sizes[] = {{"memory-50MiB", 1, 50ull << 20, {}, CardKind::kTmpfs, {}},
                        {"memory-2GiB", 1, 2ull << 30, {}, CardKind::kTmpfs, {}}};
  double peaks[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    bool right = false;
    {
      CaseSetUp set_up(root, sizes[i]);
      if (!set_up.ok()) return false;
      const Side ours = set_up.Ours();
      ours.prepare();
      const Timing t = RunChild(ours.argv, ours.options);
      right = t.ok && ours.check();
      peaks[i] = t.peak_mib;
      std::printf("  UpdateRun %8.3f s  peak %7.1f MiB%s\n", t.seconds, peaks[i],
                  right ? "" : "  WRONG RESULT");
    }
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
      if (e.path().filename().string().rfind("catalogue-1x", 0) == 0) fs::remove_all(e, ec);
    }
    if (!right) return false;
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
  if (argc >= 4 && argc <= 5 && std::string(argv[1]) == "--run") {
    if (argc == 5 && std::string(argv[4]) != "--no-verify") return 2;
    return RunUpdate(argv[2], argv[3], argc == 4);
  }
  using enum Reference;
  const Case cases[] = {
      {"stored", 20, 50ull << 20, {}, CardKind::kTmpfs,
       {{kSequential, 0.40}, {kOverlapped, 0.65}, {kDownload, 1.05}, {kNoReadBack, 0}}},
      {"stored-exfat", 20, 50ull << 20, {}, CardKind::kExfat,
       {{kSequential, 0}, {kOverlapped, 0.75}, {kNoReadBack, 0}}, 3},
      {"compressed", 5, 100ull << 20, {.lzma2 = true}, CardKind::kTmpfs,
       {{kUnpacking, 1.05}, {kSequential, 0}, {kNoReadBack, 0}}},
      {"small", 1, 4096, {.smallFiles = 20000}, CardKind::kTmpfs,
       {{kSequential, 0.8}, {kNoReadBack, 0}}},
      {"stored-same-disk", 20, 50ull << 20, {}, CardKind::kSameDisk, {{kSequential, 0}}},
  };
  std::vector<std::string> chosen(argv + 1, argv + argc);
  auto wanted = [&](const std::string& name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };
  for (const std::string& name : chosen) {
    if (name != "memory" && std::none_of(std::begin(cases), std::end(cases),
                                         [&](const Case& c) { return name == c.name; })) {
      std::fprintf(stderr, "usage: bench_update_run [stored|stored-exfat|compressed|small|"
                           "stored-same-disk|memory...]\n");
      return 2;
    }
  }
  ScratchFolder base("kest-bench-update");
  if (!base.ok()) return 1;
  bool all_met = true;
  for (const Case& c : cases) {
    if (wanted(c.name)) all_met = Compare(base.path(), c) && all_met;
  }
  if (wanted("memory")) {
    std::printf("memory: one package of 50 MiB, then one of 2 GiB; card on a tmpfs\n");
    all_met = CompareMemory(base.path()) && all_met;
  }
  return all_met ? 0 : 1;
}
