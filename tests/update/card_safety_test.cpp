// The update run never loses what the card held and never reports a row done that is not whole
// on the card: system programs on a card too full for them, a card that goes away under the
// run, and a card that another run holds.

#include "tests/update/update_test_env.h"

#include <filesystem>
#include <fstream>
#include <sys/mount.h>

#include "card/card_folder.h"
#include "card/card_lock.h"
#include "settings/language_table.h"
#include "tests/support/sized_mount.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// Rows: 1 ecudata, 2 firmware, 3 system, 4 Audi, 5 BMW, 6 Citroën.
std::vector<GridRow> Ticked(const CKestProduct& catalogue, std::vector<int> ticked) {
  std::vector<GridRow> rows = RowsAfterSearch(catalogue);
  for (GridRow& row : rows) row.ticked = false;
  for (int t : ticked) rows.at(static_cast<size_t>(t) - 1).ticked = true;
  return rows;
}

// Fills the card at `card` until `left` bytes are free.
void FillCard(const std::string& card, uint64_t left) {
  const uint64_t free = GetCardFreeSpace(card);
  ASSERT_GE(free, left);
  std::ofstream out(card + "/filler", std::ios::binary);
  const std::string block(1 << 16, 'f');
  for (uint64_t n = free - left; n > 0;) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(chunk));
    n -= chunk;
  }
  out.close();
  ASSERT_TRUE(out.good());
}

class CardSafetyTest : public UpdateEngineTest {};

// The card holds a working set of system programs. Whether the card is too full for the new
// ones by their bytes, or only by the whole blocks their files and folders take, the row fails
// before the copy saying why and how much room it needs, and the card keeps its old programs
// byte for byte.
TEST_F(CardSafetyTest, SystemProgramsOnACardTooFullKeepTheOldOnesByteForByte) {
  SizedMount card(4 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  Start(SmallDemo(), card.path());
  WriteFile(card.path() + "/sys/system/system.bin", std::string(4096, 'o'));
  WriteFile(card.path() + "/sys/system/version.txt", "system V1.00\n");
  WriteFile(card.path() + "/sys/en/config.xml", "<?xml encoding=\"UTF-8\"?><menu old/>");
  WriteFile(card.path() + "/update.log", " 1/ 1/2026");
  const CKestProduct searched = Search();
  const struct {
    const char* name;
    uint64_t left;  // bytes free on the card when the run starts
  } cases[] = {
      {"less room than the programs' size", 0},
      {"room for their bytes, not for their blocks", 8 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(card.path() + "/filler");
    FillCard(card.path(), c.left);
    const auto before = TreeSnapshot(card.path());
    CKestProduct catalogue = searched;
    RecordingReporter reporter;
    EXPECT_TRUE(RunUpdate(catalogue, Ticked(catalogue, {3}), reporter));
    EXPECT_EQ(reporter.Matching("row:3:").back(), "row:3:5");
    const Events reasons = reporter.Matching("reason:");
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].rfind("reason:3:" + GetLangString("sysspacetooless") + " ", 0), 0u)
        << reasons[0];
    EXPECT_NE(reasons[0].find(" are needed on the SD card, "), std::string::npos) << reasons[0];
    EXPECT_EQ(TreeSnapshot(card.path()), before);
  }

  fs::remove(card.path() + "/filler");
  CKestProduct catalogue = searched;
  RecordingReporter reporter;
  EXPECT_FALSE(RunUpdate(catalogue, Ticked(catalogue, {3}), reporter));
  EXPECT_EQ(ReadFile(card.path() + "/sys/system/version.txt"), "system V1.10\n");
  EXPECT_TRUE(TemporaryCardNames(card.path()).empty());
}

