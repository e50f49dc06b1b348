// A job's own folder in the temporary folder: private, gone with its object, and removed by the
// next job when the process that made it ended without removing it.

#include "platform/run_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace kest::platform {
namespace {

namespace fs = std::filesystem;
using test::Exists;

// A child process that makes a run folder with a read-only file in a read-only folder, reports
// its path through a pipe, and then either ends at once without removing it (as a killed
// program does) or holds it until it is killed.
struct Maker {
  pid_t pid = -1;
  std::string path;

  static Maker Start(bool hold) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    Maker maker;
    maker.pid = ::fork();
    if (maker.pid == 0) {
      ::close(report[0]);
      Expected<RunFolder> folder = RunFolder::Make("KestSD");
      std::string path = folder ? folder->path() : std::string();
      if (folder) {
        test::WriteFile(path + "stage/sys/locked.bin", "read-only");
        ::chmod((path + "stage/sys/locked.bin").c_str(), 0444);
        ::chmod((path + "stage/sys").c_str(), 0555);
      }
      ssize_t ignored = ::write(report[1], path.c_str(), path.size() + 1);
      (void)ignored;
      if (hold) {
        for (;;) ::pause();
      }
      ::_exit(0);  // no destructor runs: the folder stays behind
    }
    ::close(report[1]);
    char buffer[4096] = {};
    ssize_t got = ::read(report[0], buffer, sizeof buffer - 1);
    EXPECT_GT(got, 1);
    ::close(report[0]);
    maker.path = buffer;
    if (!hold) ::waitpid(maker.pid, nullptr, 0);
    return maker;
  }
  void End() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(RunFolder, EachJobHasAPrivateFolderOfItsOwnThatGoesWithIt) {
  test::ScopedTmpDir tmp;
  Expected<RunFolder> first = RunFolder::Make("KestSD");
  Expected<RunFolder> second = RunFolder::Make("KestSD");
  ASSERT_TRUE(first && second);
  const std::string path = first->path();
  EXPECT_NE(path, second->path());
  EXPECT_EQ(path.rfind(tmp.path() + "/KestSD-" + std::to_string(::getpid()) + "-", 0), 0u)
      << path;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  test::WriteFile(path + "stage/locked.bin", "read-only");
  ::chmod((path + "stage/locked.bin").c_str(), 0444);
  ::chmod((path + "stage").c_str(), 0555);
  RunFolder moved = std::move(first).value();
  EXPECT_EQ(moved.path(), path);
  moved.Remove();
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Exists(second->path()));
}

TEST(RunFolder, TheNextJobRemovesOnlyTheFoldersOfProcessesThatEnded) {
  test::ScopedTmpDir tmp;
  Maker running = Maker::Start(/*hold=*/true);
  Maker killed = Maker::Start(/*hold=*/false);
  const std::string dead = std::to_string(killed.pid);
  const std::string alive = std::to_string(::getpid());
  // Made by hand: a job killed before it made its lock file, and one that is just making it.
  fs::create_directories(tmp.path() + "/KestSD-" + dead + "-nolock");
  fs::create_directories(tmp.path() + "/KestSD-" + alive + "-making");
  // Other names and other kinds of entry are none of a job's folders.
  test::WriteFile(tmp.path() + "/KestSD/old.bin", "a folder of an older program");
  test::WriteFile(tmp.path() + "/KestSD-" + dead + "-file", "a file");
  fs::create_directories(tmp.path() + "/KestSD-x-y");
  fs::create_directories(tmp.path() + "/Other-" + dead + "-abcdef");

  Expected<RunFolder> mine = RunFolder::Make("KestSD");  // sweeps first
  ASSERT_TRUE(mine);
  const struct {
    std::string path;
    bool stays;
  } cases[] = {
      {killed.path, false},
      {tmp.path() + "/KestSD-" + dead + "-nolock", false},
      {running.path, true},
      {tmp.path() + "/KestSD-" + alive + "-making", true},
      {tmp.path() + "/KestSD/old.bin", true},
      {tmp.path() + "/KestSD-" + dead + "-file", true},
      {tmp.path() + "/KestSD-x-y", true},
      {tmp.path() + "/Other-" + dead + "-abcdef", true},
      {mine->path(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(Exists(c.path), c.stays) << c.path;

  // Once its process has ended, the held folder goes too.
  running.End();
  RemoveAbandonedRunFolders("KestSD");
  EXPECT_FALSE(Exists(running.path));
  EXPECT_TRUE(Exists(mine->path()));
}

TEST(RunFolder, TheProcessIsReadFromNamesOfTheFormOnly) {
  const struct {
    const char* name;
    pid_t pid;
  } cases[] = {
      {"KestSD-123-abc", 123},       {"KestSD-007-x", 7},
      {"KestSD-2147483647-x", 2147483647},
      {"KestSD-2147483648-x", 0},    // beyond pid_t
      {"KestSD-4294967297-x", 0},    // would wrap to 1, which always runs
      {"KestSD-0-x", 0},             {"KestSD--5-x", 0},      {"KestSD-+5-x", 0},
      {"KestSD- 5-x", 0},            {"KestSD-5-", 0},        {"KestSD-5", 0},
      {"KestSD-5x-y", 0},            {"KestSD-", 0},          {"KestSDX-5-y", 0},
      {"Other-5-y", 0},              {"KestSD-99999999999999999999-y", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessOfRunFolderName(c.name, "KestSD"), c.pid) << c.name;
}

}  // namespace
}  // namespace kest::platform
