// The companion program, run as a real process from a program folder of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "platform/named_mutex.h"
#include "tests/selfupdate/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using platform::NamedMutex;
using platform::NamedMutexPath;
using test::ChildProcess;
using test::ReadFile;

constexpr double kGenerous = 60;  // seconds; only keeps a broken companion from hanging a test

mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// <folder>/tolvoHelperUpdate (a copy of the built companion), <folder>/KEST update utility and,
// when asked, <folder>/temp/KEST update utility. Named mutexes live in a runtime folder of the
// test's own, which the companion inherits through XDG_RUNTIME_DIR.
class CompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    fs::copy_file(KEST_COMPANION_BINARY, companion_);
    test::WriteFile(target_, "old program");
    ::chmod(target_.c_str(), 0755);
  }
  void PutNewCopy(mode_t mode = 0644) {
    test::WriteFile(new_copy_, "new program");
    ::chmod(new_copy_.c_str(), mode);
  }

  test::TempDir runtime_{"kest-runtime"};
  test::TempDir folder_{"kest-program"};
  std::string companion_ = folder_ / "tolvoHelperUpdate";
  std::string target_ = folder_ / "KEST update utility";
  std::string new_copy_ = folder_ / "temp/KEST update utility";
};

TEST_F(CompanionTest, WaitsWhileTheMainProgramRunsThenReplacesIt) {
  PutNewCopy(0644);  // delivered without its execute bit
  NamedMutex main_program;
  ASSERT_EQ(main_program.Create("kestHelperMutex"), NamedMutex::Outcome::Created);
  test::LockTries tries(NamedMutexPath("kestHelperMutex"));
  ChildProcess companion({companion_, new_copy_});

  // Three tries of the main program's mutex later it still waits and has touched nothing.
  EXPECT_TRUE(tries.WaitFor(3, [&] { return !companion.Running(); }));
  EXPECT_TRUE(companion.Running());
  EXPECT_EQ(ReadFile(target_), "old program");
  EXPECT_EQ(ReadFile(new_copy_), "new program");

  main_program.Close();  // the main program ends
  EXPECT_EQ(companion.WaitForExit(kGenerous), 0);
  EXPECT_EQ(ReadFile(target_), "new program");
  EXPECT_EQ(Mode(target_), 0755u);  // the replaced executable's bits
  EXPECT_FALSE(test::Exists(new_copy_));
  EXPECT_FALSE(test::Exists(folder_ / "temp"));  // emptied, so removed
}

TEST_F(CompanionTest, AMainProgramKilledOutrightReleasesTheWait) {
  PutNewCopy(0755);
  // A stand-in main program: a child process that holds the mutex until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t main_program = ::fork();
  if (main_program == 0) {
    NamedMutex mutex;
    char held = mutex.Create("kestHelperMutex") == NamedMutex::Outcome::Created;
    ssize_t ignored = ::write(ready[1], &held, 1);
    (void)ignored;
    for (;;) ::pause();
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(held);

  test::LockTries tries(NamedMutexPath("kestHelperMutex"));
  ChildProcess companion({companion_});
  // It found the mutex held and tried again: it waits.
  EXPECT_TRUE(tries.WaitFor(2, [&] { return !companion.Running(); }));
  EXPECT_TRUE(companion.Running());
  ::kill(main_program, SIGKILL);
  ::waitpid(main_program, nullptr, 0);
  EXPECT_EQ(companion.WaitForExit(kGenerous), 0);
  EXPECT_EQ(ReadFile(target_), "new program");
}

TEST_F(CompanionTest, ReplacesAReadOnlyExecutableAndKeepsTempWithOtherFiles) {
  PutNewCopy(0755);
  test::WriteFile(folder_ / "temp/notes.txt", "kept");
  ::chmod(target_.c_str(), 0555);
  ::chmod((folder_ / "temp").c_str(), 0755);
  ChildProcess companion({companion_, new_copy_});
  EXPECT_EQ(companion.WaitForExit(kGenerous), 0);
  EXPECT_EQ(ReadFile(target_), "new program");
  EXPECT_EQ(Mode(target_), 0555u);  // read-only as the replaced one was
  EXPECT_EQ(ReadFile(folder_ / "temp/notes.txt"), "kept");
}

// Every user of a shared installation must still be able to start the new executable, however
// the copy came: it takes the replaced one's permission bits; without one it keeps its own, and
// its owner may execute it at least.
TEST_F(CompanionTest, TheNewExecutableKeepsTheReplacedOnesModeBits) {
  struct Case {
    mode_t old_mode;  // 0: no old executable
    mode_t new_mode;
    mode_t result;
  } cases[] = {
      {0755, 0644, 0755},  // was -rwxr--r--: other users could no longer start it
      {0750, 0777, 0750},
      {0, 0644, 0744},
      {0, 0711, 0711},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.old_mode) + " " + std::to_string(c.new_mode));
    fs::remove(target_);
    if (c.old_mode != 0) {
      test::WriteFile(target_, "old program");
      ::chmod(target_.c_str(), c.old_mode);
    }
    PutNewCopy(c.new_mode);
    ChildProcess companion({companion_});
    EXPECT_EQ(companion.WaitForExit(kGenerous), 0);
    EXPECT_EQ(ReadFile(target_), "new program");
    EXPECT_EQ(Mode(target_), c.result);
  }
}

