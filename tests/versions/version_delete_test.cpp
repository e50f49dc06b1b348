// The version deletion on a real card folder: the states it reports per ticked row, when it
// reads the grid, where a stop ends it, what it freed and which versions it names as failed,
// and the rows of the listing after it.

#include "tests/versions/versions_test_env.h"

#include <sys/stat.h>

#include "card/card_folder.h"
#include "tests/support/sized_mount.h"
#include "versions/version_delete_thread.h"
#include "versions/version_folder.h"
#include "versions/version_list_thread.h"
#include "versions/version_rows.h"

namespace kest::test {
namespace {

using Events = std::vector<std::string>;

class VersionDeleteTest : public VersionsTest {};

TEST_F(VersionDeleteTest, TickedRowsGetTheirStatesAndTheGridIsReadAsTheRowsAreReached) {
  MakeVersion("CarDB/AUDI/V4.00");
  WriteFile(card_ / "CarDB/AUDI/V4.00/locked.bin", "read-only");
  ASSERT_EQ(::chmod((card_ / "CarDB/AUDI/V4.00/locked.bin").c_str(), 0444), 0);
  MakeVersion("CarDB/AUDI/V5.10");
  MakeVersion("CarDB/BMW/V1");
  MakeVersion("CarDB/BMW/V2");
  MakeVersion("CarDB/ASIA/HONDA/V1.10");
  MakeVersion("CarDB/ASIA/HONDA/V1.20");
  MakeVersion("CarDB/CITROEN/V7.10");
  MakeVersion("CarDB/CITROEN/V7.20");
  CKestCar citroen = Record("Citroën", "CITROEN");
  citroen.languageCode.clear();  // a record without its language code is refused

  ListedVersionRows rows({{true, "V4.00"}, {false, "V1"}, {true, "V1.10"}, {true, "V7.10"}});
  VersionRecorder reporter;
  VersionDeleteThread deletion(
      {Record("Audi", "AUDI"), Record("BMW", "BMW"), Record("Honda", "ASIA/HONDA"), citroen},
      rows, reporter, Deletion());
  rows.rows()[1].ticked = true;  // too late: the ticks were taken when the deletion started
  reporter.on_state = [&](int row, DeleteState state) {
    // In time: the drop-down list is read when the deletion reaches the row. V1.00 is not on
    // the card, which is no failure.
    if (row == 1 && state == DeleteState::kDeleting) rows.rows()[2].version = "V1.00";
  };
  deletion.Run();

  // The last word names the versions left on the card.
  EXPECT_EQ(reporter.events,
            (Events{"row:1:1", "row:1:3", "done:0/4", "row:3:1", "row:3:2", "done:2/4",
                    "row:4:1", "row:4:3", "done:3/4",
                    "text:Failed to delete: Audi V4.00, Citroën V7.10", "done:4/4", "ended",
                    "finished"}));
  EXPECT_TRUE(deletion.AnyRowFailed());
  ASSERT_EQ(deletion.FailedVersions().size(), 2u);
  EXPECT_EQ(deletion.FailedVersions()[0].row, 1);
  EXPECT_EQ(deletion.FailedVersions()[0].path, "AUDI");
  EXPECT_EQ(deletion.FailedVersions()[1].row, 4);
  // The read-only file stays and keeps its folder: the version is still on the card, so its
  // row failed, although everything that could go went.
  EXPECT_TRUE(Exists(card_ / "CarDB/AUDI/V4.00/locked.bin"));
  EXPECT_FALSE(Exists(card_ / "CarDB/AUDI/V4.00/data.en"));
  for (const char* kept : {"AUDI/V5.10", "BMW/V1", "BMW/V2", "ASIA/HONDA/V1.10",
                           "ASIA/HONDA/V1.20", "CITROEN/V7.10"}) {
    EXPECT_TRUE(Exists(card_ / ("CarDB/" + std::string(kept) + "/data.en"))) << kept;
  }
}

TEST_F(VersionDeleteTest, AStopEndsTheDeletionBeforeTheNextRow) {
  MakeVersion("CarDB/AUDI/V4.00");
  MakeVersion("CarDB/BMW/V1");
  MakeVersion("CarDB/ASIA/HONDA/V1.10");
  ListedVersionRows rows({{true, "V4.00"}, {true, "V1"}, {true, "V1.10"}});
  VersionRecorder reporter;
  reporter.on_state = [&](int row, DeleteState state) {
    if (row == 1 && state == DeleteState::kDeleting) job_.Stop();  // the user presses "Stop"
  };
  VersionDeleteThread deletion(
      {Record("Audi", "AUDI"), Record("BMW", "BMW"), Record("Honda", "ASIA/HONDA")}, rows,
      reporter, Deletion());
  deletion.Run();

  // The row under way finishes; the status line still ends on "Finished".
  EXPECT_EQ(reporter.events, (Events{"row:1:1", "row:1:2", "done:0/3", "text:Finished",
                                     "done:3/3", "ended", "finished"}));
  EXPECT_FALSE(Exists(card_ / "CarDB/AUDI/V4.00"));
  EXPECT_TRUE(Exists(card_ / "CarDB/BMW/V1/data.en"));
  EXPECT_TRUE(Exists(card_ / "CarDB/ASIA/HONDA/V1.10/data.en"));
}

// What the deletion says it freed (the window's status line and kest delete both say it) is
// what the card gained: on a card of its own, with a version deleted whole, one of which a
// read-only file stays (the rest of it went), and one that is not there.
TEST_F(VersionDeleteTest, WhatItFreedIsWhatTheCardGained) {
  SizedMount card(64 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  const std::string root = card.path();
  WriteFile(root + "/CarDB/AUDI/V4.00/data.en", std::string(3 << 20, 'a'));
  WriteFile(root + "/CarDB/AUDI/V4.00/menu/list.txt", "m");
  WriteFile(root + "/CarDB/BMW/V1/data.en", std::string(1 << 20, 'b'));
  WriteFile(root + "/CarDB/BMW/V1/locked.bin", std::string(70000, 'l'));
  ASSERT_EQ(::chmod((root + "/CarDB/BMW/V1/locked.bin").c_str(), 0444), 0);
  const uint64_t freeBefore = GetCardFreeSpace(root);

  ListedVersionRows rows({{true, "V4.00"}, {true, "V1"}, {true, "V9"}});
  VersionRecorder reporter;
  VersionDeleteThread deletion(
      {Record("Audi", "AUDI"), Record("BMW", "BMW"), Record("Honda", "ASIA/HONDA")}, rows,
      reporter, DeleteInputs{job_, root});
  deletion.Run();

  EXPECT_GT(deletion.RoomFreed(), (4u << 20) - 4096);
  EXPECT_EQ(deletion.RoomFreed(), GetCardFreeSpace(root) - freeBefore);
  ASSERT_EQ(deletion.FailedVersions().size(), 1u);
  EXPECT_EQ(deletion.FailedVersions()[0].name + " " + deletion.FailedVersions()[0].version,
            "BMW V1");
  EXPECT_TRUE(Exists(root + "/CarDB/BMW/V1/locked.bin"));
  EXPECT_EQ(DeletionSummary(deletion.FailedVersions(), "4 MB", "60 MB"),
            "Failed to delete: BMW V1 \u2014 4 MB freed, 60 MB now free on the SD card");
  EXPECT_EQ(DeletionSummary({}, "4 MB", "60 MB"),
            "Finished: 4 MB freed, 60 MB now free on the SD card");
}

// The rows of the listing after a deletion, from the rows the deletion saw: Audi listed again
// with V3, V2 and V1 on the card.
TEST(RowsAfterADeletion, KeepWhatTheUserLeftWhileItsVersionIsOnTheCard) {
  CKestCar audi;
  audi.path = "AUDI";
  audi.localVersions = {CKestVer("V3"), CKestVer("V2"), CKestVer("V1")};
  struct Case {
    const char* what;
    std::vector<RowLeft> before;
    bool ticked;
    std::string chosen;
    bool failed;
  } cases[] = {
      {"not listed before", {{"BMW", true, "V1", false}}, false, "V1", false},
      {"unticked by the user", {{"AUDI", false, "V2", false}}, false, "V2", false},
      {"its version deleted", {{"AUDI", true, "V0", false}}, false, "V1", false},
      {"its version failed", {{"AUDI", true, "V2", true}}, true, "V2", true},
      {"not reached before a stop", {{"AUDI", true, "V1", false}}, true, "V1", false},
      {"unticked, its version gone meanwhile", {{"AUDI", false, "V0", false}}, false, "V1",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VersionRowCells cells = CellsForRecord(audi, c.before);
    EXPECT_EQ(cells.ticked, c.ticked);
    EXPECT_EQ(cells.chosen, c.chosen);
    EXPECT_EQ(cells.failed, c.failed);
    EXPECT_EQ(cells.versions, (std::vector<std::string>{"V3", "V2", "V1"}));
  }
}

TEST_F(VersionDeleteTest, DeletingThePresetVersionsLeavesOneVersionPerKind) {
  for (const char* v : {"V4.00", "V5.10", "V10.00"}) MakeVersion(std::string("CarDB/AUDI/") + v);
  for (const char* v : {"V1.10", "V1.20"}) MakeVersion(std::string("CarDB/asia/honda/") + v);

  // As the page does: list, show one row per record with the oldest version chosen, delete
  // the chosen versions, and list again.
  VersionRecorder listed;
  ASSERT_EQ(VersionListThread(listed, Listing()).Run(), ListingOutcome::kListed);
  std::vector<ListedVersionRow> cells;
  for (const CKestCar& car : listed.cars) {
    VersionRowCells row = CellsForRecord(car);
    cells.push_back({row.ticked, row.chosen});
  }
  ListedVersionRows rows(cells);
  VersionRecorder first;
  VersionDeleteThread(listed.cars, rows, first, Deletion()).Run();
  EXPECT_EQ(first.Matching("row:"), (Events{"row:1:1", "row:1:2", "row:2:1", "row:2:2"}));
  EXPECT_FALSE(Exists(card_ / "CarDB/AUDI/V4.00"));
  EXPECT_FALSE(Exists(card_ / "CarDB/asia/honda/V1.10"));

  VersionRecorder again;
  EXPECT_EQ(VersionListThread(again, Listing()).Run(), ListingOutcome::kListed);
  ASSERT_EQ(again.cars.size(), 1u);
  EXPECT_EQ(CellsForRecord(again.cars[0]).versions,
            (std::vector<std::string>{"V10.00", "V5.10"}));
  EXPECT_EQ(CellsForRecord(again.cars[0]).chosen, "V5.10");
}

}  // namespace
}  // namespace kest::test