// The card goes away right before a car kind is copied onto it: no further row is tried, and
// nothing lands where the card was. A card whose folder is gone fails the row saying so; a card
// unmounted lazily still takes the copy through the run's open folder, and its row says what
// the card holds: the version.
TEST_F(CardSafetyTest, ACardThatGoesAwayEndsItsRowAndTheRun) {
  enum class Away { kUnmounted, kFolderRemoved };
  SizedMount mount(16 << 20);
  if (!mount.mounted()) GTEST_SKIP() << mount.reason();
  TempDir desktop("kest-desktop");
  const std::string folder = desktop / "card";
  fs::create_directories(folder);
  Start(SmallDemo(), folder);
  const CKestProduct searched = Search();
  for (Away away : {Away::kUnmounted, Away::kFolderRemoved}) {
    SCOPED_TRACE(away == Away::kUnmounted ? "unmounted" : "folder removed");
    const std::string card = away == Away::kUnmounted ? mount.path() : folder;
    ASSERT_TRUE(SetCardFolder(card));
    CKestProduct catalogue = searched;
    server_->server().ClearRequests();
    int installing = 0;
    RecordingReporter reporter;
    reporter.on_status = [&](int row, RowStatus s) {
      // The second "Installing" of a car kind comes right before its copy.
      if (row != 4 || s != RowStatus::kInstalling || ++installing != 2) return;
      if (away == Away::kUnmounted) {
        ASSERT_EQ(::umount2(card.c_str(), MNT_DETACH), 0);
      } else {
        fs::remove_all(card);
      }
    };
    const bool lazily = away == Away::kUnmounted;
    EXPECT_EQ(RunUpdate(catalogue, Ticked(catalogue, {4, 5}), reporter), !lazily);
    EXPECT_EQ(reporter.Matching("row:4:").back(), lazily ? "row:4:3" : "row:4:5");
    EXPECT_EQ(reporter.Matching("reason:"),
              lazily ? Events{} : Events{"reason:4:" + GetLangString("cardremoved")});
    EXPECT_TRUE(reporter.Matching("row:5:").empty());
    EXPECT_EQ(reporter.Matching("closing:"), Events{"closing:cardremoved"});
    // Fetched ahead at most, while Audi installed: never tried again once the card was gone.
    EXPECT_LE(FileRequests("bmw_V6.20_en.7z"), 1u);
    if (away == Away::kUnmounted) {
      EXPECT_TRUE(fs::is_empty(card));  // the folder it was mounted on got nothing
    } else {
      EXPECT_FALSE(Exists(card));
    }
  }
}

// Another run holds the card, or a version deletion writes to it (here by another spelling of
// its path), or the card cannot be locked at all: this one is refused at once, before it
// fetches anything or touches the card, never going on unguarded. Once the card is free it
// runs, and lets the card go before it says it has finished: a deletion started at its closing
// message finds the card free.
TEST_F(CardSafetyTest, ACardThatAnotherRunHoldsIsRefusedAtOnce) {
  Start();
  CKestProduct catalogue = Search();
  TempDir elsewhere("kest-link");
  fs::create_directory_symlink(card_.path(), elsewhere / "card");
  for (CardLockKind held : {CardLockKind::kJob, CardLockKind::kWrite}) {
    SCOPED_TRACE(held == CardLockKind::kJob ? "another run" : "a deletion");
    server_->server().ClearRequests();
    CardLock other(elsewhere / "card/.", held);
    ASSERT_EQ(other.outcome(), CardLock::Outcome::kHeld);
    RecordingReporter reporter;
    EXPECT_FALSE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter));
    EXPECT_EQ(reporter.events,
              (Events{"closing:cardinuse", "done:6/6", "ended", "finished"}));
    EXPECT_TRUE(server_->server().Requests().empty());
    EXPECT_TRUE(fs::is_empty(card_.path()));
  }
  {
    TempDir gone("kest-gone");
    ASSERT_TRUE(SetCardFolder(gone.path()));
    fs::remove(gone.path());
    RecordingReporter reporter;
    EXPECT_FALSE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter));
    EXPECT_EQ(reporter.events,
              (Events{"closing:cardnotlocked", "done:6/6", "ended", "finished"}));
    ASSERT_EQ(reporter.closing_reasons.size(), 1u);
    EXPECT_NE(reporter.closing_reasons[0].find(gone.path() + " cannot be opened"),
              std::string::npos)
        << reporter.closing_reasons[0];
    ASSERT_TRUE(SetCardFolder(card_.path()));
  }
  RecordingReporter reporter;
  reporter.on_closing = [&](ClosingMessage) {
    EXPECT_TRUE(CardLock(card_.path(), CardLockKind::kWrite).held());
    EXPECT_TRUE(CardLock(card_.path(), CardLockKind::kJob).held());
  };
  EXPECT_FALSE(RunUpdate(catalogue, Ticked(catalogue, {4}), reporter));
  EXPECT_EQ(reporter.Matching("closing:"), Events{"closing:updatetaskcomplete"});
}

}  // namespace
}  // namespace kest::test
