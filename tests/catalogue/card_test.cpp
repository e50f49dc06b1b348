// The card on real folders: the local version scan, the installed-version check and the
// case-blind look-ups, unsafe server paths, and the rules for choosing a root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "catalogue/card_layout.h"
#include "catalogue/card_path.h"
#include "catalogue/card_places.h"
#include "catalogue/kest_car.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

class CardTest : public ::testing::Test {
 protected:
  void SetUp() override { card_context_ = {card_.path(), "EN"}; }
  // A version folder with the data files of the given languages.
  void Install(const std::string& relative, std::vector<std::string> data_files) {
    std::filesystem::create_directories(card_ / relative);
    for (const std::string& f : data_files) test::WriteFile(card_ / (relative + "/" + f), "x");
  }
  static CKestCar Car(const std::string& path) {
    CKestCar car;
    car.path = path;
    return car;
  }
  std::vector<std::string> Local(const std::string& path) const {
    CKestCar car = Car(path);
    ScanLocalVersions(car, card_context_.folder);
    std::vector<std::string> labels;
    for (const CKestVer& v : car.localVersions) labels.push_back(v.version);
    return labels;
  }

  test::TempDir card_{"kest-card"};
  CardContext card_context_;  // the card as a job takes it
};

TEST_F(CardTest, ScanListsVersionFoldersNewestFirst) {
  Install("CarDB/AUDI/V9.9", {});
  Install("CarDB/AUDI/v10.0", {});
  Install("CarDB/AUDI/.old", {});
  test::WriteFile(card_ / "CarDB/AUDI/V11.0", "a file, not a version");
  EXPECT_EQ(Local("AUDI"), (std::vector<std::string>{"v10.0", "V9.9"}));
  EXPECT_TRUE(Local("BMW").empty());  // no folder: listed without local versions

  CKestCar missing = Car("BMW");
  EXPECT_FALSE(ScanLocalVersions(missing, card_.path()));
}

// Each look-up alone, then in listing scopes, where each folder is listed once and indexed by
// folded name.
TEST_F(CardTest, LookUpsIgnoreLetterCaseAsTheCardsFileSystemDoes) {
  for (bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "in listing scopes" : "alone");
    std::error_code ec;
    std::filesystem::remove_all(card_ / "cardb", ec);
    std::optional<CardListingScope> scope;
    Install("cardb/Audi/v10.15", {"data.en"});
    Install("cardb/Audi/V10.20", {"data.DE"});
    Install("cardb/ÄRA/V1", {"DATA.EN"});
    if (scoped) scope.emplace();
    CKestCar car = Car("AUDI");
    EXPECT_EQ(Local("AUDI"), (std::vector<std::string>{"V10.20", "v10.15"}));
    EXPECT_TRUE(IsVersionOnCard(card_context_, car, "V10.15"));
    EXPECT_FALSE(IsVersionOnCard(card_context_, car, "V10.20"));  // only another language's data
    EXPECT_FALSE(IsVersionOnCard(card_context_, car, "V10.1"));
    EXPECT_TRUE(IsVersionOnCard(card_context_, Car("ära"), "v1"));  // beyond ASCII too

    // IsVersionInstalled also needs the label among the server's versions, exactly.
    car.serverVersions.emplace_back("V10.15");
    EXPECT_TRUE(car.IsVersionInstalled(card_context_, "V10.15"));
    EXPECT_FALSE(car.IsVersionInstalled(card_context_, "v10.15"));

    // The exact spelling wins where a case-sensitive disk holds both.
    scope.reset();  // a scope is for work that only reads the card
    Install("cardb/AUDI/V3", {});
    if (scoped) scope.emplace();
    EXPECT_EQ(FindVersionFolder(card_.path(), "Audi", "v10.15"), card_ / "cardb/Audi/v10.15");
    EXPECT_EQ(FindVersionFolder(card_.path(), "AUDI", "v3"), card_ / "cardb/AUDI/V3");
  }
}