// A new copy on another file system is copied across; a failed fsync on the copy fails the
// replacement, and the companion still closes every file it opened (the fsync used to skip
// the close). fsync and the cross-device rename are made to fail by a preloaded library, which
// also reports the descriptors still open when the companion ends.
TEST_F(CompanionTest, AFailedCopyAcrossFileSystemsLeavesNoFileOpen) {
  PutNewCopy(0755);
  const std::string report = folder_ / "open-fds.txt";
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // The library comes before the sanitizer's runtime in the list of loaded libraries.
  ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(),
           1);
  ::setenv("LD_PRELOAD", KEST_FAILING_CALLS_LIBRARY, 1);
  ::setenv("KEST_OPEN_FDS_FILE", report.c_str(), 1);
  ChildProcess companion({companion_});
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("KEST_OPEN_FDS_FILE");
  ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
  EXPECT_EQ(companion.WaitForExit(kGenerous), 0);
  EXPECT_EQ(ReadFile(target_), "old program");
  EXPECT_EQ(ReadFile(new_copy_), "new program");
  EXPECT_FALSE(test::Exists(target_ + ".part"));
  ASSERT_TRUE(test::Exists(report));
  EXPECT_EQ(ReadFile(report), "");
}

// When a lock file is another user's to hold or open, the companion cannot tell whether the
// main program still runs: it replaces nothing.
TEST_F(CompanionTest, ALockFileThatIsNotTheUsersOwnReplacesNothing) {
  struct Case {
    const char* lock;
    int status;
  } cases[] = {
      {"kestHelperMutex", 0},        // the main program's: it may still be running
      {"kestHelperUpdateMutex", 1},  // its own: it cannot even tell another companion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    PutNewCopy(0755);
    const std::string lock = platform::NamedMutexPath(c.lock);
    test::WriteFile(lock, "");
    ::chmod(lock.c_str(), 0644);  // anyone may open it and take its lock
    ChildProcess companion({companion_});
    EXPECT_EQ(companion.WaitForExit(kGenerous), c.status);
    EXPECT_EQ(ReadFile(target_), "old program");
    EXPECT_EQ(ReadFile(new_copy_), "new program");
    fs::remove(lock);
  }
}

TEST_F(CompanionTest, PutsTheNewCopyInPlaceWhenTheExecutableIsMissing) {
  PutNewCopy(0700);
  fs::remove(target_);
  ChildProcess companion({companion_});
  EXPECT_EQ(companion.WaitForExit(kGenerous), 0);
  EXPECT_EQ(ReadFile(target_), "new program");
}

TEST_F(CompanionTest, WithNothingToDoItEndsAndChangesNothing) {
  ::chmod(target_.c_str(), 0444);
  ChildProcess companion({companion_});
  EXPECT_EQ(companion.WaitForExit(kGenerous), 0);
  EXPECT_EQ(ReadFile(target_), "old program");
  EXPECT_EQ(Mode(target_), 0444u);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"KEST update utility", "tolvoHelperUpdate"}));
}

TEST_F(CompanionTest, OfTwoStartedTogetherOneEndsWithStatusOne) {
  PutNewCopy();
  NamedMutex main_program;
  ASSERT_EQ(main_program.Create("kestHelperMutex"), NamedMutex::Outcome::Created);
  ChildProcess first({companion_, new_copy_});
  ChildProcess second({companion_, new_copy_});
  // One of them ends at once with 1; the other keeps waiting for the main program.
  std::optional<int> a;
  std::optional<int> b;
  for (int i = 0; i < 3000 && !a && !b; ++i) {
    a = first.WaitForExit(0.01);
    b = second.WaitForExit(0.01);
  }
  ASSERT_TRUE(a || b);
  EXPECT_EQ(a ? *a : *b, 1);
  EXPECT_EQ(ReadFile(target_), "old program");

  main_program.Close();
  ChildProcess& waiting = a ? second : first;
  EXPECT_EQ(waiting.WaitForExit(kGenerous), 0);
  EXPECT_EQ(ReadFile(target_), "new program");
}

TEST_F(CompanionTest, ACompanionThatFindsAnotherRunningEndsAtOnce) {
  PutNewCopy();
  NamedMutex other_companion;
  ASSERT_EQ(other_companion.Create("kestHelperUpdateMutex"), NamedMutex::Outcome::Created);
  ChildProcess companion({companion_});
  EXPECT_EQ(companion.WaitForExit(kGenerous), 1);
  EXPECT_EQ(ReadFile(target_), "old program");
  EXPECT_EQ(ReadFile(new_copy_), "new program");
}

}  // namespace
}  // namespace kest
