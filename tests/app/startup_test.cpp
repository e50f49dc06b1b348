/*
 * Checks the start-up steps: PrepareStartUp setting the package language, the paths of en.xml and
 * the 7z files under the temporary folder, and the interface language taken from the locale.
 * SingleInstanceGuard holds a named mutex whose lock file sits under XDG_RUNTIME_DIR, and the
 * tests check its refusals when that lock file or the temporary folder is open to other users. The
 * fixture gives each test its own runtime, language and temporary folders and clears the locale
 * variables, so the LANG a test sets alone picks the language.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "resources/embedded_files.h"
#include "settings/language_table.h"
#include "tests/selfupdate/child_process.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    SetLanguageFolder(languages_.path());
    // LC_ALL and LC_MESSAGES outrank LANG, so a value left in the environment would hide the LANG
    // that each test sets.
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
  }
  test::TempDir runtime_{"kest-runtime"};
  test::TempDir languages_{"kest-language"};
  test::ScopedTmpDir tmp_;
};

TEST_F(StartUpTest, PreparesSessionFilesAndLanguage) {
  CKestHelperApp app;
  app.session.packageLanguage = "de";
  test::WriteFile(languages_ / "ru.xml",
                  "<resources><string name=\"EXEHAVESTART\">Программа уже запущена.</string>"
                  "</resources>");
  ::setenv("LANG", "ru_RU.UTF-8", 1);
  PrepareStartUp(app);
  // The package language ends as "en" whatever it held, while the interface language follows LANG:
  // ru_RU.UTF-8 gives "ru", whose text is read from ru.xml in the language folder.
  EXPECT_EQ(app.session.packageLanguage, "en");
  EXPECT_EQ(EnXmlPath(), tmp_.path() + "/en.xml");
  EXPECT_EQ(SevenZipExePath(), tmp_.path() + "/7z");
  EXPECT_EQ(SevenZipDllPath(), tmp_.path() + "/7z.so");
  EXPECT_EQ(CurrentUiLanguage(), "ru");
  EXPECT_EQ(GetLangString("EXEHAVESTART"), "Программа уже запущена.");
}

TEST_F(StartUpTest, AMissingTableStillStartsInEnglish) {
  CKestHelperApp app;
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // No de.xml is in the language folder, so the interface falls back to English and its built-in
  // text.
  PrepareStartUp(app);
  EXPECT_EQ(CurrentUiLanguage(), "en");
  EXPECT_EQ(GetLangString("EXEHAVESTART"), "The program has started.");
}

TEST_F(StartUpTest, ASecondInstanceIsTurnedAwayUntilTheFirstEnds) {
  SingleInstanceGuard first;
  ASSERT_EQ(first.Acquire(), SingleInstanceGuard::Outcome::Running);
  EXPECT_TRUE(first.Held());

  // Another process (the flock tool, following the same protocol) sees the mutex taken.
  test::ChildProcess probe(
      {"/usr/bin/flock", "-n", platform::NamedMutexPath(kMainInstanceMutex), "true"});
  // With -n, flock gives up at once and exits with 1 while another process holds the lock.
  EXPECT_EQ(probe.WaitForExit(60), 1);

  SingleInstanceGuard second;
  EXPECT_EQ(second.Acquire(), SingleInstanceGuard::Outcome::AnotherInstance);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_EQ(second.Acquire(), SingleInstanceGuard::Outcome::Running);
}

TEST_F(StartUpTest, AGuardThatCannotBeMadeDoesNotStopTheProgram) {
  ::setenv("XDG_RUNTIME_DIR", (runtime_ / "missing").c_str(), 1);
  SingleInstanceGuard guard;
  // No lock file can be made in a missing folder; the outcome says so, and the program still runs
  // without a guard.
  EXPECT_EQ(guard.Acquire(), SingleInstanceGuard::Outcome::Unguarded);
}

// What another user made must stop the program instead of being used or silently passed by:
// a guard whose lock file others may open, and a temporary folder others may write in.
TEST_F(StartUpTest, WhatAnotherUserCouldUseStopsTheProgramWithTheReason) {
  const std::string lock = platform::NamedMutexPath(kMainInstanceMutex);
  test::WriteFile(lock, "");
  ::chmod(lock.c_str(), 0666);
  SingleInstanceGuard guard;
  EXPECT_EQ(guard.Acquire(), SingleInstanceGuard::Outcome::Unsafe);
  EXPECT_FALSE(guard.Held());
  EXPECT_EQ(guard.problem(), "the lock file " + lock + " is open to other users (mode 0666)");

  EXPECT_TRUE(StartUpProblem().ok());
  ::chmod(tmp_.path().c_str(), 0777);  // $TMPDIR: others may write, no sticky bit
  Status problem = StartUpProblem();
  ::chmod(tmp_.path().c_str(), 0700);
  ASSERT_FALSE(problem.ok());
  EXPECT_NE(problem.error().message.find("the folder " + tmp_.path() +
                                         " is open to other users (mode 0777)"),
            std::string::npos)
      << problem.error().message;
}

}  // namespace
}  // namespace kest