TEST_F(CardTest, AListingScopeAnswersAsTheFoldersDo) {
  Install("cardb/Audi/v10.15", {"data.en"});
  CardListingScope outer;
  {
    CardListingScope inner;  // shares the outer's listings and leaves them to it
    EXPECT_TRUE(IsVersionOnCard(card_context_, Car("AUDI"), "V10.15"));
  }
  EXPECT_EQ(Local("AUDI"), std::vector<std::string>{"v10.15"});
  EXPECT_FALSE(IsVersionOnCard(card_context_, Car("BMW"), "V1"));
  EXPECT_FALSE(IsVersionOnCard(card_context_, Car("audi"), "V10.16"));
}

TEST_F(CardTest, ServerPathsMakeNestedFoldersButNeverLeaveTheCard) {
  Install("CarDB/ASIA/HONDA/V2", {"data.en"});
  EXPECT_EQ(Local("ASIA/HONDA"), std::vector<std::string>{"V2"});
  EXPECT_EQ(Local("asia\\honda"), std::vector<std::string>{"V2"});
  EXPECT_EQ(Local("ASIA//./HONDA/"), std::vector<std::string>{"V2"});
  // A separator in front names the same folder below CarDB/ (such a kind used to show as not
  // on the card).
  for (const char* path : {"/ASIA/HONDA", "\\ASIA\\HONDA", "//ASIA/HONDA"}) {
    EXPECT_EQ(Local(path), std::vector<std::string>{"V2"}) << path;
    EXPECT_TRUE(IsVersionOnCard(card_context_, Car(path), "V2")) << path;
  }

  // Folders that an unsafe path would reach all exist; none of them is ever read.
  Install("CarDB/V1", {"data.en"});
  Install("escape/V1", {"data.en"});
  Install("CarDB/tmp/V1", {"data.en"});
  const std::vector<std::string> unsafe = {
      "../escape", "ASIA/../../escape", "/../escape", "\\..\\escape", "", "/", "..", ".",
      std::string("ASIA\0/../../escape", 18),  // would end at the NUL: "ASIA"
  };
  for (const std::string& path : unsafe) {
    EXPECT_TRUE(Local(path).empty()) << path;
    EXPECT_FALSE(IsVersionOnCard(card_context_, Car(path), "V1")) << path;
    EXPECT_FALSE(SplitServerPath(path).has_value()) << path;
  }
  EXPECT_FALSE(SplitServerPath(std::string("ASIA\0HONDA", 10)).has_value());
  // A name longer than any file system holds: refused here, not at the write.
  EXPECT_TRUE(SplitServerPath("sys/" + std::string(255, 'n')).has_value());
  EXPECT_FALSE(SplitServerPath("sys/" + std::string(256, 'n')).has_value());
  // An absolute path from the server is a path below CarDB/, never the file system's.
  EXPECT_EQ(Local("/tmp"), std::vector<std::string>{"V1"});
  EXPECT_FALSE(IsVersionOnCard(card_context_, Car("ASIA/HONDA"), "../HONDA/V2"));
  EXPECT_FALSE(IsVersionOnCard(card_context_, Car("ASIA"), "HONDA/V2"));
  card_context_.packageLanguage = "en/../../data.en";
  EXPECT_FALSE(IsVersionOnCard(card_context_, Car("ASIA/HONDA"), "V2"));
}

TEST_F(CardTest, RootWithOrWithoutTrailingSlashAddressesTheSameCarDB) {
  Install("CarDB/AUDI/V1", {"data.en"});
  card_context_.folder = card_.path() + "/";
  EXPECT_EQ(Local("AUDI"), std::vector<std::string>{"V1"});
  EXPECT_TRUE(IsVersionOnCard(card_context_, Car("AUDI"), "V1"));
}

