// The update run on a real size-limited card (a tmpfs the test mounts): the pause for room,
// resuming and stopping it, and a copy that the card cannot take whole.

#include "tests/update/update_test_env.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "card/card_folder.h"
#include "card/card_lock.h"
#include "tests/support/event_wait.h"
#include "tests/support/sized_mount.h"

namespace kest::test {
namespace {

using Events = std::vector<std::string>;

class UpdateSpaceTest : public UpdateEngineTest {
 protected:
  // One car kind (Audi V5.10) whose package holds `data_bytes` of data.
  void StartOnCard(const std::string& card, uint64_t data_bytes) {
    demo::DemoOptions options = SmallDemo();
    options.carKinds = 1;
    options.versionsPerKind = 1;
    options.productItems = false;
    options.dataBytes = data_bytes;
    Start(options, card);
  }
  // Fills the card until `left` bytes are free.
  static void FillCard(const std::string& file, uint64_t left) {
    uint64_t free = GetCardFreeSpace();
    ASSERT_GT(free, left);
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 16, 'f');
    for (uint64_t n = free - left; n > 0;) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, block.size()));
      out.write(block.data(), static_cast<std::streamsize>(chunk));
      n -= chunk;
    }
    out.close();
    ASSERT_TRUE(out.good());
  }
};

TEST_F(UpdateSpaceTest, PausesUntilTheCardHasRoomThenGoesOn) {
  SizedMount card(32 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  StartOnCard(card.path(), 4 << 20);
  FillCard(card.path() + "/filler", 12 << 20);  // less than 4 MiB + the 10 MiB margin
  CKestProduct catalogue = Search();

  bool copied_before_room = true;
  uint64_t pending = 0;
  RecordingReporter reporter;
  reporter.on_full = [&](int, uint64_t bytes) {
    pending = bytes;
    EXPECT_TRUE(reporter.job->IsPaused());
    copied_before_room = Exists(card.path() + "/CarDB");
    {
      // The user deletes older versions: the paused run lets a deletion write to the card,
      // and keeps it from a second run.
      CardLock deletion(card.path(), CardLockKind::kWrite);
      EXPECT_EQ(deletion.outcome(), CardLock::Outcome::kHeld);
      EXPECT_TRUE(CardLock(card.path(), CardLockKind::kJob).busy());
      std::remove((card.path() + "/filler").c_str());
    }
    reporter.job->Resume();  // and presses "Continue"
  };
  EXPECT_FALSE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter));
  EXPECT_EQ(reporter.Matching("full:"), Events{"full:1"});
  EXPECT_FALSE(copied_before_room);
  EXPECT_GE(pending, 4u << 20);
  EXPECT_LT(pending, 5u << 20);
  EXPECT_EQ(reporter.Matching("row:1:").back(), "row:1:3");
  EXPECT_EQ(ReadFile(card.path() + "/CarDB/AUDI/V5.10/data.en").size(), 4u << 20);
}

// "Continue" pressed while a deletion (kest delete on the same card) still runs: the run copies
// only once the deletion has let the card go. The deletion holds the card until the run has
// tried to take it back three times in a row: a run that went on after one try would open the
// card once more (for its identity) and then list it, never try a third time.
TEST_F(UpdateSpaceTest, GoingOnWhileADeletionStillRunsWaitsForIt) {
  SizedMount card(32 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  StartOnCard(card.path(), 64 << 10);
  FillCard(card.path() + "/filler", 8 << 20);
  CKestProduct catalogue = Search();
  std::optional<CardLock> deletion;
  std::optional<LockTries> tries;
  std::thread deletion_end;
  bool waited = false;
  bool copied_during_deletion = true;
  RecordingReporter reporter;
  reporter.on_full = [&](int, uint64_t) {
    deletion.emplace(card.path(), CardLockKind::kWrite);
    ASSERT_EQ(deletion->outcome(), CardLock::Outcome::kHeld);
    std::remove((card.path() + "/filler").c_str());
    tries.emplace(card.path());
    reporter.job->Resume();
    deletion_end = std::thread([&] {
      const std::string copied = card.path() + "/CarDB";
      waited = tries->WaitFor(3, [&] { return Exists(copied); });
      copied_during_deletion = Exists(copied);
      deletion.reset();
    });
  };
  EXPECT_FALSE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter));
  deletion_end.join();
  EXPECT_TRUE(waited);
  EXPECT_FALSE(copied_during_deletion);
  EXPECT_EQ(reporter.Matching("row:1:").back(), "row:1:3");
  EXPECT_EQ(reporter.Matching("closing:"), Events{"closing:updatetaskcomplete"});
  EXPECT_TRUE(Exists(card.path() + "/CarDB/AUDI/V5.10/data.en"));
}

