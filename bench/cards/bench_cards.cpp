// bench_cards: a workshop's updates with kest, card after card and several cards at once, each
// against kest updating one card with nothing cached, in the same run.
//
//   bench_cards [CASE...]   all by default; KEST_BENCH_RUNS rounds (default 3)
//
//   three-cards   kest update --card A --card B --card C, nothing cached beforehand: at most
//                 1.4 times one card's update (three runs one after the other take 3 times)
//   cache         a second card, every package in the package cache: at most 0.5 of the
//                 first card's update
//
// 20 stored packages of 50 MiB; the cards are tmpfs folders (bench_card.h). The stand-in sends
// the packages at 64 MiB/s, a fast line of a workshop (512 Mbit/s): on loopback alone the
// network costs nothing, and neither would what the cache and the one download save. Both
// sides are kest itself, as a child process, with a user session of the benchmark's own
// (home, desktop holding the cards, package cache, temporary folder).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "bench/update_run/bench_card.h"
#include "platform/text.h"
#include "tools/update-server/demo_catalogue.h"
#include "tools/update-server/update_server.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;

constexpr int kPackages = 20;
constexpr uint64_t kDataBytes = 50ull << 20;
constexpr long kLineBytesPerSecond = 64l << 20;
constexpr double kThreeCardsTarget = 1.4;
constexpr double kCacheTarget = 0.5;

class Workshop {
 public:
  explicit Workshop(const std::string& root) : root_(root) {
    for (const char* name : {"A", "B", "C"}) {
      cards_.push_back(std::make_unique<BenchCard>(CardKind::kTmpfs, root,
                                                   kPackages * kDataBytes * 3 / 2));
      if (!cards_.back()->ok()) {
        std::printf("no card %s: %s\n", name, cards_.back()->reason().c_str());
        return;
      }
      fs::create_directories(root + "/desktop");
      fs::create_directory_symlink(cards_.back()->path(), root + "/desktop/" + name);
    }
    kest::demo::DemoOptions options;
    options.carKinds = kPackages;
    options.versionsPerKind = 1;
    options.dataBytes = kDataBytes;
    options.languages = {{"1", "EN", "English"}};
    options.productItems = false;
    const Clock::time_point made_at = Clock::now();
    if (kest::Status made = kest::demo::MakeDemoCatalogue(root + "/catalogue", options); !made) {
      std::printf("%s\n", made.error().message.c_str());
      return;
    }
    kest::update_server::Fault line;
    line.kind = kest::update_server::FaultKind::kBandwidth;
    line.arg = kLineBytesPerSecond;
    server_.AddFault("files", line);
    if (kest::Expected<int> port = server_.Start(root + "/catalogue"); !port) {
      std::printf("%s\n", port.error().message.c_str());
      return;
    }
    // The user session kest finds.
    fs::create_directories(root + "/config");
    std::FILE* dirs = std::fopen((root + "/config/user-dirs.dirs").c_str(), "w");
    if (!dirs) return;
    std::fprintf(dirs, "XDG_DESKTOP_DIR=\"%s/desktop\"\n", root.c_str());
    std::fclose(dirs);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", Cache().c_str(), 1);
    ::setenv("KEST_ACCOUNT", "workshop1", 1);
    ::setenv("KEST_PASSWORD", "secret01", 1);
    std::printf("%d stored packages of %.0f MiB, ready in %.1f s; cards on a tmpfs; the line "
                "%.0f MiB/s\n",
                kPackages, static_cast<double>(kDataBytes) / (1 << 20), SecondsSince(made_at),
                static_cast<double>(kLineBytesPerSecond) / (1 << 20));
    std::fflush(stdout);
    ok_ = true;
  }
  ~Workshop() { server_.Stop(); }

  bool ok() const { return ok_; }

  // kest update on the cards named ("A", "B", "C").
  Side Update(const std::string& name, const std::vector<std::string>& cards) const {
    Side side{.name = name,
              .argv = {KEST_CLI_PATH, "--config", "/nonexistent/option.ini", "--server",
                       server_.BaseUrl()},
              .options = {.quiet = true}};
    for (const std::string& card : cards) {
      side.argv.insert(side.argv.end(), {"--card", root_ + "/desktop/" + card});
    }
    side.argv.push_back("update");
    side.check = [this, cards] {
      return std::all_of(cards.begin(), cards.end(),
                         [this](const std::string& card) { return Complete(card); });
    };
    return side;
  }

  // Empties the cards, the temporary folder and, with `cache_too`, the package cache.
  void Fresh(bool cache_too) const {
    for (const auto& card : cards_) card->Empty();
    std::error_code ec;
    fs::remove_all(root_ + "/work", ec);
    fs::create_directories(root_ + "/work");
    ::setenv("TMPDIR", (root_ + "/work").c_str(), 1);
    if (cache_too) fs::remove_all(Cache(), ec);
    ::sync();
  }

  size_t CachedPackages() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Cache() + "/kest-update-utility/packages", ec)) {
      n += e.path().extension() == ".pkg" ? 1 : 0;
    }
    return n;
  }

 private:
  std::string Cache() const { return root_ + "/cache"; }

  bool Complete(const std::string& card) const {
    int whole = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_ + "/desktop/" + card + "/CarDB", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      whole += it->path().filename() == "data.en" && it->file_size(ec) == kDataBytes ? 1 : 0;
    }
    return !ec && whole == kPackages;
  }

  std::string root_;
  std::vector<std::unique_ptr<BenchCard>> cards_;
  kest::update_server::UpdateServer server_;
  bool ok_ = false;
};

bool ThreeCards(const Workshop& workshop, int rounds) {
  std::printf("three-cards: one kest update of three cards against one of a card, nothing "
              "cached beforehand\n");
  Side ours = workshop.Update("three cards at once", {"A", "B", "C"});
  Side one = workshop.Update("one card", {"A"});
  ours.prepare = one.prepare = [&] { workshop.Fresh(true); };
  return PrintRatio(RunPaired(rounds, ours, one), kThreeCardsTarget);
}

bool SecondCard(const Workshop& workshop, int rounds) {
  std::printf("cache: a second card from the package cache against the first card\n");
  Side ours = workshop.Update("second card, from the cache", {"B"});
  Side first = workshop.Update("first card, nothing cached", {"A"});
  ours.prepare = [&] {
    // Untimed: the first card's update fills the cache.
    if (workshop.CachedPackages() < kPackages) {
      workshop.Fresh(true);
      RunChild(first.argv, first.options);
    }
    workshop.Fresh(false);
  };
  first.prepare = [&] { workshop.Fresh(true); };
  return PrintRatio(RunPaired(rounds, ours, first), kCacheTarget);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> chosen(argv + 1, argv + argc);
  for (const std::string& name : chosen) {
    if (name != "three-cards" && name != "cache") {
      std::fprintf(stderr, "usage: bench_cards [three-cards|cache...]\n");
      return 2;
    }
  }
  auto wanted = [&](const char* name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };
  ScratchFolder root("kest-bench-cards");
  if (!root.ok()) return 1;
  Workshop workshop(root.path());
  if (!workshop.ok()) return 1;
  const int rounds = RunsFromEnvironment(3);
  bool met = true;
  if (wanted("three-cards")) met = ThreeCards(workshop, rounds) && met;
  if (wanted("cache")) met = SecondCard(workshop, rounds) && met;
  return met ? 0 : 1;
}
