// The folder routines around an installation.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

#include "install/folder_tree.h"
#include "tests/support/event_wait.h"
#include "tests/support/sized_mount.h"
#include "tests/support/temp_dir.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder and its own JobControl, so a pause set in one test
// cannot hold another test's copy.
class FolderTreeTest : public ::testing::Test {
 protected:
  TempDir dir_{"kest-folders"};
  JobControl job_;
};

// lstat, not stat: a link reports its own mode rather than its target's, and a missing path gives
// 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(FolderTreeTest, CopyReplacesFilesOfTheSameNameAndKeepsTheOthers) {
  WriteFile(dir_ / "src/CarDB/BENZ/V2/data.en", "v2");
  WriteFile(dir_ / "src/CarDB/BENZ/V2/.hidden", "hidden files are copied too");
  WriteFile(dir_ / "src/sys/locked.bin", "new locked");
  ::chmod((dir_ / "src/sys/locked.bin").c_str(), 0444);
  // The access time is left alone (UTIME_OMIT) and the modification time is set to 1'500'000'000,
  // so a copy that stamped the current time would fail the comparison below.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
  ::utimensat(AT_FDCWD, (dir_ / "src/CarDB/BENZ/V2/data.en").c_str(), times, 0);
  WriteFile(dir_ / "card/CarDB/BENZ/V1/data.en", "v1");
  // The old file is longer than the new one and read-only, so anything short of a full replacement
  // would fail to open it or leave its tail behind the new bytes.
  WriteFile(dir_ / "card/sys/locked.bin", "old locked, longer");
  ::chmod((dir_ / "card/sys/locked.bin").c_str(), 0444);

  ASSERT_TRUE(CopyFolderTree(dir_ / "src", dir_ / "card", job_));
  EXPECT_EQ(ReadFile(dir_ / "card/CarDB/BENZ/V1/data.en"), "v1");
  EXPECT_EQ(ReadFile(dir_ / "card/CarDB/BENZ/V2/data.en"), "v2");
  EXPECT_EQ(ReadFile(dir_ / "card/CarDB/BENZ/V2/.hidden"), "hidden files are copied too");
  EXPECT_EQ(ReadFile(dir_ / "card/sys/locked.bin"), "new locked");
  EXPECT_EQ(ModeOf(dir_ / "card/sys/locked.bin") & 0222, 0u);  // read-only travels along
  EXPECT_EQ(fs::last_write_time(dir_ / "card/CarDB/BENZ/V2/data.en"),
            fs::last_write_time(dir_ / "src/CarDB/BENZ/V2/data.en"));
}

// "new" needs only its last level made, while "no/such/parent" would need two, and that copy is
// refused.
TEST_F(FolderTreeTest, CopyMakesOneMissingLevelAndRefusesEmptyOrMissingSources) {
  WriteFile(dir_ / "src/a.txt", "a");
  EXPECT_TRUE(CopyFolderTree(dir_ / "src", dir_ / "new", job_));
  EXPECT_EQ(ReadFile(dir_ / "new/a.txt"), "a");
  EXPECT_FALSE(CopyFolderTree(dir_ / "src", dir_ / "no/such/parent", job_));
  EXPECT_FALSE(CopyFolderTree("", dir_ / "new", job_));
  EXPECT_FALSE(CopyFolderTree(dir_ / "missing", dir_ / "new", job_));
}

TEST_F(FolderTreeTest, CopyNeverWritesThroughALinkOnTheDestination) {
  WriteFile(dir_ / "outside.txt", "outside");
  WriteFile(dir_ / "src/f.txt", "copied");
  fs::create_directories(dir_ / "card");
  // The destination name is a link to a file outside the card; the copy must replace the link
  // itself.
  fs::create_symlink(dir_ / "outside.txt", dir_ / "card/f.txt");
  EXPECT_TRUE(CopyFolderTree(dir_ / "src", dir_ / "card", job_));
  EXPECT_FALSE(fs::is_symlink(dir_ / "card/f.txt"));
  EXPECT_EQ(ReadFile(dir_ / "card/f.txt"), "copied");
  EXPECT_EQ(ReadFile(dir_ / "outside.txt"), "outside");
}

