/*
 * Tests a lock taken by name through a lock file: where the file lies, that a second Create in
 * this process or another sees AlreadyExisted, that the lock ends with its holder's death or
 * Close, and that a folder that cannot be opened gives Failed while a lock file others could reach
 * gives Unsafe with a reason. The fixture points XDG_RUNTIME_DIR at a fresh folder before each
 * test, so every path NamedMutexPath derives lands there. StartHolder forks a child so that a lock
 * can be held by another process.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace kest::platform {
namespace {

// Each test takes its mutexes in a runtime folder of its own.
class NamedMutexTest : public ::testing::Test {
 protected:
  // runtime_ is built with the fixture, before SetUp runs, so its folder exists when the variable
  // is set; the overwrite flag 1 replaces whatever value the environment already held.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }
  test::TempDir runtime_{"kest-runtime"};
};

// A child process that takes the mutex, reports the outcome through a pipe and then holds it
// until it is killed.
pid_t StartHolder(const char* name, NamedMutex::Outcome& outcome) {
  // The pipe carries the child's Outcome back; the parent's read blocks until the child has
  // written, so when StartHolder returns the child has already taken the lock or failed to.
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    NamedMutex mutex;
    NamedMutex::Outcome result = mutex.Create(name);
    // The enum's raw bytes are sent; both sides run the same program after fork, so the parent
    // reads them back as the same value.
    ssize_t ignored = ::write(report[1], &result, sizeof result);
    (void)ignored;
    // The child never returns into the test framework; it waits until the SIGKILL sent by the test
    // ends it, and the caller then reaps it with waitpid.
    for (;;) ::pause();
  }
  ::close(report[1]);
  // If the child dies before writing, the short read fails this check and outcome keeps the value
  // the caller gave it.
  EXPECT_EQ(::read(report[0], &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
  ::close(report[0]);
  return pid;
}

TEST_F(NamedMutexTest, LockFileFollowsTheProtocol) {
  EXPECT_EQ(NamedMutexPath("kestHelperMutex"), runtime_.path() + "/kestHelperMutex.lock");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR the file goes to /tmp with the uid in its name, for uid 1000
  // "/tmp/kestHelperMutex-1000.lock".
  EXPECT_EQ(NamedMutexPath("kestHelperMutex"),
            "/tmp/kestHelperMutex-" + std::to_string(::getuid()) + ".lock");
}

TEST_F(NamedMutexTest, ASecondHolderInAnotherProcessSeesAlreadyExisted) {
  NamedMutex mine;
  ASSERT_EQ(mine.Create("kestHelperMutex"), NamedMutex::Outcome::Created);
  EXPECT_TRUE(mine.Held());

  NamedMutex::Outcome theirs{};
  pid_t pid = StartHolder("kestHelperMutex", theirs);
  EXPECT_EQ(theirs, NamedMutex::Outcome::AlreadyExisted);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  // The flock tool of util-linux, as a script would test it, agrees.
  std::string lock = NamedMutexPath("kestHelperMutex");
  // flock -n fails at once with exit 1 while mine holds the file and exits 0 after Close, so the
  // mutex is an flock lock other tools see.
  EXPECT_EQ(*RunAndWait({"flock", "-n", lock, "true"}), 1);
  mine.Close();
  EXPECT_FALSE(mine.Held());
  EXPECT_EQ(*RunAndWait({"flock", "-n", lock, "true"}), 0);
}

TEST_F(NamedMutexTest, SigkillOfTheHolderReleasesIt) {
  NamedMutex::Outcome theirs{};
  pid_t pid = StartHolder("kestHelperUpdateMutex", theirs);
  ASSERT_EQ(theirs, NamedMutex::Outcome::Created);
  NamedMutex mine;
  EXPECT_EQ(mine.Create("kestHelperUpdateMutex"), NamedMutex::Outcome::AlreadyExisted);
  EXPECT_FALSE(mine.Held());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(mine.Create("kestHelperUpdateMutex"), NamedMutex::Outcome::Created);
}

TEST_F(NamedMutexTest, WithinOneProcessASecondCreateAlsoSeesIt) {
  NamedMutex first;
  NamedMutex second;
  ASSERT_EQ(first.Create("m"), NamedMutex::Outcome::Created);
  EXPECT_EQ(second.Create("m"), NamedMutex::Outcome::AlreadyExisted);
  // The moved-from object no longer holds the lock, so it may Create again later.
  NamedMutex moved = std::move(first);  // the lock goes with the object
  EXPECT_FALSE(first.Held());
  EXPECT_EQ(second.Create("m"), NamedMutex::Outcome::AlreadyExisted);
  moved.Close();
  EXPECT_EQ(second.Create("m"), NamedMutex::Outcome::Created);
  EXPECT_EQ(second.Create("other"), NamedMutex::Outcome::Created);  // Create closes the old one
  EXPECT_EQ(first.Create("m"), NamedMutex::Outcome::Created);
}

TEST_F(NamedMutexTest, FailsWhenTheLockFileCannotBeOpened) {
  ::setenv("XDG_RUNTIME_DIR", (runtime_ / "missing").c_str(), 1);
  NamedMutex mutex;
  EXPECT_EQ(mutex.Create("m"), NamedMutex::Outcome::Failed);
  EXPECT_FALSE(mutex.Held());
}

// A lock file that another user made first, or may open, or may replace, would let them hold
// the user's programs or make the guard and the companion's wait see nothing: refused with
// the reason, never used.
TEST_F(NamedMutexTest, ALockFileThatIsNotTheUsersOwnIsRefused) {
  struct Case {
    const char* what;
    void (*prepare)(const std::string& folder, const std::string& lock);
    bool needs_root;
    const char* problem;  // LOCK and FOLDER stand for the paths
  };
  const Case cases[] = {
      {"made first by another user, open to all",
       [](const std::string&, const std::string& lock) {
         test::WriteFile(lock, "");
         ::chmod(lock.c_str(), 0666);
         test::GiveToOtherUser(lock);
       },
       true, "the lock file LOCK belongs to another user (uid 4242)"},
      {"made first by another user, for them only",
       [](const std::string&, const std::string& lock) {
         test::WriteFile(lock, "");
         ::chmod(lock.c_str(), 0600);
         test::GiveToOtherUser(lock);
       },
       true, "the lock file LOCK belongs to another user (uid 4242)"},
      {"our own, but others may open it and take its lock",
       [](const std::string&, const std::string& lock) {
         test::WriteFile(lock, "");
         ::chmod(lock.c_str(), 0644);
       },
       false, "the lock file LOCK is open to other users (mode 0644)"},
      {"a link planted under its name",
       [](const std::string& folder, const std::string& lock) {
         ::symlink((folder + "/target").c_str(), lock.c_str());
       },
       false, "the lock file LOCK is a symbolic link"},
      {"in a folder where others may replace it",
       [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 0777); },
       false, "the folder FOLDER is open to other users (mode 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that need a file of another owner are skipped, with the reason printed, when
    // CannotGiveAway says it cannot be done here.
    if (c.needs_root && !test::CannotGiveAway().empty()) {
      std::printf("case left out (%s): %s\n", test::CannotGiveAway().c_str(), c.what);
      continue;
    }
    test::TempDir runtime("kest-runtime");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string lock = NamedMutexPath("kestHelperMutex");
    c.prepare(runtime.path(), lock);
    struct stat before {};
    // Records whether prepare left an entry at the lock path, so the test can check that Create
    // neither made, removed nor changed it.
    const bool existed = ::lstat(lock.c_str(), &before) == 0;
    NamedMutex mutex;
    EXPECT_EQ(mutex.Create("kestHelperMutex"), NamedMutex::Outcome::Unsafe);
    EXPECT_FALSE(mutex.Held());
    std::string expected = c.problem;
    // The placeholder becomes the real path, for the link case "the lock file
    // <runtime>/kestHelperMutex.lock is a symbolic link".
    if (size_t at = expected.find("LOCK"); at != std::string::npos) expected.replace(at, 4, lock);
    if (size_t at = expected.find("FOLDER"); at != std::string::npos) {
      expected.replace(at, 6, runtime.path());
    }
    EXPECT_NE(mutex.problem().find(expected), std::string::npos) << mutex.problem();
    // Had Create opened the planted link, it would have made the file it points to.
    EXPECT_FALSE(test::Exists(runtime / "target"));  // a link is not followed
    struct stat after {};
    EXPECT_EQ(::lstat(lock.c_str(), &after) == 0, existed);
    if (existed) {
      EXPECT_EQ(after.st_mode, before.st_mode);  // left as it was
    }
  }
  // The lock file the program makes itself is the user's alone.
  ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  NamedMutex mutex;
  ASSERT_EQ(mutex.Create("kestHelperMutex"), NamedMutex::Outcome::Created);
  struct stat st {};
  ASSERT_EQ(::stat(NamedMutexPath("kestHelperMutex").c_str(), &st), 0);
  // Only the owner's permission bits are set, so the fresh file would pass the checks of the cases
  // above.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

}  // namespace
}  // namespace kest::platform
