/*
 * Checks four groups of platform helpers against fixed cases: how a Unix mode and a file name turn
 * into attribute flags, and reading and setting those flags on real files. It also checks how the
 * temporary folder is chosen from TMPDIR and which folders are refused, how unique temporary files
 * are named, and the Unicode text, formatting and trimming functions. Tests that change TMPDIR or
 * the umask restore them before they end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/file_attributes.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace kest::platform {
namespace {

// Each case pairs a mode and name with the flags expected: a leading dot adds Hidden, a folder
// gets Directory instead of Archive, a link is reported like a regular file, and a fifo gets no
// flag at all.
TEST(AttributesFromMode, FollowsTheDocumentedMapping) {
  struct Case {
    uint32_t mode;
    const char* name;
    uint32_t attributes;
  };
  const Case cases[] = {
      {S_IFREG | 0644, "data.bin", attr::Archive},
      {S_IFREG | 0444, "data.bin", attr::ReadOnly},
      {S_IFREG | 0044, "data.bin", attr::ReadOnly},  // only the owner's write bit counts
      {S_IFREG | 0200, "data.bin", attr::Archive},
      {S_IFREG | 0644, ".hidden", attr::Archive | attr::Hidden},
      {S_IFDIR | 0755, "CarDB", attr::Directory},
      {S_IFDIR | 0555, ".old", attr::Directory | attr::ReadOnly | attr::Hidden},
      {S_IFLNK | 0777, "link", attr::Archive},
      {S_IFIFO | 0644, "fifo", 0},
  };
  for (const Case& c : cases) {
    // Printing the mode in octal lets a failing case be read directly as permission bits.
    EXPECT_EQ(AttributesFromMode(c.mode, c.name), c.attributes) << c.name << " " << std::oct
                                                                << c.mode;
  }
}

TEST(FileAttributes, ReadOnlyIsSetAndClearedOnRealFiles) {
  test::TempDir dir;
  std::string file = dir / ".V10.15";
  test::WriteFile(file, "x");
  ::chmod(file.c_str(), 0664);
  // 0664 keeps the owner's write bit, so the file is not ReadOnly; the leading dot of the name
  // alone makes it Hidden.
  EXPECT_EQ(GetFileAttributes(file), attr::Archive | attr::Hidden);
  EXPECT_EQ(GetFileAttributes(dir / ".V10.15/"), std::nullopt);  // a file is no folder
  EXPECT_EQ(GetFileAttributes(dir.path() + "/"), attr::Directory);

  // Setting ReadOnly removes every write bit, turning 0664 into 0444, while reading the flags back
  // still reports Hidden.
  ASSERT_TRUE(SetFileAttributes(file, attr::ReadOnly | attr::Hidden));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(GetFileAttributes(file), attr::ReadOnly | attr::Hidden);

  ASSERT_TRUE(ClearReadOnly(file));
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // the owner gets write permission back, nobody else

  // A missing path gives nullopt on reading and false on both writes rather than throwing.
  EXPECT_EQ(GetFileAttributes(dir / "missing"), std::nullopt);
  EXPECT_FALSE(SetFileAttributes(dir / "missing", 0));
  EXPECT_FALSE(ClearReadOnly(dir / "missing"));
}

// TMPDIR given with or without a trailing slash yields the same folder ending in one slash; a
// TMPDIR naming no folder, or none at all, falls back to /tmp/kest-UID.
TEST(TempFolder, IsTmpdirWhenItNamesAFolderElseTheUsersOwnFolder) {
  const std::string own = "/tmp/kest-" + std::to_string(::getuid()) + "/";
  test::TempDir dir;
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(TempFolder(), dir.path() + "/");
  ::setenv("TMPDIR", (dir.path() + "/").c_str(), 1);
  EXPECT_EQ(TempFolder(), dir.path() + "/");
  ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
  EXPECT_EQ(TempFolder(), own);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(TempFolder(), own);
  struct stat st {};
  // lstat rather than stat, so a link at that path would not pass as a folder.
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // others can neither read nor plant files there
}

// Another user could plant files that a run copies onto the card: a temporary folder that is
// not the user's own, or that others may write in, is refused with the reason, and no shared
// folder is used instead.
TEST(TempFolder, FailsClosedWhenTheFolderIsNotTheUsersOwn) {
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* what;
    mode_t tmpdir_mode;
    // Prepares $TMPDIR (`base`): its own kest-UID, its owner.
    void (*prepare)(const std::string& base, const std::string& own);
    // Cases that hand a folder to another user need that power; they are left out, with the reason
    // printed, when CannotGiveAway returns a non-empty reason.
    bool needs_root;
    const char* result;  // the folder used, relative to $TMPDIR, or the start of the error
  };
  // A result starting with "error: " expects a refusal; otherwise an empty result expects TMPDIR
  // itself, and "kest-UID" expects the user's own folder inside it.
  const Case cases[] = {
      {"a private folder of the user's own: used as it is", 0700,
       [](const std::string&, const std::string&) {}, false, ""},
      {"a shared sticky folder: a private folder of our own inside it", 01777,
       [](const std::string&, const std::string&) {}, false, "kest-UID"},
      {"our folder in the shared one made first by another user", 01777,
       [](const std::string&, const std::string& own) {
         ::mkdir(own.c_str(), 0700);
         test::GiveToOtherUser(own);
       },
       true, "error: the folder BASE/kest-UID belongs to another user (uid 4242)"},
      {"our folder in the shared one open to others", 01777,
       [](const std::string&, const std::string& own) {
         ::mkdir(own.c_str(), 0700);
         ::chmod(own.c_str(), 0777);
       },
       false, "error: the folder BASE/kest-UID is open to other users (mode 0777)"},
      {"our folder in the shared one a link to elsewhere", 01777,
       [](const std::string& base, const std::string& own) {
         ::mkdir((base + "/elsewhere").c_str(), 0700);
         ::symlink((base + "/elsewhere").c_str(), own.c_str());
       },
       false, "error: the folder BASE/kest-UID is a symbolic link"},
      {"a folder that others may write without the sticky bit", 0777,
       [](const std::string&, const std::string&) {}, false,
       "error: the folder BASE is open to other users (mode 0777)"},
      {"TMPDIR owned by another user", 0700,
       [](const std::string& base, const std::string&) { test::GiveToOtherUser(base); }, true,
       "error: the folder BASE belongs to another user (uid 4242)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !test::CannotGiveAway().empty()) {
      std::printf("case left out (%s): %s\n", test::CannotGiveAway().c_str(), c.what);
      continue;
    }
    test::TempDir dir;
    const std::string base = dir / "tmp";
    // chmod after mkdir because the umask may strip bits from the mode given to mkdir, such as the
    // sticky and shared bits of 01777.
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(base.c_str(), c.tmpdir_mode), 0);
    const std::string own = base + "/kest-" + uid;
    c.prepare(base, own);
    ::setenv("TMPDIR", base.c_str(), 1);
    Expected<std::string> folder = UserTempFolder();
    std::string expected = c.result;
    // The placeholders are swapped for real values: "error: " (7 characters) is cut off, BASE (4)
    // becomes the actual base path and kest-UID (8) becomes kest- plus the running uid.
    if (expected.starts_with("error: ")) {
      expected = expected.substr(7);
      expected.replace(expected.find("BASE"), 4, base);
      if (size_t at = expected.find("kest-UID"); at != std::string::npos) {
        expected.replace(at, 8, "kest-" + uid);
      }
      ASSERT_FALSE(folder.ok()) << *folder;
      EXPECT_NE(folder.error().message.find(expected), std::string::npos)
          << folder.error().message;
      // Every refusal tells the user to set TMPDIR; after it TempFolder returns "", so a temporary
      // file cannot be made in it either.
      EXPECT_NE(folder.error().message.find("set TMPDIR"), std::string::npos);
      EXPECT_EQ(TempFolder(), "");
      EXPECT_EQ(CreateUniqueTempFile(TempFolder(), "log"), "");
    } else {
      ASSERT_TRUE(folder.ok()) << folder.error().message;
      EXPECT_EQ(*folder, expected.empty() ? base + "/" : own + "/");
      struct stat st {};
      ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::getuid());
      // No group or other permission bits may be set on the folder that is used.
      EXPECT_EQ(st.st_mode & 0077, 0u);
    }
  }
  ::unsetenv("TMPDIR");
}

// Only the first three characters of the prefix are used ("login" gives "log"), a folder with or
// without a trailing slash works, and a missing or empty folder gives "".
TEST(CreateUniqueTempFile, MakesAnEmptyFileNamedAfterThePrefix) {
  test::TempDir dir;
  std::string a = CreateUniqueTempFile(dir.path(), "login");
  std::string b = CreateUniqueTempFile(dir.path() + "/", "login");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir.path() + "/log", 0), 0u) << a;
  EXPECT_TRUE(test::Exists(a));
  EXPECT_EQ(test::ReadFile(a), "");
  EXPECT_EQ(CreateUniqueTempFile(dir.path(), "").rfind(dir.path() + "/", 0), 0u);
  std::string escaping = CreateUniqueTempFile(dir.path(), "../x");
  // "../x" yields ".._" as the start of the name, so the slash cannot lead out of the folder.
  EXPECT_EQ(escaping.rfind(dir.path() + "/.._", 0), 0u) << escaping;  // stays in the folder
  EXPECT_EQ(CreateUniqueTempFile(dir / "missing", "abc"), "");
  EXPECT_EQ(CreateUniqueTempFile("", "abc"), "");
}

}  // namespace
}  // namespace kest::platform

namespace kest {
namespace {

// Folding case must work beyond ASCII, but a difference in length still makes the names unequal.
TEST(Text, CaseInsensitiveComparisonCoversUnicodeNames) {
  EXPECT_TRUE(EqualsIgnoreCase("CarDB", "cardb"));
  EXPECT_TRUE(EqualsIgnoreCase("ÄRGER", "ärger"));
  // The last capital sigma must compare equal to the ordinary small sigma.
  EXPECT_TRUE(EqualsIgnoreCase("ΣΊΣΥΦΟΣ", "σίσυφοσ"));
  EXPECT_TRUE(EqualsIgnoreCase("ПРИВЕТ", "привет"));
  EXPECT_FALSE(EqualsIgnoreCase("V10.15", "V10.150"));
  // Digits, spaces and characters without case pass through unchanged.
  EXPECT_EQ(ToLowerUnicode("V10 BENZ Ölwechsel 漢字"), "v10 benz ölwechsel 漢字");
}

TEST(Text, Utf8DecodingNeverLosesTheRest) {
  // Malformed sequences become U+FFFD and decoding goes on after them.
  EXPECT_EQ(Utf8ToUtf32("a\xff" "b"), U"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf32("\xc3"), U"\uFFFD");                     // cut short
  // Each byte of a rejected sequence gets its own U+FFFD: two for the overlong form, three for the
  // surrogate.
  EXPECT_EQ(Utf8ToUtf32("\xc0\xaf"), U"\uFFFD\uFFFD");           // overlong "/"
  EXPECT_EQ(Utf8ToUtf32("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD");  // a surrogate
  std::string text = "Ä€😀";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  // A character outside the basic plane becomes a surrogate pair, two UTF-16 units.
  EXPECT_EQ(Utf8ToUtf16("😀").size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate
  // Utf8Length counts code points, 3 here, not bytes.
  EXPECT_EQ(Utf8Length(text), 3u);
}

// Format must handle output far longer than a small fixed buffer, and empty output; Trim strips
// spaces, tabs, CR and LF from both ends, leaving "" for whitespace alone.
TEST(Text, FormatAndTrim) {
  EXPECT_EQ(Format("%s ,code = %d", "Unknown error", -3), "Unknown error ,code = -3");
  std::string long_text(5000, 'x');
  EXPECT_EQ(Format("%s!", long_text.c_str()), long_text + "!");
  EXPECT_EQ(Format("%s", ""), "");
  EXPECT_EQ(Trim(" \t\r\n V10.15 \r\n"), "V10.15");
  EXPECT_EQ(Trim(" \t "), "");
}

}  // namespace
}  // namespace kest