// A staged tree meets the card: taken in the card's spelling, or refused with a reason that
// names both entries, before anything is copied.
TEST_F(CardTest, StagedNamesAreFittedToTheCardOrRefusedNamingBoth) {
  struct Case {
    const char* name;
    std::vector<std::string> on_card;  // files
    std::vector<std::string> staged;
    std::vector<std::string> refusal;  // what the reason says
  };
  const Case cases[] = {
      {"two files one to the card", {},
       {"CarDB/AUDI/V1/data.en", "CarDB/AUDI/V1/DATA.EN"},
       {"CarDB/AUDI/V1/data.en", "CarDB/AUDI/V1/DATA.EN", "one name"}},
      {"two folders one to the card", {},
       {"sys/Lib/a.bin", "sys/LIB/b.bin"}, {"sys/Lib", "sys/LIB", "one name"}},
      {"a file where the card has a folder", {"sys/system/lib/a.bin"},
       {"sys/system/LIB"}, {"sys/system/LIB", "the card's folder sys/system/lib"}},
      {"a folder where the card has a file", {"sys/readme"},
       {"sys/README/a.txt"}, {"sys/README", "the card's file sys/readme"}},
      {"the card holds two spellings", {"sys/Notes.txt", "sys/NOTES.TXT"},
       {"sys/notes.txt"}, {"sys/Notes.txt", "sys/NOTES.TXT", "sys/notes.txt"}},
      {"a device name", {}, {"sys/system/CON"}, {"sys/system/CON", "device name CON"}},
      {"a device name with an extension", {}, {"sys/nul.txt"}, {"sys/nul.txt", "NUL"}},
      {"a device name as a folder", {}, {"sys/Com1/a.txt"}, {"sys/Com1", "COM1"}},
      {"a trailing dot", {}, {"CarDB/AUDI/V1./data.en"}, {"CarDB/AUDI/V1.", "dot"}},
      {"a trailing blank", {}, {"sys/a "}, {"sys/a ", "blank"}},
      {"a colon", {}, {"sys/a:b"}, {"sys/a:b", "':'"}},
      {"a question mark", {}, {"sys/why?"}, {"sys/why?", "'?'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir card("kest-card"), staged("kest-staged");
    for (const std::string& f : c.on_card) test::WriteFile(card / f, "old");
    for (const std::string& f : c.staged) test::WriteFile(staged / f, "new");
    Status fitted = FitNamesToCard(staged.path(), card.path(), "");
    ASSERT_FALSE(fitted.ok());
    for (const std::string& part : c.refusal) {
      EXPECT_NE(fitted.error().message.find(part), std::string::npos) << fitted.error().message;
    }
  }

  // Fitted: what the copy then writes replaces the card's entries in their spelling.
  Install("card/CarDB/audi/V1", {"DATA.EN"});
  test::WriteFile(card_ / "staged/CARDB/AUDI/V1/data.en", "new");
  test::WriteFile(card_ / "staged/CARDB/AUDI/V2/data.en", "new");
  test::WriteFile(card_ / "staged/CARDB/BMW/V1/data.en", "new");
  ASSERT_TRUE(FitNamesToCard(card_ / "staged", card_ / "card", "").ok());
  EXPECT_TRUE(test::Exists(card_ / "staged/CarDB/audi/V1/DATA.EN"));
  EXPECT_TRUE(test::Exists(card_ / "staged/CarDB/audi/V2/data.en"));  // new: kept as packed
  EXPECT_TRUE(test::Exists(card_ / "staged/CarDB/BMW/V1/data.en"));
}

TEST(CardSpace, BoundariesOfTheSpaceRules) {
  EXPECT_TRUE(CardHasMinimumSpace(536870912));
  EXPECT_FALSE(CardHasMinimumSpace(536870911));
  EXPECT_FALSE(CardHasMinimumSpace(0));  // a failed query
  const uint64_t staged = 595ull << 20;
  EXPECT_TRUE(RoomToInstall(staged + 10485760, staged));  // exactly enough: no pause
  EXPECT_FALSE(RoomToInstall(staged + 10485759, staged));
  EXPECT_FALSE(RoomToResume(staged + 10485760, staged));  // resuming needs strictly more
  EXPECT_TRUE(RoomToResume(staged + 10485761, staged));
}

// The drives of a captured laptop (tests/platform/fixtures/laptop.mountinfo): a USB card reader
// at "/media/anna/KEST SD" (8:17), an SD slot at "/media/anna/SCANNER" (179:1), a loop-mounted
// image at /mnt/image and the fixed disk (259:*) everywhere else.
platform::DriveFacts CapturedLaptop() {
  std::ifstream in(std::string(KEST_SOURCE_DIR) + "/tests/platform/fixtures/laptop.mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  auto devices = [](unsigned major, unsigned minor) -> std::optional<platform::BlockDeviceFacts> {
    if (major == 8 && minor == 17) {
      return platform::BlockDeviceFacts{
          "sdb", "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb", true};
    }
    if (major == 179) {
      return platform::BlockDeviceFacts{
          "mmcblk0", "/sys/devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/block/mmcblk0", false};
    }
    if (major == 7) {
      return platform::BlockDeviceFacts{"loop5", "/sys/devices/virtual/loop5", false};
    }
    if (major == 259) {
      return platform::BlockDeviceFacts{"nvme0n1", "/sys/devices/pci0000:00/nvme/nvme0n1", false};
    }
    return std::nullopt;
  };
  return platform::DriveFacts{text.str(), devices};
}

// The folder dialog asks about the whole text (only a removable drive's root passes), browsing
// about the drive part (any folder on a removable drive passes); both accept a folder inside
// the desktop folder and nothing else.
TEST(CardRoot, OnARemovableDriveOrInsideTheDesktopFolderOnly) {
  test::TempDir home("kest-home");
  test::TempDir config("kest-config");
  test::WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const std::string desktop = home / "Schreibtisch";
  const platform::DriveFacts laptop = CapturedLaptop();
  ASSERT_FALSE(laptop.mountinfo.empty());
  struct Case {
    std::string path;
    bool whole_text;
    bool drive_part;
  } cases[] = {
      {"/media/anna/KEST SD", true, true},              // a card reader's root
      {"/media/anna/KEST SD/cards/one", false, true},   // a folder on it: only browsing
      {"/media/anna/SCANNER", true, true},              // an SD slot's root
      {"/media/anna/SCANNER/backup", false, true},
      {"/mnt/image", false, false},                     // a loop-mounted image
      {"/boot/efi", false, false},                      // a FAT partition of the fixed disk
      {desktop + "/card", true, true},
      {desktop + "/", true, true},
      {desktop, false, false},  // the test wants the "/" after it
      {home / "card", false, false},
      {home / "schreibtisch/card", false, false},  // case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CardRootAcceptable(c.path, DriveTest::kWholeText, laptop), c.whole_text);
    EXPECT_EQ(CardRootAcceptable(c.path, DriveTest::kDrivePart, laptop), c.drive_part);
  }
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
}

// The folder dialog's list offers the desktop's folders that hold a card's content, each of
// them acceptable to the dialog's rule.
TEST(CardPlaces, DesktopFoldersHoldingACardAreListed) {
  test::TempDir home("kest-home");
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  const std::string desktop = home / "Desktop";
  std::filesystem::create_directories(desktop + "/KEST demo card/CarDB/AUDI/V10.15");
  std::filesystem::create_directories(desktop + "/scanner copy/SYS");  // any letter case
  std::filesystem::create_directories(desktop + "/holiday photos/2019");
  test::WriteFile(desktop + "/notes.txt", "CarDB");
  std::filesystem::create_directories(home / "not on the desktop/CarDB");

  std::vector<std::string> labels;
  for (const CardPlace& place : FindCardPlaces()) {
    if (place.removable) continue;  // whatever drives this machine has
    labels.push_back(place.label);
    EXPECT_EQ(place.path, desktop + "/" + place.label);
    EXPECT_GT(place.freeBytes, 0u);
    EXPECT_TRUE(CardRootAcceptable(place.path, DriveTest::kWholeText));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"KEST demo card", "scanner copy"}));
  ::unsetenv("HOME");
}

}  // namespace
}  // namespace kest
