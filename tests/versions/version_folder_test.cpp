// Deleting one version folder from a real card folder: what goes, what a plain delete leaves
// in place, links, letter case, and paths that would lead elsewhere.

#include "tests/versions/versions_test_env.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "card/card_folder.h"
#include "tests/support/sized_mount.h"
#include "versions/version_folder.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

class VersionFolderTest : public VersionsTest {};

// Entries inside the version folder go whatever their kind: a dot-file, a file two folders deep
// and an empty folder. The version folder goes too, but the kind's folder above it stays.
TEST_F(VersionFolderTest, RemovesEveryWritableEntryAndTheFolder) {
  const std::string version = card_ / "CarDB/AUDI/V5.10";
  WriteFile(version + "/data.en", "d");
  WriteFile(version + "/.hidden", "a dot-file is a file like any other");
  WriteFile(version + "/menu/deeper/list.txt", "m");
  fs::create_directories(version + "/empty");
  // The path is given with a trailing "/", and it names the same folder as without one.
  EXPECT_EQ(DeleteVersionFolder(version + "/"), 0);
  EXPECT_FALSE(Exists(version));
  EXPECT_TRUE(Exists(card_ / "CarDB/AUDI"));
}

// A file set to 0444 stays where it is, and so does the folder holding it. A dot-folder is skipped
// whole. The call still reports 0, so the caller cannot tell from the result alone that anything
// stayed.
TEST_F(VersionFolderTest, WhatAPlainDeleteLeavesStaysWithoutCountingAsFailure) {
  const std::string version = card_ / "CarDB/AUDI/V5.10";
  WriteFile(version + "/data.en", "d");
  WriteFile(version + "/locked.bin", "read-only: no archive bit");
  WriteFile(version + "/sub/locked.txt", "read-only too");
  WriteFile(version + "/sub/plain.txt", "p");
  WriteFile(version + "/.cache/inside.txt", "a dot-folder is not entered");
  ASSERT_EQ(::chmod((version + "/locked.bin").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((version + "/sub/locked.txt").c_str(), 0444), 0);

  // The result is 0 although three entries remain on the card. Only plain.txt and data.en are
  // gone.
  EXPECT_EQ(DeleteVersionFolder(version), 0);
  EXPECT_TRUE(Exists(version + "/locked.bin"));
  EXPECT_TRUE(Exists(version + "/sub/locked.txt"));
  EXPECT_TRUE(Exists(version + "/.cache/inside.txt"));
  EXPECT_FALSE(Exists(version + "/data.en"));
  EXPECT_FALSE(Exists(version + "/sub/plain.txt"));
}

// Three links inside the version: to a folder outside the card, to a file outside it, and to
// nothing. Each one is removed as an entry of its own, and nothing behind it is touched.
TEST_F(VersionFolderTest, LinksAreRemovedNeverFollowed) {
  TempDir outside("kest-outside");
  WriteFile(outside / "keep/precious.txt", "x");
  const std::string version = card_ / "CarDB/AUDI/V5.10";
  WriteFile(version + "/data.en", "d");
  fs::create_directory_symlink(outside / "keep", version + "/to-folder");
  fs::create_symlink(outside / "keep/precious.txt", version + "/to-file");
  fs::create_symlink(outside / "missing", version + "/dangling");
  EXPECT_EQ(DeleteVersionFolder(version), 0);
  // The whole folder is gone, so each of the three links counted as a removable entry and none was
  // entered.
  EXPECT_FALSE(Exists(version));

  // The version folder itself a link: the link goes, its target stays whole.
  const std::string linked = card_ / "CarDB/AUDI/V5.20";
  // Here the version path itself is a link to the outside folder. Only the link goes, and
  // precious.txt is still read back intact.
  fs::create_directory_symlink(outside / "keep", linked);
  EXPECT_EQ(DeleteVersionFolder(linked), 0);
  EXPECT_FALSE(fs::is_symlink(linked));
  EXPECT_EQ(ReadFile(outside / "keep/precious.txt"), "x");
}

// A plain file where a version folder would be is neither removed nor a failure. Paths that do not
// exist at all give 0 as well.
TEST_F(VersionFolderTest, SomethingThatIsNoFolderIsLeftAlone) {
  WriteFile(card_ / "CarDB/AUDI/V5.10", "a file where a version folder would be");
  EXPECT_EQ(DeleteVersionFolder(card_ / "CarDB/AUDI/V5.10"), 0);
  EXPECT_TRUE(Exists(card_ / "CarDB/AUDI/V5.10"));
  EXPECT_EQ(DeleteVersionFolder(card_ / "CarDB/AUDI/V9.99"), 0);
  EXPECT_EQ(DeleteVersionFolder(card_ / "no/such/folder"), 0);
}

// This needs a mount of its own and is skipped, with the reason, when none can be made.
TEST_F(VersionFolderTest, AFileThatCannotBeDeletedFailsTheFolder) {
  SizedMount card(1 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  WriteFile(card.path() + "/CarDB/AUDI/V5.10/data.en", "d");
  // Remounting read-only makes every removal on the card fail at the file system, unlike a chmod
  // on one file. The call then reports 1 and data.en survives.
  ASSERT_EQ(::mount(nullptr, card.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  // From here CardFolder() returns the mounted card, so DeleteCarVersion works on it.
  ASSERT_TRUE(SetCardFolder(card.path()));
  EXPECT_EQ(DeleteCarVersion(CardFolder(), Record("Audi", "AUDI"), "V5.10"), 1);
  EXPECT_TRUE(Exists(card.path() + "/CarDB/AUDI/V5.10/data.en"));
}

// On the card the kind and version folders are named in lower case. The record uses upper case and
// a backslash separator, and it still finds v1.00 and removes only that version.
TEST_F(VersionFolderTest, TheCardNamesTheFolderInAnyLetterCase) {
  MakeVersion("cardb/asia/honda/v1.00");
  MakeVersion("cardb/asia/honda/v2.00");
  EXPECT_EQ(DeleteCarVersion(CardFolder(), Record("Honda", "ASIA\\HONDA"), "V1.00"), 0);
  EXPECT_FALSE(Exists(card_ / "cardb/asia/honda/v1.00"));
  EXPECT_TRUE(Exists(card_ / "cardb/asia/honda/v2.00/data.en"));

  // Already gone, or never there: nothing to do, and that is success.
  EXPECT_EQ(DeleteCarVersion(CardFolder(), Record("Honda", "ASIA/HONDA"), "V1.00"), 0);
  // A kind with no folder on the card deletes nothing and reports success.
  EXPECT_EQ(DeleteCarVersion(CardFolder(), Record("Opel", "OPEL"), "V1.00"), 0);
  EXPECT_TRUE(Exists(card_ / "cardb/asia/honda/v2.00/data.en"));
}

// Each case is either a record the deletion refuses (no language code, no name, no path) or a
// label or path that names something other than one version folder below CarDB/. Every case must
// give 1 and leave every folder as it was.
TEST_F(VersionFolderTest, ARecordOrLabelThatLeadsElsewhereDeletesNothing) {
  TempDir outside("kest-outside");
  MakeVersion("CarDB/AUDI/V1");
  MakeVersion("CarDB/AUDI/V2");
  MakeVersion("victim/V1");
  WriteFile(outside / "V1/data.en", "data");
  CKestCar no_code = Record("Audi", "AUDI");
  no_code.languageCode.clear();
  struct Case {
    CKestCar record;
    std::string version;
  } cases[] = {
      {no_code, "V1"},
      {Record("", "AUDI"), "V1"},
      {Record("Audi", ""), "V1"},
      {Record("Audi", "AUDI"), ""},  // the kind's own folder, every version in it
      {Record("Audi", "AUDI"), "."},
      {Record("Audi", "AUDI"), ".."},
      {Record("Audi", "AUDI"), "V2/../V1"},
      {Record("Audi", "AUDI"), "..\\..\\victim\\V1"},
      {Record("Victim", "../victim"), "V1"},
      {Record("Victim", "AUDI/../../victim"), "V1"},
  };
  for (const Case& c : cases) {
    // Here 1 is the failure result, in contrast to the 0 given for a version that is merely
    // absent.
    EXPECT_EQ(DeleteCarVersion(CardFolder(), c.record, c.version), 1)
        << c.record.path << " " << c.version;
  }
  // An absolute path from the server is a path below CarDB/, where this one is not.
  EXPECT_EQ(DeleteCarVersion(CardFolder(), Record("Victim", outside.path()), "V1"), 0);
  // V2 survives the "V2/../V1" case, and victim/V1 survives both the label and the record-path
  // routes out of CarDB/.
  for (const char* kept :
       {"CarDB/AUDI/V1/data.en", "CarDB/AUDI/V2/data.en", "victim/V1/data.en"}) {
    EXPECT_TRUE(Exists(card_ / kept)) << kept;
  }
  EXPECT_TRUE(Exists(outside / "V1/data.en"));
}

// The room a version takes is what deleting it frees: measured on a card of its own against
// the card's free space before and after the whole folder goes.
TEST_F(VersionFolderTest, TheRoomOfAVersionIsWhatDeletingItFrees) {
  // A 64 MiB card of its own, so nothing else changes the free space between the two readings.
  SizedMount card(64 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  const std::string root = card.path();
  struct Case {
    const char* what;
    std::function<void(const std::string& version)> make;
  } cases[] = {
      {"one small file", [](const std::string& v) { WriteFile(v + "/data.en", "d"); }},
      {"a large file and small ones in folders",
       [](const std::string& v) {
         WriteFile(v + "/data.en", std::string(3 << 20, 'x'));
         for (int i = 0; i < 20; ++i) {
           WriteFile(v + "/menu/" + std::to_string(i % 4) + "/item" + std::to_string(i), "m");
         }
       }},
      {"a dot-folder and a read-only file, which a deletion keeps",
       [](const std::string& v) {
         WriteFile(v + "/.cache/big.bin", std::string(1 << 20, 'c'));
         WriteFile(v + "/locked.bin", std::string(5000, 'l'));
         ::chmod((v + "/locked.bin").c_str(), 0444);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same path is reused by every case. The remove_all at the end of each case clears it for
    // the next one.
    const std::string version = root + "/CarDB/AUDI/V5.10";
    c.make(version);
    // The label is in lower case while the folder is "V5.10", so the room is found in any letter
    // case.
    const uint64_t room = VersionRoom(root, Record("Audi", "AUDI"), "v5.10");
    const uint64_t before = GetCardFreeSpace(root);
    // fs::remove_all also takes the dot-folder and the read-only file, which a version deletion
    // keeps. The room is therefore what the whole folder takes, those included.
    fs::remove_all(version);
    EXPECT_GT(room, 0u);
    // This is an exact match with the space the card gained, so even the one-byte case must count
    // what the file system gives back, not the bytes written.
    EXPECT_EQ(room, GetCardFreeSpace(root) - before);
  }
  // Nothing there, or a label that leads elsewhere: no room.
  MakeVersion("CarDB/AUDI/V1");
  // A missing version, an empty label (the kind's own folder) and "V1/.." all give 0. Only a real
  // version below the kind gives room.
  EXPECT_EQ(VersionRoom(CardFolder(), Record("Audi", "AUDI"), "V9"), 0u);
  EXPECT_EQ(VersionRoom(CardFolder(), Record("Audi", "AUDI"), ""), 0u);
  EXPECT_EQ(VersionRoom(CardFolder(), Record("Audi", "AUDI"), "V1/.."), 0u);
  EXPECT_GT(VersionRoom(CardFolder(), Record("Audi", "AUDI"), "V1"), 0u);
}

// The TempDir is removed at the end of this block, so the card folder now names a folder that is
// gone.
TEST_F(VersionFolderTest, AVanishedCardIsAFailureNotAFinishedRow) {
  {
    TempDir gone("kest-card");
    ASSERT_TRUE(SetCardFolder(gone.path()));
  }
  // A vanished card gives 1, where a missing version on a present card gives 0.
  EXPECT_EQ(DeleteCarVersion(CardFolder(), Record("Audi", "AUDI"), "V1"), 1);
}

}  // namespace
}  // namespace kest::test
