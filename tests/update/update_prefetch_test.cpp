// The download of the next package while the current one installs, under the stand-in's
// faults: the front end sees exactly what a run that fetches one package after the other
// shows, a package fetched ahead is used only when it arrived whole, the run's job pauses and
// stops it, and the temporary folder never holds more than two packages.

#include "tests/update/update_test_env.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "card/card_folder.h"
#include "platform/temp_files.h"
#include "tests/support/event_wait.h"
#include "tests/support/sized_mount.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// Package files in the run folders of the temporary folder (the empty name that a row makes
// before its download counts as none).
size_t PackagesInTemporaryFolder() {
  size_t packages = 0;
  std::error_code ec;
  for (const fs::directory_entry& run : fs::directory_iterator(platform::TempFolder(), ec)) {
    if (run.path().filename().string().rfind("KestSD", 0) != 0) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(run.path(), ec)) {
      if (e.path().filename().string().rfind("subcar", 0) == 0 && e.is_regular_file(ec) &&
          e.file_size(ec) > 0) {
        ++packages;
      }
    }
  }
  return packages;
}

// Rows: 1 ecudata, 2 firmware, 3 system, 4 Audi, 5 BMW, 6 Citroën; the faults fall on BMW's
// package, which the run fetches ahead while Audi's installs.
class UpdatePrefetchTest : public UpdateEngineTest {
 protected:
  struct Moment {
    UpdatePrefetchTest& test;
    RecordingReporter& reporter;
    bool prefetch;
    size_t broken_before;  // transfers broken off before the run
    size_t bmw_requests() const { return test.FileRequests(test.bmw_file_); }
    size_t broken() const { return test.server_->server().BrokenTransfers() - broken_before; }
    void ClearFaults() const { test.server_->ClearFaults(); }
  };
  // Hooks never return early (EXPECT, not ASSERT): a run left paused would wait for good.
  using Hook = std::function<void(Moment&)>;

  void SetUp() override {
    UpdateEngineTest::SetUp();
    demo::DemoOptions options = SmallDemo();
    options.dataBytes = 256 << 10;
    Start(options);
    CKestProduct catalogue = Search();
    std::vector<GridRow> rows = RowsAfterSearch(catalogue);
    const std::string bmw = PackageOf("BMW", ChosenVersionLabel(rows.at(4).versionText));
    bmw_file_ = fs::path(bmw).filename().string();
    bmw_served_ = "files/" + fs::relative(bmw, catalogue_.path()).string();
  }

  // One run onto the card, its events, and how many packages the temporary folder held
  // at most. `on_install` comes at Audi's first "Installing", `on_bmw` at BMW's "Downloading",
  // `on_full` when the card is full.
  Events RunOnce(bool prefetch, const Hook& on_install,
                 const Hook& on_bmw, const Hook& on_full, size_t& most_packages) {
    server_->server().ClearRequests();
    CKestProduct catalogue = Search();
    RecordingReporter reporter;
    Moment moment{*this, reporter, prefetch, server_->server().BrokenTransfers()};
    bool audi_installing = false;
    most_packages = 0;
    reporter.on_status = [&](int row, RowStatus s) {
      most_packages = std::max(most_packages, PackagesInTemporaryFolder());
      if (row == 4 && s == RowStatus::kInstalling && !audi_installing) {
        audi_installing = true;
        if (on_install) on_install(moment);
      }
      if (row == 5 && s == RowStatus::kDownloading && on_bmw) on_bmw(moment);
    };
    if (on_full) reporter.on_full = [&](int, uint64_t) { on_full(moment); };
    RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter, nullptr, prefetch);
    return reporter.events;
  }

  std::string bmw_file_;    // its file name
  std::string bmw_served_;  // its fault key on the server
};

