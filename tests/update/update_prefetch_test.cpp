// The download of the next packages and the unpacking of the next one while the current one
// installs, under the stand-in's faults: the front end sees exactly what a run that handles one
// package after the other shows, a package fetched ahead is used only when it arrived whole,
// one that fails to unpack ahead fails its row in the row's turn, the run's job pauses and
// stops every stage, and the temporary folder never holds more than two packages and two
// staged trees, whatever its room.

#include "tests/update/update_test_env.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "card/card_folder.h"
#include "platform/temp_files.h"
#include "tests/support/event_wait.h"
#include "tests/support/sized_mount.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// The entries of the run folders in the temporary folder whose names begin with `prefix` and
// that `counts`.
size_t CountInRunFolders(const std::string& prefix,
                         const std::function<bool(const fs::directory_entry&)>& counts) {
  size_t n = 0;
  std::error_code ec;
  for (const fs::directory_entry& run : fs::directory_iterator(platform::TempFolder(), ec)) {
    if (run.path().filename().string().rfind("KestSD", 0) != 0) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(run.path(), ec)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0 && counts(e)) ++n;
    }
  }
  return n;
}

// Package files (the empty name that a row makes before its download counts as none).
size_t PackagesInTemporaryFolder() {
  return CountInRunFolders("subcar", [](const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec) && e.file_size(ec) > 0;
  });
}

// Staged trees (an empty staging folder counts as none).
size_t StagedTreesInTemporaryFolder() {
  return CountInRunFolders("stage", [](const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec) && !fs::is_empty(e.path(), ec);
  });
}

// What a run leaves in the temporary folder: it must leave nothing.
std::vector<std::string> RunFoldersInTemporaryFolder() {
  std::vector<std::string> left;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(platform::TempFolder(), ec)) {
    if (e.path().filename().string().rfind("KestSD", 0) == 0) left.push_back(e.path());
  }
  return left;
}

void EmptyFolder(const std::string& folder) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) fs::remove_all(e, ec);
}

// The most packages and staged trees seen in the temporary folder at once.
struct Most {
  size_t packages = 0, trees = 0;
  void Look() {
    packages = std::max(packages, PackagesInTemporaryFolder());
    trees = std::max(trees, StagedTreesInTemporaryFolder());
  }
};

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
    bmw_version_ = ChosenVersionLabel(rows.at(4).versionText);
    const std::string bmw = PackageOf("BMW", bmw_version_);
    bmw_file_ = fs::path(bmw).filename().string();
    bmw_served_ = "files/" + fs::relative(bmw, catalogue_.path()).string();
    const std::string citroen =
        PackageOf("CITROEN", ChosenVersionLabel(rows.at(5).versionText));
    citroen_file_ = fs::path(citroen).filename().string();
    citroen_served_ = "files/" + fs::relative(citroen, catalogue_.path()).string();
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

  std::string bmw_version_;  // BMW's version that the run installs
  std::string bmw_file_;    // its file name
  std::string bmw_served_;  // its fault key on the server
  std::string citroen_file_, citroen_served_;  // the same of Citroën's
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

