/*
 * Exercises reading and writing option.ini. The file lives beside the program when that folder is
 * writable, and otherwise in the user's configuration folder. The HELPER login keys are read and
 * rewritten there, the SERVER host and URL are derived from it, and a path that is no regular file
 * or is too large yields defaults. SetOptionFilePath fixes the file for a test and drops the
 * cached URL; an empty path brings the location rules back. Saving writes a new 0600 file renamed
 * over the old one and changes only the login keys. Reading ignores name case, takes the first
 * duplicate, strips one pair of matching quotes and cuts long values.
 */
#include "settings/option_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "tests/support/read_only_folder.h"
#include "tests/support/sized_mount.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

using test::ReadFile;
using test::WriteFile;

// Turns CR and LF into blanks, which is how a saved value reads back, so a typed value can be
// compared with the loaded one.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Mixes zero bytes, non-UTF-8 bytes and INI-like text. It is used as std::string(kGarbage, sizeof
// kGarbage - 1), which keeps the inner zeros and drops only the terminator.
const char kGarbage[] = "\0\xff\xfe[HEL\0PER]\x01remember=1\n\xc3";

class OptionFileTest : public ::testing::Test {
 protected:
  // Points the module at this test's own option.ini before each test.
  void SetUp() override { SetOptionFilePath(path_); }
  void Put(const std::string& content) { WriteFile(path_, content); }

  test::TempDir dir_{"kest-options"};
  std::string path_ = dir_ / "option.ini";
};

// With an empty path the default ends in "/option.ini", and that slash is the last one in the
// path.
TEST_F(OptionFileTest, DefaultsToTheProgramFolder) {
  SetOptionFilePath("");
  EXPECT_EQ(OptionFilePath().substr(OptionFilePath().rfind('/')), "/option.ini");
  EXPECT_EQ(OptionFilePath().rfind('/'), OptionFilePath().find("/option.ini"));
}

// A program folder with option.ini beside the program, and the user's configuration folder.
class OptionLocationTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points at config_, so any user file lands there; program_ is the program
  // folder until TearDown resets it.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    SetOptionFilePath("");
    SetOptionProgramFolder(program_.path());
  }
  void TearDown() override { SetOptionProgramFolder(""); }

  test::TempDir program_{"kest-program"};
  test::TempDir config_{"kest-config"};
  std::string beside_program_ = program_ / "option.ini";
  std::string users_ = config_ / "kest-update-utility/option.ini";
};

// The program folder is writable, so the file beside the program is used and saving creates no
// user folder.
TEST_F(OptionLocationTest, AWritableProgramFolderKeepsTheFileBesideTheProgram) {
  EXPECT_EQ(OptionFilePath(), beside_program_);
  ASSERT_TRUE(SaveLoginOptions(true, "anna", "s3cret"));
  EXPECT_NE(ReadFile(beside_program_).find("username=anna"), std::string::npos);
  EXPECT_FALSE(test::Exists(config_ / "kest-update-utility"));
}

