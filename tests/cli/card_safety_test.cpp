// kest update as a user meets it on a real card: an exFAT image (the file system of a
// scanner's card) on the desktop, kest as a child process, the stand-in server in this process.
// Killed at any moment, stopped by a signal, run twice at once, on two cards at once, or with
// the card pulled out, kest never loses a version that was on the card, never says a row is
// done that is not whole on the card, and leaves nothing behind in the temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/card_layout.h"
#include "platform/free_space.h"
#include "platform/text.h"
#include "tests/cli/kest_child.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/exfat_image.h"
#include "tests/support/fuse_card.h"
#include "tests/support/other_user.h"
#include "tests/support/sized_mount.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"
#include "tools/update-server/demo_catalogue.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::Exists;
using test::KestChild;
using test::ReadFile;
using Tree = std::map<std::string, std::string>;

// Waits (a millisecond at a time, up to a minute) until `condition` holds.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 60000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// A copy onto the card has begun: its journal is on the card's root (a look at the root alone,
// so that the test notices at once).
bool CopyUnderWay(const std::string& card) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(card, ec)) {
    if (entry.path().filename().string().rfind(".kest-", 0) == 0) return true;
  }
  return false;
}

// The card as a user (and the scanner) sees it: the names a copy uses under way left out.
Tree Visible(const std::string& card) {
  Tree tree = test::TreeSnapshot(card);
  for (auto it = tree.begin(); it != tree.end();) {
    const bool temporary = it->first.rfind(".kest-", 0) == 0 ||
                           it->first.find("/.kest-") != std::string::npos;
    it = temporary ? tree.erase(it) : std::next(it);
  }
  return tree;
}

// The part of a tree below `folder`, by paths relative to it.
Tree Below(const Tree& tree, const std::string& folder) {
  Tree part;
  for (const auto& [name, content] : tree) {
    if (name.rfind(folder + "/", 0) == 0) part[name.substr(folder.size() + 1)] = content;
  }
  return part;
}

// Makes the content of `card` that of the folder `saved` (a copy taken before).
void PutBack(const std::string& card, const std::string& saved) {
  for (const auto& entry : fs::directory_iterator(card)) fs::remove_all(entry.path());
  fs::copy(saved, card, fs::copy_options::recursive);
}

class KestCardSafetyTest : public ::testing::Test {
 protected:
  // Car kinds Audi, BMW and Citroën (V<n>.10, V<n>.20) and the system programs; BMW V6.20's
  // package holds `big_bytes` of data, so that its unpacking and its copy take a while.
  void Start(uint64_t big_bytes = 0) {
    demo::DemoOptions options;
    options.carKinds = 3;
    options.versionsPerKind = 2;
    options.dataBytes = 4096;
    options.languages = {{"1", "EN", "English"}};
    ASSERT_TRUE(demo::MakeDemoCatalogue(catalogue_.path(), options).ok());
    if (big_bytes > 0) {
      ASSERT_TRUE(demo::MakeCarKindPackage(catalogue_ / "packages/bmw_V6.20_en.7z", "BMW",
                                           "V6.20", "en", big_bytes)
                      .ok());
    }
    server_ = std::make_unique<test::UpdateServerFixture>(catalogue_.path());
    test::SetUserSession(desktop_.path(), config_.path(), desktop_.path());
  }
  std::vector<std::string> Args(const std::string& card, std::vector<std::string> rest) {
    return test::CardCommandArgs(server_->url(), card, rest);
  }
  // What a run leaves in the temporary folder: run folders, package files.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("KestSD", 0) == 0 || name.rfind("sub", 0) == 0 ||
          name.rfind("ins", 0) == 0) {
        names.push_back(name);
      }
    }
    return names;
  }
  // Packages downloaded since the server's requests were cleared.
  size_t PackageDownloads() const {
    size_t n = 0;
    for (const auto& request : server_->server().Requests()) {
      n += request.endpoint == "files" && Contains(request.target, "/packages/") ? 1 : 0;
    }
    return n;
  }
  // The package file a run is downloading, when it has begun to arrive. The run renames and
  // removes its files meanwhile: one that went between the listing and the look is no answer.
  bool DownloadUnderWay() const {
    for (const std::string& folder : TempLeftovers()) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(tmp_.path() + "/" + folder, error)) {
        const uintmax_t size = entry.file_size(error);
        if (entry.path().filename().string().rfind("sub", 0) == 0 && !error && size > 0) {
          return true;
        }
      }
    }
    return false;
  }
  // The data file of a version as its package holds it.
  std::string PackagedData(const std::string& kind, const std::string& version) {
    const std::string out = catalogue_ / ("check-" + kind + version);
    std::string file = kind;
    for (char& ch : file) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string package = catalogue_ / ("packages/" + file + "_" + version + "_en.7z");
    EXPECT_EQ(test::RunIn(catalogue_.path(), {test::SevenZaPath(), "x", "-y", "-o" + out,
                                              package}),
              0);
    return ReadFile(out + "/CarDB/" + kind + "/" + version + "/data.en");
  }

  test::ScopedTmpDir tmp_;
  test::TempDir catalogue_{"kest-catalogue"};
  test::TempDir desktop_{"kest-desktop"};
  test::TempDir config_{"kest-config"};
  std::unique_ptr<test::UpdateServerFixture> server_;
};