// While Audi is copied, BMW unpacks and Citroën downloads (slowly, under a fault): what the
// front end sees is what it sees of a run that handles one row after the other, a stop or a
// pause then reaches every stage, and the run leaves nothing behind in the temporary folder or
// on the card.
TEST_F(UpdatePrefetchTest, ThreeStagesAtOnceShowWhatOneRowAtATimeShows) {
  const struct {
    const char* name;
    const char* citroen_fault;
    bool damaged_bmw;  // BMW's package fails to unpack: ahead, and again in its row
    Hook at_audi;      // at Audi's first "Installing", once the three stages are busy
    size_t bmw_requests[2], citroen_requests[2];  // without, with the stages
  } cases[] = {
      {"nothing goes wrong", nullptr, false, {}, {1, 1}, {1, 1}},
      {"a damaged package unpacked ahead", nullptr, true, {}, {5, 5}, {1, 1}},
      {"a stop with the three stages busy", "bandwidth:2048", false,
       [](Moment& m) { m.reporter.job->Stop(); }, {0, 1}, {0, 1}},
      // Citroën's transfer gives up its connection while paused and fetches the rest after.
      {"a pause with the three stages busy", "bandwidth:8192", false,
       [](Moment& m) {
         EXPECT_TRUE(m.reporter.job->Pause());
         if (m.prefetch) {  // Citroën's transfer held at its checkpoint, its connection given up
           EXPECT_TRUE(WaitUntil([&] { return m.reporter.job->ParkedWorkers() >= 1; }));
           EXPECT_TRUE(WaitUntil([&] { return m.broken() >= 1; }));
         }
         m.ClearFaults();
         m.reporter.job->Resume();
       },
       {1, 1}, {1, 2}},
  };
  const std::string bmw = PackageOf("BMW", bmw_version_);
  const std::string bmw_whole = ReadFile(bmw);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bmw_whole;
    if (c.damaged_bmw) {
      for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] ^= 0x5a;
    }
    WriteFile(bmw, damaged);
    Events runs[2];
    for (bool stages : {false, true}) {
      SCOPED_TRACE(stages ? "with the stages" : "one row at a time");
      EmptyFolder(card_.path());
      server_->ClearFaults();
      if (c.citroen_fault) server_->SetFault(citroen_served_, c.citroen_fault);
      server_->server().ClearRequests();
      CKestProduct catalogue = Search();
      RecordingReporter reporter;
      Moment moment{*this, reporter, stages, server_->server().BrokenTransfers()};
      Most most;
      bool audi_installing = false;
      reporter.on_status = [&](int row, RowStatus status) {
        most.Look();
        if (row != 4 || status != RowStatus::kInstalling || audi_installing) return;
        audi_installing = true;
        if (stages && !c.damaged_bmw) {
          // Audi's tree, BMW's beside it, and Citroën's transfer under way.
          EXPECT_TRUE(WaitUntil([&] { return StagedTreesInTemporaryFolder() == 2; }));
          EXPECT_TRUE(WaitUntil([&] { return FileRequests(citroen_file_) >= 1; }));
          most.Look();
          EXPECT_EQ(most.trees, 2u);
        }
        if (c.at_audi) c.at_audi(moment);
      };
      RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter, nullptr, stages);
      runs[stages] = reporter.events;
      EXPECT_LE(most.packages, 2u);
      EXPECT_LE(most.trees, 2u);
      EXPECT_EQ(FileRequests(citroen_file_), c.citroen_requests[stages]);
      EXPECT_EQ(FileRequests(bmw_file_), c.bmw_requests[stages]);
      EXPECT_EQ(RunFoldersInTemporaryFolder(), std::vector<std::string>{});
      EXPECT_EQ(TemporaryCardNames(card_.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(runs[true], runs[false]);
  }
  WriteFile(bmw, bmw_whole);
}

// Car kind packages of 4 MiB and a temporary folder of 14 MiB: room for a row's package and
// tree and the next package, as a run one row at a time needs, but not for two of each. The
// run then unpacks a package in its row once the tree before it has gone, and every row is
// installed as one row at a time installs it.
class UpdateStagesRoomTest : public UpdateEngineTest {
 protected:
  void SetUp() override {
    UpdateEngineTest::SetUp();
    demo::DemoOptions options = SmallDemo();
    options.dataBytes = 4 << 20;
    Start(options);
  }
};

TEST_F(UpdateStagesRoomTest, ATemporaryFolderWithRoomForOneTreeAtATime) {
  SizedMount temp(14 << 20);
  if (!temp.mounted()) GTEST_SKIP() << temp.reason();
  ASSERT_EQ(::setenv("TMPDIR", temp.path().c_str(), 1), 0);  // the test's own comes back
  Events runs[2];
  for (bool stages : {false, true}) {
    SCOPED_TRACE(stages ? "with the stages" : "one row at a time");
    EmptyFolder(card_.path());
    CKestProduct catalogue = Search();
    RecordingReporter reporter;
    Most most;
    reporter.on_status = [&](int, RowStatus) { most.Look(); };
    EXPECT_FALSE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter, nullptr, stages));
    runs[stages] = reporter.events;
    EXPECT_LE(most.packages, 2u);
    EXPECT_LE(most.trees, 2u);
    EXPECT_EQ(RunFoldersInTemporaryFolder(), std::vector<std::string>{});
  }
  EXPECT_EQ(runs[true], runs[false]);
  EXPECT_EQ(MatchingEvents(runs[true], "reason:"), Events{});
}

}  // namespace
}  // namespace kest::test