TEST_F(FolderTreeTest, ACardThatFillsUpFailsTheCopyAndKeepsNoPartialFile) {
  // The card holds 1 MiB, and the three 400 KiB chunks alone come to 1200 KiB, so at least one
  // cannot fit.
  SizedMount card(1 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  const std::string chunk(400 << 10, 'c');
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteFile(dir_ / "src/" + name, chunk);
  WriteFile(dir_ / "src/small.txt", "fits");

  const Status copied = CopyFolderTree(dir_ / "src", card.path(), job_);
  ASSERT_FALSE(copied);
  // The error carries the file system's own code, ENOSPC, not a generic failure.
  EXPECT_EQ(copied.error().code, ENOSPC) << copied.error().message;
  // Every file on the card is whole; the one that did not fit is not there at all.
  size_t whole = 0;
  // Each file left on the card is compared with its source, so a file cut short by the full card
  // would show up here.
  for (const auto& entry : fs::directory_iterator(card.path())) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(dir_ / "src/" + name)) << name;
    ++whole;
  }
  // Fewer than the four source files means the one that did not fit was removed rather than left
  // behind.
  EXPECT_LT(whole, 4u);
}

TEST_F(FolderTreeTest, APausedCopyWaitsAndThenCompletes) {
  std::string big(20 << 20, 'b');
  WriteFile(dir_ / "src/big.bin", big);
  job_.Pause();
  auto done = std::async(std::launch::async,
                         [&] { return CopyFolderTree(dir_ / "src", dir_ / "card", job_); });
  // Held at a checkpoint before the file is whole; a copy that went on regardless ends the
  // wait as well.
  EXPECT_TRUE(WaitUntil([&] {
    return job_.ParkedWorkers() > 0 ||
           done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  // Exactly one worker: a single file's copy parks one thread at the checkpoint.
  EXPECT_EQ(job_.ParkedWorkers(), 1);
  // The file on the card is still short while the copy is held.
  EXPECT_LT(ReadFile(dir_ / "card/big.bin").size(), big.size());
  job_.Resume();
  ASSERT_EQ(done.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(ReadFile(dir_ / "card/big.bin"), big);
}

TEST_F(FolderTreeTest, FolderSizeSkipsDotFoldersAndAddsToTheRunningTotal) {
  WriteFile(dir_ / "t/a.bin", std::string(1000, 'a'));
  WriteFile(dir_ / "t/sub/b.bin", std::string(24, 'b'));
  WriteFile(dir_ / "t/.dotfile", std::string(10, 'd'));         // counted: a file
  WriteFile(dir_ / "t/.old/c.bin", std::string(5000, 'c'));     // not entered
  SetFolderSizeTotal(0);
  // 1000 + 24 + 10 = 1034; the 5000 bytes under ".old" are not counted.
  EXPECT_EQ(GetFolderSize(dir_ / "t"), 1034u);
  // The return value is the running total: the same tree again, with a trailing slash, gives 1034
  // + 1034 = 2068.
  EXPECT_EQ(GetFolderSize(dir_ / "t/"), 2068u);  // the total is process-wide
  EXPECT_EQ(FolderSizeTotal(), 2068u);
  SetFolderSizeTotal(0);
  // A missing folder adds nothing to a total reset to 0.
  EXPECT_EQ(GetFolderSize(dir_ / "missing"), 0u);
}

TEST_F(FolderTreeTest, DeleteRemovesTheTreeButLeavesReadOnlyFilesAndLinkTargets) {
  WriteFile(dir_ / "outside/keep.txt", "keep");
  WriteFile(dir_ / "stage/a/b/c.txt", "c");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "stage/link");
  // The link inside the tree is removed without being followed, so the folder it points to keeps
  // its file.
  EXPECT_TRUE(DeleteFolderTree(dir_ / "stage/"));
  EXPECT_FALSE(Exists(dir_ / "stage"));
  EXPECT_EQ(ReadFile(dir_ / "outside/keep.txt"), "keep");

  WriteFile(dir_ / "stage/x/locked.txt", "locked");
  WriteFile(dir_ / "stage/y/free.txt", "free");
  ::chmod((dir_ / "stage/x/locked.txt").c_str(), 0444);
  // The read-only file stays, so "x" and "stage" cannot be removed (ENOTEMPTY), while "y" goes
  // entirely.
  const Status kept = DeleteFolderTree(dir_ / "stage");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().code, ENOTEMPTY) << kept.error().message;
  EXPECT_TRUE(Exists(dir_ / "stage/x/locked.txt"));
  EXPECT_FALSE(Exists(dir_ / "stage/y"));

  // An empty path and a missing path are both refused.
  EXPECT_FALSE(DeleteFolderTree(""));
  EXPECT_FALSE(DeleteFolderTree(dir_ / "missing"));
}

TEST_F(FolderTreeTest, CreateFolderPathMakesEveryMissingLevel) {
  CreateFolderPath(dir_ / "p/q/r/s");
  EXPECT_TRUE(fs::is_directory(dir_ / "p/q/r/s"));
  // Calling it on a path that already exists is accepted and changes nothing.
  CreateFolderPath(dir_ / "p/q/r/s");  // existing: nothing happens
  EXPECT_TRUE(fs::is_directory(dir_ / "p/q/r/s"));
}

}  // namespace
}  // namespace kest::test