// kest killed while it downloads, while it unpacks and while it copies onto the card: the card
// keeps the version it had and shows nothing of the new one; the next run tidies up (on the
// card and in the temporary folder) and installs the version whole.
TEST_F(KestCardSafetyTest, KilledAtAnyMomentTheNextRunInstallsTheVersionWhole) {
  test::ExfatImage card(160 << 20, desktop_ / "card");
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  Start(48 << 20);
  test::WriteFile(card.path() + "/CarDB/BMW/V6.10/data.en", "the version on the card");
  const Tree before = Visible(card.path());
  const std::string whole = PackagedData("BMW", "V6.20");

  enum class Moment { kDownload, kUnpack, kCopy };
  const struct {
    const char* name;
    Moment moment;
  } cases[] = {{"download", Moment::kDownload},
               {"unpack", Moment::kUnpack},
               {"copy", Moment::kCopy}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.moment == Moment::kDownload) server_->SetFault("files", "bandwidth:8388608");
    KestChild kest(Args(card.path(), {"update", "bmw"}));
    switch (c.moment) {
      case Moment::kDownload:
        ASSERT_TRUE(WaitFor([&] { return DownloadUnderWay(); }));
        break;
      case Moment::kUnpack:
        ASSERT_TRUE(kest.ReadUntil("BMW V6.20: Installing"));
        break;
      case Moment::kCopy:
        ASSERT_TRUE(WaitFor([&] { return CopyUnderWay(card.path()); }));
        break;
    }
    kest.Signal(SIGSTOP);
    // Held at the moment: nothing reached the card before the copy, and the copy is still
    // under way (its marker of a finished copy is not there yet).
    std::vector<std::string> temporary = test::TemporaryCardNames(card.path());
    if (c.moment == Moment::kCopy) {
      EXPECT_FALSE(temporary.empty());
      for (const std::string& name : temporary) EXPECT_EQ(name.find(".commit"), std::string::npos);
    } else {
      EXPECT_TRUE(temporary.empty());
    }
    kest.Signal(SIGKILL);
    EXPECT_EQ(kest.Finish().status, -1);
    server_->ClearFaults();
    EXPECT_EQ(Visible(card.path()), before);
    EXPECT_FALSE(TempLeftovers().empty());  // the killed run's folder

    // Still the old version on the card, and the new one to do.
    CommandResult search = test::RunKest(Args(card.path(), {"search"}));
    const size_t bmw = search.out.find("[x]     BMW ");
    ASSERT_NE(bmw, std::string::npos) << search.out;
    const std::string line = search.out.substr(bmw, search.out.find('\n', bmw) - bmw);
    EXPECT_EQ(line.substr(line.size() - 13), "V6.20   V6.10") << search.out;
    CommandResult again = test::RunKest(Args(card.path(), {"update", "bmw"}));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("[5/6] BMW V6.20: Update completed\n"), std::string::npos)
        << again.out;
    EXPECT_EQ(ReadFile(card.path() + "/CarDB/BMW/V6.20/data.en"), whole);
    EXPECT_EQ(ReadFile(card.path() + "/CarDB/BMW/V6.10/data.en"), "the version on the card");
    EXPECT_TRUE(test::TemporaryCardNames(card.path()).empty());
    EXPECT_TRUE(TempLeftovers().empty());
    fs::remove_all(card.path() + "/CarDB/BMW/V6.20");  // for the next moment
  }
}