// Stop pressed at the moment the run pauses for room, in each order the two can meet: the
// run ends that row as aborted, copies nothing and does not wait. A stop that the pause undid
// would hold the run for good (the test would hang).
TEST_F(UpdateSpaceTest, StopPressedAsTheRunPausesForRoomEndsItWithNothingCopied) {
  enum class When {
    kBeforeThePause,      // after the unpacking began, before the run found the card full
    kWhileReporting,      // inside the CardFull report, as the window does when it closes
    kFromAnotherThread,   // while the run waits for room
  };
  const struct {
    const char* name;
    When when;
  } cases[] = {
      {"before the pause", When::kBeforeThePause},
      {"while the run reports the full card", When::kWhileReporting},
      {"from another thread while the run waits", When::kFromAnotherThread},
  };
  SizedMount card(32 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  StartOnCard(card.path(), 64 << 10);
  FillCard(card.path() + "/filler", 8 << 20);  // less than the 10 MiB margin alone
  const CKestProduct searched = Search();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CKestProduct catalogue = searched;
    server_->server().ClearRequests();
    JobControl job;
    std::thread front_end;
    bool held = false;  // the run was waiting when the other thread stopped it
    RecordingReporter reporter;
    reporter.on_status = [&](int, RowStatus s) {
      if (c.when == When::kBeforeThePause && s == RowStatus::kInstalling) job.Stop();
    };
    reporter.on_full = [&](int, uint64_t) {
      if (c.when == When::kWhileReporting) job.Stop();
      if (c.when != When::kFromAnotherThread) return;
      front_end = std::thread([&] {
        held = WaitUntil([&] { return job.ParkedWorkers() > 0; });
        job.Stop();
      });
    };
    EXPECT_TRUE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter, &job));
    if (front_end.joinable()) front_end.join();
    EXPECT_EQ(held, c.when == When::kFromAnotherThread);
    EXPECT_EQ(reporter.Matching("full:"), Events{"full:1"});
    EXPECT_EQ(reporter.Matching("row:1:").back(), "row:1:6");
    EXPECT_EQ(FileRequests("audi_V5.10_en.7z"), 1u);
    EXPECT_FALSE(Exists(card.path() + "/CarDB"));
    EXPECT_EQ(reporter.Matching("closing:"), Events{"closing:pleaseretry"});
    EXPECT_FALSE(job.Pause());  // the stop stands
  }
}

TEST_F(UpdateSpaceTest, ACopyCutShortIsAFailedAttemptEvenWhenTheCheckWouldPass) {
  SizedMount card(32 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  StartOnCard(card.path(), 1024);
  // Audi's package: its data file, and a large file that will not fit any more.
  TempDir src("kest-src");
  WriteFile(src / "CarDB/AUDI/V5.10/data.en", "data");
  WriteFile(src / "CarDB/AUDI/V5.10/big.bin", std::string(4 << 20, 'b'));
  ASSERT_TRUE(demo::Pack7z(PackageOf("AUDI", "V5.10"), {src / "CarDB"}).ok());
  CKestProduct catalogue = Search();

  int installing = 0;
  RecordingReporter reporter;
  reporter.on_status = [&](int, RowStatus s) {
    // The second "Installing" of the first attempt comes right before the copy: the card
    // fills up meanwhile.
    if (s == RowStatus::kInstalling && ++installing == 2) {
      FillCard(card.path() + "/filler", 1 << 20);
    }
  };
  reporter.on_full = [&](int, uint64_t) {
    std::remove((card.path() + "/filler").c_str());
    reporter.job->Resume();
  };
  EXPECT_FALSE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter));
  EXPECT_EQ(FileRequests("audi_V5.10_en.7z"), 2u);  // the cut copy was tried again
  EXPECT_EQ(reporter.Matching("full:"), Events{"full:1"});
  EXPECT_EQ(reporter.Matching("row:1:").back(), "row:1:3");
  EXPECT_EQ(ReadFile(card.path() + "/CarDB/AUDI/V5.10/big.bin").size(), 4u << 20);
}

}  // namespace
}  // namespace kest::test
