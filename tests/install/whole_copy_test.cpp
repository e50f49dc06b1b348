// Copying a staged tree onto the card as one whole: what the card holds after a copy that
// worked, after one that the card could not take, after a job killed in the middle, and after
// the next job on the card has tidied up.

#include "install/whole_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/sized_mount.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const std::string& root) { return test::TreeSnapshot(root); }
std::vector<std::string> Temporaries(const std::string& root) {
  return test::TemporaryCardNames(root);
}
WholeCopyOptions Last(std::string_view last, StagedSource staged = StagedSource::kKeep) {
  WholeCopyOptions options;
  options.last = last;
  options.staged = staged;
  return options;
}
// As the update run copies a system program: its folder replaces the card's whole.
WholeCopyOptions SystemProgram() {
  WholeCopyOptions options = Last("data.en");
  options.whole_folders = {"sys/system"};
  return options;
}

class WholeCopyTest : public ::testing::Test {
 protected:
  // The card holds an older version of BMW and the system programs; the staged tree brings a
  // new version of BMW, new system programs and a file of its own.
  void MakeCardAndStage(const std::string& card) {
    WriteFile(card + "/CarDB/BMW/V6.20/data.en", "old bmw");
    WriteFile(card + "/sys/system/system.bin", "old system");
    WriteFile(card + "/sys/system/version.txt", "system V1.00");
    WriteFile(card + "/sys/system/settings/user.ini", "the scanner's own");
    WriteFile(card + "/sys/keep.txt", "not in the package");
    WriteFile(stage_ / "CarDB/BMW/V6.30/data.en", "new bmw");
    WriteFile(stage_ / "CarDB/BMW/V6.30/menu/list.txt", "menu");
    WriteFile(stage_ / "sys/system/system.bin", "new system");
    WriteFile(stage_ / "sys/system/version.txt", "system V1.10");
    WriteFile(stage_ / "update.log", "12/ 9/2026");
  }
  // The card as it must be after the copy of the staged tree onto its root.
  Tree Expected(const std::string& card) {
    Tree tree = Snapshot(card);
    for (const auto& [name, content] : Snapshot(stage_.path())) tree[name] = content;
    return tree;
  }

  JobControl job_;
  TempDir card_{"kest-card"};
  TempDir stage_{"kest-stage"};
};

TEST_F(WholeCopyTest, NewFilesReplaceOldOnesAndEverythingElseStays) {
  MakeCardAndStage(card_.path());
  const Tree expected = Expected(card_.path());
  WholeCopyOutcome outcome = CopyTreeWhole(stage_.path(), card_.path(), "", job_, SystemProgram());
  EXPECT_EQ(outcome.result, WholeCopyResult::kDone) << outcome.error;
  EXPECT_EQ(Snapshot(card_.path()), expected);  // the system folder swapped, its own files kept

  // Into a folder the card lacks: it arrives as a whole too.
  TempDir empty("kest-empty-card");
  outcome = CopyTreeWhole(stage_ / "CarDB", empty.path(), "CarDB", job_, Last("data.en"));
  EXPECT_EQ(outcome.result, WholeCopyResult::kDone) << outcome.error;
  EXPECT_EQ(ReadFile(empty / "CarDB/BMW/V6.30/menu/list.txt"), "menu");
  EXPECT_TRUE(Temporaries(empty.path()).empty());
}

// A staged tree that may move goes onto a card on the same disk by renaming its new folders
// into place; one that holds a link is copied as always (a link to a folder is not entered).
// The card ends the same either way.
TEST_F(WholeCopyTest, AStagedTreeThatMayMoveArrivesAsACopyWould) {
  for (bool with_link : {false, true}) {
    SCOPED_TRACE(with_link ? "a link in the tree: copied" : "moved");
    TempDir card("kest-card");
    TempDir stage("kest-stage");
    WriteFile(card / "CarDB/BMW/V6.20/data.en", "old bmw");
    WriteFile(stage / "CarDB/BMW/V6.30/data.en", "new bmw");
    WriteFile(stage / "CarDB/AUDI/V1/menu/list.txt", "audi menu");
    WriteFile(stage / "CarDB/AUDI/V1/data.en", "audi");
    if (with_link) fs::create_directory_symlink(stage / "CarDB/BMW", stage / "CarDB/AUDI/V1/to");
    WholeCopyOutcome outcome = CopyTreeWhole(stage / "CarDB", card.path(), "CarDB", job_,
                                             Last("data.en", StagedSource::kMayMove));
    ASSERT_EQ(outcome.result, WholeCopyResult::kDone) << outcome.error;
    EXPECT_EQ(Snapshot(card.path()), (Tree{{"CarDB", "/"},
                                           {"CarDB/AUDI", "/"},
                                           {"CarDB/AUDI/V1", "/"},
                                           {"CarDB/AUDI/V1/data.en", "audi"},
                                           {"CarDB/AUDI/V1/menu", "/"},
                                           {"CarDB/AUDI/V1/menu/list.txt", "audi menu"},
                                           {"CarDB/BMW", "/"},
                                           {"CarDB/BMW/V6.20", "/"},
                                           {"CarDB/BMW/V6.20/data.en", "old bmw"},
                                           {"CarDB/BMW/V6.30", "/"},
                                           {"CarDB/BMW/V6.30/data.en", "new bmw"}}));
    EXPECT_FALSE(fs::is_symlink(card / "CarDB/AUDI/V1/to"));
    EXPECT_TRUE(Temporaries(card.path()).empty());
    EXPECT_FALSE(Exists(stage / "CarDB/BMW/V6.30"));  // moved: it held files only
    EXPECT_EQ(Exists(stage / "CarDB/AUDI"), with_link);
  }
}

