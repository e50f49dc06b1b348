// kest update on several cards at once, as a dealer runs it: three cards on file systems of
// their own (two tmpfs, one exFAT image), each package downloaded once; one card fills up and
// one is pulled out while a package is copied onto it, and neither stops the others. Each card
// ends with its own truthful account.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/kest_child.h"
#include "tests/support/event_wait.h"
#include "tests/support/exfat_image.h"
#include "tests/support/sized_mount.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"
#include "tools/update-server/demo_catalogue.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::KestChild;

// How often the access log shows each package ("/files/packages/NAME") sent whole: answered
// 200 with all the bytes of the file in `catalogue`. A transfer of a card's run that ended
// (its card pulled out) is cut short, and the next card's run asks again.
std::map<std::string, int> PackagesSentWhole(const std::string& log,
                                             const std::string& catalogue) {
  std::map<std::string, int> sent;
  const std::string text = test::ReadFile(log);
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t path = line.find(' ') + 1;
    const size_t status = line.find(' ', path) + 1;
    const std::string name = line.substr(path, status - 1 - path);
    if (name.rfind("/files/packages/", 0) != 0 || line.compare(status, 4, "200 ") != 0) continue;
    const uint64_t size = fs::file_size(catalogue + name.substr(6));
    sent[name] += std::stoull(line.substr(status + 4)) == size ? 1 : 0;
  }
  return sent;
}

TEST(KestSeveralCards, EachPackageOnceAndAFullOrPulledCardStopsOnlyItself) {
  test::ScopedTmpDir tmp;
  // Mounts before the server's threads.
  test::SizedMount roomy(96 << 20);
  test::SizedMount small(16 << 20);  // the small packages and the margin, not BMW
  if (!roomy.mounted() || !small.mounted()) GTEST_SKIP() << roomy.reason() << small.reason();
  test::TempDir desktop{"kest-desktop"};
  test::ExfatImage pulled(160 << 20, desktop / "C");
  if (!pulled.mounted()) GTEST_SKIP() << pulled.reason();
  fs::create_directory_symlink(roomy.path(), desktop / "A");
  fs::create_directory_symlink(small.path(), desktop / "B");

  test::TempDir catalogue{"kest-catalogue"}, config{"kest-config"};
  demo::DemoOptions options;
  options.carKinds = 3;
  options.versionsPerKind = 1;
  options.dataBytes = 4096;
  options.languages = {{"1", "EN", "English"}};
  ASSERT_TRUE(demo::MakeDemoCatalogue(catalogue.path(), options).ok());
  // BMW's package is larger than card B, and takes a while to copy onto the exFAT card.
  ASSERT_TRUE(demo::MakeCarKindPackage(catalogue / "packages/bmw_V6.10_en.7z", "BMW", "V6.10",
                                       "en", 24 << 20)
                  .ok());
  test::UpdateServerFixture server(catalogue.path());
  const std::string log = config / "access.log";
  ASSERT_TRUE(server.server().SetAccessLog(log));
  test::SetUserSession(desktop.path(), config.path(), desktop.path());

  KestChild kest({"--config", "/nonexistent/option.ini", "--server", server.url(), "--card",
                  desktop / "A", "--card", desktop / "B", "--card", pulled.path(), "update"});
  ASSERT_TRUE(kest.ReadUntil("[C] [5/6] BMW V6.10: Installing"));
  // A copy onto the card has begun: its names are there.
  ASSERT_TRUE(test::WaitUntil([&] { return !test::TemporaryCardNames(pulled.path()).empty(); }));
  pulled.Pull();
  const CommandResult run = kest.Finish();
  EXPECT_EQ(run.status, 1) << run.out;

  // A: everything.
  EXPECT_NE(run.out.find("[A] [5/6] BMW V6.10: Update completed\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("[A] [6/6] Citroën V7.10: Update completed\n"), std::string::npos)
      << run.out;
  // Each card's own last line: "\nFOLDER: TEXT\n".
  auto summary = [](const std::string& folder, const std::string& text) {
    std::string line = "\n";
    return line.append(folder).append(": ").append(text).append("\n");
  };
  EXPECT_NE(run.out.find(summary(desktop / "A", "Update completed")), std::string::npos)
      << run.out;
  for (const char* kind : {"AUDI/V5.10", "BMW/V6.10", "CITROEN/V7.10"}) {
    EXPECT_TRUE(test::Exists(roomy.path() + "/CarDB/" + kind + "/data.en")) << kind;
  }
  // B: full at BMW, which it names; it stops there and says so.
  EXPECT_NE(run.out.find("[B] [5/6] BMW V6.10: "), std::string::npos) << run.out;
  EXPECT_FALSE(test::Exists(small.path() + "/CarDB/BMW/V6.10"));
  EXPECT_EQ(run.out.find(summary(desktop / "B", "Update completed")), std::string::npos)
      << run.out;
  // C: pulled out.
  EXPECT_NE(run.out.find("[C] [5/6] BMW V6.10: Installation failed\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(summary(pulled.path(), "The SD card was removed or cannot be read.")),
            std::string::npos)
      << run.out;

  // Every package crossed the network once, whatever the number of cards that took it.
  const std::map<std::string, int> sent = PackagesSentWhole(log, catalogue.path());
  ASSERT_GE(sent.size(), 4u) << test::ReadFile(log);
  for (const auto& [path, count] : sent) EXPECT_EQ(count, 1) << path;
}

}  // namespace
}  // namespace kest
