// The card's two locks, which live on the card folder itself: who may hold what at the same
// time, whatever path reaches the folder; a folder that cannot be locked is a refusal with the
// reason, never a lock that is not there.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "card/card_lock.h"
#include "tests/support/temp_dir.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;
using Kind = CardLockKind;
using Outcome = CardLock::Outcome;

TEST(CardLock, OneRunAndOneWriterPerCardWhateverThePath) {
  TempDir card("kest-card");
  TempDir links("kest-links");
  fs::create_directory_symlink(card.path(), links / "card");
  const std::string other_spelling = links / "card/./";
  const struct {
    const char* name;
    Kind held;
    bool release_write;  // a run that waits for room: its job lock alone
    Kind asked;
    Outcome outcome;
  } cases[] = {
      {"a second run", Kind::kJob, false, Kind::kJob, Outcome::kBusy},
      {"a deletion while a run writes", Kind::kJob, false, Kind::kWrite, Outcome::kBusy},
      {"a deletion while a run waits for room", Kind::kJob, true, Kind::kWrite, Outcome::kHeld},
      {"a second run while a run waits for room", Kind::kJob, true, Kind::kJob, Outcome::kBusy},
      {"a run while a deletion writes", Kind::kWrite, false, Kind::kJob, Outcome::kBusy},
      {"a second deletion", Kind::kWrite, false, Kind::kWrite, Outcome::kBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CardLock> job;
    std::optional<CardLock> write;
    if (c.held == Kind::kJob) {
      job.emplace(card.path(), Kind::kJob);
      ASSERT_TRUE(job->held());
    }
    if (c.held == Kind::kWrite || !c.release_write) {
      write.emplace(card.path(), Kind::kWrite);
      ASSERT_TRUE(write->held());
    }
    EXPECT_EQ(CardLock(other_spelling, c.asked).outcome(), c.outcome);
    job.reset();
    write.reset();
    EXPECT_TRUE(CardLock(other_spelling, c.asked).held());  // gone with their holders
  }

  const std::string gone = card / "no such folder";
  CardLock missing(gone, Kind::kJob);
  EXPECT_EQ(missing.outcome(), Outcome::kFailed);
  EXPECT_EQ(missing.problem(),
            "the card folder " + gone + " cannot be opened: No such file or directory");
}

}  // namespace
}  // namespace kest::test