TEST_F(WholeCopyTest, ACardTooFullForTheCopyKeepsExactlyWhatItHeld) {
  test::SizedMount card(1 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  MakeCardAndStage(card.path());
  WriteFile(stage_ / "sys/system/big.bin", std::string(1000 << 10, 'b'));
  const Tree before = Snapshot(card.path());
  WholeCopyOutcome outcome = CopyTreeWhole(stage_.path(), card.path(), "", job_, Last("data.en"));
  EXPECT_EQ(outcome.result, WholeCopyResult::kNoRoom) << outcome.error;
  EXPECT_EQ(Snapshot(card.path()), before);
}

// What a job leaves when it is killed at each moment of a copy, and what the next job on the
// card makes of it: an uncommitted copy is undone, a committed one finished.
TEST_F(WholeCopyTest, TheNextJobUndoesAKilledCopyOrFinishesACommittedOne) {
  enum class Moment { kWhileCopying, kCommitted };
  for (Moment moment : {Moment::kWhileCopying, Moment::kCommitted}) {
    SCOPED_TRACE(moment == Moment::kWhileCopying ? "killed while copying" : "killed committed");
    TempDir card("kest-card");
    MakeCardAndStage(card.path());
    const Tree before = Snapshot(card.path());
    const Tree after = Expected(card.path());

    pid_t pid = ::fork();
    if (pid == 0) {
      JobControl job;
      WholeCopy copy(card.path(), "");
      bool ok = copy.Copy(stage_.path(), job, SystemProgram()).result == WholeCopyResult::kDone;
      if (ok && moment == Moment::kCommitted) ok = copy.MarkCommitted();
      ::_exit(ok ? 0 : 1);  // killed: no destructor tidies up
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Meanwhile the card shows nothing new under a name of its own: only temporary names.
    Tree seen = Snapshot(card.path());
    for (const std::string& name : Temporaries(card.path())) seen.erase(name);
    for (auto it = seen.begin(); it != seen.end();) {
      it = it->first.find("/.kest-") != std::string::npos ? seen.erase(it) : std::next(it);
    }
    EXPECT_EQ(seen, before);
    EXPECT_FALSE(Temporaries(card.path()).empty());

    FinishInterruptedCopies(card.path());
    EXPECT_EQ(Snapshot(card.path()), moment == Moment::kCommitted ? after : before);
    FinishInterruptedCopies(card.path());  // nothing left to do
    EXPECT_EQ(Snapshot(card.path()), moment == Moment::kCommitted ? after : before);
  }
}

// The named file is renamed into place after every other one: a commit that breaks off (here a
// folder that appears under the new folder's name meanwhile) leaves the version without it, and
// the next job puts it there.
TEST_F(WholeCopyTest, TheLastFileArrivesAfterAllOthers) {
  WriteFile(card_ / "CarDB/BMW/V6.30/data.de", "the version in another language");
  WriteFile(stage_ / "data.en", "new bmw");
  WriteFile(stage_ / "other.bin", "o");
  WriteFile(stage_ / "menu/list.txt", "menu");
  WholeCopy copy(card_.path(), "CarDB/BMW/V6.30");
  ASSERT_EQ(copy.Copy(stage_.path(), job_, Last("DATA.EN")).result, WholeCopyResult::kDone);
  fs::create_directories(card_ / "CarDB/BMW/V6.30/menu/someone else's");
  EXPECT_EQ(copy.Commit().result, WholeCopyResult::kFailed);
  EXPECT_FALSE(Exists(card_ / "CarDB/BMW/V6.30/data.en"));

  FinishInterruptedCopies(card_.path());
  EXPECT_EQ(ReadFile(card_ / "CarDB/BMW/V6.30/data.en"), "new bmw");
  EXPECT_EQ(ReadFile(card_ / "CarDB/BMW/V6.30/other.bin"), "o");
  EXPECT_FALSE(Exists(card_ / "CarDB/BMW/V6.30/menu/list.txt"));  // never over another's folder
  EXPECT_TRUE(Temporaries(card_.path()).empty());
}

TEST_F(WholeCopyTest, NothingIsWrittenThroughALinkOnTheCard) {
  TempDir outside("kest-outside");
  WriteFile(outside / "BMW/V6.20/data.en", "elsewhere");
  WriteFile(outside / "note.txt", "elsewhere");
  fs::create_directory_symlink(outside.path(), card_ / "CarDB");
  WriteFile(stage_ / "BMW/V6.30/data.en", "new bmw");
  WholeCopyOutcome outcome = CopyTreeWhole(stage_.path(), card_.path(), "CarDB", job_);
  EXPECT_EQ(outcome.result, WholeCopyResult::kFailed);
  EXPECT_FALSE(Exists(outside / "BMW/V6.30"));
  EXPECT_TRUE(Temporaries(card_.path()).empty());

  // A link where a file goes is replaced, the file it points to stays as it was.
  fs::remove(card_ / "CarDB");
  fs::create_directories(card_ / "sys");
  fs::create_symlink(outside / "note.txt", card_ / "sys/note.txt");
  WriteFile(stage_ / "sys/note.txt", "new note");
  outcome = CopyTreeWhole(stage_ / "sys", card_.path(), "sys", job_);
  EXPECT_EQ(outcome.result, WholeCopyResult::kDone) << outcome.error;
  EXPECT_FALSE(fs::is_symlink(card_ / "sys/note.txt"));
  EXPECT_EQ(ReadFile(card_ / "sys/note.txt"), "new note");
  EXPECT_EQ(ReadFile(outside / "note.txt"), "elsewhere");
}

}  // namespace
}  // namespace kest