// Installed for every user: the login goes to the user's own file; the server settings that
// an administrator put beside the program come first, the user's own after them.
TEST_F(OptionLocationTest, AReadOnlyProgramFolderKeepsTheLoginInTheUsersFolder) {
  const std::string administrators =
      "[HELPER]\nremember=1\nusername=shared\npassword=x\n[SERVER]\nhttp=http://admin.example\n";
  WriteFile(beside_program_, administrators);
  WriteFile(users_, "[SERVER]\nhttp=http://user.example\nhost=user.example\n");
  // Without a way to make the folder read-only the test is skipped.
  test::ReadOnlyFolder locked(program_.path());
  if (!locked.ok()) GTEST_SKIP() << locked.reason();

  // The user's file becomes the option file, and the login is read from it alone, so the
  // administrator's remember=1 is not used. http comes from the administrator's file, and host,
  // which that file lacks, from the user's.
  EXPECT_EQ(OptionFilePath(), users_);
  std::string account, password;
  EXPECT_FALSE(LoadLoginOptions(account, password));
  EXPECT_EQ(GetServerUrl(), "http://admin.example");
  EXPECT_EQ(GetServerHost(), "user.example");

  ASSERT_TRUE(SaveLoginOptions(true, "anna", "s3cret"));
  ASSERT_TRUE(LoadLoginOptions(account, password));
  EXPECT_EQ(account, "anna");
  // The administrator's file stays byte for byte as it was.
  EXPECT_EQ(ReadFile(beside_program_), administrators);

  // A user who has never run the program has no folder for the file yet.
  std::filesystem::remove_all(config_ / "kest-update-utility");
  // Saving recreates the missing folder and writes only remember=0, with mode 0600.
  ASSERT_TRUE(SaveLoginOptions(false, "", ""));
  EXPECT_EQ(ReadFile(users_), "[HELPER]\nremember=0\n");
  struct stat st {};
  ASSERT_EQ(::stat(users_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An absolute XDG_CONFIG_HOME is used, with a trailing slash not doubled. An unset or relative one
// falls back to HOME/.config.
TEST(UserOptionFile, LivesInTheUsersConfigurationFolder) {
  struct Case {
    const char* config;  // XDG_CONFIG_HOME; nullptr: unset
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/cfg", "/home/anna", "/cfg/kest-update-utility/option.ini"},
      {"/cfg/", "/home/anna", "/cfg/kest-update-utility/option.ini"},
      {nullptr, "/home/anna", "/home/anna/.config/kest-update-utility/option.ini"},
      // A relative XDG_CONFIG_HOME is ignored, as the desktop's rules say.
      {"cfg", "/home/anna", "/home/anna/.config/kest-update-utility/option.ini"},
  };
  for (const Case& c : cases) {
    if (c.config) {
      ::setenv("XDG_CONFIG_HOME", c.config, 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(UserOptionFilePath(), c.expected) << (c.config ? c.config : "unset");
  }
}

TEST_F(OptionFileTest, LoadsTheRememberedLoginWhateverTheFileHolds) {
  const std::string long_value(300, 'a');
  std::string long_umlauts;
  for (int i = 0; i < 300; ++i) long_umlauts += "ä";
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file at all
    bool remembered;
    std::string account;
    std::string password;
  };
  // Worked cases: "2x" counts as remembered and "yes" does not. 300 'ä' are 600 bytes, cut to 259
  // characters, which is 518 bytes, so the cut counts characters. In "remember=1\rusername=a" the
  // CR does not end the line: remember reads as 1 and there is no username key.
  const Case cases[] = {
      {"no file", std::nullopt, false, "", ""},
      {"remembered", "[HELPER]\nremember=1\nusername=anna\npassword=s3cret\n", true, "anna",
       "s3cret"},
      {"not remembered: the keys are not given out",
       "[HELPER]\nremember=0\nusername=anna\npassword=s3cret\n", false, "", ""},
      {"no HELPER section", "[SERVER]\nhost=example.org\n", false, "", ""},
      {"remember without keys", "[HELPER]\nremember=1\n", true, "", ""},
      {"remember is any non-zero leading number", "[HELPER]\nremember=2x\nusername=a\n", true,
       "a", ""},
      {"remember is not a number", "[HELPER]\nremember=yes\nusername=a\n", false, "", ""},
      {"CRLF line ends", "[HELPER]\r\nremember=1\r\nusername=anna\r\npassword=pw\r\n", true,
       "anna", "pw"},
      {"names ignore letter case", "[helper]\nREMEMBER=1\nUserName=anna\n", true, "anna", ""},
      {"the first of two keys wins", "[HELPER]\nremember=1\nusername=a\nusername=b\n", true, "a",
       ""},
      {"byte order mark", "\xEF\xBB\xBF[HELPER]\nremember=1\nusername=anna\n", true, "anna", ""},
      {"values keep '=', ';' and blanks inside",
       "[HELPER]\nremember=1\nusername=an na\npassword=a=b;c#d\n", true, "an na", "a=b;c#d"},
      {"over-long values are cut to 259 characters",
       "[HELPER]\nremember=1\nusername=" + long_value + "\npassword=" + long_umlauts + "\n", true,
       long_value.substr(0, 259), long_umlauts.substr(0, 259 * 2)},
      {"surrounding quotes are dropped as the profile reader drops them",
       "[HELPER]\nremember=1\nusername=\"anna\"\npassword=' s3 cret '\n", true, "anna",
       " s3 cret "},
      {"only a pair of the same quotes is dropped",
       "[HELPER]\nremember=\"1\"\nusername=\"anna'\npassword=\"a\"b\"\n", true, "\"anna'",
       "a\"b"},
      {"a lone quote stays", "[HELPER]\nremember=1\nusername=\"\npassword=\"\"\n", true, "\"",
       ""},
      {"binary garbage", std::string(kGarbage, sizeof kGarbage - 1), false, "", ""},
      {"a zero byte hides nothing after it",
       std::string("[SERVER\0]\n[HELPER]\nremember=1\nusername=a\n", 41), true, "a", ""},
      {"a \"[\" without \"]\" starts no section",
       "[HELPER]\n[note\nremember=1\nusername=a\n", true, "a", ""},
      {"only \"\\n\" ends a line", "[HELPER]\nremember=1\rusername=a\n", true, "", ""},
      {"empty file", "", false, "", ""},
  };
  // The file is removed first and both outputs start as "stale". Every load overwrites them, with
  // empty strings when the login is not remembered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    if (c.file) Put(*c.file);
    std::string account = "stale";
    std::string password = "stale";
    EXPECT_EQ(LoadLoginOptions(account, password), c.remembered);
    EXPECT_EQ(account, c.account);
    EXPECT_EQ(password, c.password);
  }
}

// Each case saves, compares the exact file text, then loads it back; the loaded values must equal
// the typed ones with line breaks turned into blanks.
TEST_F(OptionFileTest, SavingChangesOnlyTheLoginKeys) {
  struct Case {
    const char* what;
    std::optional<std::string> before;
    bool remember;
    std::string account;
    std::string password;
    std::string after;
  };
  // Worked cases: "pw\r\nremember=0" is saved as "pw  remember=0", two blanks on one line, so no
  // key can be forged. "\"anna\"" is saved wrapped in one more pair of quotes, so the reader's
  // removal of one pair returns it as typed. A duplicate username is dropped, the first is updated
  // in place, and password joins the section.
  const Case cases[] = {
      {"no file yet", std::nullopt, true, "anna", "pw",
       "[HELPER]\nremember=1\nusername=anna\npassword=pw\n"},
      {"forgetting removes both keys",
       "; written by hand\n[HELPER]\nremember=1\nusername=anna\npassword=pw\n\n[SERVER]\n"
       "http=http://10.0.0.5:8080\n",
       false, "anna", "pw",
       "; written by hand\n[HELPER]\nremember=0\n\n[SERVER]\nhttp=http://10.0.0.5:8080\n"},
      {"other sections, keys and comments stay; new keys join their section",
       "[SERVER]\nhost=example.org ; not a comment\n\n[HELPER]\n# note\nlanguage=de\n\n"
       "[OTHER]\nx=1",
       true, "bob", "p w",
       "[SERVER]\nhost=example.org ; not a comment\n\n[HELPER]\n# note\nlanguage=de\n"
       "remember=1\nusername=bob\npassword=p w\n\n[OTHER]\nx=1"},
      {"CRLF files stay CRLF", "[HELPER]\r\nremember=0\r\n", true, "a", "b",
       "[HELPER]\r\nremember=1\r\nusername=a\r\npassword=b\r\n"},
      {"duplicates go, so what is read back is what was written",
       "[helper]\nusername=old1\nremember=1\nUSERNAME=old2\n", true, "new", "pw",
       "[helper]\nusername=new\nremember=1\npassword=pw\n"},
      {"a byte order mark stays in front, the section after it is found",
       "\xEF\xBB\xBF[HELPER]\nremember=0\n", true, "a", "b",
       "\xEF\xBB\xBF[HELPER]\nremember=1\nusername=a\npassword=b\n"},
      {"a zero byte hides nothing after it", std::string("[x\0]\n[HELPER]\nremember=0\n", 25),
       true, "a", "b", std::string("[x\0]\n[HELPER]\nremember=1\nusername=a\npassword=b\n", 47)},
      {"a line break inside a value cannot forge a key", std::nullopt, true,
       "anna\n[SERVER]\nhttp=http://evil", "pw\r\nremember=0",
       "[HELPER]\nremember=1\nusername=anna [SERVER] http=http://evil\npassword=pw  remember=0\n"},
      {"values the reader would trim or unquote are quoted, so that they read back as typed",
       std::nullopt, true, "\"anna\"", " pw ",
       "[HELPER]\nremember=1\nusername=\"\"anna\"\"\npassword=\" pw \"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    if (c.before) Put(*c.before);
    ASSERT_TRUE(SaveLoginOptions(c.remember, c.account, c.password));
    EXPECT_EQ(ReadFile(path_), c.after);
    std::string account;
    std::string password;
    EXPECT_EQ(LoadLoginOptions(account, password), c.remember);
    if (c.remember) {
      EXPECT_EQ(account, OneLine(c.account));
      EXPECT_EQ(password, OneLine(c.password));
    }
  }
}

// The file starts at 0644; after saving it must be 0600 and have a new inode.
TEST_F(OptionFileTest, TheFileIsOwnerOnlyAndReplacedWhole) {
  Put("[HELPER]\nremember=0\n");
  ::chmod(path_.c_str(), 0644);
  struct stat before {};
  ::stat(path_.c_str(), &before);
  ASSERT_TRUE(SaveLoginOptions(true, "anna", "pw"));
  struct stat after {};
  ::stat(path_.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0600u);  // it holds a password
  EXPECT_NE(after.st_ino, before.st_ino);   // a new file renamed over the old one
  // Whatever the umask: an open one must not show the password, a tight one must not leave
  // a file its owner cannot edit.
  for (mode_t mask : {0000, 0022, 0277}) {
    // Under umask 0000, 0022 and 0277 the mode is 0600 each time, so the umask alone does not
    // decide it. The previous umask is restored at once.
    const mode_t umask_before = ::umask(mask);
    ASSERT_TRUE(SaveLoginOptions(true, "anna", "pw"));
    ::umask(umask_before);
    ::stat(path_.c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
  }
  // Only option.ini remains in the folder, so no temporary file stays behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

// The 64 KiB mount is filled with 60 KiB files until WriteFile throws. A 200000-byte username then
// cannot fit, the save returns false, and the old file reads back unchanged.
TEST_F(OptionFileTest, AFullDiskLeavesTheOldFileIntact) {
  // A 64 KiB tmpfs, filled up after the old file was written.
  test::SizedMount disk(64 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::string path = disk.path() + "/option.ini";
  SetOptionFilePath(path);
  std::string old = "[HELPER]\nremember=1\nusername=anna\npassword=pw\n";
  WriteFile(path, old);
  std::string filler(60 * 1024, 'x');
  for (int i = 0; i < 64; ++i) {
    try {
      WriteFile(disk.path() + "/filler" + std::to_string(i), filler);
    } catch (...) {
      break;
    }
  }
  EXPECT_FALSE(SaveLoginOptions(true, std::string(200000, 'b'), "pw"));
  EXPECT_EQ(ReadFile(path), old);
}

TEST_F(OptionFileTest, ServerHostAndUrlFollowTheirRules) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string host;
    std::string url;
  };
  const std::string def = kDefaultServerHost;
  const Case cases[] = {
      {"no file", std::nullopt, def, "http://" + def},
      {"no SERVER section", "[HELPER]\nremember=1\n", def, "http://" + def},
      {"host only", "[SERVER]\nhost=update.example.org\n", "update.example.org",
       "http://update.example.org"},
      {"http wins over host", "[SERVER]\nhost=a.example\nhttp=https://b.example:8443\n",
       "a.example", "https://b.example:8443"},
      {"empty values count as absent", "[SERVER]\nhost=\nhttp=\n", def, "http://" + def},
      {"over-long host: cut to 126, and the URL to 126 too",
       "[SERVER]\nhost=" + std::string(200, 'h') + "\n", std::string(126, 'h'),
       "http://" + std::string(119, 'h')},
      {"over-long http", "[SERVER]\nhttp=http://" + std::string(200, 'u') + "\n", def,
       "http://" + std::string(119, 'u')},
      {"quoted as administrators write it", "[SERVER]\nhttp=\"http://10.0.0.5:8080\"\n", def,
       "http://10.0.0.5:8080"},
      {"single quotes too", "[SERVER]\nhost='update.example.org'\n", "update.example.org",
       "http://update.example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    if (c.file) Put(*c.file);
    SetOptionFilePath(path_);  // forgets the cached URL
    EXPECT_EQ(GetServerHost(), c.host);
    EXPECT_EQ(GetServerUrl(), c.url);
  }
}

// A settings file that is no regular file, or too large, is not read: its keys take their
// defaults, the check names the file and the reason, and saving leaves it as it is. (Reading a
// FIFO used to block for ever, /dev/zero to end in std::bad_alloc.)
TEST_F(OptionFileTest, AFileThatIsNoRegularFileOrTooLargeGivesTheDefaults) {
  const std::string keys = "[HELPER]\nremember=1\nusername=anna\n[SERVER]\nhost=a.example\n";
  struct Case {
    const char* what;
    std::function<std::string()> make;  // returns the path given as the settings file
    const char* reason;
    bool save;  // whether to try saving to it (never to a device)
  };
  // The path becomes a folder, a FIFO, /dev/zero or a file above kMaxOptionFileBytes.
  // CheckOptionFiles then reports "<path> <reason>; the defaults apply" and the getters give
  // defaults. A save returns false and leaves the same inode and file type; /dev/zero is never
  // saved to.
  const Case cases[] = {
      {"a folder", [&] { return (std::filesystem::create_directory(path_), path_); },
       "is no regular file", true},
      {"a FIFO", [&] { return (::mkfifo(path_.c_str(), 0600), path_); }, "is no regular file",
       true},
      {"/dev/zero", [] { return std::string("/dev/zero"); }, "is no regular file", false},
      {"a file above the size limit",
       [&] {
         // keys plus kMaxOptionFileBytes semicolons is keys.size() bytes above the limit.
         Put(keys + std::string(kMaxOptionFileBytes, ';'));
         return path_;
       },
       "is larger than 65536 bytes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path_);
    const std::string file = c.make();
    SetOptionFilePath(file);
    Status check = CheckOptionFiles();
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error().message, file + " " + c.reason + "; the defaults apply");
    EXPECT_EQ(GetServerHost(), kDefaultServerHost);
    EXPECT_EQ(GetServerUrl(), std::string("http://") + kDefaultServerHost);
    std::string account = "stale";
    std::string password = "stale";
    EXPECT_FALSE(LoadLoginOptions(account, password));
    EXPECT_EQ(account, "");
    if (!c.save) continue;
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    EXPECT_FALSE(SaveLoginOptions(true, "bob", "pw"));
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
  }
  // Just at the limit it is read.
  std::filesystem::remove_all(path_);
  // keys plus kMaxOptionFileBytes - keys.size() semicolons is exactly at the limit, a size that is
  // still read.
  Put(keys + std::string(kMaxOptionFileBytes - keys.size(), ';'));
  SetOptionFilePath(path_);
  EXPECT_TRUE(CheckOptionFiles().ok());
  EXPECT_EQ(GetServerHost(), "a.example");
}

// The read-back of what an update copied is turned off only by a plain "off".
TEST_F(OptionFileTest, OnlyAPlainOffTurnsTheCardsReadBackOff) {
  // Section and key names ignore case, and blanks and quotes around the value are dropped. "0",
  // "off", "no" and "false" turn the read-back off. "of", "1", an empty value, no file content, or
  // verify in another section leave it on.
  const struct {
    const char* file;
    bool verify;
  } cases[] = {
      {"", true},
      {"[CARD]\nverify=0\n", false},
      {"[card]\nVERIFY = off \n", false},
      {"[CARD]\nverify=\"no\"\n", false},
      {"[CARD]\nverify=false\n", false},
      {"[CARD]\nverify=1\n", true},
      {"[CARD]\nverify=of\n", true},
      {"[CARD]\nverify=\n", true},
      {"[SERVER]\nverify=0\n", true},
  };
  for (const auto& c : cases) {
    Put(c.file);
    EXPECT_EQ(VerifyCardWrites(), c.verify) << OneLine(c.file);
  }
}

// The URL is read once and kept, while the host is read from the file at each call. After the
// change GetServerUrl still gives first.example until SetOptionFilePath drops the kept value; then
// http gives third.example.
TEST_F(OptionFileTest, TheUrlIsReadOnceButTheHostAtEveryCall) {
  Put("[SERVER]\nhost=first.example\n");
  EXPECT_EQ(GetServerUrl(), "http://first.example");
  Put("[SERVER]\nhost=second.example\nhttp=http://third.example\n");
  EXPECT_EQ(GetServerHost(), "second.example");
  EXPECT_EQ(GetServerUrl(), "http://first.example");
  SetOptionFilePath(path_);  // forgets it: the next call reads the file again
  EXPECT_EQ(GetServerUrl(), "http://third.example");
}

}  // namespace
}  // namespace kest