// One run waits at its full-card question on card A. Meanwhile a run on card B goes through,
// a run on card A (its path spelled another way) is refused at once, and kest delete makes the
// room on card A. Each card ends with exactly its own packages.
TEST_F(KestCardSafetyTest, RunsOnTwoCardsGoSideBySideAndOneCardTakesOneRun) {
  test::ExfatImage a(24 << 20, desktop_ / "card A");
  test::ExfatImage b(24 << 20, desktop_ / "card B");
  if (!a.mounted()) GTEST_SKIP() << a.reason();
  ASSERT_TRUE(b.mounted()) << b.reason();
  Start();
  test::WriteFile(a.path() + "/CarDB/BMW/V6.00/data.en", "kept");
  {
    // Less free than the margin alone: BMW must wait for room. An old version takes it.
    fs::create_directories(a.path() + "/CarDB/BMW/V5.00");
    std::ofstream filler(a.path() + "/CarDB/BMW/V5.00/data.en", std::ios::binary);
    filler << std::string(14 << 20, 'f');
  }
  KestChild first(Args(a.path(), {"update", "bmw"}));
  ASSERT_TRUE(first.ReadUntil("continue? [y/N] ")) << first.Finish().out;

  CommandResult other_card = test::RunKest(Args(b.path(), {"update", "audi", "system"}));
  EXPECT_EQ(other_card.status, 0) << other_card.out;

  server_->server().ClearRequests();
  CommandResult same_card = test::RunKest(Args(a.path() + "/.", {"update", "citroen"}));
  EXPECT_EQ(same_card.status, 1) << same_card.out;
  EXPECT_NE(same_card.out.find("kest update: This card is being updated by another run."),
            std::string::npos)
      << same_card.out;
  EXPECT_EQ(server_->server().RequestCount("files"), 0u);

  CommandResult deleted = test::RunKest(Args(a.path(), {"delete", "bmw=V5.00"}));
  EXPECT_EQ(deleted.status, 0) << deleted.out;
  first.Answer("y\n");
  CommandResult waited = first.Finish();
  EXPECT_EQ(waited.status, 0) << waited.out;

  auto names = [](const std::string& card) {
    std::vector<std::string> list;
    for (const auto& [name, content] : test::TreeSnapshot(card)) list.push_back(name);
    return list;
  };
  EXPECT_EQ(names(a.path()),
            (std::vector<std::string>{"CarDB", "CarDB/BMW", "CarDB/BMW/V6.00",
                                      "CarDB/BMW/V6.00/data.en", "CarDB/BMW/V6.20",
                                      "CarDB/BMW/V6.20/data.en", "CarDB/BMW/V6.20/menu.txt"}));
  const std::vector<std::string> on_b = names(b.path());
  EXPECT_NE(std::find(on_b.begin(), on_b.end(), "CarDB/AUDI/V5.20/data.en"), on_b.end());
  EXPECT_NE(std::find(on_b.begin(), on_b.end(), "sys/system/version.txt"), on_b.end());
  for (const std::string& name : on_b) {
    EXPECT_EQ(name.find("BMW"), std::string::npos) << name;
    EXPECT_EQ(name.find("CITROEN"), std::string::npos) << name;
  }
  EXPECT_TRUE(TempLeftovers().empty());
}

// Ctrl-C, SIGTERM or SIGHUP while the first of two named items is on its way: the run stops
// as Stop does, the second item is never tried, and kest says so, naming it, with its status
// and with the signal's own words.
TEST_F(KestCardSafetyTest, ASignalStopsTheRunAndTheStatusSaysSo) {
  Start();
  const std::string card = desktop_ / "card";
  fs::create_directories(card);
  const struct {
    int signal;
    const char* again;
  } cases[] = {{SIGINT, "Ctrl-C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, again] : cases) {
    SCOPED_TRACE(strsignal(signal));
    server_->SetFault("getdownloadurl", "delay:1000");  // holds the first item at its start
    KestChild kest(Args(card, {"update", "audi", "citroen"}));
    ASSERT_TRUE(kest.ReadUntil("[4/6] Audi V5.20: Downloading"));
    kest.Signal(signal);
    CommandResult run = kest.Finish();
    server_->ClearFaults();
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(std::string("stopping after the current item (") + again +
                           " again to quit at once)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("] Citroën"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nPlease reinstall the failed item(s)\nNot tried: Citroën V7.20\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("\nUpdate completed\n"), std::string::npos) << run.out;
    EXPECT_FALSE(Exists(card + "/CarDB/CITROEN"));
    EXPECT_TRUE(test::TemporaryCardNames(card).empty());
    EXPECT_TRUE(TempLeftovers().empty());
    fs::remove_all(card + "/CarDB");
  }
}

// The card is pulled out while a car kind is copied onto it: that row fails naming the card,
// the other named item is not tried, and nothing lands in the folder the card was mounted on.
// Put back, the card holds what it held, and the next run tidies up and installs whole.
TEST_F(KestCardSafetyTest, ACardPulledOutMidCopyEndsTheRunAndIsWholeWhenItComesBack) {
  test::ExfatImage card(160 << 20, desktop_ / "card");
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  Start(48 << 20);
  test::WriteFile(card.path() + "/CarDB/BMW/V6.10/data.en", "the version on the card");
  const Tree before = Visible(card.path());

  KestChild kest(Args(card.path(), {"update", "bmw", "citroen"}));
  ASSERT_TRUE(WaitFor([&] { return CopyUnderWay(card.path()); }));
  card.Pull();
  CommandResult run = kest.Finish();
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("[5/6] BMW V6.20: Installation failed\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Installation failed\n  The SD card was removed or cannot be read.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("] Citroën"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nThe SD card was removed or cannot be read.\nNot tried: Citroën V7.20\n"
                         "Progress: 100%"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::is_empty(card.path()));
  EXPECT_TRUE(TempLeftovers().empty());

  ASSERT_TRUE(card.Mount()) << card.reason();
  EXPECT_EQ(Visible(card.path()), before);
  CommandResult again = test::RunKest(Args(card.path(), {"update", "bmw"}));
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(ReadFile(card.path() + "/CarDB/BMW/V6.20/data.en"), PackagedData("BMW", "V6.20"));
  EXPECT_TRUE(test::TemporaryCardNames(card.path()).empty());
}