TEST_F(UpdatePrefetchTest, RowsAndPercentagesAreThoseOfARunWithoutPrefetch) {
  const struct {
    const char* name;
    const char* fault;  // on BMW's package
    Hook on_install, on_bmw, on_full;
    bool sized_card;
    Events bmw_rows;            // BMW's states, alike in both runs
    size_t bmw_requests[2];     // without, with prefetch
  } cases[] = {
      {"nothing goes wrong", nullptr, {}, {}, {}, false,
       {"row:5:1", "row:5:2", "row:5:2", "row:5:2", "row:5:3"}, {1, 1}},
      // Cut short ahead, whole when its row comes: the row downloads it again and never
      // unpacks the piece (that would add failed attempts).
      {"a prefetched package cut short", "truncate", {},
       [](Moment& m) {
         if (m.prefetch) {
           EXPECT_TRUE(WaitUntil([&] { return m.broken() >= 1; }));
         }
         m.ClearFaults();
       },
       {}, false, {"row:5:1", "row:5:2", "row:5:2", "row:5:2", "row:5:3"}, {1, 2}},
      // Two minutes for the package: the stop must end it at once, not wait for it.
      {"a stop during a prefetch", "bandwidth:2048",
       [](Moment& m) {
         if (m.prefetch) {
           EXPECT_TRUE(WaitUntil([&] { return m.bmw_requests() >= 1; }));
         }
         m.reporter.job->Stop();
       },
       {}, {}, false, {}, {0, 1}},
      // The transfer gives up its connection while paused and fetches the rest afterwards.
      // (Slow enough to be under way whatever the machine's load; the rest comes at once.)
      {"a pause during a prefetch", "bandwidth:8192",
       [](Moment& m) {
         if (m.prefetch) {
           EXPECT_TRUE(WaitUntil([&] { return m.bmw_requests() >= 1; }));
         }
         EXPECT_TRUE(m.reporter.job->Pause());
         if (m.prefetch) {  // held at its checkpoint, its connection given up
           EXPECT_TRUE(WaitUntil([&] { return m.reporter.job->ParkedWorkers() == 1; }));
           EXPECT_TRUE(WaitUntil([&] { return m.broken() >= 1; }));
         }
         m.ClearFaults();  // the rest at full speed
         m.reporter.job->Resume();
       },
       {}, {}, false, {"row:5:1", "row:5:2", "row:5:2", "row:5:2", "row:5:3"}, {1, 2}},
      // Audi waits for room with BMW's package under way: that waits too, then goes on.
      // (BMW's transfer is under way before Audi unpacks: the run then finds the card full.)
      {"the pause for space with a prefetch waiting", "bandwidth:8192",
       [](Moment& m) {
         if (m.prefetch) {
           EXPECT_TRUE(WaitUntil([&] { return m.bmw_requests() >= 1; }));
         }
       },
       {},
       [](Moment& m) {
         EXPECT_TRUE(m.reporter.job->IsPaused());
         if (m.prefetch) {  // held at its checkpoint, its connection given up
           EXPECT_TRUE(WaitUntil([&] { return m.reporter.job->ParkedWorkers() == 1; }));
           EXPECT_TRUE(WaitUntil([&] { return m.broken() >= 1; }));
         }
         m.ClearFaults();
         std::remove((CardFolder() + "/filler").c_str());  // the user makes room
         m.reporter.job->Resume();
       },
       true, {"row:5:1", "row:5:2", "row:5:2", "row:5:2", "row:5:3"}, {1, 2}},
  };
  std::unique_ptr<SizedMount> sized;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string card = card_.path();
    if (c.sized_card) {
      sized = std::make_unique<SizedMount>(48 << 20);
      if (!sized->mounted()) {
        std::printf("skipped \"%s\": %s\n", c.name, sized->reason().c_str());
        continue;
      }
      card = sized->path();
    }
    ASSERT_TRUE(SetCardFolder(card));
    Events runs[2];
    for (bool prefetch : {false, true}) {
      SCOPED_TRACE(prefetch ? "with prefetch" : "without prefetch");
      std::error_code ec;
      for (const fs::directory_entry& e : fs::directory_iterator(card, ec)) fs::remove_all(e, ec);
      if (c.sized_card) {
        // Less free than the 10 MiB margin with Audi's package: the run pauses for room.
        const uint64_t free = GetCardFreeSpace(card);
        std::ofstream(card + "/filler") << std::string(free - (10 << 20), 'f');
      }
      server_->ClearFaults();
      if (c.fault) server_->SetFault(bmw_served_, c.fault);
      size_t most_packages = 0;
      runs[prefetch] = RunOnce(prefetch, c.on_install, c.on_bmw, c.on_full, most_packages);
      EXPECT_LE(most_packages, 2u);
      EXPECT_EQ(FileRequests(bmw_file_), c.bmw_requests[prefetch]);
      EXPECT_EQ(c.on_full != nullptr, !MatchingEvents(runs[prefetch], "full:").empty());
      EXPECT_EQ(MatchingEvents(runs[prefetch], "row:5:"), c.bmw_rows);
      EXPECT_EQ(PackagesInTemporaryFolder(), 0u);
    }
    EXPECT_EQ(runs[true], runs[false]);
  }
}

}  // namespace
}  // namespace kest::test