// Packages whose names the card would see otherwise than the package does: two names that
// are one to a card that ignores letter case, names that the FAT family cannot hold, a name of
// the card's of the other kind. Each is refused before a byte reaches the card, naming both
// entries, after one download; a file of the card's in another letter case is replaced.
TEST_F(KestCardSafetyTest, NamesTheCardSeesOtherwiseAreRefusedBeforeAnythingIsWritten) {
  test::ExfatImage card(32 << 20, desktop_ / "card");
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  Start();
  const std::string package = catalogue_ / "packages/bmw_V6.20_en.7z";
  const struct {
    const char* name;
    std::vector<std::string> on_card;  // besides the version of BMW it keeps
    std::vector<std::string> files;    // in the package's version folder, with data.en
    std::vector<std::string> reason;   // what the reason names; empty: installed
  } cases[] = {
      {"two names one to the card", {}, {"menu.txt", "MENU.TXT"},
       {"CarDB/BMW/V6.20/menu.txt", "CarDB/BMW/V6.20/MENU.TXT", "one name on the card"}},
      {"a device name", {}, {"NUL.txt"}, {"CarDB/BMW/V6.20/NUL.txt", "device name NUL"}},
      {"a trailing dot", {}, {"tables./t.bin"}, {"CarDB/BMW/V6.20/tables.", "trailing dot"}},
      {"a file where the card has a folder", {"CarDB/BMW/V6.20/Tables/old.bin"}, {"TABLES"},
       {"CarDB/BMW/V6.20/TABLES", "the card's folder CarDB/BMW/V6.20/Tables"}},
      {"a file of the card's in another case", {"CarDB/BMW/V6.20/MENU.TXT"}, {"menu.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(card.path())) fs::remove_all(entry.path());
    test::WriteFile(card.path() + "/CarDB/BMW/V6.10/data.en", "the version on the card");
    for (const std::string& file : c.on_card) test::WriteFile(card.path() + "/" + file, "old");
    test::TempDir made("kest-package");
    test::WriteFile(made / "CarDB/BMW/V6.20/data.en", "BMW V6.20 data");
    for (const std::string& file : c.files) {
      test::WriteFile(made / ("CarDB/BMW/V6.20/" + file), "new " + file);
    }
    fs::remove(package);
    test::Make7z(package, made.path());
    const Tree before = Visible(card.path());
    server_->server().ClearRequests();

    CommandResult run = test::RunKest(Args(card.path(), {"update", "bmw"}));
    if (c.reason.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
      const Tree after = Visible(card.path());
      EXPECT_EQ(after.count("CarDB/BMW/V6.20/MENU.TXT") + after.count("CarDB/BMW/V6.20/menu.txt"),
                1u);
      EXPECT_EQ(ReadFile(card.path() + "/CarDB/BMW/V6.20/menu.txt"), "new menu.txt");
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("BMW V6.20: Installation failed\n"), std::string::npos) << run.out;
    for (const std::string& part : c.reason) {
      EXPECT_NE(run.out.find(part), std::string::npos) << run.out;
    }
    EXPECT_EQ(PackageDownloads(), 1u);  // no second download
    EXPECT_EQ(Visible(card.path()), before);
    EXPECT_TRUE(test::TemporaryCardNames(card.path()).empty());
  }
}

// kest killed at each rename of a system program's update, the swap of its folder among them:
// the card holds the program's old folder whole or the new one, never a mix (a moment without
// either, between the swap's two renames, holds both whole under the copy's names), and the
// next job on the card finishes the update. Files the scanner keeps in the folder stay.
TEST_F(KestCardSafetyTest, AKillAtEachRenameOfASystemProgramsSwapLeavesNoMixedFolder) {
  test::ExfatImage card(64 << 20, desktop_ / "card");
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  Start();
  ASSERT_EQ(test::RunKest(Args(card.path(), {"update", "system=V1.00"})).status, 0);
  test::WriteFile(card.path() + "/sys/system/settings.ini", "the scanner's own");
  test::TempDir saved("kest-saved-card");
  fs::copy(card.path(), saved.path(), fs::copy_options::recursive);
  const Tree old_folder = Below(Visible(card.path()), "sys/system");
  ASSERT_EQ(test::RunKest(Args(card.path(), {"update", "system"})).status, 0);
  const Tree new_folder = Below(Visible(card.path()), "sys/system");
  ASSERT_NE(new_folder, old_folder);
  EXPECT_EQ(new_folder.at("settings.ini"), "the scanner's own");
  PutBack(card.path(), saved.path());

  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  int kills = 0;
  for (int at = 0; at < 40; ++at) {
    SCOPED_TRACE("killed at rename " + std::to_string(at));
    CommandResult run = test::RunKest(Args(card.path(), {"update", "system"}),
                                      {"LD_PRELOAD=" KEST_KILL_AT_RENAME_LIBRARY,
                                       "KEST_KILL_AT_RENAME=" + std::to_string(at),
                                       "ASAN_OPTIONS=" + asan});
    if (run.status != -1) {  // fewer renames than that: the run went through
      EXPECT_EQ(run.status, 0) << run.out;
      break;
    }
    ++kills;
    const Tree folder = Below(Visible(card.path()), "sys/system");
    EXPECT_TRUE(folder == old_folder || folder == new_folder || folder.empty());
    if (folder.empty()) {  // between the swap's renames: the old folder whole, moved aside
      std::string aside = "none";
      for (const std::string& name : test::TemporaryCardNames(card.path())) {
        if (EndsWith(name, ".old")) aside = name;
      }
      EXPECT_EQ(Below(test::TreeSnapshot(card.path()), aside), old_folder);
    }
    // The next job on the card (a car kind's update) finishes the killed one.
    CommandResult next = test::RunKest(Args(card.path(), {"update", "audi"}));
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(Below(Visible(card.path()), "sys/system"), new_folder);
    EXPECT_TRUE(test::TemporaryCardNames(card.path()).empty());
    PutBack(card.path(), saved.path());
  }
  EXPECT_GE(kills, 3);  // before the first rename, between the swap's two, after them
}

// A card that stores other bytes than it is given: the read-back catches it, the attempt
// fails and the card keeps its old version; a car kind is tried again and goes through when
// the card stores right the second time. Without the read-back (kest's --no-verify, or the
// settings' key) the run believes the card, which then holds a corrupted version.
TEST_F(KestCardSafetyTest, WhatTheCardStoresOtherwiseIsCaughtByTheReadBack) {
  Start();
  const std::string ini = config_ / "verify-off.ini";
  test::WriteFile(ini, "[CARD]\nverify=0\n");
  const struct {
    const char* name;
    int64_t flips;  // how many files the card corrupts (-1: all)
    std::string config;
    bool no_verify;
    std::string item;
    bool installed;
    size_t downloads;
    const char* reason;  // the file named, when the row fails
  } cases[] = {
      {"corrupts every time", -1, "", false, "bmw", false, 5,
       "CarDB/BMW/V6.20/data.en read back"},
      {"corrupts once", 1, "", false, "bmw", true, 2, ""},
      {"a system program", -1, "", false, "system", false, 1,
       "sys/system/system.bin read back"},
      {"--no-verify", -1, "", true, "bmw", true, 1, ""},
      {"verify=0 in option.ini", -1, ini, false, "bmw", true, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FuseCard card(desktop_ / "card", {.flip_at = 4000, .flips = c.flips});
    if (!card.mounted()) GTEST_SKIP() << card.reason();
    test::WriteFile(card.path() + "/CarDB/BMW/V6.10/data.en", "the version on the card");
    test::WriteFile(card.path() + "/sys/system/version.txt", "system V1.00");
    const Tree before = Visible(card.path());
    server_->server().ClearRequests();

    std::vector<std::string> args = Args(card.path(), {"update", c.item});
    if (!c.config.empty()) args[1] = c.config;  // the "--config" of Args
    if (c.no_verify) args.push_back("--no-verify");
    CommandResult run = test::RunKest(args);
    EXPECT_EQ(PackageDownloads(), c.downloads);
    EXPECT_TRUE(test::TemporaryCardNames(card.backing()).empty());
    if (!c.installed) {
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find("Installation failed"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
      EXPECT_EQ(Visible(card.backing()), before);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string stored = ReadFile(card.backing() + "/CarDB/BMW/V6.20/data.en");
    if (c.flips == 1) {
      EXPECT_EQ(stored, PackagedData("BMW", "V6.20"));
    } else {  // believed: what the card holds is not the package
      EXPECT_EQ(stored.size(), PackagedData("BMW", "V6.20").size());
      EXPECT_NE(stored, PackagedData("BMW", "V6.20"));
    }
  }
}

// Where a sync of the whole file system reaches nothing (a FUSE card), a row is done only
// once every file and folder it wrote was flushed to the card one by one: a car kind of more
// files than are flushed one by one elsewhere, and a system program's folder.
TEST_F(KestCardSafetyTest, ARowIsDoneOnlyWhenItsFilesAndFoldersWereFlushedToTheCard) {
  Start();
  ASSERT_TRUE(demo::MakeCarKindPackage(catalogue_ / "packages/bmw_V6.20_en.7z", "BMW", "V6.20",
                                       "en", 4096, true, {.lzma2 = false, .smallFiles = 300})
                  .ok());
  test::FuseCard card(desktop_ / "card");
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  test::WriteFile(card.path() + "/sys/system/version.txt", "system V1.00");

  // Every file and folder below `folder` on the card, the folder and the one holding it.
  auto inodes = [&](const std::string& folder) {
    std::set<uint64_t> all;
    struct stat st {};
    for (const std::string& path :
         {card.backing() + "/" + folder, fs::path(card.backing() + "/" + folder)
                                             .parent_path()
                                             .string()}) {
      if (::stat(path.c_str(), &st) == 0) all.insert(st.st_ino);
    }
    for (const auto& entry : fs::recursive_directory_iterator(card.backing() + "/" + folder)) {
      if (::stat(entry.path().c_str(), &st) == 0) all.insert(st.st_ino);
    }
    return all;
  };
  auto unflushed = [&](const std::string& folder) {
    const std::set<uint64_t> flushed = card.Flushed();
    size_t missing = 0;
    for (uint64_t inode : inodes(folder)) missing += flushed.count(inode) == 0 ? 1 : 0;
    return missing;
  };
  KestChild kest(Args(card.path(), {"update", "bmw", "system"}));
  for (const auto& [row, folder] : {std::pair{"system V1.10: Update completed", "sys/system"},
                                    std::pair{"BMW V6.20: Update completed", "CarDB/BMW/V6.20"}}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(kest.ReadUntil(row)) << kest.Finish().out;
    kest.Signal(SIGSTOP);  // held where it reported the row done
    EXPECT_GT(inodes(folder).size(), 2u);
    EXPECT_EQ(unflushed(folder), 0u);
    kest.Signal(SIGCONT);
  }
  EXPECT_EQ(kest.Finish().status, 0);
}

// The name of a card's lock file in $XDG_RUNTIME_DIR as the programs once kept it (FNV-1a of
// the card's resolved path): another user of the machine could plant one there first.
std::string OldCardLockName(const std::string& card, const char* prefix) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : fs::canonical(card).string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "%s-%016llx.lock", prefix,
                static_cast<unsigned long long>(hash));
  return name;
}

// One update holds a card while its package is on its way. A second kest in another
// environment (a runtime folder of its own, none at all, one open to everyone) is refused at
// once, as an update and as a deletion, on an exFAT card and on a tmpfs reached through a link;
// the first one, whose runtime folder holds another user's lock files by the card's old names,
// goes on untouched and installs its version whole, and the card keeps nothing of the others.
TEST_F(KestCardSafetyTest, ASecondJobOnTheCardIsRefusedWhateverItsEnvironment) {
  test::SizedMount tmpfs(64 << 20);  // before the server's threads
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
  test::ExfatImage exfat(64 << 20, desktop_ / "exfat card");
  if (!exfat.mounted()) GTEST_SKIP() << exfat.reason();
  Start(8 << 20);
  fs::create_directory_symlink(tmpfs.path(), desktop_ / "tmpfs card");
  test::TempDir planted("kest-runtime-planted");
  test::TempDir own("kest-runtime-own");
  test::TempDir open("kest-runtime-open");
  ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
  const struct {
    const char* name;
    std::string runtime;  // XDG_RUNTIME_DIR of the second kest
  } others[] = {{"a runtime folder of its own", own.path()},
                {"no runtime folder", ""},
                {"a runtime folder open to all", open.path()}};

  for (const std::string& card : {exfat.path(), desktop_ / "tmpfs card"}) {
    SCOPED_TRACE(card);
    test::WriteFile(card + "/CarDB/AUDI/V5.00/data.en", "older");
    test::WriteFile(card + "/CarDB/AUDI/V5.10/data.en", "old");
    for (const char* prefix : {"kestCard", "kestCardWrite"}) {
      const std::string file = planted / OldCardLockName(card, prefix);
      test::WriteFile(file, "");
      if (test::CannotGiveAway().empty()) {
        ASSERT_TRUE(test::GiveToOtherUser(file));
      }
    }
    const Tree before = Visible(card);

    KestChild first(Args(card, {"update", "bmw"}), {"XDG_RUNTIME_DIR=" + planted.path()});
    ASSERT_TRUE(first.ReadUntil("[5/6] BMW V6.20: Downloading"));
    first.Signal(SIGSTOP);  // held with the card's locks
    server_->server().ClearRequests();
    for (const auto& other : others) {
      SCOPED_TRACE(other.name);
      const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + other.runtime};
      CommandResult update = test::RunKest(Args(card, {"update", "citroen"}), env);
      EXPECT_EQ(update.status, 1) << update.out;
      EXPECT_NE(update.out.find("kest update: This card is being updated by another run."),
                std::string::npos)
          << update.out;
      CommandResult deletion = test::RunKest(Args(card, {"delete", "audi=V5.00"}), env);
      EXPECT_EQ(deletion.status, 1) << deletion.out;
      EXPECT_NE(deletion.out.find("This card is being updated by another run."),
                std::string::npos)
          << deletion.out;
      EXPECT_EQ(Visible(card), before);
    }
    EXPECT_EQ(server_->server().RequestCount("files"), 0u);

    first.Signal(SIGCONT);
    CommandResult run = first.Finish();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFile(card + "/CarDB/BMW/V6.20/data.en"), PackagedData("BMW", "V6.20"));
    EXPECT_EQ(ReadFile(card + "/CarDB/AUDI/V5.00/data.en"), "older");
    EXPECT_TRUE(test::TemporaryCardNames(card).empty());
    EXPECT_TRUE(TempLeftovers().empty());
  }
}

// Refusals that another download cannot change end their row at once, with the reason under it:
// a card mounted read-only (nothing is downloaded for it), a package the server does not have,
// a package refused as unsafe, a decompression bomb against a small temporary folder. A package
// that lacks its data file is a failed check: it keeps its five attempts, and the reason of the
// last one is given. A custom file that the server lists but does not deliver is named in a
// warning, and the system program installed.
TEST_F(KestCardSafetyTest, ARowEndsWithItsReasonAndOnlyWhatCanChangeIsTriedAgain) {
  test::SizedMount read_only(8 << 20, {.read_only = true});  // before the server's threads
  if (!read_only.mounted()) GTEST_SKIP() << read_only.reason();
  test::SizedMount small_temp(24 << 20);
  ASSERT_TRUE(small_temp.mounted()) << small_temp.reason();
  Start();
  const std::string writable = desktop_ / "card";
  fs::create_directories(writable);
  fs::create_directory_symlink(read_only.path(), desktop_ / "read-only card");
  const std::string bmw = catalogue_ / "packages/bmw_V6.20_en.7z";
  const std::string bmw_whole = ReadFile(bmw);
  test::WriteFile(catalogue_ / "bomb/CarDB/BMW/V6.20/data.en", std::string(64 << 20, '\0'));
  test::Make7z(catalogue_ / "bomb.7z", catalogue_ / "bomb", {"-mx9"});
  const struct {
    const char* name;
    std::string card;
    std::function<void()> prepare;
    const char* item;
    std::string row;     // the row's last line
    std::string reason;  // the line under it (its beginning)
    size_t downloads;    // of the package (the system program: of its custom file)
    int status;
  } cases[] = {
      {"a card mounted read-only", desktop_ / "read-only card", [] {}, "bmw",
       "[5/6] BMW V6.20: Installation failed", "  The SD card is write-protected.", 0, 1},
      {"a package the server does not have", writable,
       [&] { server_->SetFault("files/packages/bmw_V6.20_en.7z", "html404"); }, "bmw",
       "[5/6] BMW V6.20: Download failed",
       "  The server does not have this package (not found): " + server_->url() +
           "/files/packages/bmw_V6.20_en.7z",
       1, 1},
      {"a package refused as unsafe", writable,
       [&] { test::WriteContainer(bmw, {{"upbase.exe", "MZ"}, {"../escape.txt", "x"}}); },
       "bmw", "[5/6] BMW V6.20: Installation failed",
       "  The package was refused: member ../escape.txt: its name is no plain file name", 1, 1},
      {"a decompression bomb", writable,
       [&] { test::WriteFile(bmw, ReadFile(catalogue_ / "bomb.7z")); }, "bmw",
       "[5/6] BMW V6.20: Installation failed",
       "  The package was refused: not enough room in the temporary folder (needs 64.", 1, 1},
      {"a package without its data file", writable,
       [&] {
         ASSERT_TRUE(demo::MakeCarKindPackage(bmw, "BMW", "V6.20", "en", 100, false).ok());
       },
       "bmw", "[5/6] BMW V6.20: Installation failed",
       "  The package does not hold the version's data file V6.20/data.EN.", 5, 1},
      {"a custom file that is not delivered", writable,
       [&] { server_->SetFault("files/custom/KS0100001/dealer.ini", "html404"); }, "system",
       "[3/6] system V1.10: Update completed",
       "  warning: The custom file sys/custom/dealer.ini could not be delivered: " +
           server_->url() + "/files/custom/KS0100001/dealer.ini: HTTP 404",
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(bmw, bmw_whole);
    server_->ClearFaults();
    c.prepare();
    server_->server().ClearRequests();
    // The temporary folder: a tmpfs of 24 MiB (the 7-Zip files take a few).
    CommandResult run =
        test::RunKest(Args(c.card, {"update", c.item}), {"TMPDIR=" + small_temp.path()});
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find("\n" + c.row + "\n" + c.reason), std::string::npos) << run.out;
    const std::string counted = std::string(c.item) == "bmw" ? "bmw_V6.20" : "dealer.ini";
    size_t downloads = 0;
    for (const auto& request : server_->server().Requests()) {
      const bool counts = request.target.find(counted) != std::string::npos;
      downloads += request.endpoint == "files" && counts;
    }
    EXPECT_EQ(downloads, c.downloads) << run.out;
    EXPECT_TRUE(test::TemporaryCardNames(c.card).empty());
    EXPECT_TRUE(TempLeftovers().empty());
  }
  EXPECT_FALSE(Exists(writable + "/CarDB/BMW"));
  EXPECT_FALSE(Exists(desktop_ / "escape.txt"));
}

// An exFAT card with 128 KiB clusters (as cards above 32 GB come) and 40 MiB free: a car kind
// of 600 small files (2.4 MB) would fit by its bytes, but takes a cluster per file. The update
// pauses for room before copying and says how much is needed and how much is free; once room
// is made it goes on, and the files are on the card.
TEST_F(KestCardSafetyTest, RoomIsCountedInTheCardsClusters) {
  test::ExfatImage card(128 << 20, desktop_ / "card", 128 << 10);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  Start();
  ASSERT_TRUE(demo::MakeCarKindPackage(catalogue_ / "packages/bmw_V6.20_en.7z", "BMW", "V6.20",
                                       "en", 4096, true, {.smallFiles = 600})
                  .ok());
  const uint64_t free = platform::FreeBytesForUser(card.path()).value_or(0);
  ASSERT_TRUE(test::OccupyRoom(card.path() + "/filler", free - (40 << 20)));

  KestChild kest(Args(card.path(), {"update", "bmw"}));
  ASSERT_TRUE(kest.ReadUntil("continue? [y/N] "));
  fs::remove(card.path() + "/filler");
  kest.Answer("y\n");
  CommandResult run = kest.Finish();
  EXPECT_EQ(run.status, 0) << run.out;
  // 600 files and the folders of a cluster each, and the margin: about 86 MiB, where their
  // bytes with the margin are 12.4 MiB.
  const std::string room = " are needed on the SD card, 40.0 MB are free.\n";
  const size_t said = run.out.find(room);
  ASSERT_NE(said, std::string::npos) << run.out;
  const double needed = std::stod(run.out.substr(run.out.rfind('\n', said) + 1));
  EXPECT_GE(needed, 85.0) << run.out;
  EXPECT_LE(needed, 88.0) << run.out;
  EXPECT_NE(run.out.find("[5/6] BMW V6.20: Update completed\n"), std::string::npos) << run.out;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(card.path() + "/CarDB/BMW/V6.20")) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_GE(files, 601u);
  EXPECT_TRUE(test::TemporaryCardNames(card.path()).empty());
}

}  // namespace
}  // namespace kest
